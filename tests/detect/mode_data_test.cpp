// The mode data file reader, through the machine's real file services: each test makes a
// machine directory of its own with the file on its boot drive.
#include "detect/mode_data.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/module_state.h"
#include "system/machine.h"
#include "tests/support/entry_list.h"
#include "tests/support/test_machine.h"

#ifdef TALVEN_SANITIZED
// The sanitizers' allocator, which stands in for the C library's, counts its own blocks.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;
using kelmaris_test::MakeTable;

using testsupport::TestMachine;

// The mode data file on the boot drive C:.
const char kDataFile[] = "C:\\TALVEN\\SVGADATA.PMI";

// A machine with its boot drive only (C, or the one given) and a virtual clock, with these
// [faults], selected for the process.
TestMachine ModeDataMachine(char bootDrive = 'C',
                            const std::map<std::string, unsigned>& faults = {}) {
  TestMachine machine("modes-test");
  machine.SetBootDrive(bootDrive);
  machine.UseVirtualClock("");
  machine.AddDrive(bootDrive);
  machine.MakeDirOnDrive(std::string(1, bootDrive) + ":\\TALVEN");
  machine.SetFaults(faults);
  talven::SelectMachine(machine.Dir());
  return machine;
}

class ModesData : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModuleState(State);
    table_ = MakeTable({});
  }
  void TearDown() override { InitModuleState(State); }

  // Reads the file and gives the texts of the records filled.
  std::vector<std::string> Read(uint32_t expectedResult = 0) {
    uint32_t count = 12345;
    EXPECT_EQ(ReadModeDataFile(table_.data(), &count), expectedResult);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < count && i < MODE_TABLE_RECORDS; ++i) {
      texts.emplace_back(table_[i].modeText);
    }
    EXPECT_LE(count, static_cast<uint32_t>(MODE_TABLE_RECORDS));
    return texts;
  }

  std::vector<ModeRecord> table_;
};

using Texts = std::vector<std::string>;

struct DataCase {
  const char* what;
  std::string file;
  Texts texts;
};

TEST_F(ModesData, ReadsOneTextPerEntry) {
  const std::string longText(70, '7');
  const DataCase cases[] = {
      {"the tool's line", "Graphics Mode: 1024 x 768 x 256.\r\n", {"1024 x 768 x 256"}},
      {"a report with other text",
       "SVGA report\r\nText Mode: 80x25.\r\nGraphics Mode: 640x480x16.\r\nVideo memory: 1024 "
       "KB.\r\nGraphics Mode: 1024x768x64K.\r\n",
       {"640x480x16", "1024x768x64K"}},
      {"two entries on one line",
       "Graphics Mode: 640x480x16. Graphics Mode: 800x600x256.",
       {"640x480x16", "800x600x256"}},
      {"a tab after the colon is kept", "Graphics Mode:\t1024x768x256.", {"\t1024x768x256"}},
      {"blanks then a tab", "Graphics Mode:   \t 640x480.", {"\t 640x480"}},
      {"a blank before the point stays",
       "Graphics Mode: 1024 x 768 x 256 .",
       {"1024 x 768 x 256 "}},
      {"blanks before the colon", "Graphics Mode   :   800x600x16.", {"800x600x16"}},
      {"the first colon wherever it stands",
       "Graphics Mode is 800x600 : 16 colours.",
       {"16 colours"}},
      {"no colon directly after the key",
       "Graphics Mode 640x480x16.\nVideo: yes.\nGraphics Mode: 800x600x256.",
       {"yes", "800x600x256"}},
      {"a missing point takes the next line and its key too",
       "Graphics Mode: 1024x768x256\r\nGraphics Mode: 800x600x16.\r\n",
       {"1024x768x256\r\nGraphics Mode: 800x600x16", "800x600x16"}},
      {"a missing point at the end of the file", "Graphics Mode: 640x480", {"640x480"}},
      {"an empty mode text", "Graphics Mode:.Graphics Mode: .", {"", ""}},
      {"a key in other letter case", "graphics mode: 1x2x3.\nGRAPHICS MODE: 4x5x6.\n", {}},
      {"the key needs its one blank", "GraphicsMode: 1x2x3.\nGraphics  Mode: 4x5x6.", {}},
      {"a key that no colon follows ends the scan",
       "Graphics Mode: 640x480x16.\nGraphics Mode none.\nno colons.",
       {"640x480x16"}},
      {"a text over 63 characters keeps its first 63",
       "Graphics Mode: " + longText + ".",
       {longText.substr(0, 63)}},
      {"a zero byte ends the text",
       std::string("Graphics Mode: 1x1x1.\0Graphics Mode: 2x2x2.", 44),
       {"1x1x1"}},
      {"no key at all", "Text Mode: 80x25.\r\n", {}},
  };
  const TestMachine machine = ModeDataMachine();
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    machine.WriteOnDrive(kDataFile, c.file);
    EXPECT_EQ(Read(), c.texts);
  }
}

