// Browser preview: when the pages are opened outside the agent there is no
// bridge object, so a replacement answers the page commands from a fake
// status. "?demo=<state>" picks the status shown first. Inside the agent the
// bridge already exists and this script does nothing.
(function () {
  'use strict';
  if (window.zovBridge) return;

  const SAMPLE_NAME = 'Dana Shapiro';
  const REFUSED_CODE = '000000000';
  const NOTHING_MISSING = { screen_recording: false, accessibility: false, full_disk_access: false };

  function idle(notice, missing, lockedUntil) {
    return {
      state: 'idle',
      notice: notice || null,
      locked_until: lockedUntil === undefined ? null : lockedUntil,
      missing: Object.assign({}, NOTHING_MISSING, missing || {}),
    };
  }
  const nowSeconds = () => Math.floor(Date.now() / 1000);

  const DEMOS = {
    idle: () => idle(),
    permissions: () => idle('permissions', { screen_recording: true, accessibility: true, full_disk_access: true }),
    fda: () => idle(null, { full_disk_access: true }),
    redeeming: () => ({ state: 'redeeming' }),
    connecting: () => ({ state: 'connecting', staff_name: SAMPLE_NAME }),
    online: () => ({ state: 'online', staff_name: SAMPLE_NAME }),
    in_session: () => ({ state: 'in_session', admin_name: SAMPLE_NAME }),
    ended: () => idle('ended'),
    refused: () => idle('code_invalid'),
    locked: () => idle('code_invalid', null, nowSeconds() + 15 * 60),
  };

  let demo = null;
  try {
    demo = new URLSearchParams(window.location.search).get('demo');
  } catch (_) { /* no usable address */ }
  let status = (Object.prototype.hasOwnProperty.call(DEMOS, demo) ? DEMOS[demo] : DEMOS.idle)();
  let floating = false;
  let walk = [];
  const listeners = new Map();

  const copy = (value) => JSON.parse(JSON.stringify(value));

  function setStatus(next) {
    status = next;
    for (const callback of listeners.get('status') || []) {
      const payload = copy(next);
      Promise.resolve().then(() => callback(payload));
    }
  }

  function cancelWalk() {
    for (const timer of walk) clearTimeout(timer);
    walk = [];
  }

  function after(ms, fn) {
    walk.push(setTimeout(fn, ms));
  }

  function redeem(args) {
    if (status.state !== 'idle') throw { error: 'busy' };
    if (typeof status.locked_until === 'number' && status.locked_until > nowSeconds()) {
      throw { error: 'locked', until: status.locked_until };
    }
    const code = String(args && args.code !== undefined ? args.code : '').replace(/[\s\-\u2010-\u2015\u2212]/g, '');
    if (!/^[0-9]{9}$/.test(code)) throw { error: 'format' };
    const missing = status.missing;
    if (missing.screen_recording || missing.accessibility) {
      setStatus(idle('permissions', missing));
      throw { error: 'permissions', missing: copy(missing) };
    }
    setStatus({ state: 'redeeming' });
    return new Promise((resolve) => {
      if (code === REFUSED_CODE) {
        after(700, () => { setStatus(idle('code_invalid', missing)); resolve(null); });
        return;
      }
      after(700, () => { setStatus({ state: 'connecting', staff_name: SAMPLE_NAME }); resolve(null); });
      after(1600, () => setStatus({ state: 'online', staff_name: SAMPLE_NAME }));
      after(3200, () => setStatus({ state: 'in_session', admin_name: SAMPLE_NAME }));
    });
  }

  const COMMANDS = {
    status: () => copy(status),
    flavor: () => 'local',
    redeem,
    stop: () => {
      if (status.state === 'idle' || status.state === 'redeeming') return null;
      cancelWalk();
      setStatus(idle('stopped', status.missing));
      return null;
    },
    refresh_permissions: () => {
      if (status.state === 'idle') setStatus(copy(status));
      return null;
    },
    // The preview pretends that the system settings granted what was asked.
    request_permissions: () => {
      if (status.state === 'idle') {
        status.missing.screen_recording = false;
        status.missing.accessibility = false;
      }
      return null;
    },
    request_full_disk_access: () => {
      if (status.state === 'idle') status.missing.full_disk_access = false;
      return null;
    },
    collapse_banner: (args) => {
      if (!args || typeof args.collapsed !== 'boolean') throw 'invalid args `collapsed` for command `collapse_banner`';
      return floating;
    },
    // Once dragged, the window in the preview counts as moved off the top.
    drag_banner: () => {
      floating = true;
      return null;
    },
  };

  window.zovBridge = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        if (!Object.prototype.hasOwnProperty.call(COMMANDS, command)) {
          reject(`command ${command} not found`);
          return;
        }
        try {
          resolve(COMMANDS[command](args === undefined ? {} : copy(args)));
        } catch (error) {
          reject(error);
        }
      });
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return Promise.resolve(() => listeners.get(event).delete(callback));
    },
  };
})();
