// The floor that the benchmarks measure a read of a file against: one plain read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace bench {

// Open, fstat, a fresh buffer of the file's size plus 1, read() until the end, close, the
// buffer freed; its first byte goes to *first, so that nothing is left out. False when the
// file cannot be opened or its size had (errno says why).
inline bool PlainRead(const char* file, char* first) {
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0)
    return false;
  const size_t size = static_cast<size_t>(st.st_size);
  char* buffer = static_cast<char*>(std::malloc(size + 1));
  size_t done = 0;
  for (ssize_t got; done < size && (got = ::read(fd, buffer + done, size - done)) > 0;)
    done += static_cast<size_t>(got);
  buffer[done] = '\0';
  ::close(fd);
  *first = buffer[0];
  std::free(buffer);
  return true;
}

}  // namespace bench
