/*
 * Tests the host's start-up in run_app: the order in which register_plugins registers plugins and
 * the setup step, the settings each plugin receives, autostart's launch state, the main window at
 * setup time, the context and main threads' stack and descriptions, and how the process ends when
 * the context or the build fails. RecordingBuilder stands in for the shell builder to capture
 * registrations in call order. The other tests build real apps on a headless backend from the
 * generated context. Death tests run in a child process and check its exit code and stderr.
 */
#include "host/src/lib/run_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "host/src/context/generated_context.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "shell/backends/headless/headless_backend.h"

namespace host {
namespace {

using shell::Json;

// The context thread's work as the host hands it over.
common::Result<ApplicationContext> host_context_work() { return context_creation_thread(embedded_page_files()); }

// Takes the registrations of start-up in order.
struct RecordingBuilder {
  // Plugin names and a setup marker, in the order register_plugins made its calls.
  std::vector<std::string> steps;
  std::vector<shell::Plugin> plugins;
  shell::SetupStep setup_step;

  // Returning *this lets calls be chained.
  RecordingBuilder& plugin(shell::Plugin p) {
    steps.push_back(p.name);
    plugins.push_back(std::move(p));
    return *this;
  }
  // Only the most recent setup step is kept, while each call still adds a marker to steps.
  RecordingBuilder& setup(shell::SetupStep step) {
    steps.push_back("<setup step>");
    setup_step = std::move(step);
    return *this;
  }
  // Throws when the name is absent, so a test fails instead of reading a missing plugin.
  const shell::Plugin& named(std::string_view name) const {
    for (const auto& p : plugins)
      if (p.name == name) return p;
    throw std::logic_error("no plugin " + std::string(name));
  }
};

// Runs the host's real registration against the recorder.
RecordingBuilder recorded_startup() {
  RecordingBuilder recorder;
  register_plugins(recorder);
  return recorder;
}

shell::ShellContext shell_context() {
  auto context = generated_context(embedded_page_files());
  EXPECT_TRUE(context);
  return into_shell_context(std::move(*context));
}

// A builder with the default settings but a headless backend, so apps build without a display.
shell::Builder headless_builder() {
  auto builder = shell::Builder::with_defaults();
  builder.backend(std::make_unique<shell::HeadlessBackend>());
  return builder;
}

TEST(Startup, RegistersTheEightPluginsInOrderWithTheSetupStepAfterDeepLink) {
  const RecordingBuilder recorder = recorded_startup();
  EXPECT_EQ(recorder.steps,
            (std::vector<std::string>{"single-instance", "notification", "opener", "tolmerik-widget", "deep-link",
                                      "<setup step>", "updater", "global-shortcut", "autostart"}));
  ASSERT_TRUE(recorder.setup_step);
  // target returns null unless the stored callable is a plain function pointer with this exact
  // signature, so the ASSERT rejects lambdas.
  const auto* step = recorder.setup_step.target<common::Status (*)(shell::App&)>();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step, &app_setup);
  // The real builder must end up with the same eight plugins that the recorder saw.
  EXPECT_EQ(make_builder().plugins().size(), 8u);
}

TEST(Startup, WidgetPluginHasNoCommandsAndTheNoopSetup) {
  const RecordingBuilder recorder = recorded_startup();
  const shell::Plugin& widget = recorder.named("tolmerik-widget");
  EXPECT_FALSE(widget.commands);
  EXPECT_TRUE(widget.page_script.empty());
  const auto* setup = widget.setup.target<common::Status (*)(shell::App&, shell::PluginHandle)>();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(*setup, &noop_plugin_setup);
}

// Each plugin's setup is replaced by one that records its name and settings JSON, so building
// shows the initialisation order. Only deep-link and updater get settings from make_app_config;
// the others see null.
TEST(Startup, PluginsInitialiseInRegistrationOrderWithTheirSettings) {
  RecordingBuilder recorder = recorded_startup();
  std::vector<std::string> initialised;
  auto builder = headless_builder();
  for (shell::Plugin plugin : recorder.plugins) {
    // Captures initialised by reference; it outlives the app built below.
    plugin.setup = [&initialised](shell::App&, shell::PluginHandle handle) {
      initialised.push_back(handle.name + " " + handle.settings.dump());
      return common::ok();
    };
    builder.plugin(std::move(plugin));
  }
  auto app = builder.build(shell_context());
  ASSERT_TRUE(app) << app.error().message;
  const Json plugins = make_app_config().plugins;
  EXPECT_EQ(initialised, (std::vector<std::string>{"single-instance null", "notification null", "opener null",
                                                   "tolmerik-widget null", "deep-link " + plugins["deep-link"].dump(),
                                                   "updater " + plugins["updater"].dump(), "global-shortcut null",
                                                   "autostart null"}));
}

TEST(Startup, AutostartLaunchesTheHostWithHidden) {
  const RecordingBuilder recorder = recorded_startup();
  // Building with only the autostart plugin must leave an AutostartLaunch state whose arguments
  // are just "--hidden".
  auto app = headless_builder().plugin(recorder.named("autostart")).build(shell_context());
  ASSERT_TRUE(app) << app.error().message;
  const auto* launch = (*app)->try_state<shell::AutostartLaunch>();
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"--hidden"}));
}

