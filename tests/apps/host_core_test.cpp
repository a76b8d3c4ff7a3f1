// The reference host's own pieces: the installation log, the configuration readers, the
// package reader and the entry lists.
#include <malloc.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "apps/kelmaris-host/chooser.h"
#include "apps/kelmaris-host/config_files.h"
#include "apps/kelmaris-host/entry_list.h"
#include "apps/kelmaris-host/install_log.h"
#include "apps/kelmaris-host/json_result.h"
#include "apps/kelmaris-host/outcome.h"
#include "apps/kelmaris-host/package.h"
#include "apps/kelmaris-host/stay.h"
#include "apps/kelmaris-host/usage_errors.h"
#include "tests/support/temp_dir.h"

namespace hosttest {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

using kelhost::InstallLog;

TEST(InstallLogTest, StampAndTextMakeOneLine) {
  TempDir dir;
  {
    InstallLog log(dir.Path() / "install.log");
    ASSERT_TRUE(log.Ok());
    log.Append(" 03/07/2026  14:05:09 ");
    log.Append("Unable to determine hardware configuration");
    log.Append("a text without a stamp");
    log.Append(" 03/07/2026  14:05:10 ");
    log.Append(" 03/07/2026  14:05:11 ");
    log.Append("second");
    log.Append(" 03/07/2026  14:05:12 ");  // its text never comes
  }
  EXPECT_EQ(ReadFile(dir.Path() / "install.log"),
            " 03/07/2026  14:05:09 Unable to determine hardware configuration\n"
            "a text without a stamp\n"
            " 03/07/2026  14:05:10 \n"
            " 03/07/2026  14:05:11 second\n"
            " 03/07/2026  14:05:12 \n");
}

TEST(InstallLogTest, AppendsToAnExistingLog) {
  TempDir dir;
  dir.Write("install.log", "earlier line\n");
  {
    InstallLog log(dir.Path() / "install.log");
    log.Append(" 01/01/2000  00:00:00 ");
    log.Append("later");
  }
  EXPECT_EQ(ReadFile(dir.Path() / "install.log"), "earlier line\n 01/01/2000  00:00:00 later\n");
}

// The detection thread logs while the host's thread does: each thread's stamp stays with
// its own text.
TEST(InstallLogTest, TwoThreadsEntriesNeverMix) {
  TempDir dir;
  constexpr int kEntries = 200;
  {
    InstallLog log(dir.Path() / "install.log");
    auto writer = [&log](const std::string& who, const std::string& stamp) {
      for (int i = 0; i < kEntries; ++i) {
        log.Append(stamp);
        log.Append(who + " " + std::to_string(i));
      }
    };
    std::thread other(writer, "detection", " 03/07/2026  14:05:09 ");
    writer("host", " 12/31/1999  23:59:59 ");
    other.join();
  }
  const std::string text = ReadFile(dir.Path() / "install.log");
  int lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    const bool host = line.rfind(" 12/31/1999  23:59:59 host ", 0) == 0;
    const bool detection = line.rfind(" 03/07/2026  14:05:09 detection ", 0) == 0;
    EXPECT_TRUE(host || detection) << line;
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, 2 * kEntries);
}

TEST(InstallLogTest, RecognisesOnlyTheStampForm) {
  EXPECT_TRUE(InstallLog::IsStamp(" 03/07/2026  14:05:09 "));
  EXPECT_TRUE(InstallLog::IsStamp(" 12/31/65535  23:59:59 "));
  EXPECT_FALSE(InstallLog::IsStamp(" 03/07/26  14:05:09 "));
  EXPECT_FALSE(InstallLog::IsStamp("03/07/2026  14:05:09"));
  EXPECT_FALSE(InstallLog::IsStamp(" 03/07/2026 14:05:09 "));
  EXPECT_FALSE(InstallLog::IsStamp("SVGA installation error 4"));
  EXPECT_FALSE(InstallLog::IsStamp(""));
}

// ---- Configuration files ----------------------------------------------------------------

struct ReaderCase {
  const char* text;  // nullptr: no file
  uint32_t code;
  const char* error;  // part of the message
  size_t items;
};

