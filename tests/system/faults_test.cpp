// [faults]: a named service returns the configured code instead of doing its work; a
// StartSession fault of 457 ("started in the background") still starts the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/os_services.h"
#include "session_support.h"
#include "system/os/queues.h"
#include "test_machine.h"

namespace system_test {
namespace {

namespace fs = std::filesystem;

void Nothing(void*) {}

struct FaultCase {
  const char* service;
  uint32_t code;
  std::function<TvResult(const TestMachine&)> call;
  // What the service would have done, checked not to have happened.
  std::function<bool(const TestMachine&)> untouched;
};

std::vector<FaultCase> Cases() {
  auto always = [](const TestMachine&) { return true; };
  return {
      {"QueryBootDrive", 101,
       [](const TestMachine&) {
         uint32_t d = 0;
         TvResult rc = QueryBootDrive(&d);
         return d == 0 ? rc : 0;
       },
       always},
      {"SetHardErrorPopups", 102, [](const TestMachine&) { return SetHardErrorPopups(1); }, always},
      {"QueryPathInfo", 103, [](const TestMachine&) { return QueryPathInfo("C:\\HERE.TXT"); },
       always},
      {"SearchPath", 104,
       [](const TestMachine&) {
         char b[260] = "";
         TvResult rc = SearchPath("PATH", "SVGA.EXE", b, sizeof b);
         return b[0] ? 0 : rc;
       },
       always},
      {"CopyFile", 105, [](const TestMachine&) { return CopyFile("C:\\HERE.TXT", "C:\\COPY.TXT"); },
       [](const TestMachine& m) { return !fs::exists(m.Host("drives/C/COPY.TXT")); }},
      {"DeleteFile", 106, [](const TestMachine&) { return DeleteFile("C:\\HERE.TXT"); },
       [](const TestMachine& m) { return fs::exists(m.Host("drives/C/HERE.TXT")); }},
      {"QueryCurrentDir", 107,
       [](const TestMachine&) {
         char b[260] = "";
         return QueryCurrentDir(4, b, sizeof b);
       },
       always},
      {"OpenFile", 108,
       [](const TestMachine&) {
         TvFile f = 0;
         return OpenFile("C:\\NEW.TXT", TV_OPEN_CREATE_REPLACE, &f);
       },
       [](const TestMachine& m) { return !fs::exists(m.Host("drives/C/NEW.TXT")); }},
      {"ReadFile", 109,
       [](const TestMachine&) {
         uint32_t n = 0;
         char b[4];
         return ReadFile(1, b, sizeof b, &n);
       },
       always},
      {"WriteFile", 110,
       [](const TestMachine&) {
         uint32_t n = 0;
         return WriteFile(1, "x", 1, &n);
       },
       always},
      {"CloseFile", 111, [](const TestMachine&) { return CloseFile(1); }, always},
      {"QueryFileSize", 112,
       [](const TestMachine&) {
         uint32_t s = 0;
         return QueryFileSize(1, &s);
       },
       always},
      {"LoadModule", 113,
       [](const TestMachine&) {
         TvModule mod = 0;
         return LoadModule(nullptr, 0, "TESTMOD", &mod);
       },
       always},
      {"QueryProcAddress", 114,
       [](const TestMachine&) {
         void* p = nullptr;
         return QueryProcAddress(0, 0, "main", &p);
       },
       always},
      {"FreeModule", 115, [](const TestMachine&) { return FreeModule(1); }, always},
      {"CreateThread", 116,
       [](const TestMachine&) {
         TvThreadId t = 0;
         TvResult rc = CreateThread(&t, Nothing, nullptr, 8192);
         return t == 0 ? rc : 0;
       },
       always},
      {"Sleep", 117, [](const TestMachine&) { return Sleep(60000); },
       [](const TestMachine&) {
         TvDateTime now{};
         // GetDateTime has no fault in this case's machine: the clock has not moved.
         return GetDateTime(&now) == 0 && now.minutes == 6;
       }},
      {"GetDateTime", 118,
       [](const TestMachine&) {
         TvDateTime t{};
         return GetDateTime(&t);
       },
       always},
      {"CreateQueue", 334,
       [](const TestMachine&) {
         TvQueue q = 0;
         return CreateQueue(&q, TV_QUEUE_FIFO, kQueueName);
       },
       [](const TestMachine&) {
         return talven::WriteQueue(kQueueName, 0, {}) == TV_ERROR_QUE_NAME_NOT_EXIST;
       }},
      {"ReadQueue", 119,
       [](const TestMachine&) {
         uint32_t w, l;
         void* d;
         return ReadQueue(1, &w, &l, &d, TV_QUEUE_NOWAIT);
       },
       always},
      {"CloseQueue", 120, [](const TestMachine&) { return CloseQueue(1); }, always},
      {"StartSession", 460,
       [](const TestMachine&) {
         SessionStartRequest r = DetectionRequest(nullptr);
         uint32_t s = 0, p = 0;
         TvResult rc = StartSession(&r, &s, &p);
         return s == 0 ? rc : 0;
       },
       always},
      {"QueryBlockSize", 121,
       [](const TestMachine&) {
         uint32_t s = 0;
         return QueryBlockSize(nullptr, &s);
       },
       always},
  };
}

// Each service of the operating-system services, on a machine with a fault for it alone.
TEST(Faults, EachServiceReturnsItsConfiguredCodeInsteadOfWorking) {
  for (const FaultCase& c : Cases()) {
    SCOPED_TRACE(c.service);
    TestMachine m(SessionToml(
        "exit 0", "[faults]\n" + std::string(c.service) + " = " + std::to_string(c.code) + "\n"));
    m.MakeFile("drives/C/HERE.TXT");
    m.MakeFile("drives/C/TALVEN/SVGA.EXE");
    m.MakeFile("drives/C/TALVEN/MDOS/COMMAND.COM");
    m.Select();
    EXPECT_EQ(c.call(m), c.code);
    EXPECT_TRUE(c.untouched(m));
  }
}

TEST(Faults, StartedInTheBackgroundStillStartsTheSession) {
  TestMachine m(
      SessionToml("printf 40000 > \"$TALVEN_SESSION_RESULT\"", "[faults]\nStartSession = 457\n"));
  m.MakeFile("drives/C/TALVEN/MDOS/COMMAND.COM");
  m.Select();
  TvQueue queue = 0;
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionStartRequest request = DetectionRequest();
  uint32_t sessionId = 0, processId = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), TV_ERROR_SMG_START_IN_BACKGROUND);
  EXPECT_NE(sessionId, 0u);
  EXPECT_NE(processId, 0u);
  TerminationNotice notice = NoticeOf(ReadWaiting(queue));
  EXPECT_EQ(notice.sessionId, sessionId);
  EXPECT_EQ(notice.resultCode, 40000);
  EXPECT_EQ(CloseQueue(queue), 0u);

  // A request that is refused is refused with its own code, fault or not.
  request.length = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), TV_ERROR_SMG_INVALID_LENGTH);
}

TEST(Faults, OtherServicesWork) {
  TestMachine m(StandardToml("[faults]\nOpenFile = 5\n"));
  m.MakeFile("drives/C/HERE.TXT");
  m.Select();
  EXPECT_EQ(QueryPathInfo("C:\\HERE.TXT"), 0u);
  TvFile file = 0;
  EXPECT_EQ(OpenFile("C:\\HERE.TXT", TV_OPEN_READ_EXISTING, &file), 5u);
}

}  // namespace
}  // namespace system_test
