// The recording platform stand-in (see fake_platform.h).
#include "tests/host/fake_platform.h"

#include <cstdio>
#include <cstring>

#include "platform/shared_segment.h"

namespace hosttest {

// Answers the platform's C calls from one shared FakePlatform object: a test sets its fields
// first, and the extern "C" functions then take their answers from it. Functions that record do so
// before they look up an answer, so a call that fails is in the list too. The queries for date,
// screen, window position, boot drive and block size leave no text, and neither do the shared
// segment calls. A test that compares whole sequences must not expect those.
FakePlatform& Fake() {
  static FakePlatform fake;
  return fake;
}

// Assigns over the one static object, so references from Fake() stay valid while the records,
// registrations and counters start again; nextAnchor is back at 100. A base handed out by
// MapSharedSegment does not survive this.
void ResetFake() {
  Fake() = FakePlatform{};
}

namespace {

void Record(const std::string& call) {
  Fake().calls.push_back(call);
}

// Upper-case digits without padding: 20544 gives "0x5040". The longest result, "0x" and eight
// digits with the NUL, takes 11 of the 16 bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace
}  // namespace hosttest

using hosttest::Fake;
using hosttest::Hex;
using hosttest::Record;

extern "C" {

TvResult Alarm(uint32_t kind) {
  Record("Alarm(" + std::to_string(kind) + ")");
  return 0;
}

TvAnchor OpenAnchor(void) {
  // Successive anchors differ (100, then 101), so the records show which one a later call used.
  TvAnchor anchor = Fake().nextAnchor++;
  Record("OpenAnchor -> " + std::to_string(anchor));
  return anchor;
}

TvResult CloseAnchor(TvAnchor anchor) {
  Record("CloseAnchor(" + std::to_string(anchor) + ")");
  return 0;
}

uint32_t LoadString(TvAnchor anchor, TvModule module, uint32_t id, uint32_t bufferLength,
                    char* buffer) {
  Record("LoadString(" + std::to_string(anchor) + ", " + std::to_string(module) + ", " +
         std::to_string(id) + ", " + std::to_string(bufferLength) + ")");
  std::string text;
  // find() instead of operator[]: asking for an unlisted module or id must not add an entry to the
  // test's tables.
  auto table = Fake().strings.find(module);
  if (table != Fake().strings.end()) {
    auto entry = table->second.find(id);
    if (entry != table->second.end())
      text = entry->second;
  }
  // With no room nothing is written, not even a NUL. Going on would wrap bufferLength - 1 to the
  // largest uint32_t and copy the whole text.
  if (bufferLength == 0)
    return 0;
  // One byte is kept for the NUL: "HELLO" with a length of 4 is cut to "HEL", four bytes are
  // copied and 3 is returned.
  text = text.substr(0, bufferLength - 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

uint32_t ShowMessageBox(TvWindow parent, TvWindow owner, const char* text, const char* title,
                        uint32_t windowId, uint32_t style) {
  Record("ShowMessageBox(" + std::to_string(parent) + ", " + std::to_string(owner) + ", \"" + text +
         "\", \"" + title + "\", " + std::to_string(windowId) + ", " + Hex(style) + ")");
  return Fake().messageBoxResult;
}

TvResult GetDateTime(TvDateTime* dateTime) {
  *dateTime = Fake().now;
  return 0;
}

TvResult QueryScreenSize(int32_t* width, int32_t* height) {
  *width = Fake().screenWidth;
  *height = Fake().screenHeight;
  return 0;
}

TvResult QueryWindowPos(TvWindow, TvWindowPos* pos) {
  *pos = Fake().windowPos;
  return 0;
}

TvResult SetWindowPos(TvWindow window, TvWindow behind, int32_t x, int32_t y, int32_t, int32_t,
                      uint32_t flags) {
  // Only the position is recorded, not the size. Fake().windowPos stays as the test set it, so a
  // later QueryWindowPos does not see this move.
  Record("SetWindowPos(" + std::to_string(window) + ", " + std::to_string(behind) + ", " +
         std::to_string(x) + ", " + std::to_string(y) + ", " + Hex(flags) + ")");
  return 0;
}

TvResult SetHardErrorPopups(uint32_t onOrOff) {
  Record("SetHardErrorPopups(" + std::to_string(onOrOff) + ")");
  return 0;
}

TvResult LoadModule(char* failName, uint32_t failNameLength, const char* nameOrPath,
                    TvModule* module) {
  Record("LoadModule(" + std::to_string(failNameLength) + ", \"" + nameOrPath + "\")");
  auto found = Fake().loadable.find(nameOrPath);
  if (found != Fake().loadable.end()) {
    *module = found->second;
    return 0;
  }
  if (failNameLength != 0) {
    std::snprintf(failName, failNameLength, "%s", nameOrPath);
  }
  // An error listed for this exact name goes before the general loadError.
  auto error = Fake().loadErrors.find(nameOrPath);
  return error != Fake().loadErrors.end() ? error->second : Fake().loadError;
}

TvResult QueryCurrentDir(uint32_t driveNumber, char* buffer, uint32_t bufferLength) {
  Record("QueryCurrentDir(" + std::to_string(driveNumber) + ", " + std::to_string(bufferLength) +
         ")");
  auto found = Fake().currentDirs.find(driveNumber);
  if (found == Fake().currentDirs.end())
    return TV_ERROR_INVALID_DRIVE;
  // The NUL counts: a directory of 6 characters needs a length of 7. With 6 the call fails and the
  // buffer is untouched.
  if (found->second.size() + 1 > bufferLength)
    return TV_ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
  return 0;
}

TvResult QueryBootDrive(uint32_t* driveNumber) {
  *driveNumber = Fake().bootDrive;
  return 0;
}

TvHelpInstance CreateHelpInstance(TvAnchor anchor, HelpInitRecord* record) {
  Record("CreateHelpInstance(" + std::to_string(anchor) + ")");
  // The record is copied before returnCode is written, so lastHelpRecord shows what the caller
  // passed in. The two texts are copied into strings of their own because the copied record holds
  // only the caller's pointers.
  Fake().lastHelpRecord = *record;
  Fake().lastHelpTitle = record->windowTitle ? record->windowTitle : "(none)";
  Fake().lastHelpLibrary = record->library ? record->library : "(none)";
  record->returnCode = Fake().helpReturnCode;
  return Fake().helpHandle;
}

TvResult DestroyHelpInstance(TvHelpInstance instance) {
  Record("DestroyHelpInstance(" + std::to_string(instance) + ")");
  return 0;
}

TvResult QueryBlockSize(const void* block, uint32_t* size) {
  // Matches the registered start address only; a pointer into the middle of a block fails.
  auto found = Fake().blockSizes.find(block);
  if (found == Fake().blockSizes.end()) {
    *size = 0;
    return TV_ERROR_INVALID_PARAMETER;
  }
  *size = found->second;
  return 0;
}

// The machine's state segment: mapped when a test hands the fake a block, else the error
// a process gets without a machine. Not recorded: the call sequences the tests compare are
// those of the module's own steps.
TvResult MapSharedSegment(const char*, uint32_t size, void** base, uint32_t* first) {
  hosttest::FakePlatform& fake = hosttest::Fake();
  if (fake.segment.empty())
    return fake.segmentError;
  // The size must match exactly, and a refused map leaves segmentFirst set for the next attempt.
  // On success the base points into the vector's own storage, so a test must not resize segment
  // while the module uses it.
  if (size != fake.segment.size())
    return TV_ERROR_INVALID_PARAMETER;
  *base = fake.segment.data();
  *first = fake.segmentFirst ? 1 : 0;
  fake.segmentFirst = false;
  ++fake.segmentMaps;
  return 0;
}

TvResult SharedSegmentReady(const char*) {
  return 0;
}

TvResult UnmapSharedSegment(const char*) {
  return 0;
}

}  // extern "C"
