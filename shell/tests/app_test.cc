/*
 * Tests the application builder, the app's setup step, the command bridge's single calls and host
 * events, all on the headless back-end, so no real window or web engine is needed. Each test
 * builds an App from Builder::with_defaults() with a context from context_with_main. That context
 * declares one window labelled main, gives plugin settings only to beta, and hands a grant list to
 * a FakeAuthority that decides which command each window may call. Tests then drive pages through
 * the HeadlessWindow objects the back-end keeps in created, in creation order. They send text with
 * send_from_page and read what came back in page_messages.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/z85.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/tests/fake_authority.h"

namespace shell {
namespace {

// Grants are (command, window label) pairs for FakeAuthority. A call from a window lacking the
// pair is answered with a "not allowed by ACL" error, as the bridge cases below show.
ShellContext context_with_main(std::set<std::pair<std::string, std::string>> grants = {}) {
  ShellContext context;
  context.identifier = "com.example.test";
  context.protocol_name = "tolmerik";
  context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
  WindowConfig main;
  main.label = "main";
  context.windows.push_back(main);
  // Settings are keyed by plugin name. beta receives {"x":1}, and a plugin without an entry, such
  // as alpha, sees null, which the registration-order test checks.
  context.plugin_settings = Json{{"beta", {{"x", 1}}}};
  context.authority = std::make_unique<testing::FakeAuthority>(std::move(grants));
  return context;
}

TEST(Builder, InitialisesPluginsInRegistrationOrderWithTheirSettings) {
  std::vector<std::string> order;
  auto record = [&](std::string tag) {
    // order is captured by reference and must outlive build, which runs these init functions. tag
    // is captured by value because the outer lambda's parameter is gone once record returns.
    return [&order, tag](App&, PluginHandle handle) {
      order.push_back(tag + ":" + handle.name + "=" + handle.settings.dump());
      return common::ok();
    };
  };
  // Registering alpha twice keeps its first position but uses the later init function. The
  // expected order is therefore second:alpha before b:beta, and the first function never runs.
  auto app = Builder::with_defaults()
                 .backend(std::make_unique<HeadlessBackend>())
                 .plugin({"alpha", {}, record("first"), ""})
                 .plugin({"beta", {}, record("b"), ""})
                 .plugin({"alpha", {}, record("second"), ""})  // replaces the first registration
                 .build(context_with_main());
  ASSERT_TRUE(app);
  EXPECT_EQ(order, (std::vector<std::string>{"second:alpha=null", "b:beta={\"x\":1}"}));
}

TEST(Builder, TheFirstFailingPluginStopsTheBuild) {
  bool later_ran = false;
  auto app =
      Builder::with_defaults()
          .backend(std::make_unique<HeadlessBackend>())
          .plugin({"broken", {}, [](App&, PluginHandle) { return common::Status(common::fail("no device")); }, ""})
          .plugin({"later",
                   {},
                   [&](App&, PluginHandle) {
                     later_ran = true;
                     return common::ok();
                   },
                   ""})
          .build(context_with_main());
  // build returns an error instead of an App. The message wraps the plugin's own text with its
  // name, and later never runs because initialisation stops at the first failure.
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "plugin broken failed to initialise: no device");
  EXPECT_FALSE(later_ran);
}

TEST(Builder, InvokeKeyIsTwentyZ85CharactersAndNewEachRun) {
  const auto a = Builder::with_defaults();
  const auto b = Builder::with_defaults();
  // Z85 writes each 4 bytes as 5 characters, so 20 characters carry 16 bytes. Two builders must
  // produce different keys, so the key is made per builder.
  EXPECT_EQ(a.invoke_key().size(), 20u);
  EXPECT_EQ(a.invoke_key().find_first_not_of(common::kZ85Alphabet), std::string::npos);
  EXPECT_NE(a.invoke_key(), b.invoke_key());
  // The init script must embed the key as a quoted string and the fetch command's name as JSON
  // text, and it must hold no __TOLMERIK_ text at all.
  EXPECT_NE(a.init_script().find("\"" + a.invoke_key() + "\""), std::string::npos);
  EXPECT_NE(a.init_script().find(Json(std::string(kChannelFetchCommand)).dump()), std::string::npos);
  EXPECT_EQ(a.init_script().find("__TOLMERIK_"), std::string::npos);
}

TEST(App, SetupStepRunsAfterConfiguredWindowsExist) {
  auto backend = std::make_unique<HeadlessBackend>();
  bool main_existed = false;
  auto app = Builder::with_defaults()
                 .backend(std::move(backend))
                 .setup([&](App& a) {
                   main_existed = a.get_webview_window("main") != nullptr;
                   // exit(7) inside setup makes run return that code, so the test ends without
                   // driving a loop that would otherwise keep running.
                   a.exit(7);
                   return common::ok();
                 })
                 .build(context_with_main());
  ASSERT_TRUE(app);
  EXPECT_EQ((*app)->run(), 7);
  EXPECT_TRUE(main_existed);
}

TEST(App, FailingSetupStepEndsTheProcessWithItsMessage) {
  // A failing setup is not returned to the caller: the process exits with code 101 and writes
  // "Failed to setup app: " plus the message to stderr, so only a death test can observe it.
  EXPECT_EXIT(
      {
        auto app = Builder::with_defaults()
                       .backend(std::make_unique<HeadlessBackend>())
                       .setup([](App&) { return common::Status(common::fail("no scheme")); })
                       .build(context_with_main());
        (void)(*app)->run();
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: no scheme");
}

// One message sent from the page and the exact reply it must produce.
struct BridgeCase {
  std::string message;
  std::string reply;  // empty: dropped without an answer
};

TEST(CommandBridge, AnswersByIdAndDispatchesToThePlugin) {
  auto backend = std::make_unique<HeadlessBackend>();
  auto* headless = backend.get();
  auto app = Builder::with_defaults()
                 .backend(std::move(backend))
                 .plugin({"echo",
                          [](Invocation& call) -> std::optional<CommandResult> {
                            // Returning nullopt without taking a later answer leaves the call
                            // unhandled, which the bridge reports as "Command other not found".
                            if (call.name != "say") return std::nullopt;
                            // The value echoed is the args as received. The id 9 case shows a
                            // message without args reaching the plugin as an empty object.
                            return CommandResult(call.args);
                          },
                          {},
                          ""})
                 .build(context_with_main(
                     {{"plugin:echo|say", "main"}, {"plugin:echo|other", "main"}, {"plugin:none|x", "main"}}));
  ASSERT_TRUE(app);
  // A default WindowConfig opens the window the grants accept as main, and created.at(0) points to
  // it.
  ASSERT_TRUE((*app)->create_window(WindowConfig{}));
  HeadlessWindow& page = *headless->created.at(0);
  const std::string key = (*app)->invoke_key();
  // Answered cases carry the call's id and ok, plus either value or error. A missing plugin, a
  // command the plugin rejects and a command without a grant give three different errors. A wrong
  // or missing key, text that is not JSON, a non-object and a text id are dropped silently. A
  // numeric id with a non-text cmd is still answered with an error.
  const BridgeCase cases[] = {
      {R"({"id":1,"cmd":"plugin:echo|say","args":{"a":1},"key":")" + key + "\"}",
       R"({"id":1,"ok":true,"value":{"a":1}})"},
      {R"({"id":9,"cmd":"plugin:echo|say","key":")" + key + "\"}", R"({"id":9,"ok":true,"value":{}})"},
      {R"({"id":2,"cmd":"plugin:echo|other","key":")" + key + "\"}",
       R"({"error":"Command other not found","id":2,"ok":false})"},
      {R"({"id":3,"cmd":"plugin:none|x","key":")" + key + "\"}",
       R"({"error":"plugin none not found","id":3,"ok":false})"},
      {R"({"id":4,"cmd":"plugin:echo|secret","key":")" + key + "\"}",
       R"({"error":"Command plugin:echo|secret not allowed by ACL","id":4,"ok":false})"},
      {R"({"id":5,"cmd":"plugin:echo|say","key":"wrong"})", ""},
      {R"({"id":6,"cmd":"plugin:echo|say"})", ""},
      {"not json", ""},
      {R"([1,2])", ""},
      {R"({"id":"7","cmd":"x","key":")" + key + "\"}", ""},
      {R"({"id":8,"cmd":5,"key":")" + key + "\"}",
       R"({"error":"invalid bridge message: cmd must be a text","id":8,"ok":false})"},
  };
  for (const auto& c : cases) {
    // Clearing before each send lets a case see only its own reply. Replies compare as parsed
    // JSON, so key order in the expected text does not matter.
    page.page_messages.clear();
    page.send_from_page(c.message);
    if (c.reply.empty()) {
      EXPECT_TRUE(page.page_messages.empty()) << c.message;
    } else {
      ASSERT_EQ(page.page_messages.size(), 1u) << c.message;
      EXPECT_EQ(Json::parse(page.page_messages[0]), Json::parse(c.reply)) << c.message;
    }
  }
}

// The invoke key is the run's secret: a call with a wrong key gets no answer, and neither the
// run's key nor the one received is written anywhere.
TEST(CommandBridge, DropsAWrongInvokeKeyWithoutAnswerAndWithoutWritingAnyKey) {
  auto backend = std::make_unique<HeadlessBackend>();
  auto* headless = backend.get();
  bool ran = false;
  auto app = Builder::with_defaults()
                 .backend(std::move(backend))
                 .plugin({"echo",
                          [&](Invocation&) -> std::optional<CommandResult> {
                            ran = true;
                            return CommandResult(Json(nullptr));
                          },
                          {},
                          ""})
                 .build(context_with_main({{"plugin:echo|say", "main"}}));
  ASSERT_TRUE(app);
  ASSERT_TRUE((*app)->create_window(WindowConfig{}));
  HeadlessWindow& page = *headless->created.at(0);
  const std::string key = (*app)->invoke_key();
  std::string near_miss = key;
  // Changing only the last character gives a key of the right length that differs in one place.
  // The other tries are too short, doubled and unrelated.
  near_miss.back() = near_miss.back() == 'a' ? 'b' : 'a';
  for (const std::string& wrong : {near_miss, key.substr(0, 10), key + key, std::string("WRONGKEY")}) {
    ::testing::internal::CaptureStderr();
    page.send_from_page(Json{{"id", 1}, {"cmd", "plugin:echo|say"}, {"key", wrong}}.dump());
    // stderr is captured around each send so the test can check that the drop is logged while
    // neither the run's key (checked by its first 8 characters) nor the wrong key appears in the
    // log.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // page_messages is never cleared in this loop, so it must stay empty across all four tries,
    // and ran staying false shows that no try reached the plugin.
    EXPECT_TRUE(page.page_messages.empty());
    EXPECT_FALSE(ran);
    EXPECT_NE(log.find("dropped a call with a wrong invoke key"), std::string::npos) << log;
    EXPECT_EQ(log.find(key.substr(0, 8)), std::string::npos) << log;
    EXPECT_EQ(log.find(wrong), std::string::npos) << log;
  }
}

TEST(App, HostEventsReachOnlyRegisteredListeners) {
  auto backend = std::make_unique<HeadlessBackend>();
  auto* headless = backend.get();
  auto app = Builder::with_defaults().backend(std::move(backend)).build(context_with_main());
  ASSERT_TRUE(app);
  WindowConfig quick;
  quick.label = "quick";
  ASSERT_TRUE((*app)->create_window(WindowConfig{}));
  ASSERT_TRUE((*app)->create_window(quick));
  EXPECT_FALSE((*app)->create_window(quick));  // labels are unique
  Window* main = (*app)->get_webview_window("main");
  ASSERT_NE(main, nullptr);
  (*app)->listen(*main, Listener{"deep-link://new-url", 7, EventTarget{}});
  EXPECT_TRUE((*app)->has_listener(EventTarget{}, "deep-link://new-url"));
  EXPECT_FALSE((*app)->has_listener(EventTarget{EventTarget::Kind::Window, "quick"}, "deep-link://new-url"));
  (*app)->emit("deep-link://new-url", Json::array({"tolmerik://auth"}));
  ASSERT_EQ(headless->created[0]->page_messages.size(), 1u);
  EXPECT_EQ(Json::parse(headless->created[0]->page_messages[0]),
            (Json{{"event", "deep-link://new-url"}, {"handlers", {7}}, {"payload", {"tolmerik://auth"}}}));
  EXPECT_TRUE(headless->created[1]->page_messages.empty());

  // A new document of the page starts with no listeners.
  headless->created[0]->navigate();
  (*app)->emit("deep-link://new-url", Json::array({"tolmerik://again"}));
  // After navigate, main's new document has no listener, so the second emit adds no message and
  // the count stays at 1.
  EXPECT_EQ(headless->created[0]->page_messages.size(), 1u);
}

}  // namespace
}  // namespace shell
