// [faults]: a named service returns the configured code instead of doing its work (or none,
// where its result is a handle, a pointer or a text's length); a StartSession fault of 457
// ("started in the background") still starts the session. Every service of the service
// table has its case, so no name that [faults] accepts can silently do nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "platform/os_services.h"
#include "platform/shared_segment.h"
#include "platform/window_services.h"
#include "session_support.h"
#include "system/machine.h"
#include "system/os/queues.h"
#include "system/service_table.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

namespace fs = std::filesystem;

// Checks the fault table by running one small call per service on two fresh machines, one whose
// [faults] section names the service and one without it, and comparing what the calls give.
// Cases() holds the calls; the first test looks them up by name as it walks the service table, and
// selects each machine before calling, since services act on the selected one. Calls that need a
// window go through InDialog, which keeps its state in statics and in faultDialog, so they must
// run one at a time. The remaining tests cover a fault refused at load, the 457 exception,
// services left alone by another's fault, and the table against the headers.
void Nothing(void*) {}

// One row of the table that Cases() builds. The service name is both the key in [faults] and the
// key by which the first test finds the row; a second row of the same name would hide the first
// and fail that test's final count.
struct FaultCase {
  const char* service;
  // Written into [faults] for services of either kind, but expected back from call only where the
  // table's shape is Code; for the others 0 is expected.
  uint32_t code;
  // The service's result; for a service whose fault gives none, 0 stands for none (and
  // anything else for what it gave).
  std::function<TvResult(const TestMachine&)> call;
  // What the service would have done, checked not to have happened.
  std::function<bool(const TestMachine&)> untouched;
  // The windowing services that act on a window are called inside dialog 40 of the test
  // program's resources (the dialog is in faultDialog while its initialisation runs).
  bool inDialog = false;
};

// A global because the calls handed to InDialog capture nothing. It is 0 outside InDialog, so a
// call that uses it works only from within.
TvWindow faultDialog = 0;

// Runs call inside dialog 40's initialisation; the dialog then ends (through the close
// command, since the answers are none, should DismissDialog be the failing service).
uint32_t InDialog(const std::function<uint32_t()>& call) {
  // Stays 0xDEAD if the dialog never reaches its initialisation. That is neither a configured code
  // nor 0, so the check on the faulty machine fails instead of passing on a call that never ran.
  uint32_t result = 0xDEAD;
  // The dialog procedure is passed as a plain function pointer and so cannot capture. The call and
  // the place for its result reach it through these statics, which are set anew each time; a
  // nested InDialog would overwrite them.
  static std::function<uint32_t()> pending;
  static uint32_t* out = nullptr;
  pending = call;
  out = &result;
  auto proc = [](TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) -> uint32_t {
    if (m == TV_MSG_INIT_DIALOG) {
      // Set before the pending call runs, because that call reads it.
      faultDialog = w;
      *out = pending();
      DismissDialog(w, 0);
      return 0;
    }
    return DefaultDialogProc(w, m, p1, p2);
  };
  // Returns only once the dialog has ended, so the pointer to the local result is not used after
  // this function. Its own return value is ignored: the case is about the call made inside.
  RunModalDialog(TV_DESKTOP, TV_DESKTOP, proc, 0, 40, nullptr);
  faultDialog = 0;
  return result;
}

// The length of a text service's result, or 0xBAD when it returned 0 but left the buffer
// as it was (a failing text service gives "").
uint32_t TextResult(uint32_t length, const char* buffer) {
  // For a buffer that began as "x": length 0 with "" gives 0, the proper failure; length 0 with
  // "x" still there gives 0xBAD; length 3 gives 3.
  return length == 0 && buffer[0] != '\0' ? 0xBAD : length;
}

