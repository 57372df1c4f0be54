// The banner page against a scripted bridge: the bar and the tab, collapse
// and expand, the drag threshold of the tab, and the keyboard.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture, calls, emit, answer } = require('./support/pages');

const env = pageFixture();
const IN_SESSION = { state: 'in_session', admin_name: 'Noa Levi' };

async function openBanner({ status = IN_SESSION, answers, lang = 'en', viewport = { width: 580, height: 56 } } = {}) {
  const page = await env.open(`banner.html?lang=${lang}`, {
    bridge: { status, answers },
    viewport,
  });
  await page.waitForFunction(() => window.__fake.count('status') === 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  return page;
}

function view(page) {
  return page.evaluate(() => {
    const tab = document.getElementById('show');
    return {
      bar: !document.getElementById('bar').hidden,
      tab: !tab.hidden,
      floating: tab.classList.contains('floating'),
    };
  });
}

const sent = async (page) => (await calls(page)).filter((c) => c.command !== 'status');
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 20)));

// Hides the bar (answered "not floating") and clears the record of calls.
async function toTab(page) {
  await page.click('#hide');
  await page.waitForFunction(() => !document.getElementById('show').hidden);
  await settle(page);
  await page.evaluate(() => { window.__fake.calls = []; });
}

// With `release` false the button stays down, as in the agent, where the
// system's window drag takes the release and the page never sees a click.
async function pressAndMove(page, dx, dy, button = 'left', { release = true } = {}) {
  const box = await page.locator('#show').boundingBox();
  const x = Math.round(box.x + box.width / 2);
  const y = Math.round(box.y + box.height / 2);
  await page.mouse.move(x, y);
  await page.mouse.down({ button });
  await page.mouse.move(x + dx, y + dy);
  if (release) await page.mouse.up({ button });
  await settle(page);
}

describe('bar', () => {
  it('names the admin in control, as text, and follows only in-session statuses', async () => {
    const page = await openBanner();
    const text = () => page.textContent('#text');
    assert.equal(await text(), 'Noa Levi from Kestova is controlling this computer');
    assert.equal(await page.textContent('#stop'), 'Stop control');
    assert.deepEqual(await view(page), { bar: true, tab: false, floating: false });

    await emit(page, { state: 'in_session', admin_name: '<img src=x onerror="window.__owned=1">' });
    // Too long for the bar: cut after a word; the tooltip holds it whole.
    assert.equal(await page.getAttribute('#text', 'title'), '<img src=x onerror="window.__owned=1"> from Kestova is controlling this computer');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#text *')].map((el) => [el.tagName, el.textContent])),
      [['BDI', '<img src=x onerror="window.__owned=1">']]);
    await emit(page, { state: 'online', staff_name: 'Avi' });
    await emit(page, { state: 'idle', notice: 'stopped', locked_until: null, missing: {} });
    assert.match(await text(), /^<img src=x/);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });

  it('a long Latin name in the Hebrew sentence reads in order and ends in the ellipsis', async () => {
    const shown = async (name) => {
      const page = await openBanner({ status: { state: 'in_session', admin_name: name }, lang: 'he' });
      return page.evaluate(() => {
        const text = document.getElementById('text');
        const name = text.querySelector('bdi');
        const range = document.createRange();
        range.selectNodeContents(name);
        const box = range.getBoundingClientRect();
        const at = (i) => {
          const r = document.createRange();
          r.setStart(name.firstChild, i);
          r.setEnd(name.firstChild, i + 1);
          return r.getBoundingClientRect().left;
        };
        return {
          text: text.textContent,
          title: text.title,
          fits: text.scrollWidth <= text.clientWidth,
          // Right to left, the name comes first, at the bar's right, and
          // reads left to right in itself.
          nameAtStart: Math.abs(box.right - text.getBoundingClientRect().right) < 1,
          nameLeftToRight: at(0) < at(name.firstChild.length - 2),
        };
      });
    };
    const long = 'Alexandra Konstantinopoulou-Montgomery';
    const sentence = `${long} מ-Kestova שולט/ת במחשב`;
    const got = await shown(long);
    assert.ok(got.text.endsWith('…'), got.text);
    assert.ok(sentence.startsWith(got.text.slice(0, -1)), `${JSON.stringify(got.text)} is not the sentence's start`);
    assert.ok(got.text.startsWith(long), got.text);
    assert.deepEqual([got.title, got.fits, got.nameAtStart, got.nameLeftToRight], [sentence, true, true, true]);
    // Longer than the whole bar: the name itself ends in the ellipsis.
    const longer = `${long}-Fitzgerald-Worthington`;
    const cut = await shown(longer);
    assert.ok(cut.text.endsWith('…') && longer.startsWith(cut.text.slice(0, -1)) && cut.fits, cut.text);
    // A short name leaves the sentence whole.
    assert.equal((await shown('Noa Levi')).text, 'Noa Levi מ-Kestova שולט/ת במחשב');
  });

  it('labels the hide button and the tab', async () => {
    const page = await openBanner();
    const labels = await page.evaluate(() => ['hide', 'show'].map((id) => {
      const el = document.getElementById(id);
      return [el.title, el.getAttribute('aria-label')];
    }));
    assert.deepEqual(labels, [['Hide', 'Hide'], ['Show', 'Show']]);
  });

  it('has the bar and the tab with their parts', async () => {
    const page = await openBanner();
    const got = await page.evaluate(() => {
      const tag = (el) => el.tagName.toLowerCase() + (el.id ? `#${el.id}` : '') + [...el.classList].map((c) => `.${c}`).join('');
      const mark = document.querySelector('.mark');
      const chevron = (id) => [document.querySelector(`#${id} svg`).getAttribute('aria-hidden'),
        document.querySelector(`#${id} svg`).getAttribute('width'), document.querySelector(`#${id} path`).getAttribute('d')];
      return {
        root: [document.documentElement.className, document.body.className, document.title],
        bar: [...document.getElementById('bar').children].map(tag),
        tab: [...document.getElementById('show').children].map(tag),
        mark: [mark.getAttribute('src'), mark.width, mark.height, mark.getAttribute('alt')],
        stop: document.getElementById('stop').getAttribute('data-t'),
        chevrons: [chevron('hide'), chevron('show')],
      };
    });
    assert.deepEqual(got, {
      root: ['banner-page', 'banner', 'Kestova Support'],
      bar: ['img.mark', 'span.dot', 'span#text', 'button#stop.danger.small', 'button#hide.arrow'],
      tab: ['span.dot', 'svg'],
      mark: ['assets/kestova-mark.svg', 28, 28, ''],
      stop: 'stop',
      chevrons: [['true', '20', 'M4 13l6-6 6 6'], ['true', '20', 'M4 7l6 6 6-6']],
    });
  });

  it('marks the bar, its mark and its text as drag regions, not the dot or the buttons', async () => {
    const page = await openBanner();
    const regions = await page.evaluate(() =>
      [...document.querySelectorAll('[data-zov-drag-region]')].map((el) => el.id || el.className));
    assert.deepEqual(regions, ['bar', 'mark', 'text']);
  });

  it('stop sends "stop" and a failure shows nothing', async () => {
    const page = await openBanner({ answers: { stop: { error: 'failed' } } });
    await page.click('#stop');
    await settle(page);
    assert.deepEqual(await sent(page), [{ command: 'stop', args: {} }]);
    assert.deepEqual(await view(page), { bar: true, tab: false, floating: false });
  });
});

