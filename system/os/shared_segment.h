// Machine-wide shared segments (docs/shared-state.md): named blocks of memory of a fixed
// size that every process of a machine maps at once, initialised by the first process
// that maps one while no other live process has it.
//
// A segment NAME of the machine in directory MACHINE lives in two files:
//   MACHINE/.talven/segments/NAME.seg    the bytes, mapped MAP_SHARED; every process that
//                                        has it mapped holds a shared flock on it
//   MACHINE/.talven/segments/NAME.lock   taken exclusively by a process that maps the
//                                        segment, until the segment is initialised
// The kernel drops the flocks of a process that ends, however it ends, so a segment never
// outlives its last live user.
//
// The C form for the module is platform/shared_segment.h; it maps segments of
// CurrentMachine(). The functions here take the machine directory, for the system's own
// segments and for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/os_services.h"

namespace talven {

// The folder of the segments of the machine in machineDirectory.
[[gnu::visibility("default")]] std::filesystem::path SegmentFolder(
    const std::filesystem::path& machineDirectory);

// The form of a segment name used for its files (upper case), or nothing when the name
// is not 1 to TV_SEGMENT_NAME_MAX letters, digits, '_' or '-'.
[[gnu::visibility("default")]] std::optional<std::string> SegmentFileName(std::string_view name);

// The two steps under the C form, with the same results and errors. AcquireSegment maps
// the segment (or counts one more use of it); with first set, the caller initialises the
// zeroed bytes and then calls MarkSegmentReady. ReleaseSegment drops one use.
[[gnu::visibility("default")]] TvResult AcquireSegment(
    const std::filesystem::path& machineDirectory, std::string_view name, uint32_t size,
    std::byte** base, bool* first);
[[gnu::visibility("default")]] TvResult MarkSegmentReady(
    const std::filesystem::path& machineDirectory, std::string_view name);
[[gnu::visibility("default")]] TvResult ReleaseSegment(
    const std::filesystem::path& machineDirectory, std::string_view name);

// Fills the zeroed bytes of a segment that this process maps first.
using SegmentInitialiser = std::function<void(std::span<std::byte> bytes)>;

// One use of a shared segment by this process: the segment stays mapped while the object
// lives (or until Unmap).
class [[gnu::visibility("default")]] SharedSegment {
 public:
  SharedSegment() = default;
  SharedSegment(SharedSegment && other) noexcept;
  SharedSegment& operator=(SharedSegment&& other) noexcept;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment();

  // Maps segment name of the machine in machineDirectory into use. When this process is
  // the first, initialise runs on the zeroed bytes before any other process or thread
  // sees them (a null initialiser leaves them zero). If initialise throws, the segment is
  // given up uninitialised and the exception goes on.
  static TvResult Map(const std::filesystem::path& machineDirectory, std::string_view name,
                      uint32_t size, const SegmentInitialiser& initialise, SharedSegment& use);

  std::span<std::byte> bytes() const {
    return bytes_;
  }
  bool mapped() const {
    return !bytes_.empty();
  }

  // Drops the use now; the object is then empty. 0, or the error of ReleaseSegment.
  TvResult Unmap();

 private:
  std::filesystem::path machineDirectory_;
  std::string name_;
  std::span<std::byte> bytes_;
};

}  // namespace talven
