// The application's command authority: the permission catalogue and the grant table, checked by
// the shell's command bridge for every page command, and the scopes that granted commands read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "host/src/acl/grant_table.h"
#include "host/src/acl/permission_catalogue.h"
#include "shell/core/authority.h"

namespace host {

class CommandAuthority final : public shell::Authority {
 public:
  // `check_app_commands` puts the application's own commands (no "plugin:" prefix) from own
  // pages under the check; this application keeps it off.
  CommandAuthority(PermissionCatalogue catalogue, GrantTable table, bool check_app_commands = false);
  // Moves everything but the lock, which is made afresh; nothing may use `other` meanwhile.
  CommandAuthority(CommandAuthority&& other) noexcept;
  CommandAuthority& operator=(CommandAuthority&&) = delete;

  bool checks_app_commands() const override { return check_app_commands_; }
  // Denial by page context, then grant by page context and label. The refusal is the JSON text
  // "Command " + the command text as sent + " not allowed by ACL".
  common::Result<shell::AcceptedGrants, shell::Json> resolve(std::string_view command,
                                                             const shell::CallSite& site) override;
  common::Result<shell::ScopeLists> command_scope(const shell::AcceptedGrants& grants) override;
  common::Result<shell::ScopeLists> global_scope(std::string_view plugin) override;

  // Consulted by no check; carried for the life of the run.
  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const GrantMap& allowed() const { return allowed_; }
  const GrantMap& denied() const { return denied_; }
  const std::map<std::uint64_t, GrantScope>& command_scopes() const { return command_scopes_; }
  const OrderedMap<GrantScope>& global_scopes() const { return global_scopes_; }
  // How many scopes have been parsed and kept so far.
  std::size_t parsed_command_scopes() const;
  std::size_t parsed_global_scopes();

 private:
  PermissionCatalogue catalogue_;
  GrantMap allowed_;
  GrantMap denied_;
  std::map<std::uint64_t, GrantScope> command_scopes_;
  OrderedMap<GrantScope> global_scopes_;
  // One slot per scope id of the command scopes, filled on its first read.
  std::map<std::uint64_t, std::optional<shell::ScopeLists>> command_scope_cache_;
  // By plugin name, filled on the first read; scope reads may come from any thread.
  OrderedMap<shell::ScopeLists> global_scope_cache_;
  std::mutex global_scope_cache_mutex_;
  bool check_app_commands_ = false;
};

// The authority of this application: the catalogue and the grants of this build, switch off.
CommandAuthority build_command_authority(PermissionCatalogue catalogue);

}  // namespace host
