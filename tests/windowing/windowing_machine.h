// The machine of the windowing tests, built with the one test machine builder: a virtual
// clock, a 1024 x 768 screen, drive C: with a medium and drive A: without one, and the
// script front end, which the tests give their answers.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace windowing_test {

// The machine of this test program, made and selected at its first use.
testsupport::TestMachine& Machine();

// Makes the script front end read these answers (one per line) and write a fresh, empty
// transcript.
void UseAnswers(const std::vector<std::string>& lines);

}  // namespace windowing_test
