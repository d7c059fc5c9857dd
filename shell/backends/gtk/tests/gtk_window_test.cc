// Real GTK windows with real web views (run under Xvfb): pages served from the custom scheme,
// the bridge round trip, the page scripts, window operations and the shared origin storage.
// Each test's page does its checks and reports them through a probe plugin.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "shell/backends/gtk/gtk_backend.h"
#include "shell/backends/gtk/tests/web_view_test_support.h"
#include "shell/core/builder.h"
#include "shell/plugins/notification/notification_plugin.h"
#include "shell/tests/fake_authority.h"

namespace shell {

extern const std::string_view page_script_opener;

namespace {

struct PageFile {
  std::string type;
  std::string body;
};

class GtkWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::use_own_web_folders("gtk-window-test-home"); }

  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
  }

  // The grants every test page uses, for both windows.
  static std::set<std::pair<std::string, std::string>> grants() {
    std::set<std::pair<std::string, std::string>> out;
    for (const char* label : {"main", "quick"})
      for (const char* cmd : {"plugin:probe|report",
                              "plugin:probe|say",
                              "plugin:probe|park",
                              "plugin:probe|stream",
                              "plugin:probe|fail",
                              "plugin:probe|broadcast",
                              "plugin:event|listen",
                              "plugin:event|emit",
                              "plugin:event|emit_to",
                              "plugin:window|inner_size",
                              "plugin:window|outer_position",
                              "plugin:window|set_size",
                              "plugin:window|set_position",
                              "plugin:window|hide",
                              "plugin:window|show",
                              "plugin:window|is_visible",
                              "plugin:window|scale_factor",
                              "plugin:window|current_monitor",
                              "plugin:window|primary_monitor",
                              "plugin:window|destroy",
                              "plugin:webview|create_webview_window",
                              "plugin:notification|notify",
                              "plugin:notification|request_permission",
                              "plugin:notification|is_permission_granted",
                              "plugin:opener|open_url"})
        out.insert({cmd, label});
    return out;
  }

  // Builds an application on the GTK back-end serving `files` under the "tolmerik" protocol.
  void build(std::map<std::string, PageFile> files, WindowConfig main = {}, std::vector<Plugin> extra = {}) {
    files_ = std::move(files);
    ShellContext context;
    context.identifier = "com.tolmerik.gtk-window-test";
    context.product_name = "Tolmerik";
    context.version = "1.17.0";
    context.protocol_name = "tolmerik";
    // Called on the back-end's worker threads.
    context.protocol = [this](const ProtocolRequest& request) {
      {
        std::lock_guard lock(requests_mutex);
        requests.push_back(request);
      }
      // The request's origin is cut off the front and the query or fragment is dropped, so that
      // only the path is left to look up in `files_`. For example, a URL of origin +
      // "/index.html?quick=1" becomes "/index.html". The std::min keeps substr in range when the
      // URL is shorter than the origin; the path is then empty and is answered as not found.
      std::string path = request.url.substr(std::min(request.url.size(), request.origin.size()));
      path = path.substr(0, path.find_first_of("?#"));
      ProtocolResponse response;
      // Each answer, including the 500, echoes the requesting origin in this header; the first
      // test checks it on a fetch of "/helpers.js".
      response.headers.push_back({"Access-Control-Allow-Origin", request.origin});
      // `files_` is read at request time through `this`, not copied into the handler. Entries a
      // test adds or changes after build(), such as the extra line in "/helpers.js" or
      // "/frame.html", are therefore still served.
      const auto file = files_.find(path);
      if (file == files_.end()) {
        // An unknown path gets status 500 with a plain-text body naming the path, and the page can
        // read that body; the first test expects it for "/missing.css".
        response.status = 500;
        response.headers.push_back({"Content-Type", "text/plain"});
        const std::string body = "asset not found: " + path;
        response.body.assign(body.begin(), body.end());
        return response;
      }
      response.headers.push_back({"Content-Type", file->second.type});
      response.body.assign(file->second.body.begin(), file->second.body.end());
      return response;
    };
    context.windows.push_back(std::move(main));
    context.authority = std::make_unique<testing::FakeAuthority>(grants());
    // The probe plugin is the pages' only way back to the test. Each call it receives is recorded
    // as "<window label> <command>" in `commands`, and the outcome depends on the command name.
    Plugin probe;
    probe.name = "probe";
    probe.commands = [this](Invocation& call) -> std::optional<CommandResult> {
      commands.push_back(std::string(call.window.label()) + " " + std::string(call.command));
      // say answers with its own arguments unchanged, so non-ASCII text and numbers can be
      // compared after a full round trip.
      if (call.name == "say") return CommandResult(call.args);
      if (call.name == "fail") return CommandResult(common::fail(Json("no such thing")));
      if (call.name == "broadcast") {
        // The event is emitted from the host side to the app, so every window that listens for it
        // sees it.
        call.app.emit("deep-link://new-url", Json::array({"tolmerik://auth?code=1"}));
        return CommandResult(Json(nullptr));
      }
      if (call.name == "park") {  // answered when the test says
        // No result is returned now: the Reply is kept in `parked` and settled later by the test,
        // through on_report.
        parked.push_back(call.answer_later());
        return std::nullopt;
      }
      if (call.name == "stream") {  // `count` messages {n}, from a worker thread; with `size`, each
                                    // also carries a text of that many digits
        auto channel = channel_argument(call, "onEvent");
        if (!channel) return CommandResult(common::fail(channel.error()));
        const int count = call.args.value("count", 0);
        const std::size_t size = call.args.value("size", std::size_t{0});
        // Messages are sent from a worker thread, not from the caller's thread, and the command
        // answers "streaming" at once. The stop token is not consulted, so the loop always sends
        // all `count` messages.
        call.app.run_on_worker([channel = *channel, count, size](std::stop_token) {
          for (int n = 0; n < count; ++n) {
            Json message{{"n", n}};
            if (size) {
              std::string text(size, '0');
              // Position i holds the digit i mod 10. For a size of 10 * 1024 * 1024 = 10485760,
              // index 5000003 holds '3' and the last index, 10485759, holds '9'; the channel test
              // checks exactly these digits.
              for (std::size_t i = 0; i < size; ++i) text[i] = char('0' + i % 10);
              message["text"] = std::move(text);
            }
            channel.send(std::move(message));
          }
        });
        return CommandResult(Json("streaming"));
      }
      // Any other probe command returns no result.
      if (call.name != "report") return std::nullopt;
      const std::string name = call.args.value("name", "");
      // A repeated name overwrites the earlier value. A report without a value is stored as a null
      // Json.
      reports[name] = call.args.value("value", Json());
      if (on_report) on_report(name);
      // The loop ends with 0 only once "done" has been reported `expected_done` times. done_count
      // is not reset here, so a test that builds a second app must reset it itself.
      if (name == "done" && ++done_count >= expected_done) call.app.exit(0);
      return CommandResult(Json(nullptr));
    };
    auto builder = Builder::with_defaults();
    // The probe is added before the `extra` plugins, after the defaults that with_defaults() sets
    // up.
    builder.backend(std::make_unique<GtkBackend>()).plugin(std::move(probe));
    for (Plugin& plugin : extra) builder.plugin(std::move(plugin));
    auto built = builder.build(std::move(context));
    // On failure the message of the build error is shown and `app` stays empty.
    ASSERT_TRUE(built) << built.error().message;
    app = std::move(*built);
  }

  // Runs the loop until the pages report "done" `count` times, or a time-out.
  int run(int count = 1, guint seconds = 60) {
    // run_with_time_out ends a loop that is still running after `seconds` with 99. An
    // ASSERT_EQ(run(), 0) therefore fails on a time-out as well as on a wrong exit code.
    expected_done = count;
    return testing::run_with_time_out(*app, seconds);
  }

  std::map<std::string, PageFile> files_;
  std::unique_ptr<App> app;
  // It guards `requests`, which the protocol handler fills from the back-end's worker threads.
  std::mutex requests_mutex;
  std::vector<ProtocolRequest> requests;  // in the order the handler saw them
  std::vector<std::string> commands;
  std::map<std::string, Json> reports;
  int done_count = 0;
  int expected_done = 1;
  // It is called with each report's name right after the report is stored. This is where a test
  // inspects native windows or releases `parked` while the loop still runs.
  std::function<void(const std::string&)> on_report;
  std::vector<Reply> parked;
};

