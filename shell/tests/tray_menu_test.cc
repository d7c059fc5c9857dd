// The tray and menu commands on the headless back-end: what each command answers, what the
// recorded notification area and menus show afterwards, and what reaches the page's channels
// when the user clicks the icon or chooses an item.
#include <gtest/gtest.h>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/core/menu_model.h"
#include "shell/tests/fake_authority.h"
#include "shell/tests/page_calls.h"

namespace shell {
namespace {

// One row of a command table: the command, its arguments, and the exact answer page_call must
// return.
struct Call {
  std::string cmd;
  Json args;
  Json reply;  // {"ok": true, "value": ...} or {"ok": false, "error": ...}
};

using testing::err;
using testing::ok;
// The page's view of a menu resource: its resource id, the item id, and the kind of item.
Json ref(int rid, std::string id, std::string kind) {
  return Json{{"rid", rid}, {"id", std::move(id)}, {"kind", std::move(kind)}};
}
// The page's way of passing a channel as a handler; messages for it are later found by this number
// in heard().
Json channel(int id) { return Json{{"$channel", id}}; }

// A menu as one line: "Show; [x] Dark <Ctrl+D>; File{Close Window; ---; Quit}; Logo (icon 1x1)".
std::string describe(const MenuModel& menu) {
  // Entries are joined with "; ". A separator prints as "---" and skips every other field. Check
  // items carry a "[x]" or "[ ] " prefix, and submenus recurse in braces, so nesting shows in one
  // line.
  std::string out;
  for (const MenuEntry& e : menu) {
    if (!out.empty()) out += "; ";
    if (e.kind == MenuEntry::Kind::Separator) {
      out += "---";
      continue;
    }
    if (e.kind == MenuEntry::Kind::Check) out += e.checked ? "[x] " : "[ ] ";
    out += e.text;
    if (e.kind == MenuEntry::Kind::Submenu) out += "{" + describe(e.children) + "}";
    // The accelerator is printed through accelerator_text, so what shows is the stored canonical
    // form, not the text the page sent.
    if (e.accelerator) out += " <" + accelerator_text(*e.accelerator) + ">";
    if (e.icon) out += " (icon " + std::to_string(e.icon->width) + "x" + std::to_string(e.icon->height) + ")";
    if (!e.enabled) out += " (disabled)";
  }
  return out;
}

// The handle of the entry with `text`, searched through submenus.
std::uint32_t handle_of(const MenuModel& menu, const std::string& text) {
  // The search is depth-first and the first entry with the text wins, whether at the top or inside
  // a submenu.
  for (const MenuEntry& e : menu) {
    if (e.text == text) return e.handle;
    // A zero result means not found here, so the search goes on to the next sibling.
    if (std::uint32_t inner = handle_of(e.children, text)) return inner;
  }
  // Zero means no entry had the text. A choice of 0 then reaches the icon as an unknown handle.
  return 0;
}

// Each test gets a fresh app on the headless back-end with one window, "main", so resource ids
// restart at 1. The tables below rely on that when they spell out ids.
class TrayAndMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw pointer is taken before ownership moves into the builder. The test then reaches the
    // recorded windows and tray through it for the app's lifetime.
    auto headless = std::make_unique<HeadlessBackend>();
    backend = headless.get();
    ShellContext context;
    context.identifier = "com.tolmerik.tolmerik";
    context.product_name = "Tolmerik";
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    // This 2 by 1 RGBA image comes back from plugin:app|default_window_icon and can be used as a
    // tray icon.
    context.default_window_icon = RgbaImage{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1};
    WindowConfig main;
    main.create = false;  // made below, so that run() only runs the loop
    context.windows.push_back(main);
    // An authority that admits every command, so the tests see the commands' own answers rather
    // than permission refusals.
    context.authority = std::make_unique<testing::AdmitAll>();
    auto built = Builder::with_defaults().backend(std::move(headless)).build(std::move(context));
    ASSERT_TRUE(built);
    app = std::move(*built);
    // The window is created after build, and this creation makes backend->created.front() the main
    // window.
    ASSERT_TRUE(app->create_window(app->context().windows[0]));
  }

