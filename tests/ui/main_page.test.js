// The main page against a scripted bridge: what it draws for each status,
// what it sends, and the lock re-read on a controlled clock.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture, calls, emit, answer, idle } = require('./support/pages');

const env = pageFixture();

async function openMain({ status = idle(), answers, lang = 'en', before } = {}) {
  const page = await env.open(`index.html?lang=${lang}`, { bridge: { status, answers }, before });
  if (!answers || !answers.status || !answers.status.pending) {
    await page.waitForFunction(() => ['idle', 'busy', 'session'].some((id) => !document.getElementById(id).hidden));
  }
  return page;
}

// What the page shows, in one object, so that a case compares it whole.
function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const visible = (id) => !$(id).hidden;
    return {
      section: ['idle', 'busy', 'session'].filter(visible).join(','),
      notice: $('notice').textContent,
      noticeClass: $('notice').className,
      codeDisabled: $('code').disabled,
      connectDisabled: $('connect').disabled,
      perms: ['perms', 'perms-required', 'perm-screen', 'perm-ax', 'perm-fda'].filter(visible),
      separated: $('perm-fda').classList.contains('separated'),
      busyText: $('busy-text').textContent,
      cancel: visible('cancel'),
      sessionText: $('session-text').textContent,
    };
  });
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const count = (page, command) => page.evaluate((c) => window.__fake.count(c), command);

describe('start', () => {
  it('shows only the header until the first status arrives, then asks flavor and status', async () => {
    const page = await openMain({ answers: { status: { pending: true } } });
    await page.waitForFunction(() => window.__fake.pending.length === 1);
    assert.equal((await view(page)).section, '');
    assert.deepEqual((await calls(page)).map((c) => c.command), ['flavor', 'status']);
    assert.equal(await page.evaluate(() => (window.__fake.listeners.status || []).length), 1);
    await page.evaluate(() => window.__fake.pending[0].resolve({ state: 'redeeming' }));
    await page.waitForFunction(() => !document.getElementById('busy').hidden);
  });

  for (const [flavor, shown] of [['prod', null], ['staging', 'staging'], ['local', 'local']]) {
    it(`flavor "${flavor}" ${shown ? 'shows the badge' : 'keeps the badge hidden'}`, async () => {
      const page = await openMain({ answers: { flavor: { result: flavor } } });
      const badge = await page.evaluate(() => {
        const el = document.getElementById('flavor');
        return el.hidden ? null : el.textContent;
      });
      assert.equal(badge, shown);
    });
  }
});

describe('structure', () => {
  it('has the elements, classes and text keys that the agent and the styles rely on', async () => {
    const page = await openMain();
    const got = await page.evaluate(() => {
      const tag = (el) => el.tagName.toLowerCase() + (el.id ? `#${el.id}` : '') + [...el.classList].map((c) => `.${c}`).join('');
      const code = document.getElementById('code');
      const logo = document.querySelector('header img');
      return {
        doc: [document.title, document.querySelector('link[rel=stylesheet]').getAttribute('href')],
        scripts: [...document.scripts].map((el) => el.getAttribute('src')),
        keys: [...document.querySelectorAll('[data-t]')].map((el) => [tag(el), el.getAttribute('data-t')]),
        logo: [logo.className, logo.getAttribute('src'), logo.width, logo.height, logo.alt],
        picker: [document.getElementById('lang').className, document.getElementById('lang').getAttribute('aria-label'),
          [...document.querySelectorAll('#lang option')].map((o) => [o.value, o.textContent])],
        code: ['inputmode', 'dir', 'maxlength', 'placeholder', 'aria-describedby'].map((a) => code.getAttribute(a)),
        form: document.getElementById('form').getAttribute('autocomplete'),
        connect: document.getElementById('connect').type,
        notice: [document.getElementById('notice').className, document.getElementById('notice').getAttribute('role')],
        badge: document.getElementById('flavor').className,
        spinner: document.querySelector('#busy .spinner').getAttribute('aria-hidden'),
        busyText: tag(document.getElementById('busy-text')),
        live: [...document.querySelector('#session .live').children].map(tag),
        perms: [tag(document.getElementById('perms')), tag(document.querySelector('.perm-fda-title')),
          tag(document.querySelector('#perm-fda .row'))],
      };
    });
    assert.deepEqual(got, {
      doc: ['Kestova Support', 'style.css'],
      scripts: ['dev-stub.js', 'i18n.js', 'motion.js', 'focus.js', 'main.js'],
      keys: [
        ['h1', 'title'], ['p#lead.lead', 'lead'], ['button#connect', 'connect'], ['p.hint', 'idle_hint'],
        ['p', 'perms_lead'], ['li#perm-screen', 'perm_screen'], ['li#perm-ax', 'perm_ax'],
        ['button#open-perms', 'perms_open'], ['strong', 'perm_fda'], ['span.tag', 'recommended'],
        ['p.small', 'perm_fda_hint'], ['button#open-fda.secondary.small', 'perm_fda_open'],
        ['button#recheck.secondary.small', 'recheck'], ['button#cancel.secondary', 'cancel'],
        ['p', 'session_hint'], ['button#stop.danger', 'stop'],
      ],
      logo: ['logo', 'assets/kestova-logo.svg', 105, 32, 'Kestova'],
      picker: ['lang', 'שפה / Language', [['he', 'עברית'], ['en', 'English']]],
      code: ['numeric', 'ltr', '11', '123-456-789', 'notice'],
      form: 'off',
      connect: 'submit',
      notice: ['notice', 'status'],
      badge: 'flavor',
      spinner: 'true',
      busyText: 'p#busy-text.lead',
      live: ['span.dot', 'span#session-text'],
      perms: ['div#perms.perms', 'p.perm-fda-title', 'div.row'],
    });
  });
});

