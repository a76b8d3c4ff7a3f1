// Looking at what a test's program wrote: its lines, and whether pieces stand in order.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The lines of a text, without their line ends ("\n"; a "\r" before it stays).
std::vector<std::string> Lines(const std::string& text);

// Whether text holds every one of parts, in this order, none overlapping the one before.
bool InOrder(const std::string& text, const std::vector<std::string>& parts);

}  // namespace testsupport
