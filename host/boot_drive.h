/*
** The boot drive letter (host/boot_drive.cpp).
*/
#ifndef KELMARIS_BOOT_DRIVE_H
#define KELMARIS_BOOT_DRIVE_H

/* The boot drive's letter (drive number + 64), which every "C:\" path gets over its first
** character before use. */
char BootDriveLetter(void);

#endif
