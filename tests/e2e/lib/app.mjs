// Steps the browser tests share: the browser and the server with a known
// account for a test file, the app page (normal or driven), waiting for the
// page's own frames, scenario lines against the live app, real touch events
// through the DevTools protocol, and looking at screenshots.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { after, afterEach, before, beforeEach } from 'node:test';
import { inflateSync } from 'node:zlib';
import { artifactPath, defaultServerBin, launchBrowser, newPage, startServer } from './browser.mjs';

export const account = Object.freeze({ name: 'stargazer', password: 'Orion rises at dusk' });

/**
 * Berlin on a winter night, the Sun and the Moon down: the ground below, the
 * horizon, the planets, the stars and the Milky Way above. A file for
 * window.asterism.runFile (a world of its own, with its own clock).
 */
export const realSkyNight = `where 52.52 13.405 34
clock 2026-12-25T23:00:00+01:00
load 1
frames 3
expect active Horizon == true
expect up Sun == false
`;

/** `asterism serve` with `account` as its accepted login. */
export function startAppServer(options = {}) {
  const bin = options.bin ?? defaultServerBin;
  return startServer({
    ...options,
    bin,
    prepare: (dir) => {
      execFileSync(bin, ['account', 'set', account.name, '--config', dir], { input: `${account.password}\n`, stdio: ['pipe', 'ignore', 'pipe'] });
    },
  });
}

/**
 * The browser and the app server of one test file, started before its first
 * test and ended after its last: `const app = appSuite()` at the top of the
 * file, then `app.open()` / `app.mainSky()` for pages and `app.browser`,
 * `app.server` in the tests (in a `before` hook, after `await app.start()`:
 * node's runner does not wait for one file-level hook before it starts the
 * next). A page opened while a test runs is closed when that test ends
 * (pages left open keep drawing and slow the later tests down on a small
 * machine); one opened in a `before` hook stays until the file ends.
 * `browser` are launchBrowser's options (false: the tests launch their own),
 * `server` startAppServer's.
 */
export function appSuite({ browser: browserOptions = {}, server: serverOptions = {} } = {}) {
  const app = { browser: null, server: null };
  let started = null;
  app.start = () => {
    started ??= (async () => {
      if (browserOptions !== false) app.browser = await launchBrowser(browserOptions);
      app.server = await startAppServer(serverOptions);
      return app;
    })();
    return started;
  };
  // The pages of the running test (subtests included), null between tests.
  let testPages = null;
  let depth = 0;
  before(app.start);
  beforeEach(() => {
    if (depth++ === 0) testPages = [];
  });
  afterEach(async () => {
    if (--depth > 0) return;
    const pages = testPages;
    testPages = null;
    for (const page of pages) await page.context().close().catch(() => {});
  });
  after(async () => {
    await started?.catch(() => {});
    await app.browser?.close();
    await app.server?.stop();
  });
  /** openApp() on this file's server, in `browser` (default: the file's). */
  app.open = async ({ browser, ...options } = {}) => {
    await app.start();
    const page = await openApp(browser ?? app.browser, app.server, options);
    testPages?.push(page);
    return page;
  };
  /** A driven page logged in and on the main sky, `lines` run there (see toMainSky). */
  app.mainSky = async ({ lines, ...options } = {}) => {
    const page = await app.open({ driven: true, ...options });
    await toMainSky(page, lines);
    return page;
  };
  return app;
}

/**
 * Opens the app on a phone-sized touch page and waits for its first frame
 * and the page's tools.
 * `driven: true` adds ?sim: frames then run only through run(); `init` is
 * a function run in the page before its own scripts.
 */
export async function openApp(browser, server, { driven = false, phone = true, query = '', init = null, ...context } = {}) {
  const page = await newPage(browser, { phone, ...context });
  // A script run in the page before its own (a browser's API as a device has it).
  if (init) await page.addInitScript(init);
  page.consoleLines = [];
  page.on('console', (m) => page.consoleLines.push(m.text()));
  const search = [driven ? 'sim' : '', query].filter(Boolean).join('&');
  await page.goto(`${server.url}/${search ? `?${search}` : ''}`);
  await firstFrame(page);
  const stopped = await page.evaluate(() => document.body.classList.contains('ended') && document.querySelector('#status').textContent);
  assert.equal(stopped, false, `the app stopped at start: ${stopped}`);
  // The page's tools (Find, the place, the time, the camera view) start
  // after the first frame.
  await page.evaluate(() => window.asterism.tools);
  return page;
}