// The page's half of a test: report(name, value) and done().
constexpr const char* kHelpers = R"(
function report(name, value) { return hostBridge.invoke('plugin:probe|report', {name: name, value: value}); }
function done() { return report('done', true); }
function settle(p) { return p.then(function (v) { return {ok: v}; }, function (e) { return {error: e}; }); }
)";

std::string page(const std::string& script) {
  // helpers.js is loaded in the head, before the body's script, so report(), done() and settle()
  // are defined when the test's script runs.
  return "<!doctype html><html><head><meta charset=utf-8><title>t</title><script src=\"/helpers.js\"></script>"
         "</head><body><a id=link href=\"https://example.com/x\">x</a><script>" +
         script + "</script></body></html>";
}

TEST_F(GtkWindows, PageLoadsFromTheCustomSchemeAndTheBridgeAnswersByIdWithTheExactTexts) {
  // Every promise is passed through settle() or a fetch, so one rejection cannot short-circuit
  // Promise.all. The expected array below is in the same order as the calls.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           report('early', window.__bridgeSeenEarly);
           report('href', location.href);
           report('platform', hostBridge.platform);
           Promise.all([
             settle(hostBridge.invoke('plugin:probe|say', {text: 'grüße', n: 2})),
             settle(hostBridge.invoke('plugin:probe|fail')),
             settle(hostBridge.invoke('plugin:probe|secret')),
             settle(hostBridge.invoke('plugin:nobody|x')),
             fetch('/missing.css').then(function (r) { return r.text().then(function (t) {
               return {status: r.status, type: r.headers.get('content-type'), body: t}; }); }),
             fetch('/helpers.js').then(function (r) { return {type: r.headers.get('content-type'),
               cors: r.headers.get('access-control-allow-origin')}; })
           ]).then(function (all) { return report('calls', all); }).then(done);
         )")}}});
  // A script of the page's own head runs after the bridge: it finds hostBridge in place.
  files_["/helpers.js"].body += "window.__bridgeSeenEarly = typeof window.hostBridge === 'object';";
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(reports["early"], true);
  EXPECT_EQ(reports["href"], "tolmerik://localhost/index.html");
  EXPECT_EQ(reports["platform"], "linux");
  // secret is not in grants(), and no plugin is registered under the name "nobody"; the ACL
  // refuses both the same way, naming the full command.
  const Json expected = Json::array({
      {{"ok", {{"text", "grüße"}, {"n", 2}}}},
      {{"error", "no such thing"}},
      {{"error", "Command plugin:probe|secret not allowed by ACL"}},
      {{"error", "Command plugin:nobody|x not allowed by ACL"}},
      {{"status", 500}, {"type", "text/plain"}, {"body", "asset not found: /missing.css"}},
      {{"type", "text/javascript"}, {"cors", "tolmerik://localhost"}},
  });
  EXPECT_EQ(reports["calls"], expected);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().url, "tolmerik://localhost/index.html");
  EXPECT_EQ(requests.front().origin, "tolmerik://localhost");
  // A URL counts as the app's own only if the exact origin is followed by a path. A port, a longer
  // host name or another scheme on the same host is refused.
  EXPECT_TRUE(app->backend().is_own_page("tolmerik://localhost/index.html", "tolmerik"));
  EXPECT_FALSE(app->backend().is_own_page("tolmerik://localhost:8080/", "tolmerik"));
  EXPECT_FALSE(app->backend().is_own_page("tolmerik://localhost.example.com/", "tolmerik"));
  EXPECT_FALSE(app->backend().is_own_page("https://localhost/", "tolmerik"));
}

