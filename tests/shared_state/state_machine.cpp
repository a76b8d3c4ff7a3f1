#include "tests/shared_state/state_machine.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/machine_toml.h"

namespace sharedstate {

const fs::path kHost = KELMARIS_HOST_PATH;

namespace {

const fs::path kSample = SAMPLE_MACHINE_DIR;
const fs::path kDosPrograms = DOS_PROGRAMS_DIR;
const std::chrono::seconds kProcessLimit{120};
const std::string kTranscriptMark = "@TRANSCRIPT@";

// The stand-in DOS session: three modes, written where SVGA.EXE writes them, and one line
// per session. printf rather than echo: dash's echo would read the backslashes of DOS
// texts as escapes.
const char kSessionScript[] =
    "#!/bin/sh\n"
    "printf 'Graphics Mode: 640x480x256.\\r\\nGraphics Mode: 800x600x256.\\r\\n"
    "Graphics Mode: 1024x768x256.\\r\\n' > \"$TALVEN_DRIVE_C/TALVEN/SVGADATA.PMI\"\n"
    "printf 'inputs=%s\\n' \"$TALVEN_SESSION_INPUTS\" >> \"$TALVEN_MACHINE/sessions.log\"\n";

// Four mode-specific entries, of which the stand-in hardware drives the first three.
const char kPackage[] =
    "[[primary]]\nname = \"SVGA\"\n"
    "[[primary]]\nname = \"640x480 256 colours\"\nmode = \"640x480x256\"\n"
    "[[primary]]\nname = \"800x600 256 colours\"\nmode = \"800x600x256\"\n"
    "[[primary]]\nname = \"1024x768 256 colours\"\nmode = \"1024x768x256\"\n"
    "[[primary]]\nname = \"1280x1024 256 colours\"\nmode = \"1280x1024x256\"\n"
    "[[primary]]\nname = \"SVGA display fonts\"\n"
    "[[secondary]]\nname = \"Secondary display driver\"\n";

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos)
    throw std::runtime_error("the sample's machine.toml has no " + from);
  text.replace(at, from.size(), to);
}

}  // namespace

StateMachine::StateMachine(Flavour flavour) {
  if (flavour == Flavour::Command) {
    fs::copy(kSample / "drives", Dir() / "drives", fs::copy_options::recursive);
    // The tool only has to be found along PATH: the stand-in session never runs it.
    dir_.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    dir_.Write("session.sh", kSessionScript);
    fs::permissions(Dir() / "session.sh", fs::perms::owner_all);
    dir_.Write("package/package.toml", kPackage);
    dir_.Write("package/ADAPTER.CFG", "adapter = S3 Trio64 (S3 86C764)\r\n");
    dir_.Write("package/MONITOR.CFG", "monitor = VGA | 31.5 | 60-70\r\n");
    toml_ =
        testsupport::MachineToml({.libpath = false, .frontend = "", .transcript = kTranscriptMark});
    tail_ = "secondary:\nSecondary display driver\t\n";
  } else {
    fs::copy(kSample, Dir(), fs::copy_options::recursive);
    fs::copy_file(kDosPrograms / "SVGA.EXE", Dir() / "drives/C/TALVEN/SVGA.EXE");
    fs::copy_file(kDosPrograms / "MONSEL.EXE", Dir() / "drives/C/UTIL/MONSEL.EXE");
    toml_ = Read("machine.toml");
    Replace(toml_, "mode = \"real\"", "mode = \"virtual\"\nstart = \"2026-03-07T14:05:09\"");
    Replace(toml_, "transcript = \"transcript.txt\"", "transcript = \"" + kTranscriptMark + "\"");
    tail_ = "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";
  }
}

std::unique_ptr<HostProcess> StateMachine::Start(const std::string& name,
                                                 const std::string& answers,
                                                 const std::vector<std::string>& args,
                                                 const fs::path& host) const {
  std::string toml = toml_;
  Replace(toml, kTranscriptMark, name + ".transcript");
  dir_.Write("machine.toml", toml);
  const fs::path answersFile = dir_.Write(name + ".answers", answers);
  std::vector<std::string> all = {"--machine", Dir().string(), "--answers", answersFile.string()};
  all.insert(all.end(), args.begin(), args.end());
  // DISPLAY empty: DOSBox runs headless, as in CI.
  return std::make_unique<HostProcess>(host, all,
                                       std::vector<std::string>{"DISPLAY=", "TALVEN_MACHINE="},
                                       Dir() / (name + ".err"), kProcessLimit);
}

HostRun StateMachine::Run(const std::string& name, const std::string& answers,
                          const std::vector<std::string>& args, const fs::path& host) const {
  std::unique_ptr<HostProcess> process = Start(name, answers, args, host);
  process->CloseStdin();
  process->ReadToEnd();
  HostRun run;
  run.exitStatus = process->Wait();
  run.out = process->Out();
  run.err = process->Err();
  return run;
}

std::string StateMachine::Read(const fs::path& relative) const {
  std::error_code ec;
  if (!fs::exists(Dir() / relative, ec))
    return "";
  return testsupport::ReadFile(Dir() / relative);
}

std::string StateMachine::Transcript(const std::string& name) const {
  return Read(name + ".transcript");
}

std::vector<std::string> StateMachine::Sessions() const {
  return testsupport::Lines(Read("sessions.log"));
}

std::string OutputAround(const std::string& name, const std::string& mode) {
  return "result 0\nprimary:\nCSVGA" + name + "\t\n" + name + "\t" + mode +
         "\nSVGA display fonts\t\nsecondary:\nSecondary display driver\t\n";
}

}  // namespace sharedstate
