/*
 * Tests host::CommandAuthority, which decides whether a command key sent from a call site (window
 * label, web view label, own-page flag, page URL) is granted. resolve returns either the number of
 * matching entries with their scope ids, or the refusal text as Json. Part of the suite checks the
 * application's real table, built once and shared. The rest checks a hand-made table with denials,
 * remote contexts, web-view patterns and scopes. command_scope and global_scope parse their values
 * on first use and cache them, and the parsed_* counters make that caching observable.
 */
#include "host/src/acl/command_authority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using host::CommandAuthority;
using host::GrantEntry;
using host::GrantTable;
using shell::CallSite;
using shell::Json;
using ::testing::ElementsAre;

constexpr std::string_view kOwnPage = "http://tolmerik.localhost/index.html";

// A function-local static, so every test in this binary shares one instance; a test that counts
// parsing builds its own.
CommandAuthority& authority() {
  static CommandAuthority built = host::build_command_authority(host::build_permission_catalogue());
  return built;
}

// Window and web view get the same label, and the page is marked as the application's own.
CallSite own_site(std::string_view label) { return CallSite{label, label, true, kOwnPage}; }

std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// `compile` is dereferenced, so `window` must be a valid pattern. The context defaults to own
// pages, and no scope id is set unless one is given.
GrantEntry entry_for(std::string_view window, host::PageContext context = host::PageContext::own(),
                     std::optional<std::uint64_t> scope_id = std::nullopt) {
  GrantEntry entry;
  entry.context = std::move(context);
  entry.windows.push_back(*common::GlobPattern::compile(window));
  entry.scope_id = scope_id;
  return entry;
}

TEST(CommandAuthority, CarriesTheCatalogueAndTheTableWithTheSwitchOff) {
  // Counts of the real table: 17 manifests and 139 granted keys, with no denials, no command
  // scopes, one global scope, and application commands left unchecked.
  EXPECT_EQ(authority().catalogue().manifests().size(), 17u);
  EXPECT_EQ(authority().allowed().size(), 139u);
  EXPECT_TRUE(authority().denied().empty());
  EXPECT_TRUE(authority().command_scopes().empty());
  EXPECT_EQ(authority().global_scopes().size(), 1u);
  EXPECT_FALSE(authority().checks_app_commands());
}

// Every granted key, held against every label: main lacks exactly two, quick exactly these forty,
// and any other label (a case variant of main included) gets nothing.
TEST(CommandAuthority, SweepOverEveryKeyAndLabel) {
  const std::set<std::string> main_lacks = {"plugin:window|set_resizable", "plugin:window|start_dragging"};
  std::set<std::string> quick_lacks = {"plugin:app|default_window_icon",
                                       "plugin:deep-link|get_current",
                                       "plugin:global-shortcut|is_registered",
                                       "plugin:global-shortcut|register",
                                       "plugin:global-shortcut|unregister",
                                       "plugin:opener|open_url",
                                       "plugin:opener|reveal_item_in_dir",
                                       "plugin:webview|create_webview_window",
                                       "plugin:window|destroy",
                                       "plugin:window|set_badge_count",
                                       "plugin:window|unminimize"};
  for (const char* c : {"disable", "enable", "is_enabled"}) quick_lacks.insert(std::string("plugin:autostart|") + c);
  for (const char* c : {"check", "download", "download_and_install", "install"})
    quick_lacks.insert(std::string("plugin:updater|") + c);
  for (const char* c : {"link", "refresh", "status", "team", "unlink"})
    quick_lacks.insert(std::string("plugin:tolmerik-widget|") + c);
  for (const auto& [key, list] : authority().allowed())
    if (key.starts_with("plugin:notification|")) quick_lacks.insert(key);
  // 11 listed keys, 3 autostart, 4 updater and 5 widget keys make 23, so the table must hold 17
  // notification keys to reach 40.
  ASSERT_EQ(quick_lacks.size(), 40u);

  std::map<std::string, int> granted;
  for (const auto& [key, list] : authority().allowed()) {
    for (const char* label : {"main", "quick", "notes", "Main", "QUICK", "main2", ""}) {
      auto decision = authority().resolve(key, own_site(label));
      if (decision) {
        ++granted[label];
        // Every granted decision comes from at least one entry; scope_ids are empty because the
        // real table has no command scopes.
        EXPECT_GE(decision->count, 1u);
        EXPECT_TRUE(decision->scope_ids.empty());
      } else {
        EXPECT_EQ(decision.error(), Json(refusal(key)));
      }
      const bool expected = (std::string_view(label) == "main" && !main_lacks.contains(key)) ||
                            (std::string_view(label) == "quick" && !quick_lacks.contains(key));
      EXPECT_EQ(decision.has_value(), expected) << key << " from " << label;
    }
  }
  // 139 keys less 2 gives 137 for main, and 139 less 40 gives 99 for quick; every other label,
  // including "Main" and "", is absent.
  EXPECT_EQ(granted, (std::map<std::string, int>{{"main", 137}, {"quick", 99}}));
}

