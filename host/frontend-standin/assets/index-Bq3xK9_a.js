import { renderStandIn } from "./standin-C7mQe2Lr.js";

renderStandIn(document.getElementById("root"), new URLSearchParams(location.search).get("quick") === "1");
