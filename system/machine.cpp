// The machine's configuration: reading and checking machine.toml, and the one machine of
// the process (see machine.h and docs/machine.md).
//
// Every key is checked where it is read; the first fault ends the reading with one
// message "FILE:LINE: ..." that names the key, so a person fixing machine.toml finds the
// place at once. Nothing of a machine that fails a check is used.
#include "system/machine.h"
#include "system/os/host_files.h"
#include "system/toml_hint.h"

#include <toml++/toml.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "system/os/dos_path.h"
#include "system/os/dosbox_settings.h"
#include "system/os/input_limits.h"
#include "system/os/system_folder.h"
#include "system/os/text_checks.h"
#include "system/service_table.h"

namespace talven {

namespace fs = std::filesystem;

namespace {

// The first fault found in machine.toml.
struct ConfigError {
  // Holds the finished text with file name and, where known, line number; LoadMachineConfig hands
  // it to its caller unchanged.
  std::string message;
};

class ConfigReader {
 public:
  ConfigReader(const fs::path& directory, MachineConfig& machine)
      : dir_(directory), file_(directory / "machine.toml"), machine_(machine) {}

  void Read() {
    machine_.directory = dir_;
    machine_.tomlFile = file_;
    toml::table root = Parse();
    bool haveBoot = false;
    bool haveDrives = false;
    const toml::node* bootNode = nullptr;
    for (auto&& [key, node] : root) {
      std::string name(key.str());
      int line = LineOf(key, node);
      if (name == "boot_drive") {
        machine_.bootDrive = DriveLetter(String(node, line, name), line, name);
        bootNode = &node;
        haveBoot = true;
      } else if (name == "path") {
        machine_.path = String(node, line, name);
      } else if (name == "libpath") {
        machine_.libpath = StringOrList(node, line, name);
      } else if (name == "drives") {
        ReadDrives(Table(node, line, name));
        haveDrives = true;
      } else if (name == "current_dirs") {
        currentDirs_ = Table(node, line, name);
      } else if (name == "screen") {
        ReadScreen(Table(node, line, name));
      } else if (name == "clock") {
        ReadClock(Table(node, line, name));
      } else if (name == "ui") {
        ReadUi(Table(node, line, name));
      } else if (name == "session") {
        ReadSession(Table(node, line, name));
      } else if (name == "faults") {
        ReadFaults(Table(node, line, name));
      } else {
        Fail(line, "unknown key '" + name + "'");
      }
    }
    if (!haveBoot)
      FailNoLine("missing key 'boot_drive'");
    if (!haveDrives)
      FailNoLine("missing table [drives]");
    if (!machine_.drives.contains(machine_.bootDrive)) {
      Fail(bootNode->source().begin.line, "key 'boot_drive': drive '" +
                                              std::string(1, machine_.bootDrive) +
                                              "' is not listed in [drives]");
    }
    // The system's folders (locks, shared state): never a link or a file, which would put
    // the locks where it points, or leave none to be had.
    for (const fs::path& base : {dir_, QueueLockBaseOf(machine_)}) {
      if (std::optional<std::string> problem = SystemFolderProblem(base))
        FailNoLine(*problem);
    }
    // [current_dirs] names drives, so it is checked once [drives] is known, wherever the
    // two tables stand in the file.
    if (currentDirs_)
      ReadCurrentDirs(*currentDirs_);
    if (machine_.session.backend == "command" && machine_.session.command.empty()) {
      Fail(sessionLine_, "key 'session.command' is required when session.backend is \"command\"");
    }
  }

 private:
  toml::table Parse() {
    // Read like every host file of the machine: a FIFO or device in its place is refused at
    // once, and a link is not followed out of the machine.
    std::string why;
    std::optional<std::string> text = ReadHostFile(file_, dir_, why, kLargestSettingsFile);
    if (!text)
      FailNoLine("cannot read the file: " + why);
    // Nested beyond any machine's needs, the text would exhaust the TOML reader's stack.
    if (std::optional<TomlDepthFault> deep = FindTomlTooDeep(*text))
      Fail(deep->line, deep->reason + ": no machine description nests so deep; refused unread");
    try {
      return toml::parse(*text, file_.string());
    } catch (const toml::parse_error& e) {
      Fail(static_cast<int>(e.source().begin.line), TomlSyntaxError(e.description()));
    }
    return {};
  }

  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw ConfigError{file_.string() + ":" + std::to_string(line) + ": " + message};
  }
  // For faults that have no place in the file, such as a missing key or an unreadable file.
  [[noreturn]] void FailNoLine(const std::string& message) const {
    throw ConfigError{file_.string() + ": " + message};
  }

