#include "apps/kelmaris-host/stay.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace kelhost {

namespace {

// The signal handler only writes the signal's number into a pipe (async-signal-safe);
// the waiting loop reads it. The pipe is the one state a handler may reach.
int wakePipe[2] = {-1, -1};

void OnSignal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  const int saved = errno;
  [[maybe_unused]] ssize_t written = write(wakePipe[1], &number, 1);
  errno = saved;
}

}  // namespace

int StayUntilReleased() {
  if (pipe(wakePipe) != 0)
    return 0;
  constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, kSignals.size()> previous{};
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &previous[i]);
  }

  int released = 0;
  bool waiting = true;
  while (waiting) {
    std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{wakePipe[0], POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      unsigned char number = 0;
      if (read(wakePipe[0], &number, 1) == 1)
        released = number;
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      // Input is read and dropped; only its end releases the host.
      std::array<char, 512> buffer;
      const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got <= 0 && !(got < 0 && errno == EINTR))
        waiting = false;
    }
  }

  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
  return released;
}

}  // namespace kelhost
