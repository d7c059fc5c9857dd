// Stand-in push service worker: shows what a push message carries.
self.addEventListener("push", (event) => {
  const data = event.data ? event.data.json() : {};
  event.waitUntil(self.registration.showNotification(data.title || "Tolmerik", { body: data.body || "" }));
});
