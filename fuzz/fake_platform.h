// An in-memory stand-in for the operating-system services that the mode data reader calls,
// so that the fuzz targets drive the module's own code without a machine directory.
#pragma once

#include <cstdint>
#include <vector>

namespace kelmaris_fuzz {

// How ReadFile answers for the fake file.
enum class ReadBehaviour {
  kWhole,      // every byte asked for
  kShort,      // half of them
  kFails,      // an error, with nothing read
  kOverstates  // all bytes, but reports more than were asked for
};

struct FakeFile {
  bool exists = true;
  bool sizeFails = false;
  std::vector<uint8_t> bytes;
  ReadBehaviour read = ReadBehaviour::kWhole;
};

// The one file that OpenFile opens (any path), and how the services answer.
FakeFile& TheFakeFile();

// Open handles not yet closed; a leak shows as a nonzero count after a call.
int OpenFakeHandles();

// Puts the module's state (State) back to what it holds when the module is loaded, as far
// as the parts under test read it.
void ResetModuleState();

}  // namespace kelmaris_fuzz
