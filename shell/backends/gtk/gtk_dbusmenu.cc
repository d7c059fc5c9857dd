/*
 * Keeps the whole menu as a flat table of items indexed by id, rebuilt by set() and read by the
 * D-Bus method handlers. A GDBus object registration routes every incoming call through on_method
 * and every property read through on_property, both with this object as user data. set() compares
 * the new table's shape with the old one to choose between a properties-changed signal and a
 * layout-changed signal. Chosen items reach the owner only as handles through on_choice_, called
 * after the D-Bus reply has been sent.
 */
#include "shell/backends/gtk/gtk_dbusmenu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>

#include "shell/backends/gtk/gtk_menu.h"

namespace shell {
namespace {

// Sent as the interface of every emitted signal, so it must match the interface name in the
// introspection XML below.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks each incoming call's argument signature against this description before on_method
// runs, which is why on_method unpacks parameters with fixed formats and no type checks.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Parsed once, on the first call. If parsing fails, every call returns nullptr and export_on
// refuses to register.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// Underscores mark access keys in dbusmenu labels; the page's text is shown as written.
std::string label_of(const std::string& text) {
  // Each underscore is doubled so it shows as a literal character: "Save_As" becomes "Save__As".
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Builds the protocol's shortcut value: an array holding one key combination, with modifiers in
// the fixed order Control, Alt, Shift, Super and the GDK key name last. Ctrl+Shift+S gives
// [["Control", "Shift", "S"]].
GVariant* shortcut_of(const Accelerator& accelerator) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  if (accelerator.control) g_variant_builder_add(&keys, "s", "Control");
  if (accelerator.alt) g_variant_builder_add(&keys, "s", "Alt");
  if (accelerator.shift) g_variant_builder_add(&keys, "s", "Shift");
  if (accelerator.super) g_variant_builder_add(&keys, "s", "Super");
  g_variant_builder_add(&keys, "s", gdk_key_name(accelerator.key).c_str());
  GVariantBuilder presses;
  g_variant_builder_init(&presses, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&presses, g_variant_builder_end(&keys));
  return g_variant_builder_end(&presses);
}

// Encodes the icon as PNG bytes. If the image is invalid or encoding fails, the result is an empty
// byte array rather than null.
GVariant* png_of(const RgbaImage& image) {
  GdkPixbuf* pixbuf = pixbuf_of(image);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  if (pixbuf) g_object_unref(pixbuf);
  // g_variant_new_fixed_array copies the bytes, so the buffer can be freed right after. On failure
  // an empty literal with length 0 is used instead.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, saved ? buffer : "", saved ? size : 0, 1);
  g_free(buffer);
  return bytes;
}

// A separator carries only "type". Every other entry gets a label, "enabled" and "visible" (always
// true). Check entries add toggle properties, submenu entries add "children-display", and
// accelerators and icons are added only when present.
DbusMenu::Properties entry_properties(const MenuEntry& entry) {
  DbusMenu::Properties out;
  // Sinking gives the map its own strong reference to each value; release() drops it later.
  auto put = [&](const char* name, GVariant* value) { out[name] = g_variant_ref_sink(value); };
  if (entry.kind == MenuEntry::Kind::Separator) {
    put("type", g_variant_new_string("separator"));
    return out;
  }
  put("label", g_variant_new_string(label_of(entry.text).c_str()));
  put("enabled", g_variant_new_boolean(entry.enabled));
  put("visible", g_variant_new_boolean(TRUE));
  if (entry.kind == MenuEntry::Kind::Check) {
    put("toggle-type", g_variant_new_string("checkmark"));
    // Encoded as an int32, with 1 for checked and 0 for unchecked.
    put("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
  }
  if (entry.kind == MenuEntry::Kind::Submenu) put("children-display", g_variant_new_string("submenu"));
  if (entry.accelerator) put("shortcut", shortcut_of(*entry.accelerator));
  if (entry.icon) put("icon-data", png_of(*entry.icon));
  return out;
}

// Drops the reference each value holds and empties the map, so the map cannot be released twice.
void release(DbusMenu::Properties& properties) {
  for (auto& [name, value] : properties) g_variant_unref(value);
  properties.clear();
}

// An empty name list means that every property is wanted.
bool wanted(const std::vector<std::string>& names, const std::string& name) {
  if (names.empty()) return true;
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// "&s" borrows each string from the array, so each one is copied into a std::string before the
// caller unrefs the array.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  const gchar* text = nullptr;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

std::vector<int> ints_of(GVariant* array) {
  std::vector<int> out;
  GVariantIter iter;
  gint32 value = 0;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "i", &value)) out.push_back(value);
  return out;
}

}  // namespace

// Starts with the root item 0 alone, so GetLayout answers with an empty root before the first
// set().
DbusMenu::DbusMenu(MenuChoice on_choice) : on_choice_(std::move(on_choice)) {
  Item root;
  root.properties["children-display"] = g_variant_ref_sink(g_variant_new_string("submenu"));
  items_.push_back(std::move(root));
}

// The object is unregistered before the connection reference is dropped, so no call can arrive for
// a destroyed object.
DbusMenu::~DbusMenu() {
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  if (bus_) g_object_unref(bus_);
  for (Item& item : items_) release(item.properties);
}

bool DbusMenu::export_on(GDBusConnection* bus, const char* path) {
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  GDBusInterfaceInfo* info = interface_info();
  // Fails if the introspection data did not parse, or if the menu is already exported, since bus_
  // is set only on success.
  if (!info || bus_) return false;
  // No free function is given for the user data: this object must outlive the registration, and
  // the destructor removes it.
  registration_ = g_dbus_connection_register_object(bus, path, info, &vtable, this, nullptr, nullptr);
  if (!registration_) return false;
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  path_ = path;
  return true;
}

// Rebuilds the whole item table from the model, including the root, then emits one of two signals:
// ItemsPropertiesUpdated if the tree's shape is unchanged, otherwise LayoutUpdated.
void DbusMenu::set(const MenuModel& menu) {
  std::vector<Item> items(1);
  items[0].properties["children-display"] = g_variant_ref_sink(g_variant_new_string("submenu"));
  // Depth-first numbering; the model is at most a few levels deep.
  std::function<void(const std::vector<MenuEntry>&, int)> add = [&](const std::vector<MenuEntry>& entries, int parent) {
    for (const MenuEntry& entry : entries) {
      // Ids follow depth-first order. For [A, B{C}, D], A is 1, B is 2, C is 3 and D is 4. The
      // root's children are [1, 2, 4] and B's are [3].
      const int id = static_cast<int>(items.size());
      items[parent].children.push_back(id);
      Item item;
      item.handle = entry.handle;
      // Only enabled normal and check entries react to "clicked". Submenus and separators never
      // call on_choice_.
      item.choosable = entry.enabled && (entry.kind == MenuEntry::Kind::Normal || entry.kind == MenuEntry::Kind::Check);
      item.properties = entry_properties(entry);
      items.push_back(std::move(item));
      add(entry.children, id);
    }
  };
  add(menu, 0);

  // The shape is the same only if the item count and every item's child list match. Handles and
  // choosability are not compared, yet they are still replaced below.
  bool same_shape = items.size() == items_.size();
  for (std::size_t i = 0; same_shape && i < items.size(); ++i) same_shape = items[i].children == items_[i].children;

  if (same_shape) {
    GVariantBuilder updated, removed;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    bool any = false;
    // For each id, the properties that are new or have a different value go into "changed", and
    // names that disappeared go into "gone". An id with neither contributes no entry.
    for (std::size_t id = 0; id < items.size(); ++id) {
      const Properties& before = items_[id].properties;
      const Properties& after = items[id].properties;
      GVariantBuilder changed, gone;
      g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_init(&gone, G_VARIANT_TYPE("as"));
      bool changes = false, losses = false;
      for (const auto& [name, value] : after) {
        const auto old = before.find(name);
        // A value is left out of the update only when it is present before and equal to the old
        // value.
        if (old != before.end() && g_variant_equal(old->second, value)) continue;
        g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
        changes = true;
      }
      for (const auto& [name, value] : before)
        if (!after.contains(name)) {
          g_variant_builder_add(&gone, "s", name.c_str());
          losses = true;
        }
      if (changes)
        g_variant_builder_add(&updated, "(i@a{sv})", static_cast<gint32>(id), g_variant_builder_end(&changed));
      else
        g_variant_builder_clear(&changed);
      if (losses)
        g_variant_builder_add(&removed, "(i@as)", static_cast<gint32>(id), g_variant_builder_end(&gone));
      else
        g_variant_builder_clear(&gone);
      any = any || changes || losses;
    }
    // The old values are read during the comparison above, so they are released only after the
    // signal has been built.
    GVariant* signal =
        g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated), g_variant_builder_end(&removed));
    for (Item& item : items_) release(item.properties);
    items_ = std::move(items);
    if (any)
      this->signal("ItemsPropertiesUpdated", signal);
    else
      g_variant_unref(g_variant_ref_sink(signal));
    return;
  }
  for (Item& item : items_) release(item.properties);
  items_ = std::move(items);
  // Any change of shape advances the revision, and the whole tree is reported as changed from the
  // root (parent 0).
  ++revision_;
  signal("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

// Without a connection the floating parameters are freed here. Otherwise
// g_dbus_connection_emit_signal consumes the floating reference.
void DbusMenu::signal(const char* name, GVariant* parameters) {
  if (!bus_) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kInterface, name, parameters, nullptr);
}