std::vector<FaultCase> Cases() {
  // For cases that check nothing beyond the call's own result.
  auto always = [](const TestMachine&) { return true; };
  return {
      {"QueryBootDrive", 101,
       [](const TestMachine&) {
         uint32_t d = 0;
         TvResult rc = QueryBootDrive(&d);
         // The code counts only if the drive was left unset. A service that returned 101 but still
         // filled in d would give 0 here and fail the case; the same pattern is used below
         // wherever a result also has an output.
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
         // A filled buffer means the search was done, so the code is dropped and 0 is given
         // instead of 104.
         return b[0] ? 0 : rc;
       },
       always},
      {"CopyFile", 105, [](const TestMachine&) { return CopyFile("C:\\HERE.TXT", "C:\\COPY.TXT"); },
       [](const TestMachine& m) { return !fs::exists(m.Path("drives/C/COPY.TXT")); }},
      {"DeleteFile", 106, [](const TestMachine&) { return DeleteFile("C:\\HERE.TXT"); },
       [](const TestMachine& m) { return fs::exists(m.Path("drives/C/HERE.TXT")); }},
      {"MoveFile", 122,
       [](const TestMachine&) { return MoveFile("C:\\HERE.TXT", "C:\\MOVED.TXT"); },
       [](const TestMachine& m) {
         // Both ends are checked: a move that only copied would leave the source, and one that
         // only deleted would leave no target.
         return fs::exists(m.Path("drives/C/HERE.TXT")) &&
                !fs::exists(m.Path("drives/C/MOVED.TXT"));
       }},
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
       [](const TestMachine& m) { return !fs::exists(m.Path("drives/C/NEW.TXT")); }},
      {"ReadFile", 109,
       [](const TestMachine&) {
         uint32_t n = 0;
         char b[4];
         // The case opens no file for handle 1. It only needs the result without the fault to
         // differ from 109, be it success or another error.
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
         // Nothing returns at once, so the thread that starts on the machine without the fault
         // ends by itself.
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
         // Writing to the queue by name shows whether it was created: the name must still be
         // unknown after the failed call.
         return talven::WriteQueue(kQueueName, 0, {}) == TV_ERROR_QUE_NAME_NOT_EXIST;
       }},
      {"ReadQueue", 119,
       [](const TestMachine&) {
         uint32_t w, l;
         void* d;
         // TV_QUEUE_NOWAIT keeps the call from waiting for an element when no fault answers it.
         return ReadQueue(1, &w, &l, &d, TV_QUEUE_NOWAIT);
       },
       always},
      {"CloseQueue", 120, [](const TestMachine&) { return CloseQueue(1); }, always},
      {"StartSession", 460,
       [](const TestMachine&) {
         SessionStartRequest r = DetectionRequest(nullptr);
         uint32_t s = 0, p = 0;
         // The code for this case is 460 and not 457, because a 457 fault starts the session all
         // the same, and the id would then not stay 0.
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
      {"QueryProcessIdentity", 122,
       [](const TestMachine&) {
         TvProcessIdentity identity{};
         return QueryProcessIdentity(0, &identity);
       },
       always},
      // ---- windowing services
      {"OpenAnchor", 201, [](const TestMachine&) { return OpenAnchor(); }, always},
      {"CloseAnchor", 202, [](const TestMachine&) { return CloseAnchor(OpenAnchor()); }, always},
      {"RunModalDialog", 203,
       [](const TestMachine&) {
         bool initialised = false;
         // Static for the same reason as in InDialog: the procedure cannot capture, so it reports
         // through a pointer.
         static bool* seen = nullptr;
         seen = &initialised;
         auto proc = [](TvWindow w, uint32_t m, TvMsgParam p1, TvMsgParam p2) -> uint32_t {
           if (m == TV_MSG_INIT_DIALOG) {
             *seen = true;
             DismissDialog(w, 0);
           }
           return DefaultDialogProc(w, m, p1, p2);
         };
         const uint32_t rc = RunModalDialog(TV_DESKTOP, TV_DESKTOP, proc, 0, 40, nullptr);
         // 0xBAD stands for a dialog that was initialised. On the faulty machine it fails the case
         // even if the right code came back; on the working one it is the result that differs.
         return initialised ? 0xBAD : rc;
       },
       always},
      {"DismissDialog", 204,
       [](const TestMachine&) { return InDialog([] { return DismissDialog(faultDialog, 5); }); },
       always},
      {"DefaultDialogProc", 205,
       [](const TestMachine&) {
         return InDialog([] { return DefaultDialogProc(faultDialog, TV_MSG_USER, 0, 0); });
       },
       always},
      {"PostMessage", 206,
       [](const TestMachine&) {
         return InDialog([] { return PostMessage(faultDialog, TV_MSG_USER, 0, 0); });
       },
       always},
      {"SendMessage", 207,
       [](const TestMachine&) {
         return InDialog([] { return SendMessage(faultDialog, TV_MSG_USER, 0, 0); });
       },
       always},
      {"WindowFromId", 208,
       [](const TestMachine&) { return InDialog([] { return WindowFromId(faultDialog, 41); }); },
       always},
      {"SetFocus", 209,
       [](const TestMachine&) {
         return InDialog([] { return SetFocus(WindowFromId(faultDialog, 41)); });
       },
       always},
      {"QueryScreenSize", 210,
       [](const TestMachine&) {
         int32_t w = 0, h = 0;
         const TvResult rc = QueryScreenSize(&w, &h);
         // The code is passed on only if neither dimension was written.
         return w == 0 && h == 0 ? rc : 0;
       },
       always},
      {"QueryWindowPos", 211,
       [](const TestMachine&) {
         return InDialog([] {
           TvWindowPos pos{};
           return QueryWindowPos(faultDialog, &pos);
         });
       },
       always},
      {"SetWindowPos", 212,
       [](const TestMachine&) {
         return InDialog(
             [] { return SetWindowPos(faultDialog, TV_WINDOW_TOP, 4, 4, 0, 0, TV_SWP_MOVE); });
       },
       always},
      {"IsWindowVisible", 213, [](const TestMachine&) { return IsWindowVisible(TV_DESKTOP); },
       always},
      {"SetWindowData", 214,
       [](const TestMachine&) {
         return InDialog([] {
           static int data;
           const TvResult rc = SetWindowData(faultDialog, &data);
           // Only SetWindowData is faulted in this case, so GetWindowData can be used to see
           // whether the pointer was stored. If it was, 0 replaces the code.
           return GetWindowData(faultDialog) == nullptr ? rc : 0;
         });
       },
       always},
      {"GetWindowData", 215,
       [](const TestMachine&) {
         return InDialog([] {
           static int data;
           SetWindowData(faultDialog, &data);
           // The call must give a number, so the pointer is turned into 1 when the stored one
           // comes back and 0 otherwise; 0 is what the fault should give.
           return GetWindowData(faultDialog) == &data ? 1u : 0u;
         });
       },
       always},
      {"SetItemText", 216,
       [](const TestMachine&) {
         return InDialog([] {
           const TvResult rc = SetItemText(faultDialog, 41, "new");
           char b[8] = "";
           QueryItemText(faultDialog, 41, sizeof b, b);
           // Item 41 starts out as "abc". If it still reads so the code is passed on; if the text
           // became "new", 0 is given and the case fails on the faulty machine.
           return std::strcmp(b, "abc") == 0 ? rc : 0;
         });
       },
       always},
      {"QueryItemText", 217,
       [](const TestMachine&) {
         return InDialog([] {
           // Starts non-empty so that TextResult can tell a buffer set to "" from one never
           // touched.
           char b[8] = "x";
           return TextResult(QueryItemText(faultDialog, 41, sizeof b, b), b);
         });
       },
       always},
      {"SendItemMessage", 218,
       [](const TestMachine&) {
         return InDialog(
             [] { return SendItemMessage(faultDialog, 41, TV_EM_SET_TEXT_LIMIT, 2, 0); });
       },
       always},
      {"QueryButtonCheck", 219, [](const TestMachine&) { return QueryButtonCheck(0); }, always},
      {"Alarm", 220, [](const TestMachine&) { return Alarm(TV_ALARM_ERROR); }, always},
      {"LoadString", 221,
       [](const TestMachine&) {
         char b[16] = "x";
         return TextResult(LoadString(OpenAnchor(), 0, 7, sizeof b, b), b);
       },
       always},
      {"ShowMessageBox", 222,
       [](const TestMachine&) {
         return ShowMessageBox(TV_DESKTOP, TV_DESKTOP, "text", "title", 402, TV_MB_OK);
       },
       always},
      {"ShowFileDialog", 223,
       [](const TestMachine&) {
         FileDialogRequest request{};
         request.size = sizeof request;
         request.title = "Open";
         request.initialDrive = "C:";
         std::strcpy(request.fullFile, "*.*");
         return ShowFileDialog(TV_DESKTOP, TV_DESKTOP, &request);
       },
       always},
      {"CreateHelpInstance", 224,
       [](const TestMachine&) {
         HelpInitRecord record{};
         record.size = sizeof record;
         record.helpTable = TV_RESOURCE_ID(900);
         record.library = "C:\\HELP.HLP";
         const TvHelpInstance instance = CreateHelpInstance(OpenAnchor(), &record);
         // None, with the code where the service reports its failures.
         return instance == 0 && record.returnCode == 224 ? 0u : 1u;
       },
       always},
      {"AssociateHelpInstance", 225,
       [](const TestMachine&) {
         return InDialog([] { return AssociateHelpInstance(0, faultDialog); });
       },
       always},
      {"DestroyHelpInstance", 226, [](const TestMachine&) { return DestroyHelpInstance(1); },
       always},
      // ---- shared segments
      {"MapSharedSegment", 227,
       [](const TestMachine&) {
         void* base = nullptr;
         uint32_t first = 0;
         const TvResult rc = MapSharedSegment("FAULTS", 64, &base, &first);
         if (rc == 0)
           UnmapSharedSegment("FAULTS");  // the next mapper initialises it
         return rc;
       },
       [](const TestMachine& m) { return !fs::exists(m.Path(".talven/segments/FAULTS.seg")); }},
      {"SharedSegmentReady", 228, [](const TestMachine&) { return SharedSegmentReady("FAULTS"); },
       always},
      {"UnmapSharedSegment", 229, [](const TestMachine&) { return UnmapSharedSegment("FAULTS"); },
       always},
  };
}

// The files the services of the cases are asked about.
void PutCaseFiles(const TestMachine& m) {
  // The source for the copy, move and delete cases. Without it, DeleteFile's check that the file
  // is still there would fail even though the fault worked.
  m.Write("drives/C/HERE.TXT", "x");
  m.Write("drives/C/TALVEN/SVGA.EXE", "x");
  m.Write("drives/C/TALVEN/MDOS/COMMAND.COM", "x");
}

// Every service of the table has a case and fails with its code (or gives none), and the
// same call without the fault gives something else: a service that ignored its entry
// would be seen.
TEST(Faults, EveryServiceOfTheTableFailsWithItsCode) {
  // Holds pointers into cases, which must therefore outlive it and not be changed after this loop.
  std::map<std::string, const FaultCase*> byName;
  const std::vector<FaultCase> cases = Cases();
  for (const FaultCase& c : cases)
    byName[c.service] = &c;
  std::set<std::string> walked;
  for (const talven::ServiceEntry& entry : talven::Services()) {
    const std::string name(entry.name);
    SCOPED_TRACE(name);
    // These services are in the table but cannot be given a fault, so they need no case. A case
    // written for one would never be walked and would upset the final count.
    if (entry.shape == talven::FaultShape::Refused) {
      EXPECT_FALSE(talven::IsKnownServiceName(name));
      continue;
    }
    EXPECT_TRUE(talven::IsKnownServiceName(name));
    const auto found = byName.find(name);
    // An assertion that ends the test, since the next line would otherwise dereference the end of
    // the map.
    ASSERT_NE(found, byName.end()) << "no case for this service";
    const FaultCase& c = *found->second;
    walked.insert(name);
    // For OpenFile, if its shape is Code, this is 108 and the machine's section reads "OpenFile =
    // 108".
    const uint32_t failed = entry.shape == talven::FaultShape::Code ? c.code : 0;

    TestMachine faulty = StandardMachine(
        SessionToml("exit 0", "[faults]\n" + name + " = " + std::to_string(c.code) + "\n"));
    PutCaseFiles(faulty);
    Select(faulty);
    EXPECT_EQ(c.call(faulty), failed);
    // Must run while the faulty machine is still selected: the Sleep and CreateQueue checks call
    // services themselves.
    EXPECT_TRUE(c.untouched(faulty));

    TestMachine working = StandardMachine(SessionToml("exit 0"));
    PutCaseFiles(working);
    Select(working);
    // Guards against a case that proves nothing: if the call gave the same value without the
    // fault, a service that ignored [faults] would pass the check above. What the service did is
    // not checked here, as it is free to do its work.
    EXPECT_NE(c.call(working), failed) << "the case does not show the fault";
  }
  // Differs when a case's name is misspelt, appears twice or belongs to a refused service.
  EXPECT_EQ(walked.size(), cases.size()) << "a case names no service of the table";
}

TEST(Faults, AServiceThatCannotFailIsRefused) {
  std::string error;
  TestMachine m = StandardMachine(StandardToml("[faults]\nExitThread = 5\n"));
  // The refusal comes while the configuration is loaded, before any service is called, and the
  // message must name the offending key.
  EXPECT_FALSE(talven::LoadMachineConfig(m.Dir(), error));
  EXPECT_NE(error.find("faults.ExitThread' returns nothing"), std::string::npos) << error;
}

TEST(Faults, StartedInTheBackgroundStillStartsTheSession) {
  TestMachine m =
      SessionMachine("printf 40000 > \"$TALVEN_SESSION_RESULT\"", "[faults]\nStartSession = 457\n");
  Select(m);
  TvQueue queue = 0;
  // Created before the session starts, so that the notice of its end has a queue to arrive in.
  ASSERT_EQ(CreateQueue(&queue, TV_QUEUE_FIFO, kQueueName), 0u);
  SessionStartRequest request = DetectionRequest();
  uint32_t sessionId = 0, processId = 0;
  EXPECT_EQ(StartSession(&request, &sessionId, &processId), TV_ERROR_SMG_START_IN_BACKGROUND);
  // Unlike other faults, this one must still fill in both ids, and the session id must match the
  // one in the notice.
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
  TestMachine m = StandardMachine(StandardToml("[faults]\nOpenFile = 5\n"));
  m.Write("drives/C/HERE.TXT", "x");
  Select(m);
  EXPECT_EQ(QueryPathInfo("C:\\HERE.TXT"), 0u);
  TvFile file = 0;
  // The file exists, as the line before shows through QueryPathInfo, so the 5 comes from the fault
  // and not from a missing file.
  EXPECT_EQ(OpenFile("C:\\HERE.TXT", TV_OPEN_READ_EXISTING, &file), 5u);
}

// The table holds every service that the platform/ headers declare, and nothing else: a
// service added to a header without a row (and so without its fault check) is seen here.
TEST(Faults, TheTableListsEveryServiceOfThePlatformHeaders) {
  // Three steps up from tests/system/faults_test.cpp is the root of the source tree. The test
  // reads the headers there when it runs, so the path the compiler recorded must still lead to
  // them.
  const fs::path platform =
      fs::path(__FILE__).parent_path().parent_path().parent_path() / "platform";
  // Matches TV_API, a return type of one word, any stars, then the captured name and its opening
  // parenthesis: "TV_API TvResult OpenFile(" yields OpenFile. A return type of two words, such as
  // "const char*", does not match.
  const std::regex declaration(
      R"(TV_API\s+[A-Za-z_][A-Za-z_0-9]*\s*\**\s*([A-Za-z_][A-Za-z_0-9]*)\s*\()");
  std::set<std::string> declared;
  for (const char* header : {"os_services.h", "window_services.h", "shared_segment.h"}) {
    std::ifstream in(platform / header);
    ASSERT_TRUE(in) << (platform / header);
    // The whole header is read as one string, so a declaration broken over two lines still
    // matches. The extra parentheses around the first iterator keep the line from being parsed as
    // a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
      declared.insert((*it)[1]);
  }
  std::set<std::string> listed;
  for (const talven::ServiceEntry& entry : talven::Services())
    listed.emplace(entry.name);
  // Equality of the sets works both ways: it fails for a declared service without a row and for a
  // row without a declaration.
  EXPECT_EQ(declared, listed);
}

}  // namespace
}  // namespace system_test