/**
 * Reloads the app's page and waits for its first frame and its tools, as
 * openApp() does for a new one.
 */
export async function reloadApp(page) {
  await page.reload();
  await firstFrame(page);
  await page.evaluate(() => window.asterism.tools);
}

/**
 * Waits for the first frame the page drew (of one just opened or loaded
 * anew); the page's tools start after it.
 */
export function firstFrame(page, timeout = 60000) {
  return page.waitForFunction(() => window.asterism && window.asterism.firstFrameMs !== null, null, { timeout });
}

/**
 * Sets the place ("LAT LON HEIGHT") as the place sheet does: kept in the
 * page's storage, then given to the program.
 */
export function setPlace(page, text) {
  return page.evaluate((p) => {
    localStorage.setItem('asterism.place', p);
    window.Module.ccall('asterism_set_place', null, ['string'], [p]);
  }, text);
}

/** Waits until the page shows the main sky: its many controls are on the page, the login screen has a few. */
export function onTheSky(page) {
  return page.waitForFunction(() => window.asterism.stats().elements > 100, null, { timeout: 60000 });
}

/**
 * Logs in on a driven page, runs frames until the main sky's scene is there,
 * and runs `lines` (checked; null for none).
 */
export async function toMainSky(page, lines = 'frames 2') {
  await logIn(page);
  await framesUntil(page, 'scene', '1');
  if (lines) await runChecked(page, lines);
}

/**
 * Waits for `count` of the page's own animation frames. What the page places
 * on its frames rather than when lines run (the Messier marks, Find's ring
 * and arrow, the camera control, the picture on the canvas in driven mode,
 * everything in the app's own frame loop) is read only after this, so that
 * it was placed after what the test did last. Two frames: the first may have
 * begun before the test's step.
 */
