// The notification plugin's page script: replaces the page's Notification with one that shows
// desktop notifications through the host. The desktops this host runs on (Windows, Linux) ask no
// permission, so the permission is "granted" from the start, without a host call.
(function () {
  'use strict';
  var permission = 'granted';

  function invoke(cmd, args) {
    if (!window.hostBridge) return Promise.reject('no host bridge in this page');
    return window.hostBridge.invoke(cmd, args);
  }

  function sendNotification(options) {
    return invoke('plugin:notification|notify', {
      options: typeof options === 'string' ? { title: options } : options
    });
  }

  function HostNotification(title, options) {
    if (!(this instanceof HostNotification)) throw new TypeError("Failed to construct 'Notification': use 'new'");
    var given = options && typeof options === 'object' ? options : {};
    var sent = {};
    Object.keys(given).forEach(function (key) { sent[key] = given[key]; });
    sent.title = String(title);
    this.title = sent.title;
    this.body = typeof sent.body === 'string' ? sent.body : '';
    this.onclick = null;
    this.onshow = null;
    this.onerror = null;
    this.onclose = null;
    // Every host call may fail; a failed notification is simply not shown.
    sendNotification(sent).catch(function () {});
  }
  HostNotification.prototype.close = function () {};
  HostNotification.prototype.addEventListener = function () {};
  HostNotification.prototype.removeEventListener = function () {};

  Object.defineProperty(HostNotification, 'permission', {
    get: function () { return permission; },
    enumerable: true
  });

  HostNotification.requestPermission = function (callback) {
    return invoke('plugin:notification|request_permission').then(function (answer) {
      permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
      if (typeof callback === 'function') callback(permission);
      return permission;
    });
  };

  Object.defineProperty(window, 'Notification', { value: HostNotification, writable: true, configurable: true });
})();
