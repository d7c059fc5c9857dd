// The shell's bridge: sets up window.hostBridge in every page before the page's own scripts.
// One message format for every back-end: {id, cmd, args, key}, answered by id; host events
// arrive as {event, handlers, payload} and channel messages as {channel, index, message} or
// {channel, index, fetch}. Only the transport differs per back-end.
(function () {
  'use strict';
  if (window.hostBridge) return;
  var platform = __TOLMERIK_PLATFORM__;
  var channelFetchCommand = __TOLMERIK_FETCH_COMMAND__;
  var invokeKey = __TOLMERIK_INVOKE_KEY__;

  function transport() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.hostBridge) return function (m) { handlers.hostBridge.postMessage(m); };
    if (window.chrome && window.chrome.webview) return function (m) { window.chrome.webview.postMessage(m); };
    return null;
  }

  var post = transport();
  var nextId = 1;
  var pending = new Map();
  // Handlers by id, each kept only once its listen call was admitted.
  var handlers = new Map();
  var nextHandler = 1;
  var channels = new Map();
  var nextChannel = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) { reject('no host bridge in this page'); return; }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      post(JSON.stringify({ id: id, cmd: cmd, args: args === undefined ? {} : args, key: invokeKey }));
    });
  }

  // A channel: pass it as a command argument; the command sends it messages, delivered to
  // `onmessage` one at a time in the order the host sent them.
  function Channel(onmessage) {
    if (!(this instanceof Channel)) throw new TypeError("Channel must be made with 'new'");
    var id = nextChannel++;
    var state = { onmessage: typeof onmessage === 'function' ? onmessage : function () {}, next: 0, waiting: new Map() };
    channels.set(id, state);
    Object.defineProperty(this, 'id', { value: id, enumerable: true });
    Object.defineProperty(this, 'onmessage', {
      get: function () { return state.onmessage; },
      set: function (f) { state.onmessage = typeof f === 'function' ? f : function () {}; }
    });
  }
  Channel.prototype.toJSON = function () { return { '$channel': this.id }; };

  // Messages may arrive out of order when a large one is fetched: each waits for its index.
  function channelMessage(message) {
    var state = channels.get(message.channel);
    if (!state || typeof message.index !== 'number') return;
    var value = typeof message.fetch === 'number'
      ? invoke(channelFetchCommand, { id: message.fetch })
      : Promise.resolve(message.message);
    state.waiting.set(message.index, value);
    drain(state);
  }

  function drain(state) {
    if (state.draining) return;
    var value = state.waiting.get(state.next);
    if (!value) return;
    state.draining = true;
    value.then(function (v) { return v; }, function (e) { console.error('channel message lost:', e); return undefined; })
      .then(function (v) {
        state.waiting.delete(state.next);
        state.next++;
        state.draining = false;
        try { state.onmessage(v); } catch (e) { console.error(e); }
        drain(state);
      });
  }

  // Called by the back-end with one message text from the host.
  function receive(text) {
    var message;
    try { message = typeof text === 'string' ? JSON.parse(text) : text; } catch (e) { return; }
    if (!message || typeof message !== 'object') return;
    if (typeof message.id === 'number') {
      var call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value); else call.reject(message.error);
    } else if (typeof message.channel === 'number') {
      channelMessage(message);
    } else if (typeof message.event === 'string' && Array.isArray(message.handlers)) {
      message.handlers.forEach(function (id) {
        var entry = handlers.get(id);
        if (!entry || entry.event !== message.event) return;
        try { entry.handler({ event: message.event, id: id, payload: message.payload }); } catch (e) { console.error(e); }
      });
    }
  }

  // Listens for a host or page event; `options.target` narrows it ({kind, label} or a label).
  // Resolves to a function that stops listening; rejects when the host refuses the listener.
  function listen(event, handler, options) {
    var id = nextHandler++;
    var args = { event: event, handler: id };
    if (options && options.target !== undefined) args.target = options.target;
    return invoke('plugin:event|listen', args).then(function () {
      handlers.set(id, { event: event, handler: handler });
      return function () {
        handlers.delete(id);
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
      Channel: Channel,
      __receive: receive
    }),
    writable: false,
    configurable: false
  });
})();
