/*
 * Looks over a configured machine and gives each finding as an ok, warn or FAIL line, with the
 * remedy in the text where one is known. CheckMachineDirectory selects the machine and hands it to
 * CheckSelectedMachine, which runs the single checks in a fixed order. A check returns at its
 * first problem, but the checks after it still run. QueryPathInfo, SearchPath and QueueNameProblem
 * take no machine argument, so the machine passed in has to be the selected one. The same path
 * constants serve the functions that find what a detection left on the boot drive.
 */
#include "apps/kelmaris-host/machine_check.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "apps/kelmaris-host/demo.h"
#include "apps/kelmaris-host/package.h"
#include "platform/os_services.h"
#include "system/os/dos_path.h"
#include "system/os/drive_links.h"
#include "system/os/queues.h"

namespace kelhost {

namespace fs = std::filesystem;

namespace {

using Verdict = CheckLine::Verdict;

// Where the module looks for its files, each below the boot drive's root (the module puts
// the boot drive's letter over the "C" of its literals).
constexpr const char* kToolFolder = "TALVEN";
constexpr const char* kInterpreter = "TALVEN\\MDOS\\COMMAND.COM";
constexpr const char* kHelpLibrary = "TALVEN\\HELP\\BRENTHOL.HLP";
constexpr const char* kDetectionScript = "TALVEN\\SVGATMP.BAT";
constexpr std::array<const char*, 2> kStartupFiles = {"CONFIG.SYS", "AUTOEXEC.BAT"};
// The detection's record of the start-up files whose originals are in their copies: it
// lives from before the DOS session until every file is back.
constexpr const char* kStartupRecord = "TALVEN\\STARTUP.DSP";
constexpr std::array<const char*, 2> kStartupCopies = {"TALVEN\\CONFIG.DSP",
                                                       "TALVEN\\AUTOEXEC.DSP"};

// DOSBox 0.74's machine types; the first six have no SVGA adapter, which the SVGA tool
// needs to find any mode.
constexpr std::array<const char*, 6> kNonSvgaMachines = {"hercules", "cga", "tandy",
                                                         "pcjr",     "ega", "vgaonly"};
constexpr std::array<const char*, 6> kSvgaMachines = {
    "svga_s3", "svga_et3000", "svga_et4000", "svga_paradise", "vesa_nolfb", "vesa_oldvbe"};

CheckLine Line(Verdict verdict, std::string topic, std::string text) {
  return CheckLine{verdict, std::move(topic), std::move(text)};
}

// The path comes without a drive and without a leading backslash: with boot drive C,
// TALVEN\SVGATMP.BAT becomes C:\TALVEN\SVGATMP.BAT. A constant that began with a backslash would
// get two.
std::string OnBootDrive(const talven::MachineConfig& machine, const std::string& path) {
  return std::string(1, machine.bootDrive) + ":\\" + path;
}

// The host file of a DOS path that exists, if it does.
std::optional<talven::HostPath> Existing(const talven::MachineConfig& machine,
                                         const std::string& dosPath) {
  // Any code but 0 counts as "not there", so a caller cannot tell a missing file from a path that
  // fails to resolve for another reason.
  talven::HostPath out;
  if (talven::DosPathResolver(machine).Resolve(dosPath, talven::PathUse::Existing, out) != 0)
    return std::nullopt;
  return out;
}

// The machine's folder of a drive as machine.toml names it: relative when it lies inside
// the machine directory.
std::string ShownFolder(const talven::MachineConfig& machine, const fs::path& folder) {
  // This compares the path texts and does not touch the disk. With the machine in /m, the folder
  // /m/drives/C is shown as drives/C; /other/D would come out as ../other/D, so its full path is
  // shown instead. An empty result means that no relative path exists, as between an absolute and
  // a relative one.
  const fs::path relative = folder.lexically_relative(machine.directory);
  if (!relative.empty() && *relative.begin() != "..")
    return relative.string();
  return folder.string();
}

CheckLine CheckBootDrive(const talven::MachineConfig& machine) {
  const std::string topic = "boot drive";
  const std::string letter(1, machine.bootDrive);
  // at() throws for a letter that is not in the map, so the boot drive must have an entry in
  // drives, even if that entry says it has no medium.
  const talven::DriveConfig& boot = machine.drives.at(machine.bootDrive);
  if (boot.noMedium) {
    return Line(Verdict::Fail, topic,
                letter + ": has no medium: give it a folder in [drives] (" + letter +
                    " = \"drives/" + letter + "\")");
  }
  std::string drives;
  // Builds a list such as "C: drives/C, D: no medium" for the ok line.
  for (const auto& [l, drive] : machine.drives) {
    drives += (drives.empty() ? "" : ", ") + std::string(1, l) + ": " +
              (drive.noMedium ? std::string("no medium") : ShownFolder(machine, drive.folder));
  }
  // The detection writes its script into the module's folder and the SVGA tool its mode
  // data file; neither makes the folder itself.
  const std::string toolFolder = OnBootDrive(machine, kToolFolder);
  const std::optional<talven::HostPath> folder = Existing(machine, toolFolder);
  if (!folder || !folder->isDirectory) {
    return Line(Verdict::Fail, topic,
                toolFolder + " is missing: make the folder " +
                    (boot.folder / kToolFolder).string() +
                    " (the detection writes its script there)");
  }
  // access asks about the permissions of the real user and leaves nothing behind in the folder, as
  // a trial file might.
  if (access(folder->host.c_str(), W_OK) != 0) {
    return Line(Verdict::Fail, topic,
                toolFolder + " (" + folder->host.string() +
                    ") cannot be written: the detection writes its script there; make it "
                    "writable");
  }
  return Line(Verdict::Ok, topic,
              letter + ": (drives " + drives + "), " + toolFolder + " is there and writable");
}

CheckLine CheckInterpreter(const talven::MachineConfig& machine) {
  const std::string topic = "command interpreter";
  const std::string own = OnBootDrive(machine, kInterpreter);
  // The fixed place on the boot drive is tried before PATH, and 0 means that the path is there. A
  // COMMAND.COM found elsewhere along PATH is good enough for an ok line, which then says where it
  // was found.
  if (QueryPathInfo(own.c_str()) == 0)
    return Line(Verdict::Ok, topic, own);
  char found[talven::kMaxDosPath + 1] = {};
  if (SearchPath("PATH", "COMMAND.COM", found, sizeof(found)) == 0)
    return Line(Verdict::Ok, topic, std::string(found) + " (along PATH)");
  return Line(
      Verdict::Fail, topic,
      "no COMMAND.COM at " + own + " nor along PATH '" + machine.path + "': put one at " + own +
          (machine.session.backend == "dosbox" ? " (any file will do: DOSBox runs its own shell)"
                                               : ""));
}

// Whether DOS sees the name as it is: at most eight characters, a dot and three more.
bool IsShortName(const std::string& name) {
  // The split is at the first dot. COMMAND.COM gives 7 and 3 characters and passes; a name without
  // a dot has an empty extension and passes too. A.B.C leaves "B.C", which is short enough but
  // holds a second dot, so it is refused. A name that begins with a dot has an empty base and is
  // refused, which is why FirstLongName has to step over "." and ".." itself.
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
         extension.find('.') == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == ' '; });
}

