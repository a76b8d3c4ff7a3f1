/*
 * Loads the graphical front end from a shared object on first use and puts a transcript writer in
 * front of it for each run. MakeGuiFrontEnd finds the object beside this library, resolves its
 * create function and passes it a Setup, through which the plug-in can ask back for a file
 * browser. The front end that results is kept in a static shared by the whole process, and every
 * successful call wraps it in a new TranscribingFrontEnd with that run's own transcript. Calls
 * from the engine then pass through the wrapper, which records some of them and forwards all.
 */
#include "system/ui/gui_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "system/gui/gui_plugin.h"
#include "system/machine.h"
#include "system/os/dosbox_backend.h"
#include "system/ui/terminal/file_browser.h"
#include "system/ui/transcript_lines.h"

namespace talven::ui {

namespace {

// The terminal's browser behind the plug-in's interface: one set of DOS path rules for
// both open-file dialogs.
class BrowserAdapter final : public gui::Browser {
 public:
  BrowserAdapter(const FileDialogView& view, const MachineConfig& machine)
      : browser_(view, machine) {}
  std::vector<FileDialogView::Drive> Drives() const override { return browser_.Drives(); }
  char Drive() const override { return browser_.Drive(); }
  std::string Directory() const override { return browser_.Directory(); }
  std::string Pattern() const override { return browser_.Pattern(); }
  std::string Problem() const override { return browser_.Problem(); }
  std::vector<std::string> Directories() const override { return browser_.Directories(); }
  std::vector<std::string> Files() const override { return browser_.Files(); }
  void ChangeDrive(char letter) override { browser_.ChangeDrive(letter); }
  void Enter(const std::string& directory) override { browser_.Enter(directory); }
  std::string FullName(const std::string& file) const override { return browser_.FullName(file); }
  // Sets why whatever the outcome, then reduces the outcome to a file name or nothing. Kinds other
  // than Chosen look alike in the return value, so a caller has only why and the browser's state
  // to go by.
  std::optional<std::string> Submit(const std::string& typed, std::string& why) override {
    const term::FileBrowser::Outcome out = browser_.Submit(typed);
    why = out.why;
    if (out.kind == term::FileBrowser::Outcome::Kind::Chosen)
      return out.file;
    return std::nullopt;
  }

 private:
  term::FileBrowser browser_;
};

// Writes the transcript's lines around the plug-in, which only shows the windows.
class TranscribingFrontEnd final : public FrontEnd {
 public:
  TranscribingFrontEnd(std::shared_ptr<FrontEnd> inner, std::unique_ptr<Transcript> transcript)
      : inner_(std::move(inner)), transcript_(std::move(transcript)) {}

  // The line is written before the call is forwarded, so the transcript already has it when the
  // plug-in starts its work.
  void DialogOpened(const DialogView& view) override {
    transcript_->Write(lines::DialogOpen(view));
    inner_->DialogOpened(view);
  }
  void DialogEnded(const DialogView& view, uint32_t code) override {
    transcript_->Write(lines::DialogEnd(view, code));
    inner_->DialogEnded(view, code);
  }
  // Forwarded without a transcript line, as are the waits for input and rejected input below.
  void StatusChanged(const DialogView& view) override { inner_->StatusChanged(view); }
  std::optional<DialogInput> AwaitDialogInput(const DialogView& view, PostWaiter& waiter) override {
    return inner_->AwaitDialogInput(view, waiter);
  }
  void InputRejected(const DialogView& view, const DialogInput& input,
                     const std::string& why) override {
    inner_->InputRejected(view, input, why);
  }
  BoxInput AwaitBoxInput(const MessageBoxView& view) override {
    return inner_->AwaitBoxInput(view);
  }
  // A message box gets its one line here and not in AwaitBoxInput, because the line names the
  // button that closed it.
  void BoxClosed(const MessageBoxView& view, uint32_t button) override {
    transcript_->Write(lines::Box(view, button));
    inner_->BoxClosed(view, button);
  }
  std::optional<std::string> RunFileDialog(const FileDialogView& view) override {
    return inner_->RunFileDialog(view);
  }
  void FileDialogClosed(const FileDialogView& view,
                        const std::optional<std::string>& file) override {
    transcript_->Write(lines::FileDialog(view, file));
    inner_->FileDialogClosed(view, file);
  }
  // Forwards first, unlike the other recorded calls: the line needs the choice that the plug-in
  // returns.
  std::optional<size_t> RunChoice(const ChoiceView& view) override {
    const std::optional<size_t> chosen = inner_->RunChoice(view);
    transcript_->Write(lines::Choice(view, chosen));
    return chosen;
  }
  void ShowHelp(const HelpView& view) override {
    transcript_->Write(lines::Help(view));
    inner_->ShowHelp(view);
  }
  void Alarm(uint32_t kind) override {
    transcript_->Write(lines::Alarm(kind));
    inner_->Alarm(kind);
  }
  void HardErrorBox(char drive) override {
    transcript_->Write(lines::HardErrorBox(drive));
    inner_->HardErrorBox(drive);
  }
  void SessionStarted(const std::string& program, const std::string& inputs, unsigned type,
                      uint32_t rc) override {
    transcript_->Write(lines::Session(program, inputs, type, rc));
    inner_->SessionStarted(program, inputs, type, rc);
  }

