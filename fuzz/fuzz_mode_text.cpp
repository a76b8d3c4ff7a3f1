// Fuzz target: mode texts and matching on arbitrary texts.
//
// The input's first line (up to the first newline) is the requested mode, and the text
// that ParseModeSpec and IsHighResMode get. Further lines beginning with 'D' give the
// detected table (the rest of the line, at most 63 characters, at most 128 lines); every
// other line is a host entry with that mode text, an empty line a plain entry. Each
// result is checked against a plain reading of the rules; the request is also settled
// against the detected texts as an offered table that the list did not give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "host/module_state.h"
#include "modes/mode_text.h"
#include "modes/offered_modes.h"

namespace {

struct Spec {
  uint32_t width = 0, height = 0, colors = 0;
  bool operator==(const Spec&) const = default;
};

Spec ReferenceParse(std::string_view text) {
  uint32_t numbers[3] = {0, 0, 0};
  size_t at = 0;
  for (uint32_t& number : numbers) {
    while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) {
      ++at;
    }
    if (at == text.size()) {
      break;
    }
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = (value * 10 + static_cast<uint64_t>(text[at] - '0')) & 0xFFFFFFFFu;
      ++at;
    }
    number = static_cast<uint32_t>(value);
  }
  return {numbers[0], numbers[1], numbers[2]};
}

// The letter after the third run of digits, past any blanks: K for a count in units of
// 1024, M for units of 1048576; 0 when something else follows or there is no third run.
char ReferenceUnit(std::string_view text) {
  size_t at = 0;
  for (int run = 0; run < 3; ++run) {
    at = text.find_first_of("0123456789", at);
    if (at == std::string_view::npos) {
      return 0;
    }
    at = text.find_first_not_of("0123456789", at);
    if (at == std::string_view::npos) {
      return 0;
    }
  }
  at = text.find_first_not_of(' ', at);
  if (at == std::string_view::npos) {
    return 0;
  }
  char letter = static_cast<char>(text[at] & ~0x20);
  return letter == 'K' || letter == 'M' ? letter : 0;
}

bool ReferenceHighRes(std::string_view text) {
  Spec spec = ReferenceParse(text);
  if (spec.width >= 1024 && spec.height >= 768 && spec.colors >= 256) {
    return true;
  }
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    }
  }
  return upper.find("1.0") != std::string::npos &&
         (upper.find("MG") != std::string::npos || upper.find("MB") != std::string::npos);
}

// unitsOnly: the rule for the detected table, where a shifted count meets only a record
// that writes its count in that unit; otherwise every shift meets every count.
bool ReferenceSupported(std::string_view tested, const std::vector<std::string>& table,
                        bool highResCapable, bool unitsOnly) {
  Spec t = ReferenceParse(tested);
  if (table.empty()) {
    return false;
  }
  if (!highResCapable && ReferenceHighRes(tested)) {
    return false;
  }
  for (const std::string& text : table) {
    Spec r = ReferenceParse(text);
    char unit = ReferenceUnit(text);
    if (t.width == r.width && t.height == r.height &&
        (t.colors == r.colors || ((!unitsOnly || unit == 'K') && (t.colors >> 10) == r.colors) ||
         ((!unitsOnly || unit == 'M') && (t.colors >> 20) == r.colors))) {
      return true;
    }
  }
  return false;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "mode texts: %s\n", what);
  std::abort();
}

