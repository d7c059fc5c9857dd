/*
 * Tests the deep-link state and plugin on the headless back-end. The tests cover how desktop
 * schemes are read from settings, which command lines carry a link, and which texts may be
 * registered as schemes. They also cover how a forwarded or start-up link becomes the current link
 * that the page reads with get_current and hears about through the new-url event. The pure cases
 * build a DeepLinkState directly. The fixture builds a whole app in which main may send only
 * get_current, with a listener registered straight on the app. Start arguments must be stored with
 * platform::remember_arguments before build for the start link to be seen.
 */
#include <gtest/gtest.h>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/deep_link/deep_link_plugin.h"
#include "shell/tests/fake_authority.h"

namespace shell {
namespace {

// One desktop scheme; the mobile part plays no role in desktop_schemes, as the cases below show.
const Json kSettings = Json::parse(
    R"({"desktop":{"schemes":["tolmerik"]},"mobile":[{"appLink":false,"host":"auth","scheme":["tolmerik"]}]})");

TEST(DeepLinkSettings, DesktopIsOneEntryOrAList) {
  struct Case {
    std::string settings;
    std::vector<std::string> schemes;
  };
  // desktop may be one record or a list of records whose schemes are joined in order. Entries that
  // are not records, schemes that are not lists and non-text scheme items are skipped. Null
  // settings, a top-level array or a bare text give no schemes.
  const std::vector<Case> cases = {
      {R"(null)", {}},
      {R"({"desktop":{"schemes":["tolmerik"]}})", {"tolmerik"}},
      {R"({"desktop":[{"schemes":["a","b"]},{"schemes":["c"]}]})", {"a", "b", "c"}},
      {R"({"mobile":[{"scheme":["tolmerik"]}]})", {}},
      {R"({"desktop":"tolmerik"})", {}},
      {R"({"desktop":[1,{"schemes":"a"},{"schemes":["d",2]},{}]})", {"d"}},
      {R"([{"desktop":{"schemes":["x"]}}])", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeepLinkState(Json::parse(c.settings), {}).desktop_schemes(), c.schemes) << c.settings;
}

TEST(DeepLinkRule, ExactlyOneUrlOfAConfiguredSchemeAfterTheProgramPath) {
  struct Case {
    std::vector<platform::Argument> args;
    std::optional<std::string> link;
  };
  const platform::Argument program{"/opt/tolmerik/tolmerik", true};
  // The first argument is always taken as the program path, so a link alone is refused, and after
  // it exactly one argument must be a link. The scheme is matched without case and lowered in the
  // result, surrounding whitespace is trimmed, and no // is needed after the colon. Refused cases:
  // another scheme, a longer scheme name, any second argument, an empty or unparsable text, and an
  // argument whose flag is false.
  const std::vector<Case> cases = {
      {{program, {"tolmerik://auth?code=1&state=x", true}}, "tolmerik://auth?code=1&state=x"},
      {{program, {"TOLMERIK://auth#done", true}}, "tolmerik://auth#done"},
      {{program, {" tolmerik://auth\n", true}}, "tolmerik://auth"},
      {{program, {"tolmerik:x", true}}, "tolmerik:x"},
      {{program, {"https://tolmerik.com/auth", true}}, std::nullopt},
      {{program, {"tolmerikx://auth", true}}, std::nullopt},
      {{program, {"tolmerik://a", true}, {"tolmerik://b", true}}, std::nullopt},
      {{program, {"--hidden", true}, {"tolmerik://b", true}}, std::nullopt},
      {{program}, std::nullopt},
      {{}, std::nullopt},
      {{{"tolmerik://auth", true}}, std::nullopt},
      {{program, {"not a url", true}}, std::nullopt},
      {{program, {"", true}}, std::nullopt},
      {{program, {"tolmerik://[bad", true}}, std::nullopt},
      {{program, {"tolmerik://auth\xef\xbf\xbd", false}}, std::nullopt},
  };
  const DeepLinkState state(kSettings, {});
  for (const Case& c : cases) {
    std::string shown;
    // Brackets mark each argument's bounds, so trimmed whitespace shows in a failure message.
    for (const auto& arg : c.args) shown += "[" + arg.text + "]";
    EXPECT_EQ(state.link_from_arguments(c.args), c.link) << shown;
  }
}

TEST(DeepLinkRegistration, RefusesTextsThatAreNotSchemes) {
  std::vector<std::string> registered;
  // The callback records each registration it receives. The final check shows it is called only
  // for accepted schemes.
  const DeepLinkState state(
      kSettings, [&](std::string_view scheme, std::string_view identifier, std::string_view name) {
        registered.push_back(std::string(scheme) + "@" + std::string(identifier) + "/" + std::string(name));
        return common::ok();
      });
  EXPECT_TRUE(state.register_scheme("tolmerik", "com.example.app", "Example"));
  EXPECT_TRUE(state.register_scheme("Web+t.x-1", "com.example.app", "Example"));
  // Accepted schemes start with a letter and hold only letters, digits, '+', '.' and '-'. Each
  // text here breaks that and is refused before the callback runs.
  for (std::string_view bad : {"", "1abc", "+a", "a\\b", "a/b", "a b", "a:b", "a_b", "\xc3\xa9t"})
    EXPECT_FALSE(state.register_scheme(bad, "com.example.app", "Example")) << bad;
  EXPECT_EQ(registered,
            (std::vector<std::string>{"tolmerik@com.example.app/Example", "Web+t.x-1@com.example.app/Example"}));
}

class DeepLinkPlugin : public ::testing::Test {
 protected:
  void build(Json settings) {
    ShellContext context;
    context.identifier = "com.example.app";
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    // Without settings the deep-link key is left out entirely, which
    // WithoutSettingsNothingIsForwarded relies on.
    if (!settings.is_null()) context.plugin_settings = Json{{"deep-link", std::move(settings)}};
    // Only get_current from main is granted, so the fixture can read the current link and send
    // nothing else.
    context.authority = std::make_unique<testing::FakeAuthority>(
        std::set<std::pair<std::string, std::string>>{{"plugin:deep-link|get_current", "main"}});
    auto backend = std::make_unique<HeadlessBackend>();
    headless_ = backend.get();
    auto built = Builder::with_defaults()
                     .backend(std::move(backend))
                     .plugin(make_deep_link_plugin({}))
                     .build(std::move(context));
    ASSERT_TRUE(built);
    app_ = std::move(*built);
    ASSERT_TRUE(app_->create_window(WindowConfig{}));
    page_ = headless_->created.at(0);
    // Handler 1 listens in main for new-url events, so forwarded links show up in page_messages.
    app_->listen(*app_->get_webview_window("main"), Listener{"deep-link://new-url", 1, {}});
  }
  Json get_current() {
    // The log is cleared, and exactly one reply must be there without running pending work. A
    // reply deferred to a later turn of the loop would fail this check.
    page_->page_messages.clear();
    page_->send_from_page(R"({"id":9,"cmd":"plugin:deep-link|get_current","args":{},"key":")" + app_->invoke_key() +
                          "\"}");
    EXPECT_EQ(page_->page_messages.size(), 1u);
    const Json reply = Json::parse(page_->page_messages.at(0));
    EXPECT_EQ(reply["ok"], true);
    return reply["value"];
  }
  HeadlessBackend* headless_ = nullptr;
  HeadlessWindow* page_ = nullptr;
  std::unique_ptr<App> app_;
};

TEST_F(DeepLinkPlugin, ForwardedLinkReplacesTheCurrentOneAndReachesEveryPage) {
  build(kSettings);
  EXPECT_EQ(get_current(), Json(nullptr));
  auto* state = app_->try_state<DeepLinkState>();
  ASSERT_NE(state, nullptr);
  page_->page_messages.clear();
  // The first argument is again the program path. The event carries the link in a list, the same
  // list get_current returns.
  EXPECT_TRUE(forward_deep_link(*app_, *state, {"/opt/t", "tolmerik://auth?code=1"}));
  ASSERT_EQ(page_->page_messages.size(), 1u);
  EXPECT_EQ(Json::parse(page_->page_messages[0]),
            (Json{{"event", "deep-link://new-url"}, {"handlers", {1}}, {"payload", {"tolmerik://auth?code=1"}}}));
  EXPECT_EQ(get_current(), Json::array({"tolmerik://auth?code=1"}));

  page_->page_messages.clear();
  // Refused argument lists send no event and leave the current link unchanged.
  EXPECT_FALSE(forward_deep_link(*app_, *state, {"/opt/t", "mailto:a@b.c"}));
  EXPECT_FALSE(forward_deep_link(*app_, *state, {"/opt/t"}));
  EXPECT_TRUE(page_->page_messages.empty());
  EXPECT_EQ(get_current(), Json::array({"tolmerik://auth?code=1"}));

  // A newer link replaces the current one rather than being added to it.
  EXPECT_TRUE(forward_deep_link(*app_, *state, {"/opt/t", "tolmerik://auth?code=2"}));
  EXPECT_EQ(get_current(), Json::array({"tolmerik://auth?code=2"}));
}

TEST_F(DeepLinkPlugin, WithoutSettingsNothingIsForwarded) {
  build(nullptr);
  auto* state = app_->try_state<DeepLinkState>();
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->has_settings());
  page_->page_messages.clear();
  EXPECT_FALSE(forward_deep_link(*app_, *state, {"/opt/t", "tolmerik://auth"}));
  EXPECT_TRUE(page_->page_messages.empty());
  EXPECT_EQ(get_current(), Json(nullptr));
}

#ifndef _WIN32  // Windows reads the system's own command line, which a test cannot set.
TEST_F(DeepLinkPlugin, AStartThroughTheSchemeMakesTheCurrentLink) {
  char program[] = "/opt/t";
  char link[] = "tolmerik://auth?code=3";
  char* argv[] = {program, link};
  // The fake command line is stored before build so the new app sees it at start.
  platform::remember_arguments(2, argv);
  build(kSettings);
  EXPECT_EQ(get_current(), Json::array({"tolmerik://auth?code=3"}));

  // With this byte added, the argument is not taken as a link, and the rebuilt app has no current
  // link.
  char invalid[] = "tolmerik://auth\xff";
  char* argv_invalid[] = {program, invalid};
  platform::remember_arguments(2, argv_invalid);
  build(kSettings);
  EXPECT_EQ(get_current(), Json(nullptr));
  // Clearing the stored arguments keeps them from reaching later tests.
  platform::remember_arguments(0, nullptr);
}
#endif

}  // namespace
}  // namespace shell
