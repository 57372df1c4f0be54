// The language layer: the choice shared by both windows, the address's
// "lang", storage failures, text fallbacks and right-to-left layout.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture, idle } = require('./support/pages');

const env = pageFixture();

const storedLang = (page) => page.evaluate(() => window.localStorage.getItem('zov-lang'));
const docLang = (page) => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);

async function ready(page) {
  await page.waitForFunction(() => window.__fake && window.__fake.count('status') === 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
}

describe('shared choice', () => {
  it('choosing English in the main window switches the open banner without reloading it', async () => {
    const context = await env.context();
    const main = await env.open('index.html', { context, bridge: { status: { state: 'connecting', staff_name: 'Avi' } } });
    const banner = await env.open('banner.html', {
      context,
      bridge: { status: { state: 'in_session', admin_name: 'Avi' } },
      viewport: { width: 580, height: 56 },
    });
    await ready(main);
    await ready(banner);
    assert.deepEqual(await docLang(banner), ['he', 'rtl']);
    assert.equal(await banner.textContent('#text'), 'Avi מ-Kestova שולט/ת במחשב');
    await banner.evaluate(() => { window.__sameDocument = true; });

    await main.selectOption('#lang', 'en');
    assert.equal(await main.textContent('#busy-text'), 'Connecting to Avi…');
    assert.equal(await storedLang(main), 'en');
    await banner.waitForFunction(() => document.documentElement.lang === 'en');
    assert.deepEqual(await docLang(banner), ['en', 'ltr']);
    assert.equal(await banner.textContent('#text'), 'Avi from Kestova is controlling this computer');
    assert.equal(await banner.textContent('#stop'), 'Stop control');
    assert.deepEqual(await banner.evaluate(() => [document.getElementById('hide').title, document.getElementById('show').getAttribute('aria-label')]),
      ['Hide', 'Show']);
    assert.equal(await banner.evaluate(() => window.__sameDocument), true);

    await main.selectOption('#lang', 'he');
    await banner.waitForFunction(() => document.documentElement.lang === 'he');
    assert.equal(await banner.evaluate(() => document.getElementById('hide').getAttribute('aria-label')), 'הסתרה');
  });

  it('"?lang=en" wins over the stored choice and is not stored', async () => {
    const context = await env.context();
    await context.addInitScript(() => window.localStorage.setItem('zov-lang', 'he'));
    const page = await env.open('index.html?lang=en', { context, bridge: { status: idle() } });
    await ready(page);
    assert.deepEqual(await docLang(page), ['en', 'ltr']);
    assert.equal(await page.inputValue('#lang'), 'en');
    assert.equal(await page.textContent('#connect'), 'Connect');
    assert.equal(await storedLang(page), 'he');
  });

  it('picks the language at load from the address, then the storage, then Hebrew', async () => {
    const cases = [
      ['', null, 'he'],
      ['', 'en', 'en'],
      ['', 'fr', 'he'],
      ['?lang=he', 'en', 'he'],
      ['?lang=fr', 'en', 'en'],
      ['?lang=EN', null, 'he'],
    ];
    for (const [query, stored, expected] of cases) {
      const context = await env.context();
      if (stored) await context.addInitScript((v) => window.localStorage.setItem('zov-lang', v), stored);
      const page = await env.open(`index.html${query}`, { context, bridge: { status: idle() } });
      await ready(page);
      assert.deepEqual(await docLang(page), [expected, expected === 'he' ? 'rtl' : 'ltr'], `${query} stored ${stored}`);
      assert.equal(await page.inputValue('#lang'), expected);
    }
  });

  it('works without usable page storage', async () => {
    const context = await env.context();
    await context.addInitScript(() => {
      const broken = {
        getItem() { throw new DOMException('denied', 'SecurityError'); },
        setItem() { throw new DOMException('full', 'QuotaExceededError'); },
      };
      Object.defineProperty(window, 'localStorage', { get: () => broken, configurable: true });
    });
    const page = await env.open('index.html', { context, bridge: { status: idle({ notice: 'ended' }) } });
    await ready(page);
    assert.equal(await page.evaluate(() => { try { localStorage.getItem('x'); return 'usable'; } catch (_) { return 'broken'; } }), 'broken');
    assert.deepEqual(await docLang(page), ['he', 'rtl']);
    await page.selectOption('#lang', 'en');
    assert.deepEqual(await docLang(page), ['en', 'ltr']);
    assert.equal(await page.textContent('#notice'), 'Support has ended.');
  });

  it('setLang ignores unknown and current languages', async () => {
    const page = await env.open('index.html?lang=en', { bridge: { status: idle() } });
    await ready(page);
    const events = await page.evaluate(() => {
      let n = 0;
      document.addEventListener('langchange', () => { n += 1; });
      setLang('en');
      setLang('fr');
      setLang(undefined);
      const ignored = n;
      setLang('he');
      return [ignored, n];
    });
    assert.deepEqual(events, [0, 1]);
    assert.equal(await storedLang(page), 'he');
  });
});

describe('texts', () => {
  it('has every key in both languages, and every key the pages use', async () => {
    const page = await env.open('index.html', { bridge: { status: idle() } });
    await ready(page);
    const tables = await page.evaluate(() => TEXTS);
    assert.deepEqual(Object.keys(tables), ['he', 'en']);
    assert.deepEqual(Object.keys(tables.he), Object.keys(tables.en));
    for (const [lang, table] of Object.entries(tables)) {
      for (const [key, text] of Object.entries(table)) assert.ok(text.trim() !== '', `${lang}.${key} is empty`);
    }
    const banner = await env.open('banner.html', { bridge: { status: idle() } });
    for (const p of [page, banner]) {
      const used = await p.evaluate(() => [...document.querySelectorAll('[data-t]')].map((el) => el.getAttribute('data-t')));
      for (const key of used) assert.ok(key in tables.en, `unknown key ${key}`);
    }
  });

  it('falls back to English, then to the key, and fills placeholders', async () => {
    const page = await env.open('index.html?lang=he', { bridge: { status: idle() } });
    await ready(page);
    const got = await page.evaluate(() => {
      delete TEXTS.he.title;
      TEXTS.he.cancel = '';
      TEXTS.he.sample = 'שלום {name}, {name}! {time} {other} {}';
      return [
        t('title'),
        t('cancel'),
        t('no_such_key'),
        t('no_such_key', { name: 'x' }),
        t('sample', { name: 'דנה', time: '14:05' }),
        t('sample'),
        t('connecting', { name: '{time} $& $$' }),
      ];
    });
    assert.deepEqual(got, [
      'Remote support',
      'Cancel',
      'no_such_key',
      'no_such_key',
      'שלום דנה, דנה! 14:05 {other} {}',
      'שלום {name}, {name}! {time} {other} {}',
      'מתחברים לנציג {time} $& $$…',
    ]);
  });
});

describe('direction', () => {
  for (const lang of ['he', 'en']) {
    it(`puts the badge and the picker at the header's inline end (${lang})`, async () => {
      const page = await env.open(`index.html?lang=${lang}`, { bridge: { status: idle(), answers: { flavor: { result: 'staging' } } } });
      await ready(page);
      await page.waitForFunction(() => !document.getElementById('flavor').hidden);
      const box = async (sel) => page.locator(sel).boundingBox();
      const [title, badge, picker, logo] = [await box('h1'), await box('#flavor'), await box('#lang'), await box('.logo')];
      if (lang === 'he') {
        assert.deepEqual(await docLang(page), ['he', 'rtl']);
        assert.ok(picker.x + picker.width <= title.x, 'picker left of the title');
        assert.ok(badge.x + badge.width <= title.x, 'badge left of the title');
        assert.ok(logo.x >= title.x + title.width, 'logo right of the title');
      } else {
        assert.ok(picker.x >= title.x + title.width, 'picker right of the title');
        assert.ok(badge.x >= title.x + title.width, 'badge right of the title');
        assert.ok(logo.x + logo.width <= title.x, 'logo left of the title');
      }
      // The code stays left to right in both languages.
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('code')).direction), 'ltr');
    });
  }
});
