// The command bridge beyond one call and its answer, on the headless back-end: listeners that only
// admitted calls register, channels, commands that answer later, and close requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"
#include "shell/tests/fake_authority.h"

namespace shell {
namespace {

using Grants = std::set<std::pair<std::string, std::string>>;

// A plugin of the test: "stream" sends `count` messages of `size` characters to a channel, then
// answers; "later" answers on a worker thread; "forget" drops its reply unsettled; "park" keeps
// its reply for the test to settle.
struct Probe {
  // Filled by park and settled by tests after the page moved on, or after the window and the App
  // are gone.
  std::optional<Reply> parked;

  // The handler captures this, so the Probe must outlive the App. In Bridge, probe is declared
  // before app, so C++ destroys it after app.
  Plugin plugin() {
    return Plugin{"probe",
                  [this](Invocation& call) -> std::optional<CommandResult> {
                    if (call.name == "stream") {
                      // On failure, channel_argument's message already names the argument and the
                      // command, as ChannelArgumentsAreChecked shows, and it becomes the call's
                      // error.
                      auto channel = channel_argument(call, "onEvent");
                      if (!channel) return CommandResult(common::fail(channel.error()));
                      // count defaults to 0 and size to 1, so a call without them sends nothing
                      // but still answers "sent".
                      const auto count = call.args.value("count", 0);
                      const auto size = call.args.value("size", 1);
                      for (int i = 0; i < count; ++i) channel->send(Json{{"n", i}, {"text", std::string(size, 'x')}});
                      return CommandResult(Json("sent"));
                    }
                    if (call.name == "later") {
                      // answer_later takes the reply out of the call before the worker starts. The
                      // 5 ms sleep lets the test see that nothing is answered on the spot, and the
                      // reply is then resolved from the worker thread.
                      call.app.run_on_worker([reply = call.answer_later()](std::stop_token) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        reply.resolve("done later");
                      });
                      return std::nullopt;
                    }
                    if (call.name == "throw_later") {
                      call.app.run_on_worker([reply = call.answer_later()](std::stop_token) {
                        // Nothing resolves the captured reply, and the test expects the call to
                        // end with the same error as forget.
                        throw std::runtime_error("a broken reply from the network");
                      });
                      return std::nullopt;
                    }
                    if (call.name == "forget") {
                      (void)call.answer_later();
                      return std::nullopt;
                    }
                    if (call.name == "park") {
                      // Assigning moves the reply into parked, where it stays until the test
                      // resolves or resets it.
                      parked = call.answer_later();
                      return std::nullopt;
                    }
                    // Any other name returns without taking a reply, so the bridge treats the call
                    // as unhandled.
                    return std::nullopt;
                  },
                  {},
                  ""};
  }
};

class Bridge : public ::testing::Test {
 protected:
  // The context declares no windows, so the two windows are opened after the build. This gives
  // grants two labels to tell apart: main and other.
  void build(Grants grants) {
    auto headless = std::make_unique<HeadlessBackend>();
    // The raw pointer is taken before ownership moves into the builder and is used to reach the
    // windows and to drain the loop's queue.
    backend = headless.get();
    ShellContext context;
    context.identifier = "com.example.test";
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    context.authority = std::make_unique<testing::FakeAuthority>(std::move(grants));
    auto built = Builder::with_defaults().backend(std::move(headless)).plugin(probe.plugin()).build(std::move(context));
    ASSERT_TRUE(built);
    app = std::move(*built);
    for (const char* label : {"main", "other"}) {
      WindowConfig config;
      config.label = label;
      ASSERT_TRUE(app->create_window(config));
    }
  }

  HeadlessWindow& page(const std::string& label) {
    for (HeadlessWindow* w : backend->created)
      if (w->config().label == label) return *w;
    // Throwing on an unknown label makes a test fail at once instead of reading the wrong window.
    throw std::runtime_error("no window " + label);
  }

  void send(const std::string& from, std::uint64_t id, const std::string& cmd, const Json& args = Json::object()) {
    // Every call carries the run's invoke key so that it gets past the key check and is judged by
    // the grants alone. args defaults to an empty object.
    page(from).send_from_page(Json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app->invoke_key()}}.dump());
  }

  std::vector<Json> messages(const std::string& label) {
    std::vector<Json> out;
    for (const std::string& text : page(label).page_messages) out.push_back(Json::parse(text));
    return out;
  }

  // Runs the loop's queue until `done` or 5 s have passed.
  void run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Answers settled by workers, and channel messages, reach the page only when run_pending
    // drains the loop's queue, so tests poll it. The 1 ms sleep lets workers progress, and the
    // deadline stops a lost answer from hanging the test.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      backend->run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Probe probe;
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;
};

