// The pages without the agent: the preview bridge with its demo states and
// its code walk-through, and the preview page with every state side by side.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture } = require('./support/pages');

const env = pageFixture();

const SAMPLE = 'Dana Shapiro';

function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const section = ['idle', 'busy', 'session'].find((id) => !$(id).hidden) || '';
    const shown = { section };
    if (section === 'idle') {
      shown.notice = $('notice').textContent;
      shown.locked = $('code').disabled;
      shown.perms = ['perms-required', 'perm-fda'].filter((id) => !$('perms').hidden && !$(id).hidden);
    } else if (section === 'busy') {
      shown.text = $('busy-text').textContent;
    } else if (section === 'session') {
      shown.text = $('session-text').textContent;
    }
    return shown;
  });
}

async function drawn(page) {
  await page.waitForFunction(() => ['idle', 'busy', 'session'].some((id) => !document.getElementById(id).hidden));
  return view(page);
}

describe('preview bridge', () => {
  const idleView = (notice, perms = [], locked = false) => ({ section: 'idle', notice, locked, perms });
  const demos = [
    ['idle', idleView('')],
    ['permissions', idleView('Permissions are needed before we start.', ['perms-required', 'perm-fda'])],
    ['fda', idleView('', ['perm-fda'])],
    ['redeeming', { section: 'busy', text: 'Checking the code…' }],
    ['connecting', { section: 'busy', text: `Connecting to ${SAMPLE}…` }],
    ['online', { section: 'busy', text: `Connected. Waiting for ${SAMPLE}…` }],
    ['in_session', { section: 'session', text: `${SAMPLE} is controlling your computer` }],
    ['ended', idleView('Support has ended.')],
    ['refused', idleView('The code was not accepted. Check it and try again.')],
    ['unknown', idleView('')],
  ];
  it('draws each demo state and shows the "local" badge', async () => {
    const context = await env.context();
    for (const [demo, expected] of demos) {
      const page = await env.open(`index.html?lang=en&demo=${demo}`, { context });
      assert.deepEqual(await drawn(page), expected, demo);
      assert.equal(await page.evaluate(() => document.getElementById('flavor').hidden ? null : document.getElementById('flavor').textContent), 'local');
      await page.close();
    }
  });

  it('shows the "locked" demo as a lock 15 minutes ahead', async () => {
    const page = await env.open('index.html?lang=en&demo=locked');
    const shown = await drawn(page);
    assert.equal(shown.locked, true);
    const until = await page.evaluate(() => window.zovBridge.invoke('status').then((s) => s.locked_until));
    assert.ok(Math.abs(until - (Date.now() / 1000 + 900)) < 5);
  });

  it('refuses 000-000-000 after 700 ms', async () => {
    const page = await env.open('index.html?lang=en', { before: (p) => p.clock.install() });
    await drawn(page);
    await page.clock.pauseAt(Date.now() + 3_600_000);
    await page.fill('#code', '000000000');
    await page.click('#connect');
    assert.deepEqual(await view(page), { section: 'busy', text: 'Checking the code…' });
    await page.clock.runFor(699);
    assert.equal((await view(page)).section, 'busy');
    await page.clock.runFor(1);
    assert.deepEqual(await view(page), idleView('The code was not accepted. Check it and try again.'));
    assert.equal(await page.inputValue('#code'), '');
  });

  it('walks any other code through connecting, online and in session', async () => {
    const page = await env.open('index.html?lang=en', { before: (p) => p.clock.install() });
    await drawn(page);
    await page.clock.pauseAt(Date.now() + 3_600_000);
    await page.locator('#code').pressSequentially('123456789');
    await page.press('#code', 'Enter');
    const steps = [
      [699, 'Checking the code…'],
      [1, `Connecting to ${SAMPLE}…`],
      [899, `Connecting to ${SAMPLE}…`],
      [1, `Connected. Waiting for ${SAMPLE}…`],
      [1599, `Connected. Waiting for ${SAMPLE}…`],
      [1, `${SAMPLE} is controlling your computer`],
    ];
    for (const [ms, text] of steps) {
      await page.clock.runFor(ms);
      assert.equal((await view(page)).text, text);
    }
    await page.click('#stop');
    assert.deepEqual(await view(page), idleView('Control was stopped.'));
  });

  it('answers the command errors of a real agent', async () => {
    const page = await env.open('index.html?lang=en&demo=permissions');
    await drawn(page);
    const errors = await page.evaluate(async () => {
      const attempt = (c, a) => window.zovBridge.invoke(c, a).then((r) => ({ result: r }), (e) => ({ error: e }));
      return [
        await attempt('redeem', { code: '12345' }),
        await attempt('redeem', { code: '123-456-789' }),
        await attempt('no_such_command'),
      ];
    });
    assert.deepEqual(errors.slice(0, 2), [
      { error: { error: 'format' } },
      { error: { error: 'permissions', missing: { screen_recording: true, accessibility: true, full_disk_access: true } } },
    ]);
    assert.equal(typeof errors[2].error, 'string');
  });

  it('runs the banner with the sample name', async () => {
    const page = await env.open('banner.html?lang=en&demo=in_session', { viewport: { width: 580, height: 56 } });
    await page.waitForFunction(() => document.getElementById('text').textContent !== '');
    assert.equal(await page.getAttribute('#text', 'title'), `${SAMPLE} from Kestova is controlling this computer`);
    assert.ok((await page.textContent('#text')).startsWith(SAMPLE));
    await page.click('#hide');
    await page.waitForFunction(() => !document.getElementById('show').hidden);
  });
});

describe('preview page', () => {
  for (const lang of ['he', 'en']) {
    it(`shows every state of both pages in ${lang}`, async () => {
      const page = await env.open(`preview.html?lang=${lang}`, { viewport: { width: 1280, height: 900 } });
      const states = await page.evaluate(() => [...document.querySelectorAll('figure')].map((f) => f.dataset.state));
      assert.deepEqual(states, ['idle', 'permissions', 'fda', 'refused', 'locked', 'ended',
        'redeeming', 'connecting', 'online', 'in_session']);
      const frames = page.frames().filter((f) => f !== page.mainFrame());
      assert.equal(frames.length, 11);
      for (const frame of frames) {
        await frame.waitForFunction(() => document.readyState === 'complete');
        await frame.waitForFunction(() => {
          const text = document.getElementById('text');
          if (text) return text.textContent !== '';
          return ['idle', 'busy', 'session'].some((id) => !document.getElementById(id).hidden);
        });
        assert.deepEqual(await frame.evaluate(() => [document.documentElement.lang, window.localStorage.getItem('zov-lang')]), [lang, null]);
      }
      const banner = frames.find((f) => f.url().includes('banner.html'));
      assert.match(banner.url(), /demo=in_session/);
      const box = await page.locator('iframe.banner').boundingBox();
      assert.deepEqual([Math.round(box.width), Math.round(box.height)], [582, 58]);
      const mainBox = await page.locator('iframe.main').first().boundingBox();
      assert.equal(Math.round(mainBox.width), 562);
      const links = await page.evaluate(() => [...document.querySelectorAll('.top a')].map((a) => a.getAttribute('href')));
      assert.deepEqual(links, ['?lang=he', '?lang=en']);
    });
  }
});