TEST(ConfigFilesTest, AdapterFile) {
  // 4 texts of 62 characters take 252 bytes with their NULs: a fifth of 3 fills the 256-byte
  // choice area exactly, one of 4 does not fit.
  const std::string four = "adapter = " + std::string(62, 'x') + "\n";
  const std::string fits = four + four + four + four + "adapter = abc\n";
  const std::string over = four + four + four + four + "adapter = abcd\n";
  const ReaderCase cases[] = {
      {"; list\r\nadapter = S3 Trio64\r\n\r\n# more\r\nADAPTER=Tseng ET4000\r\n", 0, "", 2},
      {nullptr, 2, "no such file", 0},
      {"adapter = A\nmonitor = B\n", 13, ":2: unknown key 'monitor'", 0},
      {"adapter S3\n", 13, ":1: expected KEY = VALUE", 0},
      {"adapter =\n", 13, ":1: an adapter text has 1 to 63 characters", 0},
      {"; nothing\n", 13, "lists no adapter", 0},
      {fits.c_str(), 0, "", 5},
      {over.c_str(), 13, ":5: the adapter texts up to here take 257 bytes", 0},
  };
  for (const ReaderCase& c : cases) {
    TempDir dir;
    const std::filesystem::path file =
        c.text ? dir.Write("ADAPTER.CFG", c.text) : dir.Path() / "ADAPTER.CFG";
    const auto result = kelhost::ReadAdapterFile(file);
    EXPECT_EQ(result.code, c.code) << c.error;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(result.items.size(), c.items) << c.error;
  }
}

TEST(ConfigFilesTest, AdapterTextsKeepTheirOrder) {
  TempDir dir;
  const auto result = kelhost::ReadAdapterFile(
      dir.Write("ADAPTER.CFG", "adapter =  S3 Trio64 (S3 86C764)  \nadapter = Cirrus GD5428\n"));
  ASSERT_EQ(result.code, 0u) << result.error;
  EXPECT_EQ(result.items, (std::vector<std::string>{"S3 Trio64 (S3 86C764)", "Cirrus GD5428"}));
}

TEST(ConfigFilesTest, MonitorFile) {
  const ReaderCase cases[] = {
      {"monitor = VGA | 31.5 | 60-70\r\nmonitor = Multi | 31.5-64.0 | 50-90\r\n", 0, "", 2},
      {nullptr, 2, "no such file", 0},
      {"monitor = VGA | 31.5\n", 13, ":1: expected 'monitor = NAME | HORIZONTAL kHz | VERTICAL Hz'",
       0},
      {"monitor = VGA | fast | 60\n", 13, ":1: a frequency is a number or a range", 0},
      {"monitor = VGA | 48-31 | 60\n", 13, ":1: a frequency is a number or a range", 0},
      {"monitor =  | 31.5 | 60\n", 13, ":1: a monitor name has 1 to 63 characters", 0},
      {"adapter = S3\n", 13, ":1: unknown key 'adapter'", 0},
      {"", 13, "lists no monitor", 0},
  };
  for (const ReaderCase& c : cases) {
    TempDir dir;
    const std::filesystem::path file =
        c.text ? dir.Write("MONITOR.CFG", c.text) : dir.Path() / "MONITOR.CFG";
    const auto result = kelhost::ReadMonitorFile(file);
    EXPECT_EQ(result.code, c.code) << c.error;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(result.items.size(), c.items) << c.error;
  }
}

TEST(ConfigFilesTest, FileNamesAreLookedUpWithoutRegardToCase) {
  TempDir dir;
  const std::filesystem::path file = dir.Write("adapter.cfg", "adapter = A\n");
  EXPECT_EQ(kelhost::FindConfigFile(dir.Path(), "ADAPTER.CFG"), file);
  // A name from the module is never a path out of the package folder.
  EXPECT_EQ(kelhost::FindConfigFile(dir.Path(), "..\\ADAPTER.CFG"), dir.Path() / "..\\ADAPTER.CFG");
}

