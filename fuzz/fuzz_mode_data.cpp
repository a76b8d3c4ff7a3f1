// Fuzz target: the mode data reader on arbitrary file bytes.
//
// The first input byte chooses how the file answers (absent, size query failing, read
// whole, short, failing, or overstating its count) and whether the reader is entered at
// ReadModeDataFile or ParseModeData; the rest is the file. Each outcome is checked
// against a plain byte-by-byte reading of the same rules: the count, every mode text,
// and that nothing else in the table changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "detect/mode_data.h"
#include "detect/text_search.h"
#include "fake_platform.h"

namespace {

constexpr uint32_t kSentinelChosen = 0xA5A5A5A5u;
constexpr char kSentinelText = '\x5A';
constexpr uint32_t kSentinelCount = 0xC0FFEEu;

// The entries of text by the reader's rules, written the slow and obvious way.
std::vector<std::string> ReferenceEntries(std::string_view text) {
  const std::string_view key = "Graphics Mode";
  std::vector<std::string> entries;
  size_t position = 0;
  while (entries.size() < MODE_TABLE_RECORDS) {
    size_t keyAt = std::string_view::npos;
    for (size_t i = position; i + key.size() <= text.size(); ++i) {
      if (text.substr(i, key.size()) == key) {
        keyAt = i;
        break;
      }
    }
    if (keyAt == std::string_view::npos) {
      break;
    }
    size_t colon = keyAt;
    while (colon < text.size() && text[colon] != ':') {
      ++colon;
    }
    if (colon == text.size()) {
      break;
    }
    size_t start = colon + 1;
    while (start < text.size() && text[start] == ' ') {
      ++start;
    }
    size_t end = start;
    while (end < text.size() && text[end] != '.') {
      ++end;
    }
    entries.emplace_back(text.substr(start, std::min<size_t>(end - start, 63)));
    position = start;
  }
  return entries;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "mode data reader: %s\n", what);
  std::abort();
}

// The reader's key search against the C library's strstr on the same bytes, in a heap
// block of exactly their length and the zero byte: from the start, from one position the
// input chooses, and from the character after every occurrence found.
void CheckKeySearch(const std::vector<uint8_t>& bytes, uint8_t choice) {
  static const char kKey[] = "Graphics Mode";
  std::vector<char> text(bytes.begin(), bytes.end());
  text.push_back('\0');
  const char* end = text.data() + bytes.size();
  std::vector<size_t> starts = {0, choice % text.size()};
  for (size_t i = 0; i < starts.size() && i < 4096; ++i) {
    const char* from = text.data() + starts[i];
    const char* found = FindKeyInText(from, end, kKey, sizeof(kKey) - 1);
    if (found != std::strstr(from, kKey)) {
      Fail("key search differs from strstr");
    }
    if (found != nullptr && i != 1) {
      starts.push_back(static_cast<size_t>(found - text.data()) + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelmaris_fuzz::ReadBehaviour;
  if (size == 0) {
    return 0;
  }
  const uint8_t control = data[0];
  CheckKeySearch(std::vector<uint8_t>(data + 1, data + size), data[0]);
  kelmaris_fuzz::ResetModuleState();
  kelmaris_fuzz::FakeFile& file = kelmaris_fuzz::TheFakeFile();
  file = {};
  file.bytes.assign(data + 1, data + size);
  file.exists = (control & 0x10) == 0;
  file.sizeFails = (control & 0x20) != 0;
  file.read = static_cast<ReadBehaviour>(control & 0x03);
  const bool throughReadModeDataFile = (control & 0x40) != 0 || !file.exists;

  // A table of exactly MODE_TABLE_RECORDS records on the heap, every byte a sentinel.
  std::vector<ModeRecord> table(MODE_TABLE_RECORDS);
  for (ModeRecord& record : table) {
    std::memset(record.modeText, kSentinelText, sizeof(record.modeText));
    record.chosen = kSentinelChosen;
  }
  const std::vector<ModeRecord> before = table;
  uint32_t count = kSentinelCount;

  uint32_t result;
  if (throughReadModeDataFile) {
    result = ReadModeDataFile(table.data(), &count);
  } else {
    TvFile handle = 0;
    if (OpenFile("C:\\TALVEN\\SVGADATA.PMI", TV_OPEN_READ_EXISTING, &handle) != 0) {
      Fail("fake open failed");
    }
    result = ParseModeData(table.data(), handle, &count);
    CloseFile(handle);
  }
  if (kelmaris_fuzz::OpenFakeHandles() != 0) {
    Fail("file left open");
  }

  // What the reader should have seen and done.
  if (!file.exists) {
    if (result != 1 || count != kSentinelCount ||
        std::memcmp(table.data(), before.data(), table.size() * sizeof(ModeRecord)) != 0) {
      Fail("absent file changed something");
    }
    return 0;
  }
  if (file.sizeFails) {
    if (result != 1 || count != 0) {
      Fail("failed size query not reported");
    }
    return 0;
  }
  size_t readLength = file.bytes.size();
  if (file.read == ReadBehaviour::kShort) {
    readLength /= 2;
  } else if (file.read == ReadBehaviour::kFails) {
    readLength = 0;
  }
  std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), readLength);
  text = text.substr(0, text.find('\0'));
  const std::vector<std::string> expected = ReferenceEntries(text);

  if (result != 0) {
    Fail("readable file reported as unreadable");
  }
  if (count != expected.size()) {
    Fail("count differs");
  }
  for (size_t i = 0; i < MODE_TABLE_RECORDS; ++i) {
    if (table[i].chosen != kSentinelChosen) {
      Fail("chosen flag written");
    }
    if (i < count) {
      const size_t length = strnlen(table[i].modeText, sizeof(table[i].modeText));
      if (length >= sizeof(table[i].modeText) || expected[i] != table[i].modeText) {
        Fail("mode text differs");
      }
      // Bytes behind the text's zero byte keep what stood there.
      if (std::memcmp(table[i].modeText + length + 1, before[i].modeText + length + 1,
                      sizeof(table[i].modeText) - length - 1) != 0) {
        Fail("bytes written behind a mode text");
      }
    } else if (std::memcmp(&table[i], &before[i], sizeof(ModeRecord)) != 0) {
      Fail("record past the count written");
    }
  }
  return 0;
}
