#include "system/ui/script_frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/ui/codepage.h"
#include "system/ui/transcript_lines.h"

namespace talven::ui {

void ScriptFrontEnd::Stuck(const std::string& what, const Action* action, const std::string& why) {
  std::string line = "stuck " + what;
  if (action)
    line += " action=" + Quote(action->source);
  transcript_->Write(line);
  std::fprintf(stderr, "talven: script front end: %s%s%s\n", line.c_str(), why.empty() ? "" : ": ",
               why.c_str());
  // Where to mend it: the answers file and line (or the file when its actions are used
  // up).
  const std::string& file = answers_.File();
  if (action && action->line) {
    std::fprintf(stderr, "talven: (answers file %s, line %d)\n",
                 file.empty() ? "given" : file.c_str(), action->line);
  } else if (!file.empty()) {
    std::fprintf(stderr, "talven: (answers file %s: its actions are used up)\n", file.c_str());
  }
  End(3, what);
}

void ScriptFrontEnd::Unanswered(const std::string& what, const std::string& title) {
  transcript_->Write("unanswered " + what);
  if (hooks_.unanswered)
    hooks_.unanswered(UnansweredQuestion{what, cp850::ToUtf8(title)});
}

void ScriptFrontEnd::End(int status, const std::string& what) {
  if (hooks_.ending)
    hooks_.ending(status, what);
  // Other threads (a detection thread, say) may still run: end at once, without running
  // the process's destructors under their feet. Everything written is flushed first.
  std::fflush(nullptr);
  std::_Exit(status);
}

void ScriptFrontEnd::DialogOpened(const DialogView& view) {
  transcript_->Write(lines::DialogOpen(view));
}

void ScriptFrontEnd::DialogEnded(const DialogView& view, uint32_t code) {
  {
    std::lock_guard lock(mutex_);
    closeSent_.erase(view.handle);
  }
  transcript_->Write(lines::DialogEnd(view, code));
}

std::optional<DialogInput> ScriptFrontEnd::AwaitDialogInput(const DialogView& view,
                                                            PostWaiter& waiter) {
  // A dialog that nobody can act on (315) waits for the posts that end it.
  if (!view.TakesInput()) {
    waiter.Wait();
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  const std::string name = "dialog " + std::to_string(view.id);
  const Action* next = answers_.Next();
  if (!next) {
    // The answers are used up (front end "none" has none): the close command, once; then
    // the dialog is stuck.
    bool& sent = closeSent_[view.handle];
    if (sent && hooks_.askNothing) {
      transcript_->Write("stuck " + name);
      std::fprintf(stderr,
                   "talven: %s still waits after the close command, and no one is there to "
                   "answer it\n",
                   name.c_str());
      End(2, name);
    }
    if (sent)
      Stuck(name, nullptr, "it still waits after the close command");
    if (hooks_.askNothing)
      Unanswered(name, view.title);
    sent = true;
    current_ = nullptr;
    return DialogInput{DialogInput::Kind::Close, 0, {}};
  }
  if (next->kind == Action::Kind::Bad)
    Stuck(name, next, next->error);
  if (next->kind != Action::Kind::Dialog || next->target != view.id) {
    Stuck(name, next, "the action is for another window");
  }
  answers_.Take();
  current_ = next;
  return next->input;
}

void ScriptFrontEnd::InputRejected(const DialogView& view, const DialogInput&,
                                   const std::string& why) {
  std::unique_lock lock(mutex_);
  Stuck("dialog " + std::to_string(view.id), current_, why);
}

BoxInput ScriptFrontEnd::AwaitBoxInput(const MessageBoxView& view) {
  std::unique_lock lock(mutex_);
  const Action* next = answers_.Next();
  // A box takes the next action only when that action names it; otherwise (and when the
  // answers are used up) it gets its default button, and the action waits for its window.
  // A box of one button only tells; one with a choice of buttons asks, and front end
  // "none" refuses it: Cancel, where it has one.
  if (hooks_.askNothing && view.buttons.size() > 1) {
    Unanswered("box " + std::to_string(view.windowId), view.title);
    for (uint32_t b : view.buttons) {
      if (b == TV_MBID_CANCEL)
        return BoxInput{false, b};
    }
    return BoxInput{false, view.defaultButton};
  }
  if (!next || next->kind != Action::Kind::Box || next->target != view.windowId) {
    return BoxInput{false, view.defaultButton};
  }
  const std::string name = "box " + std::to_string(view.windowId);
  if (next->box.help && !view.helpButton)
    Stuck(name, next, "the box has no Help button");
  if (!next->box.help) {
    bool found = false;
    for (uint32_t b : view.buttons)
      found = found || b == next->box.button;
    if (!found)
      Stuck(name, next, "the box has no such button");
  }
  answers_.Take();
  return next->box;
}

void ScriptFrontEnd::BoxClosed(const MessageBoxView& view, uint32_t button) {
  transcript_->Write(lines::Box(view, button));
}

std::optional<std::string> ScriptFrontEnd::RunFileDialog(const FileDialogView& view) {
  std::unique_lock lock(mutex_);
  const Action* next = answers_.Next();
  if (!next) {
    // Answers used up: the dialog is cancelled.
    if (hooks_.askNothing)
      Unanswered("filedlg", view.title);
    return std::nullopt;
  }
  if (next->kind != Action::Kind::File) {
    Stuck("filedlg", next,
          next->kind == Action::Kind::Bad ? next->error : "the action is for another window");
  }
  answers_.Take();
  return next->file;
}

void ScriptFrontEnd::FileDialogClosed(const FileDialogView& view,
                                      const std::optional<std::string>& file) {
  transcript_->Write(lines::FileDialog(view, file));
}

std::optional<size_t> ScriptFrontEnd::RunChoice(const ChoiceView& view) {
  std::unique_lock lock(mutex_);
  const std::string name = "choose " + view.kind;
  const Action* next = answers_.Next();
  std::optional<size_t> chosen;
  if (!next && hooks_.askNothing) {
    // Nobody to ask: not even a choice made beforehand is taken for an answer.
    Unanswered(name, view.title);
  } else if (!next) {
    // Answers used up: the choice made beforehand, if any; otherwise cancelled.
    chosen = view.preselected;
  } else if (next->kind == Action::Kind::Choose) {
    for (size_t i = 0; i < view.items.size() && !chosen; ++i) {
      if (view.items[i] == next->text)
        chosen = i;
    }
    for (size_t i = 0; i < view.items.size() && !chosen; ++i) {
      if (strcasecmp(view.items[i].c_str(), next->text.c_str()) == 0)
        chosen = i;
    }
    if (!chosen)
      Stuck(name, next, "no item has that text");
    answers_.Take();
  } else if (next->kind == Action::Kind::Pick && next->pickKind == view.kind) {
    if (next->number > view.items.size())
      Stuck(name, next, "there is no such item");
    chosen = next->number - 1;
    answers_.Take();
  } else {
    Stuck(name, next,
          next->kind == Action::Kind::Bad ? next->error : "the action is for another window");
  }
  transcript_->Write(lines::Choice(view, chosen));
  return chosen;
}

void ScriptFrontEnd::ShowHelp(const HelpView& view) {
  transcript_->Write(lines::Help(view));
}

void ScriptFrontEnd::Alarm(uint32_t kind) {
  transcript_->Write(lines::Alarm(kind));
}

void ScriptFrontEnd::HardErrorBox(char drive) {
  transcript_->Write(lines::HardErrorBox(drive));
}

void ScriptFrontEnd::SessionStarted(const std::string& program, const std::string& inputs,
                                    unsigned type, uint32_t rc) {
  transcript_->Write(lines::Session(program, inputs, type, rc));
}

}  // namespace talven::ui
