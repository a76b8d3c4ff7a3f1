// A recording stand-in for the platform services that the module's host-interface and ui
// parts call. The test executable defines the services itself, so the module's objects
// (linked from kelmaris_parts) call these instead of libtalven.so's. Every call is written
// to Fake().calls as one text, in order, so that a test can compare whole sequences.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "platform/window_services.h"

namespace hosttest {

struct FakePlatform {
  std::vector<std::string> calls;

  // LoadString: module -> id -> text. An id not listed gives "" and 0.
  std::map<TvModule, std::map<uint32_t, std::string>> strings;
  TvDateTime now{14, 5, 9, 0, 7, 3, 2026, 6};
  int32_t screenWidth = 1024;
  int32_t screenHeight = 768;
  TvWindowPos windowPos{0, 0, 0, 0};

  // LoadModule: names and paths that load (as given, case included) -> handle. Any other
  // gives loadError, or the error listed for it.
  std::map<std::string, TvModule> loadable;
  std::map<std::string, TvResult> loadErrors;
  TvResult loadError = TV_ERROR_MOD_NOT_FOUND;
  std::map<uint32_t, std::string> currentDirs;  // drive number -> directory; others fail
  uint32_t bootDrive = 3;

  // CreateHelpInstance answers with this handle and writes this return code.
  TvHelpInstance helpHandle = 41;
  uint32_t helpReturnCode = 0;
  HelpInitRecord lastHelpRecord{};
  std::string lastHelpTitle;
  std::string lastHelpLibrary;

  // QueryBlockSize: the sizes of the blocks a test registered; others fail.
  std::map<const void*, uint32_t> blockSizes;

  // MapSharedSegment: maps this block when it is not empty (of the size asked for; the
  // first map is told it is first), else fails with segmentError.
  std::vector<unsigned char> segment;
  TvResult segmentError = TV_ERROR_PATH_NOT_FOUND;
  bool segmentFirst = true;
  int segmentMaps = 0;

  TvAnchor nextAnchor = 100;
  uint32_t messageBoxResult = TV_MBID_OK;
};

FakePlatform& Fake();
void ResetFake();

}  // namespace hosttest
