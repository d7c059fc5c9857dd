// The end-to-end page: checks what a page can see of the host and reports to the harness. Reports
// go out as URLs handed to the desktop's opener, which the harness replaces with a recorder:
// https://e2e.invalid/<tag>?<JSON>.
(function () {
  'use strict';
  var quick = new URLSearchParams(location.search).get('quick') === '1';
  var invoke = hostBridge.invoke;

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

  if (quick) {
    Promise.all([
      settle(invoke('plugin:autostart|enable')),
      settle(invoke('plugin:app|version'))
    ]).then(function (r) {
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
      settle(invoke('plugin:window|destroy', { label: 'quick' })).then(function () {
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
})();
