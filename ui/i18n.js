// Language layer shared by the main page and the banner: the texts of both
// languages, the lookup `t`, and the language choice kept in page storage.
// Both windows share that storage, so a choice made in one reaches the other
// through the storage change event.
'use strict';

const LANGS = ['he', 'en'];
const LANG_KEY = 'zov-lang';

const TEXTS = {
  he: {
    title: 'תמיכה מרחוק',
    lead: 'הקלידו את הקוד שקיבלתם מנציג Kestova',
    connect: 'התחברות',
    cancel: 'ביטול',
    stop: 'הפסקת השליטה',
    redeeming: 'בודקים את הקוד…',
    connecting: 'מתחברים לנציג {name}…',
    online: 'מחוברים. ממתינים לנציג {name}…',
    in_session: '{name} שולט/ת במחשב שלך',
    session_hint: 'אפשר להפסיק בכל רגע. כשגישה לקבצים מותרת, הנציג יכול לצפות בקבצים במחשב הזה ולנהל אותם.',
    idle_hint: 'במהלך התמיכה הנציג רואה את המסך, וכשגישה לקבצים מותרת, יכול גם לצפות בקבצים במחשב ולנהל אותם.',
    banner: '{name} מ-Kestova שולט/ת במחשב',
    banner_hide: 'הסתרה',
    banner_show: 'הצגה',
    code_invalid: 'הקוד לא התקבל. בדקו אותו ונסו שוב.',
    format: 'הקוד הוא 9 ספרות, למשל 123-456-789.',
    locked: 'יותר מדי ניסיונות. אפשר לנסות שוב בשעה {time}.',
    network: 'אין חיבור לשרת. בדקו את החיבור לאינטרנט ונסו שוב.',
    server: 'תקלה בשרת. נסו שוב בעוד רגע.',
    ended: 'התמיכה הסתיימה.',
    stopped: 'השליטה הופסקה.',
    closed: 'החיבור נסגר.',
    connect_failed: 'לא הצלחנו להתחבר. בקשו מהנציג קוד חדש.',
    permissions: 'לפני שמתחילים צריך לאשר הרשאות.',
    perms_lead: "כדי שהנציג יוכל לראות את המסך ולעזור, צריך לאשר ב'הגדרות המערכת':",
    perm_screen: 'הקלטת מסך',
    perm_ax: 'נגישות (שליטה בעכבר ובמקלדת)',
    perms_open: 'פתיחת הגדרות המערכת',
    perm_fda: 'גישה מלאה לדיסק',
    recommended: 'מומלץ',
    perm_fda_hint: 'כדי שהנציג יוכל לנהל קבצים בלי הפרעות. בלי ההרשאה הזו, macOS ישאל על המסך בכל פעם שהנציג פותח את ״שולחן העבודה״, ״מסמכים״ או ״הורדות״.',
    perm_fda_open: 'פתיחת ״גישה מלאה לדיסק״',
    recheck: 'בדיקה חוזרת',
  },
  en: {
    title: 'Remote support',
    lead: 'Type the code you got from your Kestova representative',
    connect: 'Connect',
    cancel: 'Cancel',
    stop: 'Stop control',
    redeeming: 'Checking the code…',
    connecting: 'Connecting to {name}…',
    online: 'Connected. Waiting for {name}…',
    in_session: '{name} is controlling your computer',
    session_hint: 'You can stop at any time. When file access is allowed, the representative can view and manage files on this computer.',
    idle_hint: 'During support the representative sees your screen and, when file access is allowed, can also view and manage files on this computer.',
    banner: '{name} from Kestova is controlling this computer',
    banner_hide: 'Hide',
    banner_show: 'Show',
    code_invalid: 'The code was not accepted. Check it and try again.',
    format: 'The code is 9 digits, for example 123-456-789.',
    locked: 'Too many attempts. You can try again at {time}.',
    network: 'No connection to the server. Check your internet connection and try again.',
    server: 'Server problem. Try again in a moment.',
    ended: 'Support has ended.',
    stopped: 'Control was stopped.',
    closed: 'The connection was closed.',
    connect_failed: 'Could not connect. Ask the representative for a new code.',
    permissions: 'Permissions are needed before we start.',
    perms_lead: 'So the representative can see the screen and help, allow in System Settings:',
    perm_screen: 'Screen Recording',
    perm_ax: 'Accessibility (mouse and keyboard control)',
    perms_open: 'Open System Settings',
    perm_fda: 'Full Disk Access',
    recommended: 'Recommended',
    perm_fda_hint: 'Lets the representative manage files without interruptions. Without it, macOS asks on screen each time they open Desktop, Documents or Downloads.',
    perm_fda_open: 'Open Full Disk Access',
    recheck: 'Check again',
  },
};

function isLang(value) {
  return LANGS.includes(value);
}

// The address's "lang" wins (it is not stored), then the stored choice, then
// Hebrew. The system language is deliberately not consulted.
function initialLang() {
  let asked = null;
  try {
    asked = new URLSearchParams(window.location.search).get('lang');
  } catch (_) { /* no usable address: fall through */ }
  if (isLang(asked)) return asked;
  let stored = null;
  try {
    stored = window.localStorage.getItem(LANG_KEY);
  } catch (_) { /* storage unavailable counts as empty */ }
  if (isLang(stored)) return stored;
  return 'he';
}

let LANG = initialLang();

function own(table, key) {
  return table && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

// Text of `key` in the current language, else English, else the key itself.
// Placeholders are filled in one pass, so a value that itself contains
// "{time}" or "$&" (names come from the server) is inserted as it stands.
function t(key, vars) {
  let text = own(TEXTS[LANG], key);
  if (typeof text !== 'string' || text === '') text = own(TEXTS.en, key);
  if (typeof text !== 'string' || text === '') text = String(key);
  if (!vars) return text;
  return text.replace(/\{([^{}]*)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : whole);
}

function applyTexts() {
  const root = document.documentElement;
  root.lang = LANG;
  root.dir = LANG === 'he' ? 'rtl' : 'ltr';
  for (const el of document.querySelectorAll('[data-t]')) {
    el.textContent = t(el.getAttribute('data-t'));
  }
  const picker = document.getElementById('lang');
  if (picker) picker.value = LANG;
  document.dispatchEvent(new Event('langchange'));
}

function setLang(lang) {
  if (!isLang(lang) || lang === LANG) return;
  LANG = lang;
  try {
    window.localStorage.setItem(LANG_KEY, lang);
  } catch (_) { /* a failing store keeps the choice for this page only */ }
  applyTexts();
}

// The other window chose a language: follow it without storing it again.
window.addEventListener('storage', (event) => {
  if (event.key !== LANG_KEY) return;
  if (!isLang(event.newValue) || event.newValue === LANG) return;
  LANG = event.newValue;
  applyTexts();
});
