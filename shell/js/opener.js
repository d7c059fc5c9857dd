// The opener plugin's page script: a link meant for a new browsing context (target "_blank",
// or clicked with Ctrl or Shift) opens in the desktop's default handler instead of the web view.
(function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(node) {
    for (; node; node = node.parentNode) {
      if (node.nodeType === 1 && node.tagName === 'A') return node;
    }
    return null;
  }

  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = linkOf(e.target);
    if (!a || !a.hasAttribute('href')) return;
    var base = document.querySelector('base[target]');
    var target = a.target || (base ? base.target : '');
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    if (window.hostBridge) window.hostBridge.invoke('plugin:opener|open_url', { url: a.href }).catch(function () {});
  });
})();
