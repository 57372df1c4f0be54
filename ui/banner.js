// Banner page: the bar names who is in control and offers Stop; it can be
// hidden into a tab that the customer may drag anywhere.
'use strict';

// A press on the tab that travels this far is a drag, anything shorter is a
// click.
const DRAG_THRESHOLD_PX = 4;

let last = null;
let press = null;
let dragged = false;

const bar = document.getElementById('bar');
const tab = document.getElementById('show');
const hide = document.getElementById('hide');
const text = document.getElementById('text');

function labels() {
  for (const [el, key] of [[hide, 'banner_hide'], [tab, 'banner_show']]) {
    el.title = t(key);
    el.setAttribute('aria-label', t(key));
  }
}

function draw(status) {
  if (!status || typeof status !== 'object') return;
  last = status;
  if (status.state === 'in_session') {
    // The full text also as tooltip: a long name ends in an ellipsis.
    text.textContent = t('banner', { name: typeof status.admin_name === 'string' ? status.admin_name : '' });
    text.title = text.textContent;
  }
}

// The page switches at once; the agent's answer only says whether the
// window now sits away from the top of its screen.
function collapse(collapsed) {
  const refocus = document.activeElement === (collapsed ? hide : tab);
  bar.hidden = collapsed;
  tab.hidden = !collapsed;
  if (refocus) (collapsed ? tab : hide).focus();
  window.zovBridge.invoke('collapse_banner', { collapsed }).then((floating) => {
    tab.classList.toggle('floating', floating === true);
  }, () => {});
}

applyTexts();
labels();
document.addEventListener('langchange', () => {
  labels();
  if (last) draw(last);
});

hide.addEventListener('click', () => collapse(true));
document.getElementById('stop').addEventListener('click', () => {
  window.zovBridge.invoke('stop', {}).catch(() => {});
});

tab.addEventListener('pointerdown', (event) => {
  if (event.button !== 0) return;
  press = { x: event.screenX, y: event.screenY };
  dragged = false;
  try { tab.setPointerCapture(event.pointerId); } catch (_) { /* pointer already gone */ }
});
// When the system's window move has kept the release, the engine still
// holds the button down and the next press arrives as a mousedown
// without a pointerdown: it starts a new press all the same.
tab.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || press) return;
  press = { x: event.screenX, y: event.screenY };
  dragged = false;
});
tab.addEventListener('pointermove', (event) => {
  if (!press) return;
  if (Math.hypot(event.screenX - press.x, event.screenY - press.y) < DRAG_THRESHOLD_PX) return;
  press = null;
  dragged = true;
  tab.classList.add('floating');
  window.zovBridge.invoke('drag_banner', {}).catch(() => {});
});
const release = () => { press = null; };
tab.addEventListener('pointerup', release);
tab.addEventListener('pointercancel', release);
// A pointer click right after a drag only ends that drag; a keyboard
// click (detail 0) always expands.
tab.addEventListener('click', (event) => {
  if (dragged && event.detail !== 0) {
    dragged = false;
    return;
  }
  collapse(false);
});

window.zovBridge.listen('status', draw).catch(() => {});
window.zovBridge.invoke('status', {}).then(draw, () => {});
// Loaded again into a window in its tab form (a reload, or the web process
// ended and the program loaded the page again): the tab, not a bar cut
// down to the tab's size, and whether it floats asked afresh.
if (window.innerWidth > 0 && window.innerWidth < 160) collapse(true);