CheckLine CheckTool(const talven::MachineConfig& machine) {
  const std::string topic = "SVGA.EXE";
  char found[talven::kMaxDosPath + 1] = {};
  if (SearchPath("PATH", "SVGA.EXE", found, sizeof(found)) != 0) {
    // The search passes over folders that DOS sees only under made-up short names: one
    // that holds the tool is the likely mistake.
    for (const std::string& entry : PathEntries(machine.path)) {
      // Both conditions are needed for this message: the entry has a name that DOS would not see,
      // and the tool is really in that folder. C:\UTILITIES has a name of nine characters, so
      // C:\UTILITIES\SVGA.EXE is looked up. An entry that already ends in a backslash, such as
      // C:\, gets no second one.
      const std::optional<std::string> name = FirstLongName(entry);
      const std::string file = entry + (entry.ends_with("\\") ? "" : "\\") + "SVGA.EXE";
      if (name && Existing(machine, file)) {
        return Line(Verdict::Fail, topic,
                    file + ": DOS does not see '" + *name +
                        "' (names have at most 8 characters, a dot and 3 more): move it to a "
                        "folder with a short name and put that on PATH");
      }
    }
    // The suggested folder is added to the message just when path is empty, as there is then no
    // folder along it to copy the tool into.
    const std::string here = OnBootDrive(machine, kToolFolder);
    return Line(
        Verdict::Fail, topic,
        "not found along PATH '" + machine.path + "': copy " +
            (DosPrograms() / "SVGA.EXE").string() + " into one of its folders" +
            (machine.path.empty() ? " (and set path, e.g. '" + here + "')" : std::string()));
  }
  const std::string path = found;
  // DOSBox mounts every drive with a medium but its own Z:.
  if (machine.session.backend == "dosbox" &&
      std::toupper(static_cast<unsigned char>(path[0])) == 'Z') {
    return Line(Verdict::Fail, topic,
                path + ": DOSBox keeps Z: for itself: put SVGA.EXE on another drive");
  }
  return Line(Verdict::Ok, topic, path + " (along PATH)");
}

