// The demo: a fresh copy of the sample machine in a temporary directory, with the DOS
// programs of this build on its drives, for one primary install.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelhost {

class DemoMachine {
 public:
  // Copies source (the sample machine unless another is named) into a new directory
  // under the system's temporary folder, and puts DosPrograms()/SVGA.EXE into the first
  // folder along the copy's PATH (else BOOT:\TALVEN) and MONSEL.EXE into BOOT:\UTIL,
  // through the copy's own drives and boot drive. Throws std::runtime_error with a clear
  // message when a piece is missing.
  DemoMachine(const std::filesystem::path& source, bool keep);
  // Removes the copy unless it is kept.
  ~DemoMachine();
  DemoMachine(const DemoMachine&) = delete;
  DemoMachine& operator=(const DemoMachine&) = delete;

  const std::filesystem::path& Directory() const { return directory_; }

 private:
  void PlacePrograms(const std::filesystem::path& svga, const std::filesystem::path& monsel);

  std::filesystem::path directory_;
  bool keep_;
};

// The folder of the sample machine and the DOS programs: the executable's own in a build's
// bin/ (the build copies them there), else the installed data folder (share/kelmaris).
std::filesystem::path DataFolder();

// The sample machine: DataFolder()/sample-machine, else machines/sample of the source tree
// the build came from.
std::filesystem::path SampleMachine();

// The folder that holds SVGA.EXE and MONSEL.EXE: DataFolder()/dos.
std::filesystem::path DosPrograms();

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

}  // namespace kelhost
