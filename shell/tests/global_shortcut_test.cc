// The global-shortcut plugin on the headless back-end: its commands with their exact answers, the
// grabs they leave, presses reaching the registering page's channel, and registrations given
// back when the page's document ends.
#include <gtest/gtest.h>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/global_shortcut/global_shortcut_plugin.h"
#include "shell/tests/fake_authority.h"

namespace shell {
namespace {

// These build the reply shapes a page receives. kChannel is the handler most rows pass, so presses
// for main arrive on channel 5.
Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
Json err(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }
const Json kChannel{{"$channel", 5}};

// One row of the register table; run_table sends every row from main.
struct Call {
  std::string cmd;
  Json args;
  Json reply;
  std::vector<std::string> grabbed;  // the grabs in force afterwards
};

class GlobalShortcut : public ::testing::Test {
 protected:
  // Each build makes a fresh back-end and app with two windows, main and quick. has_hotkeys false
  // gives a back-end without global shortcuts, as the last test checks.
  void build(bool has_hotkeys = true) {
    auto headless = std::make_unique<HeadlessBackend>();
    backend = headless.get();
    backend->has_hotkeys = has_hotkeys;
    ShellContext context;
    context.identifier = "com.tolmerik.tolmerik";
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    context.authority = std::make_unique<testing::AdmitAll>();
    auto built = Builder::with_defaults()
                     .backend(std::move(headless))
                     .plugin(make_global_shortcut_plugin())
                     .build(std::move(context));
    ASSERT_TRUE(built);
    app = std::move(*built);
    for (const char* label : {"main", "quick"}) {
      WindowConfig config;
      config.label = label;
      ASSERT_TRUE(app->create_window(config));
    }
  }

  // Finds a window by label even after it is destroyed, and throws on a miss so the test stops
  // there.
  HeadlessWindow& page(const std::string& label) {
    for (HeadlessWindow* w : backend->created)
      if (w->config().label == label) return *w;
    throw std::runtime_error("no window " + label);
  }

  // One call from the page of `from`: its reply as {ok, value|error}.
  Json call(const std::string& from, const std::string& command, const Json& args) {
    HeadlessWindow& sender = page(from);
    const std::size_t before = sender.page_messages.size();
    const std::uint64_t id = ++next_id;
    sender.send_from_page(
        Json{{"id", id}, {"cmd", "plugin:global-shortcut|" + command}, {"args", args}, {"key", app->invoke_key()}}
            .dump());
    backend->run_pending();
    for (std::size_t i = before; i < sender.page_messages.size(); ++i) {
      Json message = Json::parse(sender.page_messages[i]);
      // A message without an id reads as 0. Ids start at 1, so such a message never matches a
      // call.
      if (message.value("id", std::uint64_t(0)) == id) {
        message.erase("id");
        return message;
      }
    }
    return nullptr;
  }

  // After each row the back-end's grab list must equal the row's, sorted by text rather than by
  // grab time. This shows that failed rows leave no grab.
  void run_table(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      EXPECT_EQ(call("main", c.cmd, c.args), c.reply) << c.cmd << " " << c.args;
      EXPECT_EQ(backend->hotkey_service.grabbed(), c.grabbed) << c.cmd << " " << c.args;
    }
  }

