// The live dot's pulse and the spinner's turn, stepped from one timer.
//
// A running CSS animation has WebKit draw the page at the display's rate,
// even one in steps, and the dot pulses for the whole session; every frame
// costs the web process and the program a paint and the viewer an update.
// Stepped from a timer, the page is drawn only when a dot or the spinner
// really changes, and only while one of them is shown in a visible page.
// Steps fall on the same wall-clock boundaries in every page, so both
// windows are drawn in one wake-up.
'use strict';

(() => {
  const PULSE_MS = 1400;  // full, PULSE_LOW half-way, full again
  const PULSE_STEPS = 8;
  const PULSE_LOW = 0.3;
  const SPIN_MS = 900;    // one turn
  const SPIN_STEPS = 18;

  let timer = null;

  // Step k of a pulse: falls evenly to PULSE_LOW at the middle step and rises
  // again; rounded, so the middle step is exactly PULSE_LOW.
  function pulseOpacity(k) {
    const half = PULSE_STEPS / 2;
    const depth = 1 - Math.abs(k - half) / half;
    return String(Math.round((1 - (1 - PULSE_LOW) * depth) * 1000) / 1000);
  }

  const shown = (el) => el.getClientRects().length > 0;

  // Sets step `k` of `steps` on every shown element matching `selector`;
  // answers the milliseconds to the next step, or Infinity when none is shown.
  function step(selector, periodMs, steps, now, apply) {
    const els = [...document.querySelectorAll(selector)].filter(shown);
    if (els.length === 0) return Infinity;
    const stepMs = periodMs / steps;
    const k = Math.floor(now / stepMs) % steps;
    for (const el of els) apply(el, k);
    return stepMs - (now % stepMs);
  }

  function tick() {
    timer = null;
    if (document.hidden) return;  // a minimised window: woken when shown again
    const now = Date.now();
    const next = Math.min(
      step('.dot', PULSE_MS, PULSE_STEPS, now, (el, k) => {
        const opacity = pulseOpacity(k);
        if (el.style.opacity !== opacity) el.style.opacity = opacity;
      }),
      step('.spinner', SPIN_MS, SPIN_STEPS, now, (el, k) => {
        const turn = `rotate(${(360 * k) / SPIN_STEPS}deg)`;
        if (el.style.transform !== turn) el.style.transform = turn;
      }));
    // With nothing shown the timer stops; showing a section or a banner form
    // (its "hidden" attribute or class) starts it again.
    if (next !== Infinity) timer = setTimeout(tick, Math.max(1, Math.ceil(next)));
  }

  // A newly shown dot takes the current step at once, not at the next one.
  function wake() {
    if (timer !== null) clearTimeout(timer);
    tick();
  }

  document.addEventListener('visibilitychange', wake);
  new MutationObserver(wake).observe(document.documentElement,
    { subtree: true, attributes: true, attributeFilter: ['hidden', 'class'] });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wake);
  else wake();
})();
