// Serves the ui/ folder on loopback the way the desktop shell does: same
// origin for every page and the program's content security policy (read
// from its source) on every answer, so that a page needing more than the
// policy allows fails here. The browser preview, which the program does not
// ship, frames the pages and keeps its own script and style inline.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const TREE = path.resolve(__dirname, '..', '..', '..');
const UI_ROOT = path.join(TREE, 'ui');

// The C++ string literals of kContentSecurityPolicy in src/app/config.h.
function programPolicy() {
  const source = fs.readFileSync(path.join(TREE, 'src', 'app', 'config.h'), 'utf8');
  const found = /kContentSecurityPolicy\[\]\s*=((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/.exec(source);
  if (!found) throw new Error('no kContentSecurityPolicy in src/app/config.h');
  return [...found[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]).join('');
}

const CONTENT_SECURITY_POLICY = programPolicy();
const PREVIEW_POLICY = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; " +
  "frame-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

function resolve(urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch (_) {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const file = path.resolve(UI_ROOT, '.' + path.posix.normalize('/' + decoded));
  if (file !== UI_ROOT && !file.startsWith(UI_ROOT + path.sep)) return null;
  return file;
}

function handle(req, res) {
  const urlPath = new URL(req.url, 'http://127.0.0.1').pathname;
  const policy = urlPath === '/preview.html' ? PREVIEW_POLICY : CONTENT_SECURITY_POLICY;
  const headers = { 'Content-Security-Policy': policy, 'Cache-Control': 'no-store' };
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, headers).end();
    return;
  }
  // Browsers ask for it on their own; the shell has none either.
  if (urlPath === '/favicon.ico') {
    res.writeHead(204, headers).end();
    return;
  }
  const file = resolve(urlPath === '/' ? '/index.html' : urlPath);
  const type = file && TYPES[path.extname(file)];
  fs.readFile(file || '', (err, body) => {
    if (err || !type) {
      res.writeHead(404, headers).end();
      return;
    }
    res.writeHead(200, { ...headers, 'Content-Type': type, 'Content-Length': body.length });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
}

// Resolves with the base address ("http://127.0.0.1:<port>/") and a close().
function startServer() {
  return new Promise((resolveStart, reject) => {
    const server = http.createServer(handle);
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolveStart({
        base: `http://127.0.0.1:${port}/`,
        close: () => new Promise((done) => {
          server.closeAllConnections();
          server.close(() => done());
        }),
      });
    });
  });
}

module.exports = { CONTENT_SECURITY_POLICY, UI_ROOT, startServer };
