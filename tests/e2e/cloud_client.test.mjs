// The browser's cloud client (HttpCloud over fetch and EventSource) against
// the real `asterism serve`, in headless Chromium: follow, login, writes with
// the session, changes from another device, push messages, the dependency
// check, and a save made while the server is down that is applied once it is
// back. The page is the cloud probe (tests/e2e/cloud_probe), built with the
// web app into build/web/cloud_probe.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { defaultServerBin, freePort, launchBrowser, newPage, repoRoot } from './lib/browser.mjs';

const probeDir = path.resolve(repoRoot, process.env.ASTERISM_CLOUD_PROBE ?? 'build/web/cloud_probe');
// The web build always makes the probe: without it the tests fail, not skip.
const probeMissing = existsSync(path.join(probeDir, 'cloud_probe.js'))
  ? null
  : `${probeDir}/cloud_probe.js is not built (the web build makes it)`;

const NAME = 'StarGazer042';
const PASSWORD = 'Orion#7b';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One server process on a fixed port and config folder, so that it can be
// killed and started again where the page expects it.
class Server {
  constructor(configDir, port) {
    this.configDir = configDir;
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
    this.output = '';
  }

  async start() {
    this.child = spawn(defaultServerBin,
      ['serve', '--listen', `127.0.0.1:${this.port}`, '--config', this.configDir, '--webroot', probeDir],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (c) => { this.output += c; });
    this.child.stderr.on('data', (c) => { this.output += c; });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    for (const deadline = Date.now() + 15000; Date.now() < deadline; await sleep(100)) {
      try {
        const r = await fetch(`${this.url}/healthz`);
        if (r.status === 200) return;
      } catch { /* not up yet */ }
    }
    throw new Error(`the server did not come up:\n${this.output}`);
  }

  async kill() {
    this.child.kill('SIGKILL');
    await this.exited;
  }

  adminKey() {
    return JSON.parse(readFileSync(path.join(this.configDir, 'settings.json'), 'utf8')).admin_key;
  }
}

let browser;
let server;
let configDir;
let page;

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
  configDir = mkdtempSync(path.join(tmpdir(), 'asterism-cloud-e2e-'));
  const set = spawnSync(defaultServerBin, ['account', 'set', NAME, '--config', configDir], { input: `${PASSWORD}\n` });
  assert.equal(set.status, 0, `account set failed: ${set.stderr}`);
  server = new Server(configDir, await freePort());
  await server.start();
  browser = await launchBrowser();
  page = await newPage(browser);
  await page.goto(`${server.url}/index.html`);
  await line('ready');
});

after(async () => {
  await browser?.close();
  if (server) await server.kill();
  if (configDir) rmSync(configDir, { recursive: true, force: true });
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
    method: 'POST', headers: { Authorization: `Bearer ${server.adminKey()}`, 'Content-Type': 'application/json' },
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
  await call('probe_write', 'Events/Event 2/EventDate2', 'saved offline');
  await sleep(1500);  // several retries fail meanwhile
  assert.equal(await page.evaluate(() => globalThis.Module._probe_queued_writes()), 1);

  await server.start();
  await line('write Events/Event 2/EventDate2 ok', 15000);
  const stored = await (await fetch(`${server.url}/db/Events/Event%202/EventDate2`)).json();
  assert.equal(stored, 'saved offline');
  // The reconnected stream carries the current value, offline save included.
  await line(/^value Events .*"EventDate2":"saved offline"/);
  assert.equal(await page.evaluate(() => globalThis.Module._probe_queued_writes()), 0);
});
