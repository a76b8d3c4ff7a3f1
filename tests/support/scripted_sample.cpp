#include "tests/support/scripted_sample.h"

#include <fstream>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Replaces the one occurrence of FROM in TEXT; the sample's machine.toml must hold it.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
}

// The mode data as a printf format inside single quotes: CR LF as \r\n, a per cent sign
// doubled. (Mode data lines hold no quote or backslash.)
std::string PrintfText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

}  // namespace

fs::path ScriptedSample(const fs::path& dir, const std::string& name,
                        const ScriptedSampleOptions& options) {
  const fs::path copy = dir / name;
  fs::copy(KELMARIS_SOURCE_DIR "/machines/sample", copy, fs::copy_options::recursive);
  std::ofstream(copy / "session.sh")
      << "#!/bin/sh\n"
         "i=0\n"
         "while [ ! -e \"$TALVEN_DRIVE_C/GO.FLG\" ] && [ $i -lt 600 ]; do sleep 0.1; "
         "i=$((i+1)); done\n"
         "printf '"
      << PrintfText(options.modeData) << "' > \"$TALVEN_DRIVE_C/TALVEN/SVGADATA.PMI\"\n";
  fs::permissions(copy / "session.sh", fs::perms::owner_all);
  std::string toml = ReadFile(copy / "machine.toml");
  ReplaceOnce(toml, "backend = \"dosbox\"", "backend = \"command\"\ncommand = \"session.sh\"");
  ReplaceOnce(toml, "mode = \"real\"", "mode = \"virtual\"");
  if (options.pathOverDiskette) {
    ReplaceOnce(toml, "path = 'C:\\TALVEN;C:\\TALVEN\\MDOS;C:\\UTIL'",
                "path = 'A:\\;C:\\TALVEN;C:\\UTIL'");
    fs::rename(copy / "drives/C/TALVEN/MDOS/COMMAND.COM", copy / "drives/C/UTIL/COMMAND.COM");
  }
  std::ofstream(copy / "machine.toml") << toml;
  return copy;
}

}  // namespace testsupport
