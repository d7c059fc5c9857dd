/*
 * Builds a GTK top-level window around one WebKit web view and serves it to the shell through the
 * NativeWindow interface. The constructor wires the script-message channel, the start-up script,
 * the navigation, drag and window signals, applies the configuration and then starts the first
 * load. Page messages flow from on_script_message to the setup's on_message callback, and
 * post_to_page sends the other way by evaluating a call to the page bridge. Each public method
 * first checks alive(), since on_destroy can mark the window dead at any time. Geometry written by
 * set_size and set_position is held in pending_size_ and pending_position_ until a configure event
 * reports it, so reads right after a write see the requested values.
 */
#include "shell/backends/gtk/gtk_window.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "common/utf.h"

namespace shell {
namespace {

// GTK works with window sizes of at most 32767 application pixels.
constexpr double kMaxSize = 32767;
// Positions are clamped to ±2^20 logical pixels, so a huge or infinite request cannot overflow int
// once lround rounds it.
constexpr double kMaxPosition = 1 << 20;

// Rounds to the nearest whole pixel within 1..kMaxSize and uses the fallback for NaN or infinity;
// 0.4 gives 1, 799.6 gives 800, 1e9 gives 32767.
int logical_size(double value, int fallback) {
  if (!std::isfinite(value)) return fallback;
  return static_cast<int>(std::lround(std::clamp(value, 1.0, kMaxSize)));
}

int logical_position(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -kMaxPosition, kMaxPosition)));
}

// A drag counts as carrying files when any of its offered targets is the "text/uri-list" type.
bool carries_files(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  return false;
}

