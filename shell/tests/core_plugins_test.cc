// The commands the page sends, on the headless back-end: a table of calls per plugin with the
// exact answers, and the window state they leave behind.
#include <gtest/gtest.h>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/autostart/autostart_plugin.h"
#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"
#include "shell/plugins/notification/notification_plugin.h"
#include "shell/plugins/updater/updater_plugin.h"

namespace shell {
namespace {

// Admits every plugin command from an own page: these tests are about what the commands do.
class AdmitAll final : public Authority {
 public:
  // Says app commands are not checked here, and resolve grants every command from every call site.
  // So each refusal in the tables below comes from the command or plugin itself, not from an
  // access check.
  bool checks_app_commands() const override { return false; }
  common::Result<AcceptedGrants, Json> resolve(std::string_view, const CallSite&) override {
    return AcceptedGrants{{}, 1};
  }
  common::Result<ScopeLists> command_scope(const AcceptedGrants&) override { return ScopeLists{}; }
  common::Result<ScopeLists> global_scope(std::string_view) override { return ScopeLists{}; }
};

// One row of a command table: which window's page sends it, the command with its arguments, and
// the exact reply that page must get.
struct Call {
  std::string window;  // sender label
  std::string cmd;
  Json args;
  Json reply;  // {"ok":..., "value"|"error":...}; null: no reply expected
};

// These build the two reply shapes a page receives, so table rows compare whole JSON objects
// rather than single fields.
Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
Json err(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

// Each test starts with one app on a fresh headless back-end holding a main window. Tests reach
// the app only through page messages, so what is checked is what a page would see.
class CorePlugins : public ::testing::Test {
 protected:
  // The default icon is 2 x 1 pixels, so it holds 2 * 1 * 4 = 8 RGBA bytes. AppResourcesAndImages
  // reads these bytes back through the image commands.
  void SetUp() override { build(RgbaImage{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}); }

  // A test may call this again to rebuild with other settings. Assigning the new app drops the
  // previous one, while next_id keeps counting.
  void build(std::optional<RgbaImage> icon) {
    auto headless = std::make_unique<HeadlessBackend>();
    // The raw pointer is taken before ownership moves into the builder. It stays usable only while
    // app holds the back-end.
    backend = headless.get();
    ShellContext context;
    context.identifier = "com.tolmerik.tolmerik";
    context.product_name = "Tolmerik";
    context.version = "1.17.0";
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    context.default_window_icon = std::move(icon);
    WindowConfig main;
    main.center = true;
    main.width = 1280;
    main.height = 800;
    context.windows.push_back(main);
    context.authority = std::make_unique<AdmitAll>();
    // The store's three callbacks keep autostart state in fixture fields. Query reports
    // autostart_on, enable records the entry and sets the flag, and disable clears the flag. This
    // lets the autostart rows check state through is_enabled.
    AutostartStore store{[this](std::string_view) { return common::Result<bool>(autostart_on); },
                         [this](const platform::AutostartEntry& entry) {
                           autostart_entries.push_back(entry);
                           autostart_on = true;
                           return common::ok();
                         },
                         [this](std::string_view) {
                           autostart_on = false;
                           return common::ok();
                         }};
    // The app, image, resources, event, window and webview commands used in the tables are not
    // among the plugins added here.
    auto built = Builder::with_defaults()
                     .backend(std::move(headless))
                     .plugin(make_notification_plugin())
                     .plugin(make_updater_plugin())
                     .plugin(make_global_shortcut_plugin())
                     .plugin(make_autostart_plugin({"--hidden"}, store))
                     .build(std::move(context));
    ASSERT_TRUE(built);
    app = std::move(*built);
    // The window comes from the context's own first config and is the one the tables call main:
    // 1280 x 800, centred.
    ASSERT_TRUE(app->create_window(app->context().windows[0]));
  }

  HeadlessWindow& window(const std::string& label) {
    // Destroyed windows are skipped, so a label may be reused by a later window. On a miss the
    // failure is recorded and the first window is returned only so the test can go on.
    for (HeadlessWindow* w : backend->created)
      if (w->config().label == label && !w->destroyed) return *w;
    ADD_FAILURE() << "no window " << label;
    return *backend->created.front();
  }

  // scale is set on the quick window after it is made. It decides how logical sizes and positions
  // sent to that window turn into physical pixels.
  void open_quick(double scale = 1) {
    WindowConfig quick;
    quick.label = "quick";
    quick.width = 400;
    quick.height = 100;
    ASSERT_TRUE(app->create_window(quick));
    window("quick").scale = scale;
  }

  // Sends one call from the page of `from`; the reply as {ok, value|error}, null when none came.
  Json call(const std::string& from, const std::string& cmd, const Json& args = Json::object()) {
    // Only messages that arrive after this point are searched, so a reply to an earlier call is
    // never taken for this one.
    HeadlessWindow& page = window(from);
    const std::size_t before = page.page_messages.size();
    // Ids start at 1 and grow for the fixture's whole life, also across rebuilds, so each call's
    // reply is told apart.
    const std::uint64_t id = ++next_id;
    // The app's invoke key goes with every message, as a page would send it.
    page.send_from_page(Json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app->invoke_key()}}.dump());
    backend->run_pending();  // commands that answer on a later turn of the loop
    // Events and replies to other ids are skipped. The first message with this call's id is the
    // reply, returned without its id so it compares equal to ok(...) or err(...).
    for (std::size_t i = before; i < page.page_messages.size(); ++i) {
      Json message = Json::parse(page.page_messages[i]);
      if (message.contains("id") && message["id"] == id) {
        message.erase("id");
        return message;
      }
    }
    // Null means no reply came. DestroyingTheLastWindowEndsTheLoop expects this when a window
    // destroys itself.
    return nullptr;
  }

