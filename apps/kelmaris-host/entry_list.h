// A list of install entries as the host hands it to the module: InstallEntry nodes linked
// by next, each name a block of the C heap (the module frees and allocates head names with
// free and malloc, and asks the system for a block's size before it writes a name).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "apps/kelmaris-host/package.h"
#include "kelmaris/kelmaris.h"

namespace kelhost {

class EntryList {
 public:
  // Every name block has room for at least this many bytes, so that an adapter text (at
  // most 255 characters, the size of the module's choice area) fits any entry's name.
  static constexpr size_t kNameBlockSize = 256;

  explicit EntryList(const std::vector<PackageEntry>& entries);
  ~EntryList();
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  // The first node, none for an empty list.
  InstallEntry* Head() { return nodes_.empty() ? nullptr : &nodes_.front(); }
  size_t Size() const { return nodes_.size(); }

  // The list as it reads now, from the head along next, the texts as they are (mode none
  // for a plain entry). A loop is cut after every node has been seen once.
  std::vector<PackageEntry> Entries() const;
  // The same as "name<TAB>mode" lines (mode empty for a plain entry), each control
  // character written as \xNN.
  std::vector<std::string> Lines() const;

 private:
  std::deque<InstallEntry> nodes_;  // stable addresses; the module links nodes to each other
  std::deque<std::string> modes_;   // the mode texts the nodes point to
};

}  // namespace kelhost
