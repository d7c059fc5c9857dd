// The GTK back-end's notification area and menus. Tray icons are checked the way a panel sees
// them: over a private session bus with a stand-in StatusNotifierWatcher, reading the item's
// properties and its dbusmenu layout and calling its methods. Menu bars and popups are real GTK
// menus over a real window with a web view (under Xvfb).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "shell/backends/gtk/gtk_backend.h"
#include "shell/backends/gtk/gtk_status_notifier.h"
#include "shell/tests/menu_samples.h"
#include "tests/support/session_bus.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using testing_support::BusClient;
using testing_support::printed;
using testing_support::pump_until;

// These are the item and menu interfaces a panel reads over D-Bus; the tests call both.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// No accessibility bus under Xvfb: GTK is told not to look for one.
const bool no_accessibility_bridge = g_setenv("NO_AT_BRIDGE", "1", TRUE);

using testing::sample_menu;
// A shorthand for the shared sample helper, used to build menus inline.
MenuEntry entry(std::uint32_t handle, std::string text, MenuEntry::Kind kind = MenuEntry::Kind::Normal) {
  return testing::menu_entry(handle, std::move(text), kind);
}

// A dbusmenu layout as one line, in the form of the sample menu's description.
std::string describe(GVariant* node) {
  // The node is an (id, properties, children) tuple, and its children are boxed in variants. An
  // item prints as an optional "[x] " or "[ ] ", then its label, its printed shortcut, " (png)" or
  // " (not png)" for icon data and " (disabled)". A separator prints "---", and children go in
  // braces joined by "; ". An example is "More{Off (disabled)}".
  GVariant* properties = g_variant_get_child_value(node, 1);
  GVariant* children = g_variant_get_child_value(node, 2);
  auto text = [&](const char* name) {
    const gchar* value = nullptr;
    // A missing property reads as an empty string, so an item with no "type" counts as a normal
    // item.
    return g_variant_lookup(properties, name, "&s", &value) ? std::string(value) : std::string();
  };
  std::string out;
  if (text("type") == "separator") {
    out = "---";
  } else {
    gint32 state = -1;
    // Only a checkmark toggle prints a box. State 1 is checked, and any other value, such as 0, is
    // unchecked.
    if (text("toggle-type") == "checkmark" && g_variant_lookup(properties, "toggle-state", "i", &state))
      out += state == 1 ? "[x] " : "[ ] ";
    out += text("label");
    GVariant* shortcut = g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas"));
    if (shortcut) {
      gchar* keys = g_variant_print(shortcut, FALSE);
      out += std::string(" ") + keys;
      g_free(keys);
      g_variant_unref(shortcut);
    }
    GVariant* icon = g_variant_lookup_value(properties, "icon-data", G_VARIANT_TYPE("ay"));
    if (icon) {
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(icon, &size, 1));
      // PNG data begins with a byte followed by the letters "PNG". size > 8 keeps short data from
      // being read past its end.
      out += size > 8 && std::string(bytes + 1, 3) == "PNG" ? " (png)" : " (not png)";
      g_variant_unref(icon);
    }
    gboolean enabled = TRUE;
    // "enabled" counts as true when absent, so only an explicit false marks the item disabled.
    if (g_variant_lookup(properties, "enabled", "b", &enabled) && !enabled) out += " (disabled)";
  }
  // A submenu with no children still prints "{}", so an empty submenu does not look like a plain
  // item.
  if (g_variant_n_children(children) > 0 || text("children-display") == "submenu") {
    std::string inner;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      inner += (i ? "; " : "") + describe(child);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    out += "{" + inner + "}";
  }
  // The child values are new references, so both are released here.
  g_variant_unref(children);
  g_variant_unref(properties);
  return out;
}

// What the icon's callbacks heard.
struct Heard {
  std::vector<TrayIconEvent> events;
  std::vector<std::uint32_t> choices;
  // The first callback records clicks and other icon events. The second records the handle of each
  // chosen menu entry.
  TrayIconCallbacks callbacks() {
    return {[this](const TrayIconEvent& e) { events.push_back(e); }, [this](std::uint32_t h) { choices.push_back(h); }};
  }
};