describe('collapse and expand', () => {
  for (const [floating, expected] of [[true, true], [false, false]]) {
    it(`hiding answered ${floating} gives a ${floating ? 'floating' : 'resting'} tab`, async () => {
      const page = await openBanner({ answers: { collapse_banner: { pending: true } } });
      await page.click('#hide');
      // The page switches before the agent answers.
      assert.deepEqual(await view(page), { bar: false, tab: true, floating: false });
      assert.deepEqual(await sent(page), [{ command: 'collapse_banner', args: { collapsed: true } }]);
      await page.evaluate((f) => window.__fake.pending[0].resolve(f), floating);
      await settle(page);
      assert.deepEqual(await view(page), { bar: false, tab: true, floating: expected });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'show');
    });
  }

  it('a failing "collapse_banner" leaves the page as switched and the floating style untouched', async () => {
    const page = await openBanner({ answers: { collapse_banner: { result: true } } });
    await page.click('#hide');
    await settle(page);
    assert.deepEqual(await view(page), { bar: false, tab: true, floating: true });
    await answer(page, 'collapse_banner', { error: 'no monitor' });
    await page.click('#show');
    await settle(page);
    assert.deepEqual(await view(page), { bar: true, tab: false, floating: true });
    await page.click('#hide');
    await settle(page);
    assert.deepEqual(await view(page), { bar: false, tab: true, floating: true });
  });
});

