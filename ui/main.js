// Main page: every view is drawn from the latest status the agent sent.
'use strict';

// setTimeout takes at most 2^31 - 1 ms (about 24.8 days); a longer delay
// would fire at once, so far lock ends are reached in several steps.
const MAX_TIMER_MS = 2147483647;
// The status is read again this long after the lock end.
const LOCK_REREAD_MS = 500;

let last = null;
let lockTimer = null;

const $ = (id) => document.getElementById(id);
const SECTIONS = ['idle', 'busy', 'session'];

function invoke(command, args) {
  return window.zovBridge.invoke(command, args === undefined ? {} : args);
}

function show(section) {
  for (const id of SECTIONS) $(id).hidden = id !== section;
}

function formatCode(text) {
  const digits = String(text).replace(/[^0-9]/g, '').slice(0, 9);
  const groups = [digits.slice(0, 3), digits.slice(3, 6), digits.slice(6, 9)];
  return groups.filter((g) => g !== '').join('-');
}

function lockText(lockedUntil) {
  const opts = { hour: '2-digit', minute: '2-digit' };
  const when = new Date(lockedUntil * 1000);
  const time = LANG === 'he' ? when.toLocaleTimeString('he-IL', opts)
                             : when.toLocaleTimeString(undefined, opts);
  return t('locked', { time });
}

function cancelLockTimer() {
  if (lockTimer !== null) {
    clearTimeout(lockTimer);
    lockTimer = null;
  }
}

function readStatus() {
  invoke('status').then(render, () => {});
}

// Re-read the status at lock end + 500 ms; a delay beyond what one timer
// accepts re-arms instead of firing early.
function armLockTimer(lockedUntil) {
  const due = lockedUntil * 1000 + LOCK_REREAD_MS;
  const step = () => {
    const left = due - Date.now();
    if (left > 0) {
      lockTimer = setTimeout(step, Math.min(left, MAX_TIMER_MS));
      return;
    }
    lockTimer = null;
    readStatus();
  };
  lockTimer = setTimeout(step, Math.min(Math.max(due - Date.now(), 0), MAX_TIMER_MS));
}

function hasLock(status) {
  return typeof status.locked_until === 'number' && status.locked_until * 1000 > Date.now();
}

// The field takes the focus when a status asks for a code: the first one,
// and an unlocked idle after anything else (a session, a refused code, a
// lock's end). Redrawing the same idle (a permission re-check each time the
// window gains focus, a language change) leaves the focus where it is.
function asksForCode(status, before) {
  return !hasLock(status) && !(before && before.state === 'idle' && !hasLock(before));
}

function renderIdle(status, before) {
  show('idle');
  const locked = hasLock(status);
  $('code').disabled = locked;
  $('connect').disabled = locked;

  const notice = typeof status.notice === 'string' && status.notice !== '' ? status.notice : null;
  const el = $('notice');
  if (locked) el.textContent = lockText(status.locked_until);
  else el.textContent = notice ? t(notice) : '';
  el.className = notice && notice !== 'ended' && notice !== 'stopped' ? 'notice warn' : 'notice';
  if (locked) armLockTimer(status.locked_until);

  const missing = status.missing || {};
  const screen = missing.screen_recording === true;
  const ax = missing.accessibility === true;
  const fda = missing.full_disk_access === true;
  const required = screen || ax;
  $('perms').hidden = !(required || fda);
  $('perms-required').hidden = !required;
  $('perm-screen').hidden = !screen;
  $('perm-ax').hidden = !ax;
  $('perm-fda').hidden = !fda;
  $('perm-fda').classList.toggle('separated', required && fda);

  if (asksForCode(status, before)) $('code').focus();
}

function renderBusy(text, cancellable) {
  show('busy');
  $('busy-text').textContent = text;
  $('cancel').hidden = !cancellable;
}

function staff(status) {
  return typeof status.staff_name === 'string' && status.staff_name !== '' ? status.staff_name : 'Kestova';
}

function render(status) {
  if (!status || typeof status !== 'object') return;
  const before = last;
  last = status;
  cancelLockTimer();
  switch (status.state) {
    case 'idle':
      renderIdle(status, before);
      break;
    case 'redeeming':
      renderBusy(t('redeeming'), false);
      break;
    case 'connecting':
      renderBusy(t('connecting', { name: staff(status) }), true);
      break;
    case 'online':
      renderBusy(t('online', { name: staff(status) }), true);
      break;
    case 'in_session':
      show('session');
      $('session-text').textContent = t('in_session', { name: typeof status.admin_name === 'string' ? status.admin_name : '' });
      break;
    default:
      break;
  }
}

function submit(event) {
  event.preventDefault();
  const field = $('code');
  const notice = $('notice');
  if (field.value.replace(/[^0-9]/g, '').length !== 9) {
    notice.textContent = t('format');
    notice.className = 'notice warn';
    return;
  }
  invoke('redeem', { code: field.value }).then(() => {
    field.value = '';
  }, (error) => {
    const kind = error && typeof error === 'object' ? error.error : null;
    if (kind === 'locked') {
      render({ state: 'idle', locked_until: error.until });
    } else if (kind === 'format') {
      notice.textContent = t('format');
    } else if (kind === 'permissions') {
      render({ state: 'idle', notice: 'permissions', missing: error.missing });
    }
    // Anything else ("busy" and the shell's own errors) leaves the page as it is.
  });
}

applyTexts();
document.addEventListener('langchange', () => {
  if (last) render(last);
});
$('lang').addEventListener('change', (event) => setLang(event.target.value));
$('code').addEventListener('input', (event) => {
  const field = event.target;
  const formatted = formatCode(field.value);
  if (formatted !== field.value) field.value = formatted;
});
// Codes come in e-mails and chats with words and spaces around them: the
// digits of the whole pasted or dropped text count, not what the field's
// own limit of eleven characters would keep of it.
function insertCode(event, data) {
  if (!data) return;
  const text = data.getData('text/plain');
  if (!text) return;
  event.preventDefault();
  const field = event.target;
  const start = field.selectionStart === null ? field.value.length : field.selectionStart;
  const end = field.selectionEnd === null ? start : field.selectionEnd;
  const head = formatCode(field.value.slice(0, start) + text);
  field.value = formatCode(field.value.slice(0, start) + text + field.value.slice(end));
  const caret = Math.min(head.length, field.value.length);
  field.setSelectionRange(caret, caret);
  field.focus();
}
$('code').addEventListener('paste', (event) => insertCode(event, event.clipboardData));
$('code').addEventListener('drop', (event) => insertCode(event, event.dataTransfer));
$('form').addEventListener('submit', submit);
const quiet = (command) => () => { invoke(command).catch(() => {}); };
$('cancel').addEventListener('click', quiet('stop'));
$('stop').addEventListener('click', quiet('stop'));
$('open-perms').addEventListener('click', quiet('request_permissions'));
$('open-fda').addEventListener('click', quiet('request_full_disk_access'));
$('recheck').addEventListener('click', quiet('refresh_permissions'));
// Coming back from the system settings: a granted permission shows up at once.
window.addEventListener('focus', quiet('refresh_permissions'));

invoke('flavor').then((flavor) => {
  if (flavor === 'prod') return;
  const badge = $('flavor');
  badge.textContent = typeof flavor === 'string' ? flavor : JSON.stringify(flavor);
  badge.hidden = false;
}, () => {});
window.zovBridge.listen('status', render).catch(() => {});
readStatus();
