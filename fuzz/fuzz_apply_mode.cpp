// Fuzz target: ApplyChosenMode on arbitrary list shapes.
//
// The input builds up to 24 entries, each with or without a name (a block of the C heap of
// any length) and a mode text (mostly from a few texts, so that equal texts are common),
// and each linked forward to the next entry, to a later one, or to none: the list has no
// loop to begin with, but any shape, including the ones outside the expected head / mode
// entries / plain entries order. The offered table gets arbitrary texts (some without
// their NUL) and choice marks. After the call: no node reaches a loop, the head's name is
// "C" and a prefix of its old name and fits 64 bytes, every other node keeps its links but
// the chosen entry, which lies before the first plain entry, carries the chosen text and
// leads to the first plain entry. AddressSanitizer sees any write outside the blocks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/apply_mode.h"

namespace {

const char* const kTexts[] = {"640x480x16", "800x600x256", "1024x768x256", "1024x768X256", ""};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "apply chosen mode: %s\n", what);
  std::abort();
}

struct Node {
  InstallEntry entry{};
  std::string mode;
  bool hasMode = false;
  std::string name;
  bool hasName = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The offered table: 128 records on the heap.
  std::vector<ModeRecord> offered(MODE_TABLE_RECORDS);
  std::memset(offered.data(), 0, offered.size() * sizeof(ModeRecord));
  const uint32_t offeredCount = input.ConsumeIntegralInRange<uint32_t>(0, MODE_TABLE_RECORDS);
  // One record marked with a text from the few, usually within the count; then others.
  const size_t markedAt =
      input.ConsumeIntegralInRange<size_t>(0, MODE_TABLE_RECORDS - 1) % (offeredCount + 2);
  const char* markedText = kTexts[input.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)];
  if (markedAt < MODE_TABLE_RECORDS) {
    std::memcpy(offered[markedAt].modeText, markedText, std::strlen(markedText) + 1);
    offered[markedAt].chosen = 1;
  }
  const size_t filled = input.ConsumeIntegralInRange<size_t>(0, 8);
  for (size_t i = 0; i < filled && i < MODE_TABLE_RECORDS; ++i) {
    const size_t at = input.ConsumeIntegralInRange<size_t>(0, MODE_TABLE_RECORDS - 1);
    if (input.ConsumeBool()) {
      std::string text = kTexts[input.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1)];
      std::memcpy(offered[at].modeText, text.c_str(), text.size() + 1);
    } else {
      std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(64);
      if (!bytes.empty()) {
        std::memcpy(offered[at].modeText, bytes.data(), bytes.size());
      }
    }
    offered[at].chosen = input.ConsumeIntegral<uint32_t>();
  }
  const size_t count = input.ConsumeIntegralInRange<size_t>(1, 24);
  std::vector<Node> nodes(count);
  // One byte per node: bit 0 a name, bits 1-2 the kind of mode text (0 and 1 one of the
  // few texts, chosen by bits 3-5; 2 any text; 3 none), bit 6 a link to a later node
  // rather than the next. A zero byte (also what an exhausted input gives) is a mode
  // entry without a name.
  std::vector<uint8_t> shape(count);
  for (size_t i = 0; i < count; ++i) {
    shape[i] = input.ConsumeIntegral<uint8_t>();
  }
  for (size_t i = 0; i < count; ++i) {
    Node& node = nodes[i];
    node.hasName = (shape[i] & 0x01) != 0;
    if (node.hasName) {
      node.name = input.ConsumeRandomLengthString(100);
      node.name = node.name.substr(0, node.name.find('\0'));
      node.entry.name = static_cast<char*>(std::malloc(node.name.size() + 1));
      std::memcpy(node.entry.name, node.name.c_str(), node.name.size() + 1);
    }
    switch ((shape[i] >> 1) & 0x03) {
      case 0:
      case 1:
        node.hasMode = true;
        node.mode = kTexts[((shape[i] >> 3) & 0x07) % std::size(kTexts)];
        break;
      case 2:
        node.hasMode = true;
        node.mode = input.ConsumeRandomLengthString(70);
        node.mode = node.mode.substr(0, node.mode.find('\0'));
        break;
      default:
        break;  // a plain entry
    }
  }
  for (size_t i = 0; i < count; ++i) {
    nodes[i].entry.mode = nodes[i].hasMode ? nodes[i].mode.c_str() : nullptr;
    // Forward links only: the list starts without a loop.
    size_t link = i + 1;
    if ((shape[i] & 0x40) != 0) {
      link = input.ConsumeIntegralInRange<size_t>(i + 1, count);
    }
    nodes[i].entry.next = link < count ? &nodes[link].entry : nullptr;
  }

  const std::vector<ModeRecord> offeredBefore = offered;

  std::vector<InstallEntry*> nextBefore;
  for (Node& node : nodes) {
    nextBefore.push_back(node.entry.next);
  }
  InstallEntry* const head = &nodes[0].entry;
  InstallEntry* const plain = FindFirstPlainEntry(head);

  ApplyChosenMode(head, offered.data(), offeredCount);

  // No node reaches a loop.
  for (Node& node : nodes) {
    size_t steps = 0;
    for (const InstallEntry* entry = &node.entry; entry != nullptr; entry = entry->next) {
      if (++steps > count) {
        Fail("a loop was closed");
      }
    }
  }
  if (std::memcmp(offered.data(), offeredBefore.data(), offered.size() * sizeof(ModeRecord))) {
    Fail("offered table written");
  }

  // The head's name: "C", then a prefix of the old name, within 64 bytes.
  const char* newName = head->name;
  if (newName == nullptr || strnlen(newName, 64) >= 64 || newName[0] != 'C') {
    Fail("head name");
  }
  const std::string oldPrefix = nodes[0].name.substr(0, 62);
  if (std::strncmp(newName + 1, oldPrefix.c_str(),
                   std::min<size_t>(oldPrefix.size(), std::strlen(newName) - 1))) {
    Fail("head name does not carry the old name");
  }

  // Links: only the head's and its (new) successor's may change.
  InstallEntry* const successor = head->next;
  bool changed = successor != nextBefore[0];
  for (size_t i = 1; i < count; ++i) {
    if (nodes[i].entry.next == nextBefore[i]) {
      continue;
    }
    if (&nodes[i].entry != successor) {
      Fail("a link changed that is not the head's or the chosen entry's");
    }
    changed = true;
  }
  InstallEntry* const chosen = changed ? successor : nullptr;
  if (chosen != nullptr) {
    const ModeRecord* record = FindChosenRecord(offered.data(), offeredCount);
    if (record == nullptr || chosen->mode == nullptr || strnlen(record->modeText, 64) == 64 ||
        std::strcmp(chosen->mode, record->modeText) != 0 || chosen->next != plain) {
      Fail("the head leads to an entry that is not the chosen one");
    }
    // It lay between the head and the first plain entry.
    bool before = false;
    for (InstallEntry* entry = nextBefore[0]; entry != nullptr && entry != plain;
         entry = entry == chosen ? nullptr : entry->next) {
      before = before || entry == chosen;
    }
    if (!before) {
      Fail("the chosen entry lay behind the first plain entry");
    }
  }

  for (Node& node : nodes) {
    std::free(node.entry.name);
  }
  return 0;
}
