// The primary install through the real KELMARIS.DLL, on the command session backend: single
// calls through kelmaris-host, and sequences of calls in one process through
// primary-test-host, which shows what a call leaves for the next one. Each test builds its
// own machine (primary_machine.h); the stand-in session writes the mode data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/primary/primary_machine.h"

namespace primary_test {
namespace {

// What the stand-in detection finds. The sample package offers six of its entries for it:
// 1024x768x65536 through the 64K spelling; 640x480x16777216 and 1024x768x16777216 are not
// offered, since 16777216 shifted by 20 meets only a count written in units of 1048576
// (16M), never the full 16 of the 16-colour modes.
const std::string kDetected =
    "Graphics Mode: 640x480x16.\r\n"
    "Graphics Mode: 640x480x256.\r\n"
    "Graphics Mode: 800x600x256.\r\n"
    "Graphics Mode: 1024x768x16.\r\n"
    "Graphics Mode: 1024x768x256.\r\n"
    "Graphics Mode: 1024x768x64K.\r\n";
const std::string kDetectedOffered =
    "640x480x16, 640x480x256, 800x600x256, 1024x768x16, 1024x768x256, 1024x768x65536";

// A mode data file left by an earlier detection, different from what the detection finds.
const std::string kStale = "Graphics Mode: 640x480x16.\r\n";

// Another hardware: two of the sample's modes.
const std::string kOther = "Graphics Mode: 800x600x256.\r\nGraphics Mode: 1280x1024x256.\r\n";

const std::string kDefaults = "317 check 529\n317 press 1\n";
const std::string kOneLineScript = "C:\\TALVEN\\SVGA.EXE ON INIT";
const std::string kSession =
    "program=C:\\TALVEN\\MDOS\\COMMAND.COM inputs=/C C:\\TALVEN\\SVGATMP.BAT saved=no";

std::string SampleList() {
  std::string lines = "SVGA\t\n";
  for (const char* size : {"640x480", "800x600", "1024x768", "1280x1024"}) {
    for (const char* colours : {"16", "256", "65536", "16777216"}) {
      lines += std::string(size) + " " + colours + " colours\t" + size + "x" + colours + "\n";
    }
  }
  return lines + "SVGA display fonts\t\nSVGA display utilities\t\n";
}

// The sample's list rewritten around one entry: "C", the head's old name and the entry's.
std::string ListAround(const std::string& name, const std::string& mode) {
  return "CSVGA" + name + "\t\n" + name + "\t" + mode +
         "\nSVGA display fonts\t\nSVGA display utilities\t\n";
}

const std::string kSecondary =
    "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";

// kelmaris-host's whole output for a result and a primary list.
std::string HostOutput(unsigned result, const std::string& list) {
  return "result " + std::to_string(result) + "\nprimary:\n" + list + kSecondary;
}

// One call of primary-test-host's output.
struct CallOutput {
  bool entries = false;
  std::vector<std::string> chooses;  // "N: TEXT, TEXT" per ChooseMode call
  std::vector<std::string> logs;
  std::string result;
  std::string list;  // "name<TAB>mode" lines
};

struct TestHostOutput {
  std::vector<CallOutput> calls;
  std::string loads;
};

TestHostOutput ParseTestHost(const std::string& out) {
  TestHostOutput parsed;
  bool inList = false;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("call ", 0) == 0) {
      parsed.calls.emplace_back();
      inList = false;
    } else if (line.rfind("loads ", 0) == 0) {
      parsed.loads = line.substr(6);
    } else if (parsed.calls.empty()) {
      continue;
    } else if (inList) {
      parsed.calls.back().list += line + "\n";
    } else if (line == "entries") {
      parsed.calls.back().entries = true;
    } else if (line.rfind("choose ", 0) == 0) {
      parsed.calls.back().chooses.push_back(line.substr(7));
    } else if (line.rfind("log ", 0) == 0) {
      parsed.calls.back().logs.push_back(line.substr(4));
    } else if (line.rfind("result ", 0) == 0) {
      parsed.calls.back().result = line.substr(7);
    } else if (line == "list:") {
      inList = true;
    }
  }
  return parsed;
}

// Runs primary-test-host and parses its output; the run must succeed with the expected
// number of calls.
TestHostOutput RunCalls(const PrimaryMachine& machine, const std::vector<std::string>& calls,
                        size_t expectedCalls) {
  const testsupport::ChildResult run = machine.TestHost(calls);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  TestHostOutput parsed = ParseTestHost(run.out);
  EXPECT_EQ(parsed.calls.size(), expectedCalls) << run.out << run.err;
  parsed.calls.resize(expectedCalls);
  return parsed;
}

