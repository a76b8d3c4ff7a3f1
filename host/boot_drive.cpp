/*
** The boot drive letter that every "C:\" path literal gets over its first character.
*/
#include "host/boot_drive.h"

#include "platform/os_services.h"

char BootDriveLetter(void) {
  /* QueryBootDrive cannot fail on a running machine; should it, the letter is '@', a drive
  ** that does not exist, and whatever uses the path fails instead of reaching elsewhere. */
  uint32_t driveNumber = 0;
  QueryBootDrive(&driveNumber);
  return (char)(driveNumber + 64);
}
