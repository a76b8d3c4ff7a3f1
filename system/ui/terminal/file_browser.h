// What the terminal's open-file dialog shows and does, without the drawing: the machine's
// drives, the current directory of the chosen drive, its subdirectories and the files that
// match the pattern, and what becomes of a name the user types. Every directory is read
// through the machine's DOS path resolution, so the dialog never leaves a drive's folder.
// A drive without a medium is not probed (that would ask for a hard-error box in the
// middle of the dialog): the dialog says that it has no disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system/machine.h"
#include "system/ui/frontend_interface.h"

namespace talven::ui::term {

class FileBrowser {
 public:
  // Starts in the root of the view's initial drive (the boot drive when the initial drive
  // names none of the machine's drives), with the view's file name field as the pattern
  // when it is one ("*.*"), else "*.*".
  FileBrowser(const FileDialogView& view, const MachineConfig& machine);

  const std::vector<FileDialogView::Drive>& Drives() const { return drives_; }
  char Drive() const { return drive_; }
  // The current directory with its drive: "C:\" or "C:\UTIL".
  std::string Directory() const;
  const std::string& Pattern() const { return pattern_; }
  // Why the current directory shows nothing ("" when it could be read).
  const std::string& Problem() const { return problem_; }
  // The subdirectories (".." first, unless in the root) and the files that match the
  // pattern, upper case, sorted.
  const std::vector<std::string>& Directories() const { return directories_; }
  const std::vector<std::string>& Files() const { return files_; }

  void ChangeDrive(char letter);
  // Enters a subdirectory of the current one, or its parent for "..".
  void Enter(const std::string& directory);
  // The fully qualified DOS name of a file in the current directory.
  std::string FullName(const std::string& file) const;

  // What OK does with the text of the file name field, by the dialog's path rules
  // (system/ui/file_dialog_path.h).
  struct Outcome {
    enum class Kind {
      Chosen,   // file is the fully qualified name of an existing file
      Changed,  // the text was a pattern, a drive or a directory: the listing changed
      Refused,  // why says what is wrong
    } kind = Kind::Refused;
    std::string file;
    std::string why;
  };
  Outcome Submit(const std::string& typed);

 private:
  // Reads the current directory again.
  void Refresh();
  bool HasMedium(char letter) const;
  bool Exists(char letter) const;

  const MachineConfig& machine_;
  std::vector<FileDialogView::Drive> drives_;
  char drive_ = 'C';
  std::vector<std::string> path_;  // directory names below the root
  std::string pattern_ = "*.*";
  std::string problem_;
  std::vector<std::string> directories_;
  std::vector<std::string> files_;
};

}  // namespace talven::ui::term
