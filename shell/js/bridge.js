// The shell's bridge: sets up window.hostBridge in every page before the page's own scripts.
// One message format for every back-end: {id, cmd, args, key}, answered by id; host events
// arrive as {event, payload}. Only the transport differs per back-end.
(function () {
  'use strict';
  if (window.hostBridge) return;
  var platform = __TOLMERIK_PLATFORM__;
  var channelFetchCommand = __TOLMERIK_FETCH_COMMAND__;
  var invokeKey = __TOLMERIK_INVOKE_KEY__;

  function transport() {
    // WebKitGTK: the host's web-process extension puts this function in every frame and tells
    // the host which frame called it.
    var frame = window.__hostBridgePost;
    if (typeof frame === 'function') return function (m) { frame(m); };
    if (window.chrome && window.chrome.webview) return function (m) { window.chrome.webview.postMessage(m); };
    return null;
  }

  var post = transport();
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  var nextListener = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) { reject('no host bridge in this page'); return; }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      post(JSON.stringify({ id: id, cmd: cmd, args: args === undefined ? {} : args, key: invokeKey }));
    });
  }

  // Called by the back-end with one message text from the host.
  function receive(text) {
    var message;
    try { message = typeof text === 'string' ? JSON.parse(text) : text; } catch (e) { return; }
    if (message && typeof message.id === 'number') {
      var call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value); else call.reject(message.error);
    } else if (message && typeof message.event === 'string') {
      var byId = listeners.get(message.event);
      if (!byId) return;
      byId.forEach(function (handler, id) {
        try { handler({ event: message.event, id: id, payload: message.payload }); } catch (e) { console.error(e); }
      });
    }
  }

  function listen(event, handler) {
    var id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function () {
        var byId = listeners.get(event);
        if (byId) byId.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: id });
      };
    });
  }

  Object.defineProperty(window, 'hostBridge', {
    value: Object.freeze({
      platform: platform,
      channelFetchCommand: channelFetchCommand,
      invoke: invoke,
      listen: listen,
      __receive: receive
    }),
    writable: false,
    configurable: false
  });
})();
