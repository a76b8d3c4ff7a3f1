/*
 * Turns an answers file, one action per line, into a list of Action values. Load reads the file,
 * refuses control characters and gives each line to ParseAction, which picks a helper by the
 * line's first word: a dialog id, or a keyword such as "box" or "file". Each helper consumes the
 * rest of the line word by word and fills in the Action. A malformed line does not stop the load
 * but yields an Action that carries an error text. The helpers work on views into the line, so
 * what an Action keeps is copied into strings of its own.
 */
#include "system/ui/answers.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "system/machine.h"
#include "system/os/host_files.h"
#include "system/os/input_limits.h"
#include "system/os/text_checks.h"
#include "system/ui/codepage.h"

namespace talven::ui {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  // A '\r' goes only at the end: std::getline leaves it there when the file has CRLF line ends.
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The line without its comment: from a '#' at its start or after a blank.
std::string_view CutComment(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A '#' inside a word stays, so "A#1 # note" becomes "A#1 ". Quotes are not looked at, so a
    // line that may hold a quoted text must reach TextArgument uncut.
    if (s[i] == '#' && (i == 0 || IsBlank(s[i - 1])))
      return s.substr(0, i);
  }
  return s;
}

// Splits off the first word of s (after blanks).
std::string_view TakeWord(std::string_view& s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !IsBlank(s[end]))
    ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

// Takes plain decimal digits only. The whole word must be used up, so "12x", "-1", "0x10" and an
// empty word give nothing, as does a value above most or too large for 32 bits.
std::optional<uint32_t> Number(std::string_view word, uint32_t most) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value > most) {
    return std::nullopt;
  }
  return value;
}

// The text argument that ends a line: quoted ("..." with \" and \\), or the rest of the
// line up to its comment. Nothing with error set when it is malformed.
std::optional<std::string> TextArgument(std::string_view rest, std::string& error) {
  rest = Trim(rest);
  if (rest.starts_with('"')) {
    std::string text;
    size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
      // A backslash is dropped only before a quote or another backslash. In "C:\DIR" it stays as
      // it is, while "C:\\DIR" gives the same text.
      if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
        ++i;
      }
      text += rest[i];
    }
    if (i >= rest.size()) {
      error = "the quoted text is not closed";
      return std::nullopt;
    }
    if (!Trim(CutComment(rest.substr(i + 1))).empty()) {
      error = "nothing may follow the quoted text";
      return std::nullopt;
    }
    return text;
  }
  // An unquoted text may come out empty without an error; a caller that needs one checks for
  // itself.
  return std::string(Trim(CutComment(rest)));
}

// A typed text or file name: UTF-8 in the file, code page 850 on the machine.
std::optional<std::string> MachineText(const std::string& utf8, std::string& error) {
  std::optional<std::string> text = cp850::FromUtf8(utf8);
  if (!text)
    error = "the text holds a character that code page 850 lacks";
  return text;
}

void ParseDialogAction(Action& a, uint32_t dialogId, std::string_view rest) {
  using Kind = DialogInput::Kind;
  a.kind = Action::Kind::Dialog;
  a.target = dialogId;
  const std::string_view verb = TakeWord(rest);
  // args has its comment cut for the verbs that take an id or nothing. "type" parses rest instead,
  // since its quoted text may hold a '#' after a blank.
  std::string_view args = Trim(CutComment(rest));
  const auto control = [&](Kind kind) {
    const std::optional<uint32_t> id = Number(TakeWord(args), 0xFFFF);
    // TakeWord has moved args past the id, so anything left is too much: "check 101 102" is
    // refused.
    if (!id || !Trim(args).empty()) {
      a.kind = Action::Kind::Bad;
      a.error = "\"" + std::string(verb) + "\" needs one control id";
      return;
    }
    a.input = DialogInput{kind, static_cast<uint16_t>(*id), {}};
  };
  const auto alone = [&](Kind kind) {
    if (!args.empty()) {
      a.kind = Action::Kind::Bad;
      a.error = "\"" + std::string(verb) + "\" takes nothing more";
      return;
    }
    a.input = DialogInput{kind, 0, {}};
  };
  if (verb == "check") {
    control(Kind::Check);
  } else if (verb == "uncheck") {
    control(Kind::Uncheck);
  } else if (verb == "press") {
    control(Kind::Press);
  } else if (verb == "focus") {
    control(Kind::Focus);
  } else if (verb == "close") {
    alone(Kind::Close);
  } else if (verb == "help") {
    alone(Kind::Help);
  } else if (verb == "type") {
    std::optional<std::string> text = TextArgument(rest, a.error);
    if (text)
      text = MachineText(*text, a.error);
    if (!text) {
      a.kind = Action::Kind::Bad;
      return;
    }
    a.input = DialogInput{Kind::Type, 0, std::move(*text)};
  } else {
    a.kind = Action::Kind::Bad;
    a.error = "unknown dialog action \"" + std::string(verb) + "\"";
  }
}