// A call's settings: "call", then the pieces.
std::vector<std::string> Call(std::vector<std::string> settings) {
  settings.insert(settings.begin(), "call");
  return settings;
}
std::vector<std::string> Join(std::vector<std::vector<std::string>> calls) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& call : calls)
    all.insert(all.end(), call.begin(), call.end());
  return all;
}
std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool HasDialog(const std::string& transcript, int id) {
  return transcript.find("dialog " + std::to_string(id) + " open") != std::string::npos;
}

// ---- First and later calls ------------------------------------------------------------------

// The first primary call after the module is loaded detects although a mode data file can
// be read; the file is read again after the detection, and the host is offered what the
// detection found, not what the old file said.
TEST(PrimaryInstallTest, FirstCallDetectsAlthoughTheModeDataFileIsReadable) {
  PrimaryMachine machine;
  machine.PutModeData(kStale);
  machine.SessionWrites(kDetected);
  const testsupport::ChildResult run =
      machine.Host(kDefaults + "choose 800x600x256\n", {"primary"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, HostOutput(0, ListAround("800x600 256 colours", "800x600x256")));
  EXPECT_NE(run.err.find("ChooseMode: 6 modes offered: " + kDetectedOffered), std::string::npos)
      << run.err;
  EXPECT_TRUE(
      InOrder(machine.Transcript(), {"dialog 317 open", "dialog 317 end code=0", "dialog 315 open",
                                     "session program=", "dialog 315 end code=0",
                                     "choose mode title=\"Display mode\" -> 3 \"800x600x256\""}))
      << machine.Transcript();
  EXPECT_EQ(machine.Sessions(), std::vector<std::string>{kSession});
  EXPECT_EQ(machine.Scripts(), std::vector<std::string>{kOneLineScript});
  EXPECT_EQ(machine.Log(), "");
}

// Dialog 315 opens before its five-second wait: with the machine held at that Sleep
// ([clock] hold), its open line is in the transcript while the detection has not begun
// (no session line, no session run), and the install goes on once the hold is let go.
TEST(PrimaryInstallTest, Dialog315OpensBeforeItsWait) {
  PrimaryMachine machine;
  machine.SessionWrites(kDetected);
  const fs::path hold = machine.HoldSleeps();
  testsupport::ChildResult run;
  std::thread host([&] { run = machine.Host(kDefaults + "choose 800x600x256\n", {"primary"}); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!HasDialog(machine.Transcript(), 315) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string held = machine.Transcript();
  const std::vector<std::string> sessionsWhileHeld = machine.Sessions();
  fs::remove(hold);
  host.join();
  EXPECT_TRUE(InOrder(held, {"dialog 317 end code=0", "dialog 315 open x=272 y=324"})) << held;
  EXPECT_EQ(held.find("session program="), std::string::npos) << held;
  EXPECT_TRUE(sessionsWhileHeld.empty());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(InOrder(machine.Transcript(),
                      {"dialog 315 open x=272 y=324", "session program=", "dialog 315 end code=0"}))
      << machine.Transcript();
}

// A later call in the same process, with the mode data file readable, runs no dialog and
// no session and loads nothing: the module counts the host's load and the one load of
// itself that the first call's detection made. The second call reads the file as it is now.
TEST(PrimaryInstallTest, LaterCallNeitherDetectsNorLoadsTheResourceModule) {
  PrimaryMachine machine;
  machine.SessionWrites(kDetected);
  machine.Write("other.pmi", kOther);
  const TestHostOutput out = RunCalls(
      machine,
      Join({Plus(Call({"choose=1024x768x256"}), machine.CallFiles("first", kDefaults)),
            Plus(Call({"choose=800x600x256", "data=" + (machine.Dir() / "other.pmi").string()}),
                 machine.CallFiles("second", ""))}),
      2);
  EXPECT_EQ(out.calls[0].result, "0");
  EXPECT_EQ(out.calls[0].chooses, std::vector<std::string>{"6: " + kDetectedOffered});
  EXPECT_TRUE(HasDialog(machine.CallTranscript("first"), 317));
  EXPECT_TRUE(HasDialog(machine.CallTranscript("first"), 315));

  EXPECT_EQ(out.calls[1].result, "0");
  EXPECT_EQ(out.calls[1].chooses, std::vector<std::string>{"2: 800x600x256, 1280x1024x256"});
  EXPECT_EQ(out.calls[1].list, ListAround("800x600 256 colours", "800x600x256"));
  EXPECT_EQ(machine.CallTranscript("second"), "");
  EXPECT_EQ(machine.Sessions().size(), 1u);
  EXPECT_EQ(out.loads, "2");
}

// ---- A requested mode -----------------------------------------------------------------------

// An entry carries the requested mode with the same three numbers: no dialog 317, no
// question to the host, and the list is rewritten around that entry. Both primary entry
// points do the same.
TEST(PrimaryInstallTest, RequestedModeMatchedExactlyIsInstalledWithoutAsking) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"primary", "--mode", "1024x768x256"},
        std::vector<std::string>{"primary", "--selected", "--mode", "1024x768x256"}}) {
    SCOPED_TRACE(args[1]);
    PrimaryMachine machine;
    machine.SessionWrites(kDetected);
    // No answers: a dialog 317 or a mode choice would end the run unanswered.
    const testsupport::ChildResult run = machine.Host("", args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, HostOutput(0, ListAround("1024x768 256 colours", "1024x768x256")));
    EXPECT_EQ(run.err.find("ChooseMode"), std::string::npos) << run.err;
    const std::string transcript = machine.Transcript();
    EXPECT_FALSE(HasDialog(transcript, 317)) << transcript;
    EXPECT_EQ(transcript.find("choose"), std::string::npos) << transcript;
    EXPECT_TRUE(
        InOrder(transcript, {"dialog 315 open", "session program=", "dialog 315 end code=0"}))
        << transcript;
    EXPECT_EQ(machine.Scripts(), std::vector<std::string>{kOneLineScript});
    EXPECT_EQ(machine.Log(), "");
  }
}