  // toml++ counts lines from 1, so 0 means that the key carries no position; the value's own line
  // is used then.
  static int LineOf(const toml::key& key, const toml::node& node) {
    int line = static_cast<int>(key.source().begin.line);
    return line > 0 ? line : static_cast<int>(node.source().begin.line);
  }

  std::string String(const toml::node& node, int line, const std::string& key) const {
    if (const auto* s = node.as_string())
      return OneLine(s->get(), line, key);
    Fail(line, "key '" + key + "' must be a string");
  }

  // Every text of machine.toml is a name, a path or a word: a control character in it (a
  // line break in PATH, an escape in a drive folder) would reach a DOS batch line, a
  // configuration line or a terminal as a character of its own.
  const std::string& OneLine(const std::string& text, int line, const std::string& key) const {
    if (std::optional<unsigned char> bad = FindControlCharacter(text, false))
      Fail(line, "key '" + key + "' holds " + DescribeControlCharacter(*bad));
    return text;
  }

  // Both bounds are inclusive and compared in 64 bits. Callers cast the result to int or uint32_t,
  // so the bounds they pass must fit the narrower type. A float such as 3.0 is not an integer here
  // and fails.
  int64_t Integer(const toml::node& node, int line, const std::string& key, int64_t low,
                  int64_t high) const {
    const auto* i = node.as_integer();
    if (!i)
      Fail(line, "key '" + key + "' must be an integer");
    int64_t v = i->get();
    if (v < low || v > high) {
      Fail(line, "key '" + key + "' must lie between " + std::to_string(low) + " and " +
                     std::to_string(high) + ", not " + std::to_string(v));
    }
    return v;
  }

  // Returns a reference into the parsed tree, valid only as long as that tree.
  const toml::table& Table(const toml::node& node, int line, const std::string& key) const {
    if (const auto* t = node.as_table())
      return *t;
    Fail(line, "key '" + key + "' must be a table [" + key + "]");
  }

  // The comparison is exact, including case. The list for the message grows while candidates fail,
  // so it is complete exactly when none matched: for ui.frontend it reads "terminal" or "script"
  // or "gui", each in quotes.
  std::string OneOf(const toml::node& node, int line, const std::string& key,
                    std::initializer_list<const char*> allowed) const {
    std::string v = String(node, line, key);
    std::string list;
    for (const char* a : allowed) {
      if (v == a)
        return v;
      list += list.empty() ? "" : " or ";
      list += "\"" + std::string(a) + "\"";
    }
    Fail(line, "key '" + key + "' must be " + list + ", not \"" + v + "\"");
  }

  // 'C:\TALVEN;C:\TOOLS' or ["C:\\TALVEN", "C:\\TOOLS"]: a DOS list separated by ';'.
  std::string StringOrList(const toml::node& node, int line, const std::string& key) const {
    if (const auto* s = node.as_string())
      return s->get();
    const auto* a = node.as_array();
    if (!a)
      Fail(line, "key '" + key + "' must be a string or an array of strings");
    std::string joined;
    for (const toml::node& item : *a) {
      const auto* s = item.as_string();
      if (!s)
        Fail(line, "key '" + key + "' must be a string or an array of strings");
      joined += joined.empty() ? "" : ";";
      joined += OneLine(s->get(), line, key);
    }
    return joined;
  }

  char DriveLetter(const std::string& text, int line, const std::string& key) const {
    // The casts to unsigned char are needed because isalpha and toupper are undefined for negative
    // values, which bytes above 127 can be where char is signed. The letter is folded to upper
    // case, so "c" and "C" name the same drive throughout the config.
    if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    Fail(line, "key '" + key + "': bad drive letter '" + text + "' (A to Z)");
  }

  // Works on the text of the path alone, so the file need not exist yet. With the machine in /m,
  // "a/../b.txt" becomes /m/b.txt, while an absolute path keeps its place.
  fs::path MachineFile(const std::string& name) const {
    fs::path p(name);
    return (p.is_absolute() ? p : dir_ / p).lexically_normal();
  }

