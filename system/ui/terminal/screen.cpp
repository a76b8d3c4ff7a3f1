#include "system/ui/terminal/screen.h"

// ncurses defines macros with common names (OK, ERR, ...): it comes after the headers
// that could clash with them.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/ui/codepage.h"
#include "system/ui/frontend.h"

#include <curses.h>
#include <term.h>

namespace talven::ui::term {

namespace {

// ---- What the signal handlers and the exit handler need, set while ncurses runs ----------
// A signal handler may only use what it finds ready: these are written before the handlers
// are installed and only read by them.

int resizePipe[2] = {-1, -1};
int ttyFd = -1;
termios shellModes{};
char resetText[256];
size_t resetLength = 0;
// The cursor to the terminal's last line, made at every picture sent (the size may change):
// what is written after the picture goes below it, not over the middle of it.
char bottomText[64];
volatile sig_atomic_t bottomLength = 0;
volatile sig_atomic_t inFullScreen = 0;
Screen* screenAtExit = nullptr;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousEnd[std::size(kEndSignals)];
bool endHandlerInstalled[std::size(kEndSignals)] = {};
struct sigaction previousResize {};
bool resizeHandlerInstalled = false;

void OnResize(int) {
  const int saved = errno;
  const char byte = 'r';
  [[maybe_unused]] ssize_t n = ::write(resizePipe[1], &byte, 1);
  errno = saved;
}

// A signal that ends the process: the terminal gets its normal modes back first (what
// endwin would do, with async-signal-safe calls only), then the signal does what it
// would have done.
void GiveTheTerminalBack() {
  if (inFullScreen && ttyFd >= 0) {
    inFullScreen = 0;
    [[maybe_unused]] ssize_t n = ::write(ttyFd, bottomText, static_cast<size_t>(bottomLength));
    n = ::write(ttyFd, resetText, resetLength);
    ::tcsetattr(ttyFd, TCSANOW, &shellModes);
  }
}

void OnEnd(int signal) {
  GiveTheTerminalBack();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void RestoreAtExit() {
  if (screenAtExit)
    screenAtExit->Suspend();
}

void AppendReset(const char* capability) {
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1))
    return;
  const size_t n = std::strlen(capability);
  if (resetLength + n < sizeof resetText) {
    std::memcpy(resetText + resetLength, capability, n);
    resetLength += n;
  }
}

bool Usable(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

}  // namespace

struct Screen::Curses {
  SCREEN* screen = nullptr;
  std::FILE* out = nullptr;
  std::FILE* in = nullptr;
};

std::unique_ptr<Screen> Screen::Open(std::string& error) {
  int in = -1;
  int out = -1;
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
    in = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  } else {
    in = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    out = in >= 0 ? ::fcntl(in, F_DUPFD_CLOEXEC, 3) : -1;
  }
  if (in < 0 || out < 0) {
    if (in >= 0)
      ::close(in);
    error = "the terminal front end needs a terminal (standard input and output, or /dev/tty)";
    return nullptr;
  }
  // An unset TERM is a plain VT100, which every terminal emulator understands.
  const char* env = std::getenv("TERM");
  std::string name = env && *env ? env : "vt100";
  int status = 0;
  if (setupterm(name.c_str(), out, &status) != OK) {
    error = "the terminal type \"" + name + "\" (TERM) is unknown";
    ::close(in);
    ::close(out);
    return nullptr;
  }
  const bool addressable = Usable(tigetstr(const_cast<char*>("cup")));
  del_curterm(cur_term);
  if (!addressable) {
    error = "the terminal type \"" + name + "\" cannot move the cursor";
    ::close(in);
    ::close(out);
    return nullptr;
  }
  return std::unique_ptr<Screen>(new Screen(in, out, std::move(name)));
}

Screen::Screen(int inFd, int outFd, std::string termName)
    : inFd_(inFd), outFd_(outFd), termName_(std::move(termName)) {}

Screen::~Screen() {
  Suspend();
  if (screenAtExit == this)
    screenAtExit = nullptr;
  if (curses_) {
    delscreen(curses_->screen);
    std::fclose(curses_->out);
    std::fclose(curses_->in);
  }
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (endHandlerInstalled[i])
      ::sigaction(kEndSignals[i], &previousEnd[i], nullptr);
    endHandlerInstalled[i] = false;
  }
  if (resizeHandlerInstalled)
    ::sigaction(SIGWINCH, &previousResize, nullptr);
  resizeHandlerInstalled = false;
  ttyFd = -1;
  ::close(inFd_);
  ::close(outFd_);
}

int Screen::ResizeFd() const {
  return resizePipe[0];
}

// ---- Entering the full-screen mode: one job per step ------------------------------------

