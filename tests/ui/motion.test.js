// The live dot's pulse and the spinner's turn, stepped from a timer, on a
// fake clock: the values over a whole period, both banner forms, and no
// timer left running while nothing moves.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture, emit, idle } = require('./support/pages');

const env = pageFixture();
// Whole numbers of pulses and of turns since the epoch: at these times both
// are at their first step. The clock starts at START and, once the page has
// loaded, is held at HOLD and moved on only by the test.
const START = 1400 * 900 * 1000;
const HOLD = START + 12600;

// Counts the timers that the page's scripts set; installed after the clock
// so that it counts the clock's own timers.
function countTimers() {
  window.__timers = 0;
  const set = window.setTimeout;
  window.setTimeout = function (...args) {
    window.__timers += 1;
    return set.apply(this, args);
  };
}

async function open(address, status, viewport) {
  return env.open(address, {
    bridge: { status },
    viewport,
    before: async (page) => {
      await page.clock.install({ time: START });
      await page.addInitScript(countTimers);
    },
  });
}

// The shown element's inline value at each of `times` ms after HOLD.
async function sample(page, selector, property, times) {
  const values = [];
  let at = (await page.evaluate(() => Date.now())) - HOLD;
  for (const time of times) {
    await page.clock.runFor(time - at);
    at = time;
    values.push(await page.evaluate(([sel, prop]) => document.querySelector(sel).style[prop], [selector, property]));
  }
  return values;
}

it('main page: the dot pulses to 0.3 half-way through 1.4 s and back, the spinner turns once in 0.9 s', async () => {
  const page = await open('index.html?lang=en', { state: 'in_session', admin_name: 'Noa' }, { width: 600, height: 560 });
  await page.waitForFunction(() => !document.getElementById('session').hidden);
  await page.clock.pauseAt(HOLD);
  // Each level from the first millisecond after its sixth of the pulse.
  const pulse = await sample(page, '#session .dot', 'opacity',
    [0, 233, 234, 466, 467, 700, 933, 934, 1166, 1167, 1400, 2100]);
  assert.deepEqual(pulse.map(Number), [1, 1, 0.65, 0.65, 0.3, 0.3, 0.3, 0.65, 0.65, 1, 1, 0.3]);

  await emit(page, { state: 'online', staff_name: 'Avi' });
  await page.waitForFunction(() => !document.getElementById('busy').hidden);
  const turn = await sample(page, '#busy .spinner', 'transform', [2700, 2750, 3150, 3599, 3600]);
  assert.deepEqual(turn, ['rotate(0deg)', 'rotate(20deg)', 'rotate(180deg)', 'rotate(340deg)', 'rotate(0deg)']);
});

it('banner: the shown form pulses, the tab as soon as it is shown', async () => {
  const page = await open('banner.html?lang=en', { state: 'in_session', admin_name: 'Noa' }, { width: 580, height: 56 });
  await page.waitForFunction(() => window.__fake.count('status') === 1);
  await page.clock.pauseAt(HOLD);
  assert.deepEqual(await sample(page, '.bar .dot', 'opacity', [0, 700]), ['1', '0.3']);
  await page.evaluate(() => {
    document.getElementById('bar').hidden = true;
    document.getElementById('show').hidden = false;
  });
  // At once, not at the next step.
  assert.equal(await page.evaluate(() => document.querySelector('.tab .dot').style.opacity), '0.3');
  assert.deepEqual(await sample(page, '.tab .dot', 'opacity', [1050, 1400]), ['0.65', '1']);
});

it('sets no timer while no dot or spinner is shown or the page is hidden', async () => {
  const page = await open('index.html?lang=en', idle(), { width: 600, height: 560 });
  await page.waitForFunction(() => !document.getElementById('idle').hidden);
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.__timers), 0);

  await emit(page, { state: 'in_session', admin_name: 'Noa' });
  await page.clock.runFor(100);
  const shown = await page.evaluate(() => window.__timers);
  await page.clock.runFor(1400);
  assert.equal(await page.evaluate(() => window.__timers), shown + 4, 'a timer for each change of the pulse');
  const stopped = async (stop) => {
    await page.evaluate(stop);
    await page.clock.runFor(200);
    const before = await page.evaluate(() => window.__timers);
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => window.__timers), before);
  };
  // A minimised window: the page is hidden, the dot still laid out.
  await stopped(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.clock.runFor(1400);
  assert.ok(await page.evaluate(() => window.__timers) >= 8, 'the pulse steps again once shown');
  await stopped(() => window.__fake.emit('status', { state: 'idle', notice: null, locked_until: null,
    missing: { screen_recording: false, accessibility: false, full_disk_access: false } }));
});
