// Stand-in for the front end's quick-note strip: the page of window "main" registers the
// quick-note shortcut, and each press shows window "quick" (made on first use) with the focus;
// the quick page is one strip that moves its window when dragged and hides it on Escape.
const QUICK_SHORTCUT = "CommandOrControl+Shift+Space";

function invoke(command, args) {
  return window.hostBridge.invoke(command, args);
}

async function showQuickWindow() {
  const labels = await invoke("plugin:window|get_all_windows");
  if (!labels.includes("quick")) {
    await invoke("plugin:webview|create_webview_window", {
      options: {
        label: "quick",
        url: "index.html?quick=1",
        title: "Tolmerik - quick",
        width: 480,
        height: 72,
        center: true,
        decorations: false,
        alwaysOnTop: true,
        skipTaskbar: true,
        focus: true,
      },
    });
    return;
  }
  await invoke("plugin:window|show", { label: "quick" });
  await invoke("plugin:window|set_focus", { label: "quick" });
}

async function registerQuickShortcut() {
  const handler = new window.hostBridge.Channel((event) => {
    if (event && event.state === "Pressed") showQuickWindow().catch((e) => console.error("[quick]", e));
  });
  // What an earlier page of this window registered is gone with it; this only tidies up.
  await invoke("plugin:global-shortcut|unregister", { shortcuts: QUICK_SHORTCUT }).catch(() => {});
  await invoke("plugin:global-shortcut|register", { shortcuts: QUICK_SHORTCUT, handler });
}

function renderQuickStrip(root) {
  const strip = document.createElement("div");
  strip.setAttribute("data-drag-region", "");
  strip.textContent = "Quick note: drag to move, double-click to maximise, Esc to hide";
  Object.assign(strip.style, {
    position: "fixed",
    inset: "0",
    display: "flex",
    alignItems: "center",
    justifyContent: "center",
    cursor: "move",
    userSelect: "none",
    background: "#1f2328",
    color: "#f6f4ef",
  });
  root.replaceChildren(strip);
  window.addEventListener("keydown", (e) => {
    if (e.key === "Escape") invoke("plugin:window|hide").catch(() => {});
  });
}

export function startQuickNotes(root, quick) {
  if (!window.hostBridge) return; // an ordinary browser: no host to ask
  if (quick) renderQuickStrip(root);
  else registerQuickShortcut().catch((e) => console.error("[quick] the shortcut is not registered:", e));
}
