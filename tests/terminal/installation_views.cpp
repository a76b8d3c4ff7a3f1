/*
 * Decodes a compiled dialog template from module 0 into the view a terminal front end works on,
 * and finds controls in such a view by id. The fields are read strictly in stream order, so those
 * not needed are still taken to keep the reader in step.
 */
#include "tests/terminal/installation_views.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "system/ui/resource_format.h"

namespace terminal_test {

using namespace talven;

ui::DialogView InstallationView(uint16_t dialogId) {
  const std::optional<std::vector<uint8_t>> bytes =
      ui::QueryResource(0, res::Type::Dialog, dialogId);
  if (!bytes)
    throw std::runtime_error("no template " + std::to_string(dialogId) + " in module 0");
  res::Reader r(*bytes);
  ui::DialogView view;
  r.Take16();  // version
  r.Take16();  // code page
  view.id = r.Take16();
  r.Take16();  // focus item
  view.frameFlags = r.Take32();
  view.style = r.Take32();
  // The template's own position is dropped; the dialog is centred instead.
  r.TakeSigned16();
  r.TakeSigned16();
  // Template units are doubled to get pixels: 290 x 140 units give 580 x 280, placed at (222,
  // 244).
  const int width = r.TakeSigned16() * 2;
  const int height = r.TakeSigned16() * 2;
  view.title = r.TakeText();
  view.pos = TvWindowPos{(kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height};
  view.visible = true;
  view.handle = 1;
  view.focus = 1;
  view.depth = 1;
  const uint16_t count = r.Take16();
  for (uint16_t i = 0; i < count; ++i) {
    ui::ControlView c;
    c.handle = 100u + i;
    c.kind = static_cast<res::ControlKind>(r.Take16());
    c.id = r.Take16();
    c.style = r.Take32();
    const int x = r.TakeSigned16() * 2;
    const int y = r.TakeSigned16() * 2;
    const int w = r.TakeSigned16() * 2;
    const int h = r.TakeSigned16() * 2;
    c.pos = TvWindowPos{x, y, w, h};
    c.text = r.TakeText();
    c.visible = true;
    c.enabled = true;
    c.textLimit = 32;
    view.controls.push_back(c);
  }
  // Checked once, after the last read, so a view is returned only if the reader still reports
  // success.
  if (!r.ok())
    throw std::runtime_error("damaged template " + std::to_string(dialogId));
  return view;
}

int IndexOf(const ui::DialogView& view, uint16_t id) {
  for (size_t i = 0; i < view.controls.size(); ++i) {
    if (view.controls[i].id == id)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace terminal_test