export async function pageFrames(page, count = 2, timeoutMs = 120000) {
  let timer;
  // A page that draws no frame (hidden, or stopped) fails the test instead of
  // holding it; a software-drawn frame on a very busy machine can take seconds.
  const stalled = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`pageFrames(): the page drew no ${count} frames within ${timeoutMs} ms`)), timeoutMs);
  });
  try {
    await Promise.race([stalled, page.evaluate((n) => new Promise((done) => {
      const tick = (left) => (left === 0 ? done() : requestAnimationFrame(() => tick(left - 1)));
      tick(n);
    }), count)]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Waits until the page has come to rest: no transition or animation of its
 * style running, and nothing it shows moved, came or went (its controls,
 * the sky's names and marks, Find's ring and arrow) for `frames` of its
 * frames in a row; with `names`, once a name of the sky is shown too. In
 * the app's own frame loop this is after a press, a drag or a flight has
 * played out, however slowly the machine draws.
 *
 * With a place set the sky turns with the clock, so its names and marks
 * creep a tenth of a pixel at a time and, many of them on a large screen,
 * one of them nearly every frame: what stays within half a pixel of where it
 * stood when the frames counted began is at rest.
 */
export async function pageSettled(page, { frames = 5, names = false, timeout = 120000 } = {}) {
  try {
    await page.waitForFunction(({ frames, names }) => {
      const seen = new Map();
      for (const el of document.querySelectorAll('button, input, select, a[href], #find-arrow, #find-ring, #sky-labels > *, #deep-sky > *')) {
        if (el.closest('[hidden]')) continue;
        const r = el.getBoundingClientRect();
        if (r.width < 1 && r.height < 1) continue;
        // Elements of no name of their own (the Messier marks) by their order.
        const key = `${el.tagName}${el.dataset.ui ?? el.id}`;
        let n = 1;
        while (seen.has(`${key}.${n}`)) ++n;
        seen.set(`${key}.${n}`, { el, box: [r.left, r.top, r.width, r.height] });
      }
      const state = (window.pageSettledState ??= { from: null, same: 0, why: 'no frame yet', at: 0 });
      const named = !names || [...document.querySelectorAll('#sky-labels > *')].some((el) => !el.hidden);
      const animations = document.getAnimations();
      const from = state.from;
      const moved = !from ? ['the first look'] : [...seen].flatMap(([key, { el, box }]) => {
        const was = from.get(key);
        if (was && box.every((v, i) => Math.abs(v - was[i]) <= 0.5)) return [];
        return [`"${el.getAttribute('aria-label') || el.textContent.slice(0, 30) || el.id}" ${was ? was.map((v) => v.toFixed(1)).join(',') : 'came'} -> ${box.map((v) => v.toFixed(1)).join(',')}`];
      }).concat(from && [...from.keys()].some((key) => !seen.has(key)) ? ['one went'] : []);
      if (named && moved.length === 0 && animations.length === 0) {
        ++state.same;
      } else {
        // What kept the page from resting, for a wait that ends without it.
        state.why = [!named && 'no name of the sky shown',
          animations.length && `${animations.length} animations running (${animations.slice(0, 3).map((a) => a.animationName ?? a.transitionProperty ?? a.id).join(', ')})`,
          moved.length && `within ${Math.round(performance.now() - state.at)} ms, moved or came: ${moved.slice(0, 4).join('; ')}`].filter(Boolean).join(', ');
        state.same = 0;
        state.from = new Map([...seen].map(([key, { box }]) => [key, box]));
        state.at = performance.now();
      }
      if (state.same < frames) return false;
      delete window.pageSettledState;
      return true;
    }, { frames, names }, { polling: 'raf', timeout });
  } catch (error) {
    const why = await page.evaluate(() => window.pageSettledState?.why).catch(() => null);
    if (why) error.message += ` (the page did not come to rest: ${why})`;
    throw error;
  }
}

/**
 * Gives the page back the viewport `size` (CSS pixels) a test changed, and
 * returns once the page is at that size and drew on it; with
 * `resetClockAndPlace`, the clock follows the present again and no place is
 * set, for a test that set them for what it looked at.
 */
export async function restoreViewport(page, size, { resetClockAndPlace = false } = {}) {
  await page.setViewportSize(size);
  if (resetClockAndPlace) {
    await page.evaluate(() => window.asterismTime.now());
    await runChecked(page, 'where none\nframes 1');
  }
  await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, [size.width, size.height]);
  await pageFrames(page);
}

/** Runs scenario lines in the live app (driven mode); resolves to the output. */
export function run(page, text) {
  return page.evaluate((t) => window.asterism.run(t), text);
}

/** Runs lines and asserts that every check held and no line failed to run. */
export async function runChecked(page, text) {
  const out = await run(page, text);
  const summary = out.trim().split('\n').pop();
  const errors = out.split('\n').filter((l) => /^run:\d+: (error|expected)/.test(l));
  assert.deepEqual(errors, [], `scenario lines failed:\n${text}\n--- output ---\n${out}`);
  assert.match(summary, / 0 failed$/, out);
  return out;
}

/** The value a `print QUERY` gives, as text. */
export async function query(page, q) {
  const out = await run(page, `print ${q}`);
  const line = out.split('\n').find((l) => l.startsWith('run:1: '));
  assert.ok(line, `print ${q} gave no value:\n${out}`);
  return line.slice(line.indexOf(' = ') + 3);
}

/** Numbers of a `print QUERY`. */
export async function numbers(page, q) {
  return (await query(page, q)).split(' ').map(Number);
}

/**
 * Frames until `print QUERY` gives `want`: at least `max` frames and, on a
 * slow machine, for as long as `timeoutMs` too, since what is waited for may
 * be the server's answer (a login), which comes in its own time however
 * many frames run meanwhile.
 */
export async function framesUntil(page, q, want, max = 600, timeoutMs = 20000) {
  let got, frames = 0;
  for (const deadline = Date.now() + timeoutMs; frames < max || Date.now() < deadline; frames += 5) {
    got = await query(page, q);
    if (got === want) return;
    await run(page, 'frames 5');
    // Between runs the page takes its network answers.
    await page.waitForTimeout(5);
  }
  assert.fail(`after ${frames} frames, ${q} is ${got}, not ${want}`);
}

/** The page element of a script name in driven mode (fails clearly when none). */
export async function elementOf(page, name) {
  const id = await page.evaluate((n) => window.asterism.element(n)?.dataset.ui ?? null, name);
  assert.ok(id, `the scene has no page element for ${name}`);
  return page.locator(`[data-ui="${id}"]`);
}

/** Logs in through the login screen's own fields and button. */
export async function logIn(page, { name = account.name, password = account.password } = {}) {
  await page.getByRole('textbox', { name: /account name/i }).fill(name);
  await page.getByLabel(/password/i).fill(password);
  await page.getByRole('button', { name: /log in/i }).click();
}

/**
 * Makes an element reachable the way a user would: when it sits in one of
 * the page's folded drawers, that drawer's handle is pressed.
 */
export async function reveal(locator) {
  await locator.first().waitFor({ state: 'attached' });
  await locator.first().evaluate((el) => {
    const handle = el.closest('.drawer:not(.open)')?.querySelector(':scope > .drawer-handle');
    if (handle) handle.click();
  });
  await locator.first().waitFor({ state: 'visible' });
}

/** Presses the shown control bound to OPERATION (opening its drawer first if need be). */
export async function press(page, operation) {
  const all = page.locator(`button[data-op="${operation}"]`);
  // A scene still loading gets its time.
  await all.first().waitFor({ state: 'attached', timeout: 20000 }).catch(() => {});
  assert.ok((await all.count()) > 0, `the scene has no control bound to ${operation}`);
  if ((await page.locator(`button[data-op="${operation}"]:visible`).count()) === 0) await reveal(all);
  await page.locator(`button[data-op="${operation}"]:visible`).last().click();
}

// ---- touches: CSS pixels of the page, through the DevTools protocol ----

export async function touchScreen(page) {
  const cdp = await page.context().newCDPSession(page);
  const send = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], i) => ({ x, y, id: i + 1 })) });
  return {
    // Fingers go down one after another (Chromium reports one new touch per
    // touchStart), all in the same frame.
    start: async (...points) => {
      for (let i = 1; i <= points.length; ++i) await send('touchStart', points.slice(0, i));
    },
    move: (...points) => send('touchMove', points),
    // Every finger lifts.
    end: () => send('touchEnd', []),
  };
}

