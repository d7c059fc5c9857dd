/*
 * Runs the GTK main loop and gives windows their WebKit contexts. create_window needs a display
 * and takes the persistent or the ephemeral context, each made on first use. A context is made
 * only if the bridge extension folder exists, and it registers each page protocol once as a
 * secure, CORS-enabled scheme. post queues tasks from any thread into a TaskQueue shared with a
 * single pending idle callback. quit from another thread is sent back to the loop thread the same
 * way. Cursor and monitor queries turn GDK's logical coordinates into physical pixels, and notify
 * calls the desktop notification service on the session bus without blocking.
 */
#include "shell/backends/gtk/gtk_backend.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/process.h"
#include "shell/backends/gtk/bridge_messages.h"
#include "shell/backends/gtk/gtk_hotkeys.h"
#include "shell/backends/gtk/gtk_page_protocol.h"
#include "shell/backends/gtk/gtk_window.h"

namespace shell {

// Tasks posted from any thread, run on the loop's thread from one idle callback. The queue is
// shared with the callback so that a callback still pending when the back-end goes runs nothing.
struct GtkBackend::TaskQueue {
  // Guards tasks, scheduled and alive alike.
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  // True while an idle callback is pending, so a burst of posts shares one callback.
  bool scheduled = false;
  // Cleared by the destructor. After that, post accepts nothing and a pending callback drops its
  // batch.
  bool alive = true;

  // data is a heap copy of the shared_ptr, owned by the idle source and freed by its destroy
  // notify. The whole queue is swapped out under the lock and run outside it, so a task may post
  // again: scheduled is already false, so that schedules a fresh callback.
  static gboolean run(gpointer data) {
    const std::shared_ptr<TaskQueue>& queue = *static_cast<std::shared_ptr<TaskQueue>*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue->mutex);
      batch.swap(queue->tasks);
      queue->scheduled = false;
      if (!queue->alive) return G_SOURCE_REMOVE;
    }
    for (auto& task : batch) task();
    // One-shot: the next post schedules a new callback.
    return G_SOURCE_REMOVE;
  }
};

namespace {

// The identifier names a folder; one that cannot be a single folder name gets no persistent one.
bool usable_folder_name(const std::string& name) {
  // "a/b" would be nested folders, and "." or ".." would name the data folder itself or its
  // parent.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The bridge's web-process extension lives in a folder beside the executable. Without it no page
// could reach the host, so a window without it is not opened.
common::Result<std::string> web_extension_folder() {
  const std::string executable = platform::executable_path();
  // The last '/' is kept by the + 1. Example: "/opt/app/bin/app" gives
  // "/opt/app/bin/web-extensions". Without any slash, npos + 1 is 0 and the folder name stands
  // alone.
  const std::string folder = executable.substr(0, executable.rfind('/') + 1) + bridge_messages::kExtensionFolder;
  const std::string module = folder + "/" + bridge_messages::kExtensionFile;
  if (!g_file_test(module.c_str(), G_FILE_TEST_IS_REGULAR))
    return common::fail("cannot open a window: the page bridge's web-process extension is missing: " + module);
  return folder;
}

// Half-open: a monitor at x 0 and 1920 wide holds x 0 but not x 1920, so a point on a shared edge
// belongs to one monitor only.
bool on_screen(const Monitor& monitor, double x, double y) {
  return x >= monitor.position.x && y >= monitor.position.y && x < monitor.position.x + double(monitor.size.width) &&
         y < monitor.position.y + double(monitor.size.height);
}

}  // namespace

Monitor monitor_info(GdkMonitor* monitor) {
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  // The scale is taken as at least 1. Logical sizes are multiplied by it: 1280 x 800 at scale 2
  // becomes 2560 x 1600. Negative products clamp to 0 before the unsigned cast.
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  Monitor info;
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {std::uint32_t(std::max(0, geometry.width * scale)), std::uint32_t(std::max(0, geometry.height * scale))};
  info.work_area_position = {work_area.x * scale, work_area.y * scale};
  info.work_area_size = {std::uint32_t(std::max(0, work_area.width * scale)),
                         std::uint32_t(std::max(0, work_area.height * scale))};
  info.scale_factor = scale;
  return info;
}

GtkBackend::GtkBackend(unsigned page_workers)
    : tasks_(std::make_shared<TaskQueue>()), page_server_(std::make_unique<PageProtocolServer>(page_workers)) {
  // Unlike gtk_init, this returns false without a display instead of ending the process; later
  // calls test display_ready_.
  display_ready_ = gtk_init_check(nullptr, nullptr) != FALSE;
}

GtkBackend::~GtkBackend() {
  // Before the web contexts go: no handler runs once they are released.
  page_server_.reset();
  // Filled under the lock and destroyed at the end of the destructor, so the tasks' destructors
  // run without the mutex held.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(tasks_->mutex);
    tasks_->alive = false;
    dropped.swap(tasks_->tasks);
  }
  for (WebContext* entry : {&persistent_, &ephemeral_})
    if (entry->context) g_object_unref(entry->context);
}