describe('tab', () => {
  const moves = [
    [3, 0, false],
    [0, -3, false],
    [2, 2, false],
    [4, 0, true],
    [0, 4, true],
    [-3, 3, true],
    // Off the tab: the captured pointer keeps reporting its moves.
    [0, 30, true],
  ];
  for (const [dx, dy, drags] of moves) {
    it(`a press moved by (${dx}, ${dy}) ${drags ? 'drags and does not expand' : 'is a click that expands'}`, async () => {
      const page = await openBanner();
      await toTab(page);
      await pressAndMove(page, dx, dy);
      if (drags) {
        assert.deepEqual(await sent(page), [{ command: 'drag_banner', args: {} }]);
        assert.deepEqual(await view(page), { bar: false, tab: true, floating: true });
      } else {
        assert.deepEqual(await sent(page), [{ command: 'collapse_banner', args: { collapsed: false } }]);
        assert.deepEqual(await view(page), { bar: true, tab: false, floating: false });
      }
    });
  }

  it('a drag sends "drag_banner" once, and a failing one shows nothing', async () => {
    const page = await openBanner({ answers: { drag_banner: { error: 'no banner' } } });
    await toTab(page);
    const box = await page.locator('#show').boundingBox();
    await page.mouse.move(box.x + 40, box.y + 15);
    await page.mouse.down();
    for (let i = 1; i <= 10; i += 1) await page.mouse.move(box.x + 40 + 3 * i, box.y + 15);
    await page.mouse.up();
    await settle(page);
    assert.deepEqual(await sent(page), [{ command: 'drag_banner', args: {} }]);
    assert.deepEqual(await view(page), { bar: false, tab: true, floating: true });
    // Expanding answered "not floating" takes the floating style away again.
    await page.click('#show');
    await settle(page);
    assert.deepEqual(await view(page), { bar: true, tab: false, floating: false });
  });

  for (const key of ['Space', 'Enter']) {
    it(`${key} on the focused tab expands it even right after a drag`, async () => {
      const page = await openBanner();
      await toTab(page);
      await answer(page, 'collapse_banner', { result: true });
      await pressAndMove(page, 6, 0, 'left', { release: false });
      await page.focus('#show');
      await page.keyboard.press(key);
      await settle(page);
      assert.deepEqual((await sent(page)).map((c) => c.command), ['drag_banner', 'collapse_banner']);
      assert.deepEqual(await view(page), { bar: true, tab: false, floating: true });
    });
  }

  it('the release that ends a drag does not expand; the next click does', async () => {
    const page = await openBanner();
    await toTab(page);
    await answer(page, 'collapse_banner', { result: true });
    await pressAndMove(page, 5, 0);
    assert.deepEqual((await sent(page)).map((c) => c.command), ['drag_banner']);
    assert.deepEqual(await view(page), { bar: false, tab: true, floating: true });
    await page.click('#show');
    await settle(page);
    assert.deepEqual((await sent(page)).map((c) => c.command), ['drag_banner', 'collapse_banner']);
    assert.deepEqual(await view(page), { bar: true, tab: false, floating: true });
  });

  // In the agent the window manager keeps the release that ends the move, so
  // the page still holds the button as down, and the next real press comes
  // as a mousedown without a pointerdown.
  it('after a drag whose release never came, one click expands', async () => {
    const page = await openBanner();
    await toTab(page);
    await answer(page, 'collapse_banner', { result: true });
    await pressAndMove(page, 0, 8, 'left', { release: false });
    assert.deepEqual((await sent(page)).map((c) => c.command), ['drag_banner']);
    // The events of that next click as WebKitGTK delivers them.
    await page.evaluate(() => {
      const tab = document.getElementById('show');
      const at = { bubbles: true, cancelable: true, button: 0, detail: 1, screenX: 500, screenY: 300 };
      tab.dispatchEvent(new MouseEvent('mousedown', { ...at, buttons: 1 }));
      tab.dispatchEvent(new PointerEvent('pointerup', { ...at, pointerId: 1, pointerType: 'mouse' }));
      tab.dispatchEvent(new MouseEvent('mouseup', at));
      tab.dispatchEvent(new MouseEvent('click', at));
    });
    await settle(page);
    assert.deepEqual((await sent(page)).map((c) => c.command), ['drag_banner', 'collapse_banner']);
    assert.deepEqual(await view(page), { bar: true, tab: false, floating: true });
  });

  it('ignores a right-button press', async () => {
    const page = await openBanner();
    await toTab(page);
    await pressAndMove(page, 12, 0, 'right');
    const box = await page.locator('#show').boundingBox();
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.mouse.move(box.x + 30, box.y + 10);
    await settle(page);
    assert.deepEqual(await sent(page), []);
    assert.deepEqual(await view(page), { bar: false, tab: true, floating: false });
  });
});

describe('loaded again', () => {
  it('into the tab form, shows the tab and asks again whether it floats', async () => {
    const page = await openBanner({ viewport: { width: 80, height: 30 }, answers: { collapse_banner: { result: true } } });
    await page.waitForFunction(() => document.getElementById('show').classList.contains('floating'));
    assert.deepEqual(await view(page), { bar: false, tab: true, floating: true });
    assert.deepEqual(await sent(page), [{ command: 'collapse_banner', args: { collapsed: true } }]);
  });
});
