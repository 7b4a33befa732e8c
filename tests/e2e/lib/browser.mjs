// Browser-test harness: Debian's Chromium driven by playwright-core, and the
// real `asterism serve` on a loopback port of its own.
//
// Environment:
//   CHROMIUM      Chromium executable (default: `chromium` on PATH)
//   ASTERISM_BIN  server binary (default: build/bin/asterism)
//   ASTERISM_WEBROOT  web app folder (default: build/web/dist)
//   E2E_CPU_THROTTLE  slow every page's CPU down by this factor (e.g. 4), as
//                 a loaded CI machine does, to bring out tests that race
//                 the page (default: off)
//
// Each browser launch gets a fresh, empty profile (Playwright makes a new
// temporary user-data folder per launch and removes it on close), so no test
// sees another's storage, service worker or cache.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const defaultWebroot = path.resolve(repoRoot, process.env.ASTERISM_WEBROOT ?? 'build/web/dist');
export const defaultServerBin = path.resolve(repoRoot, process.env.ASTERISM_BIN ?? 'build/bin/asterism');

// Chromium flags for a headless machine with no GPU and no network beyond
// loopback: software WebGL2 (SwiftShader), and none of the background
// connections that a closed network would refuse. Playwright adds
// --no-sandbox and --headless itself.
export const chromiumArgs = Object.freeze([
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-gl=swiftshader',
  '--enable-unsafe-swiftshader',
]);

function isExecutable(file) {
  try {
    const st = statSync(file);
    return st.isFile() && (st.mode & 0o111) !== 0;
  } catch {
    return false;
  }
}

/** The Chromium executable: $CHROMIUM, else `chromium` found on PATH. */
export function findChromium() {
  const named = process.env.CHROMIUM;
  if (named) {
    if (!isExecutable(named)) throw new Error(`findChromium(): CHROMIUM=${named} is not an executable file`);
    return named;
  }
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    if (!dir) continue;
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (isExecutable(candidate)) return candidate;
    }
  }
  throw new Error('findChromium(): no `chromium` on PATH; run scripts/bootstrap.sh (Debian package chromium) or set CHROMIUM');
}

/** Launches headless Chromium. Close it with `await browser.close()`. */
export async function launchBrowser({ args = [], ...options } = {}) {
  return chromium.launch({
    executablePath: findChromium(),
    args: [...chromiumArgs, ...args],
    ...options,
  });
}

// A page's CPU slowed by E2E_CPU_THROTTLE; pages the page opens get it too.
const cpuThrottle = Number(process.env.E2E_CPU_THROTTLE ?? 1);
if (!(cpuThrottle >= 1)) throw new Error(`E2E_CPU_THROTTLE=${process.env.E2E_CPU_THROTTLE} is not a factor of 1 or more`);
async function throttle(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpuThrottle });
}

/**
 * A page in a new context of its own. `phone: true` gives a touch screen
 * (1080x1920 device pixels at 3x, portrait) as the app's users have it.
 * Uncaught page errors are collected in `page.errors` so a test can assert
 * that none happened.
 */
export async function newPage(browser, { phone = false, ...contextOptions } = {}) {
  const phoneOptions = phone
    ? { viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }
    : {};
  const context = await browser.newContext({ ...phoneOptions, ...contextOptions });
  if (cpuThrottle > 1) context.on('page', (opened) => throttle(opened).catch(() => {}));
  const page = await context.newPage();
  if (cpuThrottle > 1) await throttle(page);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error));
  return page;
}