CheckLine CheckHelpLibrary(const talven::MachineConfig& machine) {
  const std::string topic = "help library";
  const std::string path = OnBootDrive(machine, kHelpLibrary);
  // Shared by the findings below, and the reason why they are warnings: FirstFailure passes over
  // them, so a missing library does not count as a failed check.
  const std::string effect = ": the install runs, but every run shows \"Help not available.\"";
  const std::optional<talven::HostPath> file = Existing(machine, path);
  if (!file || file->isDirectory) {
    return Line(
        Verdict::Warn, topic,
        path + " is missing" + effect + "; copy " +
            (SampleMachine() / "drives" / "C" / "TALVEN" / "HELP" / "BRENTHOL.HLP").string() +
            " there");
  }
  // Just the first line is examined. An empty file yields no line, so it gets the same wording as
  // a file that cannot be opened.
  std::ifstream in(file->host);
  std::string first;
  if (!std::getline(in, first))
    return Line(Verdict::Warn, topic, path + " cannot be read" + effect);
  if (!first.starts_with(".help"))
    return Line(Verdict::Warn, topic, path + " is not a help library (no \".help\" line)" + effect);
  return Line(Verdict::Ok, topic, path);
}

// A program as execvp would find it: a name with a slash as it is, else along $PATH.
std::optional<fs::path> FindHostProgram(const std::string& program) {
  // The test for a regular file is needed because a directory can also pass X_OK, where the bit
  // means that it may be searched. The error_code form returns false for a path that cannot be
  // examined, where the plain form would throw.
  auto runnable = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos)
    return runnable(program) ? std::optional<fs::path>(program) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // The last folder has no colon behind it, so npos is cut down to the length of the text. For
  // "/usr/bin:/bin" the pieces end at 8 and 13, and at then becomes 14, which is past the length
  // and ends the loop. An empty piece has end equal to at and is skipped.
  while (at <= folders.size()) {
    const size_t end = std::min(folders.find(':', at), folders.size());
    const fs::path candidate = fs::path(folders.substr(at, end - at)) / program;
    if (end > at && runnable(candidate))
      return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

CheckLine CheckSession(const talven::MachineConfig& machine) {
  const auto& session = machine.session;
  // Any backend other than "command" goes on to the DOSBox checks below. The two branches use
  // different topics, so the printed line also shows which kind of session was examined.
  if (session.backend == "command") {
    const std::string topic = "DOS session";
    if (!FindHostProgram(session.command)) {
      return Line(Verdict::Fail, topic,
                  "[session] command " + session.command +
                      " is not a program that can run: name an executable file there (the "
                      "program that stands in for the DOS session), or take backend = "
                      "\"dosbox\"");
    }
    return Line(Verdict::Ok, topic, "the command " + session.command);
  }
  const std::string topic = "DOSBox";
  const std::optional<fs::path> dosbox = FindHostProgram(session.dosbox);
  if (!dosbox) {
    return Line(Verdict::Fail, topic,
                "'" + session.dosbox +
                    "' is not installed: install it (apt-get install dosbox), or name it in "
                    "[session] dosbox");
  }
  const std::string& type = session.dosboxMachine;
  // Just the names in the list fail. Any other type is accepted and shown as it is written in the
  // configuration.
  if (std::find(kNonSvgaMachines.begin(), kNonSvgaMachines.end(), type) != kNonSvgaMachines.end()) {
    return Line(Verdict::Fail, topic,
                "[session] dosbox_machine '" + type +
                    "' has no SVGA adapter, so SVGA.EXE can find no mode: take svga_s3");
  }
  return Line(Verdict::Ok, topic, dosbox->string() + ", machine " + type);
}

CheckLine CheckStartupFiles(const talven::MachineConfig& machine) {
  const std::string topic = "start-up files";
  std::string found;
  for (const char* name : kStartupFiles) {
    const std::string path = OnBootDrive(machine, name);
    const std::optional<talven::HostPath> file = Existing(machine, path);
    // A missing start-up file is no fault: it is noted as "none yet" and the check goes on to the
    // next one. A file that does exist must be both readable and writable, and the first that is
    // not ends the check.
    if (!file) {
      found += (found.empty() ? "" : ", ") + path + " none yet";
      continue;
    }
    // The detection copies each one aside and back around the monitor utility, which
    // writes its choice into them.
    if (file->isDirectory || access(file->host.c_str(), R_OK | W_OK) != 0) {
      return Line(Verdict::Fail, topic,
                  path + " (" + file->host.string() +
                      ") cannot be read and written: the monitor utility writes it and the "
                      "detection puts it back; make it a writable file");
    }
    found += (found.empty() ? "" : ", ") + path + " readable and writable";
  }
  return Line(Verdict::Ok, topic, found);
}

CheckLine CheckLeftOvers(const talven::MachineConfig& machine) {
  const std::string topic = "interrupted run";
  // The record decides the verdict, not the copies. With a record the line is a warning even if no
  // copy is left; copies without a record are reported as ok, because they are then mere remains.
  const LeftOvers left = FindLeftOvers(machine);
  std::string copies;
  for (const std::string& copy : left.copies)
    copies += (copies.empty() ? "" : " and ") + copy;
  if (left.record) {
    // The next detection finishes what the record lists before it saves anything.
    return Line(Verdict::Warn, topic,
                *left.record +
                    ": a run that did not end left the originals of the start-up "
                    "files in their copies (" +
                    (copies.empty() ? std::string("none of them is left") : copies) +
                    "); the next install puts them back first");
  }
  if (!copies.empty()) {
    return Line(Verdict::Ok, topic,
                copies +
                    " left over, already put back (no record lists them): they may be "
                    "deleted");
  }
  return Line(Verdict::Ok, topic, "no record of a run that did not end");
}

// What DOS code in a session could reach outside the drives: a link in a drive folder that
// leads out of it (dangling or not), or a file that has a name outside the drives too. A
// DOSBox session is refused on such a machine; the command backend runs host programs,
// which reach what they like, so there it is only a warning.
CheckLine CheckDriveFolders(const talven::MachineConfig& machine) {
  const std::string topic = "drive folders";
  // The verdict follows the backend: the same link is a failure with "dosbox" and a warning with
  // any other.
  if (const std::optional<std::string> escape = talven::FindOutwardLink(machine)) {
    const bool dosbox = machine.session.backend == "dosbox";
    return Line(dosbox ? Verdict::Fail : Verdict::Warn, topic,
                *escape + (dosbox ? ": the DOS session is refused; remove it"
                                  : ": a DOSBox session would be refused"));
  }
  return Line(Verdict::Ok, topic, "no link or file leads outside the drives");
}

// The detection's locks: the module takes the queue names \queues\kelmaris.lck and
// \queues\kelmaris.que, whose lock files the system keeps in the boot drive's .talven folder.
// A lock file that cannot be had stops every detection; one that is held means another
// installation runs on this boot drive (this machine's or another that shares the folder).
CheckLine CheckDetectionLock(const talven::MachineConfig& machine) {
  const std::string topic = "detection lock";
  for (const char* name : {"\\QUEUES\\KELMARIS.LCK", "\\QUEUES\\KELMARIS.QUE"}) {
    const std::optional<std::string> problem = talven::QueueNameProblem(name);
    if (!problem)
      continue;
    // This depends on the wording of QueueNameProblem. If its text for a held lock began
    // differently, a running installation would be reported as a failure, with the advice to
    // remove what stands there.
    if (problem->starts_with("held by process")) {
      return Line(Verdict::Warn, topic,
                  std::string(name) + " is " + *problem +
                      ": an installation is running on this boot drive; an install started now "
                      "fails with \"Unable to determine hardware configuration\" until it ends");
    }
    return Line(Verdict::Fail, topic,
                *problem +
                    ": no detection can run; remove what stands there (the system makes its lock "
                    "files itself) and make the boot drive writable");
  }
  return Line(Verdict::Ok, topic,
              "can be had (" +
                  (machine.drives.at(machine.bootDrive).folder / ".talven" / "queues").string() +
                  ")");
}

CheckLine CheckPackage(const talven::MachineConfig& machine, const fs::path& package) {
  // An empty package path stands for the default place, package/package.toml in the machine
  // directory.
  const fs::path file = package.empty() ? machine.directory / "package" / "package.toml" : package;
  std::string error;
  const std::optional<Package> loaded = LoadPackage(file, error);
  if (!loaded) {
    std::error_code ec;
    // LoadPackage has already failed here; whether the file exists just chooses between two
    // remedies, mending it or naming another.
    const std::string remedy =
        std::filesystem::exists(file, ec)
            ? "mend it (docs/host.md, \"Driver package\", lists what it holds)"
            : "name the package with --package FILE, or put one there (as "
              "machines/sample/package/package.toml, with its ADAPTER.CFG and MONITOR.CFG)";
    return Line(Verdict::Fail, "package", error + "; " + remedy);
  }
  return Line(Verdict::Ok, "package",
              file.string() + " (" + std::to_string(loaded->primary.size()) + " primary, " +
                  std::to_string(loaded->secondary.size()) + " secondary entries)");
}

}  // namespace