// With the host's own file-drop handling on, dropped files are the host's: the page never sees
// them. Other drags (text, links) still reach the page.
gboolean refuse_file_drag(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // Non-file drags return FALSE, which leaves the web view's own handler to run.
  if (!carries_files(context)) return FALSE;
  // An action of zero tells the source the drop would not be accepted. Returning TRUE then keeps
  // the web view from handling the motion itself.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

// The drop is finished as failed, with no delete of the source data, and TRUE stops the web view
// from taking it.
gboolean take_file_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_files(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

bool web_form_of_page_protocol(const char* uri, const std::string& protocol_name) {
  if (protocol_name.empty()) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const std::string own_host = protocol_name + ".localhost";
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  const bool same = host && g_ascii_strcasecmp(host, own_host.c_str()) == 0;
  // The parsed URI is released only after both comparisons, because scheme and host point into it.
  g_uri_unref(parsed);
  return web && same;
}

// A popup the page asks for (window.open, a target the opener script let through) is not
// opened inside the application.
GtkWidget* refuse_new_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Scales each 0..255 byte into GDK's 0.0..1.0 range in R, G, B, A order; 51 becomes 0.2 and 255
// becomes 1.0.
GdkRGBA rgba(const std::array<std::uint8_t, 4>& color) {
  return GdkRGBA{color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0};
}

// An icon is used only if it is 1..1024 pixels on each side and holds exactly four bytes per
// pixel; a 2×2 icon must carry 16 bytes, otherwise the call silently does nothing.
void set_icon(GtkWindow* window, const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.width > 1024 || icon.height > 1024 ||
      icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
    return;
  // The pixbuf takes its own reference to the bytes, so both local references can be dropped once
  // the icon is set. The row stride is width × 4 because rows are packed with no padding.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                                int(icon.width) * 4);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

class GtkNativeWindow final : public NativeWindow {
 public:
  // Order matters here: the content manager must exist before the view, which takes it as a
  // construction property, and every signal is connected before the first load so the initial
  // navigation already passes on_decide_policy.
  GtkNativeWindow(GtkBackend& backend, const WindowConfig& config, WebViewSetup setup, WebKitWebContext* context)
      : backend_(backend), label_(config.label), setup_(std::move(setup)) {
    // The "hostBridge" handler is connected before it is registered, so the first message from the
    // page already reaches on_script_message.
    content_ = webkit_user_content_manager_new();
    g_signal_connect(content_, "script-message-received::hostBridge", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, "hostBridge");
    // The top frame only: a frame of another origin inside the page never sees the invoke key.
    WebKitUserScript* script = webkit_user_script_new(setup_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    // The web context is shared through the backend, while each window has its own content manager
    // and script.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    // For looking into a page from a terminal; off unless asked for.
    if (g_getenv("TOLMERIK_WEBVIEW_CONSOLE"))
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    // The "create" handler ignores its user data, so it needs no link to this object.
    g_signal_connect(view_, "create", G_CALLBACK(refuse_new_web_view), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    if (config.drag_drop_enabled) {
      g_signal_connect(view_, "drag-motion", G_CALLBACK(refuse_file_drag), nullptr);
      g_signal_connect(view_, "drag-drop", G_CALLBACK(take_file_drop), nullptr);
    }

    // The window holds the view; its own reference taken below keeps window_ a valid pointer for
    // alive() and the destructor after GTK destroys the widget.
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref(window_);  // kept valid (though dead) after the platform destroys it
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect_after(window_, "configure-event", G_CALLBACK(on_configure), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    // configure may look up the parent among the backend's top-levels, so it runs before this
    // window is itself registered.
    configure(config);
    backend_.add_toplevel(label_, window_);
    // The load begins before the window is shown. initial_page_url resolves app-relative paths
    // against the backend's origin for the page protocol.
    webkit_web_view_load_uri(view_, initial_page_url(config, backend_.origin(setup_.protocol_name)).c_str());
    if (config.visible) {
      if (config.focus)
        gtk_window_present(window_);
      else
        gtk_widget_show(GTK_WIDGET(window_));
    }
  }

  // Content handlers go first so no script message reaches a half-destroyed object. When GTK has
  // not destroyed the window yet, its handlers are removed before gtk_widget_destroy, so
  // on_destroy and its on_destroyed callback do not run from here. The references taken in the
  // constructor are dropped last.
  ~GtkNativeWindow() override {
    g_signal_handlers_disconnect_by_data(content_, this);
    if (!destroyed_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      backend_.remove_toplevel(label_);
      gtk_widget_destroy(GTK_WIDGET(window_));
    }
    g_object_unref(content_);
    g_object_unref(window_);
  }

  common::Status show() override {
    if (auto live = alive(); !live) return live;
    gtk_widget_show(GTK_WIDGET(window_));
    return common::ok();
  }

  common::Status hide() override {
    if (auto live = alive(); !live) return live;
    gtk_widget_hide(GTK_WIDGET(window_));
    return common::ok();
  }

  common::Status unminimize() override {
    if (auto live = alive(); !live) return live;
    gtk_window_deiconify(window_);
    return common::ok();
  }

  common::Status set_focus() override {
    if (auto live = alive(); !live) return live;
    // Focus never shows a hidden window; showing is a call of its own.
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
    return common::ok();
  }

  common::Result<bool> is_visible() override {
    if (auto live = alive(); !live) return common::fail(std::move(live).error());
    return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
  }

  // Calling this again is harmless: the "destroy" signal runs on_destroy, which sets destroyed_,
  // and later calls skip the destroy.
  common::Status destroy() override {
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
    return common::ok();
  }

  void post_to_page(const std::string& message) override {
    // Once destroyed, messages are dropped silently, unlike the status-returning methods.
    if (destroyed_) return;
    // Handed over as a JS string literal and parsed by the bridge, never as code.
    const std::string script =
        "window.hostBridge&&window.hostBridge.__receive(" + Json(common::utf8_sanitize(message)).dump() + ")";
    // No callback is passed, so the script's result and any error it throws are ignored.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // GTK reports only whole-number scales, so this is 1.0, 2.0 and so on.
  common::Result<double> scale_factor() override {
    if (auto live = alive(); !live) return common::fail(std::move(live).error());
    return double(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  }

  // The logical position is multiplied by the integer scale; a window at (100, 40) with scale 2
  // reports (200, 80). A pending move that no configure event has confirmed takes precedence over
  // what GTK reports.
  common::Result<PhysicalPosition> outer_position() override {
    if (auto live = alive(); !live) return common::fail(std::move(live).error());
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    if (pending_position_) std::tie(x, y) = *pending_position_;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return PhysicalPosition{x * scale, y * scale};
  }

  common::Result<PhysicalSize> inner_size() override {
    if (auto live = alive(); !live) return common::fail(std::move(live).error());
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    if (pending_size_) std::tie(width, height) = *pending_size_;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // Negative products are clamped to 0 before the cast to unsigned, so they cannot wrap to huge
    // sizes.
    return PhysicalSize{std::uint32_t(std::max(0, width * scale)), std::uint32_t(std::max(0, height * scale))};
  }

  // The physical size is turned back into logical pixels and then held within the configured
  // limits. At scale 2, a request of 3000×500 with a minimum of 300×300 becomes 1500×300.
  common::Status set_size(PhysicalSize size) override {
    if (auto live = alive(); !live) return live;
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    const int width = constrained(logical_size(size.width / scale, 1), min_size_.first, max_size_.first);
    const int height = constrained(logical_size(size.height / scale, 1), min_size_.second, max_size_.second);
    gtk_window_resize(window_, width, height);
    // Only a mapped window records a pending size; on_configure clears it once the reported size
    // matches.
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) pending_size_ = {width, height};
    return common::ok();
  }

  common::Status set_position(PhysicalPosition position) override {
    if (auto live = alive(); !live) return live;
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    // Positions are not held to the size hints; they are only rounded and clamped by
    // logical_position.
    const int x = logical_position(position.x / scale), y = logical_position(position.y / scale);
    gtk_window_move(window_, x, y);
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) pending_position_ = {x, y};
    return common::ok();
  }

  common::Status set_resizable(bool resizable) override {
    if (auto live = alive(); !live) return live;
    gtk_window_set_resizable(window_, resizable);
    return common::ok();
  }

  common::Status start_dragging() override {
    if (auto live = alive(); !live) return live;
    // The pointer's position is read in screen coordinates, which the move-drag call expects as
    // the grab point, and the drag runs as if the primary button were held.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return common::ok();
  }

  common::Status toggle_maximize() override {
    if (auto live = alive(); !live) return live;
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
    return common::ok();
  }

  common::Result<std::optional<Monitor>> current_monitor() override {
    if (auto live = alive(); !live) return common::fail(std::move(live).error());
    // The monitor is taken from the realized GdkWindow when there is one. Otherwise it is the
    // monitor under the centre of the requested geometry: a window at (100, 50) sized 800×600 is
    // looked up at (500, 350).
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_)))
      monitor = gdk_display_get_monitor_at_window(display, surface);
    if (!monitor) {
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(window_, &x, &y);
      gtk_window_get_size(window_, &width, &height);
      monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
    }
    // No monitor at either step gives an empty result, not an error.
    if (!monitor) return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_info(monitor));
  }

 private:
  // The error message names the window's label, so callers can tell which window is gone.
  common::Status alive() const {
    if (destroyed_) return common::fail("the window " + label_ + " was destroyed");
    return common::ok();
  }

  void configure(const WindowConfig& config) {
    gtk_window_set_title(window_, config.title.c_str());
    // Missing or non-finite dimensions fall back to 800×600 logical pixels.
    const int width = logical_size(config.width, 800), height = logical_size(config.height, 600);
    gtk_window_set_default_size(window_, width, height);
    GdkGeometry hints{};
    int flags = 0;
    // A hint is set when either side of it is given; the other side takes the widest value. For
    // example, min_width = 300 alone gives a minimum of 300×1. The stored limits are what set_size
    // clamps against later.
    if (config.min_width || config.min_height) {
      hints.min_width = config.min_width ? logical_size(*config.min_width, 1) : 1;
      hints.min_height = config.min_height ? logical_size(*config.min_height, 1) : 1;
      flags |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      hints.max_width = config.max_width ? logical_size(*config.max_width, int(kMaxSize)) : int(kMaxSize);
      hints.max_height = config.max_height ? logical_size(*config.max_height, int(kMaxSize)) : int(kMaxSize);
      flags |= GDK_HINT_MAX_SIZE;
    }
    if (flags) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(flags));
    if (flags & GDK_HINT_MIN_SIZE) min_size_ = {hints.min_width, hints.min_height};
    if (flags & GDK_HINT_MAX_SIZE) max_size_ = {hints.max_width, hints.max_height};
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_decorated(window_, config.decorations);
    gtk_window_set_deletable(window_, config.closable);
    gtk_window_set_keep_above(window_, config.always_on_top);
    gtk_window_set_keep_below(window_, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
    // The single skip_taskbar option hides the window from both the taskbar and the pager.
    gtk_window_set_skip_pager_hint(window_, config.skip_taskbar);
    gtk_window_set_accept_focus(window_, config.focusable);
    gtk_window_set_focus_on_map(window_, config.focus);
    if (config.visible_on_all_workspaces) gtk_window_stick(window_);
    if (config.parent)
      if (GtkWindow* parent = backend_.toplevel(*config.parent)) gtk_window_set_transient_for(window_, parent);
    if (setup_.icon) set_icon(window_, *setup_.icon);
    // Transparency needs all three steps: an RGBA visual when the screen offers one, a window that
    // paints its own background, and a fully clear web view background. Without transparency, an
    // explicit background colour is used instead.
    if (config.transparent) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
        gtk_widget_set_visual(GTK_WIDGET(window_), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view_, &clear);
    } else if (config.background_color) {
      const GdkRGBA color = rgba(*config.background_color);
      webkit_web_view_set_background_color(view_, &color);
    }

    if (config.center) {
      GdkDisplay* display = gdk_display_get_default();
      // The primary monitor is preferred, then the first one; with no monitor at all, the window
      // is not centred.
      GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
      if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
      if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        // hints is zero-initialised, so without a minimum this is just the default size. On a
        // 1920×1080 work area at (0, 0), an 800×600 window moves to (560, 240).
        const int outer_width = std::max(width, hints.min_width), outer_height = std::max(height, hints.min_height);
        gtk_window_move(window_, area.x + (area.width - outer_width) / 2, area.y + (area.height - outer_height) / 2);
      }
    } else if (config.x && config.y) {
      gtk_window_move(window_, logical_position(*config.x), logical_position(*config.y));
    }
    // Maximize and fullscreen are requested after the geometry, so the default size and position
    // stay as the restore values.
    if (config.maximized) gtk_window_maximize(window_);
    if (config.fullscreen) gtk_window_fullscreen(window_);
  }

  // The lower bound wins if the limits cross: constrained(50, 100, 400) gives 100, and
  // constrained(500, 100, 400) gives 400.
  static int constrained(int value, int low, int high) { return std::max(low, std::min(value, high)); }

  // A mapped window moves and resizes when the X server says so. Until then the geometry the
  // page asked for is the answer, so that a size read right after a resize sees the new size.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    // Connected after the default handler, so GTK's reported size and position already reflect
    // this event. A pending value is cleared only on an exact match, so an intermediate configure
    // leaves it in place. Returning FALSE lets other handlers run.
    auto* self = static_cast<GtkNativeWindow*>(data);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(self->window_, &width, &height);
    gtk_window_get_position(self->window_, &x, &y);
    if (self->pending_size_ == std::pair(width, height)) self->pending_size_.reset();
    if (self->pending_position_ == std::pair(x, y)) self->pending_position_.reset();
    return FALSE;
  }

  // A committed load is a new document: what the old one registered must not reach the new one.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Only the committed stage is forwarded; the started, redirected and finished stages are
    // ignored.
    if (event == WEBKIT_LOAD_COMMITTED && self->setup_.on_document_changed) self->setup_.on_document_changed();
  }

  // The close button: the page may take the request (and hide the window, say); otherwise the
  // window closes as usual.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // Without a callback, or when it returns false, FALSE lets GTK's default handler destroy the
    // window, which then runs on_destroy.
    return self->setup_.on_close_requested && self->setup_.on_close_requested() ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // The flag is set first, so every later method reports the window as destroyed and the
    // destructor skips its own teardown. Handlers are removed so no further signal reaches this
    // object, and the label is unregistered before on_destroyed runs.
    self->destroyed_ = true;
    g_signal_handlers_disconnect_by_data(self->content_, self);
    g_signal_handlers_disconnect_by_data(self->window_, self);
    self->backend_.remove_toplevel(self->label_);
    if (self->setup_.on_destroyed) self->setup_.on_destroyed();
  }

  // On this back-end the page protocol's web form ("http://<name>.localhost") is never the
  // application's: that address reaches whatever listens on the loopback, yet the command check
  // would take it for an own page. Navigation there is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Response decisions are not handled here; returning FALSE leaves them to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    auto* self = static_cast<GtkNativeWindow*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Every other URI, or a missing one, keeps the default decision.
    if (!uri || !web_form_of_page_protocol(uri, self->setup_.protocol_name)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Non-string values, and messages arriving after destruction, are dropped.
    if (!jsc_value_is_string(value) || self->destroyed_) return;
    gchar* text = jsc_value_to_string(value);
    // A null conversion becomes an empty message, and a view with no URI yet reports an empty page
    // URL.
    const std::string message = text ? text : "";
    g_free(text);
    const gchar* uri = webkit_web_view_get_uri(self->view_);
    const std::string page_url = uri ? uri : "";
    // The page URL is read when the message arrives and is handed over together with it.
    if (self->setup_.on_message) self->setup_.on_message(page_url, message);
  }

  // The backend is held by reference, so it must outlive every window it creates.
  GtkBackend& backend_;
  std::string label_;
  WebViewSetup setup_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  bool destroyed_ = false;
  // Limits in logical pixels, overwritten by configure only for the hints it actually set.
  std::pair<int, int> min_size_{1, 1};
  std::pair<int, int> max_size_{int(kMaxSize), int(kMaxSize)};
  // Requested geometry not yet confirmed by a configure event; these values are read in place of
  // GTK's answers.
  std::optional<std::pair<int, int>> pending_size_;
  std::optional<std::pair<int, int>> pending_position_;
};

}  // namespace

// External URLs are returned unchanged. Otherwise leading slashes are stripped and one is added
// back: "//docs/a.html" becomes origin + "/docs/a.html", and an empty path gives origin + "/".
std::string initial_page_url(const WindowConfig& config, std::string_view origin) {
  if (config.url.kind == WindowUrl::Kind::External) return config.url.value;
  std::string_view path = config.url.value;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(origin) + "/" + std::string(path);
}

std::unique_ptr<NativeWindow> make_gtk_window(GtkBackend& backend, const WindowConfig& config, WebViewSetup setup,
                                              WebKitWebContext* context) {
  // The window is already built, registered and loading its first page when this returns.
  return std::make_unique<GtkNativeWindow>(backend, config, std::move(setup), context);
}

}  // namespace shell
