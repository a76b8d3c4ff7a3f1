/*
 * Builds the text of each transcript line from the views and results it is given, and writes
 * nothing itself. Titles, file names and other free texts pass through Quote, so blanks or quotes
 * in them cannot be confused with the fields around them. No line end is added here, since
 * Transcript::Write supplies it.
 */
#include "system/ui/transcript_lines.h"

#include <cstdio>

#include "system/ui/transcript.h"

namespace talven::ui::lines {

namespace {

std::string Hex4(uint32_t v) {
  char buffer[16];
  // Four digits is a minimum: 0x10 gives "0x0010", while a larger value takes up to eight digits,
  // which still fits the buffer.
  std::snprintf(buffer, sizeof buffer, "0x%04X", v);
  return buffer;
}

}  // namespace

std::string DialogOpen(const DialogView& view) {
  return "dialog " + std::to_string(view.id) + " open x=" + std::to_string(view.pos.x) +
         " y=" + std::to_string(view.pos.y) + " title=" + Quote(view.title);
}

std::string DialogEnd(const DialogView& view, uint32_t code) {
  return "dialog " + std::to_string(view.id) + " end code=" + std::to_string(code);
}

std::string Box(const MessageBoxView& view, uint32_t button) {
  return "msgbox id=" + std::to_string(view.windowId) + " style=" + Hex4(view.style) +
         " title=" + Quote(view.title) + " text=" + Quote(view.text) + " -> " +
         std::to_string(button);
}

std::string FileDialog(const FileDialogView& view, const std::optional<std::string>& file) {
  // A chosen file is quoted and the cancel word is not, so a file named "cancel" stays
  // distinguishable.
  return "filedlg title=" + Quote(view.title) + " drive=" + Quote(view.initialDrive) +
         " file=" + Quote(view.pattern) + " -> " + (file ? Quote(*file) : std::string("cancel"));
}

std::string Choice(const ChoiceView& view, const std::optional<size_t>& chosen) {
  return "choose " + view.kind + " title=" + Quote(view.title) + " -> " +
         (chosen ? std::to_string(*chosen + 1) + " " + Quote(view.items[*chosen])
                 : std::string("cancelled"));
}

std::string Help(const HelpView& view) {
  return "help window=" + std::to_string(view.windowId) +
         " panel=" + (view.panel ? std::to_string(*view.panel) : "none");
}

std::string Alarm(uint32_t kind) {
  // Any kind other than error and warning is written as a note.
  return kind == TV_ALARM_ERROR     ? "alarm"
         : kind == TV_ALARM_WARNING ? "alarm kind=warning"
                                    : "alarm kind=note";
}

std::string HardErrorBox(char drive) {
  // The std::string comes first because adding a char to a bare literal would move the pointer
  // instead of appending the letter.
  return std::string("hard-error-box drive=") + drive;
}

std::string Session(const std::string& program, const std::string& inputs, unsigned type,
                    uint32_t rc) {
  return "session program=" + Quote(program) + " inputs=" + Quote(inputs) +
         " type=" + std::to_string(type) + " -> " + std::to_string(rc);
}

}  // namespace talven::ui::lines