/** A free TCP port on 127.0.0.1 (asked of the kernel, then released). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function healthy(url) {
  try {
    const response = await fetch(`${url}/healthz`, { signal: AbortSignal.timeout(1000) });
    return response.status === 200 && (await response.text()).trim() === 'ok';
  } catch {
    return false;
  }
}

/**
 * Starts `asterism serve --listen 127.0.0.1:PORT --config DIR --webroot DIR`
 * on a free port with a new, empty config folder, and waits until /healthz
 * answers `ok`. `prepare(configDir)` may write settings before the start;
 * `args` are added to the command line.
 *
 * Returns { url, port, configDir, child, output(), stop(), kill(), restart() }:
 * stop() ends the server and removes the config folder; kill() ends it at
 * once (SIGKILL, as a crash would) and keeps the folder, and restart() starts
 * it again on the same port and folder.
 */
export async function startServer({
  bin = defaultServerBin,
  webroot = defaultWebroot,
  args = [],
  env = {},
  prepare,
  timeoutMs = 15000,
} = {}) {
  if (!isExecutable(bin)) {
    throw new Error(`startServer(): the server binary ${bin} is not built; run make (src/server) or set ASTERISM_BIN`);
  }
  if (!existsSync(webroot)) {
    throw new Error(`startServer(): the web root ${webroot} does not exist; run make (src/web) or set ASTERISM_WEBROOT`);
  }
  const configDir = mkdtempSync(path.join(tmpdir(), 'asterism-e2e-'));
  try {
    if (prepare) await prepare(configDir);
    // The port is free when asked for but may be taken before the server
    // binds it; a server that exits at once is tried again on another port.
    let lastError;
    for (let attempt = 0; attempt < 3; ++attempt) {
      const port = await freePort();
      try {
        const server = { url: `http://127.0.0.1:${port}`, port, configDir };
        let proc = await launchServer({ bin, webroot, args, env, configDir, port, timeoutMs });
        Object.assign(server, {
          get child() { return proc.child; },
          output: () => proc.output(),
          kill: () => proc.end('SIGKILL'),
          restart: async () => {
            await proc.end('SIGKILL');
            proc = await launchServer({ bin, webroot, args, env, configDir, port, timeoutMs });
          },
          stop: async () => {
            await proc.end('SIGTERM');
            rmSync(configDir, { recursive: true, force: true });
          },
        });
        return server;
      } catch (error) {
        lastError = error;
        if (!error.exitedEarly) break;
      }
    }
    throw lastError;
  } catch (error) {
    rmSync(configDir, { recursive: true, force: true });
    throw error;
  }
}

// One server process, up once /healthz answers: { child, output(), end(signal) }.
async function launchServer({ bin, webroot, args, env, configDir, port, timeoutMs }) {
  const url = `http://127.0.0.1:${port}`;
  const command = [bin, 'serve', '--listen', `127.0.0.1:${port}`, '--config', configDir, '--webroot', webroot, ...args];
  const child = spawn(command[0], command.slice(1), {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  let text = '';
  const collect = (chunk) => {
    text += chunk;
    if (text.length > 200000) text = text.slice(-100000);
  };
  child.stdout.on('data', collect);
  child.stderr.on('data', collect);
  let exit = null;
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    exit = { code, signal };
    running.delete(child);
    resolve();
  }));
  child.on('error', (error) => collect(`spawn failed: ${error.message}\n`));

  // Ends the process with `signal` (SIGTERM: SIGKILL after 5 s) and waits for it.
  const end = async (signal) => {
    if (exit === null) {
      child.kill(signal);
      const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(killer);
    }
  };

  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (exit !== null) {
      const error = new Error(`startServer(): ${command.join(' ')} exited (${exit.signal ?? `status ${exit.code}`}) before /healthz answered:\n${text}`);
      error.exitedEarly = true;
      throw error;
    }
    if (await healthy(url)) {
      return { child, output: () => text, end };
    }
    await sleep(50);
  }
  child.kill('SIGKILL');
  await exited;
  throw new Error(`startServer(): ${command.join(' ')} did not answer /healthz within ${timeoutMs} ms:\n${text}`);
}

/** Path for a test artifact (screenshots): artifacts/e2e/NAME, folder made. */
export function artifactPath(name) {
  const dir = path.join(repoRoot, 'artifacts', 'e2e');
  mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
}
