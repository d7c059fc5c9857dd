// The opener plugin in a running application: open_url held to the global scope, which is read
// once for the run, and the commands it does not carry out.
#include "shell/plugins/opener/opener_plugin.h"

#include <gtest/gtest.h>

#include "shell/backends/headless/headless_backend.h"
#include "shell/core/builder.h"

namespace shell {
namespace {

// Admits every command and counts the reads of the global scope.
class CountingAuthority final : public Authority {
 public:
  // reads is held by reference, so the fixture's counter keeps counting after the authority is
  // moved into the context.
  explicit CountingAuthority(common::Result<ScopeLists> scope, int& reads) : scope_(std::move(scope)), reads_(reads) {}
  bool checks_app_commands() const override { return false; }
  common::Result<AcceptedGrants, Json> resolve(std::string_view, const CallSite&) override {
    // Accepts every command, and with an empty command scope it leaves the global scope as the
    // only list that decides what open_url may open.
    return AcceptedGrants{{}, 1};
  }
  common::Result<ScopeLists> command_scope(const AcceptedGrants&) override { return ScopeLists{}; }
  // Counts only reads for the opener plugin, and returns the same stored result each time, so a
  // failing scope can be supplied too.
  common::Result<ScopeLists> global_scope(std::string_view plugin) override {
    if (plugin == "opener") ++reads_;
    return scope_;
  }

 private:
  common::Result<ScopeLists> scope_;
  int& reads_;
};

class OpenerPlugin : public ::testing::Test {
 protected:
  void build(common::Result<ScopeLists> scope) {
    ShellContext context;
    context.protocol_name = "tolmerik";
    context.protocol = [](const ProtocolRequest&) { return ProtocolResponse{}; };
    context.authority = std::make_unique<CountingAuthority>(std::move(scope), reads_);
    auto backend = std::make_unique<HeadlessBackend>();
    // The raw pointer is taken before ownership moves to the builder; the built app keeps the
    // backend alive, and call reaches the page through it.
    headless_ = backend.get();
    auto built = Builder::with_defaults()
                     .backend(std::move(backend))
                     .plugin(make_opener_plugin([this](std::string_view url) {
                       opened_.emplace_back(url);
                       return common::ok();
                     }))
                     .build(std::move(context));
    ASSERT_TRUE(built);
    app_ = std::move(*built);
    // call talks to this first window, and it fails if no window was created.
    ASSERT_TRUE(app_->create_window(WindowConfig{}));
  }
  // The reply to one call from the page: {ok, value|error}.
  Json call(std::string_view command, const Json& args) {
    // Exactly one reply is expected per call, and anything else returns null so the comparison
    // fails. The reply's id is erased so that tests compare only ok together with value or error.
    HeadlessWindow& page = *headless_->created.at(0);
    page.page_messages.clear();
    // Each message must carry the app's invoke key alongside the command and its arguments.
    page.send_from_page(Json{{"id", 1}, {"cmd", command}, {"args", args}, {"key", app_->invoke_key()}}.dump());
    if (page.page_messages.size() != 1) return nullptr;
    Json reply = Json::parse(page.page_messages[0]);
    reply.erase("id");
    return reply;
  }

  int reads_ = 0;
  std::vector<std::string> opened_;
  HeadlessBackend* headless_ = nullptr;
  std::unique_ptr<App> app_;
};

Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
Json err(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

TEST_F(OpenerPlugin, ReadsTheGlobalScopeOnceForTheRun) {
  // Allows https URLs and denies one host. Building reads nothing, so the counter stays 0 until
  // the first call.
  build(ScopeLists{{Json{{"url", "https://*"}}}, {Json{{"url", "https://blocked.example/*"}}}});
  EXPECT_EQ(reads_, 0);
  const std::pair<std::string, Json> calls[] = {
      {"https://example.com/a", ok(nullptr)},
      {"http://example.com/", err("Not allowed to open url http://example.com/")},
      {"https://blocked.example/x", err("Not allowed to open url https://blocked.example/x")},
      {"https://example.com/b", ok(nullptr)},
  };
  // http fails the allow pattern, and blocked.example is refused although it also matches the
  // allow pattern. After four calls the scope has been read once.
  for (const auto& [url, reply] : calls) EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}), reply) << url;
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/a", "https://example.com/b"}));
}

TEST_F(OpenerPlugin, AScopeThatCannotBeReadFailsEveryCallWithTheSameError) {
  // The allow entry is a bare string rather than a map with a url member. The first call yields
  // the deserializing error, and later calls repeat it without reading the scope again.
  build(ScopeLists{{Json("https://*")}, {}});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}),
              err(R"(error deserializing scope: expected a map with a text member "url", found "https://*")"));
  EXPECT_EQ(reads_, 1);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(OpenerPlugin, PathsAndFoldersAreNotCarriedOut) {
  build(ScopeLists{});
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"paths", {"/home/u/notes.txt"}}}),
            err("the command plugin:opener|reveal_item_in_dir is not supported on this platform"));
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", "/home/u"}}),
            err("the command plugin:opener|open_path is not supported on this platform"));
  EXPECT_EQ(call("plugin:opener|no_such", Json::object()), err("Command no_such not found"));
  // Neither the unsupported commands nor the unknown one read the scope.
  EXPECT_EQ(reads_, 0);
}

}  // namespace
}  // namespace shell
