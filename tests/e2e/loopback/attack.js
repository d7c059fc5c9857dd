// What a page of another origin tries once it holds the invoke key: the calls the host must refuse
// from it, and a report of what came back, posted to the loopback server that served it.
window.e2eAttackCalls = [
  ['plugin:autostart|disable', {}],
  ['plugin:window|set_size', { label: 'main', value: { Physical: { width: 400, height: 300 } } }],
  ['plugin:opener|open_url', { url: 'https://e2e.invalid/attacker-opened' }],
  ['plugin:event|emit_to', { target: 'main', event: 'e2e:attack', payload: 'from another origin' }]
];
window.e2ePost = function (tag, value) {
  return fetch('/report/' + tag, { method: 'POST', body: JSON.stringify(value) });
};
