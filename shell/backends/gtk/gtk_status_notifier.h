// A notification-area icon on Linux desktops: a StatusNotifierItem (interface
// org.kde.StatusNotifierItem) on the session bus, with its menu exported through dbusmenu. Each
// icon has a bus connection of its own, so that the name it registers with the panel's watcher
// vanishes the moment the icon is removed. The item registers with the watcher whenever one
// appears, so a panel started later (or restarted) still shows it; with no session bus or no
// watcher the icon simply waits.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/backends/gtk/gtk_dbusmenu.h"
#include "shell/core/tray_service.h"

namespace shell {

class StatusNotifierItem final : public NativeTrayIcon {
 public:
  StatusNotifierItem(const TrayIconState& state, TrayIconCallbacks callbacks);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  common::Status update(const TrayIconState& state) override;

  // The well-known name the item owns and registers ("org.kde.StatusNotifierItem-<pid>-<n>").
  const std::string& bus_name() const { return bus_name_; }

  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

 private:
  struct Link;
  static void on_connected(GObject*, GAsyncResult* result, gpointer data);
  void connected(GDBusConnection* bus);
  void register_with_watcher();
  void emit(const char* signal, GVariant* parameters);
  GVariant* property(const std::string& name) const;
  static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError** error, gpointer data);

  TrayIconState state_;
  TrayIconCallbacks callbacks_;
  std::string bus_name_;
  std::shared_ptr<Link> link_;  // lets a pending connection find this item, or learn it has gone
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  guint owner_id_ = 0;
  guint watcher_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  DbusMenu menu_;
};

// The session bus's address, when there is a bus to reach without starting one.
std::optional<std::string> session_bus_address();

}  // namespace shell
