// The host-facing front-end API, and the factory that makes a front end of each kind.
#include "system/ui/frontend.h"

#include <cstdio>

#include "system/machine.h"
#include "system/ui/engine.h"
#include "system/ui/gui_loader.h"
#include "system/ui/script_frontend.h"
#include "system/ui/terminal/terminal_frontend.h"

namespace talven::ui {

// Turns settings into a running front end, or returns null with error set. An unknown kind is
// refused first, so past the "gui" and "terminal" branches only "script" and "none" remain, and
// both become a ScriptFrontEnd. In every branch the transcript must open before the front end is
// made, and the front end then owns it.
std::shared_ptr<FrontEnd> MakeFrontEnd(const FrontEndSettings& settings, std::string& error) {
  if (settings.kind != "script" && settings.kind != "terminal" && settings.kind != "gui" &&
      settings.kind != "none") {
    error = "unknown front end \"" + settings.kind + "\" (script, terminal, gui or none)";
    return nullptr;
  }
  if (settings.kind == "gui") {
    // Windows on the display; the transcript, if any, is written all the same.
    std::unique_ptr<Transcript> transcript = Transcript::Open(settings.transcriptFile, error);
    if (!transcript)
      return nullptr;
    return MakeGuiFrontEnd(std::move(transcript), error);
  }
  if (settings.kind == "terminal") {
    // A person at the terminal answers; the transcript, if any, is written all the same.
    std::unique_ptr<Transcript> transcript = Transcript::Open(settings.transcriptFile, error);
    if (!transcript)
      return nullptr;
    return MakeTerminalFrontEnd(std::move(transcript), error);
  }
  Answers answers;
  // Front end "none" has no answers to give: it refuses every question.
  const bool askNothing = settings.kind == "none";
  // An answers file named for "none" is skipped, not loaded, so an unreadable one cannot make that
  // kind fail. With no file, answers stays empty.
  if (!settings.answersFile.empty() && !askNothing) {
    std::optional<Answers> loaded = Answers::Load(settings.answersFile, error);
    if (!loaded)
      return nullptr;
    answers = std::move(*loaded);
  }
  std::unique_ptr<Transcript> transcript = Transcript::Open(settings.transcriptFile, error);
  if (!transcript)
    return nullptr;
  return std::make_shared<ScriptFrontEnd>(
      std::move(answers), std::move(transcript),
      ScriptFrontEnd::Hooks{askNothing, settings.unanswered, settings.ending});
}

bool ConfigureFrontEnd(const FrontEndOptions& options, std::string& error) {
  const MachineConfig& machine = CurrentMachine();
  FrontEndSettings settings;
  // The caller's kind wins over the machine's: "" with a machine setting of "terminal" gives
  // "terminal", and "" with none gives "script".
  settings.kind = !options.kind.empty()       ? options.kind
                  : !machine.frontend.empty() ? machine.frontend
                                              : "script";
  // Each path falls back on its own, so the caller's answers can be paired with the machine's
  // transcript.
  settings.answersFile = (!options.answers.empty() ? options.answers : machine.answers).string();
  settings.transcriptFile =
      (!options.transcript.empty() ? options.transcript : machine.transcript).string();
  settings.unanswered = options.unanswered;
  settings.ending = options.ending;
  return Engine::Get().Configure(settings, error);
}

std::optional<size_t> Choose(std::string_view kind, std::string_view title,
                             const std::vector<std::string>& items,
                             std::optional<size_t> preselected, std::optional<size_t> recommended) {
  if (kind != "mode" && kind != "adapter" && kind != "monitor")
    return std::nullopt;
  // Indexes count from 0, so with three items 2 passes and 3 is refused. This keeps
  // ChoiceView::FirstCursor inside the list. The caller gets the same empty result as for a
  // cancel.
  if (items.empty() || (preselected && *preselected >= items.size()) ||
      (recommended && *recommended >= items.size()))
    return std::nullopt;
  return Engine::Get().Choose(
      ChoiceView{std::string(kind), std::string(title), items, preselected, recommended});
}

}  // namespace talven::ui
