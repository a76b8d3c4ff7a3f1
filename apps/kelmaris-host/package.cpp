#include "apps/kelmaris-host/package.h"

#include <toml++/toml.h>

#include <algorithm>
#include <system_error>

#include "system/machine.h"
#include "system/os/host_files.h"
#include "system/os/input_limits.h"
#include "system/os/text_checks.h"
#include "system/toml_hint.h"

namespace kelhost {

namespace {

// Longest name or mode text: the module keeps mode texts in 64-byte records and builds the
// head's new name in a 64-byte block, so longer texts could never be installed.
constexpr size_t kLongestText = 63;

struct PackageError {
  std::string message;
};

class PackageReader {
 public:
  explicit PackageReader(const std::filesystem::path& file) : file_(file) {}

  Package Read() {
    Package package;
    package.file = file_;
    package.folder = file_.parent_path().empty() ? "." : file_.parent_path();
    toml::table root;
    std::string why;
    std::optional<std::string> text = talven::ReadHostFile(
        file_,
        talven::MachineKnown() ? talven::CurrentMachine().directory : std::filesystem::path(), why,
        talven::kLargestSettingsFile);
    if (!text)
      throw PackageError{file_.string() + ": cannot be read: " + why};
    // Nested beyond any package's needs, the text would exhaust the TOML reader's stack.
    if (std::optional<talven::TomlDepthFault> deep = talven::FindTomlTooDeep(*text))
      Fail(deep->line, deep->reason + ": no package nests so deep; refused unread");
    try {
      root = toml::parse(*text, file_.string());
    } catch (const toml::parse_error& e) {
      Fail(static_cast<int>(e.source().begin.line), talven::TomlSyntaxError(e.description()));
    }
    int defaultLine = 0;
    for (auto&& [key, node] : root) {
      const int line = static_cast<int>(key.source().begin.line);
      if (key.str() == "primary") {
        package.primary = Entries(node, line, "primary");
      } else if (key.str() == "secondary") {
        package.secondary = Entries(node, line, "secondary");
      } else if (key.str() == "default") {
        package.defaultMode = Text(node, line, "default");
        defaultLine = line;
      } else {
        Fail(line, "unknown key '" + std::string(key.str()) + "' (expected 'default' and " +
                       "[[primary]] or [[secondary]] entries)");
      }
    }
    if (package.defaultMode) {
      const bool named =
          std::any_of(package.primary.begin(), package.primary.end(),
                      [&](const PackageEntry& e) { return e.mode == package.defaultMode; });
      if (!named) {
        Fail(defaultLine, "key 'default' names the mode '" + *package.defaultMode +
                              "', which no [[primary]] entry has");
      }
    }
    return package;
  }

 private:
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw PackageError{file_.string() + ":" + std::to_string(line) + ": " + message};
  }

  std::vector<PackageEntry> Entries(const toml::node& node, int line, const std::string& list) {
    const toml::array* array = node.as_array();
    if (array == nullptr || !array->is_array_of_tables()) {
      Fail(line, "'" + list + "' must be a list of [[" + list + "]] entries");
    }
    std::vector<PackageEntry> entries;
    for (const toml::node& item : *array) {
      const toml::table& table = *item.as_table();
      const int entryLine = static_cast<int>(table.source().begin.line);
      PackageEntry entry;
      bool haveName = false;
      for (auto&& [key, value] : table) {
        const int keyLine = static_cast<int>(key.source().begin.line);
        const std::string name = list + "." + std::string(key.str());
        if (key.str() == "name") {
          entry.name = Text(value, keyLine, name);
          haveName = true;
        } else if (key.str() == "mode") {
          entry.mode = Text(value, keyLine, name);
        } else {
          Fail(keyLine, "unknown key '" + name + "' (an entry has 'name' and 'mode')");
        }
      }
      if (!haveName)
        Fail(entryLine, "a [[" + list + "]] entry without 'name'");
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::string Text(const toml::node& node, int line, const std::string& key) const {
    const auto* text = node.as_string();
    if (text == nullptr)
      Fail(line, "key '" + key + "' must be a string");
    const std::string& value = text->get();
    if (value.size() > kLongestText) {
      Fail(line,
           "key '" + key + "' is longer than " + std::to_string(kLongestText) + " characters");
    }
    // A NUL would end the text early in the module; a line break or another control
    // character would reach the entry list and the output as bytes of their own.
    if (std::optional<unsigned char> bad = talven::FindControlCharacter(value, false))
      Fail(line, "key '" + key + "' holds " + talven::DescribeControlCharacter(*bad));
    return value;
  }

  std::filesystem::path file_;
};

}  // namespace

std::optional<Package> LoadPackage(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  // A folder is the likely slip of a newcomer: say what to name instead. Anything else
  // other than a file in its place is the reader's to refuse, with its reason.
  if (std::filesystem::is_directory(file, ec)) {
    error = file.string() + ": is a folder: name its package file (FOLDER/package.toml)";
    return std::nullopt;
  }
  if (!std::filesystem::exists(file, ec)) {
    error = file.string() + ": no such package file";
    return std::nullopt;
  }
  try {
    return PackageReader(file).Read();
  } catch (const PackageError& e) {
    error = e.message;
    return std::nullopt;
  }
}

}  // namespace kelhost
