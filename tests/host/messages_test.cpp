// The error box, the log writer and dialog placement, against the recording platform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "tests/support/recording_platform.h"
#include "ui/messages.h"
#include "ui/own_strings.h"
#include "ui/placement.h"

namespace hosttest {
namespace {

using testsupport::Platform;
using testsupport::ResetPlatform;

constexpr TvModule kResources = 5;
constexpr TvWindow kOwner = 77;

uint32_t RecordLogText(const char* text) {
  Platform().calls.push_back(std::string("LogText(\"") + text + "\")");
  return 0;
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlatform();
    InitModuleState(State);
    Process = ProcessState{};
    Process.LogText = RecordLogText;
    State->ResourceModule = kResources;
    Platform().strings[kResources] = {{1, "Unable to determine hardware configuration"},
                                      {4, "DOS SVGA Configuration Utility Not Found"},
                                      {6, "SVGA Installation Error"}};
  }
};

TEST_F(MessagesTest, ErrorBoxRunsAlarmAnchorStringsBoxLogAndCloseInThatOrder) {
  ShowErrorMessage(1, kOwner);
  const std::vector<std::string> expected = {
      "Alarm(2)",
      "OpenAnchor -> 100",
      "LoadString(100, 5, 1, 260)",
      "LoadString(100, 5, 6, 260)",
      "ShowMessageBox(1, 77, \"Unable to determine hardware configuration\", "
      "\"SVGA Installation Error\", 402, 0x5040)",
      "LogText(\" 03/07/2026  14:05:09 \")",
      "LogText(\"Unable to determine hardware configuration\")",
      "CloseAnchor(100)",
  };
  EXPECT_EQ(Platform().calls, expected);
}

TEST_F(MessagesTest, ErrorBoxWithoutLogCallbackIsShownAndLogsNothing) {
  Process.LogText = nullptr;
  ShowErrorMessage(4, kOwner);
  const std::vector<std::string> expected = {
      "Alarm(2)",
      "OpenAnchor -> 100",
      "LoadString(100, 5, 4, 260)",
      "LoadString(100, 5, 6, 260)",
      "ShowMessageBox(1, 77, \"DOS SVGA Configuration Utility Not Found\", "
      "\"SVGA Installation Error\", 402, 0x5040)",
      "CloseAnchor(100)",
  };
  EXPECT_EQ(Platform().calls, expected);
}

// Without a resource module nothing is loaded from module 0 (the host's own strings): the
// text and the title come from the string table compiled into the module's own image. A
// handle that gives no text (a module this process has not loaded) falls back to the
// image too. Ids 12 to 15 are in the table with empty texts: the box and the log line
// show the empty text, from the resource module or from the image. Only an id that the
// table does not hold is named in a fixed text.
TEST_F(MessagesTest, ErrorBoxWithoutStringsFromTheResourceModule) {
  struct Case {
    TvModule resources;
    uint32_t id;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {0,
       2,
       {"Alarm(2)", "OpenAnchor -> 100",
        "ShowMessageBox(1, 77, \"Unable to resolve module handle\", "
        "\"SVGA Installation Error\", 402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")", "LogText(\"Unable to resolve module handle\")",
        "CloseAnchor(100)"}},
      {0,
       4,
       {"Alarm(2)", "OpenAnchor -> 100",
        "ShowMessageBox(1, 77, \"DOS SVGA Configuration Utility Not Found\", "
        "\"SVGA Installation Error\", 402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")",
        "LogText(\"DOS SVGA Configuration Utility Not Found\")", "CloseAnchor(100)"}},
      {9,
       0,
       {"Alarm(2)", "OpenAnchor -> 100", "LoadString(100, 9, 0, 260)", "LoadString(100, 9, 6, 260)",
        "ShowMessageBox(1, 77, \"The current hardware configuration does not support SVGA\", "
        "\"SVGA Installation Error\", 402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")",
        "LogText(\"The current hardware configuration does not support SVGA\")",
        "CloseAnchor(100)"}},
      {kResources,
       13,
       {"Alarm(2)", "OpenAnchor -> 100", "LoadString(100, 5, 13, 260)",
        "LoadString(100, 5, 6, 260)",
        "ShowMessageBox(1, 77, \"\", \"SVGA Installation Error\", 402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")", "LogText(\"\")", "CloseAnchor(100)"}},
      {0,
       12,
       {"Alarm(2)", "OpenAnchor -> 100",
        "ShowMessageBox(1, 77, \"\", \"SVGA Installation Error\", 402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")", "LogText(\"\")", "CloseAnchor(100)"}},
      {9,
       15,
       {"Alarm(2)", "OpenAnchor -> 100", "LoadString(100, 9, 15, 260)",
        "LoadString(100, 9, 6, 260)",
        "ShowMessageBox(1, 77, \"\", \"SVGA Installation Error\", 402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")", "LogText(\"\")", "CloseAnchor(100)"}},
      {kResources,
       16,
       {"Alarm(2)", "OpenAnchor -> 100", "LoadString(100, 5, 16, 260)",
        "LoadString(100, 5, 6, 260)",
        "ShowMessageBox(1, 77, \"SVGA installation error 16\", \"SVGA Installation Error\", "
        "402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")", "LogText(\"SVGA installation error 16\")",
        "CloseAnchor(100)"}},
      {0,
       300,
       {"Alarm(2)", "OpenAnchor -> 100",
        "ShowMessageBox(1, 77, \"SVGA installation error 300\", \"SVGA Installation Error\", "
        "402, 0x5040)",
        "LogText(\" 03/07/2026  14:05:09 \")", "LogText(\"SVGA installation error 300\")",
        "CloseAnchor(100)"}},
  };
  for (const Case& c : cases) {
    Platform().calls.clear();
    Platform().nextAnchor = 100;
    State->ResourceModule = c.resources;
    ShowErrorMessage(c.id, kOwner);
    EXPECT_EQ(Platform().calls, c.expected) << "resources " << c.resources << " id " << c.id;
  }
}

