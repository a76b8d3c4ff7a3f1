// The key search of the mode data reader against strstr, whose answer it must give: on
// the cases that matter to its blocks of positions (a key across a block's edge, at the
// text's very end, cut by the end, behind or across a zero byte inside the file) and on
// every placement of the key in texts of every length around the block size. Each text
// lies in a heap block of exactly its length plus the zero byte, so that a read past the
// end is seen by the sanitizer build. Then the copy of a mode text against a copy made one
// character at a time, the same way.
#include "detect/text_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "modes/mode_table.h"

namespace {

constexpr char kKey[] = "Graphics Mode";
constexpr size_t kKeyLength = sizeof(kKey) - 1;

// Searches text from `from` both ways; the offsets found (npos for none).
struct Answers {
  size_t found, expected;
};
Answers Search(const std::string& text, size_t from) {
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.data(), text.size());
  buffer[text.size()] = '\0';
  const char* end = buffer.get() + text.size();
  const char* found = FindKeyInText(buffer.get() + from, end, kKey, kKeyLength);
  const char* expected = std::strstr(buffer.get() + from, kKey);
  auto offset = [&](const char* at) {
    return at == nullptr ? std::string::npos : static_cast<size_t>(at - buffer.get());
  };
  return {offset(found), offset(expected)};
}

TEST(TextSearch, GivesStrstrsAnswerOnTheCasesThatMatter) {
  const std::string filler(40, 'x');
  struct Case {
    const char* what;
    std::string text;
    size_t from;
    size_t at;  // what strstr gives
  };
  const Case cases[] = {
      {"the key alone", kKey, 0, 0},
      {"at the very end", filler + kKey, 0, 40},
      {"cut by the end", filler + "Graphics Mod", 0, std::string::npos},
      {"across the first block's edge", std::string(25, 'e') + kKey, 0, 25},
      {"the first of two", "Graphics Mode Graphics Mode", 0, 0},
      {"the second, from past the first", "Graphics Mode Graphics Mode", 1, 14},
      {"after a false start", "GGraphics ModGraphics Mode", 0, 13},
      {"near misses only", "Graphics mode GraphicsMode Graphics  Mode GRAPHICS MODE" + filler, 0,
       std::string::npos},
      {"first and last byte without the middle", "G           e" + filler, 0, std::string::npos},
      {"behind a zero byte", filler + std::string(1, '\0') + kKey + filler, 0, std::string::npos},
      {"across a zero byte", filler + "Graphics\0Mode" + filler, 0, std::string::npos},
      {"before a zero byte", std::string(kKey) + std::string(1, '\0') + filler, 0, 0},
      {"from the zero byte at the end", filler, 40, std::string::npos},
      {"an empty text", "", 0, std::string::npos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answers answers = Search(c.text, c.from);
    EXPECT_EQ(answers.expected, c.at);  // the case says what it means to
    EXPECT_EQ(answers.found, answers.expected);
  }
}

// Every length from 0 to 100, the key (or a zero byte, or both) at every position, in a
// filler that is full of the key's first and last bytes, from several starting points.
TEST(TextSearch, GivesStrstrsAnswerForEveryPlacement) {
  const std::string pattern = "eGrae Gs Moe GraphicsMode e\r\nG";
  int compared = 0;
  for (size_t length = 0; length <= 100; ++length) {
    std::string base;
    while (base.size() < length) {
      base += pattern;
    }
    base.resize(length);
    for (size_t key = 0; key + kKeyLength <= length + kKeyLength; ++key) {
      for (int zeroAt : {-1, 0, 7, 31, 32, 33, 63}) {
        std::string text = base;
        if (key + kKeyLength <= length) {
          text.replace(key, kKeyLength, kKey);
        }
        if (zeroAt >= 0 && static_cast<size_t>(zeroAt) < length) {
          text[static_cast<size_t>(zeroAt)] = '\0';
        }
        for (size_t from : {size_t{0}, size_t{1}, key}) {
          if (from > length) {
            continue;
          }
          const Answers answers = Search(text, from);
          ASSERT_EQ(answers.found, answers.expected) << "length " << length << ", key at " << key
                                                     << ", zero at " << zeroAt << ", from " << from;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

// What CopyModeText must give, one character at a time: the text up to the first '.' or
// zero byte, at most 63 characters, its zero byte, and the record's bytes after that as
// they were.
struct Copied {
  std::string record;  // all MODE_TEXT_SIZE bytes
  size_t length;
  int holdsNoted;
};
Copied CopyOneByOne(const std::string& before, const char* from, char noted) {
  Copied c{before, 0, 0};
  while (c.length < MODE_TEXT_SIZE - 1 && from[c.length] != '\0' && from[c.length] != '.') {
    c.holdsNoted |= from[c.length] == noted;
    c.record[c.length] = from[c.length];
    ++c.length;
  }
  c.record[c.length] = '\0';
  return c;
}

// Texts of every length around the copy's chunks and the record's limit, ended by a '.',
// by a zero byte inside the file, or by the end of the buffer, each with its stop right at
// the buffer's end or far from it, the noted character in it or not, copied into a record
// whose bytes all hold a mark beforehand.
TEST(TextSearch, CopiesAModeTextAsOneCharacterAtATimeWould) {
  const std::string filler = "1024 x 768 x 256 colours, 72 Hz\r\n";
  enum class Stop { kDot, kZeroByte, kBufferEnd };
  int compared = 0;
  for (size_t length = 0; length <= 80; ++length) {
    for (Stop stop : {Stop::kDot, Stop::kZeroByte, Stop::kBufferEnd}) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{40}}) {
        for (size_t notedAt :
             {std::string::npos, size_t{0}, size_t{15}, size_t{16}, size_t{62}, size_t{63}}) {
          std::string content;
          while (content.size() < length) {
            content += filler;
          }
          content.resize(length);
          if (notedAt < length) {
            content[notedAt] = 'G';
          }
          if (stop == Stop::kDot) {
            content += '.';
          } else if (stop == Stop::kZeroByte) {
            content += '\0';
          }
          if (stop != Stop::kBufferEnd) {
            content += std::string(after, 'G');  // behind the stop: neither copied nor noted
          }
          std::unique_ptr<char[]> buffer(new char[content.size() + 1]);
          std::memcpy(buffer.get(), content.data(), content.size());
          buffer[content.size()] = '\0';
          const char* end = buffer.get() + content.size();

          const std::string before(MODE_TEXT_SIZE, '#');
          char record[MODE_TEXT_SIZE];
          std::memcpy(record, before.data(), MODE_TEXT_SIZE);
          int holds = -1;
          const size_t copied = CopyModeText(record, buffer.get(), end, 'G', &holds);
          const Copied expected = CopyOneByOne(before, buffer.get(), 'G');
          SCOPED_TRACE(testing::Message()
                       << "length " << length << ", stop " << static_cast<int>(stop) << ", after "
                       << after << ", noted at " << notedAt);
          ASSERT_EQ(copied, expected.length);
          ASSERT_EQ(std::string(record, MODE_TEXT_SIZE), expected.record);
          ASSERT_EQ(holds, expected.holdsNoted);
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 81 * 3 * 3 * 6);
}

}  // namespace