TEST(ConfigFilesTest, SamplePackageFilesRead) {
  const std::filesystem::path folder =
      std::filesystem::path(KELMARIS_SOURCE_DIR) / "machines" / "sample" / "package";
  const auto adapters = kelhost::ReadAdapterFile(folder / "ADAPTER.CFG");
  EXPECT_EQ(adapters.code, 0u) << adapters.error;
  EXPECT_EQ(adapters.items.size(), 4u);
  const auto monitors = kelhost::ReadMonitorFile(folder / "MONITOR.CFG");
  EXPECT_EQ(monitors.code, 0u) << monitors.error;
  EXPECT_EQ(monitors.items.size(), 5u);
}

// ---- Package and entry lists ------------------------------------------------------------

TEST(PackageTest, SamplePackageHasHeadModesPlainAndSecondaryEntries) {
  std::string error;
  const auto package = kelhost::LoadPackage(std::filesystem::path(KELMARIS_SOURCE_DIR) /
                                                "machines" / "sample" / "package" / "package.toml",
                                            error);
  ASSERT_TRUE(package) << error;
  ASSERT_EQ(package->primary.size(), 19u);
  EXPECT_FALSE(package->primary.front().mode);
  EXPECT_EQ(*package->primary[1].mode, "640x480x16");
  EXPECT_EQ(*package->primary[16].mode, "1280x1024x16777216");
  EXPECT_FALSE(package->primary[17].mode);
  EXPECT_EQ(package->secondary.size(), 2u);
}

