/*
 * Looks up manifests and permissions by key, splits set-member names, and builds one plugin's
 * manifest from its constant table. build_manifest names the default set "default" with an empty
 * description. It then generates an allow- and a deny- permission for each command, and applies
 * the exception factories last. Every lookup returns nullptr on a miss.
 */
#include "host/src/acl/permission_catalogue.h"

#include <algorithm>
#include <type_traits>

namespace host {

// The catalogue is built once and moved, never copied, into the command authority.
static_assert(std::is_nothrow_move_constructible_v<PermissionCatalogue>);
static_assert(std::is_nothrow_move_assignable_v<PermissionCatalogue>);

const Permission* PermissionManifest::permission(std::string_view identifier) const {
  auto found = permissions.find(identifier);
  return found == permissions.end() ? nullptr : &found->second;
}

const PermissionManifest* PermissionCatalogue::manifest(std::string_view key) const {
  auto found = manifests_.find(key);
  return found == manifests_.end() ? nullptr : &found->second;
}

const Permission* PermissionCatalogue::permission(std::string_view key, std::string_view identifier) const {
  const PermissionManifest* found = manifest(key);
  return found ? found->permission(identifier) : nullptr;
}

const PermissionSet* PermissionCatalogue::default_set(std::string_view key) const {
  const PermissionManifest* found = manifest(key);
  // Null both when the manifest is missing and when it has no default set.
  return found && found->default_set ? &*found->default_set : nullptr;
}

// Splits at the last colon. "allow-close" has no key and keeps the whole text; ":x" gives the
// empty key and "x"; "a:" gives key "a" and an empty identifier.
SetMemberName split_set_member(std::string_view member) {
  const std::size_t colon = member.rfind(':');
  if (colon == std::string_view::npos) return {std::nullopt, member};
  return {member.substr(0, colon), member.substr(colon + 1)};
}

namespace {

// Only the part after the prefix gets hyphens: "allow-" + "open_url" gives "allow-open-url".
Permission rule_permission(std::string_view prefix, std::string_view command) {
  Permission permission;
  permission.identifier.reserve(prefix.size() + command.size());
  permission.identifier.append(prefix).append(command);
  std::replace(permission.identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
               permission.identifier.end(), '_', '-');
  return permission;
}

// Putting an identifier twice keeps the later permission, as a map assignment does.
void put(OrderedMap<Permission>& permissions, Permission permission) {
  // The key is copied first, so it stays valid whatever order the call's arguments are evaluated
  // in.
  std::string key = permission.identifier;
  permissions.insert_or_assign(std::move(key), std::move(permission));
}

}  // namespace

PermissionManifest build_manifest(const PluginTable& table) {
  PermissionManifest manifest;
  manifest.default_set = PermissionSet{"default", "", {table.default_set.begin(), table.default_set.end()}};
  for (std::string_view command : table.commands) {
    Permission allow = rule_permission("allow-", command);
    // The command list keeps the underscore form; only the identifier is rewritten.
    allow.commands_allowed.emplace_back(command);
    put(manifest.permissions, std::move(allow));
    Permission deny = rule_permission("deny-", command);
    deny.commands_denied.emplace_back(command);
    put(manifest.permissions, std::move(deny));
  }
  // Exceptions come after the generated rules, so one with the same identifier replaces the
  // generated permission.
  for (Permission (*exception)() : table.exceptions) put(manifest.permissions, exception());
  return manifest;
}

}  // namespace host
