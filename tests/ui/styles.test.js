// The style rules that carry behaviour, read back as computed styles.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture, idle } = require('./support/pages');

const env = pageFixture();

const style = (page, selector, props) => page.evaluate(([sel, names]) => {
  const cs = getComputedStyle(document.querySelector(sel));
  return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()]));
}, [selector, props]);

it('main page: tokens, notice, disabled controls and dot', async () => {
  const page = await env.open('index.html?lang=en', {
    bridge: { status: idle({ locked_until: Math.floor(Date.now() / 1000) + 900 }) },
    viewport: { width: 600, height: 560 },
  });
  await page.waitForFunction(() => document.getElementById('code').disabled);
  assert.deepEqual(await style(page, ':root', ['--kv-green', '--kv-danger', '--kv-r20', '--kv-warn-line']),
    { '--kv-green': '#298041', '--kv-danger': '#d32f2f', '--kv-r20': '20px', '--kv-warn-line': '#f5d28a' });
  assert.deepEqual(await style(page, 'main', ['max-width', 'border-top-width', 'border-top-left-radius']),
    { 'max-width': '560px', 'border-top-width': '1px', 'border-top-left-radius': '20px' });
  assert.deepEqual(await style(page, '#notice', ['min-height', 'color']), { 'min-height': '22px', color: 'rgb(107, 114, 128)' });
  for (const sel of ['#code', '#connect']) {
    assert.deepEqual(await style(page, sel, ['opacity', 'cursor']), { opacity: '0.5', cursor: 'not-allowed' }, sel);
  }
  assert.equal((await style(page, '#session .dot', ['background-color']))['background-color'], 'rgb(211, 47, 47)');
  await page.evaluate(() => { document.getElementById('notice').className = 'notice warn'; });
  assert.equal((await style(page, '#notice', ['color'])).color, 'rgb(211, 47, 47)');
});

it('main page in a narrow window stacks the form and widens the buttons', async () => {
  const page = await env.open('index.html?lang=en', {
    bridge: { status: idle({ missing: { accessibility: true, full_disk_access: true } }) },
    viewport: { width: 400, height: 700 },
  });
  await page.waitForFunction(() => !document.getElementById('idle').hidden);
  assert.deepEqual(await style(page, 'main', ['border-top-width', 'border-top-left-radius']),
    { 'border-top-width': '0px', 'border-top-left-radius': '0px' });
  assert.equal((await style(page, 'form', ['flex-direction']))['flex-direction'], 'column');
  const widths = await page.evaluate(() => ['connect', 'open-perms', 'open-fda', 'recheck'].map((id) => {
    const el = document.getElementById(id);
    return Math.round(el.getBoundingClientRect().width) === Math.round(el.parentElement.clientWidth
      - parseFloat(getComputedStyle(el.parentElement).paddingLeft) - parseFloat(getComputedStyle(el.parentElement).paddingRight));
  }));
  assert.deepEqual(widths, [true, true, true, true]);
  const code = await page.locator('#code').boundingBox();
  const connect = await page.locator('#connect').boundingBox();
  assert.ok(connect.y >= code.y + code.height, 'the button sits below the field');
  assert.equal((await style(page, '.perm-fda', ['border-top-style']))['border-top-style'], 'solid');

  // The busy and session sections' buttons as well.
  const fullWidth = async (status, id) => {
    await page.evaluate((s) => window.__fake.emit('status', s), status);
    return page.evaluate((i) => {
      const el = document.getElementById(i);
      const box = el.parentElement;
      const inner = box.clientWidth - parseFloat(getComputedStyle(box).paddingLeft) - parseFloat(getComputedStyle(box).paddingRight);
      return Math.round(el.getBoundingClientRect().width) === Math.round(inner);
    }, id);
  };
  assert.equal(await fullWidth({ state: 'connecting', staff_name: 'Avi' }, 'cancel'), true, 'cancel');
  assert.equal(await fullWidth({ state: 'in_session', admin_name: 'Avi' }, 'stop'), true, 'stop');
});

