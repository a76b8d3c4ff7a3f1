// The script front end: takes its input from an answers file and writes what happens to a
// transcript; it never waits for a person (docs/windowing.md, "The script front end").
// Front end "none" is the same without answers that asks nothing: each window that waits
// for an answer is refused, and the host hears of it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "system/ui/answers.h"
#include "system/ui/frontend_interface.h"
#include "system/ui/transcript.h"

namespace talven::ui {

// What the host asked for (FrontEndOptions): whether to ask nothing (front end "none"),
// and whom to tell of a question left unanswered and of the process's end.
struct ScriptHooks {
  bool askNothing = false;
  std::function<void(const UnansweredQuestion&)> unanswered;
  std::function<void(int status, const std::string& window)> ending;
};

class ScriptFrontEnd final : public FrontEnd {
 public:
  using Hooks = ScriptHooks;

  ScriptFrontEnd(Answers answers, std::unique_ptr<Transcript> transcript, Hooks hooks = {})
      : answers_(std::move(answers)),
        transcript_(std::move(transcript)),
        hooks_(std::move(hooks)) {}

  void DialogOpened(const DialogView& view) override;
  void DialogEnded(const DialogView& view, uint32_t code) override;
  std::optional<DialogInput> AwaitDialogInput(const DialogView& view, PostWaiter& waiter) override;
  void InputRejected(const DialogView& view, const DialogInput& input,
                     const std::string& why) override;
  BoxInput AwaitBoxInput(const MessageBoxView& view) override;
  void BoxClosed(const MessageBoxView& view, uint32_t button) override;
  std::optional<std::string> RunFileDialog(const FileDialogView& view) override;
  void FileDialogClosed(const FileDialogView& view,
                        const std::optional<std::string>& file) override;
  std::optional<size_t> RunChoice(const ChoiceView& view) override;
  void ShowHelp(const HelpView& view) override;
  void Alarm(uint32_t kind) override;
  void HardErrorBox(char drive) override;
  void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                      uint32_t rc) override;

 private:
  // Writes "stuck WHAT" (with the action, if any) and ends the process with status 3.
  [[noreturn]] void Stuck(const std::string& what, const Action* action, const std::string& why);
  // Front end "none": writes "unanswered WHAT" and tells the host, before the window gets
  // its refusal.
  void Unanswered(const std::string& what, const std::string& title);
  // Tells the host that the process ends with status, flushes and ends it.
  [[noreturn]] void End(int status, const std::string& what);

  std::mutex mutex_;  // the answers: a choice may come from another thread than a dialog
  Answers answers_;
  std::unique_ptr<Transcript> transcript_;
  Hooks hooks_;
  std::map<TvWindow, bool> closeSent_;  // dialogs that have had their one close command
  const Action* current_ = nullptr;     // the action being applied, for InputRejected
};

}  // namespace talven::ui