describe('code field', () => {
  it('formats key by key and stops at eleven characters', async () => {
    const page = await openMain();
    await page.locator('#code').pressSequentially('12a3-45 6789 0');
    assert.equal(await page.inputValue('#code'), '123-456-789');
  });

  it('reads the digits of the whole pasted text, as codes come in e-mails and chats', async () => {
    const context = await env.context();
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const page = await env.open('index.html?lang=en', { context, bridge: { status: idle() } });
    await page.waitForFunction(() => !document.getElementById('idle').hidden);
    const cases = [
      [' 123-456-789', '123-456-789'],
      ['Code: 123-456-789', '123-456-789'],
      ['123 - 456 - 789', '123-456-789'],
      ['123 456 789', '123-456-789'],
      ['Your code is 123456789.', '123-456-789'],
      ['\t123-456-789\n', '123-456-789'],
      ['code 123-456-789 (valid 10 minutes)', '123-456-789'],
      ['  12 34', '123-4'],
      ['no digits', ''],
    ];
    for (const [pasted, expected] of cases) {
      await page.fill('#code', '');
      await page.evaluate((t) => navigator.clipboard.writeText(t), pasted);
      await page.focus('#code');
      await page.keyboard.press('Control+V');
      assert.equal(await page.inputValue('#code'), expected, `pasted ${JSON.stringify(pasted)}`);
    }
    // Pasted over a selection, the rest stays; never more than nine digits.
    await page.fill('#code', '123-456-7');
    await page.evaluate(() => document.getElementById('code').setSelectionRange(4, 7));
    await page.evaluate(() => navigator.clipboard.writeText('code 999 000'));
    await page.keyboard.press('Control+V');
    assert.equal(await page.inputValue('#code'), '123-999-000');
  });

  it('formats text set into it', async () => {
    const page = await openMain();
    const cases = [
      ['12', '12'],
      ['1234', '123-4'],
      ['123456', '123-456'],
      ['123456789', '123-456-789'],
      ['x987 654 32', '987-654-32'],
      ['123 456 789', '123-456-789'],
      ['1234567890', '123-456-789'],
      ['abc', ''],
    ];
    for (const [pasted, expected] of cases) {
      await page.fill('#code', pasted);
      assert.equal(await page.inputValue('#code'), expected, `pasted ${JSON.stringify(pasted)}`);
    }
  });
});