 private:
  // Shared with the static in MakeGuiFrontEnd and with other runs' wrappers, so destroying one
  // wrapper does not end the front end.
  std::shared_ptr<FrontEnd> inner_;
  std::unique_ptr<Transcript> transcript_;
};

// The plug-in's file: beside this library (both are in the build's bin/).
std::filesystem::path PluginFile() {
  Dl_info info{};
  // dladdr reports which loaded object contains the given address; a function of this library
  // therefore yields this library's own path. If that fails, the bare plug-in name is left to
  // dlopen's search.
  if (dladdr(reinterpret_cast<void*>(&MakeGuiFrontEnd), &info) == 0 || !info.dli_fname)
    return gui::kPluginFile;
  return std::filesystem::path(info.dli_fname).parent_path() / gui::kPluginFile;
}

}  // namespace

std::shared_ptr<FrontEnd> MakeGuiFrontEnd(std::unique_ptr<Transcript> transcript,
                                          std::string& error) {
  // The toolkit can be started once in a process and never unloaded: the object stays
  // loaded, and its front end serves every later run.
  static std::mutex mutex;
  static std::shared_ptr<FrontEnd> shown;
  // Held through loading and starting, so two threads making their first call together cannot both
  // start the toolkit.
  std::lock_guard lock(mutex);
  // While shown is empty, each call tries the whole load again.
  if (!shown) {
    const std::filesystem::path file = PluginFile();
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
    // later call into the plug-in.
    void* plugin = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
      // dlerror clears its message when read, so it is called once and the result kept.
      const char* why = dlerror();
      error = "the graphical front end cannot be loaded: " + std::string(why ? why : file.string());
      return nullptr;
    }
    auto* create = reinterpret_cast<gui::CreateFunction*>(dlsym(plugin, gui::kCreateSymbol));
    if (!create) {
      error = file.string() + ": not the graphical front end (no " + gui::kCreateSymbol + ")";
      return nullptr;
    }
    const MachineConfig& machine = CurrentMachine();
    gui::Setup setup;
    setup.screenWidth = machine.screenWidth;
    setup.screenHeight = machine.screenHeight;
    // Looks up the machine each time a browser is made, whereas the screen size above is read only
    // when the front end is first created.
    setup.openBrowser = [](const FileDialogView& view) -> std::unique_ptr<gui::Browser> {
      return std::make_unique<BrowserAdapter>(view, CurrentMachine());
    };
    setup.dosboxWindowClass = DosboxWindowClass();
    if (const char* report = std::getenv("TALVEN_GUI_REPORT"))
      setup.reportDirectory = report;
    std::string why;
    if (!create(setup, shown, why)) {
      error = "the graphical front end cannot start: " + why;
      return nullptr;
    }
  }
  return std::make_shared<TranscribingFrontEnd>(shown, std::move(transcript));
}

}  // namespace talven::ui
