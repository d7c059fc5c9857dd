// Which page command each window may call: per command key ("plugin:" + plugin + "|" + command),
// the grants that admit it, plus the scopes that granted commands read. Constant data, built in
// memory at every start; label and URL patterns are compiled once, while the table is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/glob.h"
#include "common/result.h"
#include "host/src/acl/permission_catalogue.h"
#include "host/src/acl/scope_value.h"

namespace host {

// Where a grant applies: the application's own pages, or remote pages whose address matches a
// URL pattern. Own never matches remote.
class PageContext {
 public:
  static PageContext own() { return PageContext(); }
  static common::Result<PageContext> remote(std::string_view url_pattern);

  bool is_own() const { return !url_pattern_.has_value(); }
  // The remote pattern, or nullptr for own pages.
  const common::GlobPattern* url_pattern() const { return url_pattern_ ? &*url_pattern_ : nullptr; }
  // Whether a call from a page (own, or remote at `page_url`) falls under this context.
  bool matches(bool own_page, std::string_view page_url) const {
    return url_pattern_ ? !own_page && url_pattern_->matches(page_url) : own_page;
  }

 private:
  PageContext() = default;
  std::optional<common::GlobPattern> url_pattern_;
};

// One grant of one command.
struct GrantEntry {
  PageContext context = PageContext::own();
  std::vector<common::GlobPattern> windows;   // matched whole against the window's label
  std::vector<common::GlobPattern> webviews;  // matched whole against the web view's label
  std::optional<std::uint64_t> scope_id;      // key into the command scopes
};

// Allowed and denied values of one scope.
struct GrantScope {
  std::vector<ScopeValue> allowed;
  std::vector<ScopeValue> denied;
};

using GrantMap = OrderedMap<std::vector<GrantEntry>>;

struct GrantTable {
  GrantMap allowed;  // every list non-empty
  GrantMap denied;
  std::map<std::uint64_t, GrantScope> command_scopes;
  OrderedMap<GrantScope> global_scopes;  // by plugin name
};

// The grants of this application, from the constant data below its definition; it reads no file.
GrantTable build_grant_table();

}  // namespace host
