// Named queues, and sessions on the command backend whose end comes back as the
// termination notice: a result through the result file (40000), an exit status, a killed
// session.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/os_services.h"
#include "probe_runner.h"
#include "session_support.h"
#include "system/os/queues.h"
#include "system/os/test_hooks.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

// Exercises the queue calls and StartSession against a TestMachine that each test builds and
// passes to Select before its first call. Tests that expect a notice create the queue before
// StartSession, because the request names it and an unknown queue is refused; they then block in
// ReadWaiting and decode the element with NoticeOf. Two tables feed the parameterised tests: shell
// scripts with the result code their end must give, and single-field changes with the code that
// must refuse them. RunProbe supplies a second process where a name has to be held or released
// machine-wide. Bytes views a text without its terminating zero.
std::span<const uint8_t> Bytes(const char* text) {
  return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

// The queue is created under one spelling and written under three: other case, the same, and
// forward slashes. All have to reach the same queue for the reads to find three elements in order.
TEST(Queues, ElementsComeOutInTheOrderWritten) {
  TestMachine m = StandardMachine();
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, "\\queues\\order.que"), 0u);
  ASSERT_EQ(talven::WriteQueue("\\QUEUES\\ORDER.QUE", 5, Bytes("first")), 0u);
  ASSERT_EQ(talven::WriteQueue("\\queues\\order.que", 0, Bytes("second")), 0u);
  ASSERT_EQ(talven::WriteQueue("/queues/Order.Que", 7, {}), 0u);
  const struct {
    uint32_t word;
    const char* data;
  } expected[] = {{5, "first"}, {0, "second"}, {7, ""}};
  for (const auto& e : expected) {
    // 99 is none of the expected words or lengths, so a read that returns 0 without filling these
    // in fails, even for the elements whose word or length is 0.
    uint32_t word = 99, length = 99;
    void* data = nullptr;
    ASSERT_EQ(ReadQueue(queue, &word, &length, &data, TV_QUEUE_NOWAIT), 0u);
    EXPECT_EQ(word, e.word);
    ASSERT_EQ(length, std::strlen(e.data));
    // Holds for the empty third element too: a length of 0 still comes with a data pointer that is
    // not null.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), length), e.data);
  }
  uint32_t word, length;
  void* data;
  EXPECT_EQ(ReadQueue(queue, &word, &length, &data, TV_QUEUE_NOWAIT), TV_ERROR_QUE_EMPTY);
  EXPECT_EQ(CloseQueue(queue), 0u);
}

TEST(Queues, NamesAndHandles) {
  TestMachine m = StandardMachine();
  Select(m);
  TvQueue queue = 0, other = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  // The names differ in case alone, so this is a duplicate. The failed create must also leave the
  // first queue usable, which the close further down confirms.
  EXPECT_EQ(CreateQueue(&other, TV_QUEUE_FIFO, "\\QUEUES\\KELMARIS.QUE"), TV_ERROR_QUE_DUPLICATE);
  // Among these are a name without the leading backslash, a prefix with nothing after it, another
  // prefix, a wildcard, a step to the parent directory and a device name.
  for (const char* bad : {"queues\\x", "\\queues\\", "\\other\\x", "\\queues\\a*b",
                          "\\queues\\..\\x", "\\queues\\nul", ""}) {
    EXPECT_EQ(CreateQueue(&other, TV_QUEUE_FIFO, bad), TV_ERROR_QUE_INVALID_NAME) << bad;
  }
  EXPECT_EQ(CreateQueue(&other, 1, "\\queues\\lifo"), TV_ERROR_INVALID_PARAMETER);
  // Writing goes by name and reading by handle, so a queue that is not there gives a different
  // code for each: the name does not exist here, the handle is invalid after the close below.
  EXPECT_EQ(talven::WriteQueue("\\queues\\none", 0, {}), TV_ERROR_QUE_NAME_NOT_EXIST);
  ASSERT_EQ(CloseQueue(queue), 0u);
  EXPECT_EQ(CloseQueue(queue), TV_ERROR_QUE_INVALID_HANDLE);
  uint32_t word, length;
  void* data;
  EXPECT_EQ(ReadQueue(queue, &word, &length, &data, TV_QUEUE_NOWAIT), TV_ERROR_QUE_INVALID_HANDLE);
  EXPECT_EQ(talven::WriteQueue(kQueueName, 0, {}), TV_ERROR_QUE_NAME_NOT_EXIST);
  // Once closed, the name is free again.
  ASSERT_EQ(CreateQueue(&other, TV_QUEUE_FIFO, kQueueName), 0u);
  EXPECT_EQ(CloseQueue(other), 0u);
}