TEST_F(ModesData, StopsAtTheTablesLastRecord) {
  const TestMachine machine = ModeDataMachine();
  std::string file;
  for (int i = 0; i < 140; ++i) {
    file += "Graphics Mode: " + std::to_string(i) + "x480x16.\n";
  }
  machine.WriteOnDrive(kDataFile, file);
  // table_ has exactly MODE_TABLE_RECORDS records on the heap: a write past them is seen.
  Texts texts = Read();
  ASSERT_EQ(texts.size(), static_cast<size_t>(MODE_TABLE_RECORDS));
  EXPECT_EQ(texts.front(), "0x480x16");
  EXPECT_EQ(texts.back(), "127x480x16");
}

TEST_F(ModesData, SecondReadWithShorterTextsLeavesNothingOfTheFirst) {
  const TestMachine machine = ModeDataMachine();
  machine.WriteOnDrive(kDataFile,
                       "Graphics Mode: 1280x1024x16777216.\nGraphics Mode: 1024x768x65536.\n"
                       "Graphics Mode: 800x600x256.\n");
  for (ModeRecord& record : table_) {
    record.chosen = 5;
  }
  EXPECT_EQ(Read(), (Texts{"1280x1024x16777216", "1024x768x65536", "800x600x256"}));

  machine.WriteOnDrive(kDataFile, "Graphics Mode: 1x2x3.\nGraphics Mode: 4x5.\n");
  EXPECT_EQ(Read(), (Texts{"1x2x3", "4x5"}));
  EXPECT_EQ(std::memcmp(table_[0].modeText, "1x2x3\0", 6), 0);
  // Only the texts are written: the choice marks and the record after the last one
  // filled keep what they held.
  EXPECT_EQ(table_[0].chosen, 5u);
  EXPECT_EQ(table_[1].chosen, 5u);
  EXPECT_STREQ(table_[2].modeText, "800x600x256");
}

TEST_F(ModesData, AbsentFileLeavesCountAndTable) {
  const TestMachine machine = ModeDataMachine();
  table_ = MakeTable({"640x480x16"});
  uint32_t count = 77;
  EXPECT_EQ(ReadModeDataFile(table_.data(), &count), 1u);
  EXPECT_EQ(count, 77u);
  EXPECT_STREQ(table_[0].modeText, "640x480x16");
}