// Precondition: id indexes items_, which every caller checks first with known(). The names filter
// the properties the same way as in wanted().
GVariant* DbusMenu::properties_of(int id, const std::vector<std::string>& names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : items_[static_cast<std::size_t>(id)].properties)
    if (wanted(names, name)) g_variant_builder_add(&builder, "{sv}", name.c_str(), value);
  return g_variant_builder_end(&builder);
}

GVariant* DbusMenu::layout(int id, int depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A depth of 0 gives no children, and a negative depth means unlimited and stays -1. Depth 1
  // from the root gives the root and its direct children, each with an empty child list.
  if (depth != 0)
    for (int child : items_[static_cast<std::size_t>(id)].children)
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
  return g_variant_new("(i@a{sv}@av)", id, properties_of(id, names), g_variant_builder_end(&children));
}

// Out-of-range ids return false. Any other event name, or a click on an item that is not
// choosable, is ignored but still returns true.
bool DbusMenu::event(int id, const char* name) {
  if (id < 0 || static_cast<std::size_t>(id) >= items_.size()) return false;
  const Item& item = items_[static_cast<std::size_t>(id)];
  if (g_strcmp0(name, "clicked") == 0 && item.choosable && on_choice_) on_choice_(item.handle);
  return true;
}

void DbusMenu::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<DbusMenu*>(data);
  // The bounds check shared by every method. Ids fail if they are negative or not less than the
  // item count.
  const auto known = [self](gint32 id) { return id >= 0 && static_cast<std::size_t>(id) < self->items_.size(); };
  auto unknown_id = [invocation](gint32 id) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               ("no menu item has the id " + std::to_string(id)).c_str());
  };
  const std::string name = method;
  if (name == "GetLayout") {
    // The defaults are overwritten by g_variant_get, since the signature check guarantees all
    // three arguments are present.
    gint32 parent = 0, depth = -1;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    const auto wanted_names = strings_of(names);
    // The names are copied out by strings_of before the array reference is dropped.
    g_variant_unref(names);
    if (!known(parent)) return unknown_id(parent);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth, wanted_names)));
  } else if (name == "GetGroupProperties") {
    GVariant *ids = nullptr, *names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    std::vector<int> wanted_ids = ints_of(ids);
    const auto wanted_names = strings_of(names);
    g_variant_unref(ids);
    g_variant_unref(names);
    // An empty id list asks for every item. Unknown ids in the list are skipped without an error.
    if (wanted_ids.empty())
      for (std::size_t id = 0; id < self->items_.size(); ++id) wanted_ids.push_back(static_cast<int>(id));
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    for (int id : wanted_ids)
      if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, self->properties_of(id, wanted_names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    if (!known(id)) return unknown_id(id);
    const Properties& properties = self->items_[static_cast<std::size_t>(id)].properties;
    const auto found = properties.find(property);
    if (found == properties.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "the menu item has no such property");
      return;
    }
    // The stored value is not floating, so the reply takes its own reference and the map keeps its
    // own.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", found->second));
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* detail = nullptr;
    guint32 timestamp = 0;
    // "&s" borrows the event name from parameters, which belong to the invocation that the reply
    // releases. That is why the name is copied into a std::string before the reply below. The
    // timestamp is not used.
    g_variant_get(parameters, "(i&svu)", &id, &event, &detail, &timestamp);
    g_variant_unref(detail);
    if (!known(id)) return unknown_id(id);
    // Answered first: choosing an item may change this very menu.
    const std::string what = event;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->event(id, what.c_str());
  } else if (name == "EventGroup") {
    std::vector<std::pair<int, std::string>> events;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    // g_variant_get_child_value returns a new reference, which is dropped after the loop. Each
    // event name is copied into the vector before then.
    GVariant* events_list = g_variant_get_child_value(parameters, 0);
    g_variant_iter_init(&iter, events_list);
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* detail = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, &detail, &timestamp)) {
      g_variant_unref(detail);
      if (known(id))
        events.emplace_back(id, event);
      else
        g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(events_list);
    // The reply lists only the unknown ids. Known ids are acted on after the reply, so a choice
    // that calls set() cannot disturb the reply.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    // Each choice may rebuild the menu; the numbering of this call is kept by taking handles first.
    std::vector<std::uint32_t> chosen;
    for (const auto& [item, what] : events) {
      const Item& entry = self->items_[static_cast<std::size_t>(item)];
      if (what == "clicked" && entry.choosable) chosen.push_back(entry.handle);
    }
    // Only clicks on choosable items produce a handle. If a callback rebuilds the menu, the
    // handles already collected stay unchanged.
    for (std::uint32_t handle : chosen)
      if (self->on_choice_) self->on_choice_(handle);
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!known(id)) return unknown_id(id);
    // Items are built up front, so there is never anything to update before showing; the answer is
    // always false for a known id.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(parameters, "(@ai)", &ids);
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // updatesNeeded is always empty. Only unknown ids are reported, as errors.
    for (int id : ints_of(ids))
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_unref(ids);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates), g_variant_builder_end(&errors)));
  } else {
    // Unreachable for any method in the introspection data unless a name is added there without
    // being handled here.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
  }
}

GVariant* DbusMenu::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer) {
  const std::string property = name;
  // Fixed answers: protocol version 3, left-to-right text, normal status and no icon theme paths.
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // Any other property name fails with InvalidArgs, returning nullptr together with the error.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
  return nullptr;
}

}  // namespace shell
