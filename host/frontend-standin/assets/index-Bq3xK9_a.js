import { renderStandIn } from "./standin-C7mQe2Lr.js";
import { setupTray } from "./standin-tray.js";

const quick = new URLSearchParams(location.search).get("quick") === "1";
renderStandIn(document.getElementById("root"), quick);
if (!quick) setupTray();