TEST(PackageTest, FaultsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::string longName = "[[primary]]\nname = \"" + std::string(64, 'n') + "\"\n";
  const Case cases[] = {
      {"[[primary]]\nmode = \"640x480x16\"\n",
       "package.toml:1: a [[primary]] entry without 'name'"},
      {"[[primary]]\nname = \"a\"\ncolour = 3\n", "package.toml:3: unknown key 'primary.colour'"},
      {"[[tertiary]]\nname = \"a\"\n", "package.toml:1: unknown key 'tertiary'"},
      {"[[primary]]\nname = 5\n", "package.toml:2: key 'primary.name' must be a string"},
      {"[[primary]\n", "package.toml:1: syntax error"},
      {longName.c_str(), "package.toml:2: key 'primary.name' is longer than 63 characters"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(kelhost::LoadPackage(dir.Write("package.toml", c.text), error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(kelhost::LoadPackage("/nonexistent/package.toml", error));
  EXPECT_NE(error.find("no such package file"), std::string::npos);
}

// `default` names the mode the package recommends: it must be the mode of one of its
// [[primary]] entries, and stands before the first table (TOML keys after [[primary]]
// would belong to that entry).
TEST(PackageTest, DefaultNamesTheModeOfAPrimaryEntry) {
  TempDir dir;
  std::string error;
  const auto package = kelhost::LoadPackage(
      dir.Write("package.toml",
                "default = \"800x600x256\"\n[[primary]]\nname = \"SVGA\"\n[[primary]]\n"
                "name = \"a\"\nmode = \"800x600x256\"\n"),
      error);
  ASSERT_TRUE(package) << error;
  EXPECT_EQ(package->defaultMode, std::optional<std::string>("800x600x256"));
  EXPECT_FALSE(kelhost::LoadPackage(
      dir.Write("other.toml", "default = \"1024x768x256\"\n[[primary]]\nname = \"SVGA\"\n"),
      error));
  EXPECT_NE(error.find("other.toml:1: key 'default' names the mode '1024x768x256', which no "
                       "[[primary]] entry has"),
            std::string::npos)
      << error;
}

// The mode list: by size, then colours, with the modes that are no mode texts last; the
// recommended mode by the package's default, else the largest that fits the screen with
// 256 colours or more (the fewest from 256 up), else the largest that fits.
TEST(ModeListTest, ArrangedBySizeWithTheUsualModeRecommended) {
  const std::vector<std::string> sample = {
      "640x480x16",     "640x480x256",   "640x480x65536",    "640x480x16777216", "800x600x16",
      "800x600x256",    "800x600x65536", "800x600x16777216", "1024x768x16",      "1024x768x256",
      "1024x768x65536", "1280x1024x16",  "1280x1024x256"};
  struct Case {
    const char* why;
    std::vector<std::string> offered;
    std::optional<std::string> packageDefault;
    int width, height;
    std::vector<size_t> order;
    std::optional<size_t> recommended;  // a position in order
  };
  const std::vector<size_t> inOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<Case> cases = {
      {"the sample on 1024 x 768: of 1024x768, 256 colours", sample, std::nullopt, 1024, 768,
       inOrder, 9},
      {"on 800 x 600: 800x600x256", sample, std::nullopt, 800, 600, inOrder, 5},
      {"on a large screen: 1280x1024x256", sample, std::nullopt, 1600, 1200, inOrder, 12},
      {"the package's default wins", sample, "640x480x65536", 1024, 768, inOrder, 2},
      {"a default the hardware does not drive is passed over", sample, "1280x1024x65536", 1024, 768,
       inOrder, 9},
      {"only 16 colours fit: the largest of them",
       {"640x480x16", "800x600x16", "1024x768x256"},
       std::nullopt,
       800,
       600,
       {0, 1, 2},
       1},
      {"nothing fits: none", {"1024x768x256"}, std::nullopt, 640, 480, {0}, std::nullopt},
      {"sorted; the same size by colours; no mode text last",
       {"VGA", "1024x768x65536", "640x480x256", "1024x768x256", "800x600x16"},
       std::nullopt,
       1024,
       768,
       {2, 4, 3, 1, 0},
       2},
      {"of 256 colours and more, the fewest",
       {"1024x768x65536", "1024x768x32768"},
       std::nullopt,
       1024,
       768,
       {1, 0},
       0},
  };
  for (const Case& c : cases) {
    const kelhost::ModeList list =
        kelhost::ArrangeModes(c.offered, c.packageDefault, c.width, c.height);
    EXPECT_EQ(list.order, c.order) << c.why;
    EXPECT_EQ(list.recommended, c.recommended) << c.why;
  }
}

// The option meant by a misspelt one: a letter out, in, changed or two swapped, but not a
// word that merely shares a few letters.
TEST(UsageErrorsTest, TheNearestOptionOnlyWhenItIsNear) {
  const std::vector<std::string> options = {"--machine", "--mode", "--quiet", "--keep", "--log"};
  struct Case {
    const char* typed;
    std::optional<std::string> meant;
  };
  const Case cases[] = {
      {"--machnie", "--machine"}, {"--machin", "--machine"}, {"--mdoe", "--mode"},
      {"--quite", "--quiet"},     {"--lg", "--log"},         {"--frobnicate", std::nullopt},
      {"--x", std::nullopt},      {"--mode", std::nullopt},  // an option it knows
  };
  for (const Case& c : cases)
    EXPECT_EQ(kelhost::NearestWord(c.typed, options), c.meant) << c.typed;
}

TEST(EntryListTest, NamesAreRoomyHeapBlocksAndLinesFollowTheLinks) {
  kelhost::EntryList list({{"HEAD", std::nullopt}, {"M1", "640x480x16"}, {"P1", std::nullopt}});
  InstallEntry* head = list.Head();
  ASSERT_NE(head, nullptr);
  for (InstallEntry* entry = head; entry; entry = entry->next) {
    EXPECT_GE(malloc_usable_size(entry->name), kelhost::EntryList::kNameBlockSize);
  }
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"HEAD\t", "M1\t640x480x16", "P1\t"}));
  // The module relinks the head past M1 and replaces the head's name block.
  head->next = head->next->next;
  free(head->name);
  head->name = static_cast<char*>(malloc(64));
  strcpy(head->name, "CHEAD");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"CHEAD\t", "P1\t"}));
  // A loop is cut once every node was seen.
  head->next->next = head;
  EXPECT_EQ(list.Lines().size(), 2u);
}

