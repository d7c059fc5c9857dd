/*
 * Puts each tray icon on the session bus as its own connection, found only if a bus already runs;
 * the connection is made asynchronously, so the constructor returns before the item is reachable.
 * Once connected, the item object and its dbusmenu are exported, a per-icon well-known name is
 * owned, and the item registers with the watcher only when both the name is owned and a watcher is
 * present. The shared Link lets a connection that completes after the item is destroyed notice
 * this and close itself. Properties are built from `state_` on each read; update() swaps the state
 * and emits a change signal only for fields that differ.
 */
#include "shell/backends/gtk/gtk_status_notifier.h"

#include <unistd.h>

#include <atomic>

namespace shell {
namespace {

// Used as the interface of emitted signals; the watcher's name doubles as its interface name in
// the registration call.
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed once, on the first call, and kept; null when the XML fails to parse, in which case
// connected() registers nothing.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// The icon as the protocol carries it: width, height and ARGB32 pixels in network byte order.
GVariant* pixmaps_of(const std::shared_ptr<const RgbaImage>& icon) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  // Converted only when the buffer length matches the size, e.g. 16x16 needs 1024 bytes; the
  // product is taken in size_t. Otherwise the array is empty, meaning no pixmap.
  if (icon && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
    std::vector<std::uint8_t> argb(icon->rgba.size());
    // Moves each pixel's alpha byte to the front: bytes R,G,B,A = 10,20,30,255 become
    // 255,10,20,30.
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
      argb[i] = icon->rgba[i + 3];
      argb[i + 1] = icon->rgba[i];
      argb[i + 2] = icon->rgba[i + 1];
      argb[i + 3] = icon->rgba[i + 2];
    }
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // With no icon this is an empty a(iiay) array, which the overlay, attention and tooltip
  // properties use as "no image".
  return g_variant_builder_end(&pixmaps);
}

// A hidden icon stays registered and is only reported as Passive.
const char* status_of(const TrayIconState& state) { return state.visible ? "Active" : "Passive"; }

// Shared by every item in the process, so two items in one process get distinct names.
std::atomic<unsigned> next_item{1};

}  // namespace

std::optional<std::string> session_bus_address() {
  // Only a bus that is already there: asking GIO for one would start a bus daemon that stays.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address);
  // Fallback when the variable is unset: the bus socket in the user's runtime directory, if it
  // exists.
  const std::string runtime_bus = std::string(g_get_user_runtime_dir()) + "/bus";
  if (g_file_test(runtime_bus.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + runtime_bus;
  return std::nullopt;
}

struct StatusNotifierItem::Link {
  StatusNotifierItem* item = nullptr;
};

// The menu is set before any connection exists. The heap copy of `link_` handed to GIO is
// reclaimed by on_connected.
StatusNotifierItem::StatusNotifierItem(const TrayIconState& state, TrayIconCallbacks callbacks)
    : state_(state),
      callbacks_(std::move(callbacks)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next_item++)),
      link_(std::make_shared<Link>(Link{this})),
      menu_(callbacks_.on_menu_choice) {
  menu_.set(state_.menu.value_or(MenuModel{}));
  const auto address = session_bus_address();
  if (!address) return;
  g_dbus_connection_new_for_address(address->c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, nullptr, on_connected, new std::shared_ptr<Link>(link_));
}

// Clearing the link first makes a connection still pending close itself instead of reaching this
// destroyed item.
StatusNotifierItem::~StatusNotifierItem() {
  link_->item = nullptr;
  if (watcher_id_) g_bus_unwatch_name(watcher_id_);
  if (owner_id_) g_bus_unown_name(owner_id_);
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  if (bus_) {
    // Closing the connection drops the item's names at once: the panel removes the icon.
    g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

// Owns the heap copy of the Link pointer, freed on every return path.
void StatusNotifierItem::on_connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Link>> link(static_cast<std::shared_ptr<Link>*>(data));
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (!bus) return;  // no bus to reach: the icon is never shown, and new() has still succeeded
  if (StatusNotifierItem* item = (*link)->item) {
    item->connected(bus);
    return;
  }
  // The item is gone: the new connection is closed and released so that no name lingers on it.
  g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
  g_object_unref(bus);
}

// The object and menu are exported before the name is owned, so they already answer when the
// watcher learns the name. If the interface info is null, `bus_` is kept but nothing is
// registered, and emit() then drops every signal.
void StatusNotifierItem::connected(GDBusConnection* bus) {
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  bus_ = bus;
  GDBusInterfaceInfo* info = interface_info();
  if (!info) return;
  // `this` is the user data with no destroy notify; the destructor unregisters before the item
  // goes.
  registration_ = g_dbus_connection_register_object(bus_, kItemPath, info, &vtable, this, nullptr, nullptr);
  menu_.export_on(bus_, kMenuPath);
  owner_id_ = g_bus_own_name_on_connection(
      bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        self->name_owned_ = true;
        self->register_with_watcher();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<StatusNotifierItem*>(data)->name_owned_ = false;
      },
      this, nullptr);
  watcher_id_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        self->watcher_present_ = true;
        self->register_with_watcher();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<StatusNotifierItem*>(data)->watcher_present_ = false;
      },
      this, nullptr);
}