  void ReadDrives(const toml::table& drives) {
    for (auto&& [key, node] : drives) {
      std::string name = "drives." + std::string(key.str());
      int line = LineOf(key, node);
      char letter = DriveLetter(std::string(key.str()), line, name);
      // TOML itself refuses a repeated key, but "c" and "C" are two keys to it and become one
      // letter only in DriveLetter.
      if (machine_.drives.contains(letter))
        Fail(line, "key '" + name + "': drive given twice");
      std::string value = String(node, line, name);
      DriveConfig drive;
      // This exact word is reserved; a folder that really has that name can be written
      // "./no-medium".
      if (value == "no-medium") {
        drive.noMedium = true;
      } else {
        // An empty folder name would be the machine directory itself.
        if (value.empty()) {
          Fail(line, "key '" + name +
                         "' is empty: a drive is a folder of the machine (\"no-medium\" for a "
                         "drive without a disk)");
        }
        std::error_code ec;
        // Besides resolving links, canonical fails for a path that does not exist. The resolved
        // path is what gets compared and stored, so a link cannot hide where the folder really is
        // at the time of reading.
        fs::path folder = fs::canonical(MachineFile(value), ec);
        if (ec || !fs::is_directory(folder, ec)) {
          Fail(line, "key '" + name + "': folder '" + value +
                         "' is not a directory of the machine (\"no-medium\" for a drive "
                         "without a disk)");
        }
        // A drive that holds the machine directory would put machine.toml, the logs and the
        // machine's own state within reach of DOS code.
        fs::path machineDir = fs::canonical(dir_, ec);
        if (!ec) {
          // The order of the arguments matters: the question is whether the machine directory lies
          // in the folder. For a machine in /srv/m, the value ".." resolves to /srv, which holds
          // /srv/m and is refused.
          if (PathInside(machineDir, folder)) {
            Fail(line, "key '" + name + "': folder '" + value +
                           "' holds the machine directory itself; a drive is a folder inside it");
          }
        }
        drive.folder = folder;
      }
      machine_.drives[letter] = drive;
    }
  }

  // Needs machine_.drives to be complete, because a directory for an unlisted drive is a fault.
  void ReadCurrentDirs(const toml::table& dirs) {
    for (auto&& [key, node] : dirs) {
      std::string name = "current_dirs." + std::string(key.str());
      int line = LineOf(key, node);
      char letter = DriveLetter(std::string(key.str()), line, name);
      if (!machine_.drives.contains(letter)) {
        Fail(line, "key '" + name + "': drive '" + std::string(1, letter) +
                       "' is not listed in [drives]");
      }
      // Kept as "DIR\SUB": no drive, no leading or trailing backslash, no "." or "..".
      std::string value = String(node, line, name);
      std::string normal;
      size_t i = 0;
      // Splits at either slash and skips empty parts. "\TALVEN\BIN\" has 12 characters: the parts
      // start at 0 (empty), 1 (TALVEN), 8 (BIN) and 12 (empty), and i = 13 ends the loop with
      // "TALVEN\BIN". Starting a part at value.size() is allowed, as substr then gives an empty
      // string.
      while (i <= value.size()) {
        size_t j = value.find_first_of("\\/", i);
        if (j == std::string::npos)
          j = value.size();
        std::string part = value.substr(i, j - i);
        if (!part.empty()) {
          // Short DOS names only: the DOS session is given the same current directory, and
          // DOS programs see a longer name only under another one.
          if (!IsShortDosName(part) || part == "." || part == "..") {
            Fail(line, "key '" + name + "': bad directory '" + value +
                           "' (short DOS names without drive, \".\" or \"..\")");
          }
          normal += normal.empty() ? "" : "\\";
          normal += part;
        }
        i = j + 1;
      }
      // Measured on the normalised form, so doubled, leading and trailing separators do not count
      // but those between names do. A value made only of separators gives an empty string and
      // passes.
      if (normal.size() > 64) {
        Fail(line, "key '" + name + "': directory longer than 64 characters");
      }
      machine_.currentDirs[letter] = normal;
    }
  }

  // Both keys are optional; one that is absent leaves the value MachineConfig started with.
  void ReadScreen(const toml::table& screen) {
    for (auto&& [key, node] : screen) {
      std::string name = "screen." + std::string(key.str());
      int line = LineOf(key, node);
      if (key.str() == "width") {
        machine_.screenWidth = static_cast<int>(Integer(node, line, name, 320, 16384));
      } else if (key.str() == "height") {
        machine_.screenHeight = static_cast<int>(Integer(node, line, name, 200, 16384));
      } else {
        Fail(line, "unknown key '" + name + "'");
      }
    }
  }

