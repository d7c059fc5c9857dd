/*
 * Backs every copy of a Reply with one shared State, so all copies settle the same call. An atomic
 * flag lets only the first settle, or the destruction of the last copy, post an answer to the
 * event loop.
 */
#include "shell/core/reply.h"

#include "shell/core/app.h"

namespace shell {

struct Reply::State {
  std::shared_ptr<LoopLink> link;
  std::shared_ptr<DocumentLife> document;
  std::uint64_t call_id = 0;
  std::atomic<bool> settled{false};

  void deliver(CommandResult result) {
    link->post([document = document, call_id = call_id, result = std::move(result)](App& app) mutable {
      app.answer_call(*document, call_id, std::move(result));
    });
  }

  ~State() {
    // Runs when the last Reply copy lets go; if nothing settled the call, the page gets this error
    // rather than waiting forever.
    if (!settled.exchange(true)) deliver(common::fail(Json("the command ended without an answer")));
  }
};

Reply::Reply(std::shared_ptr<LoopLink> link, std::shared_ptr<DocumentLife> document, std::uint64_t call_id)
    : state_(std::make_shared<State>()) {
  state_->link = std::move(link);
  state_->document = std::move(document);
  state_->call_id = call_id;
}

void Reply::settle(CommandResult result) const {
  if (state_->settled.exchange(true)) return;
  state_->deliver(std::move(result));
}

}  // namespace shell
