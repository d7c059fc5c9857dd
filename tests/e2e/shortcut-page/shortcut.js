// The global-shortcut page: window main registers the quick-note shortcut and shows window quick
// at each press, as the application's page does, and reports to the harness what it sees. Reports
// go out as URLs handed to the desktop's opener, which the harness records:
// https://e2e.invalid/<tag>?<JSON>. The harness asks for steps with deep links.
(function () {
  'use strict';
  var SHORTCUT = 'CommandOrControl+Shift+Space';
  var invoke = hostBridge.invoke;

  function settle(promise) {
    return promise.then(function (value) { return { ok: value }; }, function (error) { return { error: error }; });
  }
  function report(tag, value) {
    return invoke('plugin:opener|open_url', { url: 'https://e2e.invalid/' + tag + '?' + encodeURIComponent(JSON.stringify(value)) });
  }

  if (new URLSearchParams(location.search).get('quick') === '1') {
    invoke('plugin:event|emit_to', { target: 'main', event: 'e2e:quick-ready', payload: {} });
    return;
  }

  var presses = 0;
  function showQuick() {
    return invoke('plugin:window|get_all_windows').then(function (labels) {
      if (labels.indexOf('quick') < 0)
        return invoke('plugin:webview|create_webview_window', { options: { label: 'quick', url: 'index.html?quick=1',
          title: 'shortcut-e2e quick', width: 420, height: 120, x: 1200, y: 100, focus: true } });
      return invoke('plugin:window|show', { label: 'quick' }).then(function () {
        return invoke('plugin:window|set_focus', { label: 'quick' });
      });
    });
  }
  function onShortcut(message) {
    presses++;
    report('press-' + presses, message);
    if (message && message.state === 'Pressed') showQuick();
  }
  function registered() {
    return settle(invoke('plugin:global-shortcut|is_registered', { shortcut: SHORTCUT }));
  }

  hostBridge.listen('deep-link://new-url', function (e) {
    var url = e.payload && e.payload[0];
    if (url === 'tolmerik://e2e/quit') {
      settle(invoke('plugin:window|destroy', { label: 'quick' })).then(function () {
        return invoke('plugin:window|destroy', { label: 'main' });
      });
    } else if (url === 'tolmerik://e2e/unregister') {
      settle(invoke('plugin:global-shortcut|unregister', { shortcuts: SHORTCUT })).then(function (result) {
        return registered().then(function (now) { return report('unregistered', { result: result, registered: now }); });
      });
    } else if (url === 'tolmerik://e2e/count') {
      registered().then(function (now) { return report('count', { presses: presses, registered: now }); });
    }
  }).then(function () {
    return hostBridge.listen('e2e:quick-ready', function () { report('quick-ready', {}); });
  }).then(function () {
    return settle(invoke('plugin:global-shortcut|register', { shortcuts: SHORTCUT, handler: new hostBridge.Channel(onShortcut) }));
  }).then(function (first) {
    // The same shortcut again, in another spelling, from another channel.
    return settle(invoke('plugin:global-shortcut|register', { shortcuts: 'ctrl+shift+space',
      handler: new hostBridge.Channel(function () {}) })).then(function (second) {
      return Promise.all([registered(), settle(invoke('plugin:window|start_dragging'))]).then(function (r) {
        return report('registered', { first: first, second: second, registered: r[0], drag: r[1] });
      });
    });
  });
})();
