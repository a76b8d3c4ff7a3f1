#include "apps/kelmaris-host/demo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "apps/kelmaris-host/machine_check.h"
#include "system/machine.h"
#include "system/os/dos_path.h"
#include "system/os/temporary_paths.h"

namespace kelhost {

namespace fs = std::filesystem;

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

std::filesystem::path DataFolder() {
  std::error_code ec;
  const fs::path program = ExecutableFolder();
  if (fs::is_regular_file(program / "sample-machine" / "machine.toml", ec))
    return program;
  const fs::path installed = (program / KELMARIS_DATA_FROM_PROGRAM).lexically_normal();
  if (fs::is_directory(installed, ec))
    return installed;
  return program;
}

std::filesystem::path SampleMachine() {
  std::error_code ec;
  const fs::path data = DataFolder() / "sample-machine";
  if (fs::is_regular_file(data / "machine.toml", ec))
    return data;
  return fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
}

std::filesystem::path DosPrograms() {
  return DataFolder() / "dos";
}

namespace {

// The host folder of a DOS directory of machine, made where it is missing (new names in
// upper case, existing ones matched as DOS matches them). Nothing when the directory is
// no place of a drive with a medium inside within (the demo writes only into its copy).
std::optional<fs::path> MakeDosFolder(const talven::MachineConfig& machine,
                                      const std::string& dosDirectory, const fs::path& within) {
  const talven::DosPathResolver resolver(machine);
  std::string walked;
  std::optional<fs::path> host;
  size_t at = 0;
  while (at <= dosDirectory.size()) {
    const size_t end = std::min(dosDirectory.find('\\', at), dosDirectory.size());
    walked += dosDirectory.substr(at, end - at);
    at = end + 1;
    if (walked.size() < 2 || walked[1] != ':')
      return std::nullopt;  // no drive: not a place the demo can make
    if (walked.size() == 2) {
      // A drive without a disk is no place either (and the resolver would show its
      // hard-error box, which needs a selected machine).
      const auto drive = machine.drives.find(
          static_cast<char>(std::toupper(static_cast<unsigned char>(walked[0]))));
      if (drive == machine.drives.end() || drive->second.noMedium)
        return std::nullopt;
      walked += '\\';
      continue;
    }
    talven::HostPath out;
    if (resolver.Resolve(walked, talven::PathUse::Create, out) != 0)
      return std::nullopt;
    const fs::path relative = out.host.lexically_relative(within);
    if (relative.empty() || *relative.begin() == "..")
      return std::nullopt;
    std::error_code ec;
    if (!out.exists && !fs::create_directory(out.host, ec))
      return std::nullopt;
    if (out.exists && !out.isDirectory)
      return std::nullopt;
    host = out.host;
    if (walked.back() != '\\')
      walked += '\\';
  }
  return host;
}

}  // namespace

DemoMachine::DemoMachine(const fs::path& source, bool keep) : keep_(keep) {
  std::error_code ec;
  if (!fs::is_regular_file(source / "machine.toml", ec)) {
    throw std::runtime_error(source.string() + ": not a machine directory (no machine.toml)");
  }
  const fs::path dos = DosPrograms();
  const fs::path svga = dos / "SVGA.EXE";
  const fs::path monsel = dos / "MONSEL.EXE";
  for (const fs::path& program : {svga, monsel}) {
    if (!fs::is_regular_file(program, ec)) {
      throw std::runtime_error(program.string() +
                               ": missing (the package kelmaris-data installs it; a build "
                               "makes it with the dos_programs target)");
    }
  }

  // The owner in the name, for a later run's sweep; a copy kept on purpose has none.
  std::string pattern =
      keep_ ? (fs::temp_directory_path() / "kelmaris-demo-XXXXXX").string()
            : talven::OwnedTemporaryPattern(fs::temp_directory_path(), "kelmaris-demo-");
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory " + pattern);
  }
  directory_ = pattern;
  // Gone with the demo however it ends, a signal or a kill included.
  if (!keep_)
    talven::RegisterTemporaryPath(directory_);
  try {
    fs::copy(source, directory_, fs::copy_options::recursive);
    // The copy starts without the state a run of the source itself may have left.
    fs::remove_all(directory_ / ".talven");
    fs::remove(directory_ / "transcript.txt");
    fs::remove(directory_ / "install.log");
    PlacePrograms(svga, monsel);
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(directory_, ec);
    throw std::runtime_error(std::string("cannot copy the demo machine: ") + e.what());
  } catch (...) {
    fs::remove_all(directory_, ec);
    throw;
  }
}

void DemoMachine::PlacePrograms(const fs::path& svga, const fs::path& monsel) {
  std::string error;
  const std::optional<talven::MachineConfig> machine = talven::LoadMachineConfig(directory_, error);
  if (!machine)
    throw std::runtime_error(error);
  const std::string boot(1, machine->bootDrive);
  // The drive folders are canonical; so is the place they must lie in.
  const fs::path within = fs::canonical(directory_);
  // SVGA.EXE goes where the module will find it: the first folder along the machine's
  // PATH that lies on one of its drives; without one, the module's folder on the boot
  // drive (where `check` then says that PATH does not lead to it).
  std::optional<fs::path> toolFolder;
  for (std::string entry : PathEntries(machine->path)) {
    while (entry.size() > 3 && (entry.back() == '\\' || entry.back() == '/'))
      entry.pop_back();
    // The search passes over a folder that DOS does not see as it is.
    if (FirstLongName(entry))
      continue;
    toolFolder = MakeDosFolder(*machine, entry, within);
    if (toolFolder)
      break;
  }
  if (!toolFolder)
    toolFolder = MakeDosFolder(*machine, boot + ":\\TALVEN", within);
  // The monitor utility, where the README's walk-through looks for it.
  const std::optional<fs::path> utilityFolder = MakeDosFolder(*machine, boot + ":\\UTIL", within);
  if (!toolFolder || !utilityFolder) {
    throw std::runtime_error(
        "the demo machine's boot drive " + boot +
        ": has no folder of its own inside the copy (the demo writes only into its copy)");
  }
  fs::copy_file(svga, *toolFolder / "SVGA.EXE", fs::copy_options::overwrite_existing);
  fs::copy_file(monsel, *utilityFolder / "MONSEL.EXE", fs::copy_options::overwrite_existing);
}

DemoMachine::~DemoMachine() {
  if (keep_ || directory_.empty())
    return;
  std::error_code ec;
  fs::remove_all(directory_, ec);
  talven::ForgetTemporaryPath(directory_);
}

}  // namespace kelhost