  HeadlessWindow& main_window() { return *backend->created.front(); }
  HeadlessTrayService& tray() { return backend->tray; }

  Json call(const std::string& cmd, const Json& args = Json::object()) {
    // The id is incremented first, so calls are numbered from 1. Each call comes from the page of
    // "main".
    return testing::page_call(*app, *backend, "main", ++next_id, cmd, args);
  }

  void run_table(const std::vector<Call>& calls) {
    // EXPECT rather than ASSERT lets every row run, and a failing row prints its command and
    // arguments.
    for (const Call& c : calls) EXPECT_EQ(call(c.cmd, c.args), c.reply) << c.cmd << " " << c.args;
  }

  // Every message the page's channel `id` received, in order.
  std::vector<Json> heard(int id) {
    // Queued work runs first, so messages sent on a later loop turn are in page_messages before
    // they are read.
    backend->run_pending();
    std::vector<Json> out;
    for (const std::string& text : main_window().page_messages)
      if (Json m = Json::parse(text); m.contains("channel") && m["channel"] == id) out.push_back(m["message"]);
    return out;
  }

  // The page's usual menu: Show, a check item, a submenu and Quit, reporting to channel 1.
  void make_tray_menu() {
    // The answers other tests assume come from here. The menu gets rid 1 and reports choices on
    // channel 1. Its items get rids only when the page asks for them, in the order show, pin,
    // separator, more, quit.
    ASSERT_EQ(call("plugin:menu|new",
                   {{"kind", "Menu"},
                    {"handler", channel(1)},
                    {"options",
                     {{"id", "tray-menu"},
                      {"items",
                       {{{"id", "show"}, {"text", "Show"}},
                        {{"kind", "Check"}, {"id", "pin"}, {"text", "Pinned"}, {"accelerator", "CmdOrCtrl+P"}},
                        {{"kind", "Predefined"}, {"item", "Separator"}},
                        {{"kind", "Submenu"},
                         {"id", "more"},
                         {"text", "More"},
                         {"items", {{{"id", "off"}, {"text", "Off"}, {"enabled", false}}}}},
                        {{"id", "quit"}, {"text", "Quit"}}}}}}}),
              ok(ref(1, "tray-menu", "Menu")));
  }

  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;
  std::uint64_t next_id = 0;
};

