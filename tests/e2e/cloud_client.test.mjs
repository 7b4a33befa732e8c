// The browser's cloud client (HttpCloud over fetch and EventSource) against
// the real `asterism serve`, in headless Chromium: follow, login, writes with
// the session, changes from another device, push messages, the dependency
// check, and a save made while the server is down that is applied once it is
// back. The page is the cloud probe (tests/e2e/cloud_probe), built with the
// web app into build/web/cloud_probe.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { defaultServerBin, launchBrowser, newPage, repoRoot, startServer } from './lib/browser.mjs';

const probeDir = path.resolve(repoRoot, process.env.ASTERISM_CLOUD_PROBE ?? 'build/web/cloud_probe');
// The web build always makes the probe: without it the tests fail, not skip.
const probeMissing = existsSync(path.join(probeDir, 'cloud_probe.js'))
  ? null
  : `${probeDir}/cloud_probe.js is not built (the web build makes it)`;

const NAME = 'StarGazer042';
const PASSWORD = 'Orion#7b';

// The server serves the probe; it is killed and started again on the same
// port and config folder, where the page expects it.
let browser;
let server;
let page;
const adminKey = () => JSON.parse(readFileSync(path.join(server.configDir, 'settings.json'), 'utf8')).admin_key;

// Waits until the probe has written a line matching `want` (a string for an
// exact line, a RegExp otherwise) and returns it.
async function line(want, timeout = 10000) {
  const handle = await page.waitForFunction(
    ([text, isRegExp]) => {
      const lines = globalThis.Module?.probeLines ?? [];
      return lines.find((l) => (isRegExp ? new RegExp(text).test(l) : l === text)) ?? false;
    },
    [want instanceof RegExp ? want.source : want, want instanceof RegExp],
    { timeout });
  return handle.jsonValue();
}

const call = (fn, ...args) => page.evaluate(([f, a]) => globalThis.Module.ccall(f, null, a.map((x) => typeof x === 'number' ? 'number' : 'string'), a), [fn, args]);
const clearLines = () => page.evaluate(() => { globalThis.Module.probeLines.length = 0; });

before(async () => {
  assert.equal(probeMissing, null, probeMissing);
  server = await startServer({
    webroot: probeDir,
    prepare: (dir) => {
      execFileSync(defaultServerBin, ['account', 'set', NAME, '--config', dir], { input: `${PASSWORD}\n`, stdio: ['pipe', 'ignore', 'pipe'] });
    },
  });
  browser = await launchBrowser();
  page = await newPage(browser);
  await page.goto(`${server.url}/index.html`);
  await line('ready');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the cloud client follows, logs in, writes and hears another device', async () => {
  await call('probe_follow', 'Events');
  assert.equal(await line(/^value Events /), 'value Events null');

  await call('probe_write', 'Events/Event 1/EventDate', 'before login');
  assert.equal(await line(/^write /), 'write Events/Event 1/EventDate Database::write(): writing needs a login first');

  await call('probe_login', NAME, 'orion#7b');
  assert.equal(await line(/^login /), 'login Refused');
  await clearLines();
  await call('probe_login', NAME, PASSWORD);
  assert.equal(await line(/^login /), 'login Accepted');

  await clearLines();
  await call('probe_write', 'Events/Event 1/EventDate', '1 May');
  await line('write Events/Event 1/EventDate ok');
  await line('value Events {"Event 1":{"EventDate":"1 May"}}');
  const stored = await (await fetch(`${server.url}/db/Events/Event%201/EventDate`)).json();
  assert.equal(stored, '1 May');

  // Another device, with a session of its own.
  const login = await fetch(`${server.url}/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: NAME, password: PASSWORD }),
  });
  const { session } = await login.json();
  const put = await fetch(`${server.url}/db/Events/Event%203/EventDate3`, {
    method: 'PUT', headers: { Authorization: `Bearer ${session}`, 'Content-Type': 'application/json' }, body: JSON.stringify('3 July'),
  });
  assert.equal(put.status, 200);
  await line('value Events {"Event 1":{"EventDate":"1 May"},"Event 3":{"EventDate3":"3 July"}}');
});

test('push messages and the dependency check', async () => {
  await clearLines();
  await call('probe_messaging');
  const token = await line(/^token /);
  assert.match(token, /^token .{16,}$/);
  const push = await fetch(`${server.url}/admin/push`, {
    method: 'POST', headers: { Authorization: `Bearer ${adminKey()}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ from: 'Observatory', text: 'Meteors tonight' }),
  });
  assert.equal(push.status, 200);
  await line('message Observatory|Meteors tonight');

  await call('probe_check');
  assert.equal(await line(/^check /), 'check Available');
});

test('a save made while the server is down is applied when it is back', async () => {
  await clearLines();
  await server.kill();
  await line(/^error Events: /);  // the listener hears of the outage once
  // Several tries of the write fail meanwhile: the first and a retry at least.
  let failed = 0;
  const tryFailed = (request) => { if (request.method() === 'PUT' && request.url().includes('EventDate2')) ++failed; };
  page.on('requestfailed', tryFailed);
  await call('probe_write', 'Events/Event 2/EventDate2', 'saved offline');
  for (const deadline = Date.now() + 30000; failed < 2 && Date.now() < deadline;) await page.waitForTimeout(50);
  page.off('requestfailed', tryFailed);
  assert.equal(await page.evaluate(() => globalThis.Module._probe_queued_writes()), 1);

  await server.restart();
  await line('write Events/Event 2/EventDate2 ok', 15000);
  const stored = await (await fetch(`${server.url}/db/Events/Event%202/EventDate2`)).json();
  assert.equal(stored, 'saved offline');
  // The reconnected stream carries the current value, offline save included.
  await line(/^value Events .*"EventDate2":"saved offline"/);
  assert.equal(await page.evaluate(() => globalThis.Module._probe_queued_writes()), 0);
});