class GtkTray : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relies on the bus and watcher fields, which are built before SetUp. The watcher is declared
    // after the bus, so it gets the bus's address.
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // Points the session bus variable at the private bus before any item is made.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), TRUE);
    client.emplace(bus.address());
    ASSERT_TRUE(client->connected());
  }

  TrayIconState sample_state() {
    TrayIconState state;
    state.id = "tolmerik";
    // A 2 x 1 RGBA image: pixel (10,20,30,255) and pixel (40,50,60,128). Over D-Bus these become
    // ff 0a 14 1e and 80 28 32 3c.
    state.icon = std::make_shared<const RgbaImage>(RgbaImage{{10, 20, 30, 255, 40, 50, 60, 128}, 2, 1});
    state.tooltip = "Tolmerik";
    state.title = "Tolmerik planner";
    state.menu_on_left_click = false;
    state.menu = sample_menu();
    return state;
  }

  std::unique_ptr<StatusNotifierItem> make_item(const TrayIconState& state) {
    // Takes the created handle out with release() and casts it to the item type, to reach its bus
    // name and update().
    auto made = backend.tray_service()->create_tray_icon(state, heard.callbacks());
    if (!made) {
      ADD_FAILURE() << made.error().message;
      return nullptr;
    }
    return std::unique_ptr<StatusNotifierItem>(static_cast<StatusNotifierItem*>(made->release()));
  }

  bool registered(const std::string& name) {
    // Runs the main loop for up to 10 seconds until the watcher lists the name.
    return pump_until(
        [&] {
          for (const std::string& item : watcher.registered())
            if (item == name) return true;
          return false;
        },
        10s);
  }

  GVariant* item_property(const StatusNotifierItem& item, const char* name) {
    return client->property(item.bus_name(), StatusNotifierItem::kItemPath, kItemInterface, name);
  }

  std::string layout(const StatusNotifierItem& item) {
    // Asks for the layout from the root id 0 with depth -1 and an empty property list. The reply's
    // second child is the root node that describe() walks.
    GVariant* reply = client->call(item.bus_name(), StatusNotifierItem::kMenuPath, kMenuInterface, "GetLayout",
                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return "(no layout)";
    GVariant* root = g_variant_get_child_value(reply, 1);
    std::string out = describe(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
  }

  testing_support::PrivateBus bus;
  testing_support::StandInWatcher watcher{bus.address()};
  std::optional<BusClient> client;
  GtkBackend backend;
  Heard heard;
};

TEST_F(GtkTray, ThePanelSeesTheIconItsTooltipAndItsMenu) {
  ASSERT_TRUE(watcher.start());
  auto item = make_item(sample_state());
  ASSERT_TRUE(item);
  ASSERT_TRUE(registered(item->bus_name())) << "the item never registered with the watcher";
  // The bus name carries this process id followed by "-", so items of different processes do not
  // collide.
  EXPECT_TRUE(item->bus_name().starts_with("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"));

  // ARGB in network byte order: alpha first.
  EXPECT_EQ(printed(item_property(*item, "IconPixmap")),
            "[(2, 1, [byte 0xff, 0x0a, 0x14, 0x1e, 0x80, 0x28, 0x32, 0x3c])]");
  // Only the third field carries the tooltip text. The icon name, the pixmaps and the description
  // are empty.
  EXPECT_EQ(printed(item_property(*item, "ToolTip")), "('', @a(iiay) [], 'Tolmerik', '')");
  EXPECT_EQ(printed(item_property(*item, "ItemIsMenu")), "false");
  EXPECT_EQ(printed(item_property(*item, "Menu")), "objectpath '/MenuBar'");
  EXPECT_EQ(printed(item_property(*item, "Id")), "'tolmerik'");
  EXPECT_EQ(printed(item_property(*item, "Title")), "'Tolmerik planner'");
  EXPECT_EQ(printed(item_property(*item, "Status")), "'Active'");
  EXPECT_EQ(printed(item_property(*item, "Category")), "'ApplicationStatus'");
  EXPECT_EQ(printed(client->property(item->bus_name(), StatusNotifierItem::kMenuPath, kMenuInterface, "Version")),
            "uint32 3");
  // The same entry that GTK shows as Logo_1 appears here as Logo__1.
  EXPECT_EQ(layout(*item), "{Show; [x] Pin & keep [['Control', 'P']]; ---; More{Off (disabled)}; Logo__1 (png)}");

  // Clicks: a left click (Activate) is the page's, as are the middle and the menu button.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"})
    ASSERT_TRUE(client->call(item->bus_name(), StatusNotifierItem::kItemPath, kItemInterface, method,
                             g_variant_new("(ii)", 100, 7)));
  // Scroll is answered but must produce no event, which is why three events are expected
  // afterwards.
  GVariant* scrolled = client->call(item->bus_name(), StatusNotifierItem::kItemPath, kItemInterface, "Scroll",
                                    g_variant_new("(is)", 3, "vertical"));
  ASSERT_TRUE(scrolled);
  g_variant_unref(scrolled);
  ASSERT_EQ(heard.events.size(), 3u);
  TrayIconEvent left_click;
  left_click.position = {100, 7};
  // The left click equals a default event with only the position set, so it uses the default
  // button.
  EXPECT_EQ(heard.events[0], left_click);
  EXPECT_EQ(heard.events[1].button, TrayIconEvent::Button::Middle);
  EXPECT_EQ(heard.events[2].button, TrayIconEvent::Button::Right);

  // Menu items are chosen by their dbusmenu ids (depth first from 1): Show is 1, Off is 5.
  auto event = [&](gint32 id, const char* what) {
    std::string error;
    GVariant* reply = client->call(item->bus_name(), StatusNotifierItem::kMenuPath, kMenuInterface, "Event",
                                   g_variant_new("(isvu)", id, what, g_variant_new_int32(0), 0u), &error);
    if (reply) g_variant_unref(reply);
    return error;
  };
  EXPECT_EQ(event(1, "clicked"), "");
  EXPECT_EQ(event(1, "hovered"), "");
  EXPECT_EQ(event(5, "clicked"), "");  // disabled: nothing chosen
  // An id that is not in the menu is refused with an error.
  EXPECT_NE(event(42, "clicked"), "");
  // Only the click on Show chose an entry. Hovering, the disabled entry and the unknown id added
  // nothing.
  EXPECT_EQ(heard.choices, std::vector<std::uint32_t>{1});
}

TEST_F(GtkTray, ChangesAreSignalledAsThePanelExpects) {
  ASSERT_TRUE(watcher.start());
  auto item = make_item(sample_state());
  ASSERT_TRUE(item && registered(item->bus_name()));
  // The test subscribes before the updates, so no signal is missed.
  client->watch_signals(kItemInterface);
  client->watch_signals(kMenuInterface);

  TrayIconState state = sample_state();
  state.tooltip = "Tolmerik - 2 due";
  state.visible = false;
  // Only the checked state of entry 2 changes. That yields a per-item property update with
  // toggle-state 0 instead of a new layout.
  state.menu->at(1).checked = false;  // same shape: changed properties
  ASSERT_TRUE(item->update(state));
  state.menu->push_back(entry(7, "Quit"));  // another shape: a new layout
  ASSERT_TRUE(item->update(state));
  // The tooltip change, visible = false (status Passive), the toggle and the added entry each give
  // one signal, in the order the updates made them.
  const std::vector<std::string> expected = {"NewToolTip ()", "NewStatus ('Passive',)",
                                             "ItemsPropertiesUpdated ([(2, {'toggle-state': <0>})], @a(ias) [])",
                                             "LayoutUpdated (uint32 3, 0)"};
  EXPECT_TRUE(pump_until([&] { return client->signals().size() >= expected.size(); }, 10s));
  EXPECT_EQ(client->signals(), expected);
  EXPECT_EQ(printed(item_property(*item, "Status")), "'Passive'");
  EXPECT_EQ(layout(*item), "{Show; [ ] Pin & keep [['Control', 'P']]; ---; More{Off (disabled)}; Logo__1 (png); Quit}");

  // Removing the icon drops its name at once, which is how the panel learns it is gone.
  const std::string name = item->bus_name();
  item.reset();
  EXPECT_TRUE(pump_until([&] { return !client->has_owner(name); }, 10s));
}

TEST_F(GtkTray, AWatcherThatComesLaterOrComesBackGetsTheItem) {
  // The item is made before any watcher runs. Once its bus name is owned, a watcher that starts
  // later must still receive it.
  auto item = make_item(sample_state());
  ASSERT_TRUE(item);
  ASSERT_TRUE(pump_until([&] { return client->has_owner(item->bus_name()); }, 10s));
  ASSERT_TRUE(watcher.start());
  EXPECT_TRUE(registered(item->bus_name()));
  // Stopping and starting the watcher again checks that the item registers anew.
  watcher.stop();
  ASSERT_TRUE(watcher.start());
  EXPECT_TRUE(registered(item->bus_name()));
}

TEST(GtkTrayWithoutABus, TheIconIsStillMade) {
  // With no bus address and a runtime directory that does not exist, no session bus can be
  // reached.
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  g_setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", TRUE);
  GtkBackend backend;
  TrayIconState state;
  state.id = "tolmerik";
  auto item = backend.tray_service()->create_tray_icon(state, {});
  ASSERT_TRUE(item);
  state.tooltip = "Tolmerik";
  // Creation and update still succeed without a bus.
  EXPECT_TRUE((*item)->update(state));
}

// A shown window with a web view, known to the back-end as "main".
class GtkMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    // An ephemeral context keeps this web view from writing data to disk.
    context = webkit_web_context_new_ephemeral();
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, "<p>menu test</p>", "about:blank");
    gtk_widget_show_all(GTK_WIDGET(window));
    // Registers the window as "main", the label that set_window_menu and popup_menu take.
    backend.add_toplevel("main", window);
    // Waits until the window is mapped, so popups and menu bars attach to a shown window.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 10s));
  }

  void TearDown() override {
    // When SetUp skipped the test, nothing was made and nothing is torn down.
    if (!window) return;
    // The window is unregistered from the back-end before it is destroyed.
    backend.remove_toplevel("main");
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(context);
  }

  // The labels of a menu shell's items, with submenus in braces.
  static std::string labels(GtkMenuShell* shell) {
    std::string out;
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* i = items; i; i = i->next) {
      if (!out.empty()) out += "; ";
      GtkWidget* item = GTK_WIDGET(i->data);
      if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
        out += "---";
        continue;
      }
      out +=
          gtk_menu_item_get_label(GTK_MENU_ITEM(item)) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item)) : label_in(item);
      if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
        out += "{" + labels(GTK_MENU_SHELL(submenu)) + "}";
    }
    g_list_free(items);
    return out;
  }

  static std::string label_in(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    std::string out;
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      // Depth first, stopping at the first non-empty label found.
      for (GList* c = children; c && out.empty(); c = c->next) out = label_in(GTK_WIDGET(c->data));
      g_list_free(children);
    }
    return out;
  }

  static GtkWidget* nth_item(GtkWidget* container, guint n) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(container));
    // Returns nullptr past the end. The widget outlives the freed list, because the container
    // still holds it.
    auto* item = static_cast<GtkWidget*>(g_list_nth_data(items, n));
    g_list_free(items);
    return item;
  }

  GtkBackend backend;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::vector<std::uint32_t> chosen;
};