  // The channel messages the page of `label` has received, taking them.
  std::vector<Json> channel_messages(const std::string& label) {
    // Pending work runs first so that queued presses are in the log before it is read. All
    // messages are then cleared, replies included.
    backend->run_pending();
    std::vector<Json> out;
    for (const std::string& text : page(label).page_messages) {
      Json message = Json::parse(text);
      if (message.contains("channel")) out.push_back(std::move(message));
    }
    page(label).page_messages.clear();
    return out;
  }

  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;
  std::uint64_t next_id = 0;
};

TEST_F(GlobalShortcut, CommandsAnswerAndLeaveTheirGrabs) {
  build();
  // Registering a shortcut held by another program must fail when the grab is attempted.
  backend->hotkey_service.held_elsewhere = {"Control+Alt+T"};
  const std::vector<std::string> none;
  // Spellings are normalised before comparison: CommandOrControl, ctrl and control all mean
  // Control, and Option matches Alt, so registering a taken shortcut again fails, as does a list
  // that repeats one. A list is grabbed one shortcut at a time, and any grabbed before a failure
  // are released. An unknown key or a bad argument fails before anything is grabbed. unregister
  // takes one text or a list and ignores shortcuts that are not registered, and unregister_all
  // releases everything.
  run_table({
      {"register",
       {{"shortcuts", "CommandOrControl+Shift+Space"}, {"handler", kChannel}},
       ok(nullptr),
       {"Control+Shift+Space"}},
      {"is_registered", {{"shortcut", "ctrl+shift+space"}}, ok(true), {"Control+Shift+Space"}},
      {"is_registered", {{"shortcut", "Ctrl+Space"}}, ok(false), {"Control+Shift+Space"}},
      // The same shortcut in another spelling is the same shortcut.
      {"register",
       {{"shortcuts", "control+shift+space"}, {"handler", kChannel}},
       err(R"(cannot register the shortcut "control+shift+space": it is already registered)"),
       {"Control+Shift+Space"}},
      {"register",
       {{"shortcuts", {"Alt+1", "Alt+2"}}, {"handler", kChannel}},
       ok(nullptr),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      // All or none: a list with one taken shortcut registers nothing.
      {"register",
       {{"shortcuts", {"Alt+3", "Option+1"}}, {"handler", kChannel}},
       err(R"(cannot register the shortcut "Option+1": it is already registered)"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", {"Alt+4", "alt+4"}}, {"handler", kChannel}},
       err(R"(cannot register the shortcut "alt+4": it is already registered)"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", {"Alt+5", "Ctrl+Alt+T"}}, {"handler", kChannel}},
       err(R"(cannot register the shortcut "Ctrl+Alt+T": another program holds it)"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", {"Alt+6", "Ctrl+Foo"}}, {"handler", kChannel}},
       err(R"(invalid shortcut "Ctrl+Foo": unknown key "Foo")"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", Json::array()}, {"handler", kChannel}},
       err("invalid args `shortcuts` for command `register`: expected a shortcut text or a list of them"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", {"Alt+7", 7}}, {"handler", kChannel}},
       err("invalid args `shortcuts` for command `register`: expected a shortcut text or a list of them"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       Json::object(),
       err("invalid args `shortcuts` for command `register`: expected a shortcut text or a list of them"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", "Alt+8"}},
       err("invalid args `handler` for command `register`: a channel is required"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register",
       {{"shortcuts", "Alt+8"}, {"handler", "not a channel"}},
       err("invalid args `handler` for command `register`: expected a channel"),
       {"Alt+1", "Alt+2", "Control+Shift+Space"}},
      {"register_all",
       {{"shortcuts", {"F13", "Shift+F13"}}, {"handler", kChannel}},
       ok(nullptr),
       {"Alt+1", "Alt+2", "Control+Shift+Space", "F13", "Shift+F13"}},
      {"unregister", {{"shortcuts", "f13"}}, ok(nullptr), {"Alt+1", "Alt+2", "Control+Shift+Space", "Shift+F13"}},
      {"is_registered", {{"shortcut", "F13"}}, ok(false), {"Alt+1", "Alt+2", "Control+Shift+Space", "Shift+F13"}},
      // Giving back a shortcut that is not registered is no error; a text that is no shortcut is.
      {"unregister", {{"shortcuts", {"Alt+9"}}}, ok(nullptr), {"Alt+1", "Alt+2", "Control+Shift+Space", "Shift+F13"}},
      {"unregister",
       {{"shortcuts", {"Alt+1", "Alt+Nope"}}},
       err(R"(invalid shortcut "Alt+Nope": unknown key "Nope")"),
       {"Alt+1", "Alt+2", "Control+Shift+Space", "Shift+F13"}},
      {"unregister", {{"shortcuts", {"Alt+1", "Alt+2"}}}, ok(nullptr), {"Control+Shift+Space", "Shift+F13"}},
      {"is_registered",
       Json::object(),
       err("invalid args `shortcut` for command `is_registered`: a text is required"),
       {"Control+Shift+Space", "Shift+F13"}},
      {"is_registered",
       {{"shortcut", "Ctrl+"}},
       err(R"(invalid shortcut "Ctrl+": it has an empty part)"),
       {"Control+Shift+Space", "Shift+F13"}},
      {"unregister_all", Json::object(), ok(nullptr), none},
      {"is_registered", {{"shortcut", "CommandOrControl+Shift+Space"}}, ok(false), none},
  });
  // Nothing was grabbed for the failed calls, and what they grabbed before failing went back.
  EXPECT_EQ(backend->hotkey_service.operations,
            (std::vector<std::string>{"grab Control+Shift+Space", "grab Alt+1", "grab Alt+2", "grab Alt+3",
                                      "release Alt+3", "grab Alt+4", "release Alt+4", "grab Alt+5", "release Alt+5",
                                      "grab F13", "grab Shift+F13", "release F13", "release Alt+1", "release Alt+2",
                                      "release Control+Shift+Space", "release Shift+F13"}));
}

TEST_F(GlobalShortcut, PressesReachTheChannelOfThePageThatRegistered) {
  build();
  // Main registers on channel 5 and quick on channel 2, and each press goes only to the channel of
  // the page that registered it.
  ASSERT_EQ(call("main", "register", {{"shortcuts", "CmdOrCtrl+Shift+Space"}, {"handler", kChannel}}), ok(nullptr));
  ASSERT_EQ(call("quick", "register", {{"shortcuts", {"Alt+Q"}}, {"handler", {{"$channel", 2}}}}), ok(nullptr));
  // Drops the replies to the registrations, so later reads hold only presses.
  channel_messages("main");
  channel_messages("quick");

  // key reports whether the shortcut is grabbed. Each press and each release becomes one message,
  // indexed from 0 per channel: 0, 1 and 2 here.
  ASSERT_TRUE(backend->hotkey_service.key("Control+Shift+Space", KeyState::Pressed));
  ASSERT_TRUE(backend->hotkey_service.key("Control+Shift+Space", KeyState::Released));
  ASSERT_TRUE(backend->hotkey_service.key("Control+Shift+Space", KeyState::Pressed));
  EXPECT_EQ(
      channel_messages("main"),
      (std::vector<Json>{
          {{"channel", 5}, {"index", 0}, {"message", {{"shortcut", "Control+Shift+Space"}, {"state", "Pressed"}}}},
          {{"channel", 5}, {"index", 1}, {"message", {{"shortcut", "Control+Shift+Space"}, {"state", "Released"}}}},
          {{"channel", 5}, {"index", 2}, {"message", {{"shortcut", "Control+Shift+Space"}, {"state", "Pressed"}}}}}));
  EXPECT_TRUE(channel_messages("quick").empty());

  // Without a state argument, key delivers a press, as the Pressed message shows.
  ASSERT_TRUE(backend->hotkey_service.key("Alt+Q"));
  EXPECT_EQ(
      channel_messages("quick"),
      (std::vector<Json>{{{"channel", 2}, {"index", 0}, {"message", {{"shortcut", "Alt+Q"}, {"state", "Pressed"}}}}}));
  EXPECT_TRUE(channel_messages("main").empty());

  // Unregistered: the grab is gone and nothing more arrives.
  ASSERT_EQ(call("main", "unregister", {{"shortcuts", "Control+Shift+Space"}}), ok(nullptr));
  // After unregister, key reports false and main receives nothing more.
  EXPECT_FALSE(backend->hotkey_service.key("Control+Shift+Space"));
  EXPECT_TRUE(channel_messages("main").empty());
}

TEST_F(GlobalShortcut, APagesShortcutsGoWhenItsDocumentEnds) {
  build();
  ASSERT_EQ(call("main", "register", {{"shortcuts", {"Alt+M", "Alt+N"}}, {"handler", kChannel}}), ok(nullptr));
  ASSERT_EQ(call("quick", "register", {{"shortcuts", "Alt+Q"}, {"handler", kChannel}}), ok(nullptr));
  ASSERT_EQ(backend->hotkey_service.grabbed(), (std::vector<std::string>{"Alt+M", "Alt+N", "Alt+Q"}));

  // A reload of main gives back main's shortcuts only; the new document registers them again.
  page("main").navigate();
  EXPECT_EQ(backend->hotkey_service.grabbed(), (std::vector<std::string>{"Alt+Q"}));
  EXPECT_EQ(call("main", "is_registered", {{"shortcut", "Alt+M"}}), ok(false));
  EXPECT_EQ(call("main", "register", {{"shortcuts", "Alt+M"}, {"handler", kChannel}}), ok(nullptr));
  // Drops the register reply, so the count below is the press alone.
  page("main").page_messages.clear();
  ASSERT_TRUE(backend->hotkey_service.key("Alt+M"));
  EXPECT_EQ(channel_messages("main").size(), 1u);

  // A window's end gives back what its page registered.
  ASSERT_TRUE(page("quick").destroy());
  EXPECT_EQ(backend->hotkey_service.grabbed(), (std::vector<std::string>{"Alt+M"}));
  EXPECT_EQ(call("main", "register", {{"shortcuts", "Alt+Q"}, {"handler", kChannel}}), ok(nullptr));

  // The application's end gives back the rest while the back-end is still there.
  app.reset();
}

TEST_F(GlobalShortcut, ADesktopWithoutGlobalShortcutsFailsRegisterSayingWhy) {
  build();
  // The unavailable text is placed in the register error after the quoted shortcut.
  backend->hotkey_service.unavailable = "global shortcuts are not available in a Wayland session";
  EXPECT_EQ(call("main", "register", {{"shortcuts", "CommandOrControl+Shift+Space"}, {"handler", kChannel}}),
            err(R"(cannot register the shortcut "CommandOrControl+Shift+Space": global shortcuts are not available )"
                R"(in a Wayland session)"));

  // A rebuild without hotkeys makes register fail with the platform reason, while is_registered,
  // unregister and unregister_all succeed with nothing to do.
  build(false);
  EXPECT_EQ(call("main", "register", {{"shortcuts", "Alt+Q"}, {"handler", kChannel}}),
            err(R"(cannot register the shortcut "Alt+Q": global shortcuts are not available on this platform)"));
  EXPECT_EQ(call("main", "is_registered", {{"shortcut", "Alt+Q"}}), ok(false));
  EXPECT_EQ(call("main", "unregister", {{"shortcuts", "Alt+Q"}}), ok(nullptr));
  EXPECT_EQ(call("main", "unregister_all", Json::object()), ok(nullptr));
}

}  // namespace
}  // namespace shell
