// The messages between a web view (UI process) and the bridge's web-process extension, which sees
// every frame of the page and tells which one sent a call. A route names one document of one frame
// (unique in the run, never 0); it is what the core calls the frame of a call. Plain C types only:
// the extension is built apart from the shell.
#pragma once

namespace shell::bridge_messages {

// Web process to web view: a frame's page script posted one bridge message.
//   (route, frame address as the engine knows it at the call, message text as UTF-8 bytes)
inline constexpr const char* kCall = "tolmerik-bridge-call";
inline constexpr const char* kCallFormat = "(tsay)";

// Web view to web process: a message text for one frame's bridge.
//   (route, message text as UTF-8 bytes); route kMainFrame: the main frame's current document.
inline constexpr const char* kDeliver = "tolmerik-bridge-deliver";
inline constexpr const char* kDeliverFormat = "(tay)";
inline constexpr unsigned long long kMainFrame = 0;

// The function the extension puts in every frame's window: takes one message text.
inline constexpr const char* kTransportName = "__hostBridgePost";

// Where the back-end finds the extension: this folder beside the executable, holding this file
// (the build's module name).
inline constexpr const char* kExtensionFolder = "web-extensions";
inline constexpr const char* kExtensionFile = "libtolmerik-bridge.so";

}  // namespace shell::bridge_messages
