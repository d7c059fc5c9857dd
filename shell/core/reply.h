// The answer of a command that finishes later: settled once, from any thread, it reaches the
// calling page on the event loop's thread. A page that has gone meanwhile gets nothing. A reply
// dropped unsettled (the command lost it) fails the call rather than leaving the page waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/result.h"
#include "shell/core/json.h"
#include "shell/core/loop_link.h"

namespace shell {

using CommandResult = common::Result<Json, Json>;

class Reply {
 public:
  Reply(std::shared_ptr<LoopLink> link, std::shared_ptr<DocumentLife> document, std::uint64_t call_id);

  // The first settling counts; later ones are ignored.
  void settle(CommandResult result) const;
  void resolve(Json value) const { settle(CommandResult(std::move(value))); }
  void reject(Json error) const { settle(CommandResult(common::fail(std::move(error)))); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace shell
