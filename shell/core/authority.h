// The seam between the command bridge and the application's command authority: the bridge
// settles the invoke key, the page context and whether a call is checked; the authority decides
// denial and grant and answers scope reads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/core/json.h"

namespace shell {

// Where a call comes from.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  bool own_page = true;        // the application's own pages, as opposed to a remote address
  std::string_view page_url;   // the page's address, for remote URL patterns
};

// The grants that admitted a call, in table order, as far as the running command needs them.
struct AcceptedGrants {
  std::vector<std::uint64_t> scope_ids;  // one per accepted entry that carries a scope id
  std::size_t count = 0;                 // number of accepted entries
};

// Allowed and denied scope values, as JSON for the command to read into its own type.
struct ScopeLists {
  std::vector<Json> allowed;
  std::vector<Json> denied;
};

class Authority {
 public:
  virtual ~Authority() = default;
  // Whether the application's own commands (no "plugin:" prefix) from own pages are checked.
  virtual bool checks_app_commands() const = 0;
  // Denial, then grant. The error is the refusal's JSON value.
  virtual common::Result<AcceptedGrants, Json> resolve(std::string_view command, const CallSite& site) = 0;
  virtual common::Result<ScopeLists> command_scope(const AcceptedGrants& grants) = 0;
  virtual common::Result<ScopeLists> global_scope(std::string_view plugin) = 0;
};

}  // namespace shell
