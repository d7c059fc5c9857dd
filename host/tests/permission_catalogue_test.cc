/*
 * Checks the permission catalogue that build_permission_catalogue returns: which manifests it
 * holds and in what order, how many permissions and default members each has, which fields are
 * present or absent, how rule identifiers map to commands, and how lookups and moves behave. The
 * catalogue is built once and every test reads it through the shared helpers. manifest() records a
 * failure for an unknown key rather than stopping the test. resolve_set and default_commands turn
 * a default set into the commands it allows, following members into other manifests recursively.
 * rule_identifier restates the naming rule on its own, so the tests do not rely on the catalogue's
 * code to check it.
 */
#include "host/src/acl/permission_catalogue.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using host::Permission;
using host::PermissionCatalogue;
using host::PermissionManifest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A function-local static, so the catalogue is built on first use and then shared by every test in
// the process.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue built = host::build_permission_catalogue();
  return built;
}

// An unknown key adds a failure but returns a static empty manifest, so the caller keeps running
// and reports its other mismatches instead of dereferencing null.
const PermissionManifest& manifest(std::string_view key) {
  static const PermissionManifest missing;
  const PermissionManifest* found = catalogue().manifest(key);
  if (found) return *found;
  ADD_FAILURE() << "no manifest " << key;
  return missing;
}

// The identifiers of the manifest's permissions that allow `command`, in catalogue order.
std::vector<std::string> allowing(const PermissionManifest& m, std::string_view command) {
  std::vector<std::string> found;
  // Only commands_allowed is searched, so a deny- permission naming the command is not counted;
  // the map's iteration order gives the catalogue order.
  for (const auto& [identifier, permission] : m.permissions) {
    if (std::find(permission.commands_allowed.begin(), permission.commands_allowed.end(), command) !=
        permission.commands_allowed.end()) {
      found.push_back(identifier);
    }
  }
  return found;
}

// The (plugin key, command) pairs that a set allows, following members into other manifests.
void resolve_set(std::string_view key, const host::PermissionSet& set,
                 std::set<std::pair<std::string, std::string>>& out) {
  // A member with no manifest part falls back to the manifest being resolved, through
  // value_or(key).
  for (const std::string& member : set.members) {
    const host::SetMemberName name = host::split_set_member(member);
    const std::string_view target_key = name.manifest_key.value_or(key);
    const PermissionManifest* target = catalogue().manifest(target_key);
    // ASSERT in a void helper returns from this call only; the recursion above it goes on.
    ASSERT_NE(target, nullptr) << member;
    // Precedence is a permission of that identifier first, then "default" as the manifest's
    // default set, then its named permission sets. For example, core's member "core:path:default"
    // recurses into core:path's default set.
    if (const Permission* permission = target->permission(name.identifier)) {
      // Each pair keeps the manifest the command came from, and the set removes duplicates reached
      // by several routes.
      for (const std::string& command : permission->commands_allowed) out.emplace(target_key, command);
    } else if (name.identifier == "default" && target->default_set) {
      resolve_set(target_key, *target->default_set, out);
    } else {
      auto found = target->permission_sets.find(name.identifier);
      ASSERT_NE(found, target->permission_sets.end()) << member << " names nothing";
      resolve_set(target_key, found->second, out);
    }
  }
}

// Resolves the default set and returns only command names; any pair from another manifest fails
// the EXPECT below.
std::set<std::string> default_commands(std::string_view key) {
  std::set<std::pair<std::string, std::string>> pairs;
  const PermissionManifest& m = manifest(key);
  if (!m.default_set) {
    ADD_FAILURE() << key << " has no default set";
    return {};
  }
  resolve_set(key, *m.default_set, pairs);
  std::set<std::string> commands;
  for (const auto& [plugin, command] : pairs) {
    EXPECT_EQ(plugin, key);
    commands.insert(command);
  }
  return commands;
}

// The naming rule, spelled independently of the catalogue's own code.
std::string rule_identifier(std::string_view prefix, std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return std::string(prefix) + command;
}

// One expected row per manifest: its key, its permission count and its default set's member count.
struct ManifestCount {
  const char* key;
  std::size_t permissions;
  std::size_t default_members;
};

// In catalogue order.
constexpr ManifestCount manifest_counts[] = {
    {"autostart", 6, 3},
    {"core", 0, 9},
    {"core:app", 32, 8},
    {"core:event", 8, 4},
    {"core:image", 10, 5},
    {"core:menu", 44, 22},
    {"core:path", 16, 8},
    {"core:resources", 2, 1},
    {"core:tray", 24, 12},
    {"core:webview", 36, 4},
    {"core:window", 158, 28},
    {"deep-link", 8, 1},
    {"global-shortcut", 10, 0},
    {"notification", 34, 17},
    {"opener", 7, 3},
    {"tolmerik-widget", 10, 5},
    {"updater", 8, 4},
};