// Splits at semicolons, trims blanks and drops empty entries: " C:\DOS ;;D:\T" gives C:\DOS and
// D:\T. An empty path takes one turn of the loop and gives an empty list.
std::vector<std::string> PathEntries(const std::string& path) {
  std::vector<std::string> entries;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = std::min(path.find(';', at), path.size());
    std::string entry = path.substr(at, end - at);
    // An entry of nothing but blanks is emptied here, since find_first_not_of returns npos and the
    // erase takes the whole text. In the next step find_last_not_of also returns npos; adding 1
    // wraps it to 0, which is a valid position in the empty text.
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (!entry.empty())
      entries.push_back(entry);
    at = end + 1;
  }
  return entries;
}

std::optional<std::string> FirstLongName(const std::string& dosPath) {
  // Steps over the drive, so that "C:" is not judged as a name. In C:\DOS\UTILITIES the search
  // starts at 2, where the backslash yields an empty name that is skipped; DOS passes, and
  // UTILITIES is returned.
  size_t at = dosPath.size() > 1 && dosPath[1] == ':' ? 2 : 0;
  while (at < dosPath.size()) {
    const size_t end = std::min(dosPath.find('\\', at), dosPath.size());
    const std::string name = dosPath.substr(at, end - at);
    if (!name.empty() && name != "." && name != ".." && !IsShortName(name))
      return name;
    at = end + 1;
  }
  return std::nullopt;
}

