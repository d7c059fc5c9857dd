// The stand-in page's tray, set up as the application's page does it at start: the icon left from
// an earlier set-up goes, the new one shows the default window icon with the tooltip "Tolmerik"
// and a menu (Show, Quit); a left click brings main to the front, the menu opens only on the menu
// click, and closing main hides it to the tray. Every host call may fail; the page goes on.
const invoke = (command, args) => window.hostBridge.invoke(command, args);

async function showMainWindow() {
  for (const command of ["show", "unminimize", "set_focus"]) {
    await invoke(`plugin:window|${command}`, { label: "main" }).catch((error) => console.warn(command, error));
  }
}

async function quitApp() {
  const labels = await invoke("plugin:window|get_all_windows").catch(() => ["main"]);
  // main last: the host ends when its last window goes.
  for (const label of [...labels].sort((a, b) => (a === "main") - (b === "main"))) {
    await invoke("plugin:window|destroy", { label }).catch((error) => console.warn("destroy", label, error));
  }
}

export async function setupTray() {
  if (!window.hostBridge) return;
  const { Channel } = window.hostBridge;
  try {
    await window.hostBridge.listen("window://close-requested", () => {
      invoke("plugin:window|hide", { label: "main" }).catch((error) => console.warn("hide", error));
    });
    const earlier = await invoke("plugin:tray|get_by_id", { id: "tolmerik" });
    if (earlier !== null) await invoke("plugin:resources|close", { rid: earlier });
    const icon = await invoke("plugin:app|default_window_icon");
    const menu = await invoke("plugin:menu|new", {
      kind: "Menu",
      options: { items: [{ id: "show", text: "Show" }, { id: "quit", text: "Quit" }] },
      handler: new Channel((event) => (event.id === "show" ? showMainWindow() : event.id === "quit" ? quitApp() : null)),
    });
    const options = { id: "tolmerik", tooltip: "Tolmerik", menu: menu.rid, showMenuOnLeftClick: false };
    if (icon !== null) options.icon = icon;
    await invoke("plugin:tray|new", {
      options,
      handler: new Channel((event) => {
        if (event.type === "Click" && event.button === "Left") showMainWindow();
      }),
    });
  } catch (error) {
    console.warn("tray set-up:", error);
  }
}
