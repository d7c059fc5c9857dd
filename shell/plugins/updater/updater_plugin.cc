/*
 * Provides the "updater" plugin's commands, through which a page checks for an update, downloads
 * it and installs it. make_updater_plugin builds the shared UpdaterState (the installer with
 * defaults filled in, and the platform key), reads the config and the user agent at setup, and
 * routes the commands. check runs the feed query on a worker thread. Back on the loop thread it
 * registers a PendingUpdate as a resource, and the page passes that resource's rid to download or
 * install. Those commands also run on a worker; the PendingUpdate's busy flag guards them, and
 * they are cancelled when the resource is closed or the application stops.
 */
#include "shell/plugins/updater/updater_plugin.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/process.h"
#include "platform/update_install.h"
#include "shell/core/app.h"
#include "shell/plugins/core/command_support.h"
#include "shell/plugins/core/resource_table.h"
#include "shell/plugins/updater/update_check.h"
#include "shell/plugins/updater/update_download.h"

namespace shell {
namespace {

// An update the page holds: what the feed offered, and once downloaded, the verified file.
class PendingUpdate {
 public:
  explicit PendingUpdate(AvailableUpdate offer) : offer_(std::move(offer)) {}

  const AvailableUpdate& offer() const { return offer_; }
  // One download or install at a time.
  bool begin_work() { return !busy_.exchange(true); }
  void end_work() { busy_ = false; }
  // The unique_ptr becomes shared so that download() can hand out copies. The folder goes when the
  // last copy is released, and keep(nullptr) drops this one.
  void keep(std::unique_ptr<DownloadedUpdate> download) {
    std::lock_guard lock(mutex_);
    download_ = std::move(download);
  }
  std::shared_ptr<DownloadedUpdate> download() const {
    std::lock_guard lock(mutex_);
    return download_;
  }
  // Closing the resource ends what is still running for it.
  std::stop_source& cancel() { return cancel_; }

