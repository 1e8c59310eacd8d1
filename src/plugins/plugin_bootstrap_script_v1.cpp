/*
 * Assembles the JavaScript prelude of a plugin runtime from three fixed pieces with two literals
 * between them, the channel name and the context object. In the script, messages leave as JSON
 * text through post. A native call gets an id and a promise that __tm_nativeResolve settles later;
 * a host call enters through __tm_hostInvoke and is answered under the same callId.
 */
#include "plugins/plugin_bootstrap_script_v1.h"

namespace tavimo {

namespace {

// Stops in mid-statement so that the channel literal becomes the value. A runtime without window
// gets globalThis under that name, because the script hangs its functions there.
constexpr QLatin1StringView head(R"JS((function () {
  if (typeof window === 'undefined') { globalThis.window = globalThis; }
  const CHANNEL = )JS");

// post returns after the first of three transports that does not throw. A pending entry is deleted
// before it settles, so a second answer with the same id is ignored. The indirect eval looks the
// handler up in global scope, where top-level const functions are found although they are not
// members of window.
constexpr QLatin1StringView middle(R"JS(;
  function post(msg) {
    const raw = JSON.stringify(msg);
    try { window[CHANNEL].postMessage(raw); return; } catch (e) {}
    try {
      if (window.chrome && window.chrome.webview && typeof window.chrome.webview.postMessage === 'function') {
        window.chrome.webview.postMessage(raw);
        return;
      }
    } catch (e) {}
    try {
      if (typeof sendMessage === 'function') { sendMessage(CHANNEL, raw); return; }
    } catch (e) {}
  }
  window.__tm_post = post;

  try { window.fetch = undefined; } catch (e) {}
  try { window.XMLHttpRequest = undefined; } catch (e) {}
  try { window.WebSocket = undefined; } catch (e) {}

  let nativeSeq = 0;
  const nativePending = Object.create(null);
  window.__tm_nativeCall = function (method, args) {
    const id = String(++nativeSeq);
    return new Promise(function (resolve, reject) {
      nativePending[id] = { resolve: resolve, reject: reject };
      post({ type: 'nativeCall', id: id, method: method, args: args });
    });
  };
  window.__tm_nativeResolve = function (id, payload) {
    const entry = nativePending[id];
    if (!entry) return;
    delete nativePending[id];
    if (payload && payload.error) entry.reject(payload.error);
    else entry.resolve(payload ? payload.result : null);
  };

  window.__tm_hostInvoke = async function (callId, handlerName, argsArray) {
    try {
      let fn = window[handlerName];
      if (typeof fn !== 'function') {
        try { fn = (0, eval)(handlerName); } catch (e) { fn = undefined; }
      }
      if (typeof fn !== 'function') throw new Error('Handler not found: ' + handlerName);
      const args = Array.isArray(argsArray) ? argsArray : [];
      const result = await fn(window.__tm_ctx, ...args);
      post({ type: 'hostResponse', id: callId, result: result });
    } catch (e) {
      post({
        type: 'hostError',
        id: callId,
        error: {
          message: (e && e.message) ? e.message : String(e),
          stack: (e && e.stack) ? String(e.stack) : null,
        },
      });
    }
  };

  const ctx = )JS");

// Added after the literal is evaluated, so these members replace any of the same name in it.
constexpr QLatin1StringView tail(R"JS(;
  ctx.net = {
    request: function (req) { return window.__tm_nativeCall('net.request', req); },
  };
  ctx.storage = {
    get: function (key) { return window.__tm_nativeCall('storage.get', { key: key }); },
    set: function (key, value) { return window.__tm_nativeCall('storage.set', { key: key, value: value }); },
    remove: function (key) { return window.__tm_nativeCall('storage.remove', { key: key }); },
  };
  ctx.log = function (level, message, extra) {
    post({ type: 'log', level: level, message: message, extra: extra });
  };
  window.__tm_ctx = ctx;
})();
)JS");

} // namespace

QString buildPluginBootstrapScriptV1(const QString &channelLiteral, const QString &contextLiteral)
{
    return head + channelLiteral + middle + contextLiteral + tail;
}

} // namespace tavimo
