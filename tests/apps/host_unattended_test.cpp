// kelmaris-host run by a script or a service: no terminal, no display, no answers file
// (front end "none"), and its result as JSON (--json), checked against the schema of
// docs/host-result.schema.json with Debian's python3-jsonschema.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/apps/sample_copy.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

namespace hosttest {
namespace {

using testsupport::ChildResult;
using testsupport::RunChild;
using testsupport::TempDir;
using Json = nlohmann::json;

namespace fs = std::filesystem;

const std::string kTwoModes = "Graphics Mode: 640x480x256.\r\nGraphics Mode: 800x600x256.\r\n";

bool HaveDosbox() {
  return RunChild("dosbox", {"--version"}, 30).exitStatus == 0;
}

// The sample's lists before any install, and after one of 1024x768x256.
const std::string kUntouched =
    "primary:\n" + SamplePrimaryLines() +
    "secondary:\nSecondary display driver\t\nSecondary display fonts\t\n";

// A requested mode that the detection settles asks nothing: with no terminal, display or
// answers file the install runs to its end. DOSBox runs the real SVGA.EXE on a copy of the
// sample with this build's DOS programs, as an administrator prepares one.
TEST(UnattendedTest, ARequestedModeInstallsWithoutAnAnswersFile) {
  if (!HaveDosbox())
    GTEST_SKIP() << "DOSBox is not installed (scripts/bootstrap.sh installs it)";
  testsupport::TestMachine machine("kelmaris-unattended");
  machine.CopySample();
  machine.InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
  const std::string config = machine.ReadOnDrive("C:\\CONFIG.SYS");
  const std::string autoexec = machine.ReadOnDrive("C:\\AUTOEXEC.BAT");
  const ChildResult run =
      RunChild(kHost, {"--machine", machine.Dir().string(), "primary", "--mode", "1024x768x256"},
               240, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, kInstalled1024x768x256) << run.err;
  EXPECT_NE(run.err.find("kelmaris-host: front end: none"), std::string::npos) << run.err;
  EXPECT_EQ(LastLine(run.err), "kelmaris-host: installed: 1024x768, 256 colours");
  // Dialog 315 waited for the detection as in every run; nothing was asked.
  const std::string transcript = machine.Transcript();
  EXPECT_NE(transcript.find("dialog 315 open"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("dialog 315 end code=0"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("unanswered"), std::string::npos) << transcript;
  EXPECT_EQ(machine.ReadOnDrive("C:\\CONFIG.SYS"), config);
  EXPECT_EQ(machine.ReadOnDrive("C:\\AUTOEXEC.BAT"), autoexec);
}

// A run that needs an answer stops at its first question: the module's result and the
// lists as they are on stdout, the window and what to give on stderr (with --quiet too),
// exit status 2.
TEST(UnattendedTest, AQuestionStopsTheRunAndNamesWhatToGive) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string resultLine;
    std::string window;      // as the closing line names it
    std::string transcript;  // the transcript's line for the refusal
    bool sessionRan;
  };
  const std::vector<Case> cases = {
      {"the utility choice of a first install",
       {"primary"},
       "result 65535",
       "dialog 317 \"Monitor Configuration/Selection Utility\"",
       "unanswered dialog 317",
       false},
      {"a requested mode the hardware does not drive",
       {"primary", "--mode", "1600x1200x256"},
       "result 1223",
       "the mode choice \"Display mode\"",
       "unanswered choose mode",
       true},
      {"a secondary install",
       {"secondary"},
       "result 65535",
       "the monitor choice \"Monitor type\"",
       "unanswered choose monitor",
       false},
      {"front end none asked for",
       {"--frontend", "none", "primary"},
       "result 65535",
       "dialog 317 \"Monitor Configuration/Selection Utility\"",
       "unanswered dialog 317",
       false},
      {"a selected secondary install",
       {"--quiet", "secondary", "--selected"},
       "result 1223",
       "the adapter choice \"Display adapter\"",
       "unanswered choose adapter",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCopy machine("");
    machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    UseCommandSession(machine, kTwoModes);
    const ChildResult run = machine.RunUnattended(c.args);
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_EQ(run.out, c.resultLine + "\n" + kUntouched);
    const std::string last = LastLine(run.err);
    EXPECT_EQ(last.substr(0, last.find(" waits")), "kelmaris-host: unanswered: " + c.window);
    for (const char* part : {"--answers FILE", "docs/windowing.md", "nothing was changed"})
      EXPECT_NE(last.find(part), std::string::npos) << part << "\n" << last;
    const std::vector<std::string> lines = machine.TranscriptLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.transcript), 1) << machine.Transcript();
    EXPECT_EQ(machine.Transcript().find("session ") != std::string::npos, c.sessionRan)
        << machine.Transcript();
    // Nothing asked for was taken as an answer: no hint, no check of the machine.
    EXPECT_EQ(run.err.find("hint:"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("check:"), std::string::npos) << run.err;
  }
}

// --frontend's help promises what a run without a person gets: the front end that the
// runs above report.
TEST(UnattendedTest, TheHelpSaysWhatARunWithoutAPersonGets) {
  const ChildResult help = RunChild(kHost, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  std::string text;  // the help's words, whatever its line breaks
  for (char c : help.out) {
    if (c == '\n' || c == ' ') {
      if (!text.empty() && text.back() != ' ')
        text += ' ';
    } else {
      text += c;
    }
  }
  for (const char* promise : {"script, terminal, gui or none",
                              "else script with the machine's answers for demo, none for the "
                              "other commands",
                              "a question ends the run with exit status 2"}) {
    EXPECT_NE(text.find(promise), std::string::npos) << promise << "\n" << help.out;
  }
}

// The stand-in's counterpart of the DOSBox run: a requested mode that the detection
// settles, with every other way of asking around it left alone.
TEST(UnattendedTest, ARequestedModeAsksNothingOnTheStandInSession) {
  SampleCopy machine("");
  machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
  UseCommandSession(machine, kTwoModes);
  const ChildResult run = machine.RunUnattended({"--quiet", "primary", "--mode", "800x600x256"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "result 0");
  EXPECT_NE(run.out.find("CSVGA800x600 256 colours\t\n800x600 256 colours\t800x600x256\n"),
            std::string::npos)
      << run.out;
}

// ---- --json --------------------------------------------------------------------------------

const fs::path kSchema = fs::path(KELMARIS_SOURCE_DIR) / "docs" / "host-result.schema.json";
const fs::path kValidator =
    fs::path(KELMARIS_SOURCE_DIR) / "tests" / "support" / "validate_json.py";

// One run's object: stdout is that one line and nothing else.
Json TheObject(const ChildResult& run) {
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_TRUE(run.out.ends_with("\n")) << run.out;
  return Json::parse(run.out);
}

// Every way a run can end, each as one JSON object whose fields say what the prose says;
// then all of them against the schema, in one validator run.
TEST(JsonResultTest, EveryEndingValidatesAgainstTheSchema) {
  struct Case {
    const char* name;
    std::string answers;  // "-": none (front end none)
    std::vector<std::string> args;
    int sessionResult;
    std::function<void(SampleCopy&)> prepare;
    int exitStatus;
    std::function<void(const Json&, const SampleCopy&)> check;
  };
  const auto none = [](SampleCopy&) {};
  const std::vector<Case> cases = {
      {"a requested mode installed",
       "-",
       {"primary", "--mode", "800x600x256"},
       0,
       none,
       0,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["outcome"], "installed");
         EXPECT_EQ(j["result"], 0);
         EXPECT_EQ(j["result_meaning"], "success");
         EXPECT_EQ(j["front_end"], "none");
         EXPECT_EQ(j["requested_mode"], "800x600x256");
         EXPECT_EQ(j["mode"], "800x600x256");
         EXPECT_EQ(j["closing"], "installed: 800x600, 256 colours");
         // The module settled the request itself: the host was offered nothing.
         EXPECT_TRUE(j["offered_modes"].is_null());
         EXPECT_TRUE(j["lists_changed"].get<bool>());
         EXPECT_EQ(j["lists"]["primary"][0],
                   (Json{{"name", "CSVGA800x600 256 colours"}, {"mode", nullptr}}));
         EXPECT_EQ(j["lists"]["primary"][1],
                   (Json{{"name", "800x600 256 colours"}, {"mode", "800x600x256"}}));
         EXPECT_EQ(j["lists"]["primary"].size(), 4u);
       }},
      {"a mode chosen from the offered ones",
       "317 check 529\n317 press 1\nchoose 640x480x256\n",
       {"primary"},
       0,
       none,
       0,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["front_end"], "script");
         EXPECT_EQ(j["offered_modes"], (Json{"640x480x256", "800x600x256"}));
         EXPECT_EQ(j["mode"], "640x480x256");
         EXPECT_TRUE(j["requested_mode"].is_null());
       }},
      {"dialog 317 cancelled",
       "317 close\n",
       {"primary"},
       0,
       none,
       1,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["outcome"], "cancelled");
         EXPECT_EQ(j["result"], 65535);
         EXPECT_EQ(j["closing"], "cancelled: nothing was changed");
         EXPECT_TRUE(j["mode"].is_null());
         EXPECT_FALSE(j["lists_changed"].get<bool>());
         EXPECT_EQ(j["lists"]["primary"].size(), 19u);
       }},
      {"the detection failed",
       "317 check 529\n317 press 1\n",
       {"primary"},
       2,
       none,
       1,
       [](const Json& j, const SampleCopy& m) {
         EXPECT_EQ(j["outcome"], "failed");
         EXPECT_EQ(j["result"], 65535);
         // The log lines of this run, as the log file holds them.
         const std::vector<std::string> log = m.LogLines();
         EXPECT_EQ(j["log"], Json(log));
         ASSERT_EQ(log.size(), 2u);
         EXPECT_TRUE(log[0].ends_with(" SVGA.EXE error:rc=2")) << log[0];
         EXPECT_EQ(j["hints"].size(), 1u);
         EXPECT_TRUE(j["hints"][0].get<std::string>().starts_with("SVGA.EXE found no display"));
         EXPECT_TRUE(j["closing"].get<std::string>().starts_with(
             "failed: Unable to determine hardware configuration; nothing was changed"));
       }},
      {"a question with no one to ask",
       "-",
       {"primary"},
       0,
       none,
       2,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["outcome"], "unanswered");
         EXPECT_EQ(j["result"], 65535);
         EXPECT_EQ(j["unanswered"], (Json::array({{{"window", "dialog 317"},
                                                   {"title",
                                                    "Monitor Configuration/Selection "
                                                    "Utility"}}})));
       }},
      {"an answers file that does not fit",
       "317 press 77\n",
       {"primary"},
       0,
       none,
       3,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["outcome"], "stuck");
         EXPECT_TRUE(j["result"].is_null());
         EXPECT_TRUE(j["called"].get<bool>());
         EXPECT_TRUE(j["closing"].get<std::string>().starts_with(
             "stuck: the answers file does not fit dialog 317"));
       }},
      {"a package that does not read",
       "-",
       {"--package", "/nonexistent/package.toml", "primary"},
       0,
       none,
       2,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["outcome"], "not-run");
         EXPECT_FALSE(j["called"].get<bool>());
         EXPECT_TRUE(j["entry_point"].is_null());
         EXPECT_EQ(j["closing"], "/nonexistent/package.toml: no such package file");
       }},
      // An adapter file of a DOS editor, in code page 850: its text is not UTF-8, and is
      // carried as its code page 850 characters.
      {"an adapter text in code page 850",
       "adapter 1\nmonitor 1\n",
       {"secondary", "--selected"},
       0,
       [](SampleCopy& m) { m.Write("package/ADAPTER.CFG", "adapter = Carte vid\x82o S3\r\n"); },
       0,
       [](const Json& j, const SampleCopy&) {
         EXPECT_EQ(j["adapter"], "Carte vid\xC3\xA9o S3");
         EXPECT_EQ(j["lists"]["secondary"][0]["name"], "Carte vid\xC3\xA9o S3");
         EXPECT_EQ(j["closing"], "installed: the secondary entries now name Carte vid\xC3\xA9o S3");
       }},
  };
  TempDir results;
  const fs::path all = results.Path() / "results.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleCopy machine(c.answers == "-" ? "" : c.answers);
    machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
    UseCommandSession(machine, kTwoModes, c.sessionResult);
    c.prepare(machine);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildResult run = c.answers == "-" ? machine.RunUnattended(args) : machine.Run(args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    const Json object = TheObject(run);
    EXPECT_EQ(object["exit_status"], c.exitStatus);
    EXPECT_EQ(object["schema"], 1);
    EXPECT_GE(object["seconds"].get<double>(), 0.0);
    // The closing line is the prose one, word for word (an error before the call: its
    // message), where the prose is UTF-8 already.
    const std::string last = LastLine(run.err);
    const std::string closing = object["closing"];
    if (std::all_of(last.begin(), last.end(), [](unsigned char c) { return c < 0x80; })) {
      EXPECT_TRUE(last.ends_with(closing)) << last;
    }
    if (object["called"].get<bool>()) {
      EXPECT_EQ(object["machine"], machine.Dir().string());
    }
    c.check(object, machine);
    std::ofstream(all, std::ios::app) << run.out;
  }
  const ChildResult valid = RunChild(
      KELMARIS_PYTHON3, {kValidator.string(), "--exact-keys", kSchema.string(), all.string()});
  if (valid.exitStatus == 77)
    GTEST_SKIP() << valid.err;
  EXPECT_EQ(valid.exitStatus, 0) << valid.out << valid.err;
}