// The sample machine's help library has a panel for every extended help panel that the
// host's help table 900 names, each with a heading and some text.
TEST(SampleMachineTest, HelpLibraryHasEveryPanelOfHelpTable900) {
  const std::string text = ReadFile(std::filesystem::path(KELMARIS_SOURCE_DIR) /
                                    "machines/sample/drives/C/TALVEN/HELP/BRENTHOL.HLP");
  ASSERT_EQ(text.rfind(".help 1\r\n", 0), 0u);
  std::map<int, size_t> textLines;  // panel -> its text lines
  int panel = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    at = end + 1;
    if (line.rfind(".panel ", 0) == 0) {
      panel = std::stoi(line.substr(7));
      EXPECT_EQ(textLines.count(panel), 0u) << "panel " << panel << " twice";
      EXPECT_GT(line.find(' ', 7), 7u) << "panel " << panel << " without a heading";
      textLines[panel] = 0;
    } else if (panel != 0 && !line.empty() && line[0] != '.') {
      ++textLines[panel];
    }
  }
  std::vector<int> expected;
  for (int id = 1300; id <= 1316; ++id)  // 1316: the host's row for the box 1312
    expected.push_back(id);
  for (int id = 1400; id <= 1403; ++id)
    expected.push_back(id);
  std::vector<int> found;
  for (const auto& [id, lines] : textLines) {
    found.push_back(id);
    EXPECT_GT(lines, 0u) << "panel " << id << " has no text";
  }
  EXPECT_EQ(found, expected);
}

TEST(EntryListTest, EmptyListHasNoHead) {
  kelhost::EntryList list({});
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_TRUE(list.Lines().empty());
}

TEST(OutcomeTest, ModesInPlainWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1024x768x256", "1024x768, 256 colours"},
      {"640x480x16777216", "640x480, 16777216 colours"},
      {"1024x768x", "1024x768x"},        // no colour count: as it is
      {"1024x768x64K", "1024x768x64K"},  // not a plain number
      {"SVGA", "SVGA"},
  };
  for (const auto& [text, words] : cases)
    EXPECT_EQ(kelhost::PlainMode(text), words) << text;
}

