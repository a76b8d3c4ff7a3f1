// The in-memory operating-system services of the fuzz targets.
#include "fake_platform.h"

#include <cstring>

#include "host/module_state.h"
#include "platform/os_services.h"
#include "ui/messages.h"

// The module's state, here one per process.
static ModuleState fuzzState;
ModuleState* State = &fuzzState;
ProcessState Process;

// The module's log writer (ui/messages.cpp, which needs the windowing services): the mode
// data reader logs a file it cannot take; a fuzzed file's line goes nowhere.
void WriteLogLine(const char*) {}

namespace kelmaris_fuzz {
namespace {
FakeFile fakeFile;
// ResetModuleState leaves this count alone, so a handle leaked in one run still shows in the next.
int openHandles = 0;
constexpr TvFile kHandle = 7;
}  // namespace

FakeFile& TheFakeFile() {
  return fakeFile;
}
int OpenFakeHandles() {
  return openHandles;
}

void ResetModuleState() {
  std::memset(State, 0, sizeof(*State));
  State->ForceDetection = 1;
  // Must equal the path OpenFile compares with, or opening fails as not found.
  std::strcpy(State->Literals.ModeDataPath, "C:\\TALVEN\\SVGADATA.PMI");
}

}  // namespace kelmaris_fuzz

using kelmaris_fuzz::fakeFile;
using kelmaris_fuzz::kHandle;
using kelmaris_fuzz::openHandles;
using kelmaris_fuzz::ReadBehaviour;

TvResult QueryBootDrive(uint32_t* driveNumber) {
  *driveNumber = 3;
  return TV_NO_ERROR;
}

TvResult OpenFile(const char* path, uint32_t kind, TvFile* file) {
  if (std::strcmp(path, "C:\\TALVEN\\SVGADATA.PMI") != 0 || kind != TV_OPEN_READ_EXISTING ||
      !fakeFile.exists) {
    return TV_ERROR_FILE_NOT_FOUND;
  }
  ++openHandles;
  *file = kHandle;
  return TV_NO_ERROR;
}

TvResult QueryFileSize(TvFile file, uint32_t* size) {
  if (file != kHandle || fakeFile.sizeFails) {
    return TV_ERROR_INVALID_HANDLE;
  }
  *size = static_cast<uint32_t>(fakeFile.bytes.size());
  return TV_NO_ERROR;
}

// No file position is kept: a second call delivers the first bytes again, so the file has to be
// read in one call.
TvResult ReadFile(TvFile file, void* buffer, uint32_t count, uint32_t* actual) {
  if (file != kHandle || fakeFile.read == ReadBehaviour::kFails) {
    return TV_ERROR_INVALID_HANDLE;
  }
  size_t available = fakeFile.bytes.size() < count ? fakeFile.bytes.size() : count;
  if (fakeFile.read == ReadBehaviour::kShort) {
    available /= 2;
  }
  // An empty vector's data() may be null, which memcpy must not get even for 0 bytes.
  if (available > 0) {
    std::memcpy(buffer, fakeFile.bytes.data(), available);
  }
  *actual = static_cast<uint32_t>(available);
  // Only the report grows: a count of 10 reports 110, with at most 10 bytes stored.
  if (fakeFile.read == ReadBehaviour::kOverstates) {
    *actual = count + 100;
  }
  return TV_NO_ERROR;
}

TvResult CloseFile(TvFile file) {
  if (file != kHandle) {
    return TV_ERROR_INVALID_HANDLE;
  }
  // Opens share one handle value, so closing twice after one open is accepted and gives -1, still
  // nonzero.
  --openHandles;
  return TV_NO_ERROR;
}
