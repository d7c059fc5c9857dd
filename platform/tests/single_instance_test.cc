#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/tests/message_pump.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/instance_paths.h"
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
  auto path = instance_object_path(id, "-sic");
  ASSERT_TRUE(path);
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
  EXPECT_FALSE(instance_object_path(std::string(200, 'a'), "-sic"));
}

#endif

}  // namespace
}  // namespace platform