describe('submit', () => {
  it('shows the format notice for fewer than nine digits and sends nothing', async () => {
    const page = await openMain({ status: idle({ notice: 'ended' }) });
    await page.fill('#code', '12345');
    await page.press('#code', 'Enter');
    const v = await view(page);
    assert.equal(v.notice, 'The code is 9 digits, for example 123-456-789.');
    assert.equal(v.noticeClass, 'notice warn');
    assert.equal(await count(page, 'redeem'), 0);
  });

  it('sends the code as shown and empties the field on success', async () => {
    const page = await openMain();
    await page.locator('#code').pressSequentially('123456789');
    await page.click('#connect');
    await page.waitForFunction(() => document.getElementById('code').value === '');
    assert.deepEqual((await calls(page, 'redeem')).map((c) => c.args), [{ code: '123-456-789' }]);
  });

  it('"locked" draws an idle status with only the lock end', async () => {
    const until = Math.floor(Date.now() / 1000) + 900;
    const page = await openMain({
      status: idle({ notice: 'code_invalid', missing: { screen_recording: true, full_disk_access: true } }),
      answers: { redeem: { error: { error: 'locked', until } } },
    });
    await page.fill('#code', '123456789');
    await page.click('#connect');
    await page.waitForFunction(() => document.getElementById('code').disabled);
    const v = await view(page);
    assert.match(v.notice, /^Too many attempts\. You can try again at \d\d:\d\d( [AP]M)?\.$/);
    assert.equal(v.noticeClass, 'notice');
    assert.equal(v.connectDisabled, true);
    assert.deepEqual(v.perms, []);
  });

  it('"permissions" draws the notice with the missing flags', async () => {
    const page = await openMain({
      answers: { redeem: { error: { error: 'permissions', missing: { screen_recording: false, accessibility: true, full_disk_access: false } } } },
    });
    await page.fill('#code', '123456789');
    await page.click('#connect');
    await page.waitForFunction(() => !document.getElementById('perms').hidden);
    const v = await view(page);
    assert.equal(v.notice, 'Permissions are needed before we start.');
    assert.equal(v.noticeClass, 'notice warn');
    assert.deepEqual(v.perms, ['perms', 'perms-required', 'perm-ax']);
    assert.equal(v.codeDisabled, false);
  });

  it('"format" from the agent shows the format text and keeps the notice style', async () => {
    const page = await openMain({ status: idle({ notice: 'stopped' }), answers: { redeem: { error: { error: 'format' } } } });
    await page.fill('#code', '123456789');
    await page.click('#connect');
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('The code is 9'));
    assert.equal((await view(page)).noticeClass, 'notice');
    assert.equal(await page.inputValue('#code'), '123-456-789');
  });

  for (const error of [{ error: 'busy' }, 'command redeem not found', null]) {
    it(`error ${JSON.stringify(error)} changes nothing`, async () => {
      const page = await openMain({ status: idle({ notice: 'network' }), answers: { redeem: { error } } });
      await page.fill('#code', '123456789');
      const before = await page.evaluate(() => document.querySelector('main').innerHTML);
      const shown = await view(page);
      await page.click('#connect');
      await page.waitForFunction(() => window.__fake.count('redeem') === 1);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      assert.deepEqual(await view(page), shown);
      assert.equal(await page.evaluate(() => document.querySelector('main').innerHTML), before);
      assert.equal(await page.inputValue('#code'), '123-456-789');
    });
  }
});