// main writes storage, listens for quick:ready and opens the quick window. quick reads the storage
// and emits quick:ready to main alone. main then triggers the broadcast, and each page reports the
// deep link and calls done. That makes two "done" reports, hence run(2).
TEST_F(GtkWindows, TwoWindowsShareOneOriginStorageAndGetEveryHostEvent) {
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           var label = location.search === '?quick=1' ? 'quick' : 'main';
           function seenDeepLink(e) { report('deep-link-' + label, e.payload).then(done); }
           hostBridge.listen('deep-link://new-url', seenDeepLink).then(function () {
             if (label === 'quick') {
               report('storage-in-quick', localStorage.getItem('shared'));
               return hostBridge.invoke('plugin:event|emit_to', {target: 'main', event: 'quick:ready', payload: 7});
             }
             localStorage.setItem('shared', 'written by main');
             return hostBridge.listen('quick:ready', function (e) {
               report('ready-payload', e.payload).then(function () { return hostBridge.invoke('plugin:probe|broadcast'); });
             }).then(function () {
               return hostBridge.invoke('plugin:webview|create_webview_window',
                                        {options: {label: 'quick', url: 'index.html?quick=1', width: 400, height: 120}});
             });
           });
         )")}}});
  ASSERT_EQ(run(2), 0);
  EXPECT_EQ(reports["storage-in-quick"], "written by main");
  EXPECT_EQ(reports["ready-payload"], 7);
  EXPECT_EQ(reports["deep-link-main"], Json::array({"tolmerik://auth?code=1"}));
  EXPECT_EQ(reports["deep-link-quick"], Json::array({"tolmerik://auth?code=1"}));
  // The inner size of the second window must match the width and height its page requested.
  ASSERT_NE(app->get_webview_window("quick"), nullptr);
  auto size = app->get_webview_window("quick")->native().inner_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (PhysicalSize{400, 120}));
}

