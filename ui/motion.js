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
  // Each motion: one period, cut into parts that start at a fraction of it
  // and show a value until the next part starts.
  const MOTIONS = [
    {
      // The dot shows the nearest of three levels to a smooth pulse from
      // full to 0.3 half-way and back: four changes a pulse, the fewest that
      // still read as a pulse and not as blinking.
      selector: '.dot',
      periodMs: 1400,
      parts: [[0, '1'], [1 / 6, '0.65'], [1 / 3, '0.3'], [2 / 3, '0.65'], [5 / 6, '1']],
      apply: (el, value) => { if (el.style.opacity !== value) el.style.opacity = value; },
    },
    {
      selector: '.spinner',
      periodMs: 900,
      parts: Array.from({ length: 18 }, (_, k) => [k / 18, `rotate(${20 * k}deg)`]),
      apply: (el, value) => { if (el.style.transform !== value) el.style.transform = value; },
    },
  ];

  let timer = null;

  const shown = (el) => el.getClientRects().length > 0;

  // The value of `motion` at `now` and the milliseconds until it changes.
  function at(motion, now) {
    const { parts, periodMs } = motion;
    const phase = (now % periodMs) / periodMs;
    let i = parts.length - 1;
    while (parts[i][0] > phase) i -= 1;
    const value = parts[i][1];
    let j = i;
    let turns = 0;
    do {
      j += 1;
      if (j === parts.length) {
        j = 0;
        turns += 1;
      }
    } while (parts[j][1] === value && !(j === i && turns > 0));
    return { value, nextMs: (parts[j][0] + turns - phase) * periodMs };
  }

  function tick() {
    timer = null;
    if (document.hidden) return;  // a minimised window: woken when shown again
    const now = Date.now();
    let next = Infinity;
    for (const motion of MOTIONS) {
      const els = [...document.querySelectorAll(motion.selector)].filter(shown);
      if (els.length === 0) continue;
      const { value, nextMs } = at(motion, now);
      for (const el of els) motion.apply(el, value);
      next = Math.min(next, nextMs);
    }
    // With nothing shown the timer stops; showing a section or a banner form
    // (its "hidden" attribute or class) or the page starts it again.
    // Rounding must not make a whole step of a fraction's error.
    if (next !== Infinity) timer = setTimeout(tick, Math.max(1, Math.ceil(next - 1e-6)));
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