TEST_F(TrayAndMenus, MenusAreMadeReadAndChanged) {
  run_table({
      {"plugin:menu|new",
       {{"kind", "Menu"},
        {"options",
         {{"id", "m"},
          {"items",
           {{{"id", "show"}, {"text", "Show"}},
            {{"kind", "Check"}, {"id", "dark"}, {"text", "Dark"}, {"checked", true}, {"accelerator", "ctrl+d"}},
            {{"kind", "Icon"},
             {"id", "logo"},
             {"text", "Logo"},
             {"icon", {{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}}}},
            {{"kind", "Submenu"},
             {"id", "file"},
             {"text", "File"},
             {"items",
              {{{"kind", "Predefined"}, {"item", "CloseWindow"}},
               {{"kind", "Predefined"}, {"item", "Separator"}}}}}}}}}},
       ok(ref(1, "m", "Menu"))},
      {"plugin:menu|items",
       {{"rid", 1}},
       ok({ref(2, "show", "MenuItem"), ref(3, "dark", "Check"), ref(4, "logo", "Icon"), ref(5, "file", "Submenu")})},
      // The same items keep their resource ids while the page holds them.
      {"plugin:menu|get", {{"rid", 1}, {"id", "dark"}}, ok(ref(3, "dark", "Check"))},
      {"plugin:menu|get", {{"rid", 1}, {"id", "nothing"}}, ok(nullptr)},
      {"plugin:menu|text", {{"rid", 2}}, ok("Show")},
      {"plugin:menu|set_text", {{"rid", 2}, {"text", "Show Tolmerik"}}, ok(nullptr)},
      {"plugin:menu|text", {{"rid", 2}}, ok("Show Tolmerik")},
      {"plugin:menu|is_enabled", {{"rid", 2}}, ok(true)},
      {"plugin:menu|set_enabled", {{"rid", 2}, {"enabled", false}}, ok(nullptr)},
      {"plugin:menu|is_enabled", {{"rid", 2}}, ok(false)},
      {"plugin:menu|is_checked", {{"rid", 3}}, ok(true)},
      {"plugin:menu|set_checked", {{"rid", 3}, {"checked", false}}, ok(nullptr)},
      {"plugin:menu|is_checked", {{"rid", 3}}, ok(false)},
      {"plugin:menu|set_accelerator", {{"rid", 2}, {"accelerator", "Shift+Alt+F5"}}, ok(nullptr)},
      {"plugin:menu|set_accelerator", {{"rid", 3}, {"accelerator", nullptr}}, ok(nullptr)},
      {"plugin:menu|set_icon",
       {{"rid", 4}, {"icon", {{"rgba", {1, 1, 1, 1, 2, 2, 2, 2}}, {"width", 2}, {"height", 1}}}},
       ok(nullptr)},
      {"plugin:menu|items", {{"rid", 5}}, ok({ref(6, "menu-6", "Predefined"), ref(7, "menu-7", "Predefined")})},
      {"plugin:menu|append", {{"rid", 5}, {"items", {{"text", "Quit later"}, {"id", "later"}}}}, ok(nullptr)},
      {"plugin:menu|prepend", {{"rid", 5}, {"items", {{{"rid", 2}}}}}, ok(nullptr)},
      {"plugin:menu|insert",
       {{"rid", 5}, {"position", 1}, {"items", {{{"kind", "Predefined"}, {"item", "Quit"}}}}},
       ok(nullptr)},
      {"plugin:menu|remove", {{"rid", 5}, {"item", 6}}, ok(nullptr)},
      {"plugin:menu|remove_at", {{"rid", 5}, {"position", 3}}, ok(ref(8, "later", "MenuItem"))},
      {"plugin:menu|remove_at", {{"rid", 5}, {"position", 9}}, ok(nullptr)},
      {"plugin:resources|close", {{"rid", 3}}, ok(nullptr)},
      // An item whose id the page closed is still in the menu, under a new resource id.
      {"plugin:menu|get", {{"rid", 1}, {"id", "dark"}}, ok(ref(9, "dark", "Check"))},
  });
  // The tray icon takes the next free resource id, 10. With no id given, it is named "tray-1".
  ASSERT_EQ(call("plugin:tray|new", {{"options", {{"menu", 1}}}}), ok({{"rid", 10}, {"id", "tray-1"}}));
  ASSERT_EQ(tray().icons.size(), 1u);
  ASSERT_TRUE(tray().icons[0]->state.menu);
  // "Show Tolmerik" appears twice because rid 2 was prepended into File while still in the top
  // menu. One change to it shows in both places. Trace of File: [close, separator] → append later
  // → prepend show → insert Quit at 1 → remove item 6 (close) → remove_at 3 removes later, leaving
  // [show, Quit, separator]. Dark's accelerator was cleared with null.
  EXPECT_EQ(describe(*tray().icons[0]->state.menu),
            "Show Tolmerik <Alt+Shift+F5> (disabled); [ ] Dark; Logo (icon 2x1); "
            "File{Show Tolmerik <Alt+Shift+F5> (disabled); Quit; ---}");
}