void ParseBoxAction(Action& a, std::string_view rest) {
  // Bad until one of the accepted forms is recognised, so the error paths only have to set the
  // text.
  a.kind = Action::Kind::Bad;
  rest = CutComment(rest);
  const std::optional<uint32_t> id = Number(TakeWord(rest), 0xFFFF);
  if (!id) {
    a.error = "\"box\" needs the box's window id";
    return;
  }
  a.target = *id;
  const std::string_view verb = TakeWord(rest);
  const std::string_view what = TakeWord(rest);
  if (!Trim(rest).empty()) {
    a.error = "too much on the line";
  } else if (verb == "help" && what.empty()) {
    a.kind = Action::Kind::Box;
    a.box = BoxInput{true, 0};
  } else if (verb == "press" && what == "help") {
    a.kind = Action::Kind::Box;
    a.box = BoxInput{true, 0};
  } else if (verb == "press") {
    // "box 7 press" without a button also gets here: what is empty then, and Number refuses it.
    const std::optional<uint32_t> button = Number(what, 0xFFFF);
    if (!button) {
      a.error = "\"box N press\" needs a button id or \"help\"";
      return;
    }
    a.kind = Action::Kind::Box;
    a.box = BoxInput{false, *button};
  } else {
    a.error = "a box action is \"press N\", \"press help\" or \"help\"";
  }
}

void ParsePick(Action& a, std::string_view kind, std::string_view rest) {
  rest = Trim(CutComment(rest));
  // Number gets the whole remainder, not one word, so "2 3" fails at the blank.
  const std::optional<uint32_t> n = Number(rest, 0xFFFFFF);
  if (!n || *n == 0) {
    a.kind = Action::Kind::Bad;
    a.error = "\"" + std::string(kind) + "\" needs an item number from 1";
    return;
  }
  a.kind = Action::Kind::Pick;
  a.pickKind = std::string(kind);
  a.number = *n;
}

}  // namespace

std::optional<Action> ParseAction(std::string_view line, int number) {
  const std::string_view source = Trim(CutComment(line));
  if (source.empty())
    return std::nullopt;
  Action a;
  a.line = number;
  a.source = std::string(source);
  // Starts again from the uncut line: in 5 type "a #1" the cut source ends at the '#' and has lost
  // the closing quote.
  std::string_view rest = line;
  const std::string_view first = TakeWord(rest);
  // A number above 65535 is no dialog id and falls through to the unknown action at the end.
  if (const std::optional<uint32_t> dialogId = Number(first, 0xFFFF)) {
    ParseDialogAction(a, *dialogId, rest);
  } else if (first == "box") {
    ParseBoxAction(a, rest);
  } else if (first == "file") {
    std::optional<std::string> name = TextArgument(rest, a.error);
    if (name && name->empty())
      a.error = "\"file\" needs a file name or \"cancel\"";
    if (name && !name->empty()) {
      a.kind = Action::Kind::File;
      // A bare "cancel" cancels; a file of that name is written as "file \"cancel\"".
      if (*name == "cancel" && !Trim(rest).starts_with('"')) {
        a.file.reset();
      } else if (!(a.file = MachineText(*name, a.error))) {
        a.kind = Action::Kind::Bad;
      }
    }
  } else if (first == "choose") {
    std::optional<std::string> text = TextArgument(rest, a.error);
    if (text && text->empty())
      a.error = "\"choose\" needs the item's text";
    if (text && !text->empty()) {
      a.kind = Action::Kind::Choose;
      // Unlike a typed text or a file name, this one stays in UTF-8.
      a.text = std::move(*text);
    }
  } else if (first == "adapter" || first == "monitor") {
    ParsePick(a, first, rest);
  } else {
    a.error = "unknown action \"" + std::string(first) + "\"";
  }
  return a;
}

std::optional<Answers> Answers::Load(const std::string& path, std::string& error) {
  std::string why;
  // MachineKnown is asked first because CurrentMachine may end a process that has no machine; the
  // directory is then left empty.
  std::optional<std::string> text =
      ReadHostFile(path, MachineKnown() ? CurrentMachine().directory : std::filesystem::path(), why,
                   kLargestSettingsFile);
  if (!text) {
    error = "answers file " + path + " cannot be read: " + why;
    return std::nullopt;
  }
  // Editors on some systems start a UTF-8 file with a byte-order mark: it is no part of the
  // first action.
  if (text->starts_with("\xEF\xBB\xBF"))
    text->erase(0, 3);
  std::istringstream in(*text);
  std::vector<Action> actions;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    // A control character (a NUL, an escape sequence) would go into a typed text or a
    // file name as a byte of its own: the file is refused, naming the line.
    std::string_view content = line;
    // The '\r' of a CRLF line end would itself count as a control character. One anywhere else
    // still has the file refused.
    if (content.ends_with('\r'))
      content.remove_suffix(1);
    if (std::optional<unsigned char> bad = FindControlCharacter(content)) {
      error = "answers file " + path + ":" + std::to_string(number) + ": holds " +
              DescribeControlCharacter(*bad);
      return std::nullopt;
    }
    // Blank and comment lines give no action, so an index into actions is not a line number;
    // Action::line holds that.
    if (std::optional<Action> a = ParseAction(line, number))
      actions.push_back(std::move(*a));
  }
  Answers answers(std::move(actions));
  answers.file_ = path;
  return answers;
}

}  // namespace talven::ui