// The schema refuses what it must: a validator that passed anything would pass the test
// above as well.
TEST(JsonResultTest, TheSchemaRefusesAnObjectThatBreaksIt) {
  SampleCopy machine("");
  machine.Write("drives/C/TALVEN/SVGA.EXE", "stand-in\r\n");
  UseCommandSession(machine, kTwoModes);
  const ChildResult run = machine.RunUnattended({"--json", "primary", "--mode", "800x600x256"});
  Json object = TheObject(run);
  TempDir dir;
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> breaks = {
      {"an installed run with a nonzero result", [](Json& j) { j["result"] = 65535; }},
      {"an unknown outcome", [](Json& j) { j["outcome"] = "done"; }},
      {"a field gone", [](Json& j) { j.erase("closing"); }},
      {"an entry without its mode", [](Json& j) { j["lists"]["primary"][0].erase("mode"); }},
      {"another schema", [](Json& j) { j["schema"] = 2; }},
  };
  for (const auto& [what, change] : breaks) {
    SCOPED_TRACE(what);
    Json broken = object;
    change(broken);
    const fs::path file = dir.Path() / "broken.json";
    std::ofstream(file, std::ios::trunc) << broken.dump() << '\n';
    const ChildResult valid =
        RunChild(KELMARIS_PYTHON3, {kValidator.string(), kSchema.string(), file.string()});
    if (valid.exitStatus == 77)
      GTEST_SKIP() << valid.err;
    EXPECT_EQ(valid.exitStatus, 1) << valid.out << valid.err;
  }
}

}  // namespace
}  // namespace hosttest
