// The check as a page meets it: calls posted through the bridge of a running application that
// holds this application's authority, from windows with different labels and pages at different
// addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/src/acl/command_authority.h"
#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/plugins/opener/opener_plugin.h"

namespace {

using shell::Json;

constexpr std::string_view kGranted = "";

class CommandCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<shell::HeadlessBackend>();
    headless_ = backend.get();
    shell::ShellContext context;
    context.protocol_name = "tolmerik";
    context.protocol = [](const shell::ProtocolRequest&) { return shell::ProtocolResponse{}; };
    context.authority =
        std::make_unique<host::CommandAuthority>(host::build_command_authority(host::build_permission_catalogue()));
    shell::Builder builder = shell::Builder::with_defaults();
    builder.backend(std::move(backend));
    // Stand-ins that run every command; tolmerik-widget stays unregistered and updater handles nothing.
    for (const char* name : {"app", "autostart", "deep-link", "event", "global-shortcut", "image", "menu",
                             "notification", "path", "resources", "tray", "webview", "window"}) {
      builder.plugin(
          {name, [](shell::Invocation&) -> std::optional<shell::CommandResult> { return Json("ran"); }, {}, ""});
    }
    builder.plugin(
        {"updater", [](shell::Invocation&) -> std::optional<shell::CommandResult> { return std::nullopt; }, {}, ""});
    builder.plugin(shell::make_opener_plugin([this](std::string_view url) {
      opened_.emplace_back(url);
      return common::ok();
    }));
    auto app = std::move(builder).build(std::move(context));
    ASSERT_TRUE(app);
    app_ = std::move(*app);
    for (const char* label : {"main", "quick", "notes", "Main"}) {
      shell::WindowConfig config;
      config.label = label;
      ASSERT_TRUE(app_->create_window(config));
    }
  }

  shell::HeadlessWindow& window(std::string_view label) {
    for (shell::HeadlessWindow* w : headless_->created)
      if (w->config().label == label) return *w;
    ADD_FAILURE() << "no window " << label;
    return *headless_->created.front();
  }

  // Posts one call from the page of `label` at `page_url` (empty: the window's own page) and
  // returns the bridge's answer; null when none came.
  Json call(std::string_view command, std::string_view label, std::string_view page_url = {},
            Json args = Json::object()) {
    shell::HeadlessWindow& page = window(label);
    page.page_messages.clear();
    const Json message{{"id", 1}, {"cmd", command}, {"args", std::move(args)}, {"key", app_->invoke_key()}};
    page.send_from_page(page_url.empty() ? page.page_url() : std::string(page_url), message.dump());
    if (page.page_messages.size() != 1) return nullptr;
    return Json::parse(page.page_messages[0]);
  }

  shell::HeadlessBackend* headless_ = nullptr;
  std::unique_ptr<shell::App> app_;
  std::vector<std::string> opened_;
};

std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

