// The windowing engine as the listener of the operating-system part's events: the
// hard-error box and the session line go to the front end (and so to the transcript).
#include "system/events.h"
#include "system/ui/engine.h"

namespace talven::ui {

namespace {

class FrontEndEvents final : public SystemEvents {
 public:
  FrontEndEvents() { SetSystemEvents(this); }
  ~FrontEndEvents() override { SetSystemEvents(nullptr); }

  // Both may come from any thread; one that a dialog's initialisation set going is told
  // after that dialog's open line (Engine::AwaitOtherThreadsOpenings).
  void HardErrorBox(char drive) override {
    Engine::Get().AwaitOtherThreadsOpenings();
    Engine::Get().Front()->HardErrorBox(drive);
  }
  void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                      uint32_t rc) override {
    Engine::Get().AwaitOtherThreadsOpenings();
    Engine::Get().Front()->SessionStarted(program, inputs, type, rc);
  }
};

// Registered when libtalven.so is loaded, so that no event of the process is missed, even
// one that comes before the first window.
const FrontEndEvents listener;

}  // namespace

}  // namespace talven::ui