TEST_F(TrayAndMenus, MenuCommandsRefuseWhatCannotBe) {
  make_tray_menu();
  // Listing the items gives them rids 2 to 6: show, pin, the separator, more and quit. The rows
  // below refer to those numbers.
  ASSERT_EQ(call("plugin:menu|items", {{"rid", 1}}).value("ok", false), true);  // items 2 to 6
  // Errors about the items argument of append share this prefix, followed by the index of the
  // offending item.
  const std::string bad_items = "invalid args `items` for command `append`: ";
  run_table({
      {"plugin:menu|new",
       {{"kind", "Window"}},
       err("invalid args `kind` for command `new`: expected Menu, MenuItem, Submenu, Check, Icon or Predefined")},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}},
       err("invalid args `options` for command `new`: `text`: a text is required")},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}, {"options", {{"text", "A"}, {"accelerator", "Ctrl+Hyper"}}}},
       err("invalid args `options` for command `new`: `accelerator`: unknown accelerator key Hyper")},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}, {"options", {{"text", "A"}, {"accelerator", "Ctrl+"}}}},
       err("invalid args `options` for command `new`: `accelerator`: an accelerator needs a key")},
      {"plugin:menu|new",
       {{"kind", "Predefined"}, {"options", {{"item", "Paste"}}}},
       err("invalid args `options` for command `new`: `item`: no predefined item Paste on this platform")},
      {"plugin:menu|new",
       {{"kind", "Menu"}, {"options", {{"items", {{{"kind", "Icon"}, {"text", "I"}, {"icon", 99}}}}}}},
       err("invalid args `options` for command `new`: items[0]: `icon`: resource id 99 is invalid")},
      {"plugin:menu|new",
       {{"kind", "Menu"}, {"options", {{"items", {{{"kind", "Menu"}}}}}}},
       err("invalid args `options` for command `new`: items[0]: `kind`: expected an item's kind")},
      {"plugin:menu|new",
       {{"kind", "Menu"}, {"handler", 5}},
       err("invalid args `handler` for command `new`: expected a channel")},
      {"plugin:menu|append",
       {{"rid", 1}, {"items", {{"id", "x"}}}},
       err(bad_items + "items[0]: `text`: a text is required")},
      {"plugin:menu|append",
       {{"rid", 1}, {"items", {{"rid", 1}}}},
       err(bad_items + "items[0]: a menu cannot stand inside another menu")},
      {"plugin:menu|append",
       {{"rid", 5}, {"items", {{"rid", 5}}}},
       err(bad_items + "items[0]: a submenu cannot hold itself")},
      {"plugin:menu|append", {{"rid", 2}, {"items", {{"text", "x"}}}}, err("resource id 2 is not a menu or a submenu")},
      {"plugin:menu|append", {{"rid", 77}, {"items", {{"text", "x"}}}}, err("resource id 77 is invalid")},
      {"plugin:menu|insert",
       {{"rid", 1}, {"position", 9}, {"items", {{"text", "x"}}}},
       err("position 9 is beyond the end of the menu (5 items)")},
      {"plugin:menu|remove", {{"rid", 5}, {"item", 2}}, err("the item is not in this menu")},
      {"plugin:menu|is_checked", {{"rid", 2}}, err("resource id 2 is not a check item")},
      {"plugin:menu|set_icon", {{"rid", 2}, {"icon", nullptr}}, err("resource id 2 is not an icon item")},
      {"plugin:menu|text", {{"rid", 4}}, err("resource id 4 has no text")},
      {"plugin:menu|text", {{"rid", 1}}, err("resource id 1 has no text")},
      {"plugin:menu|set_accelerator",
       {{"rid", 5}, {"accelerator", "Ctrl+M"}},
       err("resource id 5 takes no accelerator")},
      {"plugin:menu|set_enabled",
       {{"rid", 2}, {"enabled", "no"}},
       err("invalid args `enabled` for command `set_enabled`: expected true or false")},
      {"plugin:menu|set_as_app_menu",
       {{"rid", 1}},
       err("the command plugin:menu|set_as_app_menu exists only on macOS")},
      {"plugin:menu|set_as_help_menu_for_nsapp",
       {{"rid", 5}},
       err("the command plugin:menu|set_as_help_menu_for_nsapp exists only on macOS")},
      {"plugin:menu|set_as_windows_menu_for_nsapp",
       {{"rid", 5}},
       err("the command plugin:menu|set_as_windows_menu_for_nsapp exists only on macOS")},
      {"plugin:menu|set_as_window_menu", {{"rid", 1}, {"window", "quick"}}, err("window not found")},
      {"plugin:menu|popup", {{"rid", 1}, {"window", "quick"}}, err("window not found")},
  });
}