TEST_F(ModesData, EmptyFileGivesNoEntries) {
  const TestMachine machine = ModeDataMachine();
  machine.WriteOnDrive(kDataFile, "");
  table_ = MakeTable({"640x480x16"});
  uint32_t count = 77;
  EXPECT_EQ(ReadModeDataFile(table_.data(), &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(table_[0].modeText, "640x480x16");
}

TEST_F(ModesData, FileIsFoundOnTheBootDrive) {
  const TestMachine machine = ModeDataMachine('D');
  machine.WriteOnDrive("D:\\TALVEN\\SVGADATA.PMI", "Graphics Mode: 800x600x256.\n");
  EXPECT_EQ(Read(), (Texts{"800x600x256"}));
  EXPECT_STREQ(State->Literals.ModeDataPath, "D:\\TALVEN\\SVGADATA.PMI");
}

TEST_F(ModesData, SizeThatCannotBeHadIsAFailure) {
  const TestMachine machine = ModeDataMachine('C', {{"QueryFileSize", 5}});
  machine.WriteOnDrive(kDataFile, "Graphics Mode: 800x600x256.\n");
  uint32_t count = 77;
  EXPECT_EQ(ReadModeDataFile(table_.data(), &count), 1u);
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(table_[0].modeText, "");
}

TEST_F(ModesData, FailedReadLeavesAnEmptyText) {
  const TestMachine machine = ModeDataMachine('C', {{"ReadFile", 5}});
  machine.WriteOnDrive(kDataFile, "Graphics Mode: 800x600x256.\n");
  uint32_t count = 77;
  EXPECT_EQ(ReadModeDataFile(table_.data(), &count), 0u);
  EXPECT_EQ(count, 0u);
}

// A file of a few MiB: the keys lie at its end, where a later, shorter or failed read into
// memory the heap hands out again would leave old bytes behind.
std::string LargeFileWithKeysAtItsEnd() {
  std::string file(3 << 20, 'x');
  file += "Graphics Mode: 1024x768x256.\r\nGraphics Mode: 800x600x16.\r\n";
  return file;
}

TEST_F(ModesData, ReusedBufferHoldsNothingOfAnEarlierFile) {
  {
    const TestMachine machine = ModeDataMachine();
    machine.WriteOnDrive(kDataFile, LargeFileWithKeysAtItsEnd());
    EXPECT_EQ(Read(), (Texts{"1024x768x256", "800x600x16"}));
    // Shorter, without keys: the old keys beyond its end must not be seen.
    machine.WriteOnDrive(kDataFile, std::string(2 << 20, 'y'));
    EXPECT_EQ(Read(), Texts{});
    // Larger than the buffer kept: a new one, and still the right texts.
    machine.WriteOnDrive(kDataFile, std::string(1 << 20, 'z') + LargeFileWithKeysAtItsEnd());
    EXPECT_EQ(Read(), (Texts{"1024x768x256", "800x600x16"}));
    machine.WriteOnDrive(kDataFile, LargeFileWithKeysAtItsEnd());
    EXPECT_EQ(Read(), (Texts{"1024x768x256", "800x600x16"}));
  }
  // A read that fails into the buffer that held those keys gives an empty text.
  const TestMachine failing = ModeDataMachine('C', {{"ReadFile", 5}});
  failing.WriteOnDrive(kDataFile, LargeFileWithKeysAtItsEnd());
  uint32_t count = 77;
  EXPECT_EQ(ReadModeDataFile(table_.data(), &count), 0u);
  EXPECT_EQ(count, 0u);
}

// The bytes the process holds from the heap now (the sanitizers' allocator when it
// stands in for the C library's).
size_t HeapBytesInUse() {
#ifdef TALVEN_SANITIZED
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Each call reads into a buffer of its own and gives it back before it returns: after a
// call the process holds no more of the heap than before it, whatever the file's size
// (the sizes span the ways a buffer is taken: the heap's own pages, faulted in by one
// call, advised for large pages, beyond 32 MiB).
TEST_F(ModesData, NoBufferOutlivesTheCall) {
  const TestMachine machine = ModeDataMachine();
  // A first small read: whatever the file services set up once is set up before the
  // figures are taken.
  machine.WriteOnDrive(kDataFile, "Graphics Mode: 640x480x16.\n");
  EXPECT_EQ(Read(), Texts{"640x480x16"});
  for (const size_t size :
       {size_t{100} << 10, size_t{600} << 10, size_t{5} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(size);
    std::string file(size, 'x');
    file += "Graphics Mode: 800x600x256.\r\n";
    machine.WriteOnDrive(kDataFile, file);
    file = std::string();
    const size_t before = HeapBytesInUse();
    uint32_t count = 0;
    EXPECT_EQ(ReadModeDataFile(table_.data(), &count), 0u);
    const size_t after = HeapBytesInUse();
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(table_[0].modeText, "800x600x256");
    // A few bytes of the file services' own may come and go; a buffer would be the file.
    EXPECT_LT(after, before + 16 * 1024) << "held before " << before << ", after " << after;
  }
}

TEST_F(ModesData, ParseModeDataOnAFileTheCallerOpened) {
  const TestMachine machine = ModeDataMachine();
  machine.WriteOnDrive(kDataFile, "Graphics Mode: 640x480x16.\n");
  TvFile file = 0;
  ASSERT_EQ(OpenFile("C:\\TALVEN\\SVGADATA.PMI", TV_OPEN_READ_EXISTING, &file), 0u);
  uint32_t count = 9;
  EXPECT_EQ(ParseModeData(table_.data(), file, &count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(table_[0].modeText, "640x480x16");
  EXPECT_EQ(CloseFile(file), 0u);
}

TEST(ModesSkipBlanks, SkipsSpacesOnly) {
  struct {
    const char* text;
    size_t skipped;
  } const cases[] = {{"", 0}, {"x", 0}, {"   x", 3}, {"  \tx", 2}, {"    ", 4}, {"\n x", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SkipBlanks(c.text), c.text + c.skipped);
  }
}

}  // namespace
