// The shell's drag-region script: a press of the primary button on an element that carries the
// data-drag-region attribute moves the window, as a press on a title bar would; a double press
// toggles its maximised state. Only the element that carries the attribute counts, not what it
// holds, so buttons and fields inside a drag region keep working (mark a child too where it
// should drag).
(function () {
  'use strict';
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !window.hostBridge) return;
    var target = e.target;
    if (!target || target.nodeType !== 1 || !target.hasAttribute('data-drag-region')) return;
    var command = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    window.hostBridge.invoke(command).catch(function () {});
  }, true);
})();
