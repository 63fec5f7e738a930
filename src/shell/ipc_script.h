#pragma once

namespace tolvane_lib::shell {

/// The name under which the page posts calls (window.webkit.messageHandlers.<name>).
inline constexpr const char kIpcHandlerName[] = "tolvane";

/// Injected into the top frame before any page script: defines window.__TOLVANE_IPC__ with
/// invoke(cmd, args) → Promise, the channel registry and emit(id, values) for channel delivery.
/// Replies are JSON texts: success resolves with the parsed value, failure rejects with the
/// parsed failure value (an error object or a plain string).
inline constexpr const char kIpcScript[] = R"JS((() => {
  if (window.__TOLVANE_IPC__) return;
  const handler = window.webkit.messageHandlers.tolvane;
  const channels = new Map();
  let nextChannel = 1;
  const failure = (e) => {
    const text = typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e);
    try { return JSON.parse(text); } catch (_) { return text; }
  };
  const transport = {
    invoke(cmd, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject("arguments of " + cmd + " cannot be sent: " + e);
      }
      return handler.postMessage(message).then((r) => JSON.parse(r), (e) => { throw failure(e); });
    },
    registerChannel(onmessage) {
      const id = nextChannel++;
      channels.set(id, onmessage);
      return id;
    },
    unregisterChannel(id) { channels.delete(id); },
    emit(id, values) {
      const onmessage = channels.get(id);
      if (!onmessage) return;
      for (const v of values) {
        try { onmessage(v); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__TOLVANE_IPC__", {
    value: Object.freeze(transport), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

}  // namespace tolvane_lib::shell
