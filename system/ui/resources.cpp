/*
 * Finds resources in a module's blob and turns their bytes into dialog templates, strings and help
 * tables. The Load functions get the data through FindModuleResource, then walk it field by field
 * with a res::Reader. A failed take gives 0 and makes the later ones fail too, so several fields
 * are read in a row and ok() is asked once after them. A missing resource, or one that ends before
 * the wanted part, gives nullopt.
 */
#include "system/ui/resources.h"

#include "system/os/modules.h"
#include "system/ui/frontend_interface.h"

namespace talven::ui {

std::optional<std::span<const uint8_t>> FindModuleResource(TvModule module, res::Type type,
                                                           uint16_t id) {
  // The span is a view into the bytes ModuleResources gives, not a copy, so it holds only as long
  // as they do.
  return res::FindInBlob(ModuleResources(module), type, id);
}

std::optional<DialogTemplate> LoadDialogTemplate(TvModule module, uint16_t id) {
  const auto bytes = FindModuleResource(module, res::Type::Dialog, id);
  if (!bytes)
    return std::nullopt;
  res::Reader r(*bytes);
  DialogTemplate t{};
  if (r.Take16() != res::kTemplateVersion)
    return std::nullopt;
  t.codePage = r.Take16();
  t.id = r.Take16();
  t.focusId = r.Take16();
  t.frameFlags = r.Take32();
  t.style = r.Take32();
  t.x = r.TakeSigned16();
  t.y = r.TakeSigned16();
  t.width = r.TakeSigned16();
  t.height = r.TakeSigned16();
  t.title = r.TakeText();
  const uint16_t count = r.Take16();
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    ControlTemplate c{};
    c.kind = static_cast<res::ControlKind>(r.Take16());
    c.id = r.Take16();
    c.style = r.Take32();
    c.x = r.TakeSigned16();
    c.y = r.TakeSigned16();
    c.width = r.TakeSigned16();
    c.height = r.TakeSigned16();
    c.text = r.TakeText();
    // A kind past the end of the data reads as 0, below Static, and is refused here.
    if (c.kind < res::ControlKind::Static || c.kind > res::ControlKind::CheckBox) {
      return std::nullopt;
    }
    t.controls.push_back(std::move(c));
  }
  if (!r.ok())
    return std::nullopt;
  return t;
}

std::optional<std::string> LoadStringResource(TvModule module, uint32_t id) {
  // BundleOfString narrows to 16 bits: id 0x100000 would give 0x10001, cut to 1, and so find a
  // string of bundle 1.
  if (id > 0xFFFF)
    return std::nullopt;
  const auto bytes = FindModuleResource(module, res::Type::StringBundle, res::BundleOfString(id));
  if (!bytes)
    return std::nullopt;
  res::Reader r(*bytes);
  r.Take16();  // code page
  // Entries vary in length, so the earlier ones are walked to reach the wanted one: id 35 is entry
  // 3 of bundle 3.
  for (uint32_t i = 0; i < res::kStringsPerBundle; ++i) {
    const uint8_t lengthPlusOne = r.Take8();
    if (lengthPlusOne == 0)
      return std::nullopt;  // not a valid entry
    std::string text = r.TakeBytes(lengthPlusOne - 1u);
    r.Take8();  // its terminating zero
    if (!r.ok())
      return std::nullopt;
    if (i == id % res::kStringsPerBundle)
      return text;
  }
  return std::nullopt;
}

std::optional<std::vector<HelpTableRow>> LoadHelpTable(TvModule module, uint16_t id) {
  const auto bytes = FindModuleResource(module, res::Type::HelpTable, id);
  if (!bytes)
    return std::nullopt;
  res::Reader r(*bytes);
  std::vector<HelpTableRow> rows;
  while (true) {
    const uint16_t window = r.Take16();
    // Asked before the test for zero, because a take past the end gives 0 as well and would pass
    // for the closing row.
    if (!r.ok())
      return std::nullopt;  // no closing zero
    if (window == 0)
      return rows;
    HelpTableRow row{window, r.Take32(), r.Take16()};
    if (!r.ok())
      return std::nullopt;
    rows.push_back(row);
  }
}

std::optional<HelpSubtable> LoadHelpSubtable(TvModule module, uint16_t id) {
  const auto bytes = FindModuleResource(module, res::Type::HelpSubtable, id);
  if (!bytes)
    return std::nullopt;
  res::Reader r(*bytes);
  HelpSubtable sub{r.Take16(), {}};
  if (sub.itemSize == 0)
    return std::nullopt;
  while (true) {
    const uint16_t first = r.Take16();
    if (!r.ok())
      return std::nullopt;
    if (first == 0)
      return sub;
    std::vector<uint16_t> item{first};
    for (uint16_t w = 1; w < sub.itemSize; ++w)
      item.push_back(r.Take16());
    // One test covers the whole item: words past the end were taken as 0 and are dropped with it.
    if (!r.ok())
      return std::nullopt;
    sub.items.push_back(std::move(item));
  }
}

std::optional<std::vector<uint8_t>> QueryResource(TvModule module, res::Type type, uint16_t id) {
  const auto bytes = FindModuleResource(module, type, id);
  if (!bytes)
    return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace talven::ui
