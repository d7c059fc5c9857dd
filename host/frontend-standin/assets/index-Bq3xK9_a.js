import { renderStandIn } from "./standin-C7mQe2Lr.js";
import { startQuickNotes } from "./standin-quick.js";

const root = document.getElementById("root");
const quick = new URLSearchParams(location.search).get("quick") === "1";
renderStandIn(root, quick);
startQuickNotes(root, quick);
