// What the page tests share: a static file server on 127.0.0.1 and Debian's Chromium, headless,
// driven by playwright-core from the repository's node_modules. Nothing leaves the machine.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(path.join(repoRoot, 'package.json'))('playwright-core');

const contentTypes = {
  '.html': 'text/html', '.htm': 'text/html', '.php': 'text/html', '.css': 'text/css',
  '.js': 'text/javascript', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml', '.ttf': 'font/ttf',
  '.woff': 'font/woff', '.woff2': 'font/woff2', '.eot': 'application/vnd.ms-fontobject',
};

// Serves the files below `root`; `toRelative` maps a request's path to a path below `root`, or
// to null for 404. Answers { server, baseUrl }.
export async function serveFiles(root, toRelative = (p) => p.replace(/^\/+/, '')) {
  const server = http.createServer((req, res) => {
    const relative = toRelative(decodeURIComponent(new URL(req.url, 'http://x').pathname));
    const file = relative === null ? null : path.resolve(root, relative);
    if (!file || !file.startsWith(root + path.sep) || !fs.existsSync(file) ||
        !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, baseUrl: `http://127.0.0.1:${server.address().port}` };
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           // Every name but the loopback address fails to resolve.
           '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
}