// The loop wraps kMaxMenuDepth submenus around an innermost one, so the menu holds kMaxMenuDepth +
// 1 nested submenus, one more than allowed.
TEST_F(TrayAndMenus, NestingDeeperThanMenusShowIsRefused) {
  Json item = {{"kind", "Submenu"}, {"text", "deep"}};
  for (int i = 0; i < kMaxMenuDepth; ++i) item = {{"kind", "Submenu"}, {"text", "deep"}, {"items", {item}}};
  const Json reply = call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {item}}}}});
  // value() defaults to true, so a reply with no "ok" member also fails this check.
  ASSERT_FALSE(reply.value("ok", true)) << reply;
  EXPECT_TRUE(reply["error"].get<std::string>().ends_with("menus nest at most 16 deep")) << reply;
}

// Covers a tray icon's whole life from the page's side: creating it, reading it back by id,
// changing each property, rejecting bad values, and removing it by closing its resource or by id.
TEST_F(TrayAndMenus, TheTraySetUpOfThePageAndTheIconsState) {
  make_tray_menu();
  run_table({
      {"plugin:tray|get_by_id", {{"id", "tolmerik"}}, ok(nullptr)},
      {"plugin:app|default_window_icon", {}, ok(2)},
      {"plugin:tray|new",
       {{"options",
         {{"id", "tolmerik"},
          {"tooltip", "Tolmerik"},
          {"menu", 1},
          {"showMenuOnLeftClick", false},
          {"icon", 2},
          {"iconAsTemplate", true},
          {"tempDirPath", "/tmp"}}},
        {"handler", channel(2)}},
       ok({{"rid", 3}, {"id", "tolmerik"}})},
      {"plugin:tray|new", {{"options", {{"id", "tolmerik"}}}}, err("a tray icon with the id tolmerik already exists")},
      {"plugin:tray|get_by_id", {{"id", "tolmerik"}}, ok(3)},
  });
  // The duplicate-id refusal above adds no second icon to the notification area.
  ASSERT_EQ(tray().icons.size(), 1u);
  const auto& icon = *tray().icons[0];
  EXPECT_EQ(icon.state.id, "tolmerik");
  ASSERT_TRUE(icon.state.icon);
  // Icon 2 is the default window icon's resource, so the tray shows the context's 2 by 1 image.
  EXPECT_EQ(*icon.state.icon, (RgbaImage{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}));
  EXPECT_EQ(icon.state.tooltip, "Tolmerik");
  // Options not given take defaults: no title, visible, and no template effect that can be
  // observed here.
  EXPECT_EQ(icon.state.title, "");
  EXPECT_TRUE(icon.state.visible);
  EXPECT_FALSE(icon.state.menu_on_left_click);
  ASSERT_TRUE(icon.state.menu);
  // The tray holds a snapshot in the recorded model, with the accelerator in canonical form
  // "Ctrl+P" as accelerator_text prints it.
  EXPECT_EQ(describe(*icon.state.menu), "Show; [ ] Pinned <Ctrl+P>; ---; More{Off (disabled)}; Quit");

  // The icon's resource is rid 3. set_menu with null detaches the menu. Size checks come in two
  // stages: a width of 2^32 fails the number parse at 16384 before the 1 to 1024 icon range
  // applies. Resource id 1 is a menu, so tray commands call it invalid.
  run_table({
      {"plugin:tray|set_tooltip", {{"rid", 3}, {"tooltip", "Tolmerik - 3 due"}}, ok(nullptr)},
      {"plugin:tray|set_title", {{"rid", 3}, {"title", "3"}}, ok(nullptr)},
      {"plugin:tray|set_visible", {{"rid", 3}, {"visible", false}}, ok(nullptr)},
      {"plugin:tray|set_show_menu_on_left_click", {{"rid", 3}, {"onLeft", true}}, ok(nullptr)},
      {"plugin:tray|set_icon",
       {{"rid", 3}, {"icon", {{"rgba", {0, 0, 0, 255}}, {"width", 1}, {"height", 1}}}},
       ok(nullptr)},
      {"plugin:tray|set_icon_as_template", {{"rid", 3}, {"asTemplate", true}}, ok(nullptr)},
      {"plugin:tray|set_temp_dir_path", {{"rid", 3}, {"path", nullptr}}, ok(nullptr)},
      {"plugin:tray|set_menu", {{"rid", 3}, {"menu", nullptr}}, ok(nullptr)},
      {"plugin:tray|set_tooltip",
       {{"rid", 3}, {"tooltip", 5}},
       err("invalid args `tooltip` for command `set_tooltip`: expected a text")},
      {"plugin:tray|set_visible",
       {{"rid", 3}},
       err("invalid args `visible` for command `set_visible`: expected true or false")},
      {"plugin:tray|set_menu",
       {{"rid", 3}, {"menu", 2}},
       err("invalid args `menu` for command `set_menu`: resource id 2 is not a menu")},
      {"plugin:tray|set_icon",
       {{"rid", 3}, {"icon", {{"rgba", Json::array()}, {"width", 0}, {"height", 0}}}},
       err("invalid args `icon` for command `set_icon`: an icon is 1 to 1024 pixels wide and high")},
      {"plugin:tray|set_icon",
       {{"rid", 3}, {"icon", {{"rgba", Json::array()}, {"width", 1ull << 32}, {"height", 1ull << 32}}}},
       err("invalid args `icon` for command `set_icon`: width: expected a whole number of at most 16384 pixels")},
      {"plugin:tray|set_icon",
       {{"rid", 3}, {"icon", "logo.png"}},
       err("invalid args `icon` for command `set_icon`: expected an image resource id or {rgba, width, height}")},
      {"plugin:tray|set_title", {{"rid", 1}, {"title", "x"}}, err("resource id 1 is invalid")},
  });
  EXPECT_EQ(icon.state.tooltip, "Tolmerik - 3 due");
  EXPECT_EQ(icon.state.title, "3");
  EXPECT_FALSE(icon.state.visible);
  EXPECT_TRUE(icon.state.menu_on_left_click);
  EXPECT_EQ(*icon.state.icon, (RgbaImage{{0, 0, 0, 255}, 1, 1}));
  EXPECT_FALSE(icon.state.menu);
  // Six accepted changes are counted: tooltip, title, visibility, left-click menu, icon and menu.
  // The template flag and temp dir path are accepted without showing a change.
  EXPECT_EQ(icon.updates, 6);  // one per accepted change that shows something
  EXPECT_FALSE(icon.removed);

  // The page's next set-up finds the icon and closes it: the icon goes at once.
  run_table({
      {"plugin:resources|close", {{"rid", 3}}, ok(nullptr)},
      {"plugin:tray|get_by_id", {{"id", "tolmerik"}}, ok(nullptr)},
      {"plugin:tray|new", {{"options", {{"id", "tolmerik"}}}}, ok({{"rid", 4}, {"id", "tolmerik"}})},
      {"plugin:tray|remove_by_id", {{"id", "tolmerik"}}, ok(nullptr)},
      {"plugin:tray|remove_by_id", {{"id", "tolmerik"}}, err("no tray icon has the id tolmerik")},
      {"plugin:tray|new", {}, ok({{"rid", 5}, {"id", "tray-1"}})},
  });
  // Closing rid 3 removed the first icon at once, and remove_by_id removed the second, so a
  // removed id can be created again and removing it twice fails.
  EXPECT_TRUE(tray().icons[0]->removed);
  EXPECT_TRUE(tray().icons[1]->removed);
  EXPECT_FALSE(tray().icons[2]->removed);
  // The third icon, created with no options, got the id "tray-1" and no image.
  EXPECT_FALSE(tray().icons[2]->state.icon);
}