// The totals are hard-coded, so they also catch an edit to the table: the permission column sums
// to 413 (6+0+32+…+8) and the member column to 134.
TEST(PermissionCatalogue, HoldsSeventeenManifestsInByteOrderWithTheirCounts) {
  std::vector<std::string> keys;
  // manifests() is iterated in its own order, and that must equal the table's order exactly.
  for (const auto& [key, m] : catalogue().manifests()) keys.push_back(key);
  std::vector<std::string> expected_keys;
  for (const ManifestCount& row : manifest_counts) expected_keys.emplace_back(row.key);
  // "core" before "core:app", "tolmerik-widget" between "opener" and "updater".
  EXPECT_EQ(keys, expected_keys);

  std::size_t permissions = 0;
  std::size_t members = 0;
  for (const ManifestCount& row : manifest_counts) {
    SCOPED_TRACE(row.key);
    const PermissionManifest& m = manifest(row.key);
    // ASSERT stops the test here, since the member count below dereferences default_set.
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_EQ(m.default_set->members.size(), row.default_members);
    permissions += m.permissions.size();
    members += m.default_set->members.size();
  }
  EXPECT_EQ(permissions, 413u);
  EXPECT_EQ(members, 134u);
}

// Tells absent from present-but-empty: each default set has an empty description, while no
// permission has a description, version, platforms or scope_deny at all.
TEST(PermissionCatalogue, KeepsAbsentAndEmptyFieldsApart) {
  for (const auto& [key, m] : catalogue().manifests()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");  // present and empty
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    for (const auto& [identifier, permission] : m.permissions) {
      SCOPED_TRACE(identifier);
      EXPECT_EQ(permission.identifier, identifier);
      EXPECT_FALSE(permission.description.has_value());  // absent, not empty
      EXPECT_FALSE(permission.version.has_value());
      EXPECT_FALSE(permission.platforms.has_value());
      EXPECT_FALSE(permission.scope_deny.has_value());
      // Exactly one permission in the whole catalogue has scope_allow: opener's
      // allow-default-urls.
      EXPECT_EQ(permission.scope_allow.has_value(), key == "opener" && identifier == "allow-default-urls");
    }
  }
}

// Every permission but the exception names exactly one whole command: its identifier after
// "allow-" or "deny-", hyphens read as underscores. Identifiers never hold an underscore.
TEST(PermissionCatalogue, RulePermissionsAllowOrDenyExactlyTheirCommand) {
  for (const auto& [key, m] : catalogue().manifests()) {
    // Reset per manifest, because the allow-before-deny order is checked only within one manifest.
    bool deny_seen = false;
    for (const auto& [identifier, permission] : m.permissions) {
      SCOPED_TRACE(key + " " + identifier);
      // With no underscore in any identifier, mapping hyphens to underscores below cannot confuse
      // a hyphen with a real underscore.
      EXPECT_EQ(identifier.find('_'), std::string::npos);
      if (key == "opener" && identifier == "allow-default-urls") continue;
      const bool allow = identifier.starts_with("allow-");
      ASSERT_TRUE(allow || identifier.starts_with("deny-"));
      // Strips "allow-" (6 characters) or "deny-" (5); "deny-set-focus" becomes "set-focus" and
      // then "set_focus".
      std::string command = identifier.substr(allow ? 6 : 5);
      std::replace(command.begin(), command.end(), '-', '_');
      const std::vector<std::string> one = {command};
      // An allow- permission lists its one command as allowed and nothing as denied; a deny-
      // permission is the reverse.
      EXPECT_EQ(permission.commands_allowed, allow ? one : std::vector<std::string>{});
      EXPECT_EQ(permission.commands_denied, allow ? std::vector<std::string>{} : one);
      // Each rule needs its counterpart: allow-set-focus requires deny-set-focus in the same
      // manifest, and deny-set-focus requires allow-set-focus.
      EXPECT_NE(m.permission((allow ? "deny-" : "allow-") + identifier.substr(allow ? 6 : 5)), nullptr);
      // Every allow- permission of a manifest comes before its first deny- permission.
      EXPECT_FALSE(allow && deny_seen);
      // Once a deny- permission is seen, any later allow- permission fails the check above.
      deny_seen = deny_seen || !allow;
    }
  }
}