TEST(CommandAuthority, RepeatedEntriesAreAllAcceptedInTableOrder) {
  const std::pair<std::string_view, std::size_t> main_cases[] = {{"plugin:menu|popup", 2},
                                                                 {"plugin:tray|new", 2},
                                                                 {"plugin:window|is_visible", 2},
                                                                 {"plugin:window|inner_size", 1}};
  for (const auto& [key, count] : main_cases)
    EXPECT_EQ(authority().resolve(key, own_site("main"))->count, count) << key;
  EXPECT_EQ(authority().resolve("plugin:window|inner_size", own_site("quick"))->count, 2u);
}

// Only a key's exact text is a key: a trailing segment, a changed case or stray spaces refuse.
TEST(CommandAuthority, TextsThatAreNotExactlyAKeyAreRefused) {
  for (std::string_view command : {"plugin:event|listen|", "plugin:event|listen|extra", "plugin:event||listen",
                                   "plugin:Event|listen", "plugin:event|listen ", " plugin:event|listen",
                                   "plugin:event", "plugin:", "event|listen", "core:event|listen", ""}) {
    auto decision = authority().resolve(command, own_site("main"));
    ASSERT_FALSE(decision) << command;
    // The refusal repeats the exact text sent, so the empty command gives "Command  not allowed by
    // ACL".
    EXPECT_EQ(decision.error(), Json(refusal(command)));
  }
}

TEST(CommandAuthority, RemotePagesGetNoOwnPageGrant) {
  for (std::string_view label : {"main", "quick"}) {
    // The own-page flag is false and the URL is remote; every grant of the real table is for own
    // pages, so even main is refused.
    auto decision = authority().resolve("plugin:event|listen", CallSite{label, label, false, "https://example.com/"});
    ASSERT_FALSE(decision);
    EXPECT_EQ(decision.error(), Json(refusal("plugin:event|listen")));
  }
}

// A table this application does not have: a denial, remote-page grants, web-view patterns and
// command scopes, so those paths of the check are held to their rules too.
CommandAuthority test_authority() {
  GrantTable table;
  auto remote = host::PageContext::remote("https://*.example.com/*");
  // This denial's window pattern matches no label, yet the test expects it to refuse main, because
  // denials are matched by page context only.
  table.denied["plugin:event|emit"].push_back(entry_for("nobody-matches-this-label"));
  table.allowed["plugin:event|emit"].push_back(entry_for("main"));
  // A remote denial with pattern "main" still refuses quick on a matching remote page, while own
  // pages keep the "*" grant.
  table.denied["plugin:event|listen"].push_back(entry_for("main", *remote));
  table.allowed["plugin:event|listen"] = {entry_for("*"), entry_for("*", *remote)};
  table.allowed["plugin:event|unlisten"].push_back(entry_for("quick", *remote));
  // Main matches the first and third entries (its own name and "m*"), giving scope ids 9 then 7;
  // quick matches only the second, which has no id.
  table.allowed["plugin:fs|read"] = {entry_for("main", host::PageContext::own(), 9), entry_for("quick"),
                                     entry_for("m*", host::PageContext::own(), 7)};
  GrantEntry by_webview;
  by_webview.webviews.push_back(*common::GlobPattern::compile("preview"));
  table.allowed["plugin:fs|write"].push_back(std::move(by_webview));
  using Map = host::ScopeValue::Map;
  // The first list of each scope is allowed, the second denied; no entry refers to id 11, so it is
  // never parsed.
  table.command_scopes[7] = {{Map{{"path", "$HOME/a"}}}, {Map{{"path", "$HOME/a/secret"}}}};
  table.command_scopes[9] = {{Map{{"path", "$HOME/b"}}, Map{{"path", "$HOME/c"}}}, {}};
  table.command_scopes[11] = {{Map{{"path", "/"}}}, {}};
  table.global_scopes["fs"] = {{Map{{"path", "*"}}}, {"*.key"}};
  // The third argument turns on the check of the application's own commands, as
  // checks_app_commands shows below.
  return CommandAuthority(host::build_permission_catalogue(), std::move(table), true);
}

