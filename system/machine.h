// The machine: the simulated PC that libtalven.so runs, described by a directory with a
// machine.toml and one folder per drive (docs/machine.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talven {

struct DriveConfig {
  bool noMedium = false;         // the drive exists without a disk
  std::filesystem::path folder;  // absolute host folder of the drive (when it has a medium)
};

struct MachineConfig {
  std::filesystem::path directory;          // absolute
  std::filesystem::path tomlFile;           // directory / "machine.toml"
  char bootDrive = 'C';                     // upper case
  std::string path;                         // the DOS environment's PATH
  std::string libpath;                      // DOS directories searched for modules by bare name
  std::map<char, DriveConfig> drives;       // upper-case letter -> drive
  std::map<char, std::string> currentDirs;  // without drive and leading backslash
  int screenWidth = 1024;
  int screenHeight = 768;
  bool virtualClock = false;
  std::optional<std::string> clockStart;  // "YYYY-MM-DDTHH:MM:SS"
  // clockStart as seconds since 1970-01-01T00:00:00 of the same civil (zone-less) time.
  std::optional<int64_t> clockStartSeconds;
  // A file (absolute, or empty): while it exists, a Sleep of the virtual clock waits, so
  // that a test can hold a run at its Sleep and look at the screen meanwhile.
  std::filesystem::path clockHold;
  std::string frontend;              // "terminal", "script", "gui", "none" or "" (host decides)
  std::filesystem::path answers;     // absolute, or empty
  std::filesystem::path transcript;  // absolute, or empty
  struct Session {
    std::string backend = "dosbox";         // "dosbox" or "command"
    std::string command;                    // host program (backend "command"), absolute
    std::vector<std::string> commandArgs;   // its whole argv; commandArgs[0] == command
    std::string dosboxMachine = "svga_s3";  // DOSBox machine type (emulated adapter)
    // Video memory of the emulated adapter in KiB: the machine type's own (DOSBox has no
    // setting for it), 0 for a type that is no SVGA adapter.
    int dosboxVideoMemoryKiB = 2048;
    // A fixed speed: "max" spends about 0.17 s more on every detection (docs/dos.md).
    std::string dosboxCycles = "fixed 30000";
    std::string dosbox = "dosbox";  // DOSBox executable
    // The sandbox DOSBox runs in: bubblewrap's program, or "none" (dosbox_sandbox.h).
    std::string sandbox = "bwrap";
  } session;
  std::map<std::string, uint32_t> faults;  // service name -> error code
};

// Reads and checks DIR/machine.toml. On a missing or malformed file, an unknown key or a
// bad value it returns nothing and puts one clear message naming the file, the line and
// the key into error.
[[gnu::visibility("default")]] std::optional<MachineConfig> LoadMachineConfig(
    const std::filesystem::path& directory, std::string& error);

// The machine of this process. The host selects it before it loads the module; otherwise
// the first use reads the directory named by TALVEN_MACHINE. A machine that cannot be
// read ends the process with the message and exit status 2: nothing starts.
// Selecting another machine later switches every service to it (tests do this, one
// machine directory per test); references to an earlier machine's config stay valid.
[[gnu::visibility("default")]] void SelectMachine(const std::filesystem::path& directory);
[[gnu::visibility("default")]] const MachineConfig& CurrentMachine();

// Whether this process has a machine: one was selected, or TALVEN_MACHINE names one (it
// is read, and may still fail, at the first use). Never ends the process.
[[gnu::visibility("default")]] bool MachineKnown();

// The machine of this process if one has been selected or read already, else null; never
// reads one. One load: for what every service call asks first (FaultFor), where a call of
// MachineKnown and CurrentMachine each time would cost more than the answer. Not exported.
const MachineConfig* MachineIfLoaded();

// SelectMachine that reports a machine that cannot be read instead of ending the process.
[[gnu::visibility("default")]] bool TrySelectMachine(const std::filesystem::path& directory,
                                                     std::string& error);

// Whether [faults] accepts the name: a service of the platform/ headers that can fail
// (system/service_table.h).
[[gnu::visibility("default")]] bool IsKnownServiceName(const std::string& name);

}  // namespace talven