// The name is held for the whole machine: another process of it cannot create it either.
TEST(Queues, NameIsHeldMachineWide) {
  TestMachine m = StandardMachine();
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  // The machine travels as an argument, so the environment needs no changes. The probe spells the
  // name in another case and must still collide with the queue held here.
  ProbeRun held = RunProbe({"queue", m.Dir().string(), "\\QUEUES\\kelmaris.que"}, {}, m.Dir());
  EXPECT_EQ(held.out, "rc 332\n") << held.err;
  ASSERT_EQ(CloseQueue(queue), 0u);
  ProbeRun free = RunProbe({"queue", m.Dir().string(), kQueueName}, {}, m.Dir());
  EXPECT_EQ(free.out, "rc 0\n") << free.err;
}

// A child forked while the queue is open (a session or the janitor before it runs its
// program) gets a copy of every descriptor: the name still goes with the queue's close.
TEST(Queues, ANameIsNotKeptByAForkedChild) {
  TestMachine m = StandardMachine();
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  // The fork has to come after CreateQueue, or the child would have no copy of the queue's
  // descriptors to hold on to.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Waits, with the copies, until the test is done with it.
    char byte;
    // Without this the child's own copy of the write end would keep the pipe open, and its read
    // would not end when the parent closes the other one.
    close(hold[1]);
    ssize_t ignored = read(hold[0], &byte, 1);
    (void)ignored;
    // _exit leaves out the exit handlers and destructors, which belong to the test process and
    // must not run a second time in its copy.
    _exit(0);
  }
  close(hold[0]);
  ASSERT_EQ(CloseQueue(queue), 0u);
  // The child is still blocked in its read here, so the name has to be free although the
  // descriptor copies are still open.
  ProbeRun free = RunProbe({"queue", m.Dir().string(), kQueueName}, {}, m.Dir());
  // This ends the child's read. It must come before waitpid, or parent and child would wait for
  // each other.
  close(hold[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(free.out, "rc 0\n") << free.err;
}

TEST(Queues, WaitingReadGetsALaterElementOrEndsWithTheClose) {
  TestMachine m = StandardMachine();
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  // Either thread may get there first: a write before the read leaves the element queued, a write
  // after it has to wake the reader. The outcome is the same.
  std::thread writer([] { talven::WriteQueue(kQueueName, 3, Bytes("late")); });
  QueueElement e = ReadWaiting(queue);
  writer.join();
  EXPECT_EQ(e.rc, 0u);
  EXPECT_EQ(e.requestWord, 3u);
  EXPECT_EQ(std::string(e.data.begin(), e.data.end()), "late");

  // A close from another thread has to wake a blocked read with an error; otherwise ReadWaiting
  // would run into its time limit and fail the test.
  std::thread closer([queue] { CloseQueue(queue); });
  QueueElement closed = ReadWaiting(queue);
  closer.join();
  // Whichever came first, the read or the close: the handle is gone.
  EXPECT_EQ(closed.rc, TV_ERROR_QUE_INVALID_HANDLE);
}

struct SessionCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* script;
  // The notice carries 16 bits: 65535 is the largest number the result file can give, and 70000 is
  // passed over for the exit status 2. An exit status holds only 0 to 255, so 40000 can come
  // through the file alone.
  uint16_t result;
};

