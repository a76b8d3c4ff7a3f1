// shared-segment-peer: a process of the machine named by TALVEN_MACHINE that uses shared
// segments through the module's C interface, one command a line on stdin, one reply a
// line on stdout:
//   map NAME SIZE          -> "first 1" | "first 0" | "error RC"
//   ready NAME             -> "ok" | "error RC"
//   unmap NAME             -> "ok" | "error RC"
//   put NAME OFFSET VALUE  -> "ok"         (a 32-bit word at a byte offset)
//   get NAME OFFSET        -> "value N"
//   pin                    -> "pinned PID"  (a process that shares this peer's memory, and
//                             nothing else of it, and waits until it is killed: so the
//                             peer's mappings outlive the peer, as when another process
//                             reads a host's /proc files while the host ends)
// At the end of stdin it exits without unmapping anything, as a host that just ends.
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/shared_segment.h"

namespace {

struct Mapped {
  unsigned char* base = nullptr;
  uint32_t size = 0;
};

void Say(const std::string& line) {
  std::cout << line << std::endl;  // endl: the test waits for every reply
}

// The word at offset of a segment that this peer has mapped, or null (with a reply).
unsigned char* Word(std::map<std::string, Mapped>& mapped, const std::string& name,
                    uint32_t offset) {
  auto it = mapped.find(name);
  if (it == mapped.end()) {
    Say("error not-mapped");
    return nullptr;
  }
  if (offset > it->second.size || it->second.size - offset < sizeof(uint32_t)) {
    Say("error outside");
    return nullptr;
  }
  return it->second.base + offset;
}

// The pinning process: it shares the peer's memory (CLONE_VM) but has a copy of its
// descriptors, which it closes at once, so that what it keeps is the memory alone. Only
// raw system calls: it runs on the peer's memory without a thread of the C library.
std::atomic<int> pinClosedItsCopies{0};

int Pin(void*) {
  syscall(SYS_close_range, 0u, ~0u, 0u);
  pinClosedItsCopies.store(1);  // the memory is the peer's: it sees this at once
  for (;;)
    syscall(SYS_pause);
  return 0;
}

alignas(16) char pinStack[64 * 1024];

}  // namespace

int main() {
  std::map<std::string, Mapped> mapped;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, name;
    words >> command >> name;
    if (command == "map") {
      uint32_t size = 0;
      words >> size;
      void* base = nullptr;
      uint32_t first = 0;
      TvResult rc = MapSharedSegment(name.c_str(), size, &base, &first);
      if (rc != TV_NO_ERROR) {
        Say("error " + std::to_string(rc));
        continue;
      }
      mapped[name] = Mapped{static_cast<unsigned char*>(base), size};
      Say("first " + std::to_string(first));
    } else if (command == "ready" || command == "unmap") {
      TvResult rc =
          command == "ready" ? SharedSegmentReady(name.c_str()) : UnmapSharedSegment(name.c_str());
      if (rc == TV_NO_ERROR && command == "unmap")
        mapped.erase(name);
      Say(rc == TV_NO_ERROR ? "ok" : "error " + std::to_string(rc));
    } else if (command == "put") {
      uint32_t offset = 0, value = 0;
      words >> offset >> value;
      if (unsigned char* word = Word(mapped, name, offset)) {
        std::memcpy(word, &value, sizeof value);
        Say("ok");
      }
    } else if (command == "get") {
      uint32_t offset = 0, value = 0;
      words >> offset;
      if (unsigned char* word = Word(mapped, name, offset)) {
        std::memcpy(&value, word, sizeof value);
        Say("value " + std::to_string(value));
      }
    } else if (command == "pin") {
      const int pid = clone(Pin, pinStack + sizeof pinStack, CLONE_VM | SIGCHLD, nullptr);
      // Until it has closed its copies of the descriptors, the pinning process would hold
      // the segment's locks itself: the reply waits for that.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (pid > 0 && pinClosedItsCopies.load() == 0 &&
             std::chrono::steady_clock::now() < deadline)
        sched_yield();
      if (pid <= 0)
        Say("error clone");
      else if (pinClosedItsCopies.load() == 0)
        Say("error pin-not-ready");
      else
        Say("pinned " + std::to_string(pid));
    } else {
      Say("error unknown-command");
    }
  }
  return 0;
}
