// What each plugin can be permitted to do: per plugin, its named permissions (each allows or
// denies commands and may carry scope values) and its default permission set. Constant data,
// built in memory at every start; nothing consults it when a page command is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/src/acl/scope_value.h"

namespace host {

enum class TargetPlatform : std::uint8_t { kWindows, kLinux, kMacOs, kAndroid, kIos };

struct Permission {
  std::string identifier;
  std::optional<std::uint64_t> version;  // never zero when present
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  // Absent and empty are different states in every optional list.
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<TargetPlatform>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;           // always present, possibly empty
  std::vector<std::string> members;  // in the order given, never sorted
};

// Keys compare byte by byte (std::string's ordering), a prefix first; the transparent
// comparator lets lookups take a string_view without building a string.
template <class T>
using OrderedMap = std::map<std::string, T, std::less<>>;

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  OrderedMap<Permission> permissions;
  OrderedMap<PermissionSet> permission_sets;
  std::optional<ScopeValue> global_scope_schema;

  // The permission with this identifier, or nullptr.
  const Permission* permission(std::string_view identifier) const;
};

class PermissionCatalogue {
 public:
  using Manifests = OrderedMap<PermissionManifest>;

  PermissionCatalogue() = default;
  explicit PermissionCatalogue(Manifests manifests) : manifests_(std::move(manifests)) {}

  // The manifest under this plugin key, or nullptr.
  const PermissionManifest* manifest(std::string_view key) const;
  // The permission `identifier` of the manifest `key`, or nullptr.
  const Permission* permission(std::string_view key, std::string_view identifier) const;
  const PermissionSet* default_set(std::string_view key) const;
  // All manifests in key order.
  const Manifests& manifests() const { return manifests_; }

 private:
  Manifests manifests_;
};

// A set member names an item of its own manifest ("allow-close") or, as manifest key, colon,
// identifier, one of another manifest. Keys may hold colons themselves, so the identifier is
// what follows the last colon: "core:path:default" is `default` of `core:path`.
struct SetMemberName {
  std::optional<std::string_view> manifest_key;  // absent: the member's own manifest
  std::string_view identifier;
};
SetMemberName split_set_member(std::string_view member);

// One plugin as the constant data lists it. Every command gets the two permissions of the naming
// rule, "allow-" / "deny-" + the command with hyphens for underscores, allowing or denying exactly
// that command; permissions of any other form are the plugin's exceptions.
struct PluginTable {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;
  std::span<Permission (*const)()> exceptions = {};
};

PermissionManifest build_manifest(const PluginTable& table);

// The whole catalogue, from the constant tables; it reads no file.
PermissionCatalogue build_permission_catalogue();

}  // namespace host
