/*
 * Carries a page channel's messages from any thread to the page. send numbers each message from
 * the shared counter and posts a task through the loop link; on the loop's thread,
 * App::deliver_channel_message receives it with the channel's document and id. channel_argument
 * reads a channel out of a command's arguments and asks the App for the matching Channel.
 */
#include "shell/core/channel.h"

#include "shell/core/app.h"
#include "shell/core/plugin.h"

namespace shell {

Channel::Channel(std::shared_ptr<LoopLink> link, std::shared_ptr<DocumentLife> document, std::uint64_t id,
                 Counter counter)
    : state_(std::make_shared<State>()) {
  state_->next_index = std::move(counter);
  state_->link = std::move(link);
  state_->document = std::move(document);
  state_->id = id;
}

void Channel::send(Json message) const {
  // Numbered here, on the sending thread, so the page can put messages back in order whatever
  // way they travel (inline, or held and fetched).
  const std::uint64_t index = state_->next_index->fetch_add(1);
  // The task holds the shared State, so the link, document and id stay valid even if this Channel
  // is destroyed before the task runs.
  state_->link->post([state = state_, index, message = std::move(message)](App& app) mutable {
    app.deliver_channel_message(*state->document, state->id, index, message);
  });
}

common::Result<Channel, Json> channel_argument(const Invocation& call, std::string_view key) {
  auto invalid = [&](std::string_view reason) {
    return common::fail(Json("invalid args `" + std::string(key) + "` for command `" + std::string(call.name) +
                             "`: " + std::string(reason)));
  };
  // With key "onEvent", the args {"onEvent": {"$channel": 7}} give channel id 7; a missing key, a
  // non-object value, or a negative or fractional id fails with the page's error.
  const auto given = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || given == call.args.end()) return invalid("a channel is required");
  const auto id = given->is_object() ? given->find(kChannelArgumentKey) : given->end();
  if (!given->is_object() || id == given->end() || !id->is_number_unsigned()) return invalid("expected a channel");
  return call.app.channel(call, id->get<std::uint64_t>());
}

}  // namespace shell