struct HostEntry {
  InstallEntry entry{};
  std::string mode;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\0'));
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }

  // The first line, alone in a heap block of its exact size.
  const std::string_view first = lines[0];
  std::unique_ptr<char[]> text(new char[first.size() + 1]);
  std::memcpy(text.get(), first.data(), first.size());
  text[first.size()] = '\0';

  ModeSpec spec{1, 2, 3};
  ParseModeSpec(text.get(), &spec);
  if (!(Spec{spec.width, spec.height, spec.colors} == ReferenceParse(first))) {
    Fail("ParseModeSpec differs");
  }
  if ((IsHighResMode(text.get(), &spec) == 1) != ReferenceHighRes(first)) {
    Fail("IsHighResMode differs");
  }
  if (first != text.get()) {
    Fail("IsHighResMode changed its text");
  }

  // The detected table and the host's list.
  kelmaris_fuzz::ResetModuleState();
  std::vector<ModeRecord> detected(MODE_TABLE_RECORDS);
  std::vector<ModeRecord> offered(MODE_TABLE_RECORDS);
  std::memset(detected.data(), 0, detected.size() * sizeof(ModeRecord));
  std::memset(offered.data(), 0, offered.size() * sizeof(ModeRecord));
  std::vector<std::string> detectedTexts;
  std::vector<std::unique_ptr<HostEntry>> entries;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line[0] == 'D') {
      if (detectedTexts.size() < MODE_TABLE_RECORDS) {
        detectedTexts.emplace_back(line.substr(1, 63));
        std::memcpy(detected[detectedTexts.size() - 1].modeText, detectedTexts.back().c_str(),
                    detectedTexts.back().size() + 1);
      }
      continue;
    }
    auto entry = std::make_unique<HostEntry>();
    entry->mode = std::string(line);
    entry->entry.mode = line.empty() ? nullptr : entry->mode.c_str();
    if (!entries.empty()) {
      entries.back()->entry.next = &entry->entry;
    }
    entries.push_back(std::move(entry));
  }
  const InstallEntry* head = entries.empty() ? nullptr : &entries.front()->entry;
  const uint32_t detectedCount = static_cast<uint32_t>(detectedTexts.size());

  uint32_t offeredCount = 0xDEAD;
  if (BuildOfferedModes(detected.data(), offered.data(), head, &offeredCount, detectedCount) != 0) {
    Fail("BuildOfferedModes result");
  }
  bool highResCapable = false;
  for (const std::string& t : detectedTexts) {
    Spec s = ReferenceParse(t);
    highResCapable = highResCapable || (s.width >= 1024 && s.height >= 768 && s.colors >= 256);
  }
  if ((State->HighResCapable == 1) != highResCapable) {
    Fail("HighResCapable differs");
  }
  std::vector<std::string> expectedOffered;
  for (const auto& entry : entries) {
    if (expectedOffered.size() < MODE_TABLE_RECORDS && entry->entry.mode != nullptr &&
        entry->mode.size() < 64 &&
        ReferenceSupported(entry->mode, detectedTexts, highResCapable, true)) {
      expectedOffered.push_back(entry->mode);
    }
  }
  if (offeredCount != expectedOffered.size()) {
    Fail("offeredCount differs");
  }
  // The walk parses the detected table once; entry by entry it must answer what the
  // search of the whole table does.
  size_t direct = 0;
  for (const auto& entry : entries) {
    if (direct < MODE_TABLE_RECORDS && entry->entry.mode != nullptr && entry->mode.size() < 64 &&
        IsModeSupportedByDetected(entry->entry.mode, detected.data(), detectedCount) == 1) {
      if (direct >= offeredCount || entry->mode != offered[direct].modeText) {
        Fail("offered table differs from IsModeSupportedByDetected entry by entry");
      }
      ++direct;
    }
  }
  if (direct != offeredCount) {
    Fail("offered table differs from IsModeSupportedByDetected entry by entry");
  }
  for (uint32_t i = 0; i < offeredCount; ++i) {
    if (expectedOffered[i] != offered[i].modeText || offered[i].chosen != 0) {
      Fail("offered record differs");
    }
  }

  // The first line as the requested mode, when it fits the module's copy.
  if (first.size() >= sizeof(State->RequestedMode)) {
    return 0;
  }
  State->HasRequestedMode = 1;
  std::memcpy(State->RequestedMode, first.data(), first.size());
  State->RequestedMode[first.size()] = '\0';
  std::vector<std::string> offeredTexts(expectedOffered.begin(), expectedOffered.end());
  if ((IsModeSupported(State->RequestedMode, offered.data(), offeredCount) == 1) !=
      ReferenceSupported(first, offeredTexts, highResCapable, false)) {
    Fail("IsModeSupported differs");
  }
  const Spec request = ReferenceParse(first);
  const HostEntry* match = nullptr;
  for (const auto& entry : entries) {
    if (entry->entry.mode != nullptr && entry->mode.size() < 64 &&
        ReferenceParse(entry->mode) == request &&
        std::find(expectedOffered.begin(), expectedOffered.end(), entry->mode) !=
            expectedOffered.end()) {
      match = entry.get();
      break;
    }
  }
  const ModeRecord record0 = offered[0];
  const uint32_t countBefore = offeredCount;
  const uint32_t matched = MatchRequestedMode(head, offered.data(), &offeredCount);
  if (match == nullptr) {
    if (matched != 0 || offeredCount != countBefore ||
        std::memcmp(&record0, &offered[0], sizeof(ModeRecord)) != 0) {
      Fail("unmatched request changed something");
    }
  } else if (matched != 1 || offeredCount != 1 || offered[0].chosen != 1 ||
             match->mode != offered[0].modeText) {
    Fail("matched request differs");
  }

  // The same request against a table that was not built from this list: the detected
  // texts as the records in use. The first entry in list order settles it whose numbers
  // are the request's and whose text fits and is one of the records.
  std::vector<ModeRecord> other = detected;
  uint32_t otherCount = detectedCount;
  const HostEntry* otherMatch = nullptr;
  for (const auto& entry : entries) {
    if (entry->entry.mode != nullptr && entry->mode.size() < 64 &&
        ReferenceParse(entry->mode) == request &&
        std::find(detectedTexts.begin(), detectedTexts.end(), entry->mode) != detectedTexts.end()) {
      otherMatch = entry.get();
      break;
    }
  }
  const std::vector<ModeRecord> otherBefore = other;
  const uint32_t otherMatched = MatchRequestedMode(head, other.data(), &otherCount);
  if (otherMatch == nullptr) {
    if (otherMatched != 0 || otherCount != detectedCount ||
        std::memcmp(other.data(), otherBefore.data(), other.size() * sizeof(ModeRecord)) != 0) {
      Fail("unmatched request changed another table");
    }
  } else if (otherMatched != 1 || otherCount != 1 || other[0].chosen != 1 ||
             otherMatch->mode != other[0].modeText) {
    Fail("matched request differs on another table");
  }
  return 0;
}
