/*
 * Carries calls, width reports and drag presses from a page to the program, and brings answers and
 * events back by a separate route. Outgoing messages share one promise chain, so each request
 * starts only after the one before it has settled. An accepted request settles nothing for the
 * caller of invoke: its promise waits in a map under a numeric id until a reply with that id
 * arrives in a collected batch. Events come in the same batches and are handed out by name, in
 * batch order. Collecting runs outside the chain, so a held inbox request does not block posts.
 */
#include "platform/shell/gtk/bridge_script.h"

namespace zov_desktop::platform::shell::gtk {

const char kBridgeScript[] = R"js((function () {
  'use strict';
  if (window.zovBridge) return;
  // Messages go to the program as requests to its own origin, one at a time
  // so that they arrive in the order they were posted. The message travels
  // in a header, as ASCII JSON: the program reads no request bodies and
  // starts no JavaScript engine of its own. A message the program did not
  // take fails its promise.
  const send = window.fetch.bind(window);
  const endpoint = 'zov://app/.bridge';
  const inbox = 'zov://app/.bridge-inbox';
  const DOCUMENT = 'X-Zov-Document';
  const MESSAGE = 'X-Zov-Message';
  const LONGEST = 65536;
  // This document's identity: answers reach only the document that asked,
  // so a reloaded page starts afresh.
  const random = new Uint8Array(16);
  window.crypto.getRandomValues(random);
  const documentId = Array.from(random, (b) => b.toString(16).padStart(2, '0')).join('');
  const ascii = (text) => text.replace(/[\u007f-\uffff]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  // The program takes only requests that name the window's page as their
  // referrer, whatever referrer policy the page sets.
  const ask = (url, headers) => send(url, {
    method: 'POST', headers: { [DOCUMENT]: documentId, ...headers }, cache: 'no-store', referrerPolicy: 'same-origin',
  });
  let queue = Promise.resolve();
  const post = (message) => {
    const text = ascii(JSON.stringify(message));  // throws for what JSON cannot carry
    if (text.length > LONGEST) throw new Error('the message is longer than ' + LONGEST + ' bytes');
    const sent = queue.then(() => ask(endpoint, { [MESSAGE]: text })).then((response) => {
      if (!response.ok) throw new Error('the program refused the message: ' + response.status + ' ' + response.statusText);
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
  // page's load, which an open request would otherwise hold up: at its load
  // event, or just after the document is complete without one (a navigation
  // that the program refused stopped the page's load).
  let collecting = false;
  const start = () => {
    if (collecting) return;
    collecting = true;
    collect();
  };
  const collect = () => {
    ask(inbox, {}).then((response) => {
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
  if (document.readyState === 'complete') start();
  window.addEventListener('load', start, { once: true });
  document.addEventListener('readystatechange', () => {
    if (document.readyState === 'complete') setTimeout(start, 0);
  });
  Object.defineProperty(window, 'zovBridge', { value: bridge, enumerable: true });

  // The page's width in its own pixels, at load and after each resize: the
  // program keeps one of them to one of the window's (WebKit may zoom a page
  // by its own guess of the screen's density).
  let reported = 0;
  const viewport = () => {
    if (window.innerWidth === reported) return;
    reported = window.innerWidth;
    post({ kind: 'viewport', width: reported }).catch(() => {});
  };
  if (document.readyState === 'complete') viewport();
  else window.addEventListener('load', viewport, { once: true });
  window.addEventListener('resize', viewport);

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (target instanceof Element && target.hasAttribute('data-zov-drag-region')) {
      try { post({ kind: 'drag' }).catch(() => {}); } catch (_) { /* cannot fail */ }
    }
  }, true);
})();
)js";

}  // namespace zov_desktop::platform::shell::gtk
