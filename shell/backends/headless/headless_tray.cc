/*
 * Records tray icons, popup menus and per-window menus so a test can read what was shown and call
 * the stored callbacks itself. Each icon's record is a shared Icon held by both the service's
 * `icons` list and the handle returned to the caller. The record therefore outlives the handle,
 * and updates and removal show up in it.
 */
#include "shell/backends/headless/headless_tray.h"

namespace shell {
namespace {

class HeadlessTrayIcon final : public NativeTrayIcon {
 public:
  explicit HeadlessTrayIcon(std::shared_ptr<HeadlessTrayService::Icon> icon) : icon_(std::move(icon)) {}
  // Removal only sets the flag; the Icon stays in `icons` for the test to inspect.
  ~HeadlessTrayIcon() override { icon_->removed = true; }

  common::Status update(const TrayIconState& state) override {
    icon_->state = state;
    // Counts only update calls, not the state given when the icon was made.
    ++icon_->updates;
    return common::ok();
  }

 private:
  std::shared_ptr<HeadlessTrayService::Icon> icon_;
};

}  // namespace

common::Result<std::unique_ptr<NativeTrayIcon>> HeadlessTrayService::create_tray_icon(const TrayIconState& state,
                                                                                      TrayIconCallbacks callbacks) {
  // Any non-empty text refuses; nothing is recorded in `icons`.
  if (!refuse_icons.empty()) return common::fail(refuse_icons);
  auto icon = std::make_shared<Icon>();
  icon->state = state;
  icon->callbacks = std::move(callbacks);
  icons.push_back(icon);
  // Ownership of the handle goes to the caller; the service keeps only its shared reference to the
  // record.
  return std::unique_ptr<NativeTrayIcon>(std::make_unique<HeadlessTrayIcon>(std::move(icon)));
}

common::Status HeadlessTrayService::popup_menu(std::string_view window, const MenuModel& menu,
                                               std::optional<PhysicalPosition> position, MenuChoice on_choice) {
  popups.push_back(Popup{std::string(window), menu, position, std::move(on_choice)});
  return common::ok();
}

common::Status HeadlessTrayService::set_window_menu(std::string_view window, const std::optional<MenuModel>& menu,
                                                    MenuChoice on_choice) {
  if (!menu) {
    // No menu removes the window's entry; erasing a window without one does nothing.
    window_menus.erase(std::string(window));
    return common::ok();
  }
  // Replaces any earlier menu and callback for the same window.
  window_menus[std::string(window)] = WindowMenu{*menu, std::move(on_choice)};
  return common::ok();
}

}  // namespace shell
