// The transcript's lines (docs/windowing.md, "Transcript"), each made from what the event
// hands a front end, so that a front end that writes them writes them alike.
#pragma once

#include <optional>
#include <string>

#include "system/ui/frontend_interface.h"

namespace talven::ui::lines {

std::string DialogOpen(const DialogView& view);
std::string DialogEnd(const DialogView& view, uint32_t code);
std::string Box(const MessageBoxView& view, uint32_t button);
std::string FileDialog(const FileDialogView& view, const std::optional<std::string>& file);
std::string Choice(const ChoiceView& view, const std::optional<size_t>& chosen);
std::string Help(const HelpView& view);
std::string Alarm(uint32_t kind);
std::string HardErrorBox(char drive);
std::string Session(const std::string& program, const std::string& inputs, unsigned type,
                    uint32_t rc);

}  // namespace talven::ui::lines
