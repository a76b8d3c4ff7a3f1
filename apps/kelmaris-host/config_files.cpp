// Both files are lines of "KEY = VALUE", with ';' or '#' starting a comment line, blank
// lines ignored, CR LF or LF line ends, and blanks around keys and values dropped.
#include "apps/kelmaris-host/config_files.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "apps/kelmaris-host/host_codes.h"
#include "system/machine.h"
#include "system/os/host_files.h"
#include "system/os/text_checks.h"

namespace kelhost {

namespace fs = std::filesystem;

namespace {

// Room for the adapter texts in the module's choice area, and the longest text that a
// line may carry.
constexpr size_t kChoiceAreaSize = 256;
constexpr size_t kLongestName = 63;
// No configuration file of a driver package comes near this.
constexpr size_t kLongestFile = size_t{1} << 20;

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Line {
  int number;
  std::string key;  // lower case
  std::string value;
};

// Splits the file into its KEY = VALUE lines, or sets the fault into result.
template <typename Item>
bool ReadLines(const fs::path& file, ConfigFile<Item>& result, std::vector<Line>& lines) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    result.code = kFileMissing;
    result.error = file.string() + ": no such file";
    return false;
  }
  // A FIFO, device or directory in the file's place, or a link out of the machine, cannot
  // be read: code 5 at once, never a wait or an endless read.
  std::string why;
  std::optional<std::string> bytes = talven::ReadHostFile(
      file, talven::MachineKnown() ? talven::CurrentMachine().directory : fs::path(), why,
      kLongestFile);
  if (!bytes) {
    result.code = kFileUnreadable;
    result.error = file.string() + ": cannot be read: " + why;
    return false;
  }
  std::istringstream in(*bytes);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    // A NUL would cut a text short in the module's choice area, so the entries would be
    // named after another text than the file shows; other control characters would reach
    // the names and the output. Comment lines included: the file is refused whole.
    if (std::optional<unsigned char> bad = talven::FindControlCharacter(text)) {
      result.code = kFileBroken;
      result.error = file.string() + ":" + std::to_string(number) + ": holds " +
                     talven::DescribeControlCharacter(*bad);
      return false;
    }
    const std::string line = Trim(text);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      result.code = kFileBroken;
      result.error = file.string() + ":" + std::to_string(number) + ": expected KEY = VALUE";
      return false;
    }
    lines.push_back({number, Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1))});
  }
  if (in.bad()) {
    result.code = kFileUnreadable;
    result.error = file.string() + ": cannot be read";
    return false;
  }
  return true;
}

template <typename Item>
ConfigFile<Item> Broken(const fs::path& file, int line, const std::string& message) {
  ConfigFile<Item> result;
  result.code = kFileBroken;
  result.error = file.string() + (line > 0 ? ":" + std::to_string(line) : "") + ": " + message;
  return result;
}

// "31.5" or "31.5-48.4": one or two positive numbers, the second not below the first.
bool IsFrequency(const std::string& text) {
  auto number = [](const std::string& part, double& value) {
    if (part.empty())
      return false;
    char* end = nullptr;
    value = std::strtod(part.c_str(), &end);
    return end == part.c_str() + part.size() && value > 0 && value < 1000;
  };
  const size_t dash = text.find('-');
  double low = 0;
  double high = 0;
  if (dash == std::string::npos)
    return number(text, low);
  return number(Trim(text.substr(0, dash)), low) && number(Trim(text.substr(dash + 1)), high) &&
         low <= high;
}

}  // namespace

fs::path FindConfigFile(const fs::path& folder, const std::string& fileName) {
  const fs::path exact = folder / fileName;
  std::error_code ec;
  if (fileName.find_first_of("/\\:") != std::string::npos || fileName == "." || fileName == "..") {
    return exact;  // not a plain name: the reader reports it missing
  }
  if (fs::exists(exact, ec))
    return exact;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (Lower(entry.path().filename().string()) == Lower(fileName))
      return entry.path();
  }
  return exact;
}

ConfigFile<std::string> ReadAdapterFile(const fs::path& file) {
  ConfigFile<std::string> result;
  std::vector<Line> lines;
  if (!ReadLines(file, result, lines))
    return result;
  size_t packed = 0;
  for (const Line& line : lines) {
    if (line.key != "adapter") {
      return Broken<std::string>(file, line.number,
                                 "unknown key '" + line.key + "' (expected 'adapter = TEXT')");
    }
    if (line.value.empty() || line.value.size() > kLongestName) {
      return Broken<std::string>(
          file, line.number,
          "an adapter text has 1 to " + std::to_string(kLongestName) + " characters");
    }
    packed += line.value.size() + 1;
    if (packed > kChoiceAreaSize) {
      return Broken<std::string>(file, line.number,
                                 "the adapter texts up to here take " + std::to_string(packed) +
                                     " bytes with their NULs; at most " +
                                     std::to_string(kChoiceAreaSize) + " fit");
    }
    result.items.push_back(line.value);
  }
  if (result.items.empty())
    return Broken<std::string>(file, 0, "lists no adapter");
  return result;
}

ConfigFile<MonitorType> ReadMonitorFile(const fs::path& file) {
  ConfigFile<MonitorType> result;
  std::vector<Line> lines;
  if (!ReadLines(file, result, lines))
    return result;
  for (const Line& line : lines) {
    if (line.key != "monitor") {
      return Broken<MonitorType>(
          file, line.number,
          "unknown key '" + line.key + "' (expected 'monitor = NAME | HORIZONTAL | VERTICAL')");
    }
    std::vector<std::string> fields;
    std::stringstream value(line.value);
    std::string field;
    while (std::getline(value, field, '|'))
      fields.push_back(Trim(field));
    if (fields.size() != 3) {
      return Broken<MonitorType>(file, line.number,
                                 "expected 'monitor = NAME | HORIZONTAL kHz | VERTICAL Hz'");
    }
    if (fields[0].empty() || fields[0].size() > kLongestName) {
      return Broken<MonitorType>(
          file, line.number,
          "a monitor name has 1 to " + std::to_string(kLongestName) + " characters");
    }
    if (!IsFrequency(fields[1]) || !IsFrequency(fields[2])) {
      return Broken<MonitorType>(file, line.number,
                                 "a frequency is a number or a range LOW-HIGH, as in "
                                 "'31.5-48.4', not '" +
                                     (IsFrequency(fields[1]) ? fields[2] : fields[1]) + "'");
    }
    result.items.push_back({fields[0], fields[1], fields[2]});
  }
  if (result.items.empty())
    return Broken<MonitorType>(file, 0, "lists no monitor");
  return result;
}

}  // namespace kelhost
