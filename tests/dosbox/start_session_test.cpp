// StartSession on the dosbox backend: the request as the detection thread fills it, and the
// termination notice with the session's errorlevel on the queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dosbox_machine.h"
#include "platform/os_services.h"

namespace {

using dosbox_test::DosboxMachine;
using dosbox_test::MachineOptions;

struct Ended {
  TvResult start = 0;
  uint16_t result = 0;
};

// Starts COMMAND.COM /C C:\TALVEN\SVGATMP.BAT as a related full-screen session and reads
// its termination notice.
Ended RunThroughStartSession(const DosboxMachine& machine) {
  talven::SelectMachine(machine.Dir());
  Ended ended;
  TvQueue queue = 0;
  EXPECT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, "\\queues\\dosboxtest.que"), 0u);
  char program[] = "C:\\TALVEN\\MDOS\\COMMAND.COM";
  char inputs[] = "/C C:\\TALVEN\\SVGATMP.BAT";
  SessionStartRequest request;
  std::memset(&request, 0, sizeof request);
  request.length = sizeof request;
  request.related = TV_SESSION_RELATED;
  request.foreground = TV_SESSION_FOREGROUND;
  request.title = "COMMAND.COM";
  request.program = program;
  request.inputs = inputs;
  request.termQueue = "\\queues\\dosboxtest.que";
  request.sessionType = TV_SESSION_DOS_FULLSCREEN;
  uint32_t sessionId = 0;
  uint32_t processId = 0;
  ended.start = StartSession(&request, &sessionId, &processId);
  if (ended.start == 0) {
    EXPECT_NE(processId, 0u);
    // Until the notice: the backend ends every session within its run limit.
    for (;;) {
      uint32_t requestWord = 1;
      uint32_t length = 0;
      void* data = nullptr;
      TvResult rc = ReadQueue(queue, &requestWord, &length, &data, TV_QUEUE_WAIT);
      EXPECT_EQ(rc, 0u);
      if (rc != 0)
        break;
      if (requestWord != 0)
        continue;
      EXPECT_GE(length, sizeof(TerminationNotice));
      TerminationNotice notice;
      std::memcpy(&notice, data, sizeof notice);
      EXPECT_EQ(notice.sessionId, static_cast<uint16_t>(sessionId));
      ended.result = notice.resultCode;
      break;
    }
  }
  CloseQueue(queue);
  return ended;
}

class StartSessionOnDosbox : public ::testing::Test {
 protected:
  void SetUp() override { dosbox_test::MakeHeadless(); }

  // The interpreter file that StartSession checks for (DOSBox's shell runs the command),
  // and the tool.
  static void Prepare(const DosboxMachine& machine, const std::string& script) {
    machine.WriteOnDrive("C:\\TALVEN\\MDOS\\COMMAND.COM", "DOSBox's shell stands in for it");
    machine.InstallDosProgram("SVGA.EXE", "C:\\TALVEN\\SVGA.EXE");
    machine.WriteOnDrive("C:\\TALVEN\\SVGATMP.BAT", script);
  }
};

TEST_F(StartSessionOnDosbox, NoticeCarriesTheToolsErrorlevel) {
  struct Case {
    const char* adapter;
    const char* script;
    uint16_t result;
  };
  for (Case c : {Case{"svga_s3", "C:\\TALVEN\\SVGA.EXE ON INIT", 0},
                 Case{"vgaonly", "C:\\TALVEN\\SVGA.EXE ON INIT", 2},
                 Case{"svga_s3", "C:\\TALVEN\\SVGA.EXE OFF", 1}}) {
    SCOPED_TRACE(std::string(c.adapter) + " " + c.script);
    MachineOptions options;
    options.dosboxMachine = c.adapter;
    DosboxMachine machine(options);
    Prepare(machine, c.script);
    Ended ended = RunThroughStartSession(machine);
    ASSERT_EQ(ended.start, 0u);
    EXPECT_EQ(ended.result, c.result);
    EXPECT_EQ(machine.ExistsOnDrive("C:\\TALVEN\\SVGADATA.PMI"), c.result == 0);
  }
}

TEST_F(StartSessionOnDosbox, MissingDosboxIsAStartError) {
  MachineOptions options;
  options.dosbox = "/nonexistent/dosbox";
  DosboxMachine machine(options);
  Prepare(machine, "C:\\TALVEN\\SVGA.EXE ON INIT");
  EXPECT_EQ(RunThroughStartSession(machine).start, TV_ERROR_SMG_SESSION_NOT_STARTED);
}

}  // namespace
