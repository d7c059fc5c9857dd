import { renderStandIn } from "./standin-C7mQe2Lr.js";
import { startUpdateCheck } from "./standin-update.js";
import { startQuickNotes } from "./standin-quick.js";

const root = document.getElementById("root");
const quick = new URLSearchParams(location.search).get("quick") === "1";
renderStandIn(root, quick);
startQuickNotes(root, quick);
// Updates are window main's business.
if (!quick) startUpdateCheck(root);
