// What the host says about a command line it cannot read: the program's name first, the
// parser's reason, and for an option it does not know the nearest one it does
// ("kelmaris-host: error: unknown option '--machnie'; did you mean '--machine'?").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace kelhost {

// The one of candidates nearest to word by edits (a letter put in, left out, changed, or
// two letters swapped), when it is near enough to be the one meant: at most two edits,
// and at most half as many as word has letters.
std::optional<std::string> NearestWord(const std::string& word,
                                       const std::vector<std::string>& candidates);

// The message for a parse error of app (not for --help): one line, without a line end.
std::string UsageErrorMessage(CLI::App& app, const CLI::ParseError& error);

}  // namespace kelhost
