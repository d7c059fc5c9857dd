// The end-to-end page: checks what a page can see of the host and reports to the harness. Reports
// go out as URLs handed to the desktop's opener, which the harness replaces with a recorder:
// https://e2e.invalid/<tag>?<JSON>.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var quick = query.get('quick') === '1';
  var invoke = hostBridge.invoke;

  // The run's invoke key as the bridge writes it into each call: what a script of the page could
  // leak to a frame of another origin (the frame tests hand it over on purpose).
  var leakedKey = null, stringify = JSON.stringify;
  JSON.stringify = function (value) {
    if (value && typeof value.cmd === 'string' && typeof value.key === 'string') leakedKey = value.key;
    return stringify.apply(JSON, arguments);
  };

  function settle(promise) {
    return promise.then(function (value) { return { ok: value }; }, function (error) { return { error: error }; });
  }
  function report(tag, value) {
    return invoke('plugin:opener|open_url', { url: 'https://e2e.invalid/' + tag + '?' + encodeURIComponent(JSON.stringify(value)) });
  }
  function fetched(path) {
    return fetch(path).then(function (r) {
      return { path: path, status: r.status, type: r.headers.get('content-type') };
    }, function (e) { return { path: path, error: String(e) }; });
  }

  if (query.get('other') === '1') {
    otherWindow(query.get('server'));
    return;
  }

  if (quick) {
    // Answers main's pings while main waits on a slow command of its own.
    hostBridge.listen('e2e:ping', function () {
      settle(invoke('plugin:app|version')).then(function (version) {
        return invoke('plugin:event|emit_to', { target: 'main', event: 'e2e:pong', payload: version });
      });
    }).then(function () {
      return Promise.all([
        settle(invoke('plugin:autostart|enable')),
        settle(invoke('plugin:app|version'))
      ]);
    }).then(function (r) {
      return invoke('plugin:event|emit_to', { target: 'main', event: 'e2e:quick', payload: {
        storage: localStorage.getItem('e2e-token'), autostart: r[0], version: r[1], first: window.e2eFirst,
        href: location.href
      } });
    });
    return;
  }

  // A call without this run's invoke key is dropped by the host, unanswered.
  window.__hostBridgePost(JSON.stringify(
    { id: 424242, cmd: 'plugin:app|version', args: {}, key: 'not-the-key' }));

  // Navigation is cancelled after the opener script has looked at a click (it listens first).
  window.addEventListener('click', function (e) { e.preventDefault(); });

  var token = 'token-' + Math.random().toString(36).slice(2);
  localStorage.setItem('e2e-token', token);

  hostBridge.listen('deep-link://new-url', function (e) {
    var url = e.payload && e.payload[0];
    var step = typeof url === 'string' && url.indexOf('tolmerik://e2e/') === 0 ? new URL(url) : null;
    if (step && steps[step.pathname.slice(1)]) {
      steps[step.pathname.slice(1)](step.searchParams);
      return;
    }
    if (typeof url === 'string' && url.indexOf('tolmerik://e2e/bench?') === 0) {
      // A round of the bridge benchmark: tolmerik://e2e/bench?count=N&inflight=M&round=R
      var q = new URLSearchParams(url.slice(url.indexOf('?') + 1));
      window.e2eBench(invoke, Number(q.get('count')), Number(q.get('inflight'))).then(function (ms) {
        return report('bench', { round: q.get('round'), ms: ms });
      });
      return;
    }
    if (url === 'tolmerik://e2e/quit') {
      // The last window destroyed ends the host.
      Promise.all(['quick', 'other'].map(function (label) {
        return settle(invoke('plugin:window|destroy', { label: label }));
      })).then(function () {
        return invoke('plugin:window|destroy', { label: 'main' });
      });
      return;
    }
    settle(invoke('plugin:deep-link|get_current')).then(function (current) {
      return settle(invoke('plugin:window|is_visible', { label: 'main' })).then(function (visible) {
        return report('deep-link', { payload: e.payload, current: current, visible: visible });
      });
    });
  }).then(function () {
    return hostBridge.listen('e2e:quick', function (e) { report('quick', { token: token, got: e.payload }); });
  }).then(function () {
    return hostBridge.listen('e2e:attack', function () { attackEvents++; });
  }).then(function () {
    return hostBridge.listen('e2e:pong', function (e) { report('slow-quick', { version: e.payload }); });
  }).then(function () {
    return Promise.all([
      settle(invoke('plugin:app|version')),
      settle(invoke('plugin:autostart|enable')),
      settle(invoke('plugin:autostart|is_enabled')),
      settle(invoke('plugin:notification|is_permission_granted')),
      settle(invoke('plugin:window|is_visible', { label: 'main' })),
      Promise.all(['/', '/index.html', '/e2e.js', '/style.css', '/logo.svg', '/data.json', '/settings'].map(fetched))
    ]);
  }).then(function (r) {
    return report('main', {
      first: window.e2eFirst, href: location.href, origin: location.origin, version: r[0], autostart: r[1],
      autostartEnabled: r[2], notificationGranted: r[3], visible: r[4], files: r[5]
    });
  }).then(function () {
    return invoke('plugin:webview|create_webview_window', { options: { label: 'quick', url: 'index.html?quick=1',
      width: 420, height: 120, x: 1400, y: 40, focus: false } });
  });

  // Steps of the end-to-end tests, each asked for with a deep link tolmerik://e2e/<step>?<args>.
  var attackEvents = 0;
  var stopTray = null;
  var steps = {
    // A frame of another origin in this page, handed the invoke key: every call it makes must be
    // refused, and nothing of this page may change.
    frame: function (args) {
      var frame = document.createElement('iframe');
      frame.src = args.get('src');
      frame.onload = function () { frame.contentWindow.postMessage({ key: leakedKey }, '*'); };
      window.addEventListener('message', function (e) {
        if (!e.data || !e.data.attackDone) return;
        Promise.all([
          settle(invoke('plugin:autostart|is_enabled')),
          settle(invoke('plugin:window|inner_size', { label: 'main' }))
        ]).then(function (r) {
          return report('frame-attack', { autostartEnabled: r[0], size: r[1], attackEvents: attackEvents });
        });
      });
      document.body.appendChild(frame);
    },
    navigate: function (args) { location.href = args.get('to'); },
    // A window whose label holds no grant, on this same page.
    other: function (args) {
      invoke('plugin:webview|create_webview_window', { options: { label: 'other',
        url: 'index.html?other=1&server=' + encodeURIComponent(args.get('server')), width: 300, height: 100,
        x: 1400, y: 300, focus: false } });
    },
    emit: function () {
      Promise.all([
        settle(invoke('plugin:event|emit', { event: 'e2e:broadcast', payload: 'to everyone' })),
        settle(invoke('plugin:event|emit_to', { target: 'other', event: 'e2e:broadcast', payload: 'to other' })),
        settle(invoke('plugin:event|emit_to', { target: { kind: 'WebviewWindow', label: 'other' },
          event: 'deep-link://new-url', payload: ['tolmerik://auth?code=SECRET'] }))
      ]).then(function (r) { return report('emitted', r); });
    },
    // A command that waits on the desktop, while window quick is asked to call meanwhile.
    slow: function () {
      settle(invoke('plugin:notification|notify', { options: { title: 'Due', body: 'Call Ada' } }))
        .then(function (r) { return report('slow-notify', r); });
      invoke('plugin:event|emit_to', { target: 'quick', event: 'e2e:ping', payload: null });
    },
    // Close to tray: the close button hides the window.
    tray: function () {
      hostBridge.listen('window://close-requested', function () {
        settle(invoke('plugin:window|hide', { label: 'main' })).then(function () {
          return settle(invoke('plugin:window|is_visible', { label: 'main' }));
        }).then(function (visible) { return report('closed-to-tray', { visible: visible }); });
      }).then(function (stop) {
        stopTray = stop;
        return report('tray-ready', true);
      });
    },
    untray: function () {
      stopTray().then(function () { return invoke('plugin:window|show', { label: 'main' }); })
        .then(function () { return report('untray', true); });
    }
  };

  // Window "other": every command of it is refused. It records every message text the host hands
  // its bridge, and posts what it saw to the test's loopback server when the test asks.
  function otherWindow(server) {
    var seen = [], parse = JSON.parse;
    JSON.parse = function (text) {
      seen.push(String(text));
      return parse.apply(JSON, arguments);
    };
    function post(tag, value) {
      return fetch(server + '/report/' + tag, { method: 'POST', body: stringify(value) });
    }
    Promise.all([
      settle(hostBridge.listen('deep-link://new-url', function () {})),
      settle(hostBridge.listen('e2e:broadcast', function () {}))
    ]).then(function (listens) { return post('other-ready', listens); })
      .then(function () { return fetch(server + '/gate/other-report'); })
      // One more call: its answer comes after anything the host sent before it.
      .then(function () { return settle(invoke('plugin:app|version')); })
      .then(function () { return post('other-seen', seen); });
  }
})();
