// For tests: what a window record gets for every key a request leaves out, written out key by key
// in the record's own order (keys whose default is absent are not written: they appear in
// `kAbsentByDefault`).
#pragma once

#include <string_view>

namespace shell::testing {

inline constexpr std::string_view kWindowRecordDefaults = R"({
  "label": "main",
  "create": true,
  "url": "index.html",
  "dragDropEnabled": true,
  "center": false,
  "width": 800,
  "height": 600,
  "resizable": true,
  "maximizable": true,
  "minimizable": true,
  "closable": true,
  "title": "Tolmerik shell",
  "fullscreen": false,
  "focus": true,
  "focusable": true,
  "transparent": false,
  "maximized": false,
  "visible": true,
  "decorations": true,
  "alwaysOnBottom": false,
  "alwaysOnTop": false,
  "visibleOnAllWorkspaces": false,
  "contentProtected": false,
  "skipTaskbar": false,
  "noRedirectionBitmap": false,
  "titleBarStyle": "visible",
  "hiddenTitle": false,
  "acceptFirstMouse": false,
  "shadow": true,
  "incognito": false,
  "zoomHotkeysEnabled": false,
  "browserExtensionsEnabled": false,
  "useHttpsScheme": false,
  "javascriptDisabled": false,
  "allowLinkPreview": true,
  "disableInputAccessoryView": false,
  "scrollBarStyle": "default",
  "limitNavigationsToAppBoundDomains": false,
  "generalAutofillEnabled": true
})";

// clang-format off
inline constexpr std::string_view kAbsentByDefault[] = {
    "userAgent", "x", "y", "minWidth", "minHeight", "maxWidth", "maxHeight", "preventOverflow",
    "windowClassname", "theme", "trafficLightPosition", "tabbingIdentifier", "additionalBrowserArgs",
    "windowEffects", "parent", "proxyUrl", "devtools", "backgroundColor", "backgroundThrottling",
    "dataDirectory", "dataStoreIdentifier", "activityName", "createdByActivityName",
    "requestedBySceneIdentifier"};
// clang-format on

}  // namespace shell::testing
