#include "apps/kelmaris-host/stay.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace kelhost {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The signal handler only writes the signal's number into a pipe (async-signal-safe);
// Wait reads it. The pipe and the handlers it replaced are the one state a handler needs.
int wakePipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> previous{};

void OnSignal(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  const int saved = errno;
  [[maybe_unused]] ssize_t written = write(wakePipe[1], &number, 1);
  errno = saved;
}

}  // namespace

StayLoaded::StayLoaded() {
  if (pipe(wakePipe) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
    return;
  }
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &previous[i]);
  }
}

StayLoaded::~StayLoaded() {
  if (wakePipe[0] < 0)
    return;
  // After a release by signal the host is on its way out, and the same signal may come
  // again (one sent to the process and to its process group arrives twice, as `timeout`
  // and service managers send it): ignored from now on, rather than put back to a default
  // that would kill the host halfway through its end.
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (releasedBySignal_) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(kSignals[i], &ignore, nullptr);
    } else {
      sigaction(kSignals[i], &previous[i], nullptr);
    }
  }
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

int StayLoaded::Wait() {
  if (wakePipe[0] < 0)
    return 0;
  for (;;) {
    std::array<pollfd, 2> fds = {pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{wakePipe[0], POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return 0;
    }
    if (fds[1].revents & POLLIN) {
      unsigned char number = 0;
      releasedBySignal_ = read(wakePipe[0], &number, 1) == 1;
      return releasedBySignal_ ? number : 0;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      // Input is read and dropped; only its end releases the host.
      std::array<char, 512> buffer;
      const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
        return 0;
    }
  }
}

}  // namespace kelhost
