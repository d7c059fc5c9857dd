import { renderStandIn } from "./standin-C7mQe2Lr.js";
import { startUpdateCheck } from "./standin-update.js";

const quick = new URLSearchParams(location.search).get("quick") === "1";
renderStandIn(document.getElementById("root"), quick);
// Updates are window main's business.
if (!quick) startUpdateCheck(document.getElementById("root"));
