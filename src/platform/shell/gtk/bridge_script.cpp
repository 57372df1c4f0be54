#include "platform/shell/gtk/bridge_script.h"

namespace zov_desktop::platform::shell::gtk {

const char kBridgeScript[] = R"js((function () {
  'use strict';
  if (window.zovBridge) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zov;
  if (!handler) return;
  const post = (message) => handler.postMessage(JSON.stringify(message));
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  const bridge = Object.freeze({
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        pending.set(id, { resolve, reject });
        try {
          post({ kind: 'invoke', id, command: String(command), args: args === undefined ? {} : args });
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Map());
      const id = nextListener++;
      listeners.get(name).set(id, callback);
      return Promise.resolve(() => { listeners.get(name).delete(id); });
    },
  });

  Object.defineProperty(window, '__zovBridgeReply', {
    value(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      (ok ? call.resolve : call.reject)(value);
    },
  });
  Object.defineProperty(window, '__zovBridgeEvent', {
    value(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const callback of Array.from(set.values())) {
        try { callback(JSON.parse(JSON.stringify(payload))); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, 'zovBridge', { value: bridge, enumerable: true });

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (target instanceof Element && target.hasAttribute('data-zov-drag-region')) post({ kind: 'drag' });
  }, true);
})();
)js";

}  // namespace zov_desktop::platform::shell::gtk
