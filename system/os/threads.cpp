// CreateThread and ExitThread over POSIX threads, and the stack probe of threads.h.
#include "system/os/threads.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/os_services.h"
#include "system/machine.h"
#include "system/os/handle_table.h"
#include "system/service_table.h"

namespace talven {

namespace {

// Instrumented code (AddressSanitizer) puts redzones around every stack object and needs
// several times the stack of plain code; a thread asked for 8192 bytes would overflow at
// once. The sanitizer build therefore raises every stack to at least this much.
#ifdef TALVEN_SANITIZED
constexpr size_t kSanitizedStackMinimum = 256 * 1024;
#endif

constexpr unsigned char kPaint = 0xA5;

std::atomic<bool> painting{false};
std::atomic<TvThreadId> nextThreadId{1};

struct StackRecord {
  std::mutex mutex;
  std::condition_variable ended;
  StackUse last;
};

StackRecord& Record() {
  return Immortal<StackRecord>();
}

// What a painted thread knows of its stack.
struct PaintedStack {
  uintptr_t low = 0;  // lowest usable byte
  uintptr_t top = 0;  // the start routine's frame
  uint32_t size = 0;  // the size the thread was given
};

pthread_key_t paintKey;
pthread_once_t paintKeyOnce = PTHREAD_ONCE_INIT;

// Runs as the painted thread ends, on its own stack but near its top.
[[gnu::no_sanitize("address")]] void MeasureStack(void* value) {
  std::unique_ptr<PaintedStack> stack(static_cast<PaintedStack*>(value));
  const volatile unsigned char* p = reinterpret_cast<const unsigned char*>(stack->low);
  const volatile unsigned char* end = reinterpret_cast<const unsigned char*>(stack->top);
  while (p < end && *p == kPaint)
    ++p;
  StackRecord& record = Record();
  {
    std::lock_guard lock(record.mutex);
    record.last.threadsEnded++;
    record.last.bytes = static_cast<uint32_t>(stack->top - reinterpret_cast<uintptr_t>(p));
    record.last.stackSize = stack->size;
  }
  record.ended.notify_all();
}

void MakePaintKey() {
  pthread_key_create(&paintKey, MeasureStack);
}

// Fills the stack from its lowest usable byte up to a little below this frame. Written
// as a plain loop so that nothing it calls runs in the region being painted.
[[gnu::noinline, gnu::no_sanitize("address")]] void PaintBelow(uintptr_t low, uintptr_t limit) {
  volatile unsigned char* p = reinterpret_cast<unsigned char*>(low);
  volatile unsigned char* end = reinterpret_cast<unsigned char*>(limit);
  while (p < end)
    *p++ = kPaint;
}

void PaintStack(uintptr_t top, uint32_t size) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0)
    return;
  void* address = nullptr;
  size_t length = 0;
  int rc = pthread_attr_getstack(&attr, &address, &length);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return;
  // 1 KiB below this frame stays unpainted: this function's and PaintBelow's own frames.
  uintptr_t low = reinterpret_cast<uintptr_t>(address);
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here < low + 2048)
    return;
  // Everything that calls out happens before the painting: a first call through a
  // lazily bound entry runs the dynamic linker's resolver, which takes some KiB of
  // stack, and would count against the thread.
  pthread_once(&paintKeyOnce, MakePaintKey);
  pthread_setspecific(paintKey, new PaintedStack{low, top, size});
  PaintBelow(low, here - 1024);
}

// A load of the module whose code a thread runs, held for as long as the thread is in that
// code. The detection thread posts its outcome and then leaves through ExitThread, so the
// call that ran the dialog can return, and the host free the module, a moment before the
// thread is out of the module's frames: the module stays mapped until the thread is out.
class ModuleHold {
 public:
  // Takes one more load of the loaded object that holds code (none for the program).
  static void* Take(const void* code) {
    Dl_info info;
    if (::dladdr(code, &info) == 0 || info.dli_fname == nullptr)
      return nullptr;
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }
  explicit ModuleHold(void* library) : library_(library) {}
  // Runs when the thread's procedure is left by returning, or by ExitThread, whose
  // unwinding runs it once the procedure's frames are gone.
  ~ModuleHold() {
    if (library_)
      ::dlclose(library_);
  }
  ModuleHold(const ModuleHold&) = delete;
  ModuleHold& operator=(const ModuleHold&) = delete;

 private:
  void* library_;
};

struct ThreadStart {
  TvThreadProc procedure;
  void* argument;
  bool paint;
  uint32_t stackSize;
  void* module;  // the load that ModuleHold releases
};

void* RunThread(void* p) {
  // Copied out and freed first: ExitThread never returns here.
  std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart*>(p));
  ThreadStart start = *owned;
  owned.reset();
  ModuleHold hold(start.module);
  if (start.paint) {
    PaintStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), start.stackSize);
  }
  start.procedure(start.argument);
  return nullptr;
}

TvResult ErrorFromThreadError(int error) {
  return error == EINVAL ? TV_ERROR_INVALID_PARAMETER : TV_ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

void SetThreadStackPainting(bool on) {
  painting.store(on);
}

StackUse LastStackUse() {
  StackRecord& record = Record();
  std::lock_guard lock(record.mutex);
  return record.last;
}

bool WaitForStackUse(uint64_t ended, uint32_t timeoutMs, StackUse& use) {
  StackRecord& record = Record();
  std::unique_lock lock(record.mutex);
  bool done = record.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return record.last.threadsEnded > ended; });
  use = record.last;
  return done;
}

uint32_t ThreadStackMinimum() {
  size_t minimum = PTHREAD_STACK_MIN;
#ifdef TALVEN_SANITIZED
  if (minimum < kSanitizedStackMinimum)
    minimum = kSanitizedStackMinimum;
#endif
  return static_cast<uint32_t>(minimum);
}

}  // namespace talven

using namespace talven;

TvResult CreateThread(TvThreadId* threadId, TvThreadProc procedure, void* argument,
                      uint32_t stackSize) {
  if (auto fault = FaultFor(Service::CreateThread))
    return *fault;
  if (!procedure)
    return TV_ERROR_INVALID_PARAMETER;
  // The size asked for, raised only to the least a thread can run on.
  uint32_t size = stackSize < ThreadStackMinimum() ? ThreadStackMinimum() : stackSize;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return TV_ERROR_NOT_ENOUGH_MEMORY;
  int rc = pthread_attr_setstacksize(&attr, size);
  if (rc == 0)
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The load is taken before the thread starts, so that a FreeModule right after this
  // call already leaves the module mapped.
  void* module = ModuleHold::Take(reinterpret_cast<const void*>(procedure));
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{procedure, argument, painting.load(), size, module});
  TvThreadId id = nextThreadId.fetch_add(1);
  pthread_t thread;
  if (rc == 0)
    rc = pthread_create(&thread, &attr, RunThread, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    ModuleHold release(module);
    return ErrorFromThreadError(rc);
  }
  start.release();  // the thread owns it now
  if (threadId)
    *threadId = id;
  return TV_NO_ERROR;
}

void ExitThread(void) {
  pthread_exit(nullptr);
}