describe('status drawing', () => {
  it('draws each notice in its style', async () => {
    const page = await openMain();
    const cases = [
      ['ended', 'Support has ended.', 'notice'],
      ['stopped', 'Control was stopped.', 'notice'],
      ['code_invalid', 'The code was not accepted. Check it and try again.', 'notice warn'],
      ['network', 'No connection to the server. Check your internet connection and try again.', 'notice warn'],
      ['server', 'Server problem. Try again in a moment.', 'notice warn'],
      ['permissions', 'Permissions are needed before we start.', 'notice warn'],
      ['closed', 'The connection was closed.', 'notice warn'],
      ['connect_failed', 'Could not connect. Ask the representative for a new code.', 'notice warn'],
      [null, '', 'notice'],
    ];
    for (const [notice, shown, cls] of cases) {
      await emit(page, idle({ notice }));
      const v = await view(page);
      assert.deepEqual([v.notice, v.noticeClass], [shown, cls], `notice ${notice}`);
    }
  });

  it('draws a lock end in the past as not locked', async () => {
    const page = await openMain({ status: idle({ notice: 'code_invalid', locked_until: Math.floor(Date.now() / 1000) - 5 }) });
    const v = await view(page);
    assert.equal(v.codeDisabled, false);
    assert.equal(v.connectDisabled, false);
    assert.equal(v.notice, 'The code was not accepted. Check it and try again.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'code');
  });

  it('draws the busy and session states with their names', async () => {
    const page = await openMain();
    const cases = [
      [{ state: 'redeeming' }, 'busy', 'Checking the code…', false],
      [{ state: 'connecting', staff_name: 'Avi' }, 'busy', 'Connecting to Avi…', true],
      [{ state: 'connecting', staff_name: '' }, 'busy', 'Connecting to Kestova…', true],
      [{ state: 'connecting' }, 'busy', 'Connecting to Kestova…', true],
      [{ state: 'online', staff_name: 'Avi' }, 'busy', 'Connected. Waiting for Avi…', true],
      [{ state: 'online', staff_name: '' }, 'busy', 'Connected. Waiting for Kestova…', true],
    ];
    for (const [status, section, busyText, cancel] of cases) {
      await emit(page, status);
      const v = await view(page);
      assert.deepEqual([v.section, v.busyText, v.cancel], [section, busyText, cancel], JSON.stringify(status));
    }
    await emit(page, { state: 'in_session', admin_name: 'Noa' });
    const v = await view(page);
    assert.deepEqual([v.section, v.sessionText], ['session', 'Noa is controlling your computer']);
  });

  it('inserts names from the server as text, never as markup', async () => {
    const page = await openMain();
    const names = ['<img src=x onerror="window.__owned=1">', 'A&B <b>bold</b>', '{time} $& $1 {name}'];
    for (const name of names) {
      await emit(page, { state: 'in_session', admin_name: name });
      assert.equal(await text(page, 'session-text'), `${name} is controlling your computer`);
      await emit(page, { state: 'online', staff_name: name });
      assert.equal(await text(page, 'busy-text'), `Connected. Waiting for ${name}…`);
    }
    assert.equal(await page.evaluate(() => document.querySelectorAll('#session-text *, #busy-text *').length), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  });

  it('shows the permission block from the missing flags', async () => {
    const page = await openMain();
    const cases = [
      [{}, [], false],
      [{ full_disk_access: true }, ['perms', 'perm-fda'], false],
      [{ screen_recording: true }, ['perms', 'perms-required', 'perm-screen'], false],
      [{ accessibility: true }, ['perms', 'perms-required', 'perm-ax'], false],
      [{ screen_recording: true, accessibility: true, full_disk_access: true },
        ['perms', 'perms-required', 'perm-screen', 'perm-ax', 'perm-fda'], true],
    ];
    for (const [missing, shown, separated] of cases) {
      await emit(page, idle({ missing }));
      const v = await view(page);
      assert.deepEqual([v.perms, v.separated, v.codeDisabled], [shown, separated, false], JSON.stringify(missing));
    }
    // An idle status without "missing" hides the block.
    await emit(page, { state: 'idle', notice: null, locked_until: null });
    assert.deepEqual((await view(page)).perms, []);
  });

  it('keeps the page as it is for an unknown state', async () => {
    const page = await openMain({ status: { state: 'online', staff_name: 'Avi' } });
    const before = await view(page);
    await emit(page, { state: 'paused', staff_name: 'Other' });
    assert.deepEqual(await view(page), before);
    // The unknown status is the one drawn again on a language change.
    await page.selectOption('#lang', 'he');
    assert.deepEqual(await view(page), { ...before });
  });
});

describe('buttons and focus', () => {
  it('sends each button\'s command and ignores failures', async () => {
    const page = await openMain({
      status: idle({ missing: { screen_recording: true, full_disk_access: true } }),
      answers: {
        stop: { error: 'failed' },
        request_permissions: { error: 'failed' },
        request_full_disk_access: { error: 'failed' },
        refresh_permissions: { error: 'failed' },
      },
    });
    await page.click('#open-perms');
    await page.click('#open-fda');
    await page.click('#recheck');
    await emit(page, { state: 'connecting', staff_name: 'Avi' });
    await page.click('#cancel');
    await emit(page, { state: 'in_session', admin_name: 'Avi' });
    await page.click('#stop');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    const sent = (await calls(page)).map((c) => c.command).filter((c) => c !== 'flavor' && c !== 'status');
    assert.deepEqual(sent, ['request_permissions', 'request_full_disk_access', 'refresh_permissions', 'stop', 'stop']);
    assert.equal((await view(page)).section, 'session');
  });

  it('re-checks the permissions every time the window gains focus', async () => {
    const page = await openMain({ status: idle({ missing: { accessibility: true } }) });
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    await page.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    assert.equal(await count(page, 'refresh_permissions'), 2);
    // The agent answers with a fresh status event once the permission is granted.
    await emit(page, idle());
    assert.deepEqual((await view(page)).perms, []);
  });
});

describe('lock re-read', () => {
  const at = (h, m, s = 0, ms = 0) => Date.UTC(2030, 0, 15, h, m, s, ms);
  // The page's clock runs from an hour before the moment each test pauses
  // it, so a slow page load never reaches that moment first.

  for (const [lang, shown] of [['he', 'יותר מדי ניסיונות. אפשר לנסות שוב בשעה 14:05.'], ['en', 'Too many attempts. You can try again at 02:05 PM.']]) {
    it(`re-reads the status 500 ms after the lock end (${lang})`, async () => {
      const lockEnd = at(14, 5) / 1000;
      const page = await openMain({
        lang,
        status: idle({ notice: 'code_invalid', locked_until: lockEnd }),
        before: (p) => p.clock.install({ time: at(13, 0) }),
      });
      await page.clock.pauseAt(at(14, 4));
      let v = await view(page);
      assert.deepEqual([v.notice, v.noticeClass, v.codeDisabled, v.connectDisabled], [shown, 'notice warn', true, true]);
      await page.evaluate(() => { window.__fake.status = { state: 'idle', notice: null, locked_until: null, missing: {} }; });
      await page.clock.runFor(60_499);
      assert.equal(await count(page, 'status'), 1);
      await page.clock.runFor(1);
      assert.equal(await count(page, 'status'), 2);
      v = await view(page);
      assert.deepEqual([v.notice, v.codeDisabled, v.connectDisabled], ['', false, false]);
    });
  }

  it('sets a new timer when the re-read still shows a lock', async () => {
    const page = await openMain({
      status: idle({ locked_until: at(14, 5) / 1000 }),
      before: (p) => p.clock.install({ time: at(13, 0) }),
    });
    await page.clock.pauseAt(at(14, 4));
    await page.evaluate((end) => { window.__fake.status.locked_until = end; }, at(14, 10) / 1000);
    await page.clock.runFor(60_500);
    assert.equal(await count(page, 'status'), 2);
    assert.equal((await view(page)).codeDisabled, true);
    await page.clock.runFor(5 * 60_000 - 1);
    assert.equal(await count(page, 'status'), 2);
    await page.clock.runFor(1);
    assert.equal(await count(page, 'status'), 3);
  });

  it('reaches a lock end beyond the longest timer delay without early re-reads', async () => {
    const start = at(14, 0);
    const day = 86_400_000;
    const lockEnd = (start + 60 * day) / 1000;
    const page = await openMain({
      status: idle({ locked_until: lockEnd }),
      before: (p) => p.clock.install({ time: start - 3_600_000 }),
    });
    await page.clock.pauseAt(start + 60_000);
    await page.clock.runFor(1000);
    assert.equal(await count(page, 'status'), 1);
    await page.clock.runFor(59 * day);
    assert.equal(await count(page, 'status'), 1);
    await page.evaluate(() => { window.__fake.status = { state: 'idle', notice: null, locked_until: null, missing: {} }; });
    await page.clock.runFor(lockEnd * 1000 + 500 - (start + 60_000 + 1000 + 59 * day) - 1);
    assert.equal(await count(page, 'status'), 1);
    await page.clock.runFor(1);
    assert.equal(await count(page, 'status'), 2);
    assert.equal((await view(page)).codeDisabled, false);
  });

  it('cancels the pending re-read when another status is drawn', async () => {
    const page = await openMain({
      status: idle({ locked_until: at(14, 5) / 1000 }),
      before: (p) => p.clock.install({ time: at(13, 0) }),
    });
    await page.clock.pauseAt(at(14, 4));
    await emit(page, { state: 'unknown_state' });
    await page.clock.runFor(10 * 60_000);
    assert.equal(await count(page, 'status'), 1);
  });
});
