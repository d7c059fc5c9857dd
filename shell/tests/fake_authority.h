// Command authorities for shell tests: one that grants exactly the listed (command, window)
// pairs, and one that admits every plugin command of an own page.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "shell/core/authority.h"

namespace shell::testing {

class FakeAuthority final : public Authority {
 public:
  explicit FakeAuthority(std::set<std::pair<std::string, std::string>> grants) : grants_(std::move(grants)) {}
  bool checks_app_commands() const override { return false; }
  common::Result<AcceptedGrants, Json> resolve(std::string_view command, const CallSite& site) override {
    if (site.own_page && grants_.count({std::string(command), std::string(site.window_label)}))
      return AcceptedGrants{{}, 1};
    return common::fail(Json("Command " + std::string(command) + " not allowed by ACL"));
  }
  common::Result<ScopeLists> command_scope(const AcceptedGrants&) override { return ScopeLists{}; }
  common::Result<ScopeLists> global_scope(std::string_view) override { return ScopeLists{}; }

 private:
  std::set<std::pair<std::string, std::string>> grants_;
};

// For tests about what commands do rather than who may send them.
class AdmitAll final : public Authority {
 public:
  bool checks_app_commands() const override { return false; }
  common::Result<AcceptedGrants, Json> resolve(std::string_view, const CallSite&) override {
    return AcceptedGrants{{}, 1};
  }
  common::Result<ScopeLists> command_scope(const AcceptedGrants&) override { return ScopeLists{}; }
  common::Result<ScopeLists> global_scope(std::string_view) override { return ScopeLists{}; }
};

}  // namespace shell::testing