std::string FormatCheckLine(const CheckLine& line) {
  // The words are padded to four characters, so that the topics of lines printed below each other
  // start in the same column.
  const char* verdict = line.verdict == Verdict::Ok     ? "ok  "
                        : line.verdict == Verdict::Warn ? "warn"
                                                        : "FAIL";
  return std::string(verdict) + "  " + line.topic + ": " + line.text;
}

LeftOvers FindLeftOvers(const talven::MachineConfig& machine) {
  LeftOvers left;
  // Uses find where CheckBootDrive uses at(), so a machine without an entry for its boot drive
  // gives an empty result here and no exception.
  const auto boot = machine.drives.find(machine.bootDrive);
  if (boot == machine.drives.end() || boot->second.noMedium)
    return left;
  if (const std::string record = OnBootDrive(machine, kStartupRecord); Existing(machine, record))
    left.record = record;
  // Each copy is looked up on its own and whether or not there is a record, so one copy can be
  // listed without the other. CheckLeftOvers relies on this to report copies that no record lists.
  for (const char* copy : kStartupCopies) {
    const std::string path = OnBootDrive(machine, copy);
    if (Existing(machine, path))
      left.copies.push_back(path);
  }
  return left;
}

std::optional<StartupRecordPlace> FindStartupRecordPlace(const talven::MachineConfig& machine) {
  const auto boot = machine.drives.find(machine.bootDrive);
  if (boot == machine.drives.end() || boot->second.noMedium)
    return std::nullopt;
  // The record itself may not exist yet, and Existing finds just what is there. So the folder is
  // resolved and the file name is added to its host path, which gives the place before anything
  // has been written to it.
  const std::optional<talven::HostPath> folder =
      Existing(machine, OnBootDrive(machine, kToolFolder));
  if (!folder || !folder->isDirectory)
    return std::nullopt;
  StartupRecordPlace place;
  const std::string record = kStartupRecord;
  // Drops the folder from the constant, as the host path already ends in it: TALVEN\STARTUP.DSP
  // leaves STARTUP.DSP.
  place.host = folder->host / record.substr(record.find('\\') + 1);
  place.record = OnBootDrive(machine, kStartupRecord);
  // These are the places where copies would be, not copies that were found; FindLeftOvers tells
  // which exist.
  for (const char* copy : kStartupCopies)
    place.copies.push_back(OnBootDrive(machine, copy));
  return place;
}