TEST(Startup, SetupStepRunsOnceWindowMainExists) {
  std::optional<shell::WindowConfig> main_at_setup;
  auto builder = headless_builder();
  // Records main's config if the window exists, then exits with 0, which run_application must
  // return.
  builder.setup([&](shell::App& app) {
    if (shell::Window* main = app.get_webview_window("main")) main_at_setup = main->config();
    app.exit(0);
    return common::ok();
  });
  EXPECT_EQ(run_application(std::move(builder), host_context_work), 0);
  ASSERT_TRUE(main_at_setup);
  EXPECT_EQ(main_at_setup->title, "Tolmerik");
  EXPECT_EQ(main_at_setup->width, 1280);
}

TEST(Startup, ContextThreadHasAnEightMiBStackAndItsDescription) {
  std::optional<std::size_t> stack;
  std::optional<std::string> description;
  const ApplicationContext context = create_context([&] {
    stack = platform::current_thread_stack_size();
    description = platform::current_thread_description();
    return generated_context(embedded_page_files());
  });
  EXPECT_EQ(context.config.identifier, "com.tolmerik.tolmerik");
  ASSERT_TRUE(stack);
  // The requested 8 MiB (8 × 1048576 = 8388608) is a lower bound, and up to 1 MiB more is
  // accepted.
  EXPECT_GE(*stack, kContextThreadStackSize);
  EXPECT_LT(*stack, kContextThreadStackSize + (1u << 20));
  EXPECT_EQ(kContextThreadStackSize, 8388608u);
  // Linux keeps the first 15 bytes of a thread's name; Windows the whole description.
  if (description) {
    EXPECT_GE(description->size(), 15u);
    EXPECT_TRUE(kContextThreadDescription.starts_with(*description)) << *description;
  }
}

// Windows describes the main thread as "main". On Linux the main thread's name is the process's
// own, which ps, top and pgrep show, so it keeps the program's name there.
std::string expected_main_thread_description() {
#ifdef _WIN32
  return "main";
#else
  const std::string program = platform::executable_path();
  // The executable's base name, cut to 15 bytes.
  return program.substr(program.rfind('/') + 1).substr(0, 15);  // as much as the system keeps
#endif
}

TEST(Startup, MainThreadIsDescribedAsMainOnWindowsAndKeepsTheProgramsNameOnLinux) {
  const std::string expected = expected_main_thread_description();
  // Runs in a child process, so renaming the main thread there leaves the test runner's own thread
  // untouched. The child prints what it read to stderr and exits with 0 only on a match.
  EXPECT_EXIT(
      {
        platform::prepare_main_thread();
        const auto description = platform::current_thread_description();
        std::fprintf(stderr, "description: %s\n", description ? description->c_str() : "<unreadable>");
        std::exit(!description || *description == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A plugin whose setup would end the process with its own code: the build never starts when the
// context fails.
shell::Builder builder_that_must_not_build() {
  auto builder = headless_builder();
  // If the build ever ran, this setup would end the process with 55, so an exit code of 101 shows
  // it never started.
  builder.plugin({"tripwire", {}, [](shell::App&, shell::PluginHandle) -> common::Status { std::_Exit(55); }, ""});
  return builder;
}

TEST(StartupDeathTest, ContextThreadFailureEndsTheProcessWith101BeforeTheBuild) {
  // A returned failure appends its message; a thrown exception gives only the fixed text.
  const std::pair<ContextWork, std::string> cases[] = {
      {[]() -> common::Result<ApplicationContext> { return common::fail("version text does not parse"); },
       "Tolmerik shell: the generated context failed during creation: version text does not parse"},
      {[]() -> common::Result<ApplicationContext> { throw std::runtime_error("boom"); },
       "Tolmerik shell: the generated context failed during creation"},
  };
  for (const auto& [work, message] : cases)
    EXPECT_EXIT((void)run_application(builder_that_must_not_build(), work), ::testing::ExitedWithCode(101), message);
}

TEST(StartupDeathTest, BuildFailureEndsTheProcessWithItsError) {
  auto builder = headless_builder();
  // A plugin whose setup fails makes the build fail; the process exits with 101, and the message
  // names the plugin and its error.
  builder.plugin(
      {"broken", {}, [](shell::App&, shell::PluginHandle) { return common::Status(common::fail("no device")); }, ""});
  EXPECT_EXIT((void)run_application(std::move(builder), host_context_work), ::testing::ExitedWithCode(101),
              "error while running tolmerik application: plugin broken failed to initialise: no device");
}

}  // namespace
}  // namespace host
