// Host-side install entry lists for the tests of the mode list: nodes owned by the list, names as
// blocks of the C heap (malloc), as host and module agree, so that the module can release
// and replace the head's name block.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modes/mode_table.h"

namespace kelmaris_test {

struct EntrySpec {
  std::optional<std::string> name;  // none: the entry has no name
  std::optional<std::string> mode;  // none: a plain entry
};

class EntryList {
 public:
  // Builds the list linked in the order given; the first node is the head.
  explicit EntryList(const std::vector<EntrySpec>& specs) {
    for (const EntrySpec& spec : specs) {
      auto node = std::make_unique<Node>();
      node->mode = spec.mode;
      if (spec.name) {
        node->entry.name = static_cast<char*>(std::malloc(spec.name->size() + 1));
        std::memcpy(node->entry.name, spec.name->c_str(), spec.name->size() + 1);
      }
      node->entry.mode = node->mode ? node->mode->c_str() : nullptr;
      nodes_.push_back(std::move(node));
    }
    for (size_t i = 0; i + 1 < nodes_.size(); ++i) {
      nodes_[i]->entry.next = &nodes_[i + 1]->entry;
    }
  }
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;
  // Releases whatever name block each node holds now (the head's may be the module's).
  ~EntryList() {
    for (auto& node : nodes_) {
      std::free(node->entry.name);
    }
  }

  InstallEntry* head() { return nodes_.empty() ? nullptr : &nodes_.front()->entry; }
  InstallEntry* at(size_t index) { return &nodes_.at(index)->entry; }
  size_t size() const { return nodes_.size(); }

  // Index of the node, or -1 for none.
  int IndexOf(const InstallEntry* entry) const {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (&nodes_[i]->entry == entry) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The chain from the head as node indexes; an index repeated at the end shows a loop.
  std::vector<int> Chain() const {
    std::vector<int> chain;
    std::vector<bool> seen(nodes_.size(), false);
    for (const InstallEntry* entry = nodes_.empty() ? nullptr : &nodes_.front()->entry;
         entry != nullptr; entry = entry->next) {
      int index = IndexOf(entry);
      chain.push_back(index);
      if (index < 0 || seen[index]) {
        break;
      }
      seen[index] = true;
    }
    return chain;
  }

  // True when some node, followed along next, comes back to a node already passed.
  bool HasLoop() const {
    for (size_t start = 0; start < nodes_.size(); ++start) {
      size_t steps = 0;
      for (const InstallEntry* entry = &nodes_[start]->entry; entry != nullptr;
           entry = entry->next) {
        if (++steps > nodes_.size()) {
          return true;
        }
      }
    }
    return false;
  }

 private:
  struct Node {
    InstallEntry entry{};
    std::optional<std::string> mode;
  };
  std::vector<std::unique_ptr<Node>> nodes_;
};

// Mode entries without names, from their texts, behind a plain head named "HEAD".
inline std::vector<EntrySpec> HeadAndModes(const std::vector<std::string>& modes) {
  std::vector<EntrySpec> specs{{"HEAD", std::nullopt}};
  for (const std::string& mode : modes) {
    specs.push_back({"M" + mode, mode});
  }
  return specs;
}

// A table of MODE_TABLE_RECORDS zeroed records on the heap (so that the sanitizer sees a
// write past it), filled with the texts given.
inline std::vector<ModeRecord> MakeTable(const std::vector<std::string>& texts) {
  std::vector<ModeRecord> table(MODE_TABLE_RECORDS);
  std::memset(table.data(), 0, table.size() * sizeof(ModeRecord));
  for (size_t i = 0; i < texts.size() && i < table.size(); ++i) {
    std::strncpy(table[i].modeText, texts[i].c_str(), MODE_TEXT_SIZE - 1);
  }
  return table;
}

}  // namespace kelmaris_test