  // Seconds since 1970-01-01T00:00:00 of a civil time, or nothing when a field is out of
  // range (2026-02-30 included).
  static std::optional<int64_t> CivilSeconds(int year, int month, int day, int hour, int minute,
                                             int second) {
    using namespace std::chrono;
    // The chrono types accept field values without judging them. ok() then checks the date as a
    // whole, leap years included: 2024-02-29 passes and 2023-02-29 does not. It must come before
    // the conversion to sys_days, which expects a real date.
    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    if (year < 1900 || year > 9999 || !date.ok())
      return std::nullopt;
    // Second 60 is refused, so a leap second cannot be given as a start time.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
      return std::nullopt;
    }
    // The 64-bit type matters for the product below: day counts near the year 9999 times 86400 far
    // exceed 32 bits. As an example, 1970-01-02T01:00:00 gives 1 * 86400 + 3600 = 90000, and dates
    // before 1970 give negative numbers.
    int64_t days = sys_days(date).time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
  }

  void ReadClock(const toml::table& clock) {
    for (auto&& [key, node] : clock) {
      std::string name = "clock." + std::string(key.str());
      int line = LineOf(key, node);
      if (key.str() == "mode") {
        machine_.virtualClock = OneOf(node, line, name, {"real", "virtual"}) == "virtual";
      } else if (key.str() == "start") {
        // A quoted "YYYY-MM-DDTHH:MM:SS", or the same written as a TOML local date-time.
        std::optional<int64_t> seconds;
        std::string text;
        if (const auto* s = node.as_string()) {
          text = s->get();
          int y, mo, d, h, mi, se;
          char tail;
          if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
              text[13] == ':' && text[16] == ':' &&
              std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se,
                          &tail) == 6) {
            seconds = CivilSeconds(y, mo, d, h, mi, se);
          }
        } else if (const auto* dt = node.as_date_time(); dt && !dt->get().offset) {
          const toml::date_time& v = dt->get();
          seconds = CivilSeconds(v.date.year, v.date.month, v.date.day, v.time.hour, v.time.minute,
                                 v.time.second);
          char buffer[32];
          std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", v.date.year,
                        v.date.month, v.date.day, v.time.hour, v.time.minute, v.time.second);
          text = buffer;
        }
        if (!seconds) {
          Fail(line, "key '" + name + "' must be a time \"YYYY-MM-DDTHH:MM:SS\"" +
                         (text.empty() ? std::string() : ", not \"" + text + "\""));
        }
        machine_.clockStart = text;
        machine_.clockStartSeconds = seconds;
      } else if (key.str() == "hold") {
        machine_.clockHold = MachineFile(String(node, line, name));
      } else {
        Fail(line, "unknown key '" + name + "'");
      }
    }
  }

  void ReadUi(const toml::table& ui) {
    for (auto&& [key, node] : ui) {
      std::string name = "ui." + std::string(key.str());
      int line = LineOf(key, node);
      if (key.str() == "frontend") {
        machine_.frontend = OneOf(node, line, name, {"terminal", "script", "gui", "none"});
      } else if (key.str() == "answers") {
        machine_.answers = MachineFile(String(node, line, name));
      } else if (key.str() == "transcript") {
        machine_.transcript = MachineFile(String(node, line, name));
      } else {
        Fail(line, "unknown key '" + name + "'");
      }
    }
  }

  void ReadSession(const toml::table& session) {
    sessionLine_ = static_cast<int>(session.source().begin.line);
    auto& s = machine_.session;
    for (auto&& [key, node] : session) {
      std::string name = "session." + std::string(key.str());
      int line = LineOf(key, node);
      std::string_view k = key.str();
      if (k == "backend") {
        s.backend = OneOf(node, line, name, {"dosbox", "command"});
      } else if (k == "command") {
        // A program (run with no arguments) or an argv; a relative program is a file of
        // the machine directory. No shell ever sees it.
        std::vector<std::string> argv;
        if (const auto* one = node.as_string()) {
          argv.push_back(OneLine(one->get(), line, name));
        } else if (const auto* list = node.as_array()) {
          for (const toml::node& item : *list) {
            const auto* text = item.as_string();
            if (!text)
              Fail(line, "key '" + name + "' must be a string or an array of strings");
            argv.push_back(OneLine(text->get(), line, name));
          }
        } else {
          Fail(line, "key '" + name + "' must be a string or an array of strings");
        }
        if (argv.empty() || argv[0].empty())
          Fail(line, "key '" + name + "' names no program");
        argv[0] = MachineFile(argv[0]).string();
        s.command = argv[0];
        s.commandArgs = argv;
      } else if (k == "dosbox") {
        s.dosbox = String(node, line, name);
        if (s.dosbox.empty())
          Fail(line, "key '" + name + "' names no program");
      } else if (k == "sandbox") {
        // bubblewrap's program, or "none": DOSBox runs without a sandbox.
        s.sandbox = String(node, line, name);
        if (s.sandbox.empty())
          Fail(line, "key '" + name + "' names no program (\"none\" for no sandbox)");
      } else if (k == "dosbox_machine") {
        s.dosboxMachine = String(node, line, name);
        if (!FindDosboxMachineType(s.dosboxMachine)) {
          Fail(line, "key '" + name + "': DOSBox has no machine type '" + s.dosboxMachine +
                         "' (one of " + DosboxMachineTypeNames() + ")");
        }
      } else if (k == "dosbox_video_memory") {
        s.dosboxVideoMemoryKiB = static_cast<int>(Integer(node, line, name, 256, 65536));
        videoMemoryLine_ = line;
      } else if (k == "dosbox_cycles") {
        if (const auto* i = node.as_integer()) {
          s.dosboxCycles = std::to_string(Integer(*i, line, name, 1, 10000000));
        } else {
          s.dosboxCycles = String(node, line, name);
          if (!IsDosboxCyclesValue(s.dosboxCycles)) {
            Fail(line, "key '" + name + "' must be \"max\", \"auto\", a number of cycles, " +
                           "\"fixed N\" or \"max N%\", not \"" + s.dosboxCycles + "\"");
          }
        }
      } else {
        Fail(line, "unknown key '" + name + "'");
      }
    }
    CheckVideoMemory();
  }

  // DOSBox 0.74 has no setting for the video memory: each machine type's adapter has its
  // own fixed size. A size written in machine.toml that the type does not have would be
  // ignored without a word, so it is refused; without the key the type's own size holds.
  void CheckVideoMemory() {
    auto& s = machine_.session;
    const DosboxMachineType* type = FindDosboxMachineType(s.dosboxMachine);
    if (videoMemoryLine_ == 0) {
      s.dosboxVideoMemoryKiB = type->videoMemoryKiB;
      return;
    }
    const std::string key = "key 'session.dosbox_video_memory': ";
    // Tested before the comparison below, which would otherwise complain that the type "has 0
    // KiB". For such a type, giving the key at all is a fault, whatever the number.
    if (type->videoMemoryKiB == 0) {
      Fail(videoMemoryLine_, key + "DOSBox has no video memory setting, and machine type '" +
                                 s.dosboxMachine + "' is no SVGA adapter");
    }
    if (s.dosboxVideoMemoryKiB != type->videoMemoryKiB) {
      Fail(videoMemoryLine_, key + "DOSBox has no video memory setting: machine type '" +
                                 s.dosboxMachine + "' has " + std::to_string(type->videoMemoryKiB) +
                                 " KiB, not " + std::to_string(s.dosboxVideoMemoryKiB));
    }
  }

  // Here the keys are service names, looked up in the service table, so a misspelt service is
  // reported and not silently left without effect. The value must be from 1 to 0xFFFFFFFF: 0 is
  // refused, and the upper bound makes the cast to uint32_t exact.
  void ReadFaults(const toml::table& faults) {
    for (auto&& [key, node] : faults) {
      std::string service(key.str());
      std::string name = "faults." + service;
      int line = LineOf(key, node);
      const ServiceEntry* entry = FindService(service);
      if (!entry)
        Fail(line, "unknown service '" + name + "'");
      if (entry->shape == FaultShape::Refused)
        Fail(line, "service '" + name + "' returns nothing, so it cannot fail");
      machine_.faults[service] = static_cast<uint32_t>(Integer(node, line, name, 1, 0xFFFFFFFF));
    }
  }

  fs::path dir_;
  fs::path file_;
  // Belongs to the caller and must outlive the reader.
  MachineConfig& machine_;
  // Set aside by the loop in Read and checked after it; empty when the file has no such table.
  std::optional<toml::table> currentDirs_;
  int sessionLine_ = 0;
  int videoMemoryLine_ = 0;  // where session.dosbox_video_memory stands, 0 when absent
};

