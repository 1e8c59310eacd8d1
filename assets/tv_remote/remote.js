(function () {
  'use strict';
  var token = new URLSearchParams(location.search).get('token') || '';
  var statusEl = document.getElementById('status');
  var q = '?token=' + encodeURIComponent(token);
  document.getElementById('setup').href = '/' + q;
  document.getElementById('settings').href = '/settings' + q;
  if (!token) { statusEl.textContent = '缺少 token：请重新扫码打开。'; return; }
  var socket = null;
  var pingTimer = null;
  function connect() {
    socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws' + q);
    socket.onopen = function () {
      statusEl.textContent = '已连接';
      pingTimer = setInterval(function () { send({type: 'ping', id: String(Date.now())}); }, 15000);
    };
    socket.onclose = function () {
      statusEl.textContent = '连接已断开，正在重连…';
      clearInterval(pingTimer);
      setTimeout(connect, 2000);
    };
  }
  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }
  Array.prototype.forEach.call(document.querySelectorAll('button[data-cmd]'), function (button) {
    button.addEventListener('click', function () { send({type: 'command', name: button.getAttribute('data-cmd')}); });
  });
  connect();
})();
