// A DOS program that reports the session's own clock, for tests that read when a DOS
// program ran by the clock it ran with: NOW.COM writes the DOS date (INT 21h AH=2Ah: CX
// year, DH month, DL day) and time (AH=2Ch: CH hour, CL minute, DH second, DL hundredths)
// as four little-endian words to standard output, which a batch line redirects to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace testsupport {

//   100  B4 2A        mov ah, 2Ah
//   102  CD 21        int 21h
//   104  89 0E 2A 01  mov [now], cx
//   108  89 16 2C 01  mov [now + 2], dx
//   10C  B4 2C        mov ah, 2Ch
//   10E  CD 21        int 21h
//   110  89 0E 2E 01  mov [now + 4], cx
//   114  89 16 30 01  mov [now + 6], dx
//   118  B4 40        mov ah, 40h
//   11A  BB 01 00     mov bx, 1
//   11D  B9 08 00     mov cx, 8
//   120  BA 2A 01     mov dx, now
//   123  CD 21        int 21h
//   125  B8 00 4C     mov ax, 4C00h
//   128  CD 21        int 21h
//   12A  now:
inline std::string DosClockProgram() {
  static const unsigned char kCode[] = {
      0xB4, 0x2A, 0xCD, 0x21, 0x89, 0x0E, 0x2A, 0x01, 0x89, 0x16, 0x2C, 0x01, 0xB4, 0x2C,
      0xCD, 0x21, 0x89, 0x0E, 0x2E, 0x01, 0x89, 0x16, 0x30, 0x01, 0xB4, 0x40, 0xBB, 0x01,
      0x00, 0xB9, 0x08, 0x00, 0xBA, 0x2A, 0x01, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
  return std::string(reinterpret_cast<const char*>(kCode), sizeof kCode);
}

struct DosClock {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;

  // "YYYY-MM-DD HH:MM:SS.hh", for messages.
  std::string Text() const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d", year, month, day, hour,
                  minute, second, hundredths);
    return text;
  }
  // Hundredths of a second since midnight.
  int64_t TimeOfDay() const { return ((hour * 60 + minute) * 60 + second) * 100 + hundredths; }
};

// What NOW.COM wrote; nothing when the bytes are not its eight.
inline std::optional<DosClock> ReadDosClock(const std::string& bytes) {
  if (bytes.size() != 8)
    return std::nullopt;
  auto byte = [&](size_t at) { return static_cast<int>(static_cast<unsigned char>(bytes[at])); };
  DosClock clock;
  clock.year = byte(0) | byte(1) << 8;
  clock.day = byte(2);
  clock.month = byte(3);
  clock.minute = byte(4);
  clock.hour = byte(5);
  clock.hundredths = byte(6);
  clock.second = byte(7);
  return clock;
}

}  // namespace testsupport
