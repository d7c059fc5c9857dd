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
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix/hand_over_frame.h"
#include "platform/posix/instance_paths.h"
#include "platform/thread.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxPeers = 8;
constexpr char kAnswer = 1;

common::Failure<common::Error> errno_failure(const std::string& what) {
  return common::fail(what + ": " + std::strerror(errno));
}

bool is_private_directory(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { close(fd_); }

 private:
  int fd_;
};

// The listening socket, served by one thread that reads and checks frames and hands each
// complete one to the main loop. Several peers are read side by side, so a peer that stalls
// delays nobody else; each gets `read_timeout` from its connection to finish its frame.
class SocketChannel final : public HandOverChannel {
 public:
  SocketChannel(HandOverReceiver receive, MainThreadPost post, HandOverChannelOptions options)
      : receive_(std::move(receive)), post_(std::move(post)), options_(options) {}

  ~SocketChannel() override {
    if (wake_[1] >= 0) {
      const char stop = 0;
      (void)!write(wake_[1], &stop, 1);
    }
    if (reader_) reader_->join();
    if (listener_ >= 0) {
      close(listener_);
      unlink(path_.c_str());
    }
    for (int fd : wake_)
      if (fd >= 0) close(fd);
  }

  common::Status open(const std::string& path) {
    sockaddr_un address{};
    if (!fill_address(path, address)) return common::fail("socket path too long: " + path);
    path_ = path;
    // A socket left by an earlier first process; the caller holds the lock, so it is nobody's.
    unlink(path.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return errno_failure("socket");
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const common::Status failure = errno_failure("cannot bind " + path);
      close(listener_);
      listener_ = -1;
      return failure;
    }
    chmod(path.c_str(), 0600);
    if (listen(listener_, 16) != 0) return errno_failure("listen");
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return errno_failure("pipe");
    auto thread = start_thread("single-instance", 512 * 1024, [this] { serve(); });
    if (!thread) return common::fail(std::move(thread).error());
    reader_ = std::move(*thread);
    return common::ok();
  }

 private:
  struct Peer {
    int fd = -1;
    HandOverFrameReader frame;
    Clock::time_point deadline;
  };

  static bool same_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
  }

  void accept_peers(std::vector<Peer>& peers) {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      if (peers.size() >= kMaxPeers || !same_user(fd)) {
        close(fd);
        continue;
      }
      peers.push_back({fd, {}, Clock::now() + options_.read_timeout});
    }
  }

  // Reads what the peer has; false once the peer is done with (frame handed on, or dropped).
  bool read_from(Peer& peer) {
    for (;;) {
      if (peer.frame.complete()) {
        deliver(peer);
        return false;
      }
      char buffer[65536];
      const std::size_t chunk = std::min(sizeof buffer, peer.frame.missing());
      const ssize_t n = recv(peer.fd, buffer, chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;  // gone before the frame was whole
      if (!peer.frame.append(std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
    }
  }

  void deliver(Peer& peer) {
    HandOverMessage message = peer.frame.take();
    try {
      post_([receive = receive_, message = std::move(message)]() mutable { receive(std::move(message)); });
    } catch (...) {
      return;
    }
    (void)send(peer.fd, &kAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void serve() {
    std::vector<Peer> peers;
    for (;;) {
      std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const Peer& peer : peers) watched.push_back({peer.fd, POLLIN, 0});
      int timeout = -1;
      for (const Peer& peer : peers)
        timeout =
            timeout < 0 ? milliseconds_until(peer.deadline) : std::min(timeout, milliseconds_until(peer.deadline));
      const int ready = poll(watched.data(), watched.size(), timeout);
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0 && watched[0].revents) break;

      std::vector<Peer> kept;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < peers.size(); ++i) {
        Peer& peer = peers[i];
        const bool alive = (ready > 0 && watched[i + 2].revents) ? read_from(peer) : true;
        if (alive && now < peer.deadline)
          kept.push_back(std::move(peer));
        else
          close(peer.fd);
      }
      peers = std::move(kept);
      if (ready > 0 && watched[1].revents) accept_peers(peers);
    }
    for (const Peer& peer : peers) close(peer.fd);
  }

  HandOverReceiver receive_;
  MainThreadPost post_;
  HandOverChannelOptions options_;
  std::string path_;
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

}  // namespace

common::Result<std::string> runtime_directory() {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/' && is_private_directory(value))
    return std::string(value);
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
  const std::string folder = base + "/runtime-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return common::fail("cannot create " + folder);
  if (!is_private_directory(folder)) return common::fail(folder + " is not a private folder of this user");
  return folder;
}

common::Result<std::string> instance_object_path(const std::string& identifier, std::string_view suffix) {
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos ||
      identifier.find('\0') != std::string::npos)
    return common::fail("the identifier cannot name a file: " + identifier);
  auto folder = runtime_directory();
  if (!folder) return folder;
  std::string path = *folder + "/" + identifier + std::string(suffix);
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return common::fail("path too long: " + path);
  return path;
}

common::Result<std::unique_ptr<InstanceLock>> acquire_instance_lock(const std::string& identifier) {
  auto path = instance_object_path(identifier, "-sim");
  if (!path) return common::fail(std::move(path).error());
  const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_failure("cannot open " + *path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
    errno = error;
    return errno_failure("cannot lock " + *path);
  }
  return std::unique_ptr<InstanceLock>(std::make_unique<FileLock>(fd));
}

common::Result<std::unique_ptr<HandOverChannel>> open_hand_over_channel(const std::string& identifier,
                                                                        HandOverReceiver receive, MainThreadPost post,
                                                                        HandOverChannelOptions options) {
  auto path = instance_object_path(identifier, "-sic");
  if (!path) return common::fail(std::move(path).error());
  auto channel = std::make_unique<SocketChannel>(std::move(receive), std::move(post), options);
  if (auto status = channel->open(*path); !status) return common::fail(std::move(status).error());
  return std::unique_ptr<HandOverChannel>(std::move(channel));
}

HandOverOutcome hand_over(const std::string& identifier, std::uint64_t data_id, std::string_view data) {
  HandOverOutcome outcome;
  const auto path = instance_object_path(identifier, "-sic");
  sockaddr_un address{};
  const bool addressable = path && fill_address(*path, address);
  int fd = -1;
  while (outcome.tries < kHandOverSearchTries) {
    ++outcome.tries;
    if (addressable) {
      fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
      if (fd >= 0) close(fd);
      fd = -1;
    }
    std::this_thread::sleep_for(kHandOverSearchPause);
  }
  if (fd < 0) return outcome;
  outcome.found = true;

  const std::string frame = encode_hand_over_frame(data_id, data);

  const auto deadline = Clock::now() + kHandOverTimeout;
  if (send_all(fd, frame, deadline)) {
    pollfd readable{fd, POLLIN, 0};
    char answer = 0;
    while (Clock::now() < deadline) {
      const int ready = poll(&readable, 1, milliseconds_until(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && recv(fd, &answer, 1, 0) == 1) outcome.answered = answer == kAnswer;
      break;
    }
  }
  close(fd);
  return outcome;
}

}  // namespace platform
