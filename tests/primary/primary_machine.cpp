/*
 * Builds a temporary machine directory for one test, runs the install hosts on it as child
 * processes, and reads back what the DOS sessions left there. The constructor settles which
 * machine description, session and DOS programs are in place, so each later run works on the same
 * directory and sees the files of earlier runs. With the command backend, a shell script plays the
 * session and leaves numbered records, which the reading methods turn into lists in session order.
 */
#include "tests/primary/primary_machine.h"

#include "tests/support/machine_toml.h"

namespace primary_test {

namespace {

// The stand-in DOS session (see primary_machine.h).
testsupport::SessionScript PrimarySession() {
  testsupport::SessionScript session;
  // The log line is appended before the lines are counted, so the first session gets n=1 and keeps
  // its batch file as script-1.bat. The saved flag tells whether CONFIG.DSP was on C: while the
  // session ran.
  return session.Run(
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
      "fi\n");
}

}  // namespace

PrimaryMachine::PrimaryMachine(const MachineOptions& options) : TestMachine("kelmaris-host") {
  // Faults force the else branch even for DOSBox, because they need a generated machine.toml; the
  // session lines added there keep DOSBox as its backend.
  if (options.backend == Backend::Dosbox && options.faults.empty()) {
    // The sample machine's own description, with the virtual clock.
    CopySample();
    UseVirtualClock();
  } else {
    CopySampleDrives();
    CopySamplePackage();
    testsupport::StandInMachineToml lines;
    if (options.backend == Backend::Dosbox)
      lines.session = "backend = \"dosbox\"\ndosbox_machine = \"svga_s3\"\n";
    WriteToml(testsupport::MachineToml(lines));
    SetFaults(options.faults);
  }
  if (options.backend == Backend::Command) {
    // The tool only has to be found along PATH: the stand-in session never runs it.
    Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    UseSession(PrimarySession());
  } else {
    InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
    InstallDosProgram("MONSEL.EXE", "C:\\UTIL\\MONSEL.EXE");
  }
}

std::vector<std::string> PrimaryMachine::Sessions() const {
  const std::string log = Read("sessions.log");
  return log == "<missing>" ? std::vector<std::string>() : Lines(log);
}

std::vector<std::string> PrimaryMachine::Scripts() const {
  std::vector<std::string> scripts;
  // Numbering starts at 1 to match the session script, and the first absent number ends the list.
  for (int n = 1;; ++n) {
    const std::string script = Read("script-" + std::to_string(n) + ".bat");
    if (script == "<missing>")
      return scripts;
    scripts.push_back(script);
  }
}

testsupport::ChildResult PrimaryMachine::Host(const std::string& answers,
                                              std::vector<std::string> args) const {
  // The counter gives host-0.answers, then host-1.answers, so repeated runs on one machine keep
  // separate answers files.
  const fs::path file =
      WriteAnswers(answers, "host-" + std::to_string(answerFiles_++) + ".answers");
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
  // Calls sharing one run need different names, since the files are named before the host starts.
  const fs::path answersFile = WriteAnswers(answers, name + ".answers");
  return {"answers=" + answersFile.string(),
          "transcript=" + (Dir() / (name + ".transcript")).string()};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

}  // namespace primary_test
