// The fetch benchmark's page, the same for the host and for the bare WebKitGTK program: fetches
// the listed modules, all at once and one at a time, timing each way and asking the program for
// its UI thread's CPU time before and after. Reports one JSON object and leaves the program to end.
(function () {
  'use strict';
  var files = window.benchFiles;
  var rounds = 40;
  var serial = 0;

  // The host answers through its command bridge, the bare program through a message handler.
  function ask(what, value) {
    if (window.hostBridge) return window.hostBridge.invoke('plugin:bench|' + what, { value: value === undefined ? null : value });
    return window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ what: what, value: value === undefined ? null : value }))
      .then(function (text) { return JSON.parse(text); });
  }

  // A fresh query every time: nothing may come from a cache.
  function fetchOne(file) {
    return fetch(file.path + '?n=' + (++serial), { cache: 'no-store' }).then(function (response) {
      return response.arrayBuffer().then(function (body) {
        if (response.status !== 200 || body.byteLength !== file.size)
          throw new Error(file.path + ': status ' + response.status + ', ' + body.byteLength + ' bytes');
      });
    });
  }
  function allAtOnce() { return Promise.all(files.map(fetchOne)); }
  function oneAtATime() {
    return files.reduce(function (done, file) { return done.then(function () { return fetchOne(file); }); },
                        Promise.resolve());
  }

  function repeat(round, times) {
    var done = Promise.resolve();
    for (var i = 0; i < times; ++i) done = done.then(round);
    return done;
  }

  // Milliseconds per round, and CPU nanoseconds per fetch of the UI thread and of the whole process.
  function measure(round) {
    var before, start;
    return ask('cpu').then(function (cpu) {
      before = cpu;
      start = performance.now();
      return repeat(round, rounds);
    }).then(function () {
      var ms = (performance.now() - start) / rounds;
      return ask('cpu').then(function (after) {
        var fetches = rounds * files.length;
        return { ms: ms, thread_ns: (after.thread - before.thread) / fetches,
                 process_ns: (after.process - before.process) / fetches };
      });
    });
  }

  var report = {};
  repeat(allAtOnce, 2).then(function () { return repeat(oneAtATime, 2); })
    .then(function () { return measure(allAtOnce); })
    .then(function (r) { report.in_flight = r; return measure(oneAtATime); })
    .then(function (r) { report.one_at_a_time = r; return ask('report', report); },
          function (e) { return ask('report', { error: String(e) }); });
})();
