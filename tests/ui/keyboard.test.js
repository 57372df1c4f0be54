// Both pages from the keyboard alone: Tab and Shift+Tab visit every visible
// control of each form once and go round, the focused control shows plainly,
// the code field takes the focus only when a status asks for a code, and
// what screen readers rely on is there.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture, emit, idle } = require('./support/pages');
const { decodePng, contrast } = require('./support/png');

const env = pageFixture();

const ALL_MISSING = { screen_recording: true, accessibility: true, full_disk_access: true };
const inMinutes = (m) => Math.floor(Date.now() / 1000) + m * 60;

// Every form of both pages and the controls Tab visits in it, in order.
const FORMS = [
  { name: 'idle', status: idle(), stops: ['lang', 'code', 'connect'] },
  { name: 'idle, permissions missing', status: idle({ notice: 'permissions', missing: ALL_MISSING }),
    stops: ['lang', 'code', 'connect', 'open-perms', 'open-fda', 'recheck'] },
  { name: 'idle, only Full Disk Access missing', status: idle({ missing: { full_disk_access: true } }),
    stops: ['lang', 'code', 'connect', 'open-fda', 'recheck'] },
  { name: 'locked', status: () => idle({ notice: 'code_invalid', locked_until: inMinutes(15) }), stops: ['lang'] },
  { name: 'redeeming', status: { state: 'redeeming' }, stops: ['lang'] },
  { name: 'connecting', status: { state: 'connecting', staff_name: 'Avi' }, stops: ['lang', 'cancel'] },
  { name: 'online', status: { state: 'online', staff_name: 'Avi' }, stops: ['lang', 'cancel'] },
  { name: 'in session', status: { state: 'in_session', admin_name: 'Avi' }, stops: ['lang', 'stop'] },
  { name: 'banner bar', banner: true, stops: ['stop', 'hide'] },
  { name: 'banner tab', banner: true, tab: true, stops: ['show'] },
];

async function openForm(form, lang) {
  const status = typeof form.status === 'function' ? form.status() : form.status;
  if (form.banner) {
    const page = await env.open(`banner.html?lang=${lang}`, {
      bridge: { status: { state: 'in_session', admin_name: 'Noa Levi' } },
      viewport: form.tab ? { width: 80, height: 30 } : { width: 580, height: 56 },
    });
    await page.waitForFunction(() => window.__fake.count('status') === 1);
    if (form.tab) {
      await page.evaluate(() => document.getElementById('hide').click());
      await page.waitForFunction(() => !document.getElementById('show').hidden);
    }
    return page;
  }
  const page = await env.open(`index.html?lang=${lang}`, { bridge: { status } });
  await page.waitForFunction(() => ['idle', 'busy', 'session'].some((id) => !document.getElementById(id).hidden));
  return page;
}

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el && el !== document.body ? el.id || el.tagName : 'nothing';
});

// Presses `key` `times` times from a page where nothing has the focus and
// names what has it after each press.
async function walk(page, key, times) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const seen = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    seen.push(await focused(page));
  }
  return seen;
}

// The pixels around `id` that differ from `before`, with a contrast of at
// least 3:1, against the area of a ring 2 CSS pixels thick along its edge
// (its rounded corners make that edge shorter than its box's).
async function ringOf(page, id, before) {
  const box = await page.locator(`#${id}`).boundingBox();
  const radius = await page.evaluate((i) => parseFloat(getComputedStyle(document.getElementById(i)).borderTopLeftRadius) || 0, id);
  const r = Math.min(radius, box.width / 2, box.height / 2);
  const edge = 2 * (box.width + box.height) - (8 - 2 * Math.PI) * r;
  const now = decodePng(await page.screenshot());
  let changed = 0;
  const x0 = Math.max(0, Math.floor(box.x) - 6);
  const y0 = Math.max(0, Math.floor(box.y) - 6);
  const x1 = Math.min(now.width, Math.ceil(box.x + box.width) + 6);
  const y1 = Math.min(now.height, Math.ceil(box.y + box.height) + 6);
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      if (contrast(now.rgb(x, y), before.rgb(x, y)) >= 3) changed += 1;
    }
  }
  return { changed, needed: Math.round(2 * edge) };
}

describe('Tab walk', () => {
  for (const lang of ['en', 'he']) {
    for (const form of FORMS) {
      it(`${form.name} (${lang}): Tab and Shift+Tab visit each visible control once and go round`, async () => {
        const page = await openForm(form, lang);
        const n = form.stops.length;
        const forward = Array.from({ length: 2 * n + 1 }, (_, i) => form.stops[i % n]);
        assert.deepEqual(await walk(page, 'Tab', 2 * n + 1), forward);
        const backward = Array.from({ length: 2 * n + 1 }, (_, i) => form.stops[(n - 1 - (i % n) + n) % n]);
        assert.deepEqual(await walk(page, 'Shift+Tab', 2 * n + 1), backward);
      });
    }
  }

  for (const form of FORMS) {
    it(`${form.name}: the focused control shows plainly`, async () => {
      const page = await openForm(form, 'en');
      await page.mouse.move(0, 0);
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      const before = decodePng(await page.screenshot());
      for (const id of form.stops) {
        await page.keyboard.press('Tab');
        assert.equal(await focused(page), id);
        const { changed, needed } = await ringOf(page, id, before);
        assert.ok(changed >= needed, `${id}: ${changed} pixels show its focus, a 2 px ring has ${needed}`);
      }
    });
  }
});

describe('focus of the code field', () => {
  it('comes with the first status and with one that asks for a code, not with a redraw', async () => {
    const page = await openForm(FORMS[0], 'en');
    assert.equal(await focused(page), 'code');
    // The window gains focus (a permission re-check): the same idle again.
    await page.focus('#lang');
    await emit(page, idle());
    await emit(page, idle({ missing: { full_disk_access: true } }));
    await page.evaluate(() => document.dispatchEvent(new Event('langchange')));
    assert.equal(await focused(page), 'lang');
    // A refused code after redeeming asks for a code again.
    await emit(page, { state: 'redeeming' });
    await emit(page, idle({ notice: 'code_invalid' }));
    assert.equal(await focused(page), 'code');
    // So does the end of a session, and the end of a lock.
    await page.focus('#lang');
    await emit(page, { state: 'in_session', admin_name: 'Avi' });
    await emit(page, idle({ notice: 'stopped' }));
    assert.equal(await focused(page), 'code');
    await emit(page, idle({ notice: 'code_invalid', locked_until: inMinutes(15) }));
    await page.focus('#lang');
    await emit(page, idle({ notice: 'code_invalid' }));
    assert.equal(await focused(page), 'code');
  });
});

describe('screen readers', () => {
  it('the field is named by its visible heading; the busy line and the notice are polite live regions', async () => {
    const page = await openForm(FORMS[0], 'en');
    const got = await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const labelled = ($('code').getAttribute('aria-labelledby') || '').split(' ').map((id) => $(id)?.textContent);
      const live = (id) => [$(id).getAttribute('role'), $(id).getAttribute('aria-live')];
      return { labelled, notice: live('notice'), busy: live('busy-text') };
    });
    assert.deepEqual(got, {
      labelled: ['Type the code you got from your Kestova representative'],
      notice: ['status', 'polite'],
      busy: ['status', 'polite'],
    });
    const snapshot = await page.accessibility?.snapshot?.();
    if (snapshot) {
      const find = (node) => (node.role === 'textbox' ? node : (node.children || []).map(find).find(Boolean));
      assert.equal(find(snapshot).name, 'Type the code you got from your Kestova representative');
    }
  });
});
