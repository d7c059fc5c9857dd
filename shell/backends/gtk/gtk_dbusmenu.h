// A menu exported over D-Bus with the dbusmenu protocol (interface com.canonical.dbusmenu), as
// desktop panels read a tray icon's menu. Items are numbered depth-first from 1 (0 is the root);
// a change that keeps the menu's shape is signalled as changed properties, any other change as a
// new layout.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/core/tray_service.h"

namespace shell {

class DbusMenu {
 public:
  explicit DbusMenu(MenuChoice on_choice);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Serves the menu at `path` of `bus` until destroyed.
  bool export_on(GDBusConnection* bus, const char* path);
  // Shows `menu` from now on.
  void set(const MenuModel& menu);

  // The dbusmenu properties of one item ("label", "enabled", ...), as the protocol carries them.
  using Properties = std::map<std::string, GVariant*>;

 private:
  struct Item {
    std::uint32_t handle = 0;
    bool choosable = false;
    std::vector<int> children;
    Properties properties;  // each holds a reference
  };

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError** error, gpointer data);
  GVariant* layout(int id, int depth, const std::vector<std::string>& names) const;
  GVariant* properties_of(int id, const std::vector<std::string>& names) const;
  // A "clicked" event for `id`; false when no item has that id.
  bool event(int id, const char* name);
  void signal(const char* name, GVariant* parameters);

  MenuChoice on_choice_;
  std::vector<Item> items_;  // index = the item's id
  std::uint32_t revision_ = 1;
  GDBusConnection* bus_ = nullptr;
  std::string path_;
  guint registration_ = 0;
};

}  // namespace shell