// A program killed by signal S gives 256 + S: SIGKILL (9) gives 265.
const SessionCase kSessions[] = {
    {"ResultFileWinsOverExitStatus", "printf 40000 > \"$TALVEN_SESSION_RESULT\"; exit 3", 40000},
    {"ResultFileWithLineEnd", "echo 65535 > \"$TALVEN_SESSION_RESULT\"", 65535},
    {"ExitStatus", "exit 7", 7},
    {"Success", "true", 0},
    {"NoNumberInResultFile", "echo abc > \"$TALVEN_SESSION_RESULT\"; exit 5", 5},
    {"NumberBeyond16Bits", "echo 70000 > \"$TALVEN_SESSION_RESULT\"; exit 2", 2},
    {"Killed", "kill -KILL $$", 265},
};

class SessionNotices : public ::testing::TestWithParam<SessionCase> {};

// Follows one session from start to notice. The id that StartSession returns has to come back in
// the notice, since that is what ties the notice to the session.
TEST_P(SessionNotices, EndOfARelatedSessionIsTheTerminationNotice) {
  TestMachine m = SessionMachine(GetParam().script);
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionStartRequest request = DetectionRequest();
  uint32_t sessionId = 0, processId = 0;
  ASSERT_EQ(StartSession(&request, &sessionId, &processId), 0u);
  EXPECT_NE(sessionId, 0u);
  EXPECT_NE(processId, 0u);
  TerminationNotice notice = NoticeOf(ReadWaiting(queue));
  EXPECT_EQ(notice.sessionId, sessionId);
  EXPECT_EQ(notice.resultCode, GetParam().result);
  EXPECT_EQ(CloseQueue(queue), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionNotices, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sessions, ProgramSeesTheSessionEnvironment) {
  // ${TALVEN_DRIVE_A-none} prints "none" only when the variable is unset; one that is set but
  // empty would print nothing. The test thus demands that drive A has no variable at all.
  TestMachine m = SessionMachine(
      "printf \"%s|%s|%s|%s|%s|%s\" \"$TALVEN_SESSION_PROGRAM\" \"$TALVEN_SESSION_INPUTS\" "
      "\"$TALVEN_BOOT_DRIVE\" \"$TALVEN_DRIVE_C\" \"$TALVEN_DRIVE_D\" \"${TALVEN_DRIVE_A-none}\" "
      "> \"$TALVEN_DRIVE_D/ENV.TXT\"");
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionStartRequest request = DetectionRequest();
  uint32_t sessionId = 0, processId = 0;
  ASSERT_EQ(StartSession(&request, &sessionId, &processId), 0u);
  // The notice comes after the script has ended, so ENV.TXT is complete before it is read below.
  EXPECT_EQ(NoticeOf(ReadWaiting(queue)).resultCode, 0);
  // The session is given resolved paths, so the expected ones are resolved too; a temporary
  // directory reached through a symbolic link would otherwise not match.
  std::filesystem::path dir = std::filesystem::canonical(m.Dir());
  EXPECT_EQ(m.Read("drives/D/ENV.TXT"),
            "C:\\TALVEN\\MDOS\\COMMAND.COM|/C C:\\TALVEN\\SVGATMP.BAT|C|" +
                (dir / "drives/C").string() + "|" + (dir / "drives/D").string() + "|none");
  EXPECT_EQ(CloseQueue(queue), 0u);
}

TEST(Sessions, CommandAsOneStringRunsThatProgram) {
  TestMachine m = StandardMachine();
  testsupport::SessionScript session;
  m.UseSession(session.Run("exit 42"));
  // Checks the premise of the test: the command is one string here, not the list of arguments that
  // SessionMachine writes.
  ASSERT_NE(m.Toml().find("\ncommand = \"session.sh\"\n"), std::string::npos) << m.Toml();
  // The file is not what runs, so its content does not matter, but it must exist: a start request
  // whose program is absent is refused before any session begins.
  m.Write("drives/C/TALVEN/MDOS/COMMAND.COM", "x");
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionStartRequest request = DetectionRequest();
  uint32_t sessionId = 0, processId = 0;
  ASSERT_EQ(StartSession(&request, &sessionId, &processId), 0u);
  EXPECT_EQ(NoticeOf(ReadWaiting(queue)).resultCode, 42);
  EXPECT_EQ(CloseQueue(queue), 0u);
}

TEST(Sessions, MissingProgramIsNotStarted) {
  TestMachine m = StandardMachine(
      StandardToml("[session]\nbackend = \"command\"\ncommand = '/nonexistent/session'\n"));
  // With the interpreter present and no termination queue named, the session command that does not
  // exist is the one thing left to fail.
  m.Write("drives/C/TALVEN/MDOS/COMMAND.COM", "x");
  Select(m);
  SessionStartRequest request = DetectionRequest(nullptr);
  uint32_t sessionId = 0, processId = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), TV_ERROR_SMG_SESSION_NOT_STARTED);
  EXPECT_EQ(sessionId, 0u);
}