// The machines this process has used. A config is never destroyed before the process
// ends: threads of the earlier machine may still hold a reference to it.
struct MachineSlot {
  // Guards the list and the changes of current; reading current needs no lock.
  std::mutex mutex;
  // Each config has its own allocation, so references stay valid when the vector grows. Entries
  // must not be removed.
  std::vector<std::unique_ptr<const MachineConfig>> all;
  // Points at an element of all, or is null until a machine is chosen.
  std::atomic<const MachineConfig*> current{nullptr};
};

// Inlined: every service call asks for the machine through it (FaultFor, CurrentMachine).
[[gnu::always_inline]] inline MachineSlot& Slot() {
  // Intentionally never destroyed: detached threads may ask for the machine while the
  // process exits.
  static MachineSlot* slot = new MachineSlot;
  return *slot;
}

// Ends the process with status 2, so code after a call can rely on success.
[[noreturn]] void FailMachine(const std::string& error) {
  std::fprintf(stderr, "talven: %s\n", error.c_str());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace

// Accepts exactly the names that ReadFaults accepts: the service must exist and be able to fail.
bool IsKnownServiceName(const std::string& name) {
  const ServiceEntry* entry = FindService(name);
  return entry && entry->shape != FaultShape::Refused;
}

// On success the error is cleared; on failure it holds the message and nothing is returned. It
// does not touch the selected machine, so it can also be used just to check a directory.
std::optional<MachineConfig> LoadMachineConfig(const fs::path& directory, std::string& error) {
  std::error_code ec;
  fs::path dir = fs::absolute(directory, ec).lexically_normal();
  if (!dir.empty() && dir.filename().empty())
    dir = dir.parent_path();  // "dir/" -> "dir"
  MachineConfig machine;
  try {
    ConfigReader(dir, machine).Read();
  } catch (const ConfigError& e) {
    error = e.message;
    return std::nullopt;
  }
  error.clear();
  return machine;
}

bool TrySelectMachine(const fs::path& directory, std::string& error) {
  // Loaded before the lock is taken, so reading the file does not hold up other threads. A failure
  // leaves the current machine as it was.
  std::optional<MachineConfig> machine = LoadMachineConfig(directory, error);
  if (!machine)
    return false;
  MachineSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.all.push_back(std::make_unique<const MachineConfig>(std::move(*machine)));
  // The config is complete and owned by the list before its address is published. The release
  // store pairs with the acquire loads elsewhere, so a thread that sees the pointer also sees the
  // finished config.
  slot.current.store(slot.all.back().get(), std::memory_order_release);
  return true;
}

void SelectMachine(const fs::path& directory) {
  std::string error;
  if (!TrySelectMachine(directory, error))
    FailMachine(error);
}

// Returns the selected machine or, on first use without one, loads the one named by
// TALVEN_MACHINE. The reference stays valid until the process ends but does not follow a later
// selection, so callers that want the newest machine must ask again.
const MachineConfig& CurrentMachine() {
  MachineSlot& slot = Slot();
  if (const MachineConfig* machine = slot.current.load(std::memory_order_acquire)) {
    return *machine;
  }
  {
    // Waits for a selection that is just being stored, then looks again. The block ends before the
    // loading: the mutex is taken again below, and std::mutex cannot be locked twice by one
    // thread.
    std::lock_guard lock(slot.mutex);
    if (const MachineConfig* machine = slot.current.load(std::memory_order_acquire)) {
      return *machine;
    }
  }
  const char* dir = std::getenv("TALVEN_MACHINE");
  // A variable that is set but empty counts as not set, as it does in MachineKnown.
  if (!dir || !*dir) {
    FailMachine("no machine: set TALVEN_MACHINE to a machine directory, or let the host name one");
  }
  std::string error;
  std::optional<MachineConfig> machine = LoadMachineConfig(dir, error);
  if (!machine)
    FailMachine(error);
  std::lock_guard lock(slot.mutex);
  // Another thread may have got here first; its machine stays.
  if (const MachineConfig* current = slot.current.load(std::memory_order_acquire)) {
    return *current;
  }
  slot.all.push_back(std::make_unique<const MachineConfig>(std::move(*machine)));
  slot.current.store(slot.all.back().get(), std::memory_order_release);
  return *slot.all.back();
}

const MachineConfig* MachineIfLoaded() {
  return Slot().current.load(std::memory_order_acquire);
}

bool MachineKnown() {
  if (MachineIfLoaded() != nullptr)
    return true;
  const char* dir = std::getenv("TALVEN_MACHINE");
  return dir != nullptr && *dir != '\0';
}

}  // namespace talven