// A requested mode that no offered entry supports (and an empty requested text, which
// still counts as one) skips dialog 317 but asks the host with every offered mode. Its copy
// is dropped: a later detection goes through dialog 317 again.
TEST(PrimaryInstallTest, RequestedModeNotOfferedAsksTheHostAndIsDropped) {
  for (const std::string& mode : {std::string("1280x1024x256"), std::string("")}) {
    SCOPED_TRACE("mode=" + mode);
    PrimaryMachine machine;
    machine.SessionWrites(kDetected);
    const TestHostOutput out = RunCalls(
        machine,
        Join({Plus(Call({"mode=" + mode, "choose=640x480x16"}), machine.CallFiles("first", "")),
              Plus(Call({"data=none", "choose=800x600x256"}),
                   machine.CallFiles("second", kDefaults))}),
        2);
    EXPECT_EQ(out.calls[0].result, "0");
    EXPECT_EQ(out.calls[0].chooses, std::vector<std::string>{"6: " + kDetectedOffered});
    EXPECT_EQ(out.calls[0].list, ListAround("640x480 16 colours", "640x480x16"));
    EXPECT_FALSE(HasDialog(machine.CallTranscript("first"), 317));
    EXPECT_TRUE(HasDialog(machine.CallTranscript("first"), 315));
    // No mode data file: the second call detects, and without a requested mode the user is
    // asked in dialog 317.
    EXPECT_EQ(out.calls[1].result, "0");
    EXPECT_TRUE(InOrder(machine.CallTranscript("second"),
                        {"dialog 317 open", "dialog 317 end code=0", "dialog 315 end code=0"}))
        << machine.CallTranscript("second");
    EXPECT_EQ(out.calls[1].chooses, std::vector<std::string>{"6: " + kDetectedOffered});
  }
}

