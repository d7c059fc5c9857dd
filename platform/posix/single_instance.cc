/*
 * Keeps one instance per identifier on Linux and passes data from later processes to it.
 * acquire_instance_lock takes an flock on the lock file. The holder then opens a SocketChannel.
 * Its thread polls a wake pipe, the listening socket and the peers being read. It checks each
 * peer's user, reads one frame, posts the message to the main thread and answers with one byte. A
 * later process calls hand_over: it finds the published path, connects, sends the frame and waits
 * for that byte, all before one deadline per connection.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix/hand_over_frame.h"
#include "platform/posix/instance_paths.h"
#include "platform/posix/system_error.h"
#include "platform/thread.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// hand_over counts a handover as answered only when this byte comes back. It is sent once the
// message was posted to the main thread.
constexpr char kAnswer = 1;
// While the system refuses to accept (no descriptor left), accepting is tried again this often.
constexpr milliseconds kAcceptRetry{100};

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (!fits_socket_address(path)) return false;
  // Copies the terminating NUL as well; the length check above leaves room for it.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  // Adding 1 ms keeps poll from waking just before a deadline that truncation cut short: 2.5 s
  // left gives 2501. A past deadline gives 0, and the 60 s cap only makes the caller loop again.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

// Owns the locked descriptor; closing it in the destructor releases the flock.
class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { close(fd_); }

 private:
  int fd_;
};

// The listening socket, served by one thread that reads and checks frames and hands each
// complete one to the main loop. Up to `concurrent_peers` peers are read side by side, so a peer
// that stalls delays nobody else; each gets `read_timeout` from its acceptance to finish its
// frame. Further peers wait in the socket's queue until a place is free.
class SocketChannel final : public HandOverChannel {
 public:
  SocketChannel(HandOverReceiver receive, MainThreadPost post, HandOverChannelOptions options)
      : receive_(std::move(receive)), post_(std::move(post)), options_(options) {}

  // The byte on the wake pipe makes serve's poll return and its loop end, so the join cannot hang.
  // The path is withdrawn before the socket is removed, so a later process does not find a dead
  // socket. The pipe is closed last because the thread polls it until the join.
  ~SocketChannel() override {
    if (wake_[1] >= 0) {
      const char stop = 0;
      (void)!write(wake_[1], &stop, 1);
    }
    if (reader_) reader_->join();
    if (published_) (void)publish_channel(identifier_, "");
    if (listener_ >= 0) close(listener_);
    if (!location_.socket.empty()) remove_channel_location(location_);
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

  common::Status open(const std::string& identifier) {
    identifier_ = identifier;
    auto location = make_channel_location(identifier);
    if (!location) return common::fail(std::move(location).error());
    location_ = std::move(*location);
    sockaddr_un address{};
    if (!fill_address(location_.socket, address)) return common::fail("socket path too long: " + location_.socket);
    // A socket left by an earlier first process; the caller holds the lock, so it is nobody's.
    unlink(location_.socket.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return errno_failure("socket");
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const common::Status failure = errno_failure("cannot bind " + location_.socket);
      close(listener_);
      listener_ = -1;
      return failure;
    }
    chmod(location_.socket.c_str(), 0600);
    // The system's longest queue: peers beyond those being read wait there.
    if (listen(listener_, SOMAXCONN) != 0) return errno_failure("listen");
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return errno_failure("pipe");
    auto thread = start_thread("single-instance", 512 * 1024, [this] { serve(); });
    if (!thread) return common::fail(std::move(thread).error());
    reader_ = std::move(*thread);
    // Published last: a later process that finds the path can connect at once.
    if (auto published = publish_channel(identifier, location_.socket); !published) return published;
    published_ = true;
    return common::ok();
  }

 private:
  struct Peer {
    int fd = -1;
    HandOverFrameReader frame;
    Clock::time_point deadline;
  };

  // SO_PEERCRED gives the connecting process's uid. Peers of other users are closed unread.
  static bool same_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
  }

  // Accepts queued peers while there is room. False when the system refused for want of
  // resources, so that the queue is not polled again at once.
  bool accept_peers(std::vector<Peer>& peers) {
    while (peers.size() < options_.concurrent_peers) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // EAGAIN and similar mean the queue is empty for now. Other errors, such as running out of
      // descriptors, return false so that serve retries after kAcceptRetry instead of spinning.
      if (fd < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
      if (!same_user(fd)) {
        close(fd);
        continue;
      }
      peers.push_back({fd, {}, Clock::now() + options_.read_timeout});
    }
    return true;
  }

  // Reads what the peer has; false once the peer is done with (frame handed on, or dropped).
  bool read_from(Peer& peer) {
    for (;;) {
      if (peer.frame.complete()) {
        deliver(peer);
        return false;
      }
      char buffer[65536];
      // Asking for no more than the frame still misses leaves bytes past the frame's end unread in
      // the socket.
      const std::size_t chunk = std::min(sizeof buffer, peer.frame.missing());
      const ssize_t n = recv(peer.fd, buffer, chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;  // gone before the frame was whole
      // False from append means the header announced too much; the peer is dropped without a
      // delivery.
      if (!peer.frame.append(std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
  }

  void deliver(Peer& peer) {
    HandOverMessage message = peer.frame.take();
    // If posting throws, no answer byte is sent, so the later process sees its handover as not
    // answered.
    try {
      post_([receive = receive_, message = std::move(message)]() mutable { receive(std::move(message)); });
    } catch (...) {
      return;
    }
    (void)send(peer.fd, &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void serve() {
    std::vector<Peer> peers;
    bool accepting = true;
    for (;;) {
      const bool watch_queue = accepting && peers.size() < options_.concurrent_peers;
      // Slot 0 is the wake pipe and slot 1 the listener; peer i sits at i + 2. poll skips the -1
      // descriptor, so a full channel or a failed accept stops watching the queue.
      std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {watch_queue ? listener_ : -1, POLLIN, 0}};
      for (const Peer& peer : peers) watched.push_back({peer.fd, POLLIN, 0});
      // With no peers and accepting, poll waits without end. Otherwise the nearest peer deadline,
      // or the accept retry, sets how long it waits.
      int timeout = accepting ? -1 : static_cast<int>(kAcceptRetry.count());
      for (const Peer& peer : peers) {
        const int left = milliseconds_until(peer.deadline);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
      const int ready = poll(watched.data(), watched.size(), timeout);
      // Any poll error other than an interruption ends the thread; the remaining peers are closed
      // below.
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && watched[0].revents) break;

      std::vector<Peer> kept;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < peers.size(); ++i) {
        Peer& peer = peers[i];
        // A peer past its deadline is closed even if it is still sending, so one slow peer holds
        // its place for read_timeout at most.
        const bool alive = (ready > 0 && watched[i + 2].revents) ? read_from(peer) : true;
        if (alive && now < peer.deadline)
          kept.push_back(std::move(peer));
        else
          close(peer.fd);
      }
      peers = std::move(kept);
      // After a refused accept, accepting is retried on every pass, which comes at least every
      // kAcceptRetry.
      if (!accepting || (ready > 0 && watched[1].revents)) accepting = accept_peers(peers);
    }
    for (const Peer& peer : peers) close(peer.fd);
  }

  HandOverReceiver receive_;
  MainThreadPost post_;
  HandOverChannelOptions options_;
  std::string identifier_;
  ChannelLocation location_;
  bool published_ = false;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::unique_ptr<Thread> reader_;
};

// Sends all of `bytes` before `deadline`.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd writable{fd, POLLOUT, 0};
    if (Clock::now() >= deadline || poll(&writable, 1, milliseconds_until(deadline)) <= 0) return false;
  }
  return true;
}

// busy: the socket exists but its queue stayed full until the deadline. absent: nothing could be
// connected to.
enum class Connection { made, busy, absent };

// Connects `fd` (blocking); while the first process's queue is full the system holds the
// connection back, at most until `deadline`.
Connection connect_before(int fd, const sockaddr_un& address, Clock::time_point deadline) {
  for (;;) {
    // At least 1 microsecond is left, because a zero SO_SNDTIMEO would mean no time limit for the
    // connect.
    const auto left =
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count());
    const timeval limit{static_cast<time_t>(left / 1'000'000), static_cast<suseconds_t>(left % 1'000'000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Connection::made;
    // EAGAIN here means the send timeout ran out while the listener's queue stayed full. Any other
    // error is taken to mean no listener.
    if (errno != EAGAIN && errno != EINTR) return Connection::absent;
    if (Clock::now() >= deadline) return Connection::busy;
  }
}

}  // namespace

common::Result<std::unique_ptr<InstanceLock>> acquire_instance_lock(const std::string& identifier) {
  auto path = instance_object_path(identifier, "-sim");
  if (!path) return common::fail(std::move(path).error());
  const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_failure("cannot open " + *path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    // Another process holds the lock: this is reported as an empty pointer, not as a failure.
    // errno is restored after close so that errno_failure reports the flock error.
    if (error == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    errno = error;
    return errno_failure("cannot lock " + *path);
  }
  return std::unique_ptr<InstanceLock>(std::make_unique<FileLock>(fd));
}

common::Result<std::unique_ptr<HandOverChannel>> open_hand_over_channel(const std::string& identifier,
                                                                        HandOverReceiver receive, MainThreadPost post,
                                                                        HandOverChannelOptions options) {
  auto channel = std::make_unique<SocketChannel>(std::move(receive), std::move(post), options);
  if (auto status = channel->open(identifier); !status) return common::fail(std::move(status).error());
  return std::unique_ptr<HandOverChannel>(std::move(channel));
}

// Looks for a published socket up to kHandOverSearchTries times, pausing between tries, because a
// first process publishes its path last. A busy channel returns at once with found set and no
// answer. Each connection gets its own deadline of kHandOverTimeout, which the send and the wait
// for the answer share.
HandOverOutcome hand_over(const std::string& identifier, std::uint64_t data_id, std::string_view data) {
  HandOverOutcome outcome;
  int fd = -1;
  Clock::time_point deadline;
  while (outcome.tries < kHandOverSearchTries) {
    ++outcome.tries;
    sockaddr_un address{};
    if (const auto path = published_channel(identifier); path && fill_address(*path, address)) {
      fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      deadline = Clock::now() + kHandOverTimeout;
      const Connection connection = fd >= 0 ? connect_before(fd, address, deadline) : Connection::absent;
      if (connection == Connection::made) break;
      if (fd >= 0) close(fd);
      fd = -1;
      if (connection == Connection::busy) {
        outcome.found = true;
        return outcome;
      }
    }
    std::this_thread::sleep_for(kHandOverSearchPause);
  }
  if (fd < 0) return outcome;
  outcome.found = true;
  // Non-blocking from here, so send_all and the answer wait stay within the deadline.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

  const std::string frame = encode_hand_over_frame(data_id, data);

  if (send_all(fd, frame, deadline)) {
    pollfd readable{fd, POLLIN, 0};
    char answer = 0;
    while (Clock::now() < deadline) {
      const int ready = poll(&readable, 1, milliseconds_until(deadline));
      if (ready < 0 && errno == EINTR) continue;
      // A closed connection or a different byte leaves answered false.
      if (ready > 0 && recv(fd, &answer, 1, 0) == 1) outcome.answered = answer == kAnswer;
      break;
    }
  }
  close(fd);
  return outcome;
}

}  // namespace platform
