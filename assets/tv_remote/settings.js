(function () {
  'use strict';
  var token = new URLSearchParams(location.search).get('token') || '';
  var q = '?token=' + encodeURIComponent(token);
  var statusEl = document.getElementById('status');
  var form = document.getElementById('form');
  var logEl = document.getElementById('log');
  document.getElementById('setup').href = '/' + q;
  document.getElementById('remote').href = '/remote' + q;
  function log(message) {
    var line = document.createElement('div');
    line.textContent = new Date().toLocaleTimeString() + ' ' + message;
    logEl.insertBefore(line, logEl.firstChild);
  }
  if (!token) { statusEl.textContent = '缺少 token：请重新扫码打开。'; return; }

  function save(key, value) {
    return fetch('/api/settings', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                   body: JSON.stringify({token: token, key: key, value: value})})
      .then(function (r) { return r.json(); })
      .then(function (answer) {
        if (answer.ok === true) log('已保存：' + key); else log('失败：' + (answer.error || 'unknown'));
        if (answer.stopTvRemote) statusEl.textContent = '遥控已关闭';
      })
      .catch(function (e) { log('失败：' + e); });
  }
  function row(labelText, input) {
    var label = document.createElement('label');
    label.textContent = labelText;
    if (input.type === 'checkbox') { label.className = 'check'; label.insertBefore(input, label.firstChild); }
    else { label.appendChild(input); }
    form.appendChild(label);
  }
  function checkbox(key, labelText, value) {
    var input = document.createElement('input');
    input.type = 'checkbox';
    input.checked = !!value;
    input.addEventListener('change', function () { save(key, input.checked); });
    row(labelText, input);
  }
  function text(key, labelText, value, type, limits) {
    var input = document.createElement('input');
    input.type = type || 'text';
    if (limits) { input.min = limits.min; input.max = limits.max; input.step = limits.step; }
    input.value = value === undefined || value === null ? '' : value;
    input.addEventListener('change', function () { save(key, input.value); });
    row(labelText, input);
  }
  function hexColour(argb) {
    var rgb = (Number(argb) >>> 0) & 0xFFFFFF;
    return '#' + ('000000' + rgb.toString(16)).slice(-6);
  }

  fetch('/api/settings' + q, {cache: 'no-store'})
    .then(function (r) { return r.json(); })
    .then(function (answer) {
      if (!answer || answer.ok !== true) throw new Error((answer && answer.error) || 'unknown');
      statusEl.textContent = '已连接';
      var v = answer.values || {};
      var c = answer.constraints || {};
      checkbox('tvRemoteEnabled', '手机遥控', v.tvRemoteEnabled);
      checkbox('forceRemoteControlKeys', '强制遥控器按键', v.forceRemoteControlKeys);
      checkbox('autoSkipIntro', '自动跳过片头', v.autoSkipIntro);
      checkbox('preloadEnabled', '预加载', v.preloadEnabled);
      checkbox('danmakuEnabled', '弹幕', v.danmakuEnabled);
      text('uiScaleFactor', '界面缩放', v.uiScaleFactor, 'number', c.uiScaleFactor);
      var mode = document.createElement('select');
      ((answer.options || {}).tvBackgroundMode || []).forEach(function (option) {
        var o = document.createElement('option');
        o.value = option.id;
        o.textContent = option.label;
        mode.appendChild(o);
      });
      mode.value = v.tvBackgroundMode;
      mode.addEventListener('change', function () { save('tvBackgroundMode', mode.value); });
      row('背景', mode);
      var colour = document.createElement('input');
      colour.type = 'color';
      colour.value = hexColour(v.tvBackgroundColor);
      colour.addEventListener('change', function () { save('tvBackgroundColor', colour.value); });
      row('背景颜色', colour);
      text('tvBackgroundImage', '背景图片地址', v.tvBackgroundImage);
      text('tvBackgroundRandomApiUrl', '随机图片 API', v.tvBackgroundRandomApiUrl);
      text('tvBackgroundOpacity', '背景不透明度', v.tvBackgroundOpacity, 'number', c.tvBackgroundOpacity);
      text('tvBackgroundBlurSigma', '背景模糊', v.tvBackgroundBlurSigma, 'number', c.tvBackgroundBlurSigma);
      var next = document.createElement('button');
      next.type = 'button';
      next.className = 'save';
      next.textContent = '换一张随机背景';
      next.addEventListener('click', function () { save('tvBackgroundRandomNext', true); });
      form.appendChild(next);
    })
    .catch(function (e) { statusEl.textContent = '连接失败：' + e; });
})();
