#include "system/service_table.h"

#include <array>

#include "system/machine.h"

namespace talven {

namespace {

using enum FaultShape;

constexpr std::array kTable = {
    ServiceEntry{Service::QueryBootDrive, "QueryBootDrive", Code},
    ServiceEntry{Service::SetHardErrorPopups, "SetHardErrorPopups", Code},
    ServiceEntry{Service::QueryPathInfo, "QueryPathInfo", Code},
    ServiceEntry{Service::SearchPath, "SearchPath", Code},
    ServiceEntry{Service::CopyFile, "CopyFile", Code},
    ServiceEntry{Service::DeleteFile, "DeleteFile", Code},
    ServiceEntry{Service::MoveFile, "MoveFile", Code},
    ServiceEntry{Service::QueryCurrentDir, "QueryCurrentDir", Code},
    ServiceEntry{Service::OpenFile, "OpenFile", Code},
    ServiceEntry{Service::ReadFile, "ReadFile", Code},
    ServiceEntry{Service::WriteFile, "WriteFile", Code},
    ServiceEntry{Service::CloseFile, "CloseFile", Code},
    ServiceEntry{Service::QueryFileSize, "QueryFileSize", Code},
    ServiceEntry{Service::LoadModule, "LoadModule", Code},
    ServiceEntry{Service::QueryProcAddress, "QueryProcAddress", Code},
    ServiceEntry{Service::FreeModule, "FreeModule", Code},
    ServiceEntry{Service::CreateThread, "CreateThread", Code},
    ServiceEntry{Service::ExitThread, "ExitThread", Refused},
    ServiceEntry{Service::Sleep, "Sleep", Code},
    ServiceEntry{Service::GetDateTime, "GetDateTime", Code},
    ServiceEntry{Service::CreateQueue, "CreateQueue", Code},
    ServiceEntry{Service::ReadQueue, "ReadQueue", Code},
    ServiceEntry{Service::CloseQueue, "CloseQueue", Code},
    ServiceEntry{Service::StartSession, "StartSession", Code},
    ServiceEntry{Service::QueryBlockSize, "QueryBlockSize", Code},
    ServiceEntry{Service::QueryProcessIdentity, "QueryProcessIdentity", Code},
    ServiceEntry{Service::OpenAnchor, "OpenAnchor", None},
    ServiceEntry{Service::CloseAnchor, "CloseAnchor", Code},
    ServiceEntry{Service::RunModalDialog, "RunModalDialog", Code},
    ServiceEntry{Service::DismissDialog, "DismissDialog", Code},
    ServiceEntry{Service::DefaultDialogProc, "DefaultDialogProc", Code},
    ServiceEntry{Service::PostMessage, "PostMessage", Code},
    ServiceEntry{Service::SendMessage, "SendMessage", Code},
    ServiceEntry{Service::WindowFromId, "WindowFromId", None},
    ServiceEntry{Service::SetFocus, "SetFocus", Code},
    ServiceEntry{Service::QueryScreenSize, "QueryScreenSize", Code},
    ServiceEntry{Service::QueryWindowPos, "QueryWindowPos", Code},
    ServiceEntry{Service::SetWindowPos, "SetWindowPos", Code},
    ServiceEntry{Service::IsWindowVisible, "IsWindowVisible", Code},
    ServiceEntry{Service::SetWindowData, "SetWindowData", Code},
    ServiceEntry{Service::GetWindowData, "GetWindowData", None},
    ServiceEntry{Service::SetItemText, "SetItemText", Code},
    ServiceEntry{Service::QueryItemText, "QueryItemText", None},
    ServiceEntry{Service::SendItemMessage, "SendItemMessage", Code},
    ServiceEntry{Service::QueryButtonCheck, "QueryButtonCheck", Code},
    ServiceEntry{Service::Alarm, "Alarm", Code},
    ServiceEntry{Service::LoadString, "LoadString", None},
    ServiceEntry{Service::ShowMessageBox, "ShowMessageBox", Code},
    ServiceEntry{Service::ShowFileDialog, "ShowFileDialog", None},
    ServiceEntry{Service::CreateHelpInstance, "CreateHelpInstance", None},
    ServiceEntry{Service::AssociateHelpInstance, "AssociateHelpInstance", Code},
    ServiceEntry{Service::DestroyHelpInstance, "DestroyHelpInstance", Code},
    ServiceEntry{Service::MapSharedSegment, "MapSharedSegment", Code},
    ServiceEntry{Service::SharedSegmentReady, "SharedSegmentReady", Code},
    ServiceEntry{Service::UnmapSharedSegment, "UnmapSharedSegment", Code},
};

// FaultFor indexes the table by Service: each row must stand at its own number.
constexpr bool InServiceOrder() {
  // If the rows of ReadFile (8) and WriteFile (9) were swapped, the loop would stop at i = 8,
  // where it finds 9.
  for (size_t i = 0; i < kTable.size(); ++i) {
    if (static_cast<size_t>(kTable[i].service) != i)
      return false;
  }
  // Rows missing at the end leave the loop content, since those before them still match; only the
  // last row shows the gap. A service added after UnmapSharedSegment must take its place here.
  return kTable.back().service == Service::UnmapSharedSegment;
}
static_assert(InServiceOrder(), "the service table is out of order or incomplete");

}  // namespace

std::span<const ServiceEntry> Services() {
  return kTable;
}

// The result points into the constant table, so it stays valid and is not the caller's to free.
const ServiceEntry* FindService(std::string_view name) {
  for (const ServiceEntry& entry : kTable) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

namespace {

// FaultFor for a process without a machine yet, or with faults: out of FaultFor's own body,
// which then needs no stack frame.
[[gnu::noinline]] std::optional<uint32_t> FaultForSlowly(const MachineConfig* machine,
                                                         Service service) {
  if (!machine) {
    // A process that has no machine (yet) has no faults: asking would read a machine, or
    // end the process for the lack of one, where the service may not need one at all.
    if (!MachineKnown())
      return std::nullopt;
    machine = &CurrentMachine();
    if (machine->faults.empty())
      return std::nullopt;
  }
  const auto fault = machine->faults.find(std::string(kTable[static_cast<size_t>(service)].name));
  if (fault == machine->faults.end())
    return std::nullopt;
  return fault->second;
}

}  // namespace

std::optional<uint32_t> FaultFor(Service service) {
  // Once a machine is loaded, which is the case in every call but a process's first, one
  // load and a look at its fault list (which never changes) answer: a machine without
  // faults, the usual one, has its answer at once.
  const MachineConfig* machine = MachineIfLoaded();
  if (machine && machine->faults.empty())
    return std::nullopt;
  return FaultForSlowly(machine, service);
}

}  // namespace talven
