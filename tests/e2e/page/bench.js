// Round trips of a trivial command timed inside the page, shared by the host's end-to-end page
// and the bare WebKitGTK page of the bridge benchmark: `count` calls through `invoke`, with at
// most `inflight` of them unanswered at any time. Resolves to the elapsed milliseconds.
window.e2eBench = function (invoke, count, inflight) {
  return new Promise(function (resolve, reject) {
    var start = performance.now(), sent = 0, answered = 0;
    function next() {
      if (sent >= count) return;
      sent++;
      invoke('plugin:app|version').then(function () {
        if (++answered === count) resolve(performance.now() - start); else next();
      }, reject);
    }
    for (var i = 0; i < inflight; i++) next();
  });
};
