#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/tests/message_pump.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "platform/posix/instance_paths.h"
#include "platform/tests/long_runtime_folder.h"
#endif

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing::unique_identifier;

// The main thread's side: received messages, and the tasks the channel posts to the loop.
class MainLoop {
 public:
  HandOverReceiver receiver() {
    return [this](HandOverMessage message) { received.push_back(std::move(message)); };
  }
  MainThreadPost poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  // Runs `send` on another thread while this one pumps and runs posted tasks, until the send is
  // over and `expected` messages have arrived (or a generous bound passes).
  HandOverOutcome run_while(std::function<HandOverOutcome()> send, std::size_t expected) {
    std::atomic<bool> done = false;
    HandOverOutcome outcome;
    std::thread sender([&] {
      outcome = send();
      done = true;
    });
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while ((!done || received.size() < expected) && std::chrono::steady_clock::now() < bound) {
      testing::pump_messages(5ms);
      run_tasks();
    }
    sender.join();
    run_tasks();
    return outcome;
  }
  std::vector<HandOverMessage> received;

 private:
  void run_tasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

TEST(InstanceLock, HasOneHolderAtATime) {
  const std::string id = unique_identifier("lock");
  auto first = acquire_instance_lock(id);
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  auto second = acquire_instance_lock(id);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr);
  first->reset();
  auto third = acquire_instance_lock(id);
  ASSERT_TRUE(third);
  EXPECT_NE(*third, nullptr);
}

TEST(HandOver, BringsDataIdAndBytesToTheMainThread) {
  struct Case {
    std::uint64_t data_id;
    std::string data;
  };
  std::string binary(100 * 1024, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + 1);
  const std::vector<Case> cases = {
      {1543, std::string("/home/u\0/opt/t\0tolmerik://auth?code=1", 38)},
      {1542, std::string("C:\\|C:\\t.exe|tolmerik://x\0ignored", 32)},
      {7, ""},
      {1543, binary},
  };
  const std::string id = unique_identifier("handover");
  auto lock = acquire_instance_lock(id);
  ASSERT_TRUE(lock && *lock);
  MainLoop loop;
  auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster());
  ASSERT_TRUE(channel) << channel.error().message;
  for (const Case& c : cases) {
    loop.received.clear();
    const HandOverOutcome outcome = loop.run_while([&] { return hand_over(id, c.data_id, c.data); }, 1);
    EXPECT_EQ(outcome.tries, 1);
    EXPECT_TRUE(outcome.found);
    EXPECT_TRUE(outcome.answered);
    ASSERT_EQ(loop.received.size(), 1u);
    EXPECT_EQ(loop.received[0].data_id, c.data_id);
    EXPECT_EQ(loop.received[0].data, c.data);
  }
}

TEST(HandOver, GivesUpAfterFortyLooksWhenTheLockHasNoChannel) {
  const std::string id = unique_identifier("nochannel");
  auto lock = acquire_instance_lock(id);
  ASSERT_TRUE(lock && *lock);
  const auto start = std::chrono::steady_clock::now();
  const HandOverOutcome outcome = hand_over(id, 1543, "cwd");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.tries, kHandOverSearchTries);
  EXPECT_FALSE(outcome.found);
  EXPECT_FALSE(outcome.answered);
  EXPECT_GE(waited, (kHandOverSearchTries - 1) * kHandOverSearchPause);
}

TEST(HandOver, DataBeyondTheBoundNeverReachesTheReceiver) {
  const std::string id = unique_identifier("oversize");
  auto lock = acquire_instance_lock(id);
  ASSERT_TRUE(lock && *lock);
  MainLoop loop;
  auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster());
  ASSERT_TRUE(channel);
  const std::string oversize(kMaxHandOverBytes + 1, 'x');
  const HandOverOutcome dropped = loop.run_while([&] { return hand_over(id, 1543, oversize); }, 0);
  EXPECT_TRUE(dropped.found);
  EXPECT_TRUE(loop.received.empty());
  // The channel still serves the next process.
  const std::string at_bound(kMaxHandOverBytes, 'y');
  loop.run_while([&] { return hand_over(id, 1543, at_bound); }, 1);
  ASSERT_EQ(loop.received.size(), 1u);
  EXPECT_EQ(loop.received[0].data.size(), kMaxHandOverBytes);
}

