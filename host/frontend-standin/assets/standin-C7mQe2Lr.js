// Stand-in for the front end's build: enough page to show that the host serves it, and which
// window it runs in ("main", or "quick" for index.html?quick=1).
export function renderStandIn(root, quick) {
  const label = quick ? "quick" : "main";
  document.title = quick ? "Tolmerik - quick" : "Tolmerik";
  root.dataset.window = label;
  const logo = document.createElement("img");
  logo.src = "/tolmerik-logo.svg";
  logo.alt = "";
  const heading = document.createElement("h1");
  heading.textContent = "Tolmerik";
  const note = document.createElement("p");
  note.textContent = `Stand-in page (window ${label}). Build the front end to see the application.`;
  root.replaceChildren(logo, heading, note);
}