// A requested mode that an offered entry supports through the colour rule (its count
// shifted right by 10 or 20 bits meets the entry's, however the entry writes it) but that
// no entry has exactly the numbers of: the host is asked with every offered mode, and the
// copy stays in force, so the next detection takes the unattended branch again (no dialog
// 317) and the host is asked again. Against the offered host texts the shifts meet counts
// written in full too: the host's own 1024x768x16 supports a request for 1024x768x16384.
TEST(PrimaryInstallTest, RequestedModeAcceptedByTheColourRuleOnlyStaysInForce) {
  struct Case {
    const char* entry;  // the package's entry of that text...
    const char* spelt;  // ...spelt so, or left as it is when empty
    const char* request;
    const char* offered;  // the spelt entry as it is offered
  };
  const Case cases[] = {
      {"1024x768x16", "1024x768x16K", "1024x768x16384", "1024x768x16K"},
      {"1024x768x65536", "1024x768x64", "1024x768x65536", "1024x768x64"},
      {"1024x768x16", "", "1024x768x16384", "1024x768x16"},
      {"1024x768x16", "", "1024x768x16777216", "1024x768x16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " against " + c.offered);
    PrimaryMachine machine;
    machine.SessionWrites(kDetected);
    std::string offered = kDetectedOffered;
    if (*c.spelt != '\0') {
      const std::string package = testsupport::ReadFile(machine.Dir() / "package/package.toml");
      const std::string entry = std::string("mode = \"") + c.entry + "\"\n";
      ASSERT_NE(package.find(entry), std::string::npos);
      machine.Write("package/package.toml",
                    std::string(package).replace(package.find(entry), entry.size(),
                                                 std::string("mode = \"") + c.spelt + "\"\n"));
      offered.replace(offered.find(c.entry), std::strlen(c.entry), c.spelt);
    }
    const TestHostOutput out = RunCalls(
        machine,
        Join({Plus(Call({std::string("mode=") + c.request, std::string("choose=") + c.offered}),
                   machine.CallFiles("first", "")),
              Plus(Call({"data=none", "choose=1024x768x256"}), machine.CallFiles("second", ""))}),
        2);
    EXPECT_EQ(out.calls[0].result, "0");
    EXPECT_EQ(out.calls[0].chooses, std::vector<std::string>{"6: " + offered});
    EXPECT_EQ(out.calls[1].result, "0");
    EXPECT_EQ(out.calls[1].chooses, std::vector<std::string>{"6: " + offered});
    EXPECT_EQ(out.calls[1].list, ListAround("1024x768 256 colours", "1024x768x256"));
    for (const char* name : {"first", "second"}) {
      EXPECT_FALSE(HasDialog(machine.CallTranscript(name), 317)) << name;
      EXPECT_TRUE(HasDialog(machine.CallTranscript(name), 315)) << name;
    }
    EXPECT_EQ(machine.Sessions().size(), 2u);
  }
}

// The copy of a requested mode lives in the machine's state as a 260-byte text: one of 300
// characters keeps its first 259. Those start with its three numbers in any sensible text,
// so it is installed as a shorter one would be, and stays in force for the next call; a
// text whose numbers stand only behind the 259th character requests 0x0x0, which is not
// offered, so the host is asked.
TEST(PrimaryInstallTest, RequestedModeLongerThanItsCopyKeepsItsFirst259Characters) {
  struct Case {
    std::string mode;
    bool settled;
  };
  for (const Case& c : {Case{"1024x768x256" + std::string(288, ' '), true},
                        Case{std::string(259, '-') + "1024x768x256", false}}) {
    SCOPED_TRACE(c.mode.substr(0, 12));
    PrimaryMachine machine;
    machine.SessionWrites(kDetected);
    const TestHostOutput out = RunCalls(
        machine,
        Join({Plus(Call({"mode=" + c.mode, "choose=1024x768x256"}), machine.CallFiles("first", "")),
              Plus(Call({"data=none", "choose=1024x768x256"}),
                   machine.CallFiles("second", c.settled ? "" : kDefaults))}),
        2);
    for (const CallOutput& call : out.calls) {
      EXPECT_EQ(call.result, "0");
      EXPECT_EQ(call.chooses.empty(), c.settled);
      EXPECT_EQ(call.list, ListAround("1024x768 256 colours", "1024x768x256"));
    }
  }
}

// A requested mode and a utility command: the requested mode decides, the script has no
// utility line and the start-up files are not saved. The utility copy is neither run nor
// released: once a later call has dropped the requested mode (one that is not offered), the
// next detection runs the kept utility without dialog 317; after that it is gone and
// dialog 317 is back.
TEST(PrimaryInstallTest, RequestedModeDecidesAndTheUtilityCommandIsKept) {
  PrimaryMachine machine;
  machine.SessionWrites(kDetected);
  machine.Write("drives/C/UTIL/MONSEL.EXE", "stand-in\r\n");
  const TestHostOutput out = RunCalls(
      machine,
      Join({Plus(Call({"mode=1024x768x256", "utility=c:\\util\\monsel.exe /t:3"}),
                 machine.CallFiles("first", "")),
            Plus(Call({"mode=1600x1200x256", "choose=640x480x256"}),
                 machine.CallFiles("second", "")),
            Plus(Call({"data=none", "choose=800x600x256"}), machine.CallFiles("third", "")),
            Plus(Call({"data=none", "choose=1024x768x16"}),
                 machine.CallFiles("fourth", kDefaults))}),
      4);
  EXPECT_EQ(out.calls[0].result, "0");
  EXPECT_TRUE(out.calls[0].chooses.empty());
  EXPECT_EQ(out.calls[0].list, ListAround("1024x768 256 colours", "1024x768x256"));
  // The second call needs no detection; its requested mode is not offered and is dropped.
  EXPECT_EQ(out.calls[1].result, "0");
  EXPECT_EQ(out.calls[1].chooses, std::vector<std::string>{"6: " + kDetectedOffered});
  EXPECT_EQ(machine.CallTranscript("second"), "");
  EXPECT_EQ(out.calls[2].result, "0");
  EXPECT_FALSE(HasDialog(machine.CallTranscript("third"), 317));
  EXPECT_EQ(out.calls[3].result, "0");
  EXPECT_TRUE(HasDialog(machine.CallTranscript("fourth"), 317));

  EXPECT_EQ(
      machine.Scripts(),
      (std::vector<std::string>{
          kOneLineScript, "C:\\UTIL\\MONSEL.EXE /T:3\r\nC:\\TALVEN\\SVGA.EXE ON", kOneLineScript}));
  const std::vector<std::string> sessions = machine.Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0], kSession);
  EXPECT_NE(sessions[1].find("saved=yes"), std::string::npos) << sessions[1];
  EXPECT_EQ(sessions[2], kSession);
  // The start-up files were put back and their copies removed.
  EXPECT_EQ(machine.Read("drives/C/TALVEN/CONFIG.DSP"), "<missing>");
  EXPECT_EQ(machine.Read("drives/C/TALVEN/AUTOEXEC.DSP"), "<missing>");
}