TEST_F(TrayAndMenus, ANotificationAreaThatRefusesTheIconFailsNew) {
  // When the notification area refuses, new fails with that text as its error.
  tray().refuse_icons = "no notification area";
  EXPECT_EQ(call("plugin:tray|new", {{"options", {{"id", "tolmerik"}}}}), err("no notification area"));
  // A failed new leaves nothing registered under the id.
  EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "tolmerik"}}), ok(nullptr));
}

// Shows how user actions on a tray icon reach the page. Icon events go to the icon's channel (2),
// menu choices to the menu's channel (1), and item changes show in the tray even after the page
// closes its handle to the menu.
TEST_F(TrayAndMenus, ClicksAndChosenItemsReachThePage) {
  make_tray_menu();
  ASSERT_EQ(call("plugin:tray|new", {{"options", {{"id", "tolmerik"}, {"menu", 1}}}, {"handler", channel(2)}}),
            ok({{"rid", 2}, {"id", "tolmerik"}}));
  auto& icon = *tray().icons[0];
  // A default-constructed event is a left-button click with button state Up, as the first message
  // heard shows.
  TrayIconEvent click;
  click.position = {1800, 5};
  click.rect_position = {1790, 0};
  click.rect_size = {24, 24};
  icon.callbacks.on_event(click);
  TrayIconEvent enter;
  enter.kind = TrayIconEvent::Kind::Enter;
  icon.callbacks.on_event(enter);
  TrayIconEvent twice;
  twice.kind = TrayIconEvent::Kind::DoubleClick;
  twice.button = TrayIconEvent::Button::Right;
  icon.callbacks.on_event(twice);
  // Events whose rectangle was never set report zeros. Enter carries no button fields, and a
  // double click carries the button but no button state.
  const Json rect_at_origin = {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 0}, {"height", 0}}}};
  EXPECT_EQ(heard(2),
            (std::vector<Json>{
                {{"type", "Click"},
                 {"id", "tolmerik"},
                 {"position", {{"x", 1800}, {"y", 5}}},
                 {"rect", {{"position", {{"x", 1790}, {"y", 0}}}, {"size", {{"width", 24}, {"height", 24}}}}},
                 {"button", "Left"},
                 {"buttonState", "Up"}},
                {{"type", "Enter"}, {"id", "tolmerik"}, {"position", {{"x", 0}, {"y", 0}}}, {"rect", rect_at_origin}},
                {{"type", "DoubleClick"},
                 {"id", "tolmerik"},
                 {"position", {{"x", 0}, {"y", 0}}},
                 {"rect", rect_at_origin},
                 {"button", "Right"}},
            }));

  // A copy is taken, so the handles stay readable while the choices below change the icon's live
  // menu.
  const MenuModel menu = *icon.state.menu;
  const int updates = icon.updates;
  icon.callbacks.on_menu_choice(handle_of(menu, "Show"));
  icon.callbacks.on_menu_choice(handle_of(menu, "Pinned"));  // flips, and the icon shows it
  icon.callbacks.on_menu_choice(handle_of(menu, "Off"));     // disabled: nothing
  icon.callbacks.on_menu_choice(handle_of(menu, "More"));    // a submenu is not an item to choose
  icon.callbacks.on_menu_choice(99999);
  // Only enabled leaf items report, each as {"id": <item id>}. Disabled items, submenus and
  // unknown handles send nothing.
  EXPECT_EQ(heard(1), (std::vector<Json>{{{"id", "show"}}, {{"id", "pin"}}}));
  // pin had no rid yet, so get gives it the next free one, 3.
  EXPECT_EQ(call("plugin:menu|get", {{"rid", 1}, {"id", "pin"}}), ok(ref(3, "pin", "Check")));
  EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", 3}}), ok(true));
  // The flip of Pinned is the only choice that changed what the icon shows.
  EXPECT_EQ(icon.updates, updates + 1);
  EXPECT_EQ(describe(*icon.state.menu), "Show; [x] Pinned <Ctrl+P>; ---; More{Off (disabled)}; Quit");

  // A change of an item shows at once in the tray, even after the page closed the menu's id.
  EXPECT_EQ(call("plugin:resources|close", {{"rid", 1}}), ok(nullptr));
  EXPECT_EQ(call("plugin:menu|set_text", {{"rid", 3}, {"text", "Pin the strip"}}), ok(nullptr));
  EXPECT_EQ(describe(*icon.state.menu), "Show; [x] Pin the strip <Ctrl+P>; ---; More{Off (disabled)}; Quit");

  // A change of another menu leaves the icon alone.
  const int shown = icon.updates;
  ASSERT_EQ(call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"id", "other"}, {"text", "Other"}}}}),
            ok(ref(4, "other", "MenuItem")));
  EXPECT_EQ(call("plugin:menu|set_text", {{"rid", 4}, {"text", "Still other"}}), ok(nullptr));
  // The new item belongs to no menu the icon shows, so its change adds no update.
  EXPECT_EQ(icon.updates, shown);
}