#ifdef _WIN32

TEST(HandOverWindow, HasItsStylesAndAnswersOneToEveryCopyData) {
  const std::string id = unique_identifier("window");
  MainLoop loop;
  auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster());
  ASSERT_TRUE(channel);
  const std::wstring class_name(id.begin(), id.end());
  HWND window = FindWindowW((class_name + L"-sic").c_str(), (class_name + L"-siw").c_str());
  ASSERT_NE(window, nullptr);
  const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  const LONG_PTR wanted_ex = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW;
  EXPECT_EQ(ex_style & wanted_ex, wanted_ex);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_POPUP | WS_VISIBLE), WS_POPUP | WS_VISIBLE);

  for (ULONG_PTR data_id : {ULONG_PTR{1543}, ULONG_PTR{1542}, ULONG_PTR{0}, ~ULONG_PTR{0}}) {
    DWORD_PTR answer = 0;
    loop.run_while(
        [&] {
          char bytes[] = "a\0b";
          COPYDATASTRUCT copy{data_id, 3, bytes};
          SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer);
          return HandOverOutcome{};
        },
        1);
    EXPECT_EQ(answer, 1u) << data_id;
  }
  ASSERT_EQ(loop.received.size(), 4u);
  EXPECT_EQ(loop.received[3].data_id, ~std::uint64_t{0});
}

#else

