#include "tests/primary/primary_machine.h"

#include <fstream>
#include <sstream>

#include "tests/support/machine_toml.h"

namespace primary_test {

namespace {

const fs::path kSample = fs::path(KELMARIS_SOURCE_DIR) / "machines" / "sample";
const fs::path kDosPrograms = TALVEN_DOS_PROGRAMS;

// The stand-in DOS session (see primary_machine.h). printf rather than echo: dash's echo
// would read the backslashes of DOS paths as escapes.
const char kSessionScript[] =
    "#!/bin/sh\n"
    "m=\"$TALVEN_MACHINE\"\n"
    "c=\"$TALVEN_DRIVE_C\"\n"
    "saved=no\n"
    "[ -f \"$c/TALVEN/CONFIG.DSP\" ] && saved=yes\n"
    "printf 'program=%s inputs=%s saved=%s\\n' \"$TALVEN_SESSION_PROGRAM\" "
    "\"$TALVEN_SESSION_INPUTS\" \"$saved\" >> \"$m/sessions.log\"\n"
    "n=$(wc -l < \"$m/sessions.log\")\n"
    "cp \"$c/TALVEN/SVGATMP.BAT\" \"$m/script-$n.bat\"\n"
    "[ -f \"$m/session-data.pmi\" ] && cp \"$m/session-data.pmi\" \"$c/TALVEN/SVGADATA.PMI\"\n"
    "if [ -f \"$m/session-result\" ]; then\n"
    "  cat \"$m/session-result\" > \"$TALVEN_SESSION_RESULT\"\n"
    "else\n"
    "  echo 0 > \"$TALVEN_SESSION_RESULT\"\n"
    "fi\n";

std::string MachineToml(const MachineOptions& options) {
  testsupport::StandInMachineToml lines;
  if (options.backend == Backend::Dosbox)
    lines.session = "backend = \"dosbox\"\ndosbox_machine = \"svga_s3\"\n";
  std::string toml = testsupport::MachineToml(lines);
  if (!options.faults.empty()) {
    toml += "[faults]\n";
    for (const auto& [service, code] : options.faults)
      toml += service + " = " + std::to_string(code) + "\n";
  }
  return toml;
}

}  // namespace

PrimaryMachine::PrimaryMachine(const MachineOptions& options) {
  fs::copy(kSample / "drives", Dir() / "drives", fs::copy_options::recursive);
  fs::copy(kSample / "package", Dir() / "package", fs::copy_options::recursive);
  if (options.backend == Backend::Dosbox && options.faults.empty()) {
    // The sample machine's own description, with the virtual clock.
    std::string toml = testsupport::ReadFile(kSample / "machine.toml");
    const std::string real = "mode = \"real\"";
    toml.replace(toml.find(real), real.size(),
                 "mode = \"virtual\"\nstart = \"2026-03-07T14:05:09\"");
    Write("machine.toml", toml);
  } else {
    Write("machine.toml", MachineToml(options));
  }
  if (options.backend == Backend::Command) {
    // The tool only has to be found along PATH: the stand-in session never runs it.
    Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    Write("session.sh", kSessionScript);
    fs::permissions(Dir() / "session.sh", fs::perms::owner_all);
  } else {
    fs::copy_file(kDosPrograms / "SVGA.EXE", OnC("TALVEN/SVGA.EXE"));
    fs::copy_file(kDosPrograms / "MONSEL.EXE", OnC("UTIL/MONSEL.EXE"));
  }
}

std::string PrimaryMachine::Read(const fs::path& relative) const {
  std::error_code ec;
  if (!fs::exists(Dir() / relative, ec))
    return "<missing>";
  return testsupport::ReadFile(Dir() / relative);
}

std::vector<std::string> PrimaryMachine::Sessions() const {
  const std::string log = Read("sessions.log");
  return log == "<missing>" ? std::vector<std::string>() : Lines(log);
}

std::vector<std::string> PrimaryMachine::Scripts() const {
  std::vector<std::string> scripts;
  for (int n = 1;; ++n) {
    const std::string script = Read("script-" + std::to_string(n) + ".bat");
    if (script == "<missing>")
      return scripts;
    scripts.push_back(script);
  }
}

testsupport::ChildResult PrimaryMachine::Host(const std::string& answers,
                                              std::vector<std::string> args) const {
  const fs::path file = Dir() / ("host-" + std::to_string(answerFiles_++) + ".answers");
  std::ofstream(file, std::ios::binary) << answers;
  std::vector<std::string> all = {"--machine", Dir().string(), "--answers", file.string()};
  all.insert(all.end(), args.begin(), args.end());
  // DISPLAY empty: a DOSBox session runs headless, as in CI.
  return testsupport::RunChild(KELMARIS_HOST_PATH, all, 120, {"DISPLAY="});
}

testsupport::ChildResult PrimaryMachine::TestHost(std::vector<std::string> calls) const {
  std::vector<std::string> all = {"--machine",   Dir().string(),
                                  "--dll",       KELMARIS_DLL_PATH,
                                  "--package",   (Dir() / "package" / "package.toml").string(),
                                  "--data-file", OnC("TALVEN/SVGADATA.PMI").string()};
  all.insert(all.end(), calls.begin(), calls.end());
  return testsupport::RunChild(PRIMARY_TEST_HOST_PATH, all, 120, {"DISPLAY="});
}

std::vector<std::string> PrimaryMachine::CallFiles(const std::string& name,
                                                   const std::string& answers) const {
  const fs::path answersFile = Dir() / (name + ".answers");
  std::ofstream(answersFile, std::ios::binary) << answers;
  return {"answers=" + answersFile.string(),
          "transcript=" + (Dir() / (name + ".transcript")).string()};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace primary_test
