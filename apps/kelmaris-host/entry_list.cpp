#include "apps/kelmaris-host/entry_list.h"

#include "system/os/text_checks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

namespace kelhost {

EntryList::EntryList(const std::vector<PackageEntry>& entries) {
  for (const PackageEntry& entry : entries) {
    InstallEntry& node = nodes_.emplace_back();
    std::memset(&node, 0, sizeof(node));
    const size_t size = std::max(kNameBlockSize, entry.name.size() + 1);
    node.name = static_cast<char*>(std::calloc(1, size));
    if (node.name == nullptr)
      throw std::bad_alloc();
    std::memcpy(node.name, entry.name.c_str(), entry.name.size() + 1);
    if (entry.mode)
      node.mode = modes_.emplace_back(*entry.mode).c_str();
  }
  for (size_t i = 0; i + 1 < nodes_.size(); ++i)
    nodes_[i].next = &nodes_[i + 1];
}

EntryList::~EntryList() {
  // Every node's current name block, wherever the module relinked it: the module replaced
  // the head's block with one of its own, which the list owns from then on.
  for (InstallEntry& node : nodes_)
    std::free(node.name);
}

std::vector<PackageEntry> EntryList::Entries() const {
  std::vector<PackageEntry> entries;
  std::set<const InstallEntry*> seen;
  for (const InstallEntry* node = nodes_.empty() ? nullptr : &nodes_.front();
       node != nullptr && seen.insert(node).second; node = node->next) {
    PackageEntry& entry = entries.emplace_back();
    entry.name = node->name ? node->name : "";
    if (node->mode)
      entry.mode = node->mode;
  }
  return entries;
}

std::vector<std::string> EntryList::Lines() const {
  std::vector<std::string> lines;
  for (const PackageEntry& entry : Entries()) {
    // Names and modes come from files and from the module: a control character in one is
    // escaped (\xNN), so that it can neither end the line early nor forge another one.
    std::string line = talven::EscapeControlCharacters(entry.name);
    line += '\t';
    if (entry.mode)
      line += talven::EscapeControlCharacters(*entry.mode);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kelhost
