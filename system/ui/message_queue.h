// The message queue of one thread. PostMessage may come from any thread; the thread that
// owns the queue takes the messages in its modal loops. An eventfd counts posts, so that
// the owner can sleep in poll() (also beside a terminal's input) until one arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/window_services.h"
#include "system/ui/frontend_interface.h"

namespace talven::ui {

struct Message {
  TvWindow window;
  uint32_t message;
  TvMsgParam param1;
  TvMsgParam param2;
};

class MessageQueue final : public PostWaiter {
 public:
  MessageQueue();
  ~MessageQueue() override;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  void Post(const Message& message);
  // Wakes the owner without a message (a dialog dismissed from another thread).
  void Wake();
  std::optional<Message> TryTake();

  void Wait() override;
  bool WaitFor(std::chrono::milliseconds limit) override;
  int EventFd() const override { return eventFd_; }

 private:
  bool WaitUntilSignalled(int timeoutMs);
  void Signal();

  std::mutex mutex_;
  std::deque<Message> messages_;
  int eventFd_ = -1;
};

// The calling thread's queue, created at its first use.
std::shared_ptr<MessageQueue> CurrentThreadQueue();

}  // namespace talven::ui
