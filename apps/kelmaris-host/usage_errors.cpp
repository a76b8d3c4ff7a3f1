/*
 * Turns a command-line parse error into the one line shown to the user. For unexpected arguments,
 * the first word that starts with a dash is compared with the long options of the app and its
 * commands, and a close enough match is added as a suggestion. Other errors, and extras without
 * such a word, keep the parser's own text.
 */
#include "apps/kelmaris-host/usage_errors.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

namespace kelhost {

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbouring letters, each one edit.
size_t Edits(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // For "ni" against "in" this gives 1, where two substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Every long option of app and of its commands, as written ("--machine").
std::vector<std::string> LongOptions(CLI::App& app) {
  std::vector<std::string> names;
  const auto add = [&](CLI::App& from) {
    for (const CLI::Option* option : from.get_options()) {
      for (const std::string& name : option->get_lnames()) {
        // Commands can share a long name with the app; it is listed once.
        if (std::find(names.begin(), names.end(), "--" + name) == names.end())
          names.push_back("--" + name);
      }
    }
  };
  add(app);
  // The filter accepts every command; without one, CLI11 returns just those parsed from the
  // command line.
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    add(*command);
  return names;
}

}  // namespace

std::optional<std::string> NearestWord(const std::string& word,
                                       const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  size_t bestEdits = 0;
  for (const std::string& candidate : candidates) {
    const size_t edits = Edits(word, candidate);
    // On a tie the earlier candidate stays, so the app's own options win over those of its
    // commands.
    if (!best || edits < bestEdits) {
      best = candidate;
      bestEdits = edits;
    }
  }
  // The dashes are no letters of the word.
  const size_t letters = word.size() - std::min(word.find_first_not_of('-'), word.size());
  // "--machnie" has 7 letters and is 1 edit from "--machine": 2 <= 7, so it passes. A three-letter
  // word allows one edit, a one-letter word none. An exact match yields nothing.
  if (!best || bestEdits == 0 || bestEdits > 2 || bestEdits * 2 > letters)
    return std::nullopt;
  return best;
}

std::string UsageErrorMessage(CLI::App& app, const CLI::ParseError& error) {
  const std::string help = " (kelmaris-host --help)";
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // "The following argument was not expected: --machnie": the words after the colon.
    const std::string what = error.what();
    std::istringstream words(
        what.substr(what.find(": ") == std::string::npos ? what.size() : what.find(": ") + 2));
    for (std::string word; words >> word;) {
      if (!word.starts_with("-"))
        continue;
      // Cut at '=', so that an attached value does not count as edits.
      const std::string name = word.substr(0, word.find('='));
      std::string message = "kelmaris-host: error: unknown option '" + name + "'";
      if (const std::optional<std::string> nearest = NearestWord(name, LongOptions(app)))
        message += "; did you mean '" + *nearest + "'?";
      return message + help;
    }
  }
  return "kelmaris-host: error: " + std::string(error.what()) + help;
}

}  // namespace kelhost
