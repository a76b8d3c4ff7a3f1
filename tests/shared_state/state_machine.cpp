/*
 * Prepares a machine folder and runs host processes on it, one after another or side by side. The
 * constructor fills the folder for one of two flavours, a scripted session or the sample with real
 * DOS programs; Start then launches a host, and Run takes one through to its end. Hosts share the
 * drives and sessions.log, while answers, transcript and stderr go to files named after each host,
 * so hosts whose files are to be told apart need different names.
 */
#include "tests/shared_state/state_machine.h"

#include "tests/support/machine_toml.h"

namespace sharedstate {

const fs::path kHost = KELMARIS_HOST_PATH;

namespace {

// Counted from each host's start, so a host kept loaded while a second one runs spends its own 120
// seconds meanwhile.
const std::chrono::seconds kProcessLimit{120};

// The stand-in DOS session: three modes, written where SVGA.EXE writes them, and one line
// per session.
testsupport::SessionScript StateSession() {
  testsupport::SessionScript session;
  session.WriteModeData(
      "Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x256.\r\n"
      "Graphics Mode: 1024x768x256.\r\n");
  // Appending keeps the lines of earlier sessions, whichever host caused them: two sessions leave
  // two lines for Sessions to return.
  return session.Run(
      "printf 'inputs=%s\\n' \"$TALVEN_SESSION_INPUTS\" >> \"$TALVEN_MACHINE/sessions.log\"");
}

// Four mode-specific entries, of which the stand-in hardware drives the first three.
const char kPackage[] =
    "[[primary]]\nname = \"SVGA\"\n"
    "[[primary]]\nname = \"640x480 256 colours\"\nmode = \"640x480x256\"\n"
    "[[primary]]\nname = \"800x600 256 colours\"\nmode = \"800x600x256\"\n"
    "[[primary]]\nname = \"1024x768 256 colours\"\nmode = \"1024x768x256\"\n"
    "[[primary]]\nname = \"1280x1024 256 colours\"\nmode = \"1280x1024x256\"\n"
    "[[primary]]\nname = \"SVGA display fonts\"\n"
    "[[secondary]]\nname = \"Secondary display driver\"\n";

}  // namespace

StateMachine::StateMachine(Flavour flavour) : machine_("kelmaris-host") {
  if (flavour == Flavour::Command) {
    machine_.CopySampleDrives();
    // The tool only has to be found along PATH: the stand-in session never runs it.
    machine_.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    machine_.Write("package/package.toml", kPackage);
    machine_.Write("package/ADAPTER.CFG", "adapter = S3 Trio64 (S3 86C764)\r\n");
    machine_.Write("package/MONITOR.CFG", "monitor = VGA | 31.5 | 60-70\r\n");
    machine_.WriteToml(testsupport::MachineToml({.libpath = false, .frontend = ""}));
    machine_.UseSession(StateSession());
    // Has to agree with kPackage: its one secondary entry has no mode, so its line ends right
    // after the tab.
    tail_ = "secondary:\nSecondary display driver\t\n";
  } else {
    machine_.CopySample();
    machine_.UseVirtualClock();
    machine_.InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
    machine_.InstallDosProgram("MONSEL.EXE", "C:\\UTIL\\MONSEL.EXE");
    tail_ = "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";
  }
}

std::unique_ptr<HostProcess> StateMachine::Start(const std::string& name,
                                                 const std::string& answers,
                                                 const std::vector<std::string>& args,
                                                 const fs::path& host) const {
  // The setting belongs to the shared machine, so it is pointed at this host's file before the
  // launch: "second" gives second.transcript beside second.answers and second.err.
  machine_.SetToml("ui", "transcript", testsupport::TomlString(name + ".transcript"));
  const fs::path answersFile = machine_.WriteAnswers(answers, name + ".answers");
  // The machine is named on the command line; the empty TALVEN_MACHINE passed below replaces a
  // value the test may have inherited.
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
  // Closing stdin first gives the host end of input at once. Reading to the end before Wait keeps
  // the host from blocking on a full stdout pipe, which would hold it until the deadline.
  process->CloseStdin();
  process->ReadToEnd();
  HostRun run;
  run.exitStatus = process->Wait();
  run.out = process->Out();
  run.err = process->Err();
  return run;
}

std::string StateMachine::Read(const fs::path& relative) const {
  return testsupport::ReadFile(machine_.Path(relative));
}

std::string StateMachine::Transcript(const std::string& name) const {
  return Read(name + ".transcript");
}

std::vector<std::string> StateMachine::Sessions() const {
  return testsupport::Lines(Read("sessions.log"));
}

// With "800x600 256 colours" and "800x600x256", the head reads "CSVGA800x600 256 colours" and the
// chosen entry follows with its mode. Of the six primary entries in kPackage three remain: the
// other mode-specific ones are gone, and the fonts entry stays.
std::string OutputAround(const std::string& name, const std::string& mode) {
  return "result 0\nprimary:\nCSVGA" + name + "\t\n" + name + "\t" + mode +
         "\nSVGA display fonts\t\nsecondary:\nSecondary display driver\t\n";
}

}  // namespace sharedstate
