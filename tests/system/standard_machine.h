// The machine most service tests run on, built with the one test machine builder: drives
// C and D with media and folders, A without one, D's current directory WORK, a virtual
// clock. Its machine.toml is a text of its own, so that the tests of machine.toml's errors
// know the line each piece stands on.
#pragma once

#include <string>

#include "tests/support/select_machine.h"
#include "tests/support/test_machine.h"

namespace system_test {

using testsupport::Select;
using testsupport::TestMachine;

// The machine.toml most tests use (12 lines). extra is appended (further tables such as
// [session] or [faults]).
std::string StandardToml(const std::string& extra = "");

// StandardToml() with one piece of text replaced.
std::string StandardWith(const std::string& from, const std::string& to);

// A machine with the folders of drives C and D and this machine.toml.
TestMachine StandardMachine(const std::string& toml = StandardToml());

}  // namespace system_test
