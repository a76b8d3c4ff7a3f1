// Threads (their stack size and the stack probe) and the machine's clock: the virtual
// clock that only Sleep moves, shared by every thread, and GetDateTime over it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/os_services.h"
#include "system/os/threads.h"
#include "tests/system/standard_machine.h"

namespace system_test {
namespace {

struct StackReport {
  std::promise<size_t> size;
};

void ReportStackSize(void* argument) {
  auto* report = static_cast<StackReport*>(argument);
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  report->size.set_value(size);
}

size_t StackOfThreadAskingFor(uint32_t bytes) {
  StackReport report;
  std::future<size_t> size = report.size.get_future();
  TvThreadId id = 0;
  EXPECT_EQ(CreateThread(&id, ReportStackSize, &report, bytes), 0u);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(size.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return size.get();
}

TEST(Threads, StackIsTheSizeAskedForRaisedOnlyToTheMinimum) {
  TestMachine m = StandardMachine();
  Select(m);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t minimum = talven::ThreadStackMinimum();
#ifdef TALVEN_SANITIZED
  EXPECT_EQ(minimum, 256u * 1024);
#else
  EXPECT_EQ(minimum, static_cast<size_t>(PTHREAD_STACK_MIN));
#endif
  // 8192 bytes, as the detection thread asks: raised to the minimum, not beyond.
  size_t small = StackOfThreadAskingFor(8192);
  EXPECT_GE(small, std::max<size_t>(8192, minimum));
  EXPECT_LT(small, std::max<size_t>(8192, minimum) + page);
  // More than the minimum: what was asked for.
  const uint32_t big = 1024 * 1024;
  size_t large = StackOfThreadAskingFor(big);
  EXPECT_GE(large, big);
  EXPECT_LT(large, big + page);
}

constexpr size_t kUsedBytes = 4000;

// Uses kUsedBytes of stack in one frame, then ends by returning or by ExitThread.
[[gnu::noinline]] void UseStack(void* argument) {
  char block[kUsedBytes];
  for (size_t i = 0; i < kUsedBytes; ++i)
    block[i] = static_cast<char>(i);
  asm volatile("" : : "r"(block) : "memory");  // the block counts as used
  if (argument)
    ExitThread();
}

TEST(Threads, StackProbeMeasuresWhatTheThreadUsed) {
  TestMachine m = StandardMachine();
  Select(m);
  talven::SetThreadStackPainting(true);
  for (bool viaExitThread : {false, true}) {
    SCOPED_TRACE(viaExitThread ? "ExitThread" : "return");
    uint64_t before = talven::LastStackUse().threadsEnded;
    TvThreadId id = 0;
    ASSERT_EQ(CreateThread(&id, UseStack, viaExitThread ? &id : nullptr, 8192), 0u);
    talven::StackUse use;
    ASSERT_TRUE(talven::WaitForStackUse(before, 30000, use));
    EXPECT_EQ(use.threadsEnded, before + 1);
    EXPECT_EQ(use.stackSize, std::max<uint32_t>(8192, talven::ThreadStackMinimum()));
    EXPECT_GE(use.bytes, kUsedBytes);
    // The thread's own frame plus the start routine's and the probe's margin, and for
    // ExitThread the unwinding of the thread's frames (several KiB of the platform's
    // unwinder). Instrumented frames are much bigger.
#ifdef TALVEN_SANITIZED
    const size_t slack = 32768;
#else
    const size_t slack = viaExitThread ? 8192 : 3072;
#endif
    EXPECT_LT(use.bytes, kUsedBytes + slack);
    RecordProperty(viaExitThread ? "bytes_exit_thread" : "bytes_return", use.bytes);
  }
  talven::SetThreadStackPainting(false);
}

TEST(Threads, ThreadWithoutProcedureIsRefused) {
  TestMachine m = StandardMachine();
  Select(m);
  TvThreadId id = 0;
  EXPECT_EQ(CreateThread(&id, nullptr, nullptr, 8192), TV_ERROR_INVALID_PARAMETER);
}

TvDateTime Now() {
  TvDateTime t;
  std::memset(&t, 0xEE, sizeof t);
  EXPECT_EQ(GetDateTime(&t), 0u);
  return t;
}

TEST(Clock, VirtualClockStartsAtStartAndOnlySleepMovesIt) {
  TestMachine m = StandardMachine();  // start 2026-03-04T05:06:07, a Wednesday
  Select(m);
  TvDateTime t = Now();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 4);
  EXPECT_EQ(t.hours, 5);
  EXPECT_EQ(t.minutes, 6);
  EXPECT_EQ(t.seconds, 7);
  EXPECT_EQ(t.hundredths, 0);
  EXPECT_EQ(t.weekday, 3);
  EXPECT_EQ(Now().seconds, 7) << "time does not pass by itself";

  ASSERT_EQ(Sleep(1500), 0u);
  t = Now();
  EXPECT_EQ(t.seconds, 8);
  EXPECT_EQ(t.hundredths, 50);
  // An hour passes at once.
  ASSERT_EQ(Sleep(3600 * 1000), 0u);
  EXPECT_EQ(Now().hours, 6);
}

TEST(Clock, VirtualClockIsSharedByAllThreads) {
  TestMachine m = StandardMachine();
  Select(m);
  std::thread a([] { Sleep(20000); });
  std::thread b([] { Sleep(40000); });
  a.join();
  b.join();
  TvDateTime t = Now();
  EXPECT_EQ(t.minutes, 7);
  EXPECT_EQ(t.seconds, 7);
}

// [clock] hold: a Sleep of the virtual clock moves the clock at once, then waits while the
// hold file exists. The clock having moved shows that the sleeper is inside its Sleep.
TEST(Clock, AHeldSleepWaitsUntilTheHoldFileIsGone) {
  TestMachine m = StandardMachine();
  const std::filesystem::path hold = m.HoldSleeps();
  std::ofstream(hold) << "held";
  Select(m);
  const uint8_t before = Now().seconds;
  std::atomic<bool> returned{false};
  std::thread sleeper([&] {
    Sleep(5000);
    returned = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Now().seconds == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(Now().seconds, (before + 5) % 60) << "the clock moves at once";
  EXPECT_FALSE(returned) << "the Sleep waits while the hold file is there";
  std::filesystem::remove(hold);
  sleeper.join();
  EXPECT_TRUE(returned);
  // Without the file a Sleep returns at once again.
  EXPECT_EQ(Sleep(1000), 0u);
}

TEST(Clock, CalendarCarriesOverMonthsYearsAndLeapDays) {
  TestMachine m = StandardMachine(StandardWith("2026-03-04T05:06:07", "2028-02-28T23:59:59"));
  Select(m);
  ASSERT_EQ(Sleep(1000), 0u);
  TvDateTime t = Now();
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);  // 2028 is a leap year
  EXPECT_EQ(t.weekday, 2);
  ASSERT_EQ(Sleep(86400u * 1000), 0u);
  t = Now();
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);

  TestMachine y = StandardMachine(StandardWith("2026-03-04T05:06:07", "1999-12-31T23:59:59"));
  Select(y);
  ASSERT_EQ(Sleep(1000), 0u);
  t = Now();
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hours, 0);
  EXPECT_EQ(t.weekday, 6);  // a Saturday
}

// A real clock with a start reads start and runs on from there (this needs no waiting:
// only the date, which the few milliseconds of the test do not change, is compared).
TEST(Clock, RealClockWithStartRunsFromStart) {
  std::string toml = StandardWith("T05:06:07", "T12:00:00");
  toml.replace(toml.find("virtual"), 7, "real");
  TestMachine m = StandardMachine(toml);
  Select(m);
  TvDateTime t = Now();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 4);
  EXPECT_EQ(t.hours, 12);
}

}  // namespace
}  // namespace system_test