TEST_F(GtkMenus, AMenuBarGoesAboveTheWebViewWhichKeepsWorking) {
  TrayService& menus = *backend.tray_service();
  MenuModel bar = {entry(10, "File", MenuEntry::Kind::Submenu)};
  bar[0].children = sample_menu();
  ASSERT_TRUE(menus.set_window_menu("main", bar, [&](std::uint32_t h) { chosen.push_back(h); }));
  // Setting a menu puts a box between the window and the web view: the menu bar first, the view
  // second.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_TRUE(GTK_IS_BOX(box));
  GtkWidget* menu_bar = nth_item(box, 0);
  ASSERT_TRUE(GTK_IS_MENU_BAR(menu_bar));
  EXPECT_EQ(nth_item(box, 1), GTK_WIDGET(view));
  EXPECT_EQ(labels(GTK_MENU_SHELL(menu_bar)), "File{Show; Pin & keep; ---; More{Off}; Logo_1}");

  // Choosing Show reports its handle once GTK is done with the item.
  GtkWidget* file = gtk_menu_item_get_submenu(GTK_MENU_ITEM(nth_item(menu_bar, 0)));
  gtk_menu_item_activate(GTK_MENU_ITEM(nth_item(file, 0)));
  // The choice is reported later from the main loop, not during activate(), so nothing is recorded
  // yet.
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(pump_until([&] { return !chosen.empty(); }, 5s));
  EXPECT_EQ(chosen, std::vector<std::uint32_t>{1});

  // A new model replaces the items in the same bar.
  bar[0].children.resize(1);
  ASSERT_TRUE(menus.set_window_menu("main", bar, [&](std::uint32_t h) { chosen.push_back(h); }));
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), box);
  EXPECT_EQ(labels(GTK_MENU_SHELL(nth_item(box, 0))), "File{Show}");

  // The web view, moved under the bar, still runs its page.
  std::optional<std::string> answer;
  // Runs a script in the moved web view. The callback stores its result as text, or "(failed)"
  // when there is none.
  webkit_web_view_evaluate_javascript(
      view, "6 * 7", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        auto* out = static_cast<std::optional<std::string>*>(data);
        gchar* text = value ? jsc_value_to_string(value) : nullptr;
        *out = text ? text : "(failed)";
        g_free(text);
        if (value) g_object_unref(value);
      },
      &answer);
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }, 20s));
  EXPECT_EQ(*answer, "42");

  // Removing the menu leaves the box in place with only the view inside.
  ASSERT_TRUE(menus.set_window_menu("main", std::nullopt, {}));
  EXPECT_EQ(nth_item(box, 0), GTK_WIDGET(view));  // only the web view is left in the box
  EXPECT_EQ(nth_item(box, 1), nullptr);
  // An unknown window label is refused with an error message.
  EXPECT_EQ(menus.set_window_menu("quick", bar, {}).error().message, "window not found");
}