// Peers that break the frame in every way; none may reach the receiver or stop the channel.
TEST(HandOverSocket, MalformedPeersAreDroppedAndOthersStillServed) {
  const std::string id = unique_identifier("peers");
  auto lock = acquire_instance_lock(id);
  ASSERT_TRUE(lock && *lock);
  MainLoop loop;
  auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster(), {200ms});
  ASSERT_TRUE(channel);
  auto path = published_channel(id);
  ASSERT_TRUE(path) << path.error().message;
  auto connect_raw = [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path->c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  auto header = [](std::uint64_t data_id, std::uint32_t length) {
    std::string bytes(12, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(data_id >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(length >> (8 * i));
    return bytes;
  };
  const std::vector<std::string> broken = {
      "",                                   // connects and leaves
      header(1543, 10).substr(0, 5),        // half a header
      header(1543, 10) + "abc",             // fewer bytes than announced
      header(1543, 0xFFFFFFFFu) + "abc",    // a length past the bound
      header(1543, kMaxHandOverBytes + 1),  // just past it
  };
  for (const std::string& bytes : broken) {
    const int fd = connect_raw();
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // A peer that starts a frame and never finishes: the others are served meanwhile, and it is
  // dropped after the read time-out.
  const int stalled = connect_raw();
  ASSERT_EQ(send(stalled, "\x07\x06", 2, MSG_NOSIGNAL), 2);
  const HandOverOutcome served = loop.run_while([&] { return hand_over(id, 1543, "after"); }, 1);
  EXPECT_TRUE(served.answered);
  char answer = 0;
  EXPECT_EQ(recv(stalled, &answer, 1, 0), 0);  // closed by the channel, unanswered
  close(stalled);

  // A frame followed by extra bytes: exactly the announced bytes arrive.
  const int extra = connect_raw();
  const std::string frame = header(1542, 3) + "abcdef";
  ASSERT_EQ(send(extra, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  loop.run_while([&] { return HandOverOutcome{}; }, 2);
  close(extra);

  ASSERT_EQ(loop.received.size(), 2u);
  EXPECT_EQ(loop.received[0].data, "after");
  EXPECT_EQ(loop.received[1].data_id, 1542u);
  EXPECT_EQ(loop.received[1].data, "abc");
}

TEST(HandOverSocket, LivesInAPrivateRuntimeFolder) {
  auto folder = runtime_directory();
  ASSERT_TRUE(folder) << folder.error().message;
  struct stat info {};
  ASSERT_EQ(lstat(folder->c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_FALSE(instance_object_path("../escape", "-sic"));
  EXPECT_FALSE(instance_object_path("", "-sic"));
  EXPECT_FALSE(instance_object_path(std::string(300, 'a'), "-sim"));
  // No socket-address limit applies to the lock file's path.
  auto long_name = instance_object_path(std::string(200, 'a'), "-sim");
  ASSERT_TRUE(long_name);
  EXPECT_GT(long_name->size(), 108u);
}

// Connects without sending anything, as an idle peer of the same user would.
int connect_idle(const std::string& id) {
  auto path = published_channel(id);
  if (!path) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path->c_str());
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Peers that connect and say nothing take no hand-over's place away: with room for them all they
// are read beside it; beyond the room, the hand-over waits in the queue until their read time
// runs out.
TEST(HandOverSocket, IdlePeersDelayButNeverRefuseAHandOver) {
  struct Case {
    std::size_t concurrent_peers;
    int idle;
  };
  for (const Case c : {Case{64, 9}, Case{64, 40}, Case{4, 10}}) {
    const std::string id = unique_identifier("idle");
    auto lock = acquire_instance_lock(id);
    ASSERT_TRUE(lock && *lock);
    MainLoop loop;
    auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster(), {300ms, c.concurrent_peers});
    ASSERT_TRUE(channel);
    std::vector<int> idle;
    for (int i = 0; i < c.idle; ++i) idle.push_back(connect_idle(id));
    for (int fd : idle) ASSERT_GE(fd, 0);
    const HandOverOutcome outcome =
        loop.run_while([&] { return hand_over(id, 1543, std::string("/\0tolmerik://auth", 17)); }, 1);
    EXPECT_TRUE(outcome.found) << c.concurrent_peers << "/" << c.idle;
    EXPECT_TRUE(outcome.answered) << c.concurrent_peers << "/" << c.idle;
    ASSERT_EQ(loop.received.size(), 1u);
    EXPECT_EQ(loop.received[0].data, std::string("/\0tolmerik://auth", 17));
    for (int fd : idle) close(fd);
  }
}

// Many later processes at the same moment: every frame arrives and every sender is answered,
// whether the reader has room for all of them or takes them from the queue.
TEST(HandOverSocket, SimultaneousHandOversAllArrive) {
  for (const std::size_t concurrent_peers : {std::size_t{64}, std::size_t{4}}) {
    const std::string id = unique_identifier("burst");
    auto lock = acquire_instance_lock(id);
    ASSERT_TRUE(lock && *lock);
    MainLoop loop;
    auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster(), {kHandOverTimeout, concurrent_peers});
    ASSERT_TRUE(channel);
    constexpr int kSenders = 30;
    std::atomic<int> answered = 0;
    loop.run_while(
        [&] {
          std::vector<std::thread> senders;
          std::atomic<bool> go = false;
          for (int i = 0; i < kSenders; ++i)
            senders.emplace_back([&, i] {
              while (!go) std::this_thread::yield();
              if (hand_over(id, 1543, "frame " + std::to_string(i)).answered) ++answered;
            });
          go = true;
          for (auto& sender : senders) sender.join();
          return HandOverOutcome{};
        },
        kSenders);
    EXPECT_EQ(answered, kSenders) << concurrent_peers;
    std::set<std::string> frames;
    for (const HandOverMessage& message : loop.received) frames.insert(message.data);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(kSenders)) << concurrent_peers;
    EXPECT_EQ(loop.received.size(), static_cast<std::size_t>(kSenders)) << concurrent_peers;
  }
}

// A runtime folder whose path leaves no room for a socket address: the lock still decides, and
// the socket lives in a private folder of its own that a later process finds through the lock.
class LongRuntimeFolder : public ::testing::Test {
 protected:
  static bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
  }
  const testing::LongRuntimeFolder folder_;
};

TEST_F(LongRuntimeFolder, KeepsOneHolderAndHandsOverThroughAShortPrivateSocketPath) {
  const std::string id = unique_identifier("long");
  ASSERT_EQ(folder_.path().size(), testing::LongRuntimeFolder::kLength);
  auto runtime = runtime_directory();
  ASSERT_TRUE(runtime);
  EXPECT_EQ(*runtime, folder_.path());

  auto first = acquire_instance_lock(id);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_NE(*first, nullptr);
  auto second = acquire_instance_lock(id);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr);

  MainLoop loop;
  auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster());
  ASSERT_TRUE(channel) << channel.error().message;
  auto socket_path = published_channel(id);
  ASSERT_TRUE(socket_path) << socket_path.error().message;
  EXPECT_LT(socket_path->size(), 108u);
  const std::string socket_folder = socket_path->substr(0, socket_path->rfind('/'));
  struct stat info {};
  ASSERT_EQ(lstat(socket_folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const HandOverOutcome outcome = loop.run_while([&] { return hand_over(id, 1543, "cwd"); }, 1);
  EXPECT_TRUE(outcome.answered);
  ASSERT_EQ(loop.received.size(), 1u);
  EXPECT_EQ(loop.received[0].data, "cwd");

  channel->reset();
  EXPECT_FALSE(exists(socket_folder));
  EXPECT_FALSE(published_channel(id));
}

// A first process that ended without cleaning up left its folder and its path in the lock file:
// the next first process removes them.
TEST_F(LongRuntimeFolder, TheNextFirstProcessRemovesAFolderLeftBehind) {
  const std::string id = unique_identifier("stale");
  auto lock = acquire_instance_lock(id);
  ASSERT_TRUE(lock && *lock);
  char left[] = "/tmp/left-behind-XXXXXX";
  ASSERT_NE(mkdtemp(left), nullptr);
  const std::string stale_socket = std::string(left) + "/socket";
  std::ofstream(stale_socket) << "";
  ASSERT_TRUE(publish_channel(id, stale_socket));
  ASSERT_EQ(published_channel(id).value(), stale_socket);

  MainLoop loop;
  auto channel = open_hand_over_channel(id, loop.receiver(), loop.poster());
  ASSERT_TRUE(channel);
  EXPECT_FALSE(exists(left));
  EXPECT_NE(published_channel(id).value(), stale_socket);
}

// What a later process accepts from the lock file: only a whole, absolute path in a private
// folder of this user.
TEST(HandOverSocket, PublishedPathsAreChecked) {
  const std::string id = unique_identifier("published");
  auto lock = acquire_instance_lock(id);
  ASSERT_TRUE(lock && *lock);
  char mine[] = "/tmp/published-XXXXXX";
  ASSERT_NE(mkdtemp(mine), nullptr);
  const std::string private_socket = std::string(mine) + "/socket";
  auto lock_path = instance_object_path(id, "-sim");
  ASSERT_TRUE(lock_path);
  struct Case {
    std::string content;
    std::optional<std::string> read;
  };
  const std::vector<Case> cases = {
      {private_socket + "\n", private_socket},
      {private_socket, std::nullopt},  // not yet complete
      {"", std::nullopt},
      {"relative/socket\n", std::nullopt},
      {"/tmp/socket\n", std::nullopt},  // /tmp is open to everybody
      {"/" + std::string(120, 'a') + "\n", std::nullopt},
      {private_socket + "\n" + private_socket + "\n", std::nullopt},
  };
  for (const Case& c : cases) {
    std::ofstream(*lock_path, std::ios::trunc) << c.content;
    const auto read = published_channel(id);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.read) << c.content;
  }
  chmod(mine, 0750);
  std::ofstream(*lock_path, std::ios::trunc) << private_socket + "\n";
  EXPECT_FALSE(published_channel(id));
  rmdir(mine);
}

#endif

}  // namespace
}  // namespace platform