namespace system_test {
namespace {

// The services the detection thread calls, as it calls them, on a thread that asked for
// 8192 bytes of stack.
void CallDetectionServices(void*) {
  uint32_t drive = 0;
  QueryBootDrive(&drive);
  QueryPathInfo("C:\\TALVEN\\MDOS\\COMMAND.COM");
  char found[260];
  SearchPath("PATH", "COMMAND.COM", found, sizeof found);
  CopyFile("C:\\CONFIG.SYS", "C:\\TALVEN\\CONFIG.DSP");
  TvQueue queue = 0;
  CreateQueue(&queue, TV_QUEUE_FIFO, "\\queues\\kelmaris.que");
  SessionStartRequest r{};
  r.length = sizeof r;
  r.related = TV_SESSION_RELATED;
  r.title = "COMMAND.COM";
  r.program = "C:\\TALVEN\\MDOS\\COMMAND.COM";
  r.inputs = "/C C:\\TALVEN\\SVGATMP.BAT";
  r.termQueue = "\\queues\\kelmaris.que";
  r.sessionType = TV_SESSION_DOS_FULLSCREEN;
  uint32_t sessionId = 0, processId = 0;
  StartSession(&r, &sessionId, &processId);
  uint32_t word = 0, length = 0;
  void* data = nullptr;
  ReadQueue(queue, &word, &length, &data, TV_QUEUE_WAIT);
  CloseQueue(queue);
  CopyFile("C:\\TALVEN\\CONFIG.DSP", "C:\\CONFIG.SYS");
  DeleteFile("C:\\TALVEN\\CONFIG.DSP");
  Sleep(10);
  ExitThread();
}

TEST(Threads, DetectionServicesFitASmallStack) {
  TestMachine m = StandardMachine(
      StandardToml("[session]\nbackend = \"command\"\ncommand = ['/bin/sh', '-c', 'exit 0']\n"));
  m.Write("drives/C/TALVEN/MDOS/COMMAND.COM", "x");
  m.Write("drives/C/CONFIG.SYS", "x");
  Select(m);
  talven::SetThreadStackPainting(true);
  uint64_t before = talven::LastStackUse().threadsEnded;
  TvThreadId id = 0;
  ASSERT_EQ(CreateThread(&id, CallDetectionServices, nullptr, 8192), 0u);
  talven::StackUse use;
  ASSERT_TRUE(talven::WaitForStackUse(before, 60000, use));
  talven::SetThreadStackPainting(false);
  RecordProperty("bytes", use.bytes);
  std::printf("stack used by the detection thread's services: %u bytes\n", use.bytes);
#if UINTPTR_MAX == 0xFFFFFFFFu && !defined(TALVEN_SANITIZED)
  // The shipping build: the services, the dynamic linker's first bindings and the unwinding
  // of ExitThread leave at least 2 KiB of the 8192 bytes for the thread's own buffers.
  EXPECT_LT(use.bytes, 8192u - 2048u);
#endif
}

}  // namespace
}  // namespace system_test
