// Small nonzero handles for the objects a service hands out (files, modules, queues).
// The lowest free number is given first, as DOS hands out file handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace talven {

template <class T>
class HandleTable {
 public:
  explicit HandleTable(uint32_t limit) : limit_(limit) {}

  // The new handle, or 0 when limit handles are in use.
  uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i]) {
        slots_[i] = std::move(object);
        return static_cast<uint32_t>(i + 1);
      }
    }
    if (slots_.size() >= limit_)
      return 0;
    slots_.push_back(std::move(object));
    return static_cast<uint32_t>(slots_.size());
  }

  // The object of a handle, or null.
  std::shared_ptr<T> Get(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    if (handle == 0 || handle > slots_.size())
      return nullptr;
    return slots_[handle - 1];
  }

  // Takes the object out; null when the handle was not in use.
  std::shared_ptr<T> Remove(uint32_t handle) {
    std::lock_guard lock(mutex_);
    if (handle == 0 || handle > slots_.size())
      return nullptr;
    return std::move(slots_[handle - 1]);
  }

  // The handle of the first object for which match(object) holds, or 0.
  template <class Match>
  uint32_t Find(Match match) const {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i] && match(*slots_[i]))
        return static_cast<uint32_t>(i + 1);
    }
    return 0;
  }

 private:
  uint32_t limit_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<T>> slots_;
};

// A process-wide object that is never destroyed: detached threads (session watchers) may
// still use it while the process runs its exit handlers.
template <class T>
T& Immortal() {
  static T* object = new T;  // intentionally leaked, see above
  return *object;
}

}  // namespace talven
