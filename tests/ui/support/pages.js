// Browser fixture for the page tests: one headless Chromium per test file
// (Debian's system browser, never a downloaded one), one fresh context per
// test, and a check after every test that no page broke the content security
// policy or threw.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { before, after, afterEach } = require('node:test');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');

const WAIT_MS = 90000;

function findChromium() {
  const names = ['chromium', 'chromium-browser'];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir || '.', name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch (_) { /* keep looking */ }
    }
  }
  throw new Error('chromium was not found on PATH; the page tests need the system browser (Debian package "chromium")');
}

function launchArgs() {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--no-first-run'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

// Installed with addInitScript before any page script runs: stands in for the
// shell's bridge object, records every invoke and answers from a script that
// the test may change while the page runs (window.__fake.answers).
function fakeBridge(script) {
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const fake = {
    calls: [],
    answers: script.answers || {},
    status: script.status,
    listeners: {},
    pending: [],
  };
  fake.emit = (event, payload) => {
    for (const callback of fake.listeners[event] || []) callback(clone(payload));
  };
  fake.count = (command) => fake.calls.filter((c) => c.command === command).length;
  const answerFor = (command) => {
    if (Object.prototype.hasOwnProperty.call(fake.answers, command)) return fake.answers[command];
    if (command === 'status') return { result: fake.status };
    if (command === 'flavor') return { result: 'prod' };
    return { result: null };
  };
  const bridge = {
    invoke(command, args) {
      fake.calls.push({ command, args: args === undefined ? null : clone(args) });
      const answer = answerFor(command);
      if (answer.pending) {
        return new Promise((resolve, reject) => fake.pending.push({ command, resolve, reject }));
      }
      if (Object.prototype.hasOwnProperty.call(answer, 'error')) return Promise.reject(clone(answer.error));
      return Promise.resolve(clone(answer.result === undefined ? null : answer.result));
    },
    listen(event, callback) {
      (fake.listeners[event] = fake.listeners[event] || []).push(callback);
      return Promise.resolve(() => {
        fake.listeners[event] = fake.listeners[event].filter((c) => c !== callback);
      });
    },
  };
  window.zovBridge = bridge;
  window.__fake = fake;
}

function reportViolations() {
  document.addEventListener('securitypolicyviolation', (e) => {
    console.error(`CSP violation: ${e.violatedDirective} blocked ${e.blockedURI}`);
  });
}

// Registers the file's hooks and returns the helpers of the fixture.
function pageFixture() {
  const env = { browser: null, server: null, contexts: [], problems: [] };

  before(async () => {
    env.server = await startServer();
    env.browser = await chromium.launch({ executablePath: findChromium(), args: launchArgs(), timeout: WAIT_MS });
  });

  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });

  afterEach(async () => {
    const problems = env.problems.splice(0);
    for (const context of env.contexts.splice(0)) await context.close();
    if (problems.length) throw new Error('page problems:\n' + problems.join('\n'));
  });

  env.url = (address) => new URL(address, env.server.base).href;

  // A new browser context (its own page storage) in UTC with US English.
  env.context = async (options = {}) => {
    const context = await env.browser.newContext({ timezoneId: 'UTC', locale: 'en-US', ...options });
    env.contexts.push(context);
    // These tests share the machine with many others: wait long before
    // calling a page that has not answered broken.
    context.setDefaultTimeout(WAIT_MS);
    await context.addInitScript(reportViolations);
    return context;
  };

  // Opens `address` in `context` (a fresh one when not given). With `bridge`
  // (a script for fakeBridge) the page gets the scripted fake bridge;
  // without it the page runs on the preview stub. `before(page)` runs ahead
  // of the navigation (install a clock, more init scripts).
  env.open = async (address, { context, bridge, before: prepare, viewport } = {}) => {
    const ctx = context || await env.context();
    const page = await ctx.newPage();
    if (viewport) await page.setViewportSize(viewport);
    page.on('pageerror', (err) => env.problems.push(`${address}: uncaught ${err.message}`));
    page.on('console', (msg) => {
      if (msg.type() === 'error') env.problems.push(`${address}: console error: ${msg.text()}`);
    });
    if (bridge) await page.addInitScript(fakeBridge, bridge);
    if (prepare) await prepare(page);
    await page.goto(env.url(address));
    return page;
  };

  return env;
}

// Helpers that read the fake bridge of a page.
const calls = (page, command) =>
  page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.command === c), command);
const emit = (page, payload, event = 'status') =>
  page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
const answer = (page, command, value) =>
  page.evaluate(([c, v]) => { window.__fake.answers[c] = v; }, [command, value]);

const NOTHING_MISSING = { screen_recording: false, accessibility: false, full_disk_access: false };
function idle(fields = {}) {
  return {
    state: 'idle',
    notice: null,
    locked_until: null,
    ...fields,
    missing: { ...NOTHING_MISSING, ...(fields.missing || {}) },
  };
}

module.exports = { pageFixture, calls, emit, answer, idle, NOTHING_MISSING };
