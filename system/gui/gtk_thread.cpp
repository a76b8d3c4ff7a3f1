#include "system/gui/gtk_thread.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace talven::ui::gui {

namespace {

gboolean RunWork(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  delete work;
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<GtkThread> GtkThread::Start(std::string& error) {
  std::unique_ptr<GtkThread> gtk(new GtkThread());
  std::promise<std::string> started;
  std::future<std::string> result = started.get_future();
  gtk->thread_ = std::thread([&started] {
    // GTK belongs to this thread from here on: it is initialised here, and the default
    // main context is iterated only here.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      started.set_value(std::string("cannot open the display") +
                        (display ? std::string(" \"") + display + "\"" : std::string()));
      return;
    }
    started.set_value("");
    gtk_main();
  });
  error = result.get();
  if (!error.empty()) {
    gtk->thread_.join();
    return nullptr;
  }
  return gtk;
}

GtkThread::~GtkThread() {
  if (!thread_.joinable())
    return;
  Post([] { gtk_main_quit(); });
  thread_.join();
}

void GtkThread::Post(std::function<void()> work) {
  // One heap copy per piece of work, freed by RunWork after it ran. An idle source (not
  // g_main_context_invoke, which would run it at once on the GTK thread itself) keeps
  // the order of posts and never runs work inside a signal handler.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunWork, new std::function<void()>(std::move(work)), nullptr);
}

void GtkThread::Run(const std::function<void()>& work) {
  if (OnThread()) {
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  Post([&] {
    work();
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return done; });
}

}  // namespace talven::ui::gui
