// The stand-in's update notice, as the real page's start-up gate has it: one update check when
// the page starts; an offered update shows its version and a button that downloads and installs
// it, with its progress. A failed check (no network, say) is shown quietly and the page goes on.
export function startUpdateCheck(root) {
  const bridge = window.hostBridge;
  if (!bridge) return;
  const notice = document.createElement("p");
  notice.id = "update";
  notice.hidden = true;
  root.append(notice);

  bridge.invoke("plugin:updater|check").then(
    (update) => {
      if (!update) return;
      const text = document.createElement("span");
      text.textContent = `Version ${update.version} is available (this is ${update.currentVersion}). `;
      const button = document.createElement("button");
      button.textContent = "Update and restart";
      const progress = document.createElement("progress");
      progress.hidden = true;
      const status = document.createElement("span");
      button.addEventListener("click", () => {
        button.disabled = true;
        status.textContent = "";
        let received = 0;
        const onEvent = new bridge.Channel((event) => {
          if (event.event === "Started") {
            progress.hidden = false;
            if (event.contentLength) progress.max = event.contentLength;
            else progress.removeAttribute("value");
          } else if (event.event === "Progress") {
            received += event.chunkLength;
            if (progress.max > 1) progress.value = received;
          } else if (event.event === "Finished") {
            status.textContent = " Checking and installing...";
          }
        });
        bridge.invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent }).catch((error) => {
          progress.hidden = true;
          status.textContent = ` The update failed: ${error}`;
          button.disabled = false;
        });
      });
      notice.replaceChildren(text, button, progress, status);
      notice.hidden = false;
    },
    (error) => {
      notice.textContent = `Updates could not be checked: ${error}`;
      notice.style.opacity = "0.6";
      notice.style.fontSize = "0.8em";
      notice.hidden = false;
    },
  );
}