common::Result<WebKitWebContext*> GtkBackend::web_context(const WebViewSetup& setup, bool ephemeral) {
  // Each of the two contexts is made once and reused by every later window of its kind.
  WebContext& entry = ephemeral ? ephemeral_ : persistent_;
  if (!entry.context) {
    auto extensions = web_extension_folder();
    if (!extensions) return common::fail(std::move(extensions).error());
    WebKitWebsiteDataManager* manager = nullptr;
    // Without a usable identifier, the non-incognito context is ephemeral too and data_directory_
    // stays empty.
    if (!ephemeral && usable_folder_name(setup.identifier)) {
      data_directory_ = std::string(g_get_user_data_dir()) + "/" + setup.identifier;
      const std::string cache = std::string(g_get_user_cache_dir()) + "/" + setup.identifier;
      manager = webkit_website_data_manager_new("base-data-directory", data_directory_.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
    } else {
      manager = webkit_website_data_manager_new_ephemeral();
    }
    // The context holds its own reference to the manager, so the local one is dropped.
    entry.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(entry.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Before the context starts its first web process, which loads the extension.
    webkit_web_context_set_web_extensions_directory(entry.context, extensions->c_str());
  }
  // Checked per context: the same protocol is registered separately with the persistent and the
  // ephemeral context.
  if (!setup.protocol_name.empty() && !entry.schemes.contains(setup.protocol_name)) {
    const std::string& name = setup.protocol_name;
    // The context stays made, and a later setup with a handler can still register the protocol.
    if (!setup.protocol) return common::fail("the page protocol " + name + " has no handler");
    page_server_->add_scheme(entry.context, name, setup.protocol, origin(name));
    // A secure, CORS-enabled origin of its own: module scripts load, storage persists, and
    // pages of other origins cannot reach its files.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(entry.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    entry.schemes.insert(name);
  }
  return entry.context;
}

common::Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowConfig& config,
                                                                        WebViewSetup setup) {
  if (!display_ready_) return common::fail("cannot open a window: no display");
  auto context = web_context(setup, config.incognito);
  if (!context) return common::fail(std::move(context).error());
  return make_gtk_window(*this, config, std::move(setup), *context);
}

bool GtkBackend::is_own_page(std::string_view url, std::string_view protocol_name) const {
  const std::string own = origin(protocol_name);
  if (protocol_name.empty() || !url.starts_with(own)) return false;
  return url.size() == own.size() || url[own.size()] == '/' || url[own.size()] == '?' || url[own.size()] == '#';
}

std::string GtkBackend::origin(std::string_view protocol_name) const {
  return std::string(protocol_name) + "://localhost";
}

GtkWindow* GtkBackend::toplevel(std::string_view label) const {
  const auto it = toplevels_.find(label);
  return it == toplevels_.end() ? nullptr : it->second;
}

int GtkBackend::run(std::function<void()> on_ready) {
  if (!display_ready_) {
    std::fprintf(stderr, "cannot open display: %s\n", g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(DISPLAY not set)");
    return 1;
  }
  // Lets quit tell calls from other threads apart. Before run it stays the empty id, and quit acts
  // directly.
  loop_thread_ = std::this_thread::get_id();
  // Runs once gtk_main starts dispatching.
  post(std::move(on_ready));
  running_ = true;
  // A quit requested before run returns at once, without entering the loop.
  if (!quit_requested_) gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkBackend::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(tasks_->mutex);
    if (!tasks_->alive) return;
    tasks_->tasks.push_back(std::move(task));
    // Only the first post since the last run schedules a callback.
    schedule = !tasks_->scheduled;
    tasks_->scheduled = true;
  }
  // g_idle_add_full is safe from any thread; the default main context wakes up for it.
  if (schedule)
    g_idle_add_full(G_PRIORITY_DEFAULT, TaskQueue::run, new std::shared_ptr<TaskQueue>(tasks_),
                    [](gpointer data) { delete static_cast<std::shared_ptr<TaskQueue>*>(data); });
}

void GtkBackend::quit(int exit_code) {
  if (loop_thread_ != std::thread::id() && std::this_thread::get_id() != loop_thread_) {
    post([this, exit_code] { quit(exit_code); });
    return;
  }
  exit_code_ = exit_code;
  quit_requested_ = true;
  // gtk_main_quit is only valid inside gtk_main. A quit from a task posted before the loop arrives
  // here with running_ already true.
  if (running_ && gtk_main_level() > 0) gtk_main_quit();
}

common::Result<PhysicalPosition> GtkBackend::cursor_position() {
  if (!display_ready_) return common::fail("no display");
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return common::fail("no pointer device");
  int x = 0, y = 0;
  // GDK gives logical coordinates. They are scaled by the pointer's monitor: (600, 400) at scale 2
  // gives (1200, 800).
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return PhysicalPosition{x * scale, y * scale};
}

common::Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  if (!display_ready_) return common::fail("no display");
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without a primary output name none; the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_info(monitor));
}

