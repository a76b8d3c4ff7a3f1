// The MZ headers of the DOS programs: what DOS's loader needs to load and start them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint16_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

TEST(DosPrograms, HeaderDescribesTheFileAndItsMemory) {
  for (const char* name : {"SVGA.EXE", "MONSEL.EXE"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::filesystem::path(TALVEN_DOS_PROGRAMS) / name, std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'Z');
    // Size in 512-byte pages and the bytes of the last page.
    size_t lastPage = Word(bytes, 2);
    size_t pages = Word(bytes, 4);
    size_t size = lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(Word(bytes, 6), 0) << "relocations";
    size_t header = Word(bytes, 8) * 16u;
    ASSERT_LT(header, bytes.size());
    // The image, rounded to paragraphs, and the extra paragraphs hold the stack; the
    // entry point lies in the image; everything is one 64 KiB segment (CS = SS = 0).
    size_t image = (bytes.size() - header + 15) / 16 * 16;
    size_t memory = image + Word(bytes, 0x0A) * 16u;
    EXPECT_EQ(Word(bytes, 0x0E), 0) << "SS";
    EXPECT_EQ(Word(bytes, 0x16), 0) << "CS";
    EXPECT_LE(Word(bytes, 0x10), memory) << "SP";
    EXPECT_GT(Word(bytes, 0x10), image) << "SP";
    EXPECT_LT(Word(bytes, 0x14), bytes.size() - header) << "IP";
    EXPECT_LE(memory, 65536u);
    EXPECT_LE(Word(bytes, 0x0A), Word(bytes, 0x0C)) << "minimum above maximum";
  }
}

}  // namespace