// The closing line of each way a call ends; where, the log's place.
TEST(OutcomeTest, ClosingLines) {
  using kelhost::CallOutcome;
  auto make = [](uint32_t result, auto&& adjust) {
    CallOutcome o;
    o.result = result;
    adjust(o);
    return o;
  };
  const std::string where = "see the installation log at /m/install.log";
  struct Case {
    CallOutcome outcome;
    std::string line;
  };
  const std::vector<Case> cases = {
      {make(0, [](CallOutcome& o) { o.installedMode = "800x600x256"; }),
       "installed: 800x600, 256 colours"},
      {make(0, [](CallOutcome& o) { o.primary = false; }),
       "installed: the secondary entries as they were"},
      {make(0,
            [](CallOutcome& o) {
              o.primary = false;
              o.adapter = "S3 Trio64";
            }),
       "installed: the secondary entries now name S3 Trio64"},
      // A dialog of the module cancelled: no log text.
      {make(65535, [](CallOutcome&) {}), "cancelled: nothing was changed"},
      {make(1223, [](CallOutcome& o) { o.choiceCancelled = true; }),
       "cancelled: nothing was changed"},
      // The module's failures log; the last text says why.
      {make(65535,
            [](CallOutcome& o) {
              o.logTexts = {"SVGA.EXE error:rc=2", "Unable to determine hardware configuration"};
            }),
       "failed: Unable to determine hardware configuration; nothing was changed; " + where},
      {make(13, [](CallOutcome& o) { o.readerError = "MONITOR.CFG:1: expected ..."; }),
       "failed: MONITOR.CFG:1: expected ...; nothing was changed; " + where},
      {make(5, [](CallOutcome&) {}),
       "failed: the module returned 5; nothing was changed; " + where},
      // A list that did change is not said to be unchanged.
      {make(65535,
            [](CallOutcome& o) {
              o.logTexts = {"SVGA.EXE error:rc=3"};
              o.listsChanged = true;
            }),
       "failed: SVGA.EXE error:rc=3; " + where},
      // Start-up files not back fail the call, installed or not, and say where they are.
      {make(0,
            [](CallOutcome& o) {
              o.installedMode = "640x480x256";
              o.logTexts = {
                  "Restore error:rc=112, C:\\CONFIG.SYS not restored, copy kept in "
                  "C:\\TALVEN\\CONFIG.DSP",
                  "Restore error:rc=112, C:\\AUTOEXEC.BAT not restored, copy kept in "
                  "C:\\TALVEN\\AUTOEXEC.DSP"};
            }),
       "failed: the start-up files could not be put back (disk full); the copies are kept in "
       "C:\\TALVEN\\CONFIG.DSP and C:\\TALVEN\\AUTOEXEC.DSP; the next install puts them back"},
      {make(65535,
            [](CallOutcome& o) {
              o.logTexts = {
                  "Restore error:rc=2, C:\\CONFIG.SYS not restored, no copy left in "
                  "C:\\TALVEN\\CONFIG.DSP",
                  "Restore error:rc=5, C:\\AUTOEXEC.BAT not removed (there was none before the "
                  "utility ran)"};
            }),
       "failed: the start-up files could not be put back (a copy is missing); C:\\CONFIG.SYS "
       "has no copy left; C:\\AUTOEXEC.BAT, which the utility made where there was none, is "
       "still there; the next install puts them back"},
      // The earlier mode data file kept aside is no start-up file: a detection without the
      // utility whose queue could not be read says what failed.
      {make(65535,
            [](CallOutcome& o) {
              o.logTexts = {"ReadQueue error:rc=6",
                            "Restore error:rc=6, C:\\TALVEN\\SVGADATA.PMI not restored, copy kept "
                            "in C:\\TALVEN\\SVGADATA.OLD"};
            }),
       "failed: Restore error:rc=6, C:\\TALVEN\\SVGADATA.PMI not restored, copy kept in "
       "C:\\TALVEN\\SVGADATA.OLD; nothing was changed; " +
           where},
      // With the utility, only the start-up files' copies are named as theirs.
      {make(65535,
            [](CallOutcome& o) {
              o.logTexts = {"ReadQueue error:rc=6",
                            "Restore error:rc=6, C:\\CONFIG.SYS not restored, copy kept in "
                            "C:\\TALVEN\\CONFIG.DSP",
                            "Restore error:rc=6, C:\\TALVEN\\SVGADATA.PMI not restored, copy kept "
                            "in C:\\TALVEN\\SVGADATA.OLD"};
            }),
       "failed: the start-up files could not be put back (error 6); the copy is kept in "
       "C:\\TALVEN\\CONFIG.DSP; the next install puts them back"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kelhost::ClosingLine(c.outcome, where), c.line);
}

// A question that no one could answer closes the run whatever the module made of its
// refusal, and the run ends with status 2; every other ending keeps its status.
TEST(OutcomeTest, AnUnansweredQuestionClosesTheRun) {
  kelhost::CallOutcome outcome;
  outcome.result = 1223;
  outcome.choiceCancelled = true;
  outcome.unanswered = {{"choose mode", "Display mode"}, {"dialog 317", "Later"}};
  const kelhost::Closing closing = kelhost::CloseCall(outcome, "see the log");
  EXPECT_EQ(closing.ending, kelhost::Ending::Unanswered);
  EXPECT_EQ(closing.line,
            "unanswered: the mode choice \"Display mode\" waits for an answer, and there is no "
            "display, terminal or answers file to give one: give the answers with --answers "
            "FILE (docs/windowing.md, \"Answers file\"), or run in a terminal or on a display; "
            "nothing was changed");
  EXPECT_EQ(kelhost::ExitStatusFor(closing.ending), 2);
  // Front end none by choice: no advice to find a terminal.
  outcome.noneChosen = true;
  EXPECT_EQ(kelhost::ClosingLine(outcome, "see the log"),
            "unanswered: the mode choice \"Display mode\" waits for an answer, and front end "
            "none gives none: give the answers with --answers FILE (docs/windowing.md, "
            "\"Answers file\"); nothing was changed");
  const std::pair<talven::ui::UnansweredQuestion, const char*> windows[] = {
      {{"dialog 317", "T"}, "dialog 317 \"T\""},
      {{"choose adapter", "T"}, "the adapter choice \"T\""},
      {{"filedlg", "T"}, "the open-file dialog \"T\""},
      {{"box 402", "T"}, "message box 402 \"T\""},
  };
  for (const auto& [question, described] : windows)
    EXPECT_EQ(kelhost::DescribeWindow(question), described);
  EXPECT_EQ(kelhost::ExitStatusFor(kelhost::Ending::Installed), 0);
  EXPECT_EQ(kelhost::ExitStatusFor(kelhost::Ending::Cancelled), 1);
  EXPECT_EQ(kelhost::ExitStatusFor(kelhost::Ending::Failed), 1);
}

// Whatever bytes a text holds, the object is valid JSON: UTF-8 as it is, any other text as
// its code page 850 characters, control characters escaped by the writer.
TEST(JsonResultTest, EveryTextBecomesValidJson) {
  const std::pair<std::string, std::string> texts[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                            // UTF-8 stays
      {"vid\x82o", "vid\xC3\xA9o"},                              // code page 850 0x82: e acute
      {"\xC3", "\xE2\x94\x9C"},                                  // a truncated sequence
      {"\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},                      // an overlong '/'
      {"\xED\xA0\x80", "\xC3\x9D\xC3\xA1\xC3\x87"},              // a surrogate
      {"\xF4\x90\x80\x80", "\xC2\xB6\xC3\x89\xC3\x87\xC3\x87"},  // beyond U+10FFFF
      {"a\x1B[31mb\n", "a\x1B[31mb\n"},  // controls: the writer escapes them
  };
  for (const auto& [bytes, utf8] : texts) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(kelhost::JsonText(bytes), utf8);
    kelhost::RunReport report;
    report.command = "secondary";
    report.called = true;
    report.result = 0;
    report.outcome = "installed";
    report.closing = "installed: the secondary entries now name " + bytes;
    report.call.primary = false;
    report.call.adapter = bytes;
    report.secondary = {{bytes, std::nullopt}};
    report.log = {" 03/07/2026  14:05:09 " + bytes};
    const std::string text = kelhost::ResultJson(report);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << "no raw control character";
    const nlohmann::json object = nlohmann::json::parse(text);
    EXPECT_EQ(object["adapter"], utf8);
    EXPECT_EQ(object["lists"]["secondary"][0]["name"], utf8);
    EXPECT_TRUE(object["lists"]["secondary"][0]["mode"].is_null());
    EXPECT_EQ(object["log"][0], " 03/07/2026  14:05:09 " + utf8);
    EXPECT_EQ(object["result_meaning"], "success");
  }
}

TEST(OutcomeTest, HintsForTheLogTextsWhoseCauseIsKnown) {
  EXPECT_NE(kelhost::HintForLogText("SVGA.EXE error:rc=2").value_or("").find("no display adapter"),
            std::string::npos);
  EXPECT_NE(kelhost::HintForLogText("SVGA.EXE error:rc=4").value_or("").find("no graphics mode"),
            std::string::npos);
  EXPECT_NE(kelhost::HintForLogText("StartSession error:rc=460").value_or("").find("check"),
            std::string::npos);
  EXPECT_FALSE(kelhost::HintForLogText("Unable to determine hardware configuration"));
  // A start-up file's copy and the kept mode data file, each named for what it is.
  EXPECT_NE(kelhost::HintForLogText("Restore error:rc=112, C:\\CONFIG.SYS not restored, copy "
                                    "kept in C:\\TALVEN\\CONFIG.DSP")
                .value_or("")
                .find("a start-up file was not put back"),
            std::string::npos);
  EXPECT_NE(kelhost::HintForLogText("Restore error:rc=5, C:\\TALVEN\\SVGADATA.PMI not restored, "
                                    "copy kept in C:\\TALVEN\\SVGADATA.OLD")
                .value_or("")
                .find("the mode data file an earlier detection wrote was not put back"),
            std::string::npos);
}

// A release signal that comes again once the host is released (a signal sent to the process
// and to its group arrives twice) is ignored while the host ends, rather than put back to
// the default that would kill it halfway.
TEST(StayLoadedTest, ASignalThatComesAgainAfterTheReleaseIsIgnored) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    {
      kelhost::StayLoaded stay;
      ASSERT_EQ(raise(signal), 0);  // caught: the handler only records it
      EXPECT_EQ(stay.Wait(), signal);
    }
    ASSERT_EQ(raise(signal), 0);  // the process is still here to say so
    struct sigaction now {};
    ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signal;
    ::signal(signal, SIG_DFL);
  }
}

}  // namespace
}  // namespace hosttest
