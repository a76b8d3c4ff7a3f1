// Making a test machine the process's machine, for the tests that call the machine's
// services in their own process. Header only: the test program links GoogleTest and
// libtalven.so, the support library neither.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "system/machine.h"
#include "tests/support/test_machine.h"

namespace testsupport {

// Selects machine; a machine that cannot be read fails the test, with the reason.
inline void Select(const TestMachine& machine) {
  std::string error;
  ASSERT_TRUE(talven::TrySelectMachine(machine.Dir(), error)) << error;
}

}  // namespace testsupport
