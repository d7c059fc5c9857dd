// One process per user and application identifier: the lock the first process holds for its life,
// the channel on which it receives hand-overs, and a later process's hand-over to it.
//
// Names come from the identifier I: the lock I + "-sim", the channel I + "-sic" (on Windows also
// the window title I + "-siw").
//   Windows: a named mutex created owned; a hidden top-level window of class I + "-sic" and title
//     I + "-siw" on the main thread, reached with WM_COPYDATA.
//   Linux: an flock'ed file in the user's runtime folder ($XDG_RUNTIME_DIR, else a private folder
//     under /tmp) and a Unix-domain socket whose path the first process writes into that file
//     (posix/instance_paths.h); a frame of data id (8 bytes) and length (4 bytes, both
//     little-endian) followed by the data, answered by one byte.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

// A later process looks for the channel this many times, pausing after each failed look.
inline constexpr int kHandOverSearchTries = 40;
inline constexpr std::chrono::milliseconds kHandOverSearchPause{25};
// The longest a hand-over may take once the channel is found, at either end.
inline constexpr std::chrono::milliseconds kHandOverTimeout{10000};
// Hand-over data beyond this is dropped unread: it comes from another process.
inline constexpr std::size_t kMaxHandOverBytes = std::size_t{1} << 20;

// One hand-over as it arrived: untrusted bytes.
struct HandOverMessage {
  std::uint64_t data_id = 0;
  std::string data;
};

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Takes the lock for `identifier`. A null lock means another process holds it; an error, that the
// system refused for another reason.
common::Result<std::unique_ptr<InstanceLock>> acquire_instance_lock(const std::string& identifier);

class HandOverChannel {
 public:
  virtual ~HandOverChannel() = default;
};

using HandOverReceiver = std::function<void(HandOverMessage)>;
// Queues a task on the main thread's event loop; callable from any thread.
using MainThreadPost = std::function<void(std::function<void()>)>;

struct HandOverChannelOptions {
  // How long the Linux reader waits for a peer's frame, from its acceptance, before it drops it.
  std::chrono::milliseconds read_timeout = kHandOverTimeout;
  // How many peers the Linux reader reads side by side; later ones wait in the socket's queue
  // until a place is free (and their process waits in its connect, within kHandOverTimeout).
  std::size_t concurrent_peers = 64;
};

// Opens the receiving end; call it on the main thread, and destroy the channel there. `receive`
// runs on the main thread: on Windows inside the hand-over window's message handling whenever the
// main thread pumps messages (`post` is not used); on Linux through `post`, from the channel's
// reader thread, which only reads and checks frames (peer of the same user, bounded size and time).
common::Result<std::unique_ptr<HandOverChannel>> open_hand_over_channel(const std::string& identifier,
                                                                        HandOverReceiver receive, MainThreadPost post,
                                                                        HandOverChannelOptions options = {});

struct HandOverOutcome {
  int tries = 0;          // looks for the channel
  bool found = false;     // the channel was found
  bool answered = false;  // the first process took the data within the bound
};

// A later process: looks for the first one's channel (kHandOverSearchTries looks, kHandOverSearchPause
// apart), lets it take the foreground where the system asks for that, and sends the data, waiting
// at most kHandOverTimeout.
HandOverOutcome hand_over(const std::string& identifier, std::uint64_t data_id, std::string_view data);

}  // namespace platform
