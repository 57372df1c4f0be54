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

// The sentence around the admin's name, the name isolated in its own
// direction (a Latin name inside a Hebrew sentence, or the other way) and
// the sentence cut after its last word that fits, then "…". The engine's own
// ellipsis cuts a line at its visual end, which in Hebrew takes a Latin word
// ("Kestova", a Latin name) from its wrong side and leaves a stray piece.
function drawText(name) {
  const template = t('banner');
  const at = template.indexOf('{name}');
  const before = at < 0 ? template : template.slice(0, at);
  const after = at < 0 ? '' : template.slice(at + '{name}'.length);
  const isolated = document.createElement('bdi');
  isolated.className = 'name';
  isolated.textContent = name;
  const rest = document.createTextNode(after);
  text.replaceChildren(document.createTextNode(before), isolated, rest);
  // The full text also as tooltip.
  text.title = t('banner', { name });
  if (!bar.hidden) fitText(isolated, rest, name, after);
}

function fitText(isolated, rest, name, after) {
  const fits = () => text.scrollWidth <= text.clientWidth;
  for (let end = after.length; !fits() && end > 0;) {
    end = Math.max(after.lastIndexOf(' ', end - 1), 0);
    rest.data = after.slice(0, end) + '…';
  }
  if (fits()) return;
  // The name alone is too long: it ends in the ellipsis, inside its own
  // direction.
  rest.data = '';
  const letters = [...name];
  let low = 0;
  let high = letters.length;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    isolated.textContent = letters.slice(0, mid).join('') + '…';
    if (fits()) low = mid;
    else high = mid - 1;
  }
  isolated.textContent = letters.slice(0, low).join('') + '…';
}

function draw(status) {
  if (!status || typeof status !== 'object') return;
  last = status;
  if (status.state === 'in_session') drawText(typeof status.admin_name === 'string' ? status.admin_name : '');
}

// The page switches at once; the agent's answer only says whether the
// window now sits away from the top of its screen.
function collapse(collapsed) {
  const refocus = document.activeElement === (collapsed ? hide : tab);
  bar.hidden = collapsed;
  tab.hidden = !collapsed;
  if (refocus) (collapsed ? tab : hide).focus();
  // Measured only while the bar shows.
  if (!collapsed && last) draw(last);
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

// Measured again with the fonts the page ends up with.
if (document.fonts) document.fonts.ready.then(() => { if (last) draw(last); }, () => {});

window.zovBridge.listen('status', draw).catch(() => {});
window.zovBridge.invoke('status', {}).then(draw, () => {});
// Loaded again into a window in its tab form (a reload, or the web process
// ended and the program loaded the page again): the tab, not a bar cut
// down to the tab's size, and whether it floats asked afresh.
if (window.innerWidth > 0 && window.innerWidth < 160) collapse(true);