// If a permission matched commands by prefix, allowing(m, "set_focusable") would also list
// allow-set-focus; requiring exactly one identifier for both the command and its longer neighbour
// rules that out.
TEST(PermissionCatalogue, PermissionsMatchWholeCommandsNeverPrefixes) {
  struct Case {
    const char* key;
    const char* command;
    const char* near_command;  // shares a prefix with `command`
  };
  const Case cases[] = {
      {"core:menu", "remove", "remove_at"},
      {"core:menu", "text", "set_text"},
      {"core:menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp"},
      {"core:path", "resolve", "resolve_directory"},
      {"core:tray", "set_icon", "set_icon_as_template"},
      {"core:tray", "set_icon", "set_icon_with_as_template"},
      {"core:webview", "create_webview", "create_webview_window"},
      {"core:window", "set_focus", "set_focusable"},
      {"core:window", "set_size", "set_size_constraints"},
      {"core:window", "set_fullscreen", "set_fullscreen_on_monitor"},
      {"core:window", "set_title", "set_title_bar_style"},
      {"core:window", "toggle_maximize", "internal_toggle_maximize"},
      {"core:window", "theme", "set_theme"},
      {"global-shortcut", "unregister", "unregister_all"},
      {"updater", "download", "download_and_install"},
      {"updater", "install", "download_and_install"},
      {"opener", "open_url", "open_path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.command);
    const PermissionManifest& m = manifest(c.key);
    EXPECT_THAT(allowing(m, c.command), ElementsAre(rule_identifier("allow-", c.command)));
    EXPECT_THAT(allowing(m, c.near_command), ElementsAre(rule_identifier("allow-", c.near_command)));
  }
}

TEST(PermissionCatalogue, OrdersIdentifiersByBytesWithPrefixesFirst) {
  // If the identifier is missing, find returns end and the distance is the map's size; the
  // EXPECT_NE is what reports it.
  const auto position = [](std::string_view key, const char* identifier) {
    const auto& permissions = manifest(key).permissions;
    auto found = permissions.find(identifier);
    EXPECT_NE(found, permissions.end()) << identifier;
    return std::distance(permissions.begin(), found);
  };
  struct Case {
    const char* key;
    std::vector<const char*> identifiers;  // consecutive in catalogue order
  };
  const Case cases[] = {
      {"core:menu", {"allow-remove", "allow-remove-at", "allow-set-accelerator"}},
      {"core:tray",
       {"allow-set-icon", "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-menu"}},
      {"core:tray", {"allow-set-temp-dir-path", "allow-set-title", "allow-set-tooltip"}},
      {"opener", {"allow-default-urls", "allow-open-path"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.identifiers.front());
    const auto first = position(c.key, c.identifiers.front());
    // Consecutive positions show byte order with a prefix first: "allow-remove" sorts before
    // "allow-remove-at", which sorts before "allow-set-accelerator".
    for (std::size_t i = 1; i < c.identifiers.size(); ++i) {
      EXPECT_EQ(position(c.key, c.identifiers[i]), first + static_cast<std::ptrdiff_t>(i)) << c.identifiers[i];
    }
  }
  // The first and last identifiers of the largest manifest pin down both ends of its ordering.
  EXPECT_EQ(manifest("core:window").permissions.begin()->first, "allow-activity-name");
  EXPECT_EQ(manifest("core:window").permissions.rbegin()->first, "deny-unminimize");
}

// Default members keep their given order and are not sorted: core:app starts with "allow-version"
// and ends with "allow-supports-multiple-windows", the reverse of byte order.
TEST(PermissionCatalogue, DefaultSetsKeepTheirGivenOrder) {
  struct Case {
    const char* key;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"autostart", "allow-enable", "allow-is-enabled"},
      {"core", "core:path:default", "core:tray:default"},
      {"core:app", "allow-version", "allow-supports-multiple-windows"},
      {"core:event", "allow-listen", "allow-emit-to"},
      {"core:image", "allow-new", "allow-size"},
      {"core:menu", "allow-new", "allow-set-icon"},
      {"core:path", "allow-resolve-directory", "allow-is-absolute"},
      {"core:resources", "allow-close", "allow-close"},
      {"core:tray", "allow-new", "allow-set-show-menu-on-left-click"},
      {"core:webview", "allow-get-all-webviews", "allow-internal-toggle-devtools"},
      {"core:window", "allow-get-all-windows", "allow-internal-toggle-maximize"},
      {"deep-link", "allow-get-current", "allow-get-current"},
      {"notification", "allow-is-permission-granted", "allow-permission-state"},
      {"opener", "allow-open-url", "allow-default-urls"},
      {"tolmerik-widget", "allow-link", "allow-team"},
      {"updater", "allow-check", "allow-download-and-install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::vector<std::string>& members = manifest(c.key).default_set->members;
    // ASSERT ends the whole test, which is why global-shortcut, whose set is empty, is left out of
    // the table and checked separately below.
    ASSERT_FALSE(members.empty());
    // For single-member sets such as core:resources, first and last name the same member.
    EXPECT_EQ(members.front(), c.first);
    EXPECT_EQ(members.back(), c.last);
  }
  // Present with no member, not absent.
  ASSERT_TRUE(manifest("global-shortcut").default_set.has_value());
  EXPECT_TRUE(manifest("global-shortcut").default_set->members.empty());
}

// Resolves each default set through default_commands and checks that the listed commands are
// reached and that the other listed commands are not.
TEST(PermissionCatalogue, DefaultSetsAllowWhatTheirMembersAllow) {
  struct Case {
    const char* key;
    std::vector<std::string> reached;
    std::vector<std::string> not_reached;
  };
  const Case cases[] = {
      {"core:app", {"version", "supports_multiple_windows"}, {"default_window_icon", "exit", "app_hide"}},
      {"core:window",
       {"is_visible", "internal_toggle_maximize", "title"},
       {"show", "hide", "set_focus", "toggle_maximize", "create", "close", "destroy", "set_title"}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools"},
       {"create_webview", "create_webview_window", "set_webview_focus"}},
      {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
      {"updater", {"check", "download", "install", "download_and_install"}, {}},
      {"deep-link", {"get_current"}, {"register", "is_registered", "unregister"}},
      {"global-shortcut", {}, {"register", "unregister"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::set<std::string> commands = default_commands(c.key);
    for (const std::string& command : c.reached) EXPECT_TRUE(commands.count(command)) << command;
    for (const std::string& command : c.not_reached) EXPECT_FALSE(commands.count(command)) << command;
  }
  // opener's default set has three members, but allow-default-urls allows no command, so two
  // commands result; notification's 17 members give 17 commands.
  EXPECT_EQ(default_commands("opener").size(), 2u);
  EXPECT_EQ(default_commands("notification").size(), 17u);
}

// core's own default set holds only references to other manifests' default sets, so every resolved
// pair belongs to one of nine core plugins.
TEST(PermissionCatalogue, CoreDefaultSetNamesTheDefaultSetsOfTheNineCorePlugins) {
  std::set<std::pair<std::string, std::string>> reached;
  resolve_set("core", *manifest("core").default_set, reached);
  std::set<std::string> plugins;
  for (const auto& [plugin, command] : reached) plugins.insert(plugin);
  EXPECT_THAT(plugins, ElementsAre("core:app", "core:event", "core:image", "core:menu", "core:path",
                                   "core:resources", "core:tray", "core:webview", "core:window"));
  // Every command that the nine default sets allow, and nothing else.
  std::size_t expected = 0;
  // Pairs carry their plugin key, so commands shared between plugins are not merged; equal sizes
  // show the union loses nothing and adds nothing.
  for (const std::string& plugin : plugins) expected += default_commands(plugin).size();
  EXPECT_EQ(reached.size(), expected);
}

// Splits at the last colon: "core:path:default" gives key "core:path" and identifier "default".
// With no colon the key is nullopt; a leading colon gives an empty key and a trailing colon an
// empty identifier.
TEST(PermissionCatalogue, SplitsSetMembersAtTheLastColon) {
  struct Case {
    const char* member;
    std::optional<std::string_view> manifest_key;
    std::string_view identifier;
  };
  const Case cases[] = {
      {"core:path:default", "core:path", "default"},
      {"core:resources:default", "core:resources", "default"},
      {"deep-link:allow-get-current", "deep-link", "allow-get-current"},
      {"allow-close", std::nullopt, "allow-close"},  // the member's own manifest
      {"", std::nullopt, ""},
      {":default", "", "default"},
      {"core:", "core", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const host::SetMemberName name = host::split_set_member(c.member);
    EXPECT_EQ(name.manifest_key, c.manifest_key);
    EXPECT_EQ(name.identifier, c.identifier);
  }
}

// The same identifier, such as allow-new, exists in several manifests with the same command.
// Holders are collected in catalogue order and must equal the listed keys in that order.
TEST(PermissionCatalogue, SharedIdentifiersAreToldApartOnlyByPluginKey) {
  struct Case {
    const char* command;
    std::vector<const char*> keys;  // every manifest holding allow-/deny- for it
  };
  const Case cases[] = {
      {"is_enabled", {"autostart", "core:menu", "core:window"}},
      {"new", {"core:image", "core:menu", "core:tray"}},
      {"set_icon", {"core:menu", "core:tray", "core:window"}},
      {"set_title", {"core:tray", "core:window"}},
      {"set_enabled", {"core:menu", "core:window"}},
      {"close", {"core:resources", "core:window"}},
      {"show", {"core:window", "notification"}},
      {"register", {"deep-link", "global-shortcut"}},
      {"unregister", {"deep-link", "global-shortcut"}},
      {"is_registered", {"deep-link", "global-shortcut"}},
  };
  for (const Case& c : cases) {
    for (const std::string_view prefix : {"allow-", "deny-"}) {
      const std::string identifier = rule_identifier(prefix, c.command);
      SCOPED_TRACE(identifier);
      std::vector<std::string> holders;
      for (const auto& [key, m] : catalogue().manifests()) {
        const Permission* permission = m.permission(identifier);
        if (!permission) continue;
        holders.push_back(key);
        // A deny- permission is checked on commands_denied, an allow- permission on
        // commands_allowed.
        const auto& commands = prefix == "allow-" ? permission->commands_allowed : permission->commands_denied;
        EXPECT_THAT(commands, ElementsAre(c.command)) << key;
      }
      EXPECT_THAT(holders, ElementsAreArray(c.keys));
    }
  }
}

// Lookups need an exact manifest key and identifier: a set name, an underscore, a trailing space,
// a different case or an empty key all return null.
TEST(PermissionCatalogue, LookupsOutsideTheirManifestFindNothing) {
  struct Case {
    const char* key;
    const char* identifier;
  };
  const Case cases[] = {
      {"core", "allow-close"},
      {"core", "default"},  // a set is not a permission
      {"core:webview", "allow-create"},
      {"core:window", "allow-create-webview"},
      {"deep-link", "allow-register-all"},
      {"global-shortcut", "allow-get-current"},
      {"core:path", "allow_join"},
      {"core:path", "allow-join "},
      {"core:", "allow-join"},
      {"Core:path", "allow-join"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue().permission(c.key, c.identifier), nullptr) << c.key << " " << c.identifier;
  }
  EXPECT_EQ(catalogue().manifest("core:"), nullptr);
  EXPECT_EQ(catalogue().default_set("path"), nullptr);
  EXPECT_NE(catalogue().permission("core:path", "allow-join"), nullptr);
  // core:resources' default set is the one-member set {allow-close}.
  EXPECT_EQ(catalogue().default_set("core:resources")->members, std::vector<std::string>{"allow-close"});
}

// The scope is a list of one-entry maps, each with a "url" text pattern, and the permission allows
// or denies no command.
TEST(PermissionCatalogue, OpenerDefaultUrlsCarriesOnlyItsAllowedScope) {
  const Permission* urls = catalogue().permission("opener", "allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->commands_allowed.empty());
  EXPECT_TRUE(urls->commands_denied.empty());
  EXPECT_FALSE(urls->scope_deny.has_value());
  EXPECT_FALSE(urls->platforms.has_value());
  ASSERT_TRUE(urls->scope_allow.has_value());
  std::vector<std::string> patterns;
  for (const host::ScopeValue& value : *urls->scope_allow) {
    const host::ScopeValue::Map* object = value.as_map();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->size(), 1u);
    ASSERT_EQ(object->begin()->first, "url");
    const std::string* pattern = object->begin()->second.as_text();
    ASSERT_NE(pattern, nullptr);
    patterns.push_back(*pattern);
  }
  EXPECT_THAT(patterns, ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));
  // The JSON dump keeps the list order and the "url" field name.
  EXPECT_EQ(host::to_json(*urls->scope_allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  // The one permission that allows open_url is allow-open-url; no path pattern anywhere.
  EXPECT_THAT(allowing(manifest("opener"), "open_url"), ElementsAre("allow-open-url"));
  // Neither opener's path permission nor its reveal permission has a scope.
  EXPECT_FALSE(catalogue().permission("opener", "allow-open-path")->scope_allow.has_value());
  EXPECT_FALSE(catalogue().permission("opener", "allow-reveal-item-in-dir")->scope_allow.has_value());
}

// The manifest pointer taken before the move is still valid afterwards, so moving hands over the
// manifests' storage instead of copying them.
TEST(PermissionCatalogue, MovesWithoutCopyingItsManifests) {
  PermissionCatalogue built = host::build_permission_catalogue();
  const PermissionManifest* window = built.manifest("core:window");
  const PermissionCatalogue moved = std::move(built);
  EXPECT_EQ(moved.manifest("core:window"), window);
  EXPECT_EQ(moved.manifests().size(), 17u);
}

}  // namespace