// Resizes come through a pipe so that poll() wakes for them; the handler is in place
// before ncurses starts, so ncurses leaves SIGWINCH to it. Without the pipe the screen
// still works; it only learns of a new size at the next key.
void Screen::CatchResizes() {
  if (resizeHandlerInstalled)
    return;  // a Begin that failed before has installed it
  if (resizePipe[0] < 0 && ::pipe2(resizePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    resizePipe[0] = resizePipe[1] = -1;
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  resizeHandlerInstalled = ::sigaction(SIGWINCH, &resize, &previousResize) == 0;
}

// ncurses on streams of its own over the terminal's descriptors. Nothing is left half
// made: on a failure every stream opened is closed again and error says which step failed.
bool Screen::StartCurses(std::string& error) {
  ::tcgetattr(inFd_, &shellModes);
  auto curses = std::make_unique<Curses>();
  const auto open = [](int fd, const char* mode) -> std::FILE* {
    errno = 0;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
      return nullptr;
    std::FILE* stream = ::fdopen(copy, mode);
    if (!stream) {
      const int saved = errno;
      ::close(copy);
      errno = saved;
    }
    return stream;
  };
  // withReason: errno says why (fcntl and fdopen set it; newterm leaves whatever its
  // search of the terminal database last set, which would mislead).
  const auto fail = [&](const std::string& what, bool withReason) {
    const int saved = errno;
    if (curses->out)
      std::fclose(curses->out);
    if (curses->in)
      std::fclose(curses->in);
    error = what + (withReason && saved ? std::string(": ") + std::strerror(saved) : "");
    return false;
  };
  curses->out = open(outFd_, "w");
  if (!curses->out)
    return fail("cannot open the terminal's output", true);
  curses->in = open(inFd_, "r");
  if (!curses->in)
    return fail("cannot open the terminal's input", true);
  curses->screen = newterm(termName_.c_str(), curses->out, curses->in);
  if (!curses->screen)
    return fail("ncurses cannot start on the terminal \"" + termName_ + "\"", false);
  set_term(curses->screen);
  curses_ = std::move(curses);
  return true;
}

// The normal screen, not the alternate one: ncurses has switched already (its first
// refresh sends it), so switch back once and forget both strings.
void Screen::StayOnTheNormalScreen() {
  refresh();
  if (Usable(exit_ca_mode)) {
    std::fflush(curses_->out);
    [[maybe_unused]] ssize_t n = ::write(outFd_, exit_ca_mode, std::strlen(exit_ca_mode));
    // Leaving the alternate screen puts the cursor back where the shell left it, while
    // ncurses believes it is at home (it cleared the alternate screen): put it there.
    const char* home = Usable(cursor_home) ? cursor_home : tparm(cursor_address, 0, 0);
    if (Usable(home))
      n = ::write(outFd_, home, std::strlen(home));
  }
  enter_ca_mode = nullptr;
  exit_ca_mode = nullptr;
}

// Keys one at a time, unechoed, without waiting; colours where the terminal has them.
void Screen::SetInputModesAndColours() {
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // Esc alone is the close command: it should not wait long for an escape sequence.
  set_escdelay(25);
  if (has_colors()) {
    start_color();
    colours_ = true;
    init_pair(1, COLOR_WHITE, COLOR_BLUE);   // desktop
    init_pair(2, COLOR_BLACK, COLOR_WHITE);  // window
    init_pair(3, COLOR_BLACK, COLOR_CYAN);   // title, entry field, key bar
    init_pair(4, COLOR_WHITE, COLOR_BLUE);   // focus
    init_pair(5, COLOR_WHITE, COLOR_RED);    // alert
    init_pair(6, COLOR_YELLOW, COLOR_RED);   // alert title
  }
}

// The terminal is given back however the process ends: by exit(), or by a signal that
// would end it (with what a signal handler may write).
void Screen::RestoreTheTerminalAtTheEnd() {
  resetLength = 0;
  AppendReset(exit_attribute_mode);
  AppendReset(cursor_normal);
  AppendReset(keypad_local);
  AppendReset("\r\n");
  ttyFd = inFd_;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    struct sigaction current {};
    ::sigaction(kEndSignals[i], nullptr, &current);
    // A handler already there stays: the host's (it knows what it does), or ncurses's
    // own for SIGINT and SIGTERM, which puts the terminal back and exits.
    if (current.sa_handler != SIG_DFL)
      continue;
    struct sigaction end {};
    end.sa_handler = OnEnd;
    sigemptyset(&end.sa_mask);
    endHandlerInstalled[i] = ::sigaction(kEndSignals[i], &end, &previousEnd[i]) == 0;
  }
  static bool atExitRegistered = false;
  if (!atExitRegistered)
    atExitRegistered = std::atexit(RestoreAtExit) == 0;
  screenAtExit = this;
}

bool Screen::Begin(std::string& error) {
  if (active_)
    return true;
  if (!curses_) {
    CatchResizes();
    if (!StartCurses(error))
      return false;
    StayOnTheNormalScreen();
    SetInputModesAndColours();
    RestoreTheTerminalAtTheEnd();
    clearok(curscr, TRUE);
  } else {
    // Coming back after Suspend: the terminal may have changed meanwhile, and what was
    // typed between the windows was typed for none of them.
    reset_prog_mode();
    flushinp();
    clearok(curscr, TRUE);
  }
  active_ = true;
  inFullScreen = 1;
  TakeResize();
  return true;
}

void Screen::Suspend() {
  if (!active_)
    return;
  curs_set(1);
  endwin();
  active_ = false;
  inFullScreen = 0;
}

int Screen::Rows() const {
  return active_ || curses_ ? LINES : 24;
}

int Screen::Cols() const {
  return active_ || curses_ ? COLS : 80;
}

unsigned long Screen::Attr(Paint paint) const {
  if (!colours_) {
    switch (paint) {
      case Paint::Title:
      case Paint::Focus:
      case Paint::KeyBar:
      case Paint::Selected:
        return A_REVERSE;
      case Paint::Entry:
        return A_UNDERLINE;
      case Paint::Disabled:
        return A_DIM;
      case Paint::AlertTitle:
        return A_REVERSE | A_BOLD;
      case Paint::Alert:
        return A_BOLD;
      default:
        return A_NORMAL;
    }
  }
  switch (paint) {
    case Paint::Plain:
      return A_NORMAL;
    case Paint::Desktop:
      return COLOR_PAIR(1);
    case Paint::Window:
      return COLOR_PAIR(2);
    case Paint::Title:
    case Paint::Entry:
    case Paint::KeyBar:
    case Paint::Selected:
      return COLOR_PAIR(3);
    case Paint::Focus:
      return COLOR_PAIR(4) | A_BOLD;
    case Paint::Disabled:
      return COLOR_PAIR(2) | A_DIM;
    case Paint::Alert:
      return COLOR_PAIR(5) | A_BOLD;
    case Paint::AlertTitle:
      return COLOR_PAIR(6) | A_BOLD;
  }
  return A_NORMAL;
}

bool Screen::Visible(int row, int col) const {
  if (row < 0 || col < 0 || row >= Rows() || col >= Cols())
    return false;
  return !clipped_ ||
         (row >= clip_.row && row < clip_.Bottom() && col >= clip_.col && col < clip_.Right());
}

void Screen::ResetClip() {
  clipped_ = false;
}

void Screen::Clear(Paint paint) {
  bkgdset(' ' | Attr(paint));
  erase();
  bkgdset(' ');
}

void Screen::Fill(const CellRect& rect, Paint paint) {
  for (int r = rect.row; r < rect.Bottom(); ++r) {
    for (int c = rect.col; c < rect.Right(); ++c)
      PutChar(r, c, ' ', paint);
  }
}

void Screen::PutChar(int row, int col, char c, Paint paint) {
  if (Visible(row, col))
    mvaddch(row, col, static_cast<chtype>(static_cast<unsigned char>(c)) | Attr(paint));
}

int Screen::Put(int row, int col, std::string_view text, Paint paint) {
  for (unsigned char c : text)
    PutChar(row, col++, AsciiFor(c), paint);
  return col;
}

int Screen::PutLabel(int row, int col, const Label& label, Paint paint) {
  for (size_t i = 0; i < label.text.size(); ++i) {
    const char c = AsciiFor(static_cast<unsigned char>(label.text[i]));
    if (static_cast<int>(i) == label.mnemonic) {
      if (Visible(row, col)) {
        mvaddch(row, col,
                static_cast<chtype>(static_cast<unsigned char>(c)) | Attr(paint) | A_UNDERLINE);
      }
      ++col;
    } else {
      PutChar(row, col++, c, paint);
    }
  }
  return col;
}

void Screen::HorizontalLine(int row, int col, int cols, Paint paint) {
  for (int c = col; c < col + cols; ++c) {
    if (Visible(row, c))
      mvaddch(row, c, ACS_HLINE | Attr(paint));
  }
}

void Screen::Frame(const CellRect& rect, Paint paint) {
  if (rect.rows < 2 || rect.cols < 2)
    return;
  const int top = rect.row;
  const int bottom = rect.Bottom() - 1;
  const int left = rect.col;
  const int right = rect.Right() - 1;
  HorizontalLine(top, left + 1, rect.cols - 2, paint);
  HorizontalLine(bottom, left + 1, rect.cols - 2, paint);
  for (int r = top + 1; r < bottom; ++r) {
    if (Visible(r, left))
      mvaddch(r, left, ACS_VLINE | Attr(paint));
    if (Visible(r, right))
      mvaddch(r, right, ACS_VLINE | Attr(paint));
  }
  const std::pair<std::pair<int, int>, chtype> corners[] = {{{top, left}, ACS_ULCORNER},
                                                            {{top, right}, ACS_URCORNER},
                                                            {{bottom, left}, ACS_LLCORNER},
                                                            {{bottom, right}, ACS_LRCORNER}};
  for (const auto& [at, glyph] : corners) {
    if (Visible(at.first, at.second))
      mvaddch(at.first, at.second, glyph | Attr(paint));
  }
}

void Screen::Show() {
  if (!active_)
    return;
  if (cursor_ && cursor_->first >= 0 && cursor_->first < Rows() && cursor_->second >= 0 &&
      cursor_->second < Cols()) {
    curs_set(1);
    move(cursor_->first, cursor_->second);
  } else {
    curs_set(0);
    move(Rows() - 1, 0);
  }
  refresh();
  bottomLength = 0;
  if (Usable(cursor_address)) {
    const char* bottom = tparm(cursor_address, Rows() - 1, 0);
    if (Usable(bottom) && std::strlen(bottom) < sizeof bottomText) {
      std::memcpy(bottomText, bottom, std::strlen(bottom));
      bottomLength = static_cast<sig_atomic_t>(std::strlen(bottom));
    }
  }
}

void Screen::Invalidate() {
  if (curses_)
    clearok(curscr, TRUE);
}

void Screen::Beep() {
  if (active_) {
    beep();
  } else {
    [[maybe_unused]] ssize_t n = ::write(outFd_, "\a", 1);
  }
}

std::optional<Key> Screen::TakeKey() {
  if (!active_)
    return std::nullopt;
  const int c = getch();
  if (c == ERR)
    return std::nullopt;
  using K = Key::Kind;
  switch (c) {
    case '\r':
    case '\n':
    case KEY_ENTER:
      return Key{K::Enter};
    case '\t':
      return Key{K::Tab};
    case KEY_BTAB:
      return Key{K::BackTab};
    case KEY_UP:
      return Key{K::Up};
    case KEY_DOWN:
      return Key{K::Down};
    case KEY_LEFT:
      return Key{K::Left};
    case KEY_RIGHT:
      return Key{K::Right};
    case KEY_HOME:
      return Key{K::Home};
    case KEY_END:
      return Key{K::End};
    case KEY_PPAGE:
      return Key{K::PageUp};
    case KEY_NPAGE:
      return Key{K::PageDown};
    case KEY_BACKSPACE:
    case 127:
    case 8:
      return Key{K::Backspace};
    case KEY_DC:
      return Key{K::Delete};
    case KEY_F(1):
      return Key{K::F1};
    case 21:
      return Key{K::ClearLine};
    case 12:
      return Key{K::Redraw};
    case KEY_RESIZE:
      return Key{K::Resize};
    case 27: {
      // Esc, or the prefix that Alt puts before a key; both bytes come together.
      const int next = getch();
      if (next == ERR)
        return Key{K::Escape};
      if (next > ' ' && next < 0x7F)
        return Key{K::Alt, next};
      ungetch(next);
      return Key{K::Escape};
    }
    default:
      break;
  }
  if (c >= ' ' && c < 0x7F)
    return Key{K::Char, c};
  if (c >= 0xC2 && c <= 0xF4) {
    // A UTF-8 character: the rest of its bytes, then its code page 850 byte, if any.
    std::string utf8(1, static_cast<char>(c));
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    while (utf8.size() < length) {
      const int more = getch();
      if (more == ERR || (more & 0xC0) != 0x80)
        return Key{K::Other};
      utf8 += static_cast<char>(more);
    }
    const std::optional<std::string> cp = cp850::FromUtf8(utf8);
    if (cp && cp->size() == 1)
      return Key{K::Char, static_cast<unsigned char>((*cp)[0])};
  }
  return Key{K::Other};
}

void Screen::DropTypedKeys() {
  if (active_)
    flushinp();
}

bool Screen::TakeResize() {
  bool signalled = false;
  char buffer[64];
  while (resizePipe[0] >= 0 && ::read(resizePipe[0], buffer, sizeof buffer) > 0)
    signalled = true;
  winsize size{};
  if (curses_ && ::ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    signalled = true;
  }
  return signalled;
}

}  // namespace talven::ui::term

namespace talven::ui {

void RestoreTerminalAfterSignal() {
  term::GiveTheTerminalBack();
}

}  // namespace talven::ui
