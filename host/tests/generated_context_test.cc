/*
 * Checks generated_context, which builds the application context (configuration, icons, package
 * info, page files, command authority) from the embedded page files. It then checks
 * into_shell_context, which moves that context into the shell's form, and shows the result is
 * enough to build an app on the headless back-end.
 */
#include "host/src/context/generated_context.h"

#include <gtest/gtest.h>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"

namespace host {
namespace {

// This test executable has no icon resource, so it also shows a start without one.
TEST(GeneratedContext, ConfigurationAndIconsOfAnExecutableWithoutIconResource) {
  auto context = generated_context(embedded_page_files());
  // On failure the error's message is printed, so a broken context says why.
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->config.product_name, "Tolmerik");
  EXPECT_EQ(context->config.app.windows, make_app_config().app.windows);
  EXPECT_EQ(context->config.plugins, make_app_config().plugins);
  EXPECT_FALSE(context->default_window_icon);
  EXPECT_FALSE(context->app_icon);
  EXPECT_FALSE(context->tray_icon);
  EXPECT_EQ(context->package_info.name, "Tolmerik");
  // Expects version 1.17.0 with both trailing strings empty.
  EXPECT_EQ(context->package_info.version, (SemanticVersion{1, 17, 0, "", ""}));
  EXPECT_EQ(context->page_files.stored_entries().size(), embedded_page_files().stored_entries().size());
  ASSERT_NE(context->command_authority, nullptr);
  EXPECT_FALSE(context->command_authority->checks_app_commands());
}

// The authority grants a command only to the window labels the ACL lists: get_current only to
// "main", and start_dragging not to "main" (the grant table gives it to "quick" only).
TEST(GeneratedContext, AuthorityChecksCommandsByTheSendingWindow) {
  auto context = generated_context(embedded_page_files());
  ASSERT_TRUE(context);
  struct Case {
    std::string command, window;
    bool granted;
  };
  const Case cases[] = {
      {"plugin:deep-link|get_current", "main", true},
      {"plugin:deep-link|get_current", "quick", false},
      {"plugin:window|start_dragging", "main", false},
  };
  for (const auto& c : cases) {
    // The window label fills both of the first two fields, with true and a URL on the page
    // protocol.
    const shell::CallSite site{c.window, c.window, true, "http://tolmerik-page.localhost/index.html"};
    auto decision = context->command_authority->resolve(c.command, site);
    EXPECT_EQ(decision.has_value(), c.granted) << c.command << " from " << c.window;
    if (!decision) {
      // A refusal is a JSON string naming the command.
      EXPECT_EQ(decision.error(), shell::Json("Command " + c.command + " not allowed by ACL"));
    }
  }
}

TEST(GeneratedContext, ShellTakesOverNamesWindowsSettingsIconProtocolAndAuthority) {
  auto context = generated_context(embedded_page_files());
  ASSERT_TRUE(context);
  // Set by hand because this executable has no icon resource, so the handover of an icon can be
  // seen.
  context->default_window_icon = shell::RgbaImage{{1, 2, 3, 4}, 1, 1};
  // The raw pointer is kept before the move, to show that the shell receives this same authority
  // object.
  const shell::Authority* authority = context->command_authority.get();
  shell::ShellContext shell_context = into_shell_context(std::move(*context));
  EXPECT_EQ(shell_context.identifier, "com.tolmerik.tolmerik");
  EXPECT_EQ(shell_context.product_name, "Tolmerik");
  EXPECT_EQ(shell_context.version, "1.17.0");
  ASSERT_EQ(shell_context.windows.size(), 1u);
  EXPECT_EQ(shell_context.windows[0].label, "main");
  EXPECT_EQ(shell_context.plugin_settings, make_app_config().plugins);
  EXPECT_EQ(shell_context.default_window_icon, (shell::RgbaImage{{1, 2, 3, 4}, 1, 1}));
  EXPECT_EQ(shell_context.protocol_name, "tolmerik-page");
  ASSERT_TRUE(shell_context.protocol);
  // A request for the protocol's root is answered with the bytes of /index.html.
  const shell::ProtocolResponse index =
      shell_context.protocol({"http://tolmerik-page.localhost/", "http://tolmerik-page.localhost"});
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, embedded_page_files().lookup("/index.html"));
  EXPECT_EQ(shell_context.authority.get(), authority);

  auto app = shell::Builder::with_defaults()
                 .backend(std::make_unique<shell::HeadlessBackend>())
                 .build(std::move(shell_context));
  EXPECT_TRUE(app);
}

}  // namespace
}  // namespace host
