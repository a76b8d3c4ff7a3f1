/*
 * Turns the token lines of a resource script into a Script and refuses whatever could not be
 * stored faithfully. Parser takes the lines in order; each statement that opens a block hands over
 * to a method that reads on through the same line index until "end". A Cursor walks the tokens
 * within one line and checks kind and range before it moves on. References between resources are
 * checked only after the last line, so definitions may come in any order. The first fault throws a
 * ScriptError, and no partial result is returned.
 */
#include "tools/rc/parser.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace talven::rc {

namespace {

using res::ControlKind;

// Ties a word of the script to the style bits it sets.
struct FlagName {
  const char* name;
  uint32_t value;
};

// Valid on a dialog's "style" line and on every kind of control.
constexpr FlagName kWindowStyles[] = {
    {"visible", res::kStyleVisible},           {"disabled", res::kStyleDisabled},
    {"clipchildren", res::kStyleClipChildren}, {"clipsiblings", res::kStyleClipSiblings},
    {"savebits", res::kStyleSaveBits},         {"group", res::kStyleGroup},
    {"tabstop", res::kStyleTabStop},
};
constexpr FlagName kFrameFlags[] = {
    {"titlebar", res::kFrameTitleBar},      {"sysmenu", res::kFrameSysMenu},
    {"dlgborder", res::kFrameDialogBorder}, {"border", res::kFrameBorder},
    {"sizeborder", res::kFrameSizeBorder},  {"minbutton", res::kFrameMinButton},
    {"maxbutton", res::kFrameMaxButton},
};
// "left" and "top" have the value zero: they are accepted so a script can spell them out, but add
// no bits.
constexpr FlagName kTextFlags[] = {
    {"left", res::kTextLeft},           {"center", res::kTextCenter},
    {"right", res::kTextRight},         {"top", res::kTextTop},
    {"vcenter", res::kTextVCenter},     {"bottom", res::kTextBottom},
    {"wordbreak", res::kTextWordBreak},
};
constexpr FlagName kEntryFlags[] = {
    {"left", res::kEntryLeft},
    {"center", res::kEntryCenter},
    {"right", res::kEntryRight},
    {"autoscroll", res::kEntryAutoScroll},
    {"margin", res::kEntryMargin},
    {"readonly", res::kEntryReadOnly},
    {"unreadable", res::kEntryUnreadable},
};
// Push buttons and toggles have separate tables so that "default" on a radio button or "auto" on a
// push button is refused.
constexpr FlagName kPushButtonFlags[] = {
    {"default", res::kButtonDefault},
    {"help", res::kButtonHelp},
    {"nopointerfocus", res::kButtonNoPointerFocus},
};
constexpr FlagName kToggleFlags[] = {
    // radio buttons and check boxes
    {"auto", res::kButtonAuto},
    {"nopointerfocus", res::kButtonNoPointerFocus},
};

struct KindName {
  const char* name;
  ControlKind kind;
};
constexpr KindName kKinds[] = {
    {"static", ControlKind::Static},           {"groupbox", ControlKind::GroupBox},
    {"entryfield", ControlKind::EntryField},   {"pushbutton", ControlKind::PushButton},
    {"radiobutton", ControlKind::RadioButton}, {"checkbox", ControlKind::CheckBox},
};

// Returns the entry and not its value, because zero is a legal value ("left"); null alone means
// the word is unknown.
template <size_t N>
const FlagName* FindFlag(const FlagName (&table)[N], const std::string& word) {
  for (const FlagName& f : table) {
    if (word == f.name)
      return &f;
  }
  return nullptr;
}

// The styles a control kind accepts beyond the window styles. A span is used because the tables
// differ in length; it points at constants and so stays valid.
std::span<const FlagName> KindFlags(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static:
    case ControlKind::GroupBox:
      return kTextFlags;
    case ControlKind::EntryField:
      return kEntryFlags;
    case ControlKind::PushButton:
      return kPushButtonFlags;
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
      return kToggleFlags;
  }
  return {};
}