// change alters a request that is otherwise valid, so the expected rc can be put down to that one
// alteration.
struct RequestCase {
  const char* name;
  void (*change)(SessionStartRequest&);
  TvResult rc;
};

// C:\TALVEN exists because SessionMachine writes a file below it, which is why the directory case
// expects access denied and not file not found.
const RequestCase kRequests[] = {
    {"LengthTooShort", [](SessionStartRequest& r) { r.length = sizeof r - 2; },
     TV_ERROR_SMG_INVALID_LENGTH},
    {"LengthZero", [](SessionStartRequest& r) { r.length = 0; }, TV_ERROR_SMG_INVALID_LENGTH},
    {"RelatedTwo", [](SessionStartRequest& r) { r.related = 2; }, TV_ERROR_SMG_INVALID_RELATED_OPT},
    {"ForegroundTwo", [](SessionStartRequest& r) { r.foreground = 2; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"Trace", [](SessionStartRequest& r) { r.trace = 1; }, TV_ERROR_SMG_INVALID_PARAMETER},
    {"NoProgram", [](SessionStartRequest& r) { r.program = nullptr; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"EmptyProgram", [](SessionStartRequest& r) { r.program = ""; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"ProgramAbsent", [](SessionStartRequest& r) { r.program = "C:\\TALVEN\\NONE.COM"; },
     TV_ERROR_FILE_NOT_FOUND},
    {"ProgramIsADirectory", [](SessionStartRequest& r) { r.program = "C:\\TALVEN"; },
     TV_ERROR_ACCESS_DENIED},
    {"InputsTooLong",
     [](SessionStartRequest& r) {
       // The request keeps only a pointer, and StartSession reads it after this lambda has
       // returned, so the text has to be static.
       static const std::string inputs(300, 'x');
       r.inputs = inputs.c_str();
     },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"Environment", [](SessionStartRequest& r) { r.environment = "PATH=C:\\\0"; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"Inheritance", [](SessionStartRequest& r) { r.inheritance = 2; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"SessionTypeThree", [](SessionStartRequest& r) { r.sessionType = 3; },
     TV_ERROR_SMG_INVALID_SESSION_TYPE},
    {"SessionTypeEight", [](SessionStartRequest& r) { r.sessionType = 8; },
     TV_ERROR_SMG_INVALID_SESSION_TYPE},
    {"IconFile", [](SessionStartRequest& r) { r.iconFile = "C:\\X.ICO"; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"ProgramHandle", [](SessionStartRequest& r) { r.programHandle = 1; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"UnknownControl", [](SessionStartRequest& r) { r.programControl = 0x0100; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"Reserved", [](SessionStartRequest& r) { r.reserved = 1; }, TV_ERROR_SMG_INVALID_PARAMETER},
    {"LengthWithoutObjectBuffer", [](SessionStartRequest& r) { r.objectBufferLength = 10; },
     TV_ERROR_SMG_INVALID_PARAMETER},
    {"QueueThatDoesNotExist", [](SessionStartRequest& r) { r.termQueue = "\\queues\\none.que"; },
     TV_ERROR_QUE_NAME_NOT_EXIST},
};

class BadRequests : public ::testing::TestWithParam<RequestCase> {};

// Records the session starts the system reports.
class SessionRecorder : public talven::SystemEvents {
 public:
  void HardErrorBox(char) override {}
  void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                      uint32_t rc) override {
    // The code goes last, after a '|', so that a test can check it alone by the end of the line.
    lines.push_back(program + "|" + inputs + "|" + std::to_string(type) + "|" + std::to_string(rc));
  }
  std::vector<std::string> lines;
};

// A faulty field is refused with its code, nothing starts (the program would leave a
// file), and the refusal is reported like any start.
TEST_P(BadRequests, AreRefusedFieldByField) {
  TestMachine m = SessionMachine("touch \"$TALVEN_DRIVE_C/STARTED\"");
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionRecorder events;
  // The recorder is a local object, so it has to be unhooked before the test returns. Between here
  // and the unhooking there are only EXPECT checks, as a failing ASSERT would return at once.
  talven::SetSystemEventsForTests(&events);
  SessionStartRequest request = DetectionRequest();
  GetParam().change(request);
  uint32_t sessionId = 0, processId = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), GetParam().rc);
  talven::SetSystemEventsForTests(nullptr);
  EXPECT_EQ(sessionId, 0u);
  EXPECT_EQ(processId, 0u);
  ASSERT_EQ(events.lines.size(), 1u);
  // The '|' makes the whole number count: a line that ends in "|187" does not pass for code 87.
  EXPECT_TRUE(events.lines[0].ends_with("|" + std::to_string(GetParam().rc)));
  uint32_t word, length;
  void* data;
  // A refused start must not send a termination notice either, so the queue named in the request
  // stays empty.
  EXPECT_EQ(ReadQueue(queue, &word, &length, &data, TV_QUEUE_NOWAIT), TV_ERROR_QUE_EMPTY);
  EXPECT_EQ(CloseQueue(queue), 0u);
  EXPECT_FALSE(std::filesystem::exists(m.Path("drives/C/STARTED")));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRequests, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sessions, StartIsReportedWithProgramInputsTypeAndCode) {
  TestMachine m = SessionMachine("exit 0");
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionRecorder events;
  talven::SetSystemEventsForTests(&events);
  SessionStartRequest request = DetectionRequest();
  uint32_t sessionId = 0, processId = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), 0u);
  talven::SetSystemEventsForTests(nullptr);
  // The 4 is the session type that DetectionRequest sets, and the 0 is the code StartSession
  // returned. The line must be there by the time that call returns, before the session's end has
  // been read.
  EXPECT_EQ(events.lines, std::vector<std::string>{
                              "C:\\TALVEN\\MDOS\\COMMAND.COM|/C C:\\TALVEN\\SVGATMP.BAT|4|0"});
  EXPECT_EQ(NoticeOf(ReadWaiting(queue)).resultCode, 0);
  EXPECT_EQ(CloseQueue(queue), 0u);
}

TEST(Sessions, BackgroundAndWindowedRequestsStart) {
  TestMachine m = SessionMachine("exit 0");
  Select(m);
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionStartRequest request = DetectionRequest();
  // DetectionRequest asks for a foreground, full-screen session; these two lines switch both
  // choices, and the start and its notice must work just the same.
  request.foreground = TV_SESSION_BACKGROUND;
  request.sessionType = TV_SESSION_DOS_WINDOWED;
  uint32_t sessionId = 0, processId = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), 0u);
  EXPECT_EQ(NoticeOf(ReadWaiting(queue)).sessionId, sessionId);
  EXPECT_EQ(CloseQueue(queue), 0u);
}

}  // namespace
}  // namespace system_test
