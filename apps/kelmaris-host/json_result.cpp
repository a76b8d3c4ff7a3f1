#include "apps/kelmaris-host/json_result.h"

#include <nlohmann/json.hpp>

#include "system/ui/codepage.h"

namespace kelhost {

namespace {

// In the order of docs/host.md, so that a person reading the object finds it there.
using Json = nlohmann::ordered_json;

Json Text(std::string_view bytes) {
  return JsonText(bytes);
}

Json TextOrNull(const std::optional<std::string>& text) {
  return text ? Text(*text) : Json(nullptr);
}

Json PathOrNull(const std::filesystem::path& path) {
  return path.empty() ? Json(nullptr) : Text(path.string());
}

Json Texts(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts)
    array.push_back(Text(text));
  return array;
}

Json Entries(const std::vector<PackageEntry>& entries) {
  Json array = Json::array();
  for (const PackageEntry& entry : entries)
    array.push_back(Json{{"name", Text(entry.name)}, {"mode", TextOrNull(entry.mode)}});
  return array;
}

}  // namespace

std::string JsonText(std::string_view bytes) {
  if (talven::cp850::IsUtf8(bytes))
    return std::string(bytes);
  return talven::cp850::ToUtf8(bytes);
}

std::string ResultJson(const RunReport& report) {
  const CallOutcome& call = report.call;
  const bool installed = report.outcome == EndingName(Ending::Installed);
  Json unanswered = Json::array();
  for (const talven::ui::UnansweredQuestion& question : call.unanswered)
    unanswered.push_back(Json{{"window", Text(question.window)}, {"title", Text(question.title)}});
  Json offered = nullptr;
  if (call.offeredModes)
    offered = Texts(*call.offeredModes);
  Json lists = nullptr;
  if (report.called)
    lists = Json{{"primary", Entries(report.primary)}, {"secondary", Entries(report.secondary)}};

  const Json object = {
      {"schema", kResultSchema},
      {"command", report.command},
      {"entry_point", TextOrNull(report.entryPoint)},
      {"machine", PathOrNull(report.machine)},
      {"package", PathOrNull(report.package)},
      {"log_file", PathOrNull(report.logFile)},
      {"front_end", report.frontEnd.empty() ? Json(nullptr) : Json(report.frontEnd)},
      {"requested_mode", TextOrNull(report.requestedMode)},
      {"utility_command", TextOrNull(report.utilityCommand)},
      {"called", report.called},
      {"result", report.result ? Json(*report.result) : Json(nullptr)},
      {"result_meaning", report.result ? Json(ResultMeaning(*report.result)) : Json(nullptr)},
      {"outcome", report.outcome},
      {"exit_status", report.exitStatus},
      {"closing", Text(report.closing)},
      // Only an install that went well has a mode or an adapter: the lists of any other
      // call read as they were.
      {"mode", installed && call.primary ? TextOrNull(call.installedMode) : Json(nullptr)},
      {"adapter", installed && !call.primary ? TextOrNull(call.adapter) : Json(nullptr)},
      {"offered_modes", offered},
      {"lists", lists},
      {"lists_changed", report.called && call.listsChanged},
      {"unanswered", unanswered},
      {"log", Texts(report.log)},
      {"hints", Texts(report.hints)},
      {"check", TextOrNull(report.check)},
      {"seconds", report.seconds},
  };
  // Every text went through JsonText, so the strict handler never meets a byte that is not
  // UTF-8; control characters are escaped by the writer (\n, \u001b).
  return object.dump(-1, ' ', false, Json::error_handler_t::strict);
}

}  // namespace kelhost
