// system_probe: uses the machine from a process of its own, for the tests.
//   system_probe machine            CurrentMachine() (TALVEN_MACHINE); prints "boot X"
//   system_probe queue DIR NAME     CreateQueue(NAME) on machine DIR; prints "rc N"
#include <cstdio>
#include <cstring>

#include "platform/os_services.h"
#include "system/machine.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "machine") == 0) {
    std::printf("boot %c\n", talven::CurrentMachine().bootDrive);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "queue") == 0) {
    talven::SelectMachine(argv[2]);
    TvQueue queue = 0;
    std::printf("rc %u\n", CreateQueue(&queue, TV_QUEUE_FIFO, argv[3]));
    return 0;
  }
  std::fprintf(stderr, "usage: system_probe machine | queue DIR NAME\n");
  return 64;
}