// ---- The utility command --------------------------------------------------------------------

// A utility command whose program does not exist: no detection runs, and the call goes on
// with the mode data file at hand. The detection is no longer forced: the next call does
// not detect either.
// The missing-program box of dialog 316 has help: the host's help table gives window 1312
// its panel (1316), which the sample's help library holds. After the box the field reads
// "A:\" again.
TEST(PrimaryInstallTest, TheMissingProgramBoxHasHelp) {
  PrimaryMachine machine;
  const testsupport::ChildResult run = machine.Host(
      "317 check 530\n317 press 1\n316 type C:\\UTIL\\NOPE.EXE\n316 press 1\n"
      "box 1312 help\nbox 1312 press 1\n316 press 2\n317 press 2\n",
      {"primary"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(InOrder(machine.Transcript(),
                      {"dialog 316 open", "help window=1312 panel=1316",
                       "msgbox id=1312 style=0x6030 title=\"DOS SVGA Configuration Utility Not "
                       "Found\" text=\"The file C:\\\\UTIL\\\\NOPE.EXE does not exist.\" -> 1",
                       "dialog 316 end code=2", "dialog 317 end code=1"}))
      << machine.Transcript();
}

TEST(PrimaryInstallTest, MissingUtilityProgramSkipsTheDetectionAndClearsTheForce) {
  PrimaryMachine machine;
  machine.PutModeData(kDetected);
  machine.SessionWrites(kOther);
  const TestHostOutput out =
      RunCalls(machine,
               Join({Plus(Call({"utility=C:\\UTIL\\NOPE.EXE /T:3", "choose=640x480x256"}),
                          machine.CallFiles("first", "")),
                     Plus(Call({"choose=800x600x256"}), machine.CallFiles("second", ""))}),
               2);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(out.calls[i].result, "0") << i;
    EXPECT_EQ(out.calls[i].chooses, std::vector<std::string>{"6: " + kDetectedOffered}) << i;
    EXPECT_TRUE(out.calls[i].logs.empty()) << i;
  }
  EXPECT_EQ(machine.CallTranscript("first"), "");
  EXPECT_EQ(machine.CallTranscript("second"), "");
  EXPECT_TRUE(machine.Sessions().empty());
  EXPECT_FALSE(fs::exists(machine.OnC("TALVEN/SVGATMP.BAT")));
}

// The same without a mode data file: string 0 in the error box and in the log, 65535.
TEST(PrimaryInstallTest, MissingUtilityProgramWithoutModeDataFails) {
  PrimaryMachine machine;
  machine.SessionWrites(kDetected);
  const testsupport::ChildResult run =
      machine.Host("", {"primary", "--utility", "C:\\UTIL\\NOPE.EXE /T:3"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out, HostOutput(65535, SampleList()));
  EXPECT_EQ(machine.Transcript(),
            "alarm\nmsgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
            "text=\"The current hardware configuration does not support SVGA\" -> 1\n");
  EXPECT_EQ(machine.Log(),
            " 03/07/2026  14:05:09 The current hardware configuration does not support SVGA\n");
  EXPECT_TRUE(machine.Sessions().empty());
}

// A detection whose session ends well but leaves no mode data file has failed: 65535, no
// box on this unattended road, the log says why. It stays forced, so the next call detects
// again instead of taking the file that was put there meanwhile, and that file, older than
// the detection, is never read as its outcome: it is kept aside during the session and put
// back after it.
TEST(PrimaryInstallTest, DetectionWithoutModeDataFailsAndStaysForced) {
  PrimaryMachine machine;
  machine.Write("detected.pmi", kDetected);
  const TestHostOutput out =
      RunCalls(machine,
               Join({Plus(Call({"mode=1024x768x256"}), machine.CallFiles("first", "")),
                     Plus(Call({"data=" + (machine.Dir() / "detected.pmi").string()}),
                          machine.CallFiles("second", ""))}),
               2);
  for (const auto& call : out.calls) {
    EXPECT_EQ(call.result, "65535");
    EXPECT_EQ(call.list, SampleList());
    EXPECT_EQ(call.logs, std::vector<std::string>{"SVGADATA.PMI error:rc=2"});
  }
  EXPECT_NE(machine.CallTranscript("first").find("dialog 315 end code=1"), std::string::npos)
      << machine.CallTranscript("first");
  EXPECT_EQ(machine.CallTranscript("first").find("alarm"), std::string::npos);
  EXPECT_EQ(machine.Sessions().size(), 2u);
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGADATA.PMI"), kDetected);
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGADATA.OLD"), "<missing>");
}

// A good detection, then one that fails after its tool wrote part of a file: the good
// file is back in place, and an install that goes on with the mode data at hand (its
// utility program is missing, so no detection runs) is offered what the good detection
// found. After a good detection the kept copy is gone once the new file is read.
TEST(PrimaryInstallTest, FailedDetectionAfterAGoodOneLeavesTheGoodModeDataInPlace) {
  PrimaryMachine machine;
  machine.SessionWrites(kDetected);
  const testsupport::ChildResult good =
      machine.Host("", {"--quiet", "primary", "--mode", "1024x768x256"});
  EXPECT_EQ(good.exitStatus, 0) << good.err;
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGADATA.PMI"), kDetected);
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGADATA.OLD"), "<missing>");

  machine.SessionWrites("Graphics Mode: 640x4");
  machine.SessionEndsWith(3);
  const testsupport::ChildResult failed =
      machine.Host("", {"--quiet", "primary", "--mode", "1024x768x256"});
  EXPECT_EQ(failed.exitStatus, 1) << failed.err;
  const std::string log = machine.Log();
  EXPECT_TRUE(log.ends_with(" SVGA.EXE error:rc=3\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGADATA.PMI"), kDetected);
  EXPECT_EQ(machine.Read("drives/C/TALVEN/SVGADATA.OLD"), "<missing>");

  const testsupport::ChildResult atHand =
      machine.Host("choose 800x600x256\n", {"primary", "--utility", "C:\\UTIL\\NOPE.EXE /T:3"});
  EXPECT_EQ(atHand.exitStatus, 0) << atHand.err;
  EXPECT_EQ(atHand.out, HostOutput(0, ListAround("800x600 256 colours", "800x600x256")));
  EXPECT_NE(atHand.err.find("ChooseMode: 6 modes offered: " + kDetectedOffered), std::string::npos)
      << atHand.err;
  EXPECT_EQ(machine.Sessions().size(), 2u);
}

// ---- Dialog 317 -----------------------------------------------------------------------------

// Cancel in dialog 317: 65535, no message, the list as it was; the detection is still
// forced, so the next call asks again although the mode data file is readable. Each
// detection loads the module's file once more.
TEST(PrimaryInstallTest, CancelInDialog317LeavesTheDetectionForced) {
  PrimaryMachine machine;
  machine.PutModeData(kDetected);
  machine.SessionWrites(kDetected);
  const TestHostOutput out =
      RunCalls(machine,
               Join({Plus(Call({"choose=640x480x16"}), machine.CallFiles("first", "317 press 2\n")),
                     Plus(Call({"choose=640x480x16"}), machine.CallFiles("second", kDefaults))}),
               2);
  EXPECT_EQ(out.calls[0].result, "65535");
  EXPECT_TRUE(out.calls[0].chooses.empty());
  EXPECT_TRUE(out.calls[0].logs.empty());
  EXPECT_EQ(out.calls[0].list, SampleList());
  EXPECT_TRUE(
      InOrder(machine.CallTranscript("first"), {"dialog 317 open", "dialog 317 end code=1"}));
  EXPECT_EQ(machine.CallTranscript("first").find("msgbox"), std::string::npos);
  EXPECT_FALSE(HasDialog(machine.CallTranscript("first"), 315));

  EXPECT_EQ(out.calls[1].result, "0");
  EXPECT_TRUE(InOrder(machine.CallTranscript("second"),
                      {"dialog 317 open", "dialog 317 end code=0", "dialog 315 end code=0"}));
  EXPECT_EQ(out.calls[1].list, ListAround("640x480 16 colours", "640x480x16"));
  EXPECT_EQ(machine.Sessions().size(), 1u);
  EXPECT_EQ(out.loads, "3");
}

// ---- Failures -------------------------------------------------------------------------------

// No host entry that the hardware supports, an empty list, a list of plain entries: the log
// line without a box, 65535, the list as it was.
TEST(PrimaryInstallTest, NoSupportedEntryIsLoggedWithoutABox) {
  struct Case {
    const char* name;
    std::string package;  // "" keeps the sample's
    std::string detected;
    std::string list;  // the primary list printed
  };
  const std::vector<Case> cases = {
      {"nothing supported", "", "Graphics Mode: 320x200x256.\r\nGraphics Mode: 1600x1200x256.\r\n",
       SampleList()},
      {"empty list", "[[secondary]]\nname = \"Secondary display driver\"\n", kDetected, ""},
      {"plain entries only",
       "[[primary]]\nname = \"SVGA\"\n[[primary]]\nname = \"SVGA display fonts\"\n", kDetected,
       "SVGA\t\nSVGA display fonts\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrimaryMachine machine;
    machine.SessionWrites(c.detected);
    if (!c.package.empty())
      machine.Write("package/package.toml", c.package);
    const testsupport::ChildResult run = machine.Host(kDefaults, {"--quiet", "primary"});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find("secondary:")), "result 65535\nprimary:\n" + c.list);
    EXPECT_EQ(machine.Log(), " 03/07/2026  14:05:14 ERROR: High resolution mode not supported\n");
    const std::string transcript = machine.Transcript();
    EXPECT_EQ(transcript.find("msgbox"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("choose"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("dialog 315 end code=0"), std::string::npos) << transcript;
  }
}

// ChooseMode's own nonzero code is the result, and the list stays as it was: the test
// host's 7, and kelmaris-host's 1223 for a cancelled choice.
TEST(PrimaryInstallTest, ChooseModeCodeIsReturnedAndTheListKept) {
  PrimaryMachine machine;
  machine.PutModeData(kDetected);
  machine.SessionWrites(kDetected);
  const TestHostOutput out =
      RunCalls(machine, Plus(Call({"choose=code:7"}), machine.CallFiles("first", kDefaults)), 1);
  EXPECT_EQ(out.calls[0].result, "7");
  EXPECT_EQ(out.calls[0].chooses, std::vector<std::string>{"6: " + kDetectedOffered});
  EXPECT_EQ(out.calls[0].list, SampleList());
  EXPECT_EQ(machine.CallTranscript("first").find("msgbox"), std::string::npos);

  const testsupport::ChildResult run = machine.Host(kDefaults, {"--quiet", "primary"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, HostOutput(1223, SampleList()));
  EXPECT_NE(machine.Transcript().find("choose mode title=\"Display mode\" -> cancelled"),
            std::string::npos)
      << machine.Transcript();
  EXPECT_EQ(machine.Log(), "");
}

// GetInstallEntries fails: 65535 before anything else happens, and the copy of the
// requested mode made before it stays, so the next call takes the unattended branch.
TEST(PrimaryInstallTest, FailingGetInstallEntriesKeepsTheRequestedModeCopy) {
  PrimaryMachine machine;
  machine.SessionWrites(kDetected);
  const TestHostOutput out = RunCalls(
      machine,
      Join({Plus(Call({"entries=fail", "mode=1024x768x256"}), machine.CallFiles("first", "")),
            Plus(Call({}), machine.CallFiles("second", ""))}),
      2);
  EXPECT_TRUE(out.calls[0].entries);
  EXPECT_EQ(out.calls[0].result, "65535");
  EXPECT_TRUE(out.calls[0].chooses.empty());
  EXPECT_TRUE(out.calls[0].logs.empty());
  EXPECT_EQ(out.calls[0].list, SampleList());
  EXPECT_EQ(machine.CallTranscript("first"), "");

  EXPECT_EQ(out.calls[1].result, "0");
  EXPECT_TRUE(out.calls[1].chooses.empty());
  EXPECT_EQ(out.calls[1].list, ListAround("1024x768 256 colours", "1024x768x256"));
  EXPECT_FALSE(HasDialog(machine.CallTranscript("second"), 317));
  EXPECT_EQ(machine.Sessions().size(), 1u);
}

// The module's own file cannot be loaded for its resources: string 2's box, its text read
// from the string table compiled into the module's image, its log line, 65535, and no
// dialog.
TEST(PrimaryInstallTest, FailingResourceModuleShowsString2) {
  PrimaryMachine machine({Backend::Command, {{"LoadModule", 126}}});
  machine.SessionWrites(kDetected);
  const testsupport::ChildResult run = machine.Host(kDefaults, {"--quiet", "primary"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out, HostOutput(65535, SampleList()));
  EXPECT_EQ(machine.Transcript(),
            "alarm\nmsgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
            "text=\"Unable to resolve module handle\" -> 1\n");
  EXPECT_EQ(machine.Log(), " 03/07/2026  14:05:09 Unable to resolve module handle\n");
  EXPECT_TRUE(machine.Sessions().empty());
}

// A detection that fails: after dialog 317 the user sees string 1; on the unattended
// branches (requested mode, utility command) nothing is shown. The tool's code is logged in
// every case, and the result is 65535.
// The three roads of a detection: dialog 317, and the two unattended ones. box: whether a
// failed detection shows string 1 there.
struct DetectionBranch {
  const char* name;
  std::string answers;
  std::vector<std::string> args;
  bool box;
};

const std::vector<DetectionBranch> kBranches = {
    {"dialog 317", kDefaults, {"primary"}, true},
    {"requested mode", "", {"primary", "--mode", "1024x768x256"}, false},
    {"utility command", "", {"primary", "--utility", "C:\\UTIL\\MONSEL.EXE /T:3"}, false},
};

TEST(PrimaryInstallTest, FailedDetectionShowsString1OnlyAfterDialog317) {
  const std::string box =
      "msgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
      "text=\"Unable to determine hardware configuration\" -> 1";
  for (const DetectionBranch& c : kBranches) {
    SCOPED_TRACE(c.name);
    PrimaryMachine machine;
    machine.Write("drives/C/UTIL/MONSEL.EXE", "stand-in\r\n");
    machine.PutModeData(kDetected);
    machine.SessionEndsWith(3);
    const testsupport::ChildResult run = machine.Host(c.answers, Plus({"--quiet"}, c.args));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out, HostOutput(65535, SampleList()));
    const std::string transcript = machine.Transcript();
    EXPECT_NE(transcript.find("dialog 315 end code=1"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(box) != std::string::npos, c.box) << transcript;
    EXPECT_EQ(transcript.find("choose"), std::string::npos) << transcript;
    const std::string log = machine.Log();
    EXPECT_NE(log.find("SVGA.EXE error:rc=3\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to determine hardware configuration") != std::string::npos, c.box)
        << log;
    EXPECT_EQ(machine.Sessions().size(), 1u);
  }
}

// The detection lock cannot be had (here: the queue service fails with 8): the failure is
// logged, and shown as a failed detection of the call's branch is, with string 1 on the road
// of dialog 317 (before 317 opens, since the lock comes before the script) and without a box
// on the unattended branches. No dialog, no script, no session; 65535.
TEST(PrimaryInstallTest, DetectionLockFailureIsLoggedAndShownOnlyOnTheRoadOfDialog317) {
  const std::string box =
      "alarm\nmsgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
      "text=\"Unable to determine hardware configuration\" -> 1\n";
  for (const DetectionBranch& c : kBranches) {
    SCOPED_TRACE(c.name);
    PrimaryMachine machine({Backend::Command, {{"CreateQueue", 8}}});
    machine.Write("drives/C/UTIL/MONSEL.EXE", "stand-in\r\n");
    machine.PutModeData(kDetected);
    machine.SessionWrites(kDetected);
    const testsupport::ChildResult run = machine.Host(c.answers, Plus({"--quiet"}, c.args));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(run.out, HostOutput(65535, SampleList()));
    EXPECT_EQ(machine.Transcript(), c.box ? box : "");
    EXPECT_EQ(machine.Log(),
              " 03/07/2026  14:05:09 Detection lock error:rc=8\n" +
                  std::string(c.box ? " 03/07/2026  14:05:09 Unable to determine hardware "
                                      "configuration\n"
                                    : ""));
    EXPECT_TRUE(machine.Sessions().empty());
    EXPECT_FALSE(fs::exists(machine.OnC("TALVEN/SVGATMP.BAT")));
  }
}

// The script cannot be written on the unattended branch (no SVGA.EXE along PATH): string 1,
// no detection dialog, no session.
TEST(PrimaryInstallTest, UnwrittenScriptOnTheRequestedModeBranchShowsString1) {
  PrimaryMachine machine;
  fs::remove(machine.OnC("TALVEN/SVGA.EXE"));
  machine.PutModeData(kDetected);
  const testsupport::ChildResult run =
      machine.Host("", {"--quiet", "primary", "--mode", "1024x768x256"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out, HostOutput(65535, SampleList()));
  EXPECT_EQ(machine.Transcript(),
            "alarm\nmsgbox id=402 style=0x5040 title=\"SVGA Installation Error\" "
            "text=\"Unable to determine hardware configuration\" -> 1\n");
  EXPECT_EQ(machine.Log(), " 03/07/2026  14:05:09 Unable to determine hardware configuration\n");
  EXPECT_TRUE(machine.Sessions().empty());
  EXPECT_FALSE(fs::exists(machine.OnC("TALVEN/SVGATMP.BAT")));
}

// Dialogs that cannot be run: with RunModalDialog failing (8, not enough memory), dialog 317
// never opens and its code is the sequence's failure: 65535, the list as it was, no
// detection; the windowing fault acts as the operating system's faults do.
TEST(PrimaryInstallTest, FailingRunModalDialogOpensNoDialogAndFails) {
  PrimaryMachine machine({Backend::Command, {{"RunModalDialog", 8}}});
  machine.PutModeData(kDetected);
  machine.SessionWrites(kDetected);
  const testsupport::ChildResult run = machine.Host(kDefaults, {"--quiet", "primary"});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.out, HostOutput(65535, SampleList()));
  EXPECT_FALSE(HasDialog(machine.Transcript(), 317)) << machine.Transcript();
  EXPECT_FALSE(HasDialog(machine.Transcript(), 315)) << machine.Transcript();
  EXPECT_EQ(machine.Transcript().find("choose"), std::string::npos) << machine.Transcript();
  EXPECT_TRUE(machine.Sessions().empty());
}

}  // namespace
}  // namespace primary_test