// Window menus and popups are recorded per window. A choice in either goes back through the menu's
// channel, and the default menu's Close Window and Quit items act on the window and the app.
TEST_F(TrayAndMenus, WindowMenusAndPopupsCarryTheirItems) {
  make_tray_menu();
  run_table({
      {"plugin:menu|create_default", {}, ok(ref(2, "menu-12", "Menu"))},
      {"plugin:menu|set_as_window_menu", {{"rid", 2}}, ok(nullptr)},
      {"plugin:menu|popup", {{"rid", 1}, {"at", {{"Logical", {{"x", 10.4}, {"y", 20}}}}}}, ok(nullptr)},
      {"plugin:menu|popup",
       {{"rid", 1}, {"at", {{"x", 1}}}},
       err("invalid args `at` for command `popup`: expected {\"Logical\" or \"Physical\": {x, y}}")},
  });
  ASSERT_EQ(tray().window_menus.count("main"), 1u);
  const auto& bar = tray().window_menus["main"];
  EXPECT_EQ(describe(bar.menu), "File{Close Window; ---; Quit}");
  ASSERT_EQ(tray().popups.size(), 1u);
  const auto& popup = tray().popups[0];
  EXPECT_EQ(popup.window, "main");
  // The logical point (10.4, 20) lands at physical (10, 20).
  EXPECT_EQ(popup.position, (PhysicalPosition{10, 20}));
  EXPECT_EQ(describe(popup.menu), "Show; [ ] Pinned <Ctrl+P>; ---; More{Off (disabled)}; Quit");
  popup.on_choice(handle_of(popup.menu, "Quit"));
  // Quit in the popup is the tray menu's own item, so it only reports "quit" on channel 1.
  EXPECT_EQ(heard(1), (std::vector<Json>{{{"id", "quit"}}}));

  // The window menu's close item asks the page first when it listens, as the close button does.
  const Json listen = call("plugin:event|listen", {{"event", "window://close-requested"}, {"handler", 7}});
  // Listening to close requests on handler 7 makes the close item defer to the page.
  ASSERT_EQ(listen, ok(7));
  bar.on_choice(handle_of(bar.menu, "Close Window"));
  EXPECT_FALSE(main_window().destroyed);
  // The page is told about the close request instead of the window being destroyed.
  EXPECT_NE(main_window().page_messages.back().find("window://close-requested"), std::string::npos);
  // Quit ends the loop with code 0.
  bar.on_choice(handle_of(bar.menu, "Quit"));
  // The Quit choice asks the loop to exit, so run() returns 0 once it starts.
  EXPECT_EQ(app->run(), 0);
}

// With no listener on close requests, Close Window destroys the window directly.
TEST_F(TrayAndMenus, TheCloseItemClosesAWindowWhosePageDoesNotListen) {
  // No menu exists yet, so the default menu takes rid 1.
  ASSERT_EQ(call("plugin:menu|create_default"), ok(ref(1, "menu-5", "Menu")));
  ASSERT_EQ(call("plugin:menu|set_as_window_menu", {{"rid", 1}, {"window", "main"}}), ok(nullptr));
  const auto& bar = tray().window_menus["main"];
  bar.on_choice(handle_of(bar.menu, "Close Window"));
  EXPECT_TRUE(main_window().destroyed);
}

}  // namespace
}  // namespace shell
