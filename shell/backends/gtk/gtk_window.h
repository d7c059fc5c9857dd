// A GTK top-level window holding one WebKitWebView.
#pragma once

#include "shell/backends/gtk/gtk_backend.h"

namespace shell {

// The address a window loads first: a path of the application's own files under the page
// protocol's origin, or the full URL it names.
std::string initial_page_url(const WindowConfig& config, std::string_view origin);

std::unique_ptr<NativeWindow> make_gtk_window(GtkBackend& backend, const WindowConfig& config, WebViewSetup setup,
                                              WebKitWebContext* context);

}  // namespace shell
