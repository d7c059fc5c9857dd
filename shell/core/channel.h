// Channels: a page makes one (an id and a message callback), passes it as a command argument,
// and the command sends it any number of messages, in order, also after it has answered. A
// channel lives as long as the page's document; sending to a dead one does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/result.h"
#include "shell/core/json.h"
#include "shell/core/loop_link.h"

namespace shell {

struct Invocation;

// The argument form of a channel: {"$channel": <id>}.
inline constexpr std::string_view kChannelArgumentKey = "$channel";
// Messages whose JSON text is larger than this are held by the host and fetched by the page.
inline constexpr std::size_t kInlineChannelMessageLimit = 64 * 1024;

class Channel {
 public:
  // Every Channel of one page channel shares `counter`, so that a channel passed to several
  // commands still numbers its messages in one sequence.
  using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;
  Channel(std::shared_ptr<LoopLink> link, std::shared_ptr<DocumentLife> document, std::uint64_t id, Counter counter);

  std::uint64_t id() const { return state_->id; }
  // Callable from any thread; messages sent from one thread arrive in the order sent.
  void send(Json message) const;

 private:
  struct State {
    std::shared_ptr<LoopLink> link;
    std::shared_ptr<DocumentLife> document;
    std::uint64_t id = 0;
    Counter next_index;
  };
  std::shared_ptr<State> state_;
};

// The channel given under `key`; the error is the page's error value.
common::Result<Channel, Json> channel_argument(const Invocation& call, std::string_view key);

}  // namespace shell