common::Result<std::optional<Monitor>> GtkBackend::monitor_from_point(double x, double y) {
  if (!display_ready_) return common::fail("no display");
  GdkDisplay* display = gdk_display_get_default();
  // Points are compared in physical pixels, since monitor_info scales. No matching monitor is an
  // empty result, not an error.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    Monitor info = monitor_info(gdk_display_get_monitor(display, i));
    if (on_screen(info, x, y)) return std::optional<Monitor>(std::move(info));
  }
  return std::optional<Monitor>();
}

namespace {

// One notification on its way: asked for the bus, then for the service's answer, both without
// waiting on the loop.
struct PendingNotification {
  DesktopNotification notification;
  Backend::NotifyDone done;

  // Reports the failure and deletes the object. Nothing may touch it afterwards. fallback is the
  // text used when there is no GError.
  void finish(GError* error, const char* fallback) {
    std::string text = std::string("no desktop notification service: ") + (error ? error->message : fallback);
    if (error) g_error_free(error);
    done(common::fail(std::move(text)));
    delete this;
  }

  static void on_reply(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PendingNotification*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) return self->finish(error, "no answer");
    g_variant_unref(reply);
    // The service's answer holds the new notification's id, which is discarded.
    self->done(common::ok());
    delete self;
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PendingNotification*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) return self->finish(error, "no session bus");
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const DesktopNotification& n = self->notification;
    // Arguments: app name, replace id 0 for a new notification, icon, title, body, no actions, no
    // hints, and expiry -1 for the server's default. The call times out after 3000 ms, and
    // ownership of self passes to on_reply.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.icon.c_str(), n.title.c_str(),
                                         n.body.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, on_reply, self);
    g_object_unref(bus);
  }
};

}  // namespace

void GtkBackend::notify(const DesktopNotification& notification, NotifyDone done) {
  // Only a session bus that is already there: asking GIO to start one would leave a bus daemon
  // behind on desktops that have none.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  // The bus socket in the runtime folder, for example /run/user/1000/bus.
  const std::string runtime_bus = std::string(g_get_user_runtime_dir()) + "/bus";
  if ((!address || !*address) && !g_file_test(runtime_bus.c_str(), G_FILE_TEST_EXISTS)) {
    // Posted so that done never runs inside notify itself, just as on the asynchronous path.
    post([done = std::move(done)] { done(common::fail("no desktop notification service: no session bus")); });
    return;
  }
  // The callbacks own the PendingNotification from here and delete it on every outcome.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, PendingNotification::on_bus,
            new PendingNotification{notification, std::move(done)});
}

HotkeyService* GtkBackend::hotkeys() {
  if (!hotkeys_) hotkeys_ = make_gtk_hotkeys();
  return hotkeys_.get();
}
unsigned GtkBackend::default_page_workers() { return PageProtocolServer::default_worker_count(); }

// After the destructor resets the server, both counters read 0.
std::size_t GtkBackend::page_requests_in_flight() const { return page_server_ ? page_server_->in_flight() : 0; }

std::size_t GtkBackend::page_requests_dropped() const { return page_server_ ? page_server_->dropped() : 0; }

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace shell