TEST_F(GtkWindows, OriginStorageOutlivesTheRun) {
  // The data folder comes from use_own_web_folders, which is set once per process. A second app in
  // the same process therefore reads what the first one stored.
  const std::map<std::string, PageFile> files{{"/helpers.js", {"text/javascript", kHelpers}},
                                              {"/index.html", {"text/html", page(R"(
         report('before', localStorage.getItem('runs'));
         localStorage.setItem('runs', String(Number(localStorage.getItem('runs') || 0) + 1));
         done();
       )")}}};
  build(files);
  ASSERT_EQ(run(), 0);
  const Json first = reports["before"];
  // The first app is destroyed before the second is built, so the two never share a loop.
  app.reset();
  reports.clear();
  // Without this reset, the probe's ++done_count would already reach expected_done on the previous
  // count.
  done_count = 0;
  build(files);
  ASSERT_EQ(run(), 0);
  // If the first run saw nothing, it stored "1" and the second run sees "1". If the first run saw
  // "3", it stored "4" and the second run sees "4".
  const int expected = first.is_null() ? 1 : std::stoi(first.get<std::string>()) + 1;
  EXPECT_EQ(reports["before"], std::to_string(expected));
}

TEST_F(GtkWindows, NotificationAndOpenerPageScripts) {
  std::vector<Json> notified, opened;
  // This fake stands in for the notification commands but keeps the real page script. notify is
  // recorded, request_permission answers "prompt", and every other command answers null.
  Plugin notification{"notification",
                      [&](Invocation& call) -> std::optional<CommandResult> {
                        if (call.name == "notify") notified.push_back(call.args);
                        if (call.name == "request_permission") return CommandResult(Json("prompt"));
                        return CommandResult(Json(nullptr));
                      },
                      {},
                      notification_page_script()};
  // This fake records the arguments of every opener command and keeps the opener's real page
  // script.
  Plugin opener{"opener",
                [&](Invocation& call) -> std::optional<CommandResult> {
                  opened.push_back(call.args);
                  return CommandResult(Json(nullptr));
                },
                {},
                std::string(page_script_opener)};
  // The window-level listener prevents navigation for every click, so the page stays and reports.
  // Only the opener script's calls show which clicks it chose to open.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           report('permission-at-start', Notification.permission);
           try { Notification.permission = 'denied'; } catch (e) {}
           report('permission-after-write', Notification.permission);
           new Notification('Due', {body: 'Call Ada'});
           // Clicks: each case on a link of its own; navigation is cancelled after the opener
           // script has decided, by a listener that runs after it.
           var cases = [
             {name: 'ctrl-https', href: 'https://example.com/a', ctrl: true},
             {name: 'plain-https', href: 'https://example.com/b'},
             {name: 'shift-http', href: 'http://example.com/c', shift: true},
             {name: 'blank-mailto', href: 'mailto:ada@example.com', target: '_blank'},
             {name: 'blank-tel', href: 'tel:+4930123', target: '_blank'},
             {name: 'blank-file', href: 'file:///etc/hosts', target: '_blank'},
             {name: 'ctrl-meta', href: 'https://example.com/d', ctrl: true, meta: true},
             {name: 'ctrl-alt', href: 'https://example.com/e', ctrl: true, alt: true},
             {name: 'ctrl-middle', href: 'https://example.com/f', ctrl: true, button: 1},
             {name: 'blank-cancelled', href: 'https://example.com/g', target: '_blank', cancel: true},
             {name: 'blank-inner-span', href: 'https://example.com/h', target: '_blank', inner: true},
             {name: 'no-href', target: '_blank'},
             {name: 'base-blank', href: 'https://example.com/i', base: true}
           ];
           window.addEventListener('click', function (e) { e.preventDefault(); });
           cases.forEach(function (c) {
             var base = document.querySelector('base');
             if (base) base.remove();
             if (c.base) { base = document.createElement('base'); base.target = '_blank'; document.head.appendChild(base); }
             var a = document.createElement('a');
             if (c.href) a.setAttribute('href', c.href);
             if (c.target) a.target = c.target;
             a.textContent = c.name;
             var span = document.createElement('span');
             a.appendChild(span);
             document.body.appendChild(a);
             if (c.cancel) a.addEventListener('click', function (e) { e.preventDefault(); });
             (c.inner ? span : a).dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true,
               button: c.button || 0, ctrlKey: !!c.ctrl, shiftKey: !!c.shift, metaKey: !!c.meta, altKey: !!c.alt}));
           });
           Notification.requestPermission().then(function (answer) {
             return report('request', [answer, Notification.permission]);
           }).then(done);
         )")}}},
        {}, {std::move(notification), std::move(opener)});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(reports["permission-at-start"], "granted");
  // The write to Notification.permission has no effect.
  EXPECT_EQ(reports["permission-after-write"], "granted");
  // Granted without asking: the only notification commands are the notify and the request.
  for (const std::string& command : commands) EXPECT_EQ(command.find("is_permission_granted"), std::string::npos);
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0], (Json{{"options", {{"title", "Due"}, {"body", "Call Ada"}}}}));
  // The fake answers "prompt", and the page must see "default" both as the promise's answer and as
  // the permission afterwards.
  EXPECT_EQ(reports["request"], Json::array({"default", "default"}));
  std::vector<Json> expected;
  // Only these six cases may open. The plain click, the file URL, Ctrl with Meta or Alt, the Ctrl
  // middle click, the click that was already cancelled and the link without an href must call
  // nothing.
  for (const char* url : {"https://example.com/a", "http://example.com/c", "mailto:ada@example.com", "tel:+4930123",
                          "https://example.com/h", "https://example.com/i"})
    expected.push_back(Json{{"url", url}});
  EXPECT_EQ(opened, expected);
}