TEST_F(GtkMenus, APopupShowsOverTheWindowAndReportsTheChoice) {
  TrayService& menus = *backend.tray_service();
  ASSERT_TRUE(
      menus.popup_menu("main", sample_menu(), PhysicalPosition{20, 30}, [&](std::uint32_t h) { chosen.push_back(h); }));
  GList* attached = gtk_menu_get_for_attach_widget(GTK_WIDGET(window));
  ASSERT_EQ(g_list_length(attached), 1u);
  auto* popup = GTK_MENU_SHELL(attached->data);
  EXPECT_EQ(labels(popup), "Show; Pin & keep; ---; More{Off}; Logo_1");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(popup)));
  // Item 1 is "Pin & keep", whose handle is 2.
  gtk_menu_shell_activate_item(popup, nth_item(GTK_WIDGET(popup), 1), TRUE);
  EXPECT_TRUE(pump_until([&] { return !chosen.empty(); }, 5s));
  EXPECT_EQ(chosen, std::vector<std::uint32_t>{2});
  // The menu goes once it has closed.
  EXPECT_TRUE(pump_until([&] { return gtk_menu_get_for_attach_widget(GTK_WIDGET(window)) == nullptr; }, 5s));
  // At the pointer, and closed without a choice.
  ASSERT_TRUE(menus.popup_menu("main", sample_menu(), std::nullopt, [&](std::uint32_t h) { chosen.push_back(h); }));
  GList* at_pointer = gtk_menu_get_for_attach_widget(GTK_WIDGET(window));
  ASSERT_EQ(g_list_length(at_pointer), 1u);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(at_pointer->data)));
  // Closing without activating an item must add no choice, so chosen stays {2}.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(at_pointer->data));
  EXPECT_TRUE(pump_until([&] { return gtk_menu_get_for_attach_widget(GTK_WIDGET(window)) == nullptr; }, 5s));
  EXPECT_EQ(chosen, std::vector<std::uint32_t>{2});
  EXPECT_EQ(menus.popup_menu("quick", sample_menu(), std::nullopt, {}).error().message, "window not found");
}

}  // namespace
}  // namespace shell
