// Keyboard focus goes round the page: Tab after the last visible control
// comes back to the first, Shift+Tab before the first goes to the last. The
// window holds nothing but its page, so leaving it would be a stop where
// nothing shows the focus (and its return a window focus that re-checks the
// permissions).
'use strict';

(() => {
  const CONTROLS = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

  // The controls Tab visits, in document order: shown and enabled.
  function controls() {
    return [...document.querySelectorAll(CONTROLS)].filter((el) =>
      !el.disabled && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
  }

  document.addEventListener('keydown', (event) => {
    // WebKitGTK names Shift+Tab's key (ISO_Left_Tab) otherwise; its code is Tab's.
    if ((event.key !== 'Tab' && event.keyCode !== 9) || event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented) return;
    const list = controls();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement);
    const first = list[0];
    const last = list[list.length - 1];
    let next = null;
    if (event.shiftKey && (at === 0 || at === -1)) next = last;
    else if (!event.shiftKey && (at === list.length - 1 || at === -1)) next = first;
    if (!next) return;
    event.preventDefault();
    next.focus();
  });
})();