 private:
  AvailableUpdate offer_;
  std::atomic<bool> busy_{false};
  mutable std::mutex mutex_;
  // mutex_ guards this because a worker stores it while another command may read it.
  std::shared_ptr<DownloadedUpdate> download_;
  std::stop_source cancel_;
};

struct PendingUpdateResource final : Resource {
  explicit PendingUpdateResource(std::shared_ptr<PendingUpdate> u) : update(std::move(u)) {}
  // The page closed it (or the application ends): a running download stops, and the file goes
  // once the work holding it has let go.
  ~PendingUpdateResource() override { update->cancel().request_stop(); }
  std::shared_ptr<PendingUpdate> update;
};

struct UpdaterState {
  // It starts as a failure so that commands called before setup report a reason.
  common::Result<UpdaterConfig> config = common::fail("the updater has no settings");
  UpdateInstaller installer;
  std::string platform_key;
  std::string user_agent;
};

// Stops when either the application or the update asks.
class EitherStop {
 public:
  // source_ is declared before the two callbacks, so it is built first. A token that has already
  // stopped runs its callback at once, and that callback then finds source_ ready.
  EitherStop(std::stop_token a, std::stop_token b)
      : on_a_(std::move(a), Stop{&source_}), on_b_(std::move(b), Stop{&source_}) {}
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct Stop {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Stop> on_a_;
  std::stop_callback<Stop> on_b_;
};

Json offer_json(std::uint32_t rid, const AvailableUpdate& offer, const std::string& current_version) {
  return Json{{"rid", rid},
              {"version", offer.version},
              {"currentVersion", current_version},
              {"date", offer.date ? Json(*offer.date) : Json(nullptr)},
              {"notes", offer.notes}};
}

UpdateInstaller with_defaults(UpdateInstaller installer) {
  if (!installer.install) {
    installer.install = [executable = platform::executable_path()](const std::filesystem::path& update) {
      return platform::install_update(update, executable);
    };
  }
  if (!installer.start) {
    // On success this never returns: std::exit ends the process after the app's cleanup and after
    // all C streams are flushed.
    installer.start = [executable = platform::executable_path()](App& app) -> common::Status {
      if (auto started = platform::start_installed_update(executable); !started) return started;
      // The installer runs on and replaces this program: this process ends now.
      app.cleanup_before_exit();
      std::fflush(nullptr);
      std::exit(0);
    };
  }
  return installer;
}

std::optional<CommandResult> check(Invocation& call, const UpdaterState& state) {
  if (!state.config) return command_error(state.config.error());
  const std::string& version = call.app.context().version;
  const auto current = SemanticVersion::parse(version);
  // Without a parseable running version there is nothing to compare with, so check fails before
  // any request is made.
  if (!current) return command_error({"the application's version is not a semantic version: " + version});
  call.app.run_on_worker([reply = call.answer_later(), link = call.app.loop_link(), endpoints = state.config->endpoints,
                          current = *current, platform_key = state.platform_key, user_agent = state.user_agent,
                          version](std::stop_token stop) {
    auto found = check_for_update(endpoints, current, platform_key, user_agent, stop);
    if (!found) return reply.reject(Json(found.error().message));
    // A feed with the same or an older version resolves to null rather than to an offer.
    if (!*found) return reply.resolve(nullptr);
    // The resource table belongs to the loop's thread.
    link->post([reply, offer = std::move(**found), version](App& app) mutable {
      auto update = std::make_shared<PendingUpdate>(std::move(offer));
      // Each offer gets its own resource and rid; checking again creates a new PendingUpdate
      // rather than reusing one.
      const std::uint32_t rid = resource_table(app).add(std::make_shared<PendingUpdateResource>(update));
      reply.resolve(offer_json(rid, update->offer(), version));
    });
  });
  return std::nullopt;
}

// download, install and download_and_install.
std::optional<CommandResult> download_or_install(Invocation& call, const UpdaterState& state, bool download,
                                                 bool install) {
  auto rid = rid_argument(call);
  if (!rid) return CommandResult(common::fail(std::move(rid).error()));
  const auto resource = resource_table(call.app).get<PendingUpdateResource>(*rid);
  if (!resource) return invalid_resource(*rid);
  std::optional<Channel> channel;
  // The channel is looked for only when downloading; install ignores onEvent.
  if (download && argument(call, "onEvent")) {
    auto given = channel_argument(call, "onEvent");
    if (!given) return CommandResult(common::fail(std::move(given).error()));
    channel = std::move(*given);
  }
  if (!state.config) return command_error(state.config.error());
  std::shared_ptr<PendingUpdate> update = resource->update;
  // Installing before any download is refused here, without starting a worker. The worker checks
  // again, because keep(nullptr) after an earlier install may have dropped the file in the
  // meantime.
  if (!download && !update->download()) return command_error({"the update has not been downloaded yet"});
  if (!update->begin_work()) return command_error({"the update is already being downloaded or installed"});

  call.app.run_on_worker([reply = call.answer_later(), link = call.app.loop_link(), update, channel, download, install,
                          key = state.config->key, user_agent = state.user_agent,
                          installer = state.installer](std::stop_token app_stop) {
    // This clears the busy flag on every return path of the worker, rejections included.
    struct EndWork {
      PendingUpdate& update;
      ~EndWork() { update.end_work(); }
    } end_work{*update};
    // Either the application shutting down or the resource being closed cancels the download.
    const EitherStop stop(app_stop, update->cancel().get_token());
    if (download) {
      // channel is the worker lambda's own copy, so the reference stays valid for the whole
      // download.
      const DownloadProgress progress = [&channel](Json message) {
        if (channel) channel->send(std::move(message));
      };
      auto downloaded = download_update(update->offer(), key, user_agent, progress, stop.token());
      if (!downloaded) return reply.reject(Json(downloaded.error().message));
      update->keep(std::move(*downloaded));
    }
    if (!install) return reply.resolve(nullptr);
    auto downloaded = update->download();
    if (!downloaded) return reply.reject(Json("the update has not been downloaded yet"));
    const auto installed = installer.install(downloaded->file());
    downloaded.reset();  // the pending update alone decides from here whether the file stays
    if (!installed) return reply.reject(Json("the update could not be installed: " + installed.error().message));
    // Nothing of the download is left behind once it is in place (the new version starts in
    // this process's place and never sees it).
    if (*installed == platform::UpdateFile::no_longer_needed) update->keep(nullptr);
    // Starting runs on the loop thread, where start may clean up the app and end the process.
    link->post([reply, installer](App& app) {
      if (auto started = installer.start(app); !started)
        return reply.reject(Json("the update was installed but could not be started: " + started.error().message));
      reply.resolve(nullptr);
    });
  });
  return std::nullopt;
}

}  // namespace

Plugin make_updater_plugin(UpdateInstaller installer) {
  auto state = std::make_shared<UpdaterState>();
  // Defaults are filled in once, when the plugin is created, for whatever hooks the caller left
  // empty.
  state->installer = with_defaults(std::move(installer));
  state->platform_key = update_platform_key();
  Plugin plugin;
  plugin.name = "updater";
  plugin.setup = [state](App& app, PluginHandle handle) {
    // A missing or broken configuration does not stop the application: its update calls fail
    // with the reason.
    state->config = read_updater_settings(handle.settings);
    state->user_agent = app.context().product_name + "/" + app.context().version;
    return common::ok();
  };
  plugin.commands = [state](Invocation& call) -> std::optional<CommandResult> {
    if (call.name == "check") return check(call, *state);
    if (call.name == "download") return download_or_install(call, *state, true, false);
    if (call.name == "install") return download_or_install(call, *state, false, true);
    if (call.name == "download_and_install") return download_or_install(call, *state, true, true);
    // Any other command name returns nothing from this plugin.
    return std::nullopt;
  };
  return plugin;
}

}  // namespace shell