// Walks the tokens of one logical line.
class Cursor {
 public:
  // Keeps only a reference, so the line must outlive the cursor. Parser's own list of lines sees
  // to that.
  explicit Cursor(const Line& line) : line_(line) {}
  int line() const { return line_.number; }
  bool AtEnd() const { return pos_ >= line_.tokens.size(); }
  [[noreturn]] void Fail(const std::string& message) const {
    throw ScriptError{line_.number, message};
  }

  // Ending the line too early is a fault here. Callers that want a more exact message test AtEnd()
  // first.
  const Token& Peek() const {
    if (AtEnd())
      Fail("line ends too early");
    return line_.tokens[pos_];
  }
  std::string Word(const char* what) {
    const Token& t = Peek();
    if (t.kind != Token::Kind::Word)
      Fail(std::string("expected ") + what);
    ++pos_;
    return t.text;
  }
  // For fixed words such as "at" and "size"; the comparison is exact, capitals included.
  void Keyword(const char* keyword) {
    if (AtEnd() || Peek().kind != Token::Kind::Word || Peek().text != keyword) {
      Fail(std::string("expected '") + keyword + "'");
    }
    ++pos_;
  }
  // Checks the range before anything narrows the value and steps on only after success. The
  // message quotes the number as written, so hexadecimal stays hexadecimal.
  int64_t Number(const char* what, int64_t least, int64_t most) {
    const Token& t = Peek();
    if (t.kind != Token::Kind::Number)
      Fail(std::string("expected ") + what);
    if (t.number < least || t.number > most) {
      Fail(std::string(what) + " " + t.text + " out of range " + std::to_string(least) + ".." +
           std::to_string(most));
    }
    ++pos_;
    return t.number;
  }
  // The range makes the cast lossless: 70000 is refused instead of turning into 4464.
  uint16_t Id(const char* what) { return static_cast<uint16_t>(Number(what, 0, 0xFFFF)); }
  // An id, or "none" / "-" for the id 0xFFFF of a window without one.
  uint16_t OptionalId(const char* what) {
    const Token& t = Peek();
    if (t.kind == Token::Kind::Word && (t.text == "none" || t.text == "-")) {
      ++pos_;
      return res::kNoId;
    }
    // A plain 65535 is accepted here too and gives the same value as "none".
    return Id(what);
  }
  int16_t Coordinate(const char* what) { return static_cast<int16_t>(Number(what, -32768, 32767)); }
  // A text; adjacent texts join into one.
  std::string Text(const char* what) {
    // Demands at least one text; the loop below would otherwise quietly give an empty one.
    if (AtEnd() || Peek().kind != Token::Kind::Text)
      Fail(std::string("expected ") + what);
    std::string text;
    while (!AtEnd() && Peek().kind == Token::Kind::Text)
      text += line_.tokens[pos_++].text;
    return text;
  }
  void ExpectEnd() {
    if (!AtEnd())
      Fail("unexpected '" + Peek().text + "' at the end of the line");
  }

 private:
  const Line& line_;
  size_t pos_ = 0;
};

// Reads the part shared by dialogs and controls, as in "at 10 42 size 220 8". The order of the
// calls is the order in the script.
void ReadGeometry(Cursor& c, int16_t& x, int16_t& y, int16_t& width, int16_t& height) {
  c.Keyword("at");
  x = c.Coordinate("x");
  y = c.Coordinate("y");
  c.Keyword("size");
  width = c.Coordinate("width");
  height = c.Coordinate("height");
  // Positions may be negative, but sizes may not, although both go through Coordinate.
  if (width < 0 || height < 0)
    c.Fail("a size is never negative");
}