// Reached from both the name-acquired and the watcher-appeared callbacks; whichever comes second
// makes the call, and each reappearance of the watcher registers again.
void StatusNotifierItem::register_with_watcher() {
  if (!name_owned_ || !watcher_present_) return;
  // Nothing waits for the answer: a watcher that refuses leaves the icon unshown, as none would.
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

// Before registration there is nothing to emit from; a floating parameter variant is sunk and
// freed so that it does not leak.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  if (!registration_) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kInterface, signal, parameters, nullptr);
}

common::Status StatusNotifierItem::update(const TrayIconState& state) {
  // `state_` is moved from and then reassigned, so `before` holds the old values for the
  // comparisons.
  const TrayIconState before = std::move(state_);
  state_ = state;
  // Icons are shared pointers. A change counts only if the pointers differ and are not both set
  // with equal pixels: a new pointer to identical pixels emits nothing, while null to an icon
  // emits NewIcon.
  const bool new_icon = before.icon != state.icon && !(before.icon && state.icon && *before.icon == *state.icon);
  if (new_icon) emit("NewIcon", nullptr);
  if (before.tooltip != state.tooltip) emit("NewToolTip", nullptr);
  if (before.title != state.title) emit("NewTitle", nullptr);
  if (before.visible != state.visible) emit("NewStatus", g_variant_new("(s)", status_of(state)));
  // An absent menu is exported as an empty model rather than removed.
  if (before.menu != state.menu) menu_.set(state.menu.value_or(MenuModel{}));
  return common::ok();
}

// Built from the current state on each request; null for a name the interface does not have.
GVariant* StatusNotifierItem::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(state_.id.c_str());
  if (name == "Title") return g_variant_new_string(state_.title.c_str());
  if (name == "Status") return g_variant_new_string(status_of(state_));
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps_of(state_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps_of(nullptr);
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  // Only the tooltip's body text is filled; its icon name, pixmaps and title are empty.
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps_of(nullptr), state_.tooltip.c_str(), "");
  // A menu-only item opens its menu on a left click; otherwise the click is the page's.
  if (name == "ItemIsMenu") return g_variant_new_boolean(state_.menu_on_left_click && state_.menu.has_value());
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

// A null value becomes an InvalidArgs error for the caller.
GVariant* StatusNotifierItem::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                          GError** error, gpointer data) {
  GVariant* value = static_cast<StatusNotifierItem*>(data)->property(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
  return value;
}

// Only the three click methods carry coordinates and map to a button: Activate to Left,
// SecondaryActivate to Middle, ContextMenu to Right; Scroll is replied to and otherwise ignored.
void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  TrayIconEvent event;
  if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu") {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    event.position = {x, y};
    event.button = name == "Activate"            ? TrayIconEvent::Button::Left
                   : name == "SecondaryActivate" ? TrayIconEvent::Button::Middle
                                                 : TrayIconEvent::Button::Right;
  }
  // Answered first: what the page does with the click may remove this very item.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The callback runs after the reply, so it may destroy the item without affecting the answer.
  if (name != "Scroll" && self->callbacks_.on_event) self->callbacks_.on_event(event);
}

}  // namespace shell
