// The table of the machine's services: every service of the platform/ headers, under the
// name that machine.toml's [faults] gives it. It is both the list of names that [faults]
// accepts and the key by which each service asks whether it is to fail: a service calls
// FaultFor(Service::Itself) first thing, and a name cannot be accepted unless its service
// asks (tests/system walks the whole table and makes every service fail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace talven {

enum class Service : uint8_t {
  // operating-system services (platform/os_services.h)
  QueryBootDrive,
  SetHardErrorPopups,
  QueryPathInfo,
  SearchPath,
  CopyFile,
  DeleteFile,
  MoveFile,
  QueryCurrentDir,
  OpenFile,
  ReadFile,
  WriteFile,
  CloseFile,
  QueryFileSize,
  LoadModule,
  QueryProcAddress,
  FreeModule,
  CreateThread,
  ExitThread,
  Sleep,
  GetDateTime,
  CreateQueue,
  ReadQueue,
  CloseQueue,
  StartSession,
  QueryBlockSize,
  QueryProcessIdentity,
  // windowing services (platform/window_services.h)
  OpenAnchor,
  CloseAnchor,
  RunModalDialog,
  DismissDialog,
  DefaultDialogProc,
  PostMessage,
  SendMessage,
  WindowFromId,
  SetFocus,
  QueryScreenSize,
  QueryWindowPos,
  SetWindowPos,
  IsWindowVisible,
  SetWindowData,
  GetWindowData,
  SetItemText,
  QueryItemText,
  SendItemMessage,
  QueryButtonCheck,
  Alarm,
  LoadString,
  ShowMessageBox,
  ShowFileDialog,
  CreateHelpInstance,
  AssociateHelpInstance,
  DestroyHelpInstance,
  // machine-wide shared segments (platform/shared_segment.h)
  MapSharedSegment,
  SharedSegmentReady,
  UnmapSharedSegment,
};

// What a service gives back instead of working when [faults] names it.
enum class FaultShape : uint8_t {
  Code,     // its 32-bit result is the code
  None,     // its result is a handle, a pointer or a text's length: none (0, null, ""),
            // since the code as a handle or length would name something that is not there
  Refused,  // it returns nothing and cannot fail: [faults] refuses the name
};

struct ServiceEntry {
  Service service;
  std::string_view name;
  FaultShape shape;
};

// The whole table, in the order of Service.
[[gnu::visibility("default")]] std::span<const ServiceEntry> Services();

// The entry of a name as [faults] writes it (case matters), nothing for no service.
[[gnu::visibility("default")]] const ServiceEntry* FindService(std::string_view name);

// The code that the current machine's [faults] entry gives the service, if any; none
// while the process has no machine.
[[gnu::visibility("default")]] std::optional<uint32_t> FaultFor(Service service);

}  // namespace talven