// The image's own table read without a handle: every text as the resource script gives
// it, ids without a text, and the cut to a small buffer.
TEST(OwnStringsTest, TheImagesOwnTableById) {
  struct Case {
    uint32_t id;
    uint32_t bufferLength;
    std::string text;
    uint32_t inTable;
  };
  const std::vector<Case> cases = {
      {0, 260, "The current hardware configuration does not support SVGA", 1},
      {2, 260, "Unable to resolve module handle", 1},
      {6, 260, "SVGA Installation Error", 1},
      {11, 260, "Select Monitor Configuration Utility", 1},
      {12, 260, "", 1},  // in the table, empty
      {15, 260, "", 1},  // the bundle's last
      {16, 260, "", 0},  // bundle 2: the module has none
      {70000, 260, "", 0},
      {2, 7, "Unable", 1},  // cut to buffer length - 1
      {2, 1, "", 1},
  };
  for (const Case& c : cases) {
    char buffer[260];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t inTable = 7;
    EXPECT_EQ(LoadOwnString(c.id, c.bufferLength, buffer, &inTable), c.text.size()) << c.id;
    EXPECT_EQ(std::string(buffer), c.text) << c.id;
    EXPECT_EQ(inTable, c.inTable) << c.id;
  }
  char untouched = '#';
  uint32_t inTable = 7;
  EXPECT_EQ(LoadOwnString(2, 0, &untouched, &inTable), 0u);
  EXPECT_EQ(untouched, '#');
}

TEST_F(MessagesTest, ErrorTextIsCutToItsBuffer) {
  Platform().strings[kResources][2] = std::string(300, 'x');
  ShowErrorMessage(2, kOwner);
  ASSERT_EQ(Platform().calls.size(), 8u);
  EXPECT_EQ(Platform().calls[6], "LogText(\"" + std::string(259, 'x') + "\")");
}

TEST_F(MessagesTest, LogStampPadsEveryFieldAndPrintsTheWholeYear) {
  struct Case {
    TvDateTime now;
    const char* stamp;
  };
  const Case cases[] = {
      {{14, 5, 9, 0, 7, 3, 2026, 6}, " 03/07/2026  14:05:09 "},
      {{0, 0, 0, 0, 1, 1, 2000, 6}, " 01/01/2000  00:00:00 "},
      {{23, 59, 59, 99, 31, 12, 1999, 5}, " 12/31/1999  23:59:59 "},
  };
  for (const Case& c : cases) {
    Platform().calls.clear();
    Platform().now = c.now;
    WriteLogLine("text");
    const std::vector<std::string> expected = {std::string("LogText(\"") + c.stamp + "\")",
                                               "LogText(\"text\")"};
    EXPECT_EQ(Platform().calls, expected);
    EXPECT_EQ(std::string(c.stamp).size(), 22u);
  }
}

TEST_F(MessagesTest, LogLineWithoutCallbackWritesNothing) {
  Process.LogText = nullptr;
  WriteLogLine("text");
  EXPECT_TRUE(Platform().calls.empty());
}

TEST(CenterDialogTest, HalvesEachSizeAndClampsOriginFirstThenFarEdge) {
  struct Case {
    int32_t screenWidth, screenHeight, width, height;
    int32_t x, y;
  };
  const Case cases[] = {
      {1024, 768, 301, 151, 362, 309},   // each size halved on its own, not the difference
      {1024, 768, 1040, 200, -16, 284},  // -8, then 0, then 1024 - 1040
      {640, 480, 700, 500, -60, -20},    // larger than the screen on both axes
      {640, 480, 640, 480, 0, 0},
  };
  for (const Case& c : cases) {
    ResetPlatform();
    Platform().screenWidth = c.screenWidth;
    Platform().screenHeight = c.screenHeight;
    Platform().windowPos = {500, 400, c.width, c.height};  // the present position plays no part
    CenterDialog(9);
    const std::vector<std::string> expected = {"SetWindowPos(9, 3, " + std::to_string(c.x) + ", " +
                                               std::to_string(c.y) + ", 0x8E)"};
    EXPECT_EQ(Platform().calls, expected) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace hosttest
