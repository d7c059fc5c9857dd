/*
 * Checks the ACL grant table from build_grant_table. It covers the totals of keys and entries,
 * tallies by plugin and by window-label list, the order of labels with their repeats, the shape
 * every entry shares, the single global scope, and PageContext's URL matching.
 */
#include "host/src/acl/grant_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using host::GrantTable;
using ::testing::ElementsAre;

const GrantTable& table() {
  // Built once on first use in a function-local static and shared by every test here.
  static const GrantTable built = host::build_grant_table();
  return built;
}

// The window label of each entry of `key`, joined by spaces ("main main quick").
std::string labels(std::string_view key) {
  // "(no key)" is returned for an absent key, so it differs from a key whose entries carry no
  // labels.
  const auto found = table().allowed.find(key);
  if (found == table().allowed.end()) return "(no key)";
  std::string text;
  for (const host::GrantEntry& entry : found->second) {
    for (const common::GlobPattern& pattern : entry.windows) text += (text.empty() ? "" : " ") + pattern.source();
  }
  return text;
}

// Takes the text between the first ':' and the first '|'. For "plugin:menu|new" the colon is at 6
// and the bar at 11, giving substr(7, 4) = "menu".
std::string plugin_of(const std::string& key) {
  const std::size_t colon = key.find(':');
  return key.substr(colon + 1, key.find('|') - colon - 1);
}

TEST(GrantTable, HoldsOneHundredThirtyNineKeysWithTwoHundredSeventyFiveEntries) {
  std::map<std::string, int> keys_by_plugin;
  std::map<std::string, int> keys_by_labels;
  std::size_t entries = 0;
  for (const auto& [key, list] : table().allowed) {
    ++keys_by_plugin[plugin_of(key)];
    ++keys_by_labels[labels(key)];
    entries += list.size();
  }
  // The label tallies agree with the entry count: 40*1 + 58*2 + 35*3 + 4*3 + 2*1 = 275, and the
  // per-plugin key counts add up to 139.
  EXPECT_EQ(table().allowed.size(), 139u);
  EXPECT_EQ(entries, 143u + 132u);
  EXPECT_EQ(keys_by_plugin, (std::map<std::string, int>{{"app", 9},
                                                        {"autostart", 3},
                                                        {"deep-link", 1},
                                                        {"event", 4},
                                                        {"global-shortcut", 3},
                                                        {"image", 5},
                                                        {"menu", 22},
                                                        {"notification", 17},
                                                        {"opener", 2},
                                                        {"path", 8},
                                                        {"resources", 1},
                                                        {"tolmerik-widget", 5},
                                                        {"tray", 12},
                                                        {"updater", 4},
                                                        {"webview", 5},
                                                        {"window", 38}}));
  EXPECT_EQ(keys_by_labels,
            (std::map<std::string, int>{
                {"main", 40}, {"main quick", 58}, {"main main quick", 35}, {"main quick quick", 4}, {"quick", 2}}));
}

// Labels come back in list order with repeats kept. Commands that are not granted have no key at
// all.
TEST(GrantTable, KeepsEachListsLabelsAndRepeatsInOrder) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plugin:app|version", "main quick"},
      {"plugin:app|default_window_icon", "main"},
      {"plugin:menu|new", "main main quick"},
      {"plugin:menu|set_as_help_menu_for_nsapp", "main main quick"},
      {"plugin:tray|set_icon_with_as_template", "main main quick"},
      {"plugin:window|is_visible", "main main quick"},
      {"plugin:window|current_monitor", "main quick quick"},
      {"plugin:window|scale_factor", "main quick quick"},
      {"plugin:window|set_resizable", "quick"},
      {"plugin:window|start_dragging", "quick"},
      {"plugin:window|destroy", "main"},
      {"plugin:webview|create_webview_window", "main"},
      {"plugin:webview|webview_size", "main quick"},
      {"plugin:resources|close", "main quick"},
      {"plugin:opener|reveal_item_in_dir", "main"},
      {"plugin:opener|open_path", "(no key)"},
      {"plugin:app|exit", "(no key)"},
      {"plugin:window|close", "(no key)"},
      {"core:window|show", "(no key)"},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(labels(key), expected) << key;
}

// Every entry is for the own page with no URL pattern, names exactly one window ("main" or
// "quick"), names no webviews and has no scope id. There are no denials and no per-command scopes.
TEST(GrantTable, EveryEntryIsAnOwnPageGrantToOneWindowWithoutScope) {
  for (const auto& [key, list] : table().allowed) {
    ASSERT_FALSE(list.empty()) << key;
    for (const host::GrantEntry& entry : list) {
      EXPECT_TRUE(entry.context.is_own()) << key;
      EXPECT_EQ(entry.context.url_pattern(), nullptr) << key;
      ASSERT_EQ(entry.windows.size(), 1u) << key;
      EXPECT_TRUE(entry.windows[0].source() == "main" || entry.windows[0].source() == "quick") << key;
      EXPECT_TRUE(entry.webviews.empty()) << key;
      EXPECT_FALSE(entry.scope_id) << key;
    }
  }
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
}

TEST(GrantTable, TheOpenersUrlsAreTheOnlyGlobalScope) {
  ASSERT_EQ(table().global_scopes.size(), 1u);
  const auto& [plugin, scope] = *table().global_scopes.begin();
  EXPECT_EQ(plugin, "opener");
  using Map = host::ScopeValue::Map;
  // The opener's URL scope holds exactly four values in this order: mailto, tel, http and https,
  // each followed by a wildcard.
  EXPECT_THAT(scope.allowed,
              ElementsAre(host::ScopeValue(Map{{"url", "mailto:*"}}), host::ScopeValue(Map{{"url", "tel:*"}}),
                          host::ScopeValue(Map{{"url", "http://*"}}), host::ScopeValue(Map{{"url", "https://*"}})));
  EXPECT_TRUE(scope.denied.empty());
}

// own() matches only calls from the application's own page, whatever the URL. remote() matches
// only calls that are not from the own page and whose URL fits its glob. An unparsable glob makes
// remote() fail.
TEST(PageContext, OwnMatchesOwnPagesOnlyAndRemoteMatchesItsPatternOnly) {
  const host::PageContext own = host::PageContext::own();
  auto remote = host::PageContext::remote("https://*.example.com/*");
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->url_pattern()->source(), "https://*.example.com/*");
  EXPECT_TRUE(own.matches(true, "http://tolmerik.localhost/"));
  EXPECT_FALSE(own.matches(false, "https://a.example.com/x"));
  EXPECT_TRUE(remote->matches(false, "https://a.example.com/x"));
  EXPECT_FALSE(remote->matches(false, "https://a.example.org/x"));
  EXPECT_FALSE(remote->matches(true, "https://a.example.com/x"));  // own never matches remote
  EXPECT_FALSE(host::PageContext::remote("https://[a-"));
}

}  // namespace
