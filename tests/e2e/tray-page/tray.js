// The page's tray, as the application's page sets it up at start: the icon left from an earlier
// set-up is removed, the new one gets the default window icon, the tooltip "Tolmerik" and a menu
// (Show, Quit); a left click on it brings main back, and closing main hides it (close to tray).
// What happens is reported to the harness as e2e.js reports it.
(function () {
  'use strict';
  if (new URLSearchParams(location.search).get('quick') === '1') return;
  var invoke = hostBridge.invoke;

  function report(tag, value) {
    return invoke('plugin:opener|open_url', { url: 'https://e2e.invalid/' + tag + '?' + encodeURIComponent(JSON.stringify(value)) });
  }

  function showMain() {
    return invoke('plugin:window|show', { label: 'main' })
      .then(function () { return invoke('plugin:window|unminimize', { label: 'main' }); })
      .then(function () { return invoke('plugin:window|set_focus', { label: 'main' }); });
  }

  function quitApp() {
    return invoke('plugin:window|get_all_windows').then(function (labels) {
      // main last: the host ends with its last window.
      labels.sort(function (a, b) { return (a === 'main') - (b === 'main'); });
      return labels.reduce(function (done, label) {
        return done.then(function () { return invoke('plugin:window|destroy', { label: label }); });
      }, Promise.resolve());
    });
  }

  var clicks = 0;
  function onTrayEvent(event) {
    if (event.type !== 'Click' || event.button !== 'Left') return;
    clicks++;
    showMain().then(function () { return report('tray-click-' + clicks, event); });
  }

  function onMenuItem(event) {
    if (event.id === 'show') showMain().then(function () { return report('menu-show', event); });
    if (event.id === 'quit') quitApp();
  }

  var closes = 0;
  var steps = {};
  function step(name, promise) {
    return promise.then(function (value) { steps[name] = { ok: value }; return value; },
      function (error) { steps[name] = { error: error }; throw error; });
  }

  hostBridge.listen('window://close-requested', function (event) {
    closes++;
    invoke('plugin:window|hide', { label: 'main' }).then(function () { return report('closed-to-tray-' + closes, event.payload); });
  }).then(function () {
    return step('get_by_id', invoke('plugin:tray|get_by_id', { id: 'tolmerik' }));
  }).then(function (earlier) {
    return earlier === null ? null : step('close', invoke('plugin:resources|close', { rid: earlier }));
  }).then(function () {
    return step('default_window_icon', invoke('plugin:app|default_window_icon'));
  }).then(function (icon) {
    return Promise.all([
      icon === null ? null : invoke('plugin:image|size', { rid: icon }),
      icon === null ? null : invoke('plugin:image|rgba', { rid: icon }),
      step('menu', invoke('plugin:menu|new', {
        kind: 'Menu',
        options: { items: [{ id: 'show', text: 'Show' }, { id: 'quit', text: 'Quit' }] },
        handler: new hostBridge.Channel(onMenuItem)
      }))
    ]).then(function (r) {
      var options = { id: 'tolmerik', tooltip: 'Tolmerik', menu: r[2].rid, showMenuOnLeftClick: false };
      if (icon !== null) options.icon = icon;
      return step('tray', invoke('plugin:tray|new', { options: options, handler: new hostBridge.Channel(onTrayEvent) }))
        .then(function () { return { size: r[0], rgba: r[1] }; });
    });
  }).then(function (icon) {
    return report('tray', { steps: steps, icon: icon });
  }, function (error) {
    return report('tray', { steps: steps, failed: String(error) });
  });
})();
