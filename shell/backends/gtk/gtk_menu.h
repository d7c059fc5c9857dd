// Native GTK menus from a menu model: popped up over a window, or as a window's menu bar above
// its content.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "shell/core/tray_service.h"

namespace shell {

// The GDK name of an accelerator's key ("Q", "F5", "Page_Up", "plus", ...).
std::string gdk_key_name(const std::string& key);
// The image as a new pixbuf (the caller unrefs it); null for an image without pixels.
GdkPixbuf* pixbuf_of(const RgbaImage& image);

// Pops `menu` up over `window` at `position` (physical pixels from the top-left corner of its
// content) or at the pointer. The menu goes when it closes.
common::Status popup_gtk_menu(GtkWindow* window, const MenuModel& menu, std::optional<PhysicalPosition> position,
                              MenuChoice on_choice);
// Puts `menu` in a menu bar above the window's content, or (nothing) removes the bar.
common::Status set_gtk_menu_bar(GtkWindow* window, const std::optional<MenuModel>& menu, MenuChoice on_choice);

}  // namespace shell
