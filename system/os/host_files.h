// Opening the host files that belong to a machine or a run: machine.toml, the answers file
// and the transcript, the installation log, the package and its .CFG files.
//
// Each is opened with O_CLOEXEC, so that no descriptor reaches a session program, and
// without waiting: a FIFO, a device or a directory in a file's place is refused at once
// instead of blocking the run or feeding it endless bytes. A file that lies in the machine
// directory is not followed through a link that leads out of it, so that a link planted in
// the machine cannot make the host read or write a file elsewhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace talven {

enum class HostFileUse { Read, Append };

// Whether path lies in folder or is folder itself (both absolute and canonical).
[[gnu::visibility("default")]] bool PathInside(const std::filesystem::path& path,
                                               const std::filesystem::path& folder);

// The descriptor, or -1 and the reason ("is a FIFO, not a regular file", "No such file or
// directory", ...). A file for appending is created (mode 0644) when it is missing. machine
// is the machine directory ("" for none): a file in it whose last name is a link is opened
// only when the link's target is in it too.
[[gnu::visibility("default")]] int OpenHostFile(const std::filesystem::path& file, HostFileUse use,
                                                const std::filesystem::path& machine,
                                                std::string& why);

// The whole file as text, read through OpenHostFile; nothing and the reason when it cannot
// be had or holds more than limit bytes.
[[gnu::visibility("default")]] std::optional<std::string> ReadHostFile(
    const std::filesystem::path& file, const std::filesystem::path& machine, std::string& why,
    size_t limit = size_t{16} << 20);

// A stdio stream for appending, through OpenHostFile; null and the reason when it fails.
[[gnu::visibility("default")]] std::FILE* AppendHostFile(const std::filesystem::path& file,
                                                         const std::filesystem::path& machine,
                                                         std::string& why);

}  // namespace talven
