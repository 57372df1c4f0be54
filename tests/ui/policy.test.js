// The program's content security policy: what it says, and that the pages
// run under it while what a slip in a page could do is refused.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { pageFixture } = require('./support/pages');
const { CONTENT_SECURITY_POLICY } = require('./support/server');

const env = pageFixture();

function directives(policy) {
  const found = {};
  for (const part of policy.split(';')) {
    const [name, ...sources] = part.trim().split(/\s+/);
    if (name) found[name] = sources;
  }
  return found;
}

it('allows no inline code, no forms, base, plug-ins or frames, and connections only to the bridge', () => {
  const d = directives(CONTENT_SECURITY_POLICY);
  for (const name of ['script-src', 'style-src']) {
    assert.ok(d[name], name);
    assert.deepEqual(d[name].filter((s) => s.startsWith("'unsafe")), [], name);
  }
  for (const name of ['form-action', 'base-uri', 'object-src', 'frame-src']) assert.deepEqual(d[name], ["'none'"], name);
  assert.deepEqual(d['connect-src'], ['zov:']);
  assert.deepEqual(d['default-src'], ["'self'"]);
});

it('a page under the policy runs no inline script, posts no form and loads no frame, object, base or other origin', async () => {
  const page = await env.open('banner.html?lang=en', { bridge: { status: { state: 'in_session', admin_name: 'Avi' } } });
  await page.waitForFunction(() => document.getElementById('text').textContent.includes('Avi'));
  const seen = await page.evaluate(async () => {
    const violated = [];
    document.addEventListener('securitypolicyviolation', (e) => violated.push(e.effectiveDirective));
    window.ran = [];
    const inline = document.createElement('script');
    inline.textContent = 'window.ran.push("inline")';
    document.body.append(inline);
    const handler = document.createElement('img');
    handler.setAttribute('onerror', 'window.ran.push("handler")');
    handler.src = 'missing.svg';
    document.body.append(handler);
    const form = document.createElement('form');
    form.method = 'post';
    form.action = '/.bridge';
    document.body.append(form);
    form.submit();
    const base = document.createElement('base');
    base.href = 'http://example.invalid/';
    document.head.append(base);
    const frame = document.createElement('iframe');
    frame.src = 'index.html';
    document.body.append(frame);
    const object = document.createElement('object');
    object.data = 'assets/kestova-mark.svg';
    document.body.append(object);
    let fetched = 'refused';
    try {
      await fetch('/style.css');
      fetched = 'fetched';
    } catch (_) { /* refused */ }
    await new Promise((resolve) => setTimeout(resolve, 500));
    return { ran: window.ran, fetched, baseUsed: document.baseURI.startsWith('http://example.invalid'), violated: [...new Set(violated)].sort() };
  });
  // Each refusal is a violation that the fixture would report as a fault.
  env.problems.splice(0);
  assert.deepEqual(seen, {
    ran: [],
    fetched: 'refused',
    baseUsed: false,
    violated: ['base-uri', 'connect-src', 'form-action', 'frame-src', 'object-src', 'script-src-attr', 'script-src-elem'].sort(),
  });
});