// Holds the state of one run: the lines, the index of the next one, the code page in force and the
// script built so far.
class Parser {
 public:
  explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}

  // Handles one top-level statement per turn. A block method moves next_ past its "end", so the
  // loop goes on with the statement after it.
  Script Run() {
    while (next_ < lines_.size()) {
      Cursor c(lines_[next_++]);
      const std::string keyword = c.Word("a statement");
      if (keyword == "codepage") {
        const int64_t cp = c.Number("code page", 0, 0xFFFF);
        // Every text of the script is converted to code page 850, so that is the only
        // code page a script can truthfully declare.
        if (cp != 850)
          c.Fail("only code page 850 is supported");
        // Applies to the dialogs and strings that follow, each of which stores the code page in
        // force when it is read.
        codePage_ = static_cast<uint16_t>(cp);
        c.ExpectEnd();
      } else if (keyword == "dialog") {
        ParseDialog(c);
      } else if (keyword == "stringtable") {
        c.ExpectEnd();
        ParseStrings(c.line());
      } else if (keyword == "helptable") {
        ParseHelpTable(c);
      } else if (keyword == "helpsubtable") {
        ParseHelpSubtable(c);
      } else {
        c.Fail("unknown statement '" + keyword + "'");
      }
    }
    // Must wait until all lines are read, since a help table may stand before the subtables it
    // names.
    CheckReferences();
    // Moves the result out, so a Parser is good for one Run only.
    return std::move(script_);
  }

 private:
  // The next line of a block, or nothing at its "end".
  const Line* NextInBlock(const char* block, int blockLine) {
    // Reports the line where the block began, as the place of the lacking "end" is unknown.
    if (next_ >= lines_.size()) {
      throw ScriptError{blockLine, std::string(block) + " not closed by 'end'"};
    }
    const Line& line = lines_[next_++];
    // front() is valid because Tokenize gives no line without tokens.
    const Token& first = line.tokens.front();
    if (first.kind == Token::Kind::Word && first.text == "end") {
      if (line.tokens.size() != 1)
        throw ScriptError{line.number, "'end' stands alone"};
      return nullptr;
    }
    return &line;
  }

  // Reads the heading with the caller's cursor, then the block line by line. The dialog joins the
  // script only when all its checks have passed.
  void ParseDialog(Cursor& head) {
    DialogDef d;
    d.line = head.line();
    d.codePage = codePage_;
    d.id = head.Id("dialog id");
    // 65534 is the highest id because 65535 stands for "no id".
    if (d.id == 0 || d.id == res::kNoId)
      head.Fail("a dialog id is 1 to 65534");
    for (const DialogDef& other : script_.dialogs) {
      if (other.id == d.id)
        head.Fail("dialog " + std::to_string(d.id) + " defined twice");
    }
    d.title = head.Text("the dialog's title");
    ReadGeometry(head, d.x, d.y, d.width, d.height);
    head.ExpectEnd();

    // The ids used in this dialog, for finding both duplicates and a focus control that does not
    // exist.
    std::set<uint16_t> ids;
    while (const Line* line = NextInBlock("dialog", d.line)) {
      Cursor c(*line);
      const std::string word = c.Word("a dialog statement or control");
      if (word == "frame") {
        // Flags are added up, so a dialog may spread them over several lines, and naming one twice
        // changes nothing.
        while (!c.AtEnd())
          d.frameFlags |= Flag(c, kFrameFlags, "frame flag");
      } else if (word == "style") {
        while (!c.AtEnd())
          d.style |= Flag(c, kWindowStyles, "window style");
      } else if (word == "focus") {
        // A later "focus" line replaces an earlier one, and "none" takes it back.
        d.focusId = c.OptionalId("focus control id");
        c.ExpectEnd();
      } else {
        ControlDef control = ParseControl(c, word);
        // Controls without an id are left out of the check, since a dialog may have many such
        // texts; for the others, insert reports whether the id was new.
        if (control.id != res::kNoId && !ids.insert(control.id).second) {
          c.Fail("control id " + std::to_string(control.id) + " used twice in dialog " +
                 std::to_string(d.id));
        }
        d.controls.push_back(std::move(control));
      }
    }
    // Done after the block, so the "focus" line may come before the control it names.
    if (d.focusId != res::kNoId && !ids.contains(d.focusId)) {
      throw ScriptError{d.line, "focus names control " + std::to_string(d.focusId) +
                                    ", which dialog " + std::to_string(d.id) + " lacks"};
    }
    if (d.controls.size() > 0xFFFF)
      throw ScriptError{d.line, "too many controls"};
    script_.dialogs.push_back(std::move(d));
  }

  // Reads one word and gives its bits, or fails with the kind of flag in the message. A template,
  // because the tables have different sizes.
  template <size_t N>
  uint32_t Flag(Cursor& c, const FlagName (&table)[N], const char* what) {
    const std::string word = c.Word(what);
    const FlagName* f = FindFlag(table, word);
    if (!f)
      c.Fail("unknown " + std::string(what) + " '" + word + "'");
    return f->value;
  }

  // The kind word is already read; the rest follows a fixed order and ends in any number of
  // styles, as in: pushbutton 1 "~OK" at 20 8 size 50 14 visible default tabstop group.
  ControlDef ParseControl(Cursor& c, const std::string& kindWord) {
    ControlDef control;
    control.line = c.line();
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const KindName& k) { return kindWord == k.name; });
    if (kind == std::end(kKinds))
      c.Fail("unknown control kind '" + kindWord + "'");
    control.kind = kind->kind;
    control.id = c.OptionalId("control id");
    control.text = c.Text("the control's text");
    ReadGeometry(c, control.x, control.y, control.width, control.height);
    const std::span<const FlagName> own = KindFlags(control.kind);
    while (!c.AtEnd()) {
      const std::string word = c.Word("a style");
      // Window styles are tried first, then the table of this kind. A name present in both would
      // thus always get its window meaning.
      if (const FlagName* f = FindFlag(kWindowStyles, word)) {
        control.style |= f->value;
        continue;
      }
      const auto f =
          std::find_if(own.begin(), own.end(), [&](const FlagName& n) { return word == n.name; });
      // "autoscroll" on a static control ends up here: it is a known word, but only for entry
      // fields.
      if (f == own.end())
        c.Fail("style '" + word + "' does not apply to a " + kindWord);
      control.style |= f->value;
    }
    return control;
  }

  // Several string tables fill the same map, so an id repeated in another block is caught as well.
  void ParseStrings(int blockLine) {
    while (const Line* line = NextInBlock("stringtable", blockLine)) {
      Cursor c(*line);
      const uint16_t id = c.Id("string id");
      StringDef s{line->number, codePage_, c.Text("the string's text")};
      c.ExpectEnd();
      // Counts code page 850 bytes: an accented letter of two UTF-8 bytes counts as one.
      if (s.text.size() > res::kMaxStringLength) {
        c.Fail("string " + std::to_string(id) + " is longer than " +
               std::to_string(res::kMaxStringLength) + " bytes");
      }
      // Possible only through \x00. Strings are stored with a closing zero, so a zero inside would
      // cut the text short for a reader.
      if (s.text.find('\0') != std::string::npos)
        c.Fail("a string holds no zero byte");
      // emplace leaves the existing entry alone and reports false when the id is taken.
      if (!script_.strings.emplace(id, std::move(s)).second) {
        c.Fail("string " + std::to_string(id) + " defined twice");
      }
    }
  }

  void ParseHelpTable(Cursor& head) {
    HelpTableDef table;
    table.line = head.line();
    table.id = head.Id("help table id");
    head.ExpectEnd();
    for (const HelpTableDef& other : script_.helpTables) {
      if (other.id == table.id) {
        head.Fail("help table " + std::to_string(table.id) + " defined twice");
      }
    }
    // Rows keep their order, and one window id may have several: unlike table ids, they are not
    // checked for duplicates.
    while (const Line* line = NextInBlock("helptable", table.line)) {
      Cursor c(*line);
      HelpRow row;
      row.line = line->number;
      // Window id 0 would end the table early.
      row.windowId = static_cast<uint16_t>(c.Number("window id", 1, 0xFFFF));
      // Any id will do at this point; whether the subtable exists is settled in CheckReferences.
      row.subtableId = c.Id("help subtable id");
      row.panelId = c.Id("extended help panel id");
      c.ExpectEnd();
      table.rows.push_back(row);
    }
    script_.helpTables.push_back(std::move(table));
  }

  void ParseHelpSubtable(Cursor& head) {
    HelpSubtableDef sub;
    sub.line = head.line();
    sub.id = head.Id("help subtable id");
    head.Keyword("itemsize");
    // Counts 16-bit words, not bytes. The least is 2, so every item has at least a first word to
    // test.
    sub.itemSize = static_cast<uint16_t>(head.Number("item size", 2, 255));
    head.ExpectEnd();
    for (const HelpSubtableDef& other : script_.helpSubtables) {
      if (other.id == sub.id) {
        head.Fail("help subtable " + std::to_string(sub.id) + " defined twice");
      }
    }
    while (const Line* line = NextInBlock("helpsubtable", sub.line)) {
      Cursor c(*line);
      std::vector<uint16_t> item;
      // Takes all words of the line, so that an item that is too long is reported like one that is
      // too short.
      while (!c.AtEnd())
        item.push_back(c.Id("help subtable word"));
      if (item.size() != sub.itemSize) {
        c.Fail("an item of help subtable " + std::to_string(sub.id) + " has " +
               std::to_string(sub.itemSize) + " words");
      }
      // Safe to index, because the size was just found equal to itemSize. A zero in first place is
      // what marks the end of the stored list.
      if (item[0] == 0)
        c.Fail("control id 0 would end the subtable");
      sub.items.push_back(std::move(item));
    }
    script_.helpSubtables.push_back(std::move(sub));
  }

  // A help table row names a subtable that the script must define.
  void CheckReferences() {
    for (const HelpTableDef& table : script_.helpTables) {
      for (const HelpRow& row : table.rows) {
        const bool found =
            std::any_of(script_.helpSubtables.begin(), script_.helpSubtables.end(),
                        [&](const HelpSubtableDef& s) { return s.id == row.subtableId; });
        if (!found) {
          // Names the line of the row, not that of the table's heading, as the row holds the wrong
          // id.
          throw ScriptError{row.line,
                            "help subtable " + std::to_string(row.subtableId) + " is not defined"};
        }
      }
    }
    // All strings of one bundle share the bundle's code page.
    for (const auto& [id, s] : script_.strings) {
      // Finds the lowest id present in the bundle: for id 20 in bundle 2 the search starts at (2 -
      // 1) * 16 = 16. It always finds something, since the string itself lies at or after that
      // point.
      const auto first = script_.strings.lower_bound(
          static_cast<uint16_t>((res::BundleOfString(id) - 1) * res::kStringsPerBundle));
      if (first->second.codePage != s.codePage) {
        throw ScriptError{s.line, "strings of one bundle have different code pages"};
      }
    }
  }

  // Must not change during Run: cursors and the pointers from NextInBlock refer to its elements.
  std::vector<Line> lines_;
  size_t next_ = 0;
  // In force for a script that has no "codepage" statement.
  uint16_t codePage_ = 850;
  Script script_;
};

}  // namespace

// Faults from both stages reach the caller as ScriptError. The text is tokenized completely first,
// so a bad character near the end is reported before a wrong statement at the top.
Script ParseScript(std::string_view text) {
  return Parser(Tokenize(text)).Run();
}

}  // namespace talven::rc