it('every colour, radius and font token of both pages', async () => {
  const page = await env.open('banner.html?lang=en', { bridge: { status: { state: 'in_session', admin_name: 'Avi' } } });
  const tokens = {
    '--kv-green': '#298041', '--kv-green-hover': '#1f6733', '--kv-mint': '#34aa54', '--kv-mint-bg': '#eaf6ee',
    '--kv-ink': '#17181a', '--kv-navy': '#0a0937', '--kv-muted': '#6b7280', '--kv-faint': '#9ca3af',
    '--kv-placeholder': '#c4c7cc', '--kv-line': '#e5e5e5', '--kv-wash': '#f6f7f8', '--kv-chip': '#f1f2f4',
    '--kv-chip-hover': '#e7e9ec', '--kv-white': '#fff', '--kv-danger': '#d32f2f', '--kv-danger-hover': '#b71c1c',
    '--kv-warn-bg': '#fff7e6', '--kv-warn-line': '#f5d28a',
    '--kv-r12': '12px', '--kv-r14': '14px', '--kv-r16': '16px', '--kv-r20': '20px', '--kv-r24': '24px',
  };
  assert.deepEqual(await style(page, ':root', Object.keys(tokens)), tokens);
  const fonts = (await style(page, ':root', ['--font-family']))['--font-family'].split(',').map((f) => f.trim().replace(/"/g, ''));
  assert.deepEqual(fonts, ['-apple-system', 'BlinkMacSystemFont', 'Segoe UI', 'Helvetica Neue', 'Arial Hebrew', 'Arial', 'sans-serif']);
});

// Needs the fonts of the stack's metrics (Liberation Sans for Arial): a
// wide fallback font cuts even a short name.
it('banner: a short name fits whole, in both languages; a long one ends in an ellipsis', async () => {
  for (const [lang, name, fits] of [['en', 'Avi Probe', true], ['he', 'Avi Probe', true],
    ['en', 'Avi Probe-Kestova Ben Shimon Levi', false]]) {
    const page = await env.open(`banner.html?lang=${lang}`, {
      bridge: { status: { state: 'in_session', admin_name: name } },
      viewport: { width: 580, height: 56 },
    });
    await page.waitForFunction(() => document.getElementById('text').textContent !== '');
    await page.evaluate(() => document.fonts.ready);
    const width = await page.evaluate(() => {
      const text = document.getElementById('text');
      return { needed: text.scrollWidth, shown: text.clientWidth, text: text.textContent, whole: text.title };
    });
    assert.ok(width.needed <= width.shown, `${lang} ${name}: ${JSON.stringify(width)}`);
    assert.equal(width.text === width.whole, fits, `${lang} ${name}: ${JSON.stringify(width)}`);
    if (!fits) assert.ok(width.text.endsWith('…'), width.text);
  }
});

it('banner: transparent page, bar, tab and its floating form', async () => {
  const page = await env.open('banner.html?lang=en', {
    bridge: { status: { state: 'in_session', admin_name: 'A very long name that cannot fit on the bar at all, not even close' } },
    viewport: { width: 580, height: 56 },
  });
  await page.waitForFunction(() => document.getElementById('text').textContent !== '');
  assert.equal((await style(page, 'html', ['background-color']))['background-color'], 'rgba(0, 0, 0, 0)');
  assert.equal((await style(page, 'body', ['background-color']))['background-color'], 'rgba(0, 0, 0, 0)');
  assert.deepEqual(await style(page, 'body', ['overflow', 'font-size', 'font-weight', 'user-select']),
    { overflow: 'hidden', 'font-size': '14px', 'font-weight': '600', 'user-select': 'none' });
  const bar = await page.locator('#bar').boundingBox();
  assert.deepEqual([bar.width, bar.height], [580, 56]);
  assert.deepEqual(await style(page, '#text', ['text-overflow', 'white-space']), { 'text-overflow': 'ellipsis', 'white-space': 'nowrap' });
  const fits = await page.evaluate(() => {
    const b = document.getElementById('bar').getBoundingClientRect();
    return ['stop', 'hide'].every((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return r.left >= b.left && r.right <= b.right;
    });
  });
  assert.equal(fits, true, 'a long name never pushes the buttons out of the bar');
  assert.deepEqual(await page.locator('#hide').boundingBox().then((r) => [r.width, r.height]), [38, 32]);
  assert.equal((await style(page, '.bar .dot', ['background-color']))['background-color'], 'rgb(52, 170, 84)');

  await page.click('#hide');
  const tab = await page.locator('#show').boundingBox();
  assert.deepEqual([tab.width, tab.height, tab.y], [80, 30, 0]);
  assert.deepEqual(await style(page, '#show', ['border-top-style', 'border-top-left-radius', 'border-bottom-left-radius']),
    { 'border-top-style': 'none', 'border-top-left-radius': '0px', 'border-bottom-left-radius': '12px' });
  await page.evaluate(() => document.getElementById('show').classList.add('floating'));
  assert.deepEqual(await style(page, '#show', ['border-top-style', 'border-top-left-radius']),
    { 'border-top-style': 'solid', 'border-top-left-radius': '12px' });
  assert.equal((await style(page, '#bar', ['display'])).display, 'none');
});