TEST_F(Bridge, OnlyAdmittedListenCallsRegisterAndANewDocumentStartsWithNone) {
  build({{"plugin:event|listen", "main"}, {"plugin:event|emit", "main"}});
  send("main", 1, "plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 1}});
  send("other", 1, "plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 1}});
  // The same listen call from other is refused because the grants name only main, so other
  // registers nothing.
  EXPECT_EQ(messages("other").at(0)["error"], "Command plugin:event|listen not allowed by ACL");
  page("main").page_messages.clear();
  page("other").page_messages.clear();

  // Only main's registration exists, so only main receives the event, addressed to its handler 1.
  app->emit("deep-link://new-url", Json::array({"tolmerik://auth?code=SECRET"}));
  EXPECT_EQ(messages("main"),
            (std::vector<Json>{
                {{"event", "deep-link://new-url"}, {"handlers", {1}}, {"payload", {"tolmerik://auth?code=SECRET"}}}}));
  EXPECT_TRUE(messages("other").empty());

  // Another document in main (a navigation away) inherits nothing.
  page("main").navigate();
  page("main").page_messages.clear();
  // main's new document registered nothing, so this emit adds no message. The only message that
  // follows is the answer to the emit call, with value null.
  app->emit("deep-link://new-url", Json::array({"tolmerik://auth?code=SECRET"}));
  send("main", 2, "plugin:event|emit", {{"event", "deep-link://new-url"}, {"payload", "again"}});
  EXPECT_EQ(messages("main"), (std::vector<Json>{{{"id", 2}, {"ok", true}, {"value", nullptr}}}));
}

TEST_F(Bridge, ChannelMessagesArriveInOrderAndLargeOnesAreFetchedOnce) {
  build({{"plugin:probe|stream", "main"}});
  // {"$channel":7} is how the page passes a channel with id 7. Messages on it arrive as channel,
  // index and message.
  const Json channel{{"$channel", 7}};
  send("main", 1, "plugin:probe|stream", {{"onEvent", channel}, {"count", 3}, {"size", 2}});
  run_until([&] { return messages("main").size() >= 4; });
  const std::vector<Json> small = messages("main");
  // The call's answer comes first even though the three channel messages were sent before the
  // command returned. Those messages follow in index order.
  ASSERT_EQ(small.size(), 4u);
  EXPECT_EQ(small[0], (Json{{"id", 1}, {"ok", true}, {"value", "sent"}}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(small[i + 1], (Json{{"channel", 7}, {"index", i}, {"message", {{"n", i}, {"text", "xx"}}}}));

  page("main").page_messages.clear();
  // A 100 KiB message is not sent inline. The page receives a fetch id in its place and must ask
  // for the text with the fetch command.
  send("main", 2, "plugin:probe|stream", {{"onEvent", channel}, {"count", 1}, {"size", 100 * 1024}});
  run_until([&] { return messages("main").size() >= 2; });
  const Json held = messages("main").at(1);
  ASSERT_TRUE(held.contains("fetch")) << held.dump().substr(0, 200);
  EXPECT_FALSE(held.contains("message"));
  EXPECT_EQ(held["index"], 3);  // numbering goes on across calls on the same channel

  // Another page cannot take it; its own page can, once.
  page("main").page_messages.clear();
  send("other", 3, std::string(kChannelFetchCommand), {{"id", held["fetch"]}});
  send("main", 4, std::string(kChannelFetchCommand), {{"id", held["fetch"]}});
  send("main", 5, std::string(kChannelFetchCommand), {{"id", held["fetch"]}});
  // other's fetch fails with the same text as main's second fetch, so a page cannot tell another
  // page's held message from one already taken.
  const std::string missing = "no channel message " + held["fetch"].dump() + " is waiting for this page";
  EXPECT_EQ(messages("other").back(), (Json{{"id", 3}, {"ok", false}, {"error", missing}}));
  const auto mine = messages("main");
  ASSERT_EQ(mine.size(), 2u);
  // main's first fetch returns the whole held message, and its second finds nothing left.
  EXPECT_EQ(mine[0]["value"], (Json{{"n", 0}, {"text", std::string(100 * 1024, 'x')}}));
  EXPECT_EQ(mine[1], (Json{{"id", 5}, {"ok", false}, {"error", missing}}));
}

TEST_F(Bridge, HeldMessagesAndChannelsDieWithTheirDocument) {
  build({{"plugin:probe|stream", "main"}});
  send("main", 1, "plugin:probe|stream", {{"onEvent", {{"$channel", 1}}}, {"count", 1}, {"size", 100 * 1024}});
  run_until([&] { return messages("main").size() >= 2; });
  const Json fetch_id = messages("main").at(1)["fetch"];
  // Navigating discards the held message together with the document that owned it, so the fetch
  // from the new document fails.
  page("main").navigate();
  page("main").page_messages.clear();
  send("main", 2, std::string(kChannelFetchCommand), {{"id", fetch_id}});
  EXPECT_EQ(messages("main").at(0)["ok"], false);
}

TEST_F(Bridge, ChannelArgumentsAreChecked) {
  build({{"plugin:probe|stream", "main"}});
  // A missing argument, a number, a negative id and a text id are all refused. Only the missing
  // argument has its own wording.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "invalid args `onEvent` for command `stream`: a channel is required"},
      {Json{{"onEvent", 3}}, "invalid args `onEvent` for command `stream`: expected a channel"},
      {Json{{"onEvent", {{"$channel", -1}}}}, "invalid args `onEvent` for command `stream`: expected a channel"},
      {Json{{"onEvent", {{"$channel", "1"}}}}, "invalid args `onEvent` for command `stream`: expected a channel"},
  };
  // Ids run from 11 upward, one per case, so each error answer is matched to its own call.
  std::uint64_t id = 10;
  for (const auto& [args, error] : cases) {
    page("main").page_messages.clear();
    send("main", ++id, "plugin:probe|stream", args);
    EXPECT_EQ(messages("main"), (std::vector<Json>{{{"id", id}, {"ok", false}, {"error", error}}})) << args;
  }
}

TEST_F(Bridge, CommandsThatAnswerLaterSettleOnTheLoopAndOnlyForTheirDocument) {
  build({{"plugin:probe|later", "main"},
         {"plugin:probe|forget", "main"},
         {"plugin:probe|park", "main"},
         {"plugin:probe|throw_later", "main"}});
  send("main", 1, "plugin:probe|later");
  EXPECT_TRUE(messages("main").empty());  // nothing answered on the spot
  run_until([&] { return !messages("main").empty(); });
  EXPECT_EQ(messages("main"), (std::vector<Json>{{{"id", 1}, {"ok", true}, {"value", "done later"}}}));

  // Work that throws on a worker fails its own call; the process goes on.
  page("main").page_messages.clear();
  send("main", 9, "plugin:probe|throw_later");
  // The thrown error ends only this call, which is answered with the generic error while the test
  // goes on running.
  run_until([&] { return !messages("main").empty(); });
  EXPECT_EQ(messages("main"),
            (std::vector<Json>{{{"id", 9}, {"ok", false}, {"error", "the command ended without an answer"}}}));

  page("main").page_messages.clear();
  send("main", 2, "plugin:probe|forget");
  run_until([&] { return !messages("main").empty(); });
  EXPECT_EQ(messages("main"),
            (std::vector<Json>{{{"id", 2}, {"ok", false}, {"error", "the command ended without an answer"}}}));

  // The page navigates away while the command runs: the answer reaches nobody.
  page("main").page_messages.clear();
  send("main", 3, "plugin:probe|park");
  ASSERT_TRUE(probe.parked);
  // main gets a new document while the reply is parked. Both resolves are then dropped, resolving
  // twice adds nothing, and even after run_pending the new document receives no answer.
  page("main").navigate();
  probe.parked->resolve("too late");
  probe.parked->resolve("twice");
  backend->run_pending();
  EXPECT_TRUE(messages("main").empty());
}

TEST_F(Bridge, ARunningCommandOutlivesItsWindowAndTheApplication) {
  build({{"plugin:probe|park", "main"}});
  send("main", 1, "plugin:probe|park");
  ASSERT_TRUE(probe.parked);
  // The window is destroyed while the reply is parked. Resolving afterwards, and again once
  // app.reset has destroyed the App, must be dropped without a crash, so a Reply must not rely on
  // the App still existing.
  ASSERT_TRUE(page("main").destroy());
  probe.parked->resolve("nobody waits");
  backend->run_pending();
  app.reset();
  probe.parked->resolve("after the end");  // dropped, not a crash
  // The reply is released here, while the test still runs, not when the fixture is torn down.
  probe.parked.reset();
}

TEST_F(Bridge, ACloseRequestGoesToTheListeningPageOtherwiseTheWindowCloses) {
  build({{"plugin:event|listen", "main"}});
  // other has no listener for the close event, so request_close returns true and the window is
  // destroyed.
  EXPECT_TRUE(page("other").request_close());
  EXPECT_TRUE(page("other").destroyed);

  // Once main's page listens to the close event with handler 4, a close request returns false and
  // the window stays. The page then gets the event with its label as payload.
  send("main", 1, "plugin:event|listen", {{"event", std::string(App::kCloseRequestedEvent)}, {"handler", 4}});
  page("main").page_messages.clear();
  EXPECT_FALSE(page("main").request_close());
  EXPECT_FALSE(page("main").destroyed);
  EXPECT_EQ(messages("main"),
            (std::vector<Json>{
                {{"event", "window://close-requested"}, {"handlers", {4}}, {"payload", {{"label", "main"}}}}}));
}

// A page with frames: each call is judged by the address of the frame that sent it, and what
// answers it, the events it listens to and its channel's messages go back to that frame alone.
TEST_F(Bridge, EachFrameIsJudgedByItsOwnAddressAndHearsOnlyWhatItAskedFor) {
  build({{"plugin:event|listen", "main"}, {"plugin:event|unlisten", "main"}, {"plugin:probe|stream", "main"}});
  HeadlessWindow& main = page("main");
  // own is main's page address and own_frame another page on the same protocol origin. The third
  // address is outside that origin, so main's grants do not cover calls from it.
  const std::string own = main.page_url(), own_frame = backend->origin("tolmerik") + "/frame.html",
                    remote = "http://127.0.0.1:8080/attacker.html";
  // Arbitrary frame ids, used only to see which frame each message was sent to.
  constexpr std::uint64_t kTop = 11, kOwnFrame = 12, kRemoteFrame = 13;
  auto call = [&](const std::string& url, std::uint64_t frame, std::uint64_t id, const std::string& cmd,
                  const Json& args) {
    main.send_from_frame(url, Json{{"id", id}, {"cmd", cmd}, {"args", args}, {"key", app->invoke_key()}}.dump(), frame);
  };
  // What reached each frame since the last look.
  auto sent = [&] {
    std::vector<std::pair<std::uint64_t, Json>> out;
    for (std::size_t i = 0; i < main.page_messages.size(); ++i)
      out.emplace_back(main.message_frames.at(i), Json::parse(main.page_messages[i]));
    main.page_messages.clear();
    main.message_frames.clear();
    return out;
  };
  using Sent = std::vector<std::pair<std::uint64_t, Json>>;
  const Json listen{{"event", "deep-link://new-url"}, {"handler", 1}};

  // The same call id from three frames: each answer goes to its own frame, the remote one refused.
  call(own, kTop, 1, "plugin:event|listen", listen);
  // All three frames use call id 1 and handler 1. Answers are routed by frame, so the ids never
  // collide, and the frame outside the origin is refused by the ACL.
  call(own_frame, kOwnFrame, 1, "plugin:event|listen", listen);
  call(remote, kRemoteFrame, 1, "plugin:event|listen", listen);
  EXPECT_EQ(
      sent(),
      (Sent{{kTop, {{"id", 1}, {"ok", true}, {"value", 1}}},
            {kOwnFrame, {{"id", 1}, {"ok", true}, {"value", 1}}},
            {kRemoteFrame, {{"id", 1}, {"ok", false}, {"error", "Command plugin:event|listen not allowed by ACL"}}}}));

  app->emit("deep-link://new-url", "tolmerik://auth?code=1");
  const Json event{{"event", "deep-link://new-url"}, {"handlers", {1}}, {"payload", "tolmerik://auth?code=1"}};
  // Both registered frames receive the event. The refused frame registered nothing and receives
  // nothing.
  EXPECT_EQ(sent(), (Sent{{kTop, event}, {kOwnFrame, event}}));

  // A frame's unlisten ends its own registration, not the one of the same id in another frame.
  call(own_frame, kOwnFrame, 2, "plugin:event|unlisten", {{"event", "deep-link://new-url"}, {"eventId", 1}});
  // The unlisten answer is discarded. Afterwards, only the top frame's registration with the same
  // id 1 remains.
  sent();
  app->emit("deep-link://new-url", "tolmerik://auth?code=1");
  EXPECT_EQ(sent(), (Sent{{kTop, event}}));

  // A channel's messages go to the frame that passed it; its held message is that frame's alone,
  // although the fetch command is never refused.
  call(own_frame, kOwnFrame, 3, "plugin:probe|stream",
       {{"onEvent", {{"$channel", 1}}}, {"count", 1}, {"size", 100 * 1024}});
  run_until([&] { return main.page_messages.size() >= 2; });
  const Sent streamed = sent();
  // Two messages reach the page: the stream's answer and the held channel message, both sent to
  // own_frame.
  ASSERT_EQ(streamed.size(), 2u);
  EXPECT_EQ(streamed[1].first, kOwnFrame);
  const Json held = streamed[1].second["fetch"];
  ASSERT_TRUE(held.is_number_unsigned());
  const std::string missing = "no channel message " + held.dump() + " is waiting for this page";
  call(remote, kRemoteFrame, 4, std::string(kChannelFetchCommand), {{"id", held}});
  call(own, kTop, 5, std::string(kChannelFetchCommand), {{"id", held}});
  // Neither the outside frame nor the top frame of the same page can take the held message. Both
  // get the same "no message waiting" error.
  EXPECT_EQ(sent(), (Sent{{kRemoteFrame, {{"id", 4}, {"ok", false}, {"error", missing}}},
                          {kTop, {{"id", 5}, {"ok", false}, {"error", missing}}}}));
  call(own_frame, kOwnFrame, 6, std::string(kChannelFetchCommand), {{"id", held}});
  const Sent fetched = sent();
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].first, kOwnFrame);
  // Only the frame that passed the channel receives the full 100 KiB text.
  EXPECT_EQ(fetched[0].second["value"]["text"].get_ref<const std::string&>().size(), 100u * 1024);
}

TEST(EventTargets, WhichListenersAnEventReaches) {
  using K = EventTarget::Kind;
  const EventTarget any{}, app{K::App, ""}, main{K::Window, "main"}, quick{K::WebviewWindow, "quick"},
      quick_label{K::AnyLabel, "quick"};
  struct Case {
    EventTarget aim, listening;
    std::string page;
    bool reached;
  };
  // Each case lists the target an event is aimed at, the listener's target and the label of the
  // page holding the listener. An event aimed at Any reaches every listener. One aimed at App
  // reaches Any and App listeners but not a window's. One aimed at quick reaches an Any listener
  // only in page quick, while a listener whose target is main is reached even from page quick.
  const Case cases[] = {
      {any, any, "main", true},     {any, quick, "main", true},         {app, any, "main", true},
      {app, app, "quick", true},    {app, quick, "quick", false},       {quick, any, "quick", true},
      {quick, any, "main", false},  {quick, quick_label, "main", true}, {quick_label, quick, "main", true},
      {quick, app, "quick", false}, {main, quick, "quick", false},      {main, main, "quick", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reaches(c.aim, c.listening, c.page), c.reached)
        << int(c.aim.kind) << c.aim.label << " -> " << int(c.listening.kind) << c.listening.label << " in " << c.page;
}

TEST(EventTargets, ReadFromThePagesForms) {
  // A bare text becomes AnyLabel with that label, and App drops any label it is given. A number, a
  // numeric kind, Window without a label and an object without a kind are all refused.
  EXPECT_EQ(*event_target_from_json("quick"), (EventTarget{EventTarget::Kind::AnyLabel, "quick"}));
  EXPECT_EQ(*event_target_from_json(Json{{"kind", "Any"}}), EventTarget{});
  EXPECT_EQ(*event_target_from_json(Json{{"kind", "App"}, {"label", "ignored"}}),
            (EventTarget{EventTarget::Kind::App, ""}));
  EXPECT_EQ(*event_target_from_json(Json{{"kind", "Webview"}, {"label", "main"}}),
            (EventTarget{EventTarget::Kind::Webview, "main"}));
  for (const Json& bad : {Json(3), Json{{"kind", 1}}, Json{{"kind", "Window"}}, Json{{"label", "main"}}})
    EXPECT_FALSE(event_target_from_json(bad)) << bad;
}

}  // namespace
}  // namespace shell
