// The thread that runs GTK. The front end's calls come on the host's thread and on the
// detection thread, while GTK may be used from one thread only: every toolkit call is
// made here, and the other threads hand it work and (for Run) wait for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace talven::ui::gui {

class GtkThread {
 public:
  // Starts the thread and GTK on it: nothing, with a message in error, when GTK cannot
  // open the display.
  static std::unique_ptr<GtkThread> Start(std::string& error);
  ~GtkThread();  // ends the toolkit's loop and the thread
  GtkThread(const GtkThread&) = delete;
  GtkThread& operator=(const GtkThread&) = delete;

  // Runs work on the GTK thread and returns when it is done (at once on that thread).
  void Run(const std::function<void()>& work);
  // Hands work to the GTK thread and returns at once.
  void Post(std::function<void()> work);
  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  GtkThread() = default;
  std::thread thread_;
};

}  // namespace talven::ui::gui
