#include "platform/shell/gtk/bridge_script.h"

namespace zov_desktop::platform::shell::gtk {

const char kBridgeScript[] = R"js((function () {
  'use strict';
  if (window.zovBridge) return;
  // Messages go to the program as requests to its own origin, one at a time
  // so that they arrive in the order they were posted. (The program reads
  // them without a JavaScript engine of its own.) A message the program did
  // not take fails its promise.
  const send = window.fetch.bind(window);
  const endpoint = 'zov://app/.bridge';
  let queue = Promise.resolve();
  const post = (message) => {
    const body = JSON.stringify(message);  // throws for what JSON cannot carry
    const sent = queue.then(() => send(endpoint, { method: 'POST', body, cache: 'no-store' })).then((response) => {
      if (!response.ok) throw new Error('the program refused the message (' + response.status + ')');
    });
    queue = sent.catch(() => {});
    return sent;
  };
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;

  const bridge = Object.freeze({
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        pending.set(id, { resolve, reject });
        const fail = (error) => {
          if (pending.delete(id)) reject(String(error));
        };
        try {
          post({ kind: 'invoke', id, command: String(command), args: args === undefined ? {} : args }).catch(fail);
        } catch (error) {
          fail(error);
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

  const reply = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  };
  const dispatch = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const callback of Array.from(set.values())) {
      try { callback(JSON.parse(JSON.stringify(payload))); } catch (error) { console.error(error); }
    }
  };
  // The program's answers and events wait for a request the page holds
  // open; the next one goes out once a batch is handled. Opened after the
  // page's load, which an open request would otherwise hold up.
  const inbox = 'zov://app/.bridge-inbox';
  const collect = () => {
    send(inbox, { cache: 'no-store' }).then((response) => {
      if (!response.ok) throw new Error(String(response.status));
      return response.json();
    }).then((batch) => {
      for (const m of Array.isArray(batch) ? batch : []) {
        if (m && m.kind === 'reply') reply(m.id, m.ok, m.value);
        else if (m && m.kind === 'event') dispatch(m.event, m.payload);
      }
      collect();
    }, () => { setTimeout(collect, 250); });
  };
  if (document.readyState === 'complete') collect();
  else window.addEventListener('load', collect, { once: true });
  Object.defineProperty(window, 'zovBridge', { value: bridge, enumerable: true });

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (target instanceof Element && target.hasAttribute('data-zov-drag-region')) post({ kind: 'drag' }).catch(() => {});
  }, true);
})();
)js";

}  // namespace zov_desktop::platform::shell::gtk