/**
 * Two taps of one finger at [x, y] (CSS pixels) through `touch`
 * (touchScreen), each down for one driven frame and up for the next, so the
 * engine sees both inside its double-tap time whatever the machine's load.
 */
export async function doubleTap(page, touch, [x, y]) {
  for (let i = 0; i < 2; ++i) {
    await touch.start([x, y]);
    await run(page, 'frame');
    await touch.end();
    await run(page, 'frame');
  }
}

/** A device-pixel screen point (origin bottom left) as CSS pixels of the page. */
export async function toCss(page, [x, y]) {
  const { dpr, height } = await page.evaluate(() => ({ dpr: window.devicePixelRatio, height: window.innerHeight }));
  return [x / dpr, height - y / dpr];
}

// ---- screenshots ----

/** Decodes an 8-bit RGB or RGBA PNG (as Chromium writes them). */
export function decodePng(buffer) {
  assert.equal(buffer.readUInt32BE(0), 0x89504e47, 'not a PNG');
  let pos = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('ascii', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'PNG bit depth');
      assert.equal(body[12], 0, 'interlaced PNG');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `PNG colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = new Uint8Array(width * height * channels);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = out.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? out.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? row[x - channels] : 0, b = prev[x], c = x >= channels ? prev[x - channels] : 0;
      let v = src[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = v & 255;
    }
  }
  return { width, height, channels, pixels: out };
}

/**
 * The [red, green, blue] of the pixel of a decoded picture nearest (x, y),
 * in image pixels from its top left; undefined channels off the picture.
 * A point from `screenpos` (origin bottom left) is (x, height - y).
 */
export function pixelAt({ width, channels, pixels }, x, y) {
  const p = (Math.round(y) * width + Math.round(x)) * channels;
  return [pixels[p], pixels[p + 1], pixels[p + 2]];
}

/** The luminance (0..255) of an [r, g, b] pixel, by the weights of the sRGB primaries. */
export const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

/**
 * The brightest pixel of a decoded picture within `r` pixels (a square) of
 * (x, y), image pixels from its top left, by its least channel: white light
 * rather than a coloured glow (0..255).
 */
export function brightestNear(image, x, y, r) {
  let best = 0;
  for (let dy = -r; dy <= r; ++dy) for (let dx = -r; dx <= r; ++dx) best = Math.max(best, Math.min(...pixelAt(image, x + dx, y + dy)));
  return best;
}

/**
 * What a picture of the sky holds: mean brightness (0..255) and the number
 * of distinct bright points, small blobs (at most `maxArea` pixels) brighter
 * than `threshold`.
 */
export function skyStats(image, { threshold = 110, maxArea = 400 } = {}) {
  const { width, height, channels, pixels } = image;
  const lum = new Float32Array(width * height);
  let sum = 0;
  for (let i = 0; i < width * height; ++i) {
    const p = i * channels;
    lum[i] = 0.2126 * pixels[p] + 0.7152 * pixels[p + 1] + 0.0722 * pixels[p + 2];
    sum += lum[i];
  }
  const seen = new Uint8Array(width * height);
  let points = 0;
  const stack = [];
  for (let i = 0; i < width * height; ++i) {
    if (seen[i] || lum[i] < threshold) continue;
    let area = 0;
    stack.push(i);
    seen[i] = 1;
    while (stack.length) {
      const j = stack.pop();
      ++area;
      const x = j % width, y = (j - x) / width;
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
        const nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const k = ny * width + nx;
        if (!seen[k] && lum[k] >= threshold) {
          seen[k] = 1;
          stack.push(k);
        }
      }
    }
    if (area <= maxArea) ++points;
  }
  return { mean: sum / (width * height), points };
}

/** Share of pixels (0..1) whose colour differs by more than `tolerance` in some channel. */
export function differingShare(a, b, tolerance = 24) {
  assert.equal(a.width, b.width);
  assert.equal(a.height, b.height);
  let differ = 0;
  for (let i = 0; i < a.width * a.height; ++i) {
    for (let c = 0; c < 3; ++c) {
      if (Math.abs(a.pixels[i * a.channels + c] - b.pixels[i * b.channels + c]) > tolerance) {
        ++differ;
        break;
      }
    }
  }
  return differ / (a.width * a.height);
}

/**
 * A screenshot of the sky alone (the page's controls and labels hidden for
 * the moment), kept as the artifact NAME; returns the decoded picture. In
 * driven mode the display loop draws the newest frame at the page's next
 * refresh, so the picture is taken after two of them.
 */
// The page's controls and the sky's names: the scene's screen, the page's
// own tools (Find, Night, Time, Place and their sheets) and the loading status.
const OVER_THE_SKY = '#ui, #sky-labels, #page-tools, #status, #find-panel, #find-card, #app > .place-layer';

export async function skyShot(page, name) {
  await pageFrames(page);
  await page.evaluate((over) => {
    for (const el of document.querySelectorAll(over)) el.style.visibility = 'hidden';
  }, OVER_THE_SKY);
  const png = await page.screenshot();
  await page.evaluate((over) => {
    for (const el of document.querySelectorAll(over)) el.style.visibility = '';
  }, OVER_THE_SKY);
  writeFileSync(artifactPath(name), png);
  return decodePng(png);
}

/** A screenshot of the whole page as the artifact NAME. */
export async function pageShot(page, name) {
  const png = await page.screenshot();
  writeFileSync(artifactPath(name), png);
  return png;
}