TEST_F(CommandCheck, Decisions) {
  struct Case {
    std::string_view command;
    std::string_view window;
    std::string_view page;  // empty: the window's own page
    std::string expected;   // empty: granted and run
  };
  const std::string widget_status = "plugin:tolmerik-widget|status";
  const std::string kFetchWithoutId = "invalid args `id` for the channel fetch: expected a message id";
  const Case cases[] = {
      // By the sender's label: start at login only from main.
      {"plugin:autostart|enable", "main", "", ""},
      {"plugin:autostart|enable", "quick", "", refusal("plugin:autostart|enable")},
      {"plugin:event|listen", "main", "", ""},
      {"plugin:event|listen", "quick", "", ""},
      {"plugin:app|default_window_icon", "main", "", ""},
      {"plugin:app|default_window_icon", "quick", "", refusal("plugin:app|default_window_icon")},
      {"plugin:menu|popup", "main", "", ""},
      // Another label, or main in another case, holds nothing.
      {"plugin:event|listen", "notes", "", refusal("plugin:event|listen")},
      {"plugin:event|listen", "Main", "", refusal("plugin:event|listen")},
      {"plugin:resources|close", "notes", "", refusal("plugin:resources|close")},
      // Catalogue commands that no window holds.
      {"plugin:app|exit", "main", "", refusal("plugin:app|exit")},
      {"plugin:app|exit", "quick", "", refusal("plugin:app|exit")},
      {"plugin:opener|open_path", "main", "", refusal("plugin:opener|open_path")},
      {"plugin:global-shortcut|unregister_all", "main", "", refusal("plugin:global-shortcut|unregister_all")},
      {"plugin:window|close", "main", "", refusal("plugin:window|close")},
      {"plugin:window|maximize", "quick", "", refusal("plugin:window|maximize")},
      {"plugin:window|set_always_on_top", "main", "", refusal("plugin:window|set_always_on_top")},
      {"plugin:webview|create_webview", "main", "", refusal("plugin:webview|create_webview")},
      // Only exact keys: a trailing segment refuses though plugin and command are granted.
      {"plugin:event|listen|", "main", "", refusal("plugin:event|listen|")},
      {"plugin:event|listen|x", "quick", "", refusal("plugin:event|listen|x")},
      {"plugin:event|Listen", "main", "", refusal("plugin:event|Listen")},
      // The window commands each window needs, and those it must not have.
      {"plugin:window|set_resizable", "main", "", refusal("plugin:window|set_resizable")},
      {"plugin:window|start_dragging", "main", "", refusal("plugin:window|start_dragging")},
      {"plugin:window|set_resizable", "quick", "", ""},
      {"plugin:window|start_dragging", "quick", "", ""},
      {"plugin:window|destroy", "quick", "", refusal("plugin:window|destroy")},
      {"plugin:window|unminimize", "quick", "", refusal("plugin:window|unminimize")},
      {"plugin:window|set_badge_count", "quick", "", refusal("plugin:window|set_badge_count")},
      {"plugin:webview|create_webview_window", "quick", "", refusal("plugin:webview|create_webview_window")},
      {"plugin:updater|check", "quick", "", refusal("plugin:updater|check")},
      {"plugin:tolmerik-widget|status", "quick", "", refusal(widget_status)},
      {"plugin:window|current_monitor", "quick", "", ""},
      // Own pages: the web scheme, plain or secure, on the page protocol's host, no port.
      {"plugin:event|listen", "main", "https://tolmerik.localhost/index.html", ""},
      {"plugin:event|listen", "quick", "http://TOLMERIK.localhost/index.html?quick=1", ""},
      {"plugin:event|listen", "main", "https://example.com/", refusal("plugin:event|listen")},
      {"plugin:event|listen", "quick", "http://tolmerik.localhost.example.com/", refusal("plugin:event|listen")},
      {"plugin:event|listen", "main", "http://tolmerik.localhost@example.com/", refusal("plugin:event|listen")},
      {"plugin:event|listen", "main", "http://tolmerik.localhost:8080/", refusal("plugin:event|listen")},
      {"plugin:event|listen", "main", "ws://tolmerik.localhost/", refusal("plugin:event|listen")},
      {"plugin:event|listen", "main", "about:blank", refusal("plugin:event|listen")},
      {"plugin:event|listen", "main", "not a url", refusal("plugin:event|listen")},
      // The application's own commands: unchecked from own pages, where none exists; checked
      // from remote pages.
      {"version", "main", "", "Command version not found"},
      {"version", "notes", "", "Command version not found"},
      {"version", "main", "https://example.com/", refusal("version")},
      {"", "main", "", "Command  not found"},
      // The channel fetch passes the check from any page, then wants the id of a held message.
      {shell::kChannelFetchCommand, "main", "", kFetchWithoutId},
      {shell::kChannelFetchCommand, "notes", "", kFetchWithoutId},
      {shell::kChannelFetchCommand, "quick", "https://example.com/", kFetchWithoutId},
      // Dispatch after a grant.
      {"plugin:tolmerik-widget|status", "main", "", "plugin tolmerik-widget not found"},
      {"plugin:updater|check", "main", "", "Command check not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.window) + " at " + std::string(c.page));
    const Json reply = call(c.command, c.window, c.page);
    ASSERT_TRUE(reply.is_object());
    if (c.expected.empty()) {
      EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", true}, {"value", "ran"}}));
    } else {
      EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", false}, {"error", c.expected}}));
    }
  }
}

// The sender decides, never the window a command names.
TEST_F(CommandCheck, CommandsNamingAnotherWindowAreCheckedForTheSender) {
  for (const char* command : {"plugin:window|show", "plugin:window|hide", "plugin:window|destroy"}) {
    EXPECT_EQ(call(command, "main", {}, Json{{"label", "quick"}})["ok"], true) << command;
    EXPECT_EQ(call(command, "notes", {}, Json{{"label", "main"}})["error"], refusal(command)) << command;
  }
}

TEST_F(CommandCheck, OpenUrlOpensOnlyUrlsOfTheOpenersScope) {
  struct Case {
    Json args;
    std::string error;  // empty: opened
  };
  const Case cases[] = {
      {{{"url", "mailto:team@example.com"}}, ""},
      {{{"url", "tel:+441234567"}}, ""},
      {{{"url", "http://example.com"}}, ""},
      {{{"url", "https://example.com/a/b\\c?d=/e#f"}}, ""},
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "ftp://example.com/"}}, "Not allowed to open url ftp://example.com/"},
      {{{"url", "HTTPS://example.com/"}}, "Not allowed to open url HTTPS://example.com/"},
      {{{"url", "https://example.com/"}, {"with", "firefox"}}, "Not allowed to open url https://example.com/"},
      {{{"url", 5}}, "invalid args `url` for command `open_url`: expected a text"},
      {Json::array({"https://example.com/"}), "invalid args `url` for command `open_url`: expected a text"},
  };
  std::vector<std::string> expected_opened;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Json reply = call("plugin:opener|open_url", "main", {}, c.args);
    if (c.error.empty()) {
      EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
      expected_opened.push_back(c.args["url"]);
    } else {
      EXPECT_EQ(reply, (Json{{"id", 1}, {"ok", false}, {"error", c.error}}));
    }
  }
  EXPECT_EQ(opened_, expected_opened);
  EXPECT_EQ(call("plugin:opener|open_url", "quick", {}, Json{{"url", "https://example.com/"}})["error"],
            refusal("plugin:opener|open_url"));
  EXPECT_EQ(opened_.size(), expected_opened.size());
}

// Granted to main, but this desktop does not show items in their folder.
TEST_F(CommandCheck, RevealItemInDirIsGrantedAndAnsweredAsNotSupported) {
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", "main", {}, Json{{"paths", {"/home/u/a.txt"}}}),
            (Json{{"id", 1},
                  {"ok", false},
                  {"error", "the command plugin:opener|reveal_item_in_dir is not supported on this platform"}}));
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", "quick", {}, Json::object())["error"],
            refusal("plugin:opener|reveal_item_in_dir"));
}

}  // namespace
