// Shared segments within one process: names, arguments, uses counted per process, the
// RAII form, threads, and the C form across a change of machine. A peer process checks
// from outside whether a segment is still in use.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/shared_segment.h"
#include "shared_segment_support.h"
#include "system/machine.h"
#include "system/os/shared_segment.h"

namespace segment_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  const char* fileName;  // nullptr: refused
};

// The two long names sit on either side of the length limit: 32 characters pass and 33 are
// refused. Dots and slashes are refused as well, so a name cannot form a path out of the segment
// folder.
TEST(SegmentFileName, TakesLettersDigitsUnderscoreAndDashInUpperCase) {
  const NameCase cases[] = {
      {"KELMARIS", "KELMARIS"},
      {"kelmaris-state_2", "KELMARIS-STATE_2"},
      {"A", "A"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},  // 32
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", nullptr},                            // 33
      {"", nullptr},
      {"..", nullptr},
      {"a/b", nullptr},
      {"a.seg", nullptr},
      {"with space", nullptr},
      {"\xc4sch", nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> fileName = talven::SegmentFileName(c.name);
    if (c.fileName == nullptr) {
      EXPECT_FALSE(fileName.has_value());
    } else {
      // value_or turns an unexpected refusal into a readable mismatch instead of dereferencing an
      // empty optional.
      EXPECT_EQ(fileName.value_or("<refused>"), c.fileName);
    }
  }
}

// Each test gets a machine of its own, so the name "S" starts out unused every time. The helpers
// pass that machine's directory explicitly and do not depend on which machine is selected.
class SegmentInProcess : public ::testing::Test {
 protected:
  TvResult Acquire(const std::string& name, uint32_t size, std::byte** base, bool* first) {
    return talven::AcquireSegment(machine.Dir(), name, size, base, first);
  }
  TvResult Ready(const std::string& name) { return talven::MarkSegmentReady(machine.Dir(), name); }
  TvResult Release(const std::string& name) { return talven::ReleaseSegment(machine.Dir(), name); }
  // What a process that maps name now is told: "first 1" when nobody has it mapped.
  std::string OutsideView(const std::string& name, uint32_t size) {
    // The peer lives only for this call. Its destructor kills it after the reply has been read, so
    // its own mapping ends too and the next outside view sees just the uses of this process.
    Peer peer(machine.Dir());
    return peer.Ask("map " + name + " " + std::to_string(size));
  }

  TestMachine machine = SegmentMachine();
};

// base starts as null and is passed to nearly all of these calls, so the check near the end shows
// that no refusal stored an address. TV_SEGMENT_SIZE_MAX + 1u is the smallest size above the
// limit.
TEST_F(SegmentInProcess, RefusesBadArguments) {
  std::byte* base = nullptr;
  bool first = false;
  struct Case {
    const char* what;
    std::string name;
    uint32_t size;
    TvResult expected;
  };
  const Case cases[] = {
      {"size 0", "S", 0, TV_ERROR_INVALID_PARAMETER},
      {"size above the limit", "S", TV_SEGMENT_SIZE_MAX + 1u, TV_ERROR_INVALID_PARAMETER},
      {"bad name", "S.X", 4096, TV_ERROR_INVALID_NAME},
      {"empty name", "", 4096, TV_ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Acquire(c.name, c.size, &base, &first), c.expected);
  }
  EXPECT_EQ(Acquire("S", 4096, nullptr, &first), TV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Acquire("S", 4096, &base, nullptr), TV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(talven::AcquireSegment(machine.Dir() / "missing", "S", 4096, &base, &first),
            TV_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(base, nullptr);
  // Nothing was left mapped by the refusals.
  EXPECT_EQ(OutsideView("S", 4096), "first 1");
}

// A valid name that is not mapped gives an invalid handle, while a malformed one is reported as a
// bad name even though nothing is mapped. After the single use is released, a second release finds
// no mapping again.
TEST_F(SegmentInProcess, ReadyAndReleaseOnlyWhatIsMapped) {
  EXPECT_EQ(Ready("S"), TV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(Release("S"), TV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(Ready("S.X"), TV_ERROR_INVALID_NAME);

  std::byte* base = nullptr;
  bool first = false;
  ASSERT_EQ(Acquire("S", 4096, &base, &first), TV_NO_ERROR);
  ASSERT_TRUE(first);
  ASSERT_EQ(Ready("S"), TV_NO_ERROR);
  EXPECT_EQ(Ready("S"), TV_ERROR_INVALID_FUNCTION);  // already ready
  ASSERT_EQ(Release("S"), TV_NO_ERROR);
  EXPECT_EQ(Release("S"), TV_ERROR_INVALID_HANDLE);
}

TEST_F(SegmentInProcess, MapsOncePerProcessAndCountsItsUses) {
  std::byte* base1 = nullptr;
  std::byte* base2 = nullptr;
  // first2 starts as true so that the later check proves Acquire wrote false to it.
  bool first1 = false, first2 = true;
  ASSERT_EQ(Acquire("S", 4096, &base1, &first1), TV_NO_ERROR);
  ASSERT_TRUE(first1);
  ASSERT_EQ(Ready("S"), TV_NO_ERROR);
  // The name differs only in case and therefore means the same segment; this process gets the
  // existing address and a second use.
  ASSERT_EQ(Acquire("s", 4096, &base2, &first2), TV_NO_ERROR);
  EXPECT_EQ(base2, base1);
  EXPECT_FALSE(first2);
  // One more use must have the segment's size.
  EXPECT_EQ(Acquire("S", 8192, &base2, &first2), TV_ERROR_INVALID_PARAMETER);

  // The refused request for 8192 bytes added no use. The count goes from 2 to 1 here and to 0 with
  // the next release; had the refusal counted, the segment would still be mapped after both.
  ASSERT_EQ(Release("S"), TV_NO_ERROR);
  EXPECT_EQ(OutsideView("S", 4096), "first 0");  // one use left
  ASSERT_EQ(Release("S"), TV_NO_ERROR);
  EXPECT_EQ(OutsideView("S", 4096), "first 1");  // the last use unmapped it
}

TEST_F(SegmentInProcess, TwoSpellingsOfTheMachineDirectoryAreOneMachine) {
  // A link inside the machine directory to itself goes when the machine goes.
  fs::path link = machine.Dir() / "again";
  // The target "." is resolved from the folder that holds the link, so "again" leads back to the
  // machine directory. The longer path used below goes through the link, into drives and up again,
  // ending in the same place.
  fs::create_directory_symlink(".", link);
  std::byte* base1 = nullptr;
  std::byte* base2 = nullptr;
  bool first1 = false, first2 = true;
  ASSERT_EQ(Acquire("S", 4096, &base1, &first1), TV_NO_ERROR);
  ASSERT_EQ(Ready("S"), TV_NO_ERROR);
  EXPECT_EQ(talven::AcquireSegment(link / "." / "drives" / "..", "S", 4096, &base2, &first2),
            TV_NO_ERROR);
  EXPECT_EQ(base2, base1);
  EXPECT_FALSE(first2);
  // Uses are interchangeable between spellings: this release through the link and the next one
  // through the plain path together undo the two acquisitions.
  EXPECT_EQ(talven::ReleaseSegment(link, "S"), TV_NO_ERROR);
  EXPECT_EQ(Release("S"), TV_NO_ERROR);
}

// Only this thread can call Ready here, so waiting inside the second Acquire would never end; it
// gets an error instead. The refusal leaves again untouched, and Release works on a segment that
// was never made ready.
TEST_F(SegmentInProcess, TheInitialisingThreadCannotMapItAgainBeforeReady) {
  std::byte* base = nullptr;
  bool first = false;
  ASSERT_EQ(Acquire("S", 4096, &base, &first), TV_NO_ERROR);
  ASSERT_TRUE(first);
  std::byte* again = nullptr;
  EXPECT_EQ(Acquire("S", 4096, &again, &first), TV_ERROR_INVALID_FUNCTION);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(Release("S"), TV_NO_ERROR);
}

// The state ('R', 'S', ...) of a thread of this process, or 0 once it has gone.
char ThreadState(pid_t tid) {
  // Once the thread has gone the file cannot be opened, the text stays empty and rfind finds
  // nothing, which gives 0. For "42 (a b) S 1" the last parenthesis is at index 7 and the state at
  // index 9.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');  // after the command name, which may hold spaces
  return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
}

// The main thread holds the segment half initialised while a second thread asks for it. The waiter
// may return only after Ready, and must then see both bytes and be told that it is not the first.
TEST_F(SegmentInProcess, AnotherThreadWaitsUntilTheSegmentIsReady) {
  std::byte* base = nullptr;
  bool first = false;
  ASSERT_EQ(Acquire("S", 4096, &base, &first), TV_NO_ERROR);
  ASSERT_TRUE(first);
  base[0] = std::byte{1};  // half of the initial state

  std::atomic<pid_t> waiterTid{0};
  std::atomic<bool> returned{false};
  std::byte seen[2] = {};
  bool waiterFirst = true;
  std::thread waiter([&] {
    // The kernel's thread id is published before Acquire is called, because /proc lists threads by
    // that id and not by std::thread::id.
    waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
    std::byte* mine = nullptr;
    if (Acquire("S", 4096, &mine, &waiterFirst) == TV_NO_ERROR) {
      seen[0] = mine[0];
      seen[1] = mine[1];
    }
    returned = true;
  });
  // Bounded polling until the waiter sleeps inside Acquire.
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The test for 0 keeps ThreadState from being asked before the waiter has published its id. The
  // loop also ends if the waiter returns early, which the next check then reports at once.
  while ((waiterTid == 0 || ThreadState(waiterTid) != 'S') && !returned &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(returned) << "the waiter mapped a half-initialised segment";

  base[1] = std::byte{2};  // the other half
  ASSERT_EQ(Ready("S"), TV_NO_ERROR);
  waiter.join();
  EXPECT_FALSE(waiterFirst);
  EXPECT_EQ(seen[0], std::byte{1});
  EXPECT_EQ(seen[1], std::byte{2});
  // Uses belong to the process and not to a thread, so the main thread can release the waiter's
  // use as well as its own.
  EXPECT_EQ(Release("S"), TV_NO_ERROR);
  EXPECT_EQ(Release("S"), TV_NO_ERROR);
}

TEST_F(SegmentInProcess, SharedSegmentInitialisesOnlyWhenFirstAndUnmapsWhenItGoes) {
  int initialised = 0;
  // Writing the last byte shows that the span reaches the full size: with 4096 bytes it is index
  // 4095.
  auto initialise = [&](std::span<std::byte> bytes) {
    ++initialised;
    bytes.back() = std::byte{42};
  };
  talven::SharedSegment one, two;
  ASSERT_EQ(talven::SharedSegment::Map(machine.Dir(), "S", 4096, initialise, one), TV_NO_ERROR);
  // This second Map succeeds without a call to mark the segment ready, so the first Map did that
  // itself once the initialiser returned. It only adds a use, and the counter stays at 1.
  ASSERT_EQ(talven::SharedSegment::Map(machine.Dir(), "S", 4096, initialise, two), TV_NO_ERROR);
  EXPECT_EQ(initialised, 1);
  ASSERT_EQ(one.bytes().size(), 4096u);
  EXPECT_EQ(two.bytes().data(), one.bytes().data());
  EXPECT_EQ(one.bytes().back(), std::byte{42});

  // Moving hands over the use without adding one. Unmap on moved ends the first use, and the
  // destructor of last ends the second, after which a peer finds the segment unused.
  talven::SharedSegment moved = std::move(one);
  EXPECT_FALSE(one.mapped());
  EXPECT_TRUE(moved.mapped());
  EXPECT_EQ(moved.Unmap(), TV_NO_ERROR);
  EXPECT_FALSE(moved.mapped());
  { talven::SharedSegment last = std::move(two); }
  EXPECT_EQ(OutsideView("S", 4096), "first 1");
}

TEST_F(SegmentInProcess, AThrowingInitialiserGivesTheSegmentUp) {
  talven::SharedSegment use;
  auto fail = [](std::span<std::byte> bytes) {
    bytes[0] = std::byte{9};
    throw std::runtime_error("cannot initialise");
  };
  // The exception passes through Map to the caller, and use stays unmapped, so the same object can
  // be given to Map again below.
  EXPECT_THROW(talven::SharedSegment::Map(machine.Dir(), "S", 4096, fail, use), std::runtime_error);
  EXPECT_FALSE(use.mapped());

  bool again = false;
  // again becomes true only if this initialiser runs and finds byte 0 cleared. The 9 written
  // before the throw must not survive into the new segment.
  auto check = [&](std::span<std::byte> bytes) { again = bytes[0] == std::byte{0}; };
  ASSERT_EQ(talven::SharedSegment::Map(machine.Dir(), "S", 4096, check, use), TV_NO_ERROR);
  EXPECT_TRUE(again) << "the next mapper was not first, or did not get zeros";
}

// The C form maps segments of the current machine, and its unmap reaches the mapping
// even after the process has switched machines.
TEST_F(SegmentInProcess, TheCFormFollowsTheMachineTheSegmentWasMappedOn) {
  TestMachine other = SegmentMachine();
  void* base = nullptr;
  uint32_t first = 0;
  // The C calls take no directory; they work on the machine selected here.
  talven::SelectMachine(machine.Dir());
  ASSERT_EQ(MapSharedSegment("S", 4096, &base, &first), TV_NO_ERROR);
  ASSERT_EQ(first, 1u);
  ASSERT_EQ(SharedSegmentReady("S"), TV_NO_ERROR);
  std::memset(base, 0x11, 4);

  // Switching machines does not unmap anything: this process now holds "S" on both machines, one
  // use each.
  talven::SelectMachine(other.Dir());
  void* otherBase = nullptr;
  ASSERT_EQ(MapSharedSegment("S", 4096, &otherBase, &first), TV_NO_ERROR);
  ASSERT_EQ(first, 1u);  // another machine, another segment
  ASSERT_EQ(SharedSegmentReady("S"), TV_NO_ERROR);
  EXPECT_NE(otherBase, base);

  // Mapped on both machines: the current machine's goes first.
  ASSERT_EQ(UnmapSharedSegment("S"), TV_NO_ERROR);
  {
    // The inner block ends this peer before the old machine is examined. Its "first 1" shows that
    // the unmap reached the current machine, and the "first 0" after it that the old machine's
    // mapping was left alone.
    Peer onOther(other.Dir());
    EXPECT_EQ(onOther.Ask("map S 4096"), "first 1");
  }
  EXPECT_EQ(OutsideView("S", 4096), "first 0");
  // Then the one of the machine this process has left.
  ASSERT_EQ(UnmapSharedSegment("S"), TV_NO_ERROR);
  EXPECT_EQ(OutsideView("S", 4096), "first 1");
  // Both uses are gone by now, so a third unmap finds "S" on neither machine.
  EXPECT_EQ(UnmapSharedSegment("S"), TV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(MapSharedSegment("S", 4096, nullptr, &first), TV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MapSharedSegment(nullptr, 4096, &base, &first), TV_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(UnmapSharedSegment(nullptr), TV_ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace segment_test