TEST_F(GtkWindows, ThePageProtocolsWebFormIsNeverNavigatedTo) {
  // The target is the http form of the origin with the name in capitals, the form
  // HeadlessBackend::origin builds.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           // Were it followed, this page would be gone and never report.
           location.href = 'http://TOLMERIK.localhost/index.html';
           setTimeout(function () { report('stayed', location.href).then(done); }, 1500);
         )")}}});
  // 20 seconds leave room for the 1.5 s timer; a page that had navigated away would instead end in
  // a time-out.
  ASSERT_EQ(run(1, 20), 0);
  EXPECT_EQ(reports["stayed"], "tolmerik://localhost/index.html");
}

// A frame posts through the transport of its own window. The host judges each call by the
// address of the frame that sent it, whatever the message says, and answers that frame alone: a
// frame of another origin that holds the key is refused, and answers to it never settle the top
// page's calls of the same ids.
TEST_F(GtkWindows, EachCallIsJudgedByTheFrameThatSentItAndAnsweredThere) {
  // The top page parks one call. It then adds a frame of its own origin and a data: frame of
  // another origin built from the same HTML. The message listener counts the five answers each
  // frame passes up.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           var seen = {own: [], remote: []};
           window.addEventListener('message', function (e) {
             seen[e.data.frame].push(e.data.got);
             if (seen.own.length === 5 && seen.remote.length === 5) report('frames', seen);
           });
           hostBridge.invoke('plugin:probe|park').then(function (v) { return report('parked', v); }).then(done);
           var own = document.createElement('iframe');
           own.src = '/frame.html';
           document.body.appendChild(own);
           fetch('/frame.html').then(function (r) { return r.text(); }).then(function (html) {
             var remote = document.createElement('iframe');
             remote.src = 'data:text/html,' + encodeURIComponent(html.replace("'own'", "'remote'"));
             document.body.appendChild(remote);
           });
         )")}}});
  // The frames know the key (as if it had leaked) and post the ids the top page uses.
  files_["/frame.html"] = {"text/html", R"(<!doctype html><script>
      var name = 'own';
      window.hostBridge = {__receive: function (text) { parent.postMessage({frame: name, got: JSON.parse(text)}, '*'); }};
      for (var id = 1; id <= 5; id++)
        window.__hostBridgePost(JSON.stringify({id: id, cmd: 'plugin:probe|say', args: {from: name}, key: ')" +
                                            app->invoke_key() + R"(', url: 'tolmerik://localhost/index.html'}));
    </script>)"};
  // The parked call is released only after both frames have their five answers. Any answer that
  // had wrongly settled the top page's call would already have reported "parked".
  on_report = [&](const std::string& name) {
    if (name == "frames" && !parked.empty()) parked.front().resolve("released");
  };
  // The time-out is shortened to 30 seconds.
  ASSERT_EQ(run(1, 30), 0);
  Json own = Json::array(), remote = Json::array();
  for (int id = 1; id <= 5; ++id) {
    own.push_back({{"id", id}, {"ok", true}, {"value", {{"from", "own"}}}});
    // The data: frame's calls carry the key and the top page's URL, yet they are refused because
    // of the frame's real address.
    remote.push_back({{"id", id}, {"ok", false}, {"error", "Command plugin:probe|say not allowed by ACL"}});
  }
  EXPECT_EQ(reports["frames"], (Json{{"own", own}, {"remote", remote}}));
  EXPECT_EQ(reports["parked"], "released");
  // The own frame's five calls reach the probe under the label of the window that holds it,
  // "main"; the refused ones never reach it.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "main plugin:probe|say"), 5);
}

// Channel messages on the real transport: many small ones in order, and one far above the inline
// limit, which the page fetches.
TEST_F(GtkWindows, ChannelsDeliverInOrderAndFetchLargeMessages) {
  // The large stream starts only after all 10000 small messages have arrived, so the two channels
  // never interleave. inOrder turns false at the first message whose n is not the count received
  // so far.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           var got = 0, inOrder = true;
           var small = new hostBridge.Channel(function (m) {
             if (m.n !== got) inOrder = false;
             if (++got === 10000) large();
           });
           hostBridge.invoke('plugin:probe|stream', {onEvent: small, count: 10000});
           function large() {
             var big = new hostBridge.Channel(function (m) {
               var t = m.text;
               report('channels', {count: got, inOrder: inOrder, length: t.length,
                                   digits: [t[0], t[1], t[5000003], t[t.length - 1]]}).then(done);
             });
             hostBridge.invoke('plugin:probe|stream', {onEvent: big, count: 1, size: 10 * 1024 * 1024});
           }
         )")}}});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(
      reports["channels"],
      (Json{{"count", 10000}, {"inOrder", true}, {"length", 10 * 1024 * 1024}, {"digits", {"0", "1", "3", "9"}}}));
}

