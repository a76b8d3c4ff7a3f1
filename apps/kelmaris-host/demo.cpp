#include "apps/kelmaris-host/demo.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "system/os/temporary_paths.h"

namespace kelhost {

namespace fs = std::filesystem;

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

std::filesystem::path SampleMachine() {
  std::error_code ec;
  const fs::path beside = ExecutableFolder() / "sample-machine";
  if (fs::is_regular_file(beside / "machine.toml", ec))
    return beside;
  return fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
}

DemoMachine::DemoMachine(const fs::path& source, bool keep) : keep_(keep) {
  std::error_code ec;
  if (!fs::is_regular_file(source / "machine.toml", ec)) {
    throw std::runtime_error(source.string() + ": not a machine directory (no machine.toml)");
  }
  const fs::path dos = ExecutableFolder() / "dos";
  const std::vector<std::pair<fs::path, fs::path>> programs = {
      {dos / "SVGA.EXE", fs::path("drives") / "C" / "TALVEN" / "SVGA.EXE"},
      {dos / "MONSEL.EXE", fs::path("drives") / "C" / "UTIL" / "MONSEL.EXE"}};
  for (const auto& [program, target] : programs) {
    if (!fs::is_regular_file(program, ec)) {
      throw std::runtime_error(program.string() + ": missing (build the dos_programs target)");
    }
  }

  std::string pattern = (fs::temp_directory_path() / "kelmaris-demo-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory " + pattern);
  }
  directory_ = pattern;
  // Gone with the demo however it ends, a signal or a kill included.
  if (!keep_)
    talven::RegisterTemporaryPath(directory_);
  try {
    fs::copy(source, directory_, fs::copy_options::recursive);
    for (const auto& [program, target] : programs) {
      fs::create_directories((directory_ / target).parent_path());
      fs::copy_file(program, directory_ / target, fs::copy_options::overwrite_existing);
    }
    // The copy starts without the state a run of the sample itself may have left.
    fs::remove_all(directory_ / ".talven");
    fs::remove(directory_ / "transcript.txt");
    fs::remove(directory_ / "install.log");
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(directory_, ec);
    throw std::runtime_error(std::string("cannot copy the demo machine: ") + e.what());
  }
}

DemoMachine::~DemoMachine() {
  if (keep_ || directory_.empty())
    return;
  std::error_code ec;
  fs::remove_all(directory_, ec);
  talven::ForgetTemporaryPath(directory_);
}

}  // namespace kelhost
