import { renderStandIn } from "./standin-C7mQe2Lr.js";
import { startUpdateCheck } from "./standin-update.js";
import { startQuickNotes } from "./standin-quick.js";
import { setupTray } from "./standin-tray.js";

const root = document.getElementById("root");
const quick = new URLSearchParams(location.search).get("quick") === "1";
renderStandIn(root, quick);
startQuickNotes(root, quick);
// The tray and updates are window main's business.
if (!quick) {
  setupTray();
  startUpdateCheck(root);
}
