// The GTK back-end's notification area and menus: StatusNotifierItem icons on the session bus,
// GTK menus popped up over a window and menu bars above a window's content.
#include "shell/backends/gtk/gtk_backend.h"
#include "shell/backends/gtk/gtk_menu.h"
#include "shell/backends/gtk/gtk_status_notifier.h"

namespace shell {
namespace {

// Ties tray requests to the GTK backend: icons become StatusNotifierItems, and menu calls first
// resolve the named window's toplevel, failing with "window not found" when there is none.
class GtkTrayService final : public TrayService {
 public:
  explicit GtkTrayService(GtkBackend& backend) : backend_(backend) {}

  common::Result<std::unique_ptr<NativeTrayIcon>> create_tray_icon(const TrayIconState& state,
                                                                   TrayIconCallbacks callbacks) override {
    // Creation does not fail here: without a bus or watcher the item exists but waits unshown.
    return std::unique_ptr<NativeTrayIcon>(std::make_unique<StatusNotifierItem>(state, std::move(callbacks)));
  }

  common::Status popup_menu(std::string_view window, const MenuModel& menu, std::optional<PhysicalPosition> position,
                            MenuChoice on_choice) override {
    GtkWindow* toplevel = backend_.toplevel(window);
    if (!toplevel) return common::fail("window not found");
    return popup_gtk_menu(toplevel, menu, position, std::move(on_choice));
  }

  common::Status set_window_menu(std::string_view window, const std::optional<MenuModel>& menu,
                                 MenuChoice on_choice) override {
    GtkWindow* toplevel = backend_.toplevel(window);
    if (!toplevel) return common::fail("window not found");
    return set_gtk_menu_bar(toplevel, menu, std::move(on_choice));
  }

 private:
  GtkBackend& backend_;
};

}  // namespace

// Made on first use and kept in `tray_`, so every caller gets the same service, which holds a
// reference back to this backend.
TrayService* GtkBackend::tray_service() {
  if (!tray_) tray_ = std::make_unique<GtkTrayService>(*this);
  return tray_.get();
}

}  // namespace shell
