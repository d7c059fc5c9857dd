/*
 * Runs the single-instance check as the plugin's setup. A process that takes the identifier's lock
 * keeps the lock and a hand-over channel alive in the app's state. A process that finds the lock
 * held sends its directory and arguments and exits. Messages arriving on the channel are decoded
 * and passed to the callback, and the channel posts its work through the backend.
 */
#include "shell/plugins/single_instance/single_instance_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/process.h"
#include "platform/single_instance.h"
#include "shell/core/app.h"
#include "shell/plugins/single_instance/hand_over.h"

namespace shell {
namespace {

// Held for the life of the first process.
struct SingleInstanceState {
  std::unique_ptr<platform::InstanceLock> lock;
  std::unique_ptr<platform::HandOverChannel> channel;
};

// The result of the hand-over is ignored, so the process exits with 0 even when nothing received
// it. std::exit does not unwind the stack, so the shell's clean-up has to run explicitly first.
[[noreturn]] void hand_over_and_exit(App& app) {
  std::vector<std::string> args;
  for (platform::Argument& argument : platform::process_arguments()) args.push_back(std::move(argument.text));
  (void)platform::hand_over(app.context().identifier, kHandOverDataId,
                            encode_hand_over(platform::current_directory(), args));
  app.cleanup_before_exit();
  std::fflush(nullptr);
  std::exit(0);
}

common::Status check(App& app, const SecondInstanceCallback& on_second_instance) {
  const std::string& identifier = app.context().identifier;
  auto lock = platform::acquire_instance_lock(identifier);
  // A successful result holding no lock means another process holds it. Only that case hands over;
  // a failed attempt falls through and runs without the hand-over.
  if (lock && !*lock) hand_over_and_exit(app);

  // Without the lock or the channel the application still runs, only without the hand-over. The
  // channel is opened only under the lock: it takes the place of an earlier one.
  if (!lock) {
    std::fprintf(stderr, "[single-instance] cannot take the instance lock: %s\n", lock.error().message.c_str());
    return common::ok();
  }
  auto state = std::make_shared<SingleInstanceState>();
  state->lock = std::move(*lock);

  auto receive = [&app, on_second_instance](platform::HandOverMessage message) {
    auto hand_over = decode_hand_over(message.data_id, message.data);
    // Data that does not decode is dropped silently, and so is data for an unset callback.
    if (hand_over && on_second_instance) on_second_instance(app, std::move(hand_over->args), std::move(hand_over->cwd));
  };
  auto post = [&app](std::function<void()> task) { app.backend().post(std::move(task)); };
  if (auto channel = platform::open_hand_over_channel(identifier, std::move(receive), std::move(post)))
    state->channel = std::move(*channel);
  else
    std::fprintf(stderr, "[single-instance] cannot open the hand-over channel: %s\n", channel.error().message.c_str());
  // The state is kept even when the channel failed to open, so the lock is still held for the run.
  app.manage(std::move(state));
  return common::ok();
}

}  // namespace

Plugin make_single_instance_plugin(SecondInstanceCallback on_second_instance) {
  Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [on_second_instance = std::move(on_second_instance)](App& app, PluginHandle) {
    return check(app, on_second_instance);
  };
  return plugin;
}

}  // namespace shell
