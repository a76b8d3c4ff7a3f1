// Helpers for the queue and session tests: a start request as the detection thread fills
// it, a machine whose sessions run a shell command, and a queue read that cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "platform/os_services.h"
#include "tests/system/standard_machine.h"

namespace system_test {

inline constexpr const char* kQueueName = "\\queues\\kelmaris.que";
inline constexpr const char* kInterpreter = "C:\\TALVEN\\MDOS\\COMMAND.COM";

inline SessionStartRequest DetectionRequest(const char* queue = kQueueName) {
  SessionStartRequest r{};
  r.length = sizeof r;
  r.related = TV_SESSION_RELATED;
  r.foreground = TV_SESSION_FOREGROUND;
  r.title = "COMMAND.COM";
  r.program = kInterpreter;
  r.inputs = "/C C:\\TALVEN\\SVGATMP.BAT";
  r.termQueue = queue;
  r.sessionType = TV_SESSION_DOS_FULLSCREEN;
  return r;
}

// The machine.toml of a machine whose session is /bin/sh -c script (script without single
// quotes). extra goes after the [session] table.
inline std::string SessionToml(const std::string& script, const std::string& extra = "") {
  return StandardToml("[session]\nbackend = \"command\"\ncommand = ['/bin/sh', '-c', '" + script +
                      "']\n" + extra);
}

// That machine, with the interpreter file that the start requests name present on C:.
inline TestMachine SessionMachine(const std::string& script, const std::string& extra = "") {
  TestMachine machine = StandardMachine(SessionToml(script, extra));
  machine.Write("drives/C/TALVEN/MDOS/COMMAND.COM", "x");
  return machine;
}

struct QueueElement {
  TvResult rc = 0;
  uint32_t requestWord = 0;
  std::vector<uint8_t> data;
};

// ReadQueue with TV_QUEUE_WAIT, given up after 60 s of real time (then the queue is closed,
// which ends the waiting read, and the test fails).
inline QueueElement ReadWaiting(TvQueue queue) {
  auto read = std::async(std::launch::async, [queue] {
    QueueElement e;
    uint32_t length = 0;
    void* data = nullptr;
    e.rc = ReadQueue(queue, &e.requestWord, &length, &data, TV_QUEUE_WAIT);
    if (e.rc == 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      e.data.assign(bytes, bytes + length);
    }
    return e;
  });
  if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "no element within 60 s";
    CloseQueue(queue);
  }
  return read.get();
}

inline TerminationNotice NoticeOf(const QueueElement& e) {
  TerminationNotice notice{0xFFFF, 0xFFFF};
  EXPECT_EQ(e.rc, 0u);
  EXPECT_EQ(e.requestWord, 0u);
  EXPECT_EQ(e.data.size(), sizeof notice);
  if (e.data.size() == sizeof notice)
    std::memcpy(&notice, e.data.data(), sizeof notice);
  return notice;
}

}  // namespace system_test