std::optional<std::string> ReadDetectionScript(const talven::MachineConfig& machine) {
  const std::optional<talven::HostPath> file =
      Existing(machine, OnBootDrive(machine, kDetectionScript));
  // Taking regular files alone keeps the open below from waiting on something like a FIFO.
  if (!file || !file->isRegular)
    return std::nullopt;
  std::ifstream in(file->host, std::ios::binary);
  // Buffer iterators skip nothing, so the blanks and line ends of the script come through
  // unchanged.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read from the buffer and do not set the stream's end flag, so a file that opened
  // normally is still good here. One that could not be opened has its fail bit set and gives no
  // text, which keeps it apart from an empty script.
  if (!in.good() && !in.eof())
    return std::nullopt;
  return text;
}

std::vector<CheckLine> CheckSelectedMachine(const talven::MachineConfig& machine,
                                            const fs::path& package) {
  // A drive without a disk along PATH would show its hard-error box to a front end that
  // listens; the checks only look.
  SetHardErrorPopups(TV_HARDERROR_OFF);
  std::vector<CheckLine> lines;
  // The boot drive comes first because much of what follows depends on it: FirstFailure returns
  // the earliest failing line, so the cause is named before its effects.
  lines.push_back(CheckBootDrive(machine));
  // Without a medium the checks of files on the boot drive are left out, as they would repeat the
  // same fault in other words or, like the one for left-overs, report ok about a drive they could
  // not look at. The interpreter and the tool are still looked for, since PATH may lead to another
  // drive.
  const bool bootUsable = !machine.drives.at(machine.bootDrive).noMedium;
  lines.push_back(CheckInterpreter(machine));
  lines.push_back(CheckTool(machine));
  if (bootUsable)
    lines.push_back(CheckHelpLibrary(machine));
  lines.push_back(CheckSession(machine));
  lines.push_back(CheckDriveFolders(machine));
  if (bootUsable) {
    lines.push_back(CheckStartupFiles(machine));
    lines.push_back(CheckDetectionLock(machine));
    lines.push_back(CheckLeftOvers(machine));
  }
  lines.push_back(CheckPackage(machine, package));
  SetHardErrorPopups(TV_HARDERROR_ON);
  return lines;
}

std::vector<CheckLine> CheckMachineDirectory(const fs::path& dir, const fs::path& package) {
  std::string error;
  // On success this changes the selected machine of the whole process, and it is not changed back
  // here. On failure there is no machine to examine, so the result is this one line.
  if (!talven::TrySelectMachine(fs::absolute(dir), error)) {
    return {Line(Verdict::Fail, "machine.toml",
                 error + "; mend it (docs/machine.md lists its keys and gives a minimal machine)")};
  }
  const talven::MachineConfig& machine = talven::CurrentMachine();
  std::vector<CheckLine> lines = {Line(Verdict::Ok, "machine.toml", machine.tomlFile.string())};
  for (CheckLine& line : CheckSelectedMachine(machine, package))
    lines.push_back(std::move(line));
  return lines;
}

// Warnings do not count. The line is returned as a copy, so it stays valid after the list is gone.
std::optional<CheckLine> FirstFailure(const std::vector<CheckLine>& lines) {
  for (const CheckLine& line : lines) {
    if (line.verdict == Verdict::Fail)
      return line;
  }
  return std::nullopt;
}

}  // namespace kelhost
