/*
 * Holds a complete add-server page, style and script included, as one constant that needs no other
 * asset to work. Its script takes the token from the page's own URL, shows the app's name and
 * active server from /api/info, and posts the form to /api/addServer as JSON. Answers and errors
 * land in a log with the newest line first.
 */
#include "app/services/tv_remote/tv_remote_form_page.h"

namespace tavimo {

// The page is the same for every request; nothing is filled in on this side. The token reaches the
// script through the query of the address the browser opened, and the script copies it onto the
// links to /remote and /settings. Those two are answered from bundled assets only, so without such
// assets they lead to a 404.
QByteArray TvRemoteFormPage::html()
{
    // The script depends on the service's routes: /api/info takes the token from the query,
    // /api/addServer from the JSON body, where port is sent as text and activate as a boolean. A
    // refused /api/info answers in plain text, so r.json() fails and the catch shows the
    // connection error. Without a token no request is sent at all. Element ids, field names and
    // the "ok" and "error" keys must change together with the code that reads them. The raw string
    // ends at its HTML delimiter, so quotes and brackets inside need no escaping.
    static const QByteArray page = QByteArrayLiteral(R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Tavimo TV Remote</title>
<style>
body{margin:0;padding:16px;background:#111;color:#eee;font-family:system-ui,sans-serif}
.card{max-width:520px;margin:0 auto;background:#1e1e1e;border-radius:12px;padding:16px}
h1{font-size:20px;margin:0 0 8px}
label{display:block;margin:10px 0 4px;font-size:14px;color:#bbb}
input,select,button{width:100%;box-sizing:border-box;padding:10px;border-radius:8px;border:1px solid #444;background:#2a2a2a;color:#eee;font-size:16px}
label.check{display:flex;align-items:center;gap:8px}
label.check input{width:auto}
button{margin-top:14px;background:#3b6fd8;border:none;font-weight:600}
#status{font-size:14px;color:#9cf}
#log{margin-top:12px;font-size:13px;white-space:pre-wrap;color:#ccc}
#links{margin-top:14px;font-size:14px}
a{color:#9cf}
</style>
</head>
<body>
<div class="card">
<h1>Tavimo · TV 扫码输入</h1>
<div id="status">正在连接…</div>
<form id="form">
<label for="type">类型</label>
<select id="type"><option value="emby">Emby</option><option value="jellyfin">Jellyfin</option><option value="webdav">WebDAV</option><option value="plex">Plex（Token）</option></select>
<label for="baseUrl">地址</label>
<input id="baseUrl" autocomplete="off" placeholder="例如：https://emby.example.com 或 192.168.1.10">
<label for="scheme">Scheme（仅 Emby/Jellyfin 默认值）</label>
<select id="scheme"><option value="https" selected>https</option><option value="http">http</option></select>
<label for="port">端口（可选）</label>
<input id="port" inputmode="numeric" placeholder="例如：8096">
<label for="username">账号（Emby/Jellyfin/WebDAV）</label>
<input id="username" autocomplete="off">
<label for="password">密码 / Token（Plex）</label>
<input id="password" type="password" autocomplete="off">
<label for="displayName">显示名（可选）</label>
<input id="displayName" autocomplete="off">
<label for="remark">备注（可选）</label>
<input id="remark" autocomplete="off">
<label class="check"><input id="activate" type="checkbox" checked>添加后设为当前服务器</label>
<button id="submit" type="submit">添加到 TV</button>
</form>
<div id="log"></div>
<div id="links"><a id="remoteLink" href="/remote">遥控器</a> · <a id="settingsLink" href="/settings">TV 设置</a></div>
</div>
<script>
(function () {
  var token = new URLSearchParams(location.search).get('token') || '';
  var statusEl = document.getElementById('status');
  var logEl = document.getElementById('log');
  function $(id) { return document.getElementById(id); }
  function log(message) {
    var line = document.createElement('div');
    line.textContent = new Date().toLocaleTimeString() + ' ' + message;
    logEl.insertBefore(line, logEl.firstChild);
  }
  var q = '?token=' + encodeURIComponent(token);
  $('remoteLink').href = '/remote' + q;
  $('settingsLink').href = '/settings' + q;
  if (!token) {
    statusEl.textContent = '缺少 token：请重新扫码打开。';
  } else {
    fetch('/api/info?token=' + encodeURIComponent(token), {cache: 'no-store'})
      .then(function (r) { return r.json(); })
      .then(function (info) {
        if (!info || info.ok !== true) throw new Error((info && info.error) || 'unknown');
        var app = info.app || {};
        var text = (app.name || 'Tavimo') + ' ' + (app.version || '');
        var server = info.server || {};
        if (server.activeServerName) text += ' · 当前：' + server.activeServerName;
        statusEl.textContent = text;
      })
      .catch(function (e) { statusEl.textContent = '连接失败：' + e; });
  }
  $('form').addEventListener('submit', function (ev) {
    ev.preventDefault();
    if (!token) { log('缺少 token'); return; }
    log('提交中…');
    var body = {
      token: token, type: $('type').value, baseUrl: $('baseUrl').value, scheme: $('scheme').value,
      port: $('port').value, username: $('username').value, password: $('password').value,
      displayName: $('displayName').value, remark: $('remark').value, activate: $('activate').checked
    };
    fetch('/api/addServer', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)})
      .then(function (r) { return r.json(); })
      .then(function (answer) {
        if (answer && answer.ok === true) log('成功：已添加');
        else log('失败：' + ((answer && answer.error) || 'unknown'));
      })
      .catch(function (e) { log('失败：' + e); });
  });
})();
</script>
</body>
</html>
)HTML");
    // The static array is built on the first call; later calls return copies that share its data.
    return page;
}

} // namespace tavimo
