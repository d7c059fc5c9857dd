// The headless back-end's notification area and menus: everything shown is recorded, and a test
// plays the user by calling the recorded callbacks.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/tray_service.h"

namespace shell {

class HeadlessTrayService final : public TrayService {
 public:
  struct Icon {
    TrayIconState state;
    TrayIconCallbacks callbacks;
    int updates = 0;  // update calls after the icon was made
    bool removed = false;
  };
  struct Popup {
    std::string window;
    MenuModel menu;
    std::optional<PhysicalPosition> position;
    MenuChoice on_choice;
  };
  struct WindowMenu {
    MenuModel menu;
    MenuChoice on_choice;
  };

  common::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(const TrayIconState& state,
                                                                   TrayIconCallbacks callbacks) override;
  common::Status popup_menu(std::string_view window, const MenuModel& menu, std::optional<PhysicalPosition> position,
                            MenuChoice on_choice) override;
  common::Status set_window_menu(std::string_view window, const std::optional<MenuModel>& menu,
                                 MenuChoice on_choice) override;

  // Every icon made, in order, removed ones included.
  std::vector<std::shared_ptr<Icon>> icons;
  std::vector<Popup> popups;
  std::map<std::string, WindowMenu, std::less<>> window_menus;
  // With a text here, making an icon fails with it (a desktop that refuses the icon).
  std::string refuse_icons;
};

}  // namespace shell