TEST(CommandAuthority, DenialLooksAtThePageContextOnlyAndComesFirst) {
  CommandAuthority test = test_authority();
  EXPECT_TRUE(test.checks_app_commands());
  struct Case {
    std::string_view command;
    CallSite site;
    bool granted;
  };
  const Case cases[] = {
      // Denied for own pages whatever the label, although main is granted.
      {"plugin:event|emit", own_site("main"), false},
      // Denied for remote pages of example.com whatever the label; own pages keep their grant.
      {"plugin:event|listen", CallSite{"quick", "quick", false, "https://a.example.com/x"}, false},
      {"plugin:event|listen", own_site("quick"), true},
      // A remote grant admits its pages only.
      {"plugin:event|unlisten", CallSite{"quick", "quick", false, "https://a.example.com/x"}, true},
      {"plugin:event|unlisten", CallSite{"quick", "quick", false, "https://a.example.org/x"}, false},
      {"plugin:event|unlisten", own_site("quick"), false},
      // A web-view pattern admits by the web view's label alone.
      {"plugin:fs|write", CallSite{"main", "preview", true, kOwnPage}, true},
      {"plugin:fs|write", CallSite{"preview", "main", true, kOwnPage}, false},
  };
  for (const Case& c : cases) {
    auto decision = test.resolve(c.command, c.site);
    EXPECT_EQ(decision.has_value(), c.granted) << c.command << " from " << c.site.window_label;
    if (!decision) {
      EXPECT_EQ(decision.error(), Json(refusal(c.command)));
    }
  }
}

TEST(CommandAuthority, CommandScopesComeFromTheAcceptedEntriesAndAreParsedOnce) {
  CommandAuthority test = test_authority();
  // Nothing is parsed until a scope is asked for.
  EXPECT_EQ(test.parsed_command_scopes(), 0u);
  auto from_main = test.resolve("plugin:fs|read", own_site("main"));
  ASSERT_TRUE(from_main);
  EXPECT_EQ(from_main->count, 2u);
  // Ids follow table order, not sorted order.
  EXPECT_THAT(from_main->scope_ids, ElementsAre(9u, 7u));
  for (int read = 0; read < 2; ++read) {
    auto scope = test.command_scope(*from_main);
    ASSERT_TRUE(scope);
    EXPECT_THAT(scope->allowed,
                ElementsAre(Json{{"path", "$HOME/b"}}, Json{{"path", "$HOME/c"}}, Json{{"path", "$HOME/a"}}));
    EXPECT_THAT(scope->denied, ElementsAre(Json{{"path", "$HOME/a/secret"}}));
    // On the second pass the count stays at 2, showing the parsed scopes are cached.
    EXPECT_EQ(test.parsed_command_scopes(), 2u);  // 11 is never read
  }
  // Entries without a scope id contribute nothing.
  auto from_quick = test.resolve("plugin:fs|read", own_site("quick"));
  ASSERT_TRUE(from_quick);
  // A decision with no scope ids still yields a scope, with both lists empty.
  auto empty = test.command_scope(*from_quick);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->allowed.empty());
  EXPECT_TRUE(empty->denied.empty());
}

TEST(CommandAuthority, GlobalScopesAreReadByPluginNameAndParsedOnce) {
  // A fresh authority, so the parse count starts at 0 whatever other tests did with the shared
  // one.
  CommandAuthority built = host::build_command_authority(host::build_permission_catalogue());
  EXPECT_EQ(built.parsed_global_scopes(), 0u);
  for (int read = 0; read < 2; ++read) {
    auto opener = built.global_scope("opener");
    ASSERT_TRUE(opener);
    EXPECT_THAT(opener->allowed, ElementsAre(Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                             Json{{"url", "http://*"}}, Json{{"url", "https://*"}}));
    EXPECT_TRUE(opener->denied.empty());
    EXPECT_EQ(built.parsed_global_scopes(), 1u);
  }
  auto none = built.global_scope("window");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->allowed.empty());
  EXPECT_TRUE(none->denied.empty());
  // Asking for a plugin with no global scope returns empty lists and parses nothing new.
  EXPECT_EQ(built.parsed_global_scopes(), 1u);

  CommandAuthority test = test_authority();
  auto fs = test.global_scope("fs");
  ASSERT_TRUE(fs);
  // The test table's fs scope carries its denied pattern through as a JSON text.
  EXPECT_THAT(fs->denied, ElementsAre(Json("*.key")));
}

}  // namespace