  // Rows run in order against the same app, so a row may rely on state left by an earlier one. A
  // mismatch reports the sender, command and arguments.
  void run_table(const std::vector<Call>& calls) {
    for (const Call& c : calls)
      EXPECT_EQ(call(c.window, c.cmd, c.args), c.reply) << c.window << " " << c.cmd << " " << c.args;
  }

  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;
  std::uint64_t next_id = 0;
  // Read and written only by the autostart store callbacks made in build.
  bool autostart_on = false;
  // Every entry passed to enable, in order.
  std::vector<platform::AutostartEntry> autostart_entries;
};

TEST_F(CorePlugins, AppResourcesAndImages) {
  // Resource ids come from one counter and are not reused: the icon gets 1, the second icon 2, and
  // after 1 is closed image new still gets 3, then 4 and 5. A closed id fails close and size with
  // the same text, while a text or negative id fails argument checking. image new needs width x
  // height x 4 bytes, so width 0 with an empty list passes. Each side must be a whole number of at
  // most 16384, width checked before height, and a 16384 x 1 image with 65536 bytes is accepted.
  run_table({
      {"main", "plugin:app|version", {}, ok("1.17.0")},
      {"main", "plugin:app|name", {}, ok("Tolmerik")},
      {"main", "plugin:app|identifier", {}, ok("com.tolmerik.tolmerik")},
      {"main", "plugin:app|default_window_icon", {}, ok(1)},
      {"main", "plugin:image|size", {{"rid", 1}}, ok({{"width", 2}, {"height", 1}})},
      {"main", "plugin:image|rgba", {{"rid", 1}}, ok({1, 2, 3, 4, 5, 6, 7, 8})},
      {"main", "plugin:app|default_window_icon", {}, ok(2)},  // a new resource each time
      {"main", "plugin:resources|close", {{"rid", 1}}, ok(nullptr)},
      {"main", "plugin:resources|close", {{"rid", 1}}, err("resource id 1 is invalid")},
      {"main", "plugin:image|size", {{"rid", 1}}, err("resource id 1 is invalid")},
      {"main", "plugin:image|size", {{"rid", 2}}, ok({{"width", 2}, {"height", 1}})},
      {"main",
       "plugin:resources|close",
       {{"rid", "2"}},
       err("invalid args `rid` for command `close`: expected a resource id")},
      {"main",
       "plugin:resources|close",
       {{"rid", -1}},
       err("invalid args `rid` for command `close`: expected a resource id")},
      {"main", "plugin:image|new", {{"rgba", {9, 9, 9, 9}}, {"width", 1}, {"height", 1}}, ok(3)},
      {"main",
       "plugin:image|new",
       {{"rgba", {9, 9, 9}}, {"width", 1}, {"height", 1}},
       err("invalid args `rgba` for command `new`: expected width x height x 4 bytes")},
      {"main", "plugin:image|new", {{"rgba", Json::array()}, {"width", 0}, {"height", 7}}, ok(4)},
      {"main",
       "plugin:image|new",
       {{"rgba", Json::array()}, {"width", 1u << 31}, {"height", 1u << 31}},
       err("invalid args `width` for command `new`: expected a whole number of at most 16384 pixels")},
      {"main",
       "plugin:image|new",
       {{"rgba", Json::array()}, {"width", 1}, {"height", std::uint64_t{1} << 62}},
       err("invalid args `height` for command `new`: expected a whole number of at most 16384 pixels")},
      {"main",
       "plugin:image|new",
       {{"rgba", {1, 2, 3, 4}}, {"width", 16385}, {"height", 0}},
       err("invalid args `width` for command `new`: expected a whole number of at most 16384 pixels")},
      {"main",
       "plugin:image|new",
       {{"rgba", Json(std::vector<int>(16384 * 4, 7))}, {"width", 16384}, {"height", 1}},
       ok(5)},
      {"main", "plugin:image|size", {{"rid", 5}}, ok({{"width", 16384}, {"height", 1}})},
      {"main",
       "plugin:image|new",
       {{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
       err("invalid args `width` for command `new`: expected a whole number")},
      {"main", "plugin:app|exit", {}, err("the command plugin:app|exit is not supported on this platform")},
      {"main", "plugin:app|no_such", {}, err("Command no_such not found")},
  });
}

TEST_F(CorePlugins, NoDefaultWindowIconAnswersNull) {
  // Rebuilds without an icon. The command then answers null instead of making a resource.
  build(std::nullopt);
  run_table({{"main", "plugin:app|default_window_icon", {}, ok(nullptr)}});
}

TEST_F(CorePlugins, EventsReachTheListenersTheyAreMeantFor) {
  open_quick();
  // Listener ids are counted per window: main's two listens get 1 and 2, while quick's four get 1
  // to 4. The unlisten removes quick's id 4, so the later emit of quick:gone reaches nobody. A
  // target needs a known kind, and a Window kind needs a label.
  run_table({
      {"main", "plugin:event|listen", {{"event", "quick:ready"}, {"handler", 1}}, ok(1)},
      {"quick", "plugin:event|listen", {{"event", "quick:list"}, {"handler", 1}}, ok(1)},
      {"quick", "plugin:event|listen", {{"event", "quick:show"}, {"handler", 2}}, ok(2)},
      {"quick", "plugin:event|listen", {{"event", "quick:ready"}, {"handler", 3}}, ok(3)},
      {"quick", "plugin:event|listen", {{"event", "quick:gone"}, {"handler", 4}}, ok(4)},
      {"quick", "plugin:event|unlisten", {{"event", "quick:gone"}, {"eventId", 4}}, ok(nullptr)},
      // Listening on another target: main hears what is aimed at quick.
      {"main",
       "plugin:event|listen",
       {{"event", "quick:show"}, {"handler", 2}, {"target", {{"kind", "Window"}, {"label", "quick"}}}},
       ok(2)},
      {"main",
       "plugin:event|listen",
       {{"event", "bad name!"}, {"handler", 1}},
       err("invalid args `event` for command `listen`: event names hold only letters, digits, '-', '/', ':' and '_'")},
      {"main",
       "plugin:event|listen",
       {{"event", "x"}},
       err("invalid args `handler` for command `listen`: expected a handler id")},
      {"main",
       "plugin:event|listen",
       {{"event", "x"}, {"handler", 9}, {"target", {{"kind", "Elsewhere"}}}},
       err("invalid args `target` for command `listen`: unknown target kind Elsewhere")},
      {"main",
       "plugin:event|emit_to",
       {{"event", "x"}},
       err("invalid args `target` for command `emit_to`: a target is required")},
      {"main",
       "plugin:event|emit_to",
       {{"event", "x"}, {"target", {{"kind", "Window"}}}},
       err("invalid args `target` for command `emit_to`: a target of this kind needs a label")},
  });

  // Keeps only the event deliveries from a page's whole message log; replies are dropped.
  auto events_of = [&](const std::string& label) {
    std::vector<Json> events;
    for (const std::string& text : window(label).page_messages)
      if (Json m = Json::parse(text); m.contains("event")) events.push_back(m);
    return events;
  };
  // Builds the message a page gets for one event: its name, the handler ids to run and the
  // payload.
  auto event = [](std::string name, std::vector<int> handlers, Json payload) {
    return Json{{"event", std::move(name)}, {"handlers", std::move(handlers)}, {"payload", std::move(payload)}};
  };
  // A plain label as target delivers only to quick's listener for quick:list, since main has none
  // for it.
  EXPECT_EQ(call("main", "plugin:event|emit_to",
                 {{"target", "quick"}, {"event", "quick:list"}, {"payload", {{"items", {1, 2}}}}}),
            ok(nullptr));
  // A plain emit from quick reaches listeners in every window: main's handler 1 and quick's
  // handler 3.
  EXPECT_EQ(call("quick", "plugin:event|emit", {{"event", "quick:ready"}}), ok(nullptr));
  // A WebviewWindow target with quick's label reaches quick's handler 2. It also reaches main's
  // listener, which asked for events aimed at quick.
  EXPECT_EQ(
      call("main", "plugin:event|emit_to",
           {{"target", {{"kind", "WebviewWindow"}, {"label", "quick"}}}, {"event", "quick:show"}, {"payload", "x"}}),
      ok(nullptr));
  // An unknown target label still answers ok and delivers nothing.
  EXPECT_EQ(call("main", "plugin:event|emit_to", {{"target", "nobody"}, {"event", "quick:show"}}), ok(nullptr));
  // quick:gone was unlistened, so this emit adds nothing to either log.
  EXPECT_EQ(call("main", "plugin:event|emit", {{"event", "quick:gone"}}), ok(nullptr));
  // An App target reaches the untargeted listeners in both windows, as the third main event and
  // the fourth quick event show.
  EXPECT_EQ(call("main", "plugin:event|emit_to", {{"target", {{"kind", "App"}}}, {"event", "quick:ready"}}),
            ok(nullptr));
  // Deliveries appear in emit order, and a payload left out of a call arrives as null.
  EXPECT_EQ(events_of("main"), (std::vector<Json>{event("quick:ready", {1}, nullptr), event("quick:show", {2}, "x"),
                                                  event("quick:ready", {1}, nullptr)}));
  EXPECT_EQ(events_of("quick"),
            (std::vector<Json>{event("quick:list", {1}, {{"items", {1, 2}}}), event("quick:ready", {3}, nullptr),
                               event("quick:show", {2}, "x"), event("quick:ready", {3}, nullptr)}));
}

TEST_F(CorePlugins, WindowCommandsActOnTheNamedWindowInPhysicalPixels) {
  // Quick gets factor 2, while main keeps factor 1.
  open_quick(2);
  // cursor_position answers with this value unchanged.
  backend->cursor = {700, 300};
  Monitor second;
  second.name = "right";
  second.position = {1920, 0};
  second.size = {2560, 1440};
  second.work_area_position = {1920, 0};
  second.work_area_size = {2560, 1400};
  second.scale_factor = 2;
  // The back-end starts with the 1920 x 1080 monitor at the origin described by first_json. This
  // one lies to its right, so the point (2000, 10) falls on it and (-5, 10) on neither monitor.
  backend->monitors.push_back(second);
  const Json first_json{
      {"name", "headless-0"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}},
      {"scaleFactor", 1.0}};
  const Json second_json{
      {"name", "right"},
      {"position", {{"x", 1920}, {"y", 0}}},
      {"size", {{"width", 2560}, {"height", 1440}}},
      {"workArea", {{"position", {{"x", 1920}, {"y", 0}}}, {"size", {{"width", 2560}, {"height", 1400}}}}},
      {"scaleFactor", 2.0}};
  // Logical values are multiplied by quick's factor and rounded: 400.4 x 100 becomes 800.8 x 200
  // and reads back as 801 x 200. A Physical position is stored as sent, so x stays -10. Main is
  // centred in the 1920 x 1040 work area: (1920 - 1280) / 2 = 320 and (1040 - 800) / 2 = 120.
  // Labels match with case, so Quick finds nothing. A value needs a Logical or Physical wrapper,
  // and a negative width or an x of 1e300 is out of range.
  run_table({
      {"main", "plugin:window|get_all_windows", {}, ok({"main", "quick"})},
      {"main", "plugin:window|is_visible", {{"label", "quick"}}, ok(true)},
      {"main", "plugin:window|hide", {{"label", "quick"}}, ok(nullptr)},
      {"main", "plugin:window|is_visible", {{"label", "quick"}}, ok(false)},
      {"main", "plugin:window|cursor_position", {}, ok({{"x", 700}, {"y", 300}})},
      {"main", "plugin:window|monitor_from_point", {{"x", 700}, {"y", 300}}, ok(first_json)},
      {"main", "plugin:window|monitor_from_point", {{"x", 2000}, {"y", 10}}, ok(second_json)},
      {"main", "plugin:window|monitor_from_point", {{"x", -5}, {"y", 10}}, ok(nullptr)},
      {"main",
       "plugin:window|monitor_from_point",
       {{"x", "1"}, {"y", 10}},
       err("invalid args `x` for command `monitor_from_point`: expected a number")},
      {"main", "plugin:window|primary_monitor", {}, ok(first_json)},
      // Logical values are scaled by the target window's factor (2 for quick).
      {"main",
       "plugin:window|set_size",
       {{"label", "quick"}, {"value", {{"Logical", {{"width", 400.4}, {"height", 100}}}}}},
       ok(nullptr)},
      {"main",
       "plugin:window|set_position",
       {{"label", "quick"}, {"value", {{"Physical", {{"x", -10}, {"y", 20}}}}}},
       ok(nullptr)},
      {"main", "plugin:window|show", {{"label", "quick"}}, ok(nullptr)},
      {"main", "plugin:window|set_focus", {{"label", "quick"}}, ok(nullptr)},
      {"quick", "plugin:window|inner_size", {{"label", "quick"}}, ok({{"width", 801}, {"height", 200}})},
      {"quick", "plugin:window|outer_position", {{"label", "quick"}}, ok({{"x", -10}, {"y", 20}})},
      {"quick", "plugin:window|scale_factor", {{"label", "quick"}}, ok(2.0)},
      {"quick", "plugin:window|current_monitor", {{"label", "quick"}}, ok(first_json)},
      {"quick", "plugin:window|set_resizable", {{"label", "quick"}, {"value", false}}, ok(nullptr)},
      {"quick", "plugin:window|start_dragging", {{"label", "quick"}}, ok(nullptr)},
      {"main", "plugin:window|inner_size", {{"label", "main"}}, ok({{"width", 1280}, {"height", 800}})},
      {"main",
       "plugin:window|outer_position",
       {{"label", "main"}},
       ok({{"x", 320}, {"y", 120}})},  // centred in the work area
      {"main", "plugin:window|internal_toggle_maximize", {{"label", "main"}}, ok(nullptr)},
      {"main", "plugin:window|unminimize", {{"label", "main"}}, ok(nullptr)},
      {"main", "plugin:window|show", {{"label", "Quick"}}, err("window not found")},
      {"main",
       "plugin:window|set_size",
       {{"label", "quick"}, {"value", {{"width", 1}, {"height", 1}}}},
       err("invalid args `value` for command `set_size`: expected {\"Logical\" or \"Physical\": {width, height}}")},
      {"main",
       "plugin:window|set_size",
       {{"label", "quick"}, {"value", {{"Logical", {{"width", -1}, {"height", 1}}}}}},
       err("invalid args `value` for command `set_size`: out of range")},
      {"main",
       "plugin:window|set_position",
       {{"label", "quick"}, {"value", {{"Logical", {{"x", 1e300}, {"y", 1}}}}}},
       err("invalid args `value` for command `set_position`: out of range")},
      {"main",
       "plugin:window|title",
       {{"label", "main"}},
       err("the command plugin:window|title is not supported on this platform")},
  });
  // The window logs one operation per acting call, in call order. Queries such as is_visible or
  // inner_size add nothing, and failed rows never reach the window.
  HeadlessWindow& quick = window("quick");
  EXPECT_EQ(quick.operations, (std::vector<std::string>{"hide", "set_size", "set_position", "show", "set_focus",
                                                        "set_resizable", "start_dragging"}));
  // set_resizable false stays in effect.
  EXPECT_FALSE(quick.resizable);
  // Toggling an unmaximized main leaves it maximized, and the later unminimize does not undo that.
  EXPECT_TRUE(window("main").maximized);
}

TEST_F(CorePlugins, DestroyingTheLastWindowEndsTheLoop) {
  open_quick();
  // This call is answered because it comes from main, whose page still exists.
  EXPECT_EQ(call("main", "plugin:window|destroy", {{"label", "quick"}}), ok(nullptr));
  EXPECT_EQ(call("main", "plugin:window|get_all_windows"), ok({"main"}));
  // A window that destroys itself gets no answer: its page is gone.
  EXPECT_EQ(call("main", "plugin:window|destroy", {{"label", "main"}}), nullptr);
  EXPECT_TRUE(app->windows().empty());
  // Work queued by the destroy runs here, before run is entered.
  backend->run_pending();
  EXPECT_EQ(app->run(), 0);  // the loop was already told to end, with code 0
}

TEST_F(CorePlugins, ThePageAsksForANewWindowWithAWindowRecord) {
  // The first record gives only label and url. A second record with the same label is refused
  // without making a window, and a call without options fails argument checking.
  run_table({
      {"main",
       "plugin:webview|create_webview_window",
       {{"options", {{"label", "quick"}, {"url", "index.html?quick=1"}}}},
       ok(nullptr)},
      {"main",
       "plugin:webview|create_webview_window",
       {{"options", {{"label", "quick"}}}},
       err("a window with the label quick already exists")},
      {"main",
       "plugin:webview|create_webview_window",
       {},
       err("invalid args `options` for command `create_webview_window`: expected a window record")},
      {"main", "plugin:window|get_all_windows", {}, ok({"main", "quick"})},
  });
  const HeadlessWindow& quick = window("quick");
  // The url is kept as given, query string included.
  EXPECT_EQ(quick.config().url.value, "index.html?quick=1");
  // A record with only label and url gets the defaults: visible, focused, 800 x 600.
  EXPECT_TRUE(quick.visible);
  EXPECT_TRUE(quick.focused);
  EXPECT_EQ(quick.size, (PhysicalSize{800, 600}));
}

TEST_F(CorePlugins, NotificationsAutostartAndCommandsThisShellDoesNotCarryOut) {
  // Permission is reported as granted, and notify without a title fails argument checking. Each
  // autostart enable or disable goes through the fixture store, so is_enabled reads autostart_on
  // back. The tray, menu, updater and global-shortcut rows all answer that the command is not
  // supported on this platform.
  run_table({
      {"main", "plugin:notification|is_permission_granted", {}, ok(true)},
      {"main", "plugin:notification|request_permission", {}, ok("granted")},
      {"main", "plugin:notification|notify", {{"options", {{"title", "Due"}, {"body", "Call Ada"}}}}, ok(nullptr)},
      {"main",
       "plugin:notification|notify",
       {{"options", {{"body", "no title"}}}},
       err("invalid args `options` for command `notify`: a notification needs a title")},
      {"main", "plugin:autostart|is_enabled", {}, ok(false)},
      {"main", "plugin:autostart|enable", {}, ok(nullptr)},
      {"main", "plugin:autostart|is_enabled", {}, ok(true)},
      {"main", "plugin:autostart|disable", {}, ok(nullptr)},
      {"main", "plugin:autostart|is_enabled", {}, ok(false)},
      {"main", "plugin:tray|new", {}, err("the command plugin:tray|new is not supported on this platform")},
      {"main", "plugin:menu|new", {}, err("the command plugin:menu|new is not supported on this platform")},
      {"main", "plugin:updater|check", {}, err("the command plugin:updater|check is not supported on this platform")},
      {"main",
       "plugin:global-shortcut|register",
       {{"shortcut", "Alt+Q"}},
       err("the command plugin:global-shortcut|register is not supported on this platform")},
  });
  // One notification reached the back-end, because the notify without a title was refused first.
  // The app name comes from the context's product name.
  ASSERT_EQ(backend->notifications.size(), 1u);
  EXPECT_EQ(backend->notifications[0].app_name, "Tolmerik");
  EXPECT_EQ(backend->notifications[0].title, "Due");
  EXPECT_EQ(backend->notifications[0].body, "Call Ada");
  // enable ran once, so there is one entry, named after the product, carrying the arguments given
  // to make_autostart_plugin and a non-empty executable path.
  ASSERT_EQ(autostart_entries.size(), 1u);
  EXPECT_EQ(autostart_entries[0].name, "Tolmerik");
  EXPECT_EQ(autostart_entries[0].arguments, std::vector<std::string>{"--hidden"});
  EXPECT_FALSE(autostart_entries[0].executable.empty());

  // With the service marked absent, notify fails with this reason instead of ok.
  backend->notification_service = false;
  EXPECT_EQ(call("main", "plugin:notification|notify", {{"options", {{"title", "Due"}}}}),
            err("no desktop notification service is running"));
}

}  // namespace
}  // namespace shell
