// The dosbox session backend. (Not yet built: every start fails.)
#include "platform/os_services.h"
#include "system/os/session_backend.h"

namespace talven {

namespace {
class DosboxBackend final : public SessionBackend {
 public:
  uint32_t Start(const MachineConfig&, const SessionLaunch&,
                 std::unique_ptr<RunningSession>&) override {
    return TV_ERROR_SMG_SESSION_NOT_STARTED;
  }
};
}  // namespace

std::unique_ptr<SessionBackend> MakeDosboxBackend() { return std::make_unique<DosboxBackend>(); }

}  // namespace talven
