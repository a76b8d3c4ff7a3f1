#include "system/ui/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace talven::ui {

MessageQueue::MessageQueue() : eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without its eventfd a queue could never wake its owner: nothing can go on.
  if (eventFd_ < 0) {
    std::perror("talven: eventfd for a message queue");
    std::abort();
  }
}

MessageQueue::~MessageQueue() {
  ::close(eventFd_);
}

void MessageQueue::Signal() {
  const uint64_t one = 1;
  // The counter only grows until the owner drains it; a full counter (never reached in
  // practice) still leaves the fd readable, which is all the owner looks at.
  [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
}

void MessageQueue::Post(const Message& message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  Signal();
}

void MessageQueue::Wake() {
  Signal();
}

std::optional<Message> MessageQueue::TryTake() {
  std::lock_guard lock(mutex_);
  if (messages_.empty())
    return std::nullopt;
  Message m = messages_.front();
  messages_.pop_front();
  return m;
}

// Sleeps until the eventfd is readable, then drains it. A post that lands between the
// owner's look at the queue and this wait has already made the fd readable, so no wake-up
// is lost. Messages that are still queued keep the owner awake as well.
bool MessageQueue::WaitUntilSignalled(int timeoutMs) {
  {
    std::lock_guard lock(mutex_);
    if (!messages_.empty())
      return true;
  }
  pollfd p{eventFd_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0)
    return false;
  uint64_t count;
  [[maybe_unused]] ssize_t n = ::read(eventFd_, &count, sizeof count);
  return true;
}

void MessageQueue::Wait() {
  WaitUntilSignalled(-1);
}

bool MessageQueue::WaitFor(std::chrono::milliseconds limit) {
  return WaitUntilSignalled(static_cast<int>(limit.count()));
}

std::shared_ptr<MessageQueue> CurrentThreadQueue() {
  thread_local std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  return queue;
}

}  // namespace talven::ui