// Finds the top-level GTK window with this title.
GtkWindow* toplevel_titled(const char* title) {
  // If several toplevels share the title, the last one in the list is returned. If there is none,
  // the result is null.
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0) found = GTK_WINDOW(item->data);
  // Only the list is freed; the windows in it are not referenced by gtk_window_list_toplevels.
  g_list_free(all);
  return found;
}

TEST_F(GtkWindows, WindowsFollowTheirRecordAndThePageMovesThemInPhysicalPixels) {
  WindowConfig main;
  main.title = "Tolmerik";
  main.width = 1280;
  main.height = 800;
  main.min_width = 960;
  main.min_height = 600;
  main.center = true;
  main.drag_drop_enabled = false;
  // Each window command is chained after the previous one, so each reading follows the change
  // before it. The last step destroys the window without awaiting an answer.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           function w(cmd, args) { return hostBridge.invoke('plugin:window|' + cmd, Object.assign({label: 'main'}, args || {})); }
           var out = {};
           w('inner_size').then(function (v) { out.size = v; return w('outer_position'); })
             .then(function (v) { out.position = v; return w('scale_factor'); })
             .then(function (v) { out.scale = v; return w('primary_monitor'); })
             .then(function (v) { out.monitor = v; return w('set_size', {value: {Logical: {width: 1000, height: 700}}}); })
             .then(function () { return w('set_position', {value: {Physical: {x: 40, y: 50}}}); })
             .then(function () { return w('inner_size'); })
             .then(function (v) { out.resized = v; return w('outer_position'); })
             .then(function (v) { out.moved = v; return w('hide'); })
             .then(function () { return w('is_visible'); })
             .then(function (v) { out.hidden = !v; return w('show'); })
             .then(function () { return w('is_visible'); })
             .then(function (v) { out.shown = v; return report('window', out); })
             .then(function () { return w('destroy'); });
         )")}}},
        main);
  bool inspected = false;
  // This runs on the single "window" report, before the page destroys the window, so the native
  // window still exists.
  on_report = [&](const std::string&) {
    GtkWindow* window = toplevel_titled("Tolmerik");
    ASSERT_NE(window, nullptr);
    inspected = true;
    EXPECT_TRUE(gtk_window_get_resizable(window));
    EXPECT_TRUE(gtk_window_get_decorated(window));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  };
  // The page destroys its own window; the last window gone ends the loop with 0.
  ASSERT_EQ(run(), 0);
  // After the page's destroy, the app holds no windows.
  EXPECT_TRUE(app->windows().empty());
  EXPECT_TRUE(inspected);
  const Json& out = reports["window"];
  EXPECT_EQ(out["size"], (Json{{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(out["scale"], 1.0);
  const Json& area = out["monitor"]["workArea"];
  // center = true puts the window in the middle of the monitor's work area. For example, a work
  // area 1920 wide at x 0 gives 0 + (1920 − 1280) / 2 = 320.
  const int expect_x = area["position"]["x"].get<int>() + (area["size"]["width"].get<int>() - 1280) / 2;
  const int expect_y = area["position"]["y"].get<int>() + (area["size"]["height"].get<int>() - 800) / 2;
  EXPECT_EQ(out["position"], (Json{{"x", expect_x}, {"y", expect_y}}));
  // At the scale of 1.0 asserted above, the logical 1000×700 request comes back as the same
  // physical size.
  EXPECT_EQ(out["resized"], (Json{{"width", 1000}, {"height", 700}}));
  // The position was given as Physical, so it comes back unchanged.
  EXPECT_EQ(out["moved"], (Json{{"x", 40}, {"y", 50}}));
  EXPECT_EQ(out["hidden"], true);
  EXPECT_EQ(out["shown"], true);
}

TEST_F(GtkWindows, AHiddenWindowStaysHiddenAndAMinimumSizeHolds) {
  WindowConfig main;
  main.title = "Hidden";
  main.visible = false;
  main.min_width = 960;
  main.min_height = 600;
  // The page asks for 100×100, below the configured minimum of 960×600.
  build({{"/helpers.js", {"text/javascript", kHelpers}}, {"/index.html", {"text/html", page(R"(
           hostBridge.invoke('plugin:window|is_visible', {label: 'main'}).then(function (v) { return report('visible', v); })
             .then(function () { return hostBridge.invoke('plugin:window|set_size', {label: 'main', value: {Logical: {width: 100, height: 100}}}); })
             .then(done);
         )")}}},
        main);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(reports["visible"], false);
  GtkWindow* window = toplevel_titled("Hidden");
  ASSERT_NE(window, nullptr);
  // visible = false, and none of the page's calls showed the window, so it is still hidden when
  // the loop ends.
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  // The minimum size holds against the page's smaller request.
  auto size = app->get_webview_window("main")->native().inner_size();
  ASSERT_TRUE(size);
  EXPECT_GE(size->width, 960u);
  EXPECT_GE(size->height, 600u);
}

}  // namespace
}  // namespace shell
