// Benchmark of the browser app in headless Chromium on loopback, against the
// real server and the built app (build/web/dist, precompressed by `make`),
// beside a JS yardstick: d3-celestial's own viewer (its demo/viewer.html, as
// the package ships it, with its own scripts), a canvas star map.
//
//   download   every response the page asked for before its first frame with
//              the stars drawn, as sent (compressed, headers included) —
//              goal at most 0.5 MB; what is asked for later (pictures, the
//              service worker's cache) does not count
//   first      navigation to the first frame with the stars drawn — goal at
//              most 300 ms (median of cold starts, each in a fresh profile);
//              on the way, the longest piece of work that held the page (the
//              program's start, each data file's hand-over, each frame of the
//              host), in wall time as the page times it — goal at most 16 ms
//   tasks      more cold starts under Chromium's performance trace (not
//              counted in `first`: tracing slows them): the longest task the
//              page's main thread ran on the way to that frame, in the
//              thread's CPU time (goal at most 16 ms) and its wall time,
//              whatever ran in it (the page's scripts, style and layout, the
//              compositor's commit), named by its largest pieces, less
//              the browser's own share that no page can change (loading and
//              committing the navigation, and the software compositor's
//              read-back of the canvas at a commit, which a GPU does not
//              need); the whole task is printed beside it; and the longest
//              from that frame until the page's tools are up
//   frame      frames of the main sky at 1080 x 1920 device pixels with
//              every star to magnitude 6.5, median over 300 frames — goal at
//              most 8 ms. Views of a frame:
//                whole    a frame run on its own (driven mode) until the GPU
//                         has finished drawing it: the frame's full cost
//                yardstick  the viewer's full redraw (Celestial.redraw())
//                         until its canvas is drawn, in the same browser,
//                         alternating with `whole` in rounds; the ratio
//                         whole / yardstick — goal at most 0.25
//                cpu      the host's own time in a frame of the display loop
//                         (engine, DOM sync, GL calls issued)
//                display  the interval between display frames while the
//                         app runs (capped by the refresh rate)
//              and the draw calls of a main-sky frame — goal at most 10.
//                real sky  the main sky with a place set, at night (the
//                         ground, the horizon, the planets, the stars and
//                         the Milky Way over it), a frame run on its own
//                         until the GPU has finished it, as `whole`, median
//                         over 300 frames — goal at most 8 ms
//              The machine has no GPU: Chromium draws in software, so `whole`
//              is far above what a phone's GPU needs.
//   save       the five event dates changed and saved from the page: from
//              the press of Save until the server has acknowledged all five
//              writes (the page's own timing of the requests) — goal at most
//              100 ms, median of several saves; the time until the page shows
//              "Saved" (a frame later) is printed beside it
//
// Prints each figure with its goal. Timing goals are never a failure: the
// script exits 0 when it measured everything, 1 only when it could not.
// It also saves the main sky it measured as artifacts/bench/main-sky.png
// (with --docs NAME, as docs/NAME.png too, for the README). --starts-only
// measures the start-up figures alone (download, first, tasks).
//   node tests/bench/web_bench.mjs [--runs N] [--traces N] [--docs NAME] [--starts-only]
import { copyFileSync, createReadStream, existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, newPage, repoRoot } from '../e2e/lib/browser.mjs';
import { framesUntil, logIn, openApp, realSkyNight, run, startAppServer } from '../e2e/lib/app.mjs';
import { startTasks, traceColdStart, untilFirstFrame } from './lib/trace.mjs';

const runsArg = process.argv.indexOf('--runs');
const runs = (runsArg > 0 && Number(process.argv[runsArg + 1])) || 5;
const tracesArg = process.argv.indexOf('--traces');
const traces = (tracesArg > 0 && Number(process.argv[tracesArg + 1])) || 3;
const startsOnly = process.argv.includes('--starts-only');
const docsArg = process.argv.indexOf('--docs');
const docsName = docsArg > 0 ? process.argv[docsArg + 1] : null;
const FRAMES = 300;
const ROUNDS = 10;  // whole frames and yardstick redraws, alternating, FRAMES / ROUNDS each a round
const goals = { downloadMB: 0.5, firstFrameMs: 300, startWorkMs: 16, frameMs: 8, ratio: 0.25, drawCalls: 10, saveMs: 100 };
// The phone the app is made for: 1080 x 1920 device pixels, portrait (as
// openApp's pages are).
const phone = { viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];

const missed = [];
function report(label, value, unit, goal) {
  const ok = value <= goal;
  if (!ok) missed.push(label);
  const digits = unit === 'MB' ? 3 : unit === 'x' ? 3 : unit === 'ms' && value < 100 ? 2 : 0;
  console.log(`${label.padEnd(58)} ${value.toFixed(digits).padStart(9)} ${unit.padEnd(3)} (goal <= ${goal} ${unit}) ${ok ? 'ok' : 'GOAL MISSED'}`);
}

/** Fails the benchmark as not measured: something it needs is missing. */
function unmeasured(what) {
  throw new Error(`web_bench: could not measure: ${what}`);
}

/**
 * One cold start in a fresh context: the responses asked for before the first
 * frame, and the time from navigation to it. Requests are placed against the
 * first frame on the wall clock (CDP's wallTime against the page's time origin
 * plus its first-frame mark), so a request made after the frame is left out
 * even when it was made in the same millisecond's batch of events.
 */
async function coldStart(browser, server) {
  const context = await browser.newContext(phone);
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const requests = new Map();
    cdp.on('Network.requestWillBeSent', (e) => {
      requests.set(e.requestId, { url: e.request.url, sentMs: e.wallTime * 1000, bytes: 0, done: false, encoding: '' });
    });
    cdp.on('Network.responseReceived', (e) => {
      const r = requests.get(e.requestId);
      if (!r) return;
      const headers = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
      r.encoding = headers['content-encoding'] ?? '';
      r.status = e.response.status;
    });
    const finish = (e, failed) => {
      const r = requests.get(e.requestId);
      if (r) Object.assign(r, { bytes: failed ? 0 : e.encodedDataLength, done: true, failed });
    };
    cdp.on('Network.loadingFinished', (e) => finish(e, false));
    cdp.on('Network.loadingFailed', (e) => finish(e, true));

    // ?nosw: no service worker, whose install would fetch the whole app again.
    await page.goto(`${server.url}/?nosw`);
    const shown = await untilFirstFrame(cdp).catch(() => null);
    if (shown === null) unmeasured('the app reports no first frame (window.asterism.firstFrameMs)');
    const { firstFrameMs, firstFrameWallMs, ended, work, frames, frameWhat, stars } = await page.evaluate(() => ({
      firstFrameMs: window.asterism.firstFrameMs,
      firstFrameWallMs: performance.timeOrigin + window.asterism.firstFrameMs,
      ended: document.body.classList.contains('ended') && document.getElementById('status').textContent,
      work: window.asterism.startWork?.() ?? [],
      frames: window.asterism.firstFrameTimes ?? [],
      frameWhat: window.asterism.firstFrameWhat ?? [],
      stars: window.asterism.stats().stars,
    }));
    if (!(stars > 0)) unmeasured('the first frame the page reported has no stars');
    if (ended) unmeasured(`the app stopped at start: ${ended}`);
    const before = [...requests.values()].filter((r) => r.sentMs <= firstFrameWallMs);
    // Responses still arriving at the first frame are counted in full.
    for (const deadline = Date.now() + 30000; before.some((r) => !r.done); await page.waitForTimeout(50)) {
      if (Date.now() > deadline) unmeasured(`responses never finished: ${before.filter((r) => !r.done).map((r) => r.url).join(', ')}`);
    }
    // A cold start has no session: the page's question whether one is kept
    // (GET /session) is answered 401, as it should be.
    const failed = before.filter((r) => r.failed || (r.status >= 400 && !(r.status === 401 && new URL(r.url).pathname === '/session')));
    if (failed.length) unmeasured(`requests failed before the first frame: ${failed.map((r) => `${r.url} ${r.status ?? 'failed'}`).join(', ')}`);
    // The longest piece of work on the way: a hand-over, the start, a frame.
    const pieces = [...work, ...frames.map((ms, i) => ({ what: `frame ${i + 1}${frameWhat[i] ? ` (${frameWhat[i]})` : ''}`, ms }))];
    const longest = pieces.reduce((a, b) => (b.ms > a.ms ? b : a), { what: 'nothing', ms: 0 });
    return { firstFrameMs, files: before, later: requests.size - before.length, longest };
  } finally {
    await context.close();
  }
}

/** Median CPU time of the host's frames and the display interval, in the display loop. */
async function displayLoopFrames(browser, server) {
  const page = await openApp(browser, server, { query: 'nosw' });
  try {
    await logIn(page);
    await page.waitForFunction(() => window.asterism.stats().stars > 8000 && window.asterism.stats().elements > 100, null, { timeout: 30000 })
      .catch(() => unmeasured('the main sky did not come up after logging in'));
    await page.waitForTimeout(1000);
    // Exactly the next FRAMES display frames: their intervals, then the
    // host's own times of the same frames.
    const intervals = await page.evaluate((n) => new Promise((resolve) => {
      const out = [];
      let last = null;
      const step = (t) => {
        if (last !== null) out.push(t - last);
        last = t;
        if (out.length < n) requestAnimationFrame(step);
        else resolve(out);
      };
      requestAnimationFrame(step);
    }), FRAMES);
    const cpu = (await page.evaluate(() => window.asterism.frameTimes())).slice(-FRAMES);
    if (cpu.length < FRAMES) unmeasured(`the host kept ${cpu.length} frame times, not ${FRAMES}`);
    const stats = await page.evaluate(() => {
      const sky = document.getElementById('sky');
      return { ...window.asterism.stats(), width: sky.width, height: sky.height };
    });
    return { cpu, intervals, stats, errors: page.errors };
  } finally {
    await page.context().close();
  }
}

/** A static server for the yardstick's package folder, on a loopback port. */
function serveYardstick() {
  const root = path.join(repoRoot, 'node_modules', 'd3-celestial');
  if (!existsSync(path.join(root, 'demo', 'viewer.html'))) unmeasured('the yardstick is not installed (npm package d3-celestial)');
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
    if (!file.startsWith(root + path.sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() }));
  });
}

/** The yardstick's own viewer on the phone page, drawn once it has its data. */
async function openYardstick(browser, yardstick) {
  const page = await newPage(browser, { phone: true });
  await page.goto(`${yardstick.url}/demo/viewer.html`);
  await page.waitForLoadState('networkidle');
  await page.waitForFunction(() => window.Celestial && document.querySelector('#celestial-map canvas'), null, { timeout: 30000 })
    .catch(() => unmeasured('the yardstick viewer drew no canvas'));
  await page.waitForTimeout(500);
  return page;
}

/** `n` frames of each, timed until drawn: the app's whole frame and the yardstick's full redraw. */
async function timeAppFrames(page, n) {
  return page.evaluate((count) => {
    const gl = document.getElementById('sky').getContext('webgl2');
    const pixel = new Uint8Array(4);
    const sync = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    sync();
    const out = [];
    for (let i = 0; i < count; ++i) {
      const t0 = performance.now();
      const ptr = Module.ccall('asterism_run', 'number', ['string'], ['frame']);
      const text = Module.UTF8ToString(ptr);
      Module._free(ptr);
      if (!/ 0 failed\n$/.test(text) || /error/.test(text)) return { error: text };
      sync();
      out.push(performance.now() - t0);
    }
    return { frames: out, stats: window.asterism.stats() };
  }, n);
}

async function timeYardstick(page, n) {
  return page.evaluate((count) => {
    const canvas = document.querySelector('#celestial-map canvas');
    const ctx = canvas.getContext('2d');
    const sync = () => ctx.getImageData(0, 0, 1, 1);
    sync();
    const out = [];
    for (let i = 0; i < count; ++i) {
      const t0 = performance.now();
      window.Celestial.redraw();
      sync();
      out.push(performance.now() - t0);
    }
    return { frames: out, width: canvas.width, height: canvas.height };
  }, n);
}

/**
 * The app's whole frames and the yardstick's redraws in one browser,
 * alternating in rounds so that both meet the same machine load.
 */
async function sideBySide(browser, server, yardstick) {
  const app = await openApp(browser, server, { driven: true, query: 'nosw' });
  const yard = await openYardstick(browser, yardstick);
  try {
    await logIn(app);
    await framesUntil(app, 'scene', '1');
    await run(app, 'frames 30');
    const shot = await app.screenshot();
    const whole = [], redraw = [];
    let stats = null, canvas = null;
    const per = Math.max(1, Math.round(FRAMES / ROUNDS));
    for (let r = 0; r < ROUNDS; ++r) {
      const a = await timeAppFrames(app, per);
      if (a.error) unmeasured(`a driven frame failed: ${a.error}`);
      whole.push(...a.frames);
      stats = a.stats;
      const y = await timeYardstick(yard, per);
      redraw.push(...y.frames);
      canvas = `${y.width} x ${y.height}`;
    }
    return { whole, redraw, stats, canvas, shot, errors: [...app.errors, ...yard.errors] };
  } finally {
    await app.context().close();
    await yard.context().close();
  }
}

/** Whole frames of the main sky with a place set, at night, once the ground's picture is drawn. */
async function realSkyFrames(browser, server) {
  const page = await openApp(browser, server, { driven: true, query: 'nosw' });
  try {
    await logIn(page);
    await framesUntil(page, 'scene', '1');
    const file = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky-night'), realSkyNight);
    if (file.status !== 0) unmeasured(`the real sky at night did not come up: ${file.output}`);
    // The ground's picture loads in its own time; until then it is not drawn.
    let stats = null;
    for (let i = 0; i < 300 && !(stats?.sprites >= 1); ++i) {
      await run(page, 'frames 2');
      await page.waitForTimeout(10);
      stats = await page.evaluate(() => window.asterism.stats());
    }
    if (!(stats?.sprites >= 1)) unmeasured('the real sky at night never drew its ground');
    await run(page, 'frames 30');
    const a = await timeAppFrames(page, FRAMES);
    if (a.error) unmeasured(`a driven frame of the real sky failed: ${a.error}`);
    return { frames: a.frames, stats: a.stats, errors: page.errors };
  } finally {
    await page.context().close();
  }
}

/**
 * Saves of the five event dates in the display loop: for each, the time from
 * the press of Save to the last of the five writes' answers, and to "Saved".
 */
async function eventSaves(browser, server, saves = 7) {
  const page = await openApp(browser, server, { query: 'nosw', deviceScaleFactor: 1 });
  try {
    await logIn(page);
    const first = page.locator('input[aria-label="Event 1 date"]');
    await first.waitFor({ state: 'attached', timeout: 30000 }).catch(() => unmeasured('the main sky has no event dates'));
    const out = [];
    for (let i = 0; i < saves; ++i) {
      const times = await page.evaluate(async (run) => {
        const fields = [...Array(5)].map((_, k) => document.querySelector(`input[aria-label="Event ${k + 1} date"]`));
        const save = document.querySelector('button[aria-label="Save the event dates"]');
        const status = document.querySelector('.save-status');
        if (fields.some((f) => !f) || !save || !status) return { error: 'the event list lacks its fields, Save or its status' };
        for (const [k, f] of fields.entries()) {
          f.value = `run ${run}: date ${k + 1}`;
          f.dispatchEvent(new Event('input'));
        }
        // The typing reaches the app with its next frame.
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        performance.clearResourceTimings();
        const t0 = performance.now();
        save.click();
        for (const deadline = t0 + 10000; status.textContent !== 'Saved'; await new Promise((r) => setTimeout(r, 1))) {
          if (performance.now() > deadline) return { error: `no "Saved" within 10 s (status: "${status.textContent}")` };
        }
        const saved = performance.now() - t0;
        const writes = performance.getEntriesByType('resource').filter((e) => /\/db\//.test(e.name));
        if (writes.length !== 5) return { error: `${writes.length} writes, not 5` };
        return { acknowledged: Math.max(...writes.map((e) => e.responseEnd)) - t0, saved };
      }, i);
      if (times.error) unmeasured(`a save of the event dates: ${times.error}`);
      out.push(times);
    }
    return out;
  } finally {
    await page.context().close();
  }
}

let server, browser, yardstick;
let exitCode = 0;
try {
  server = await startAppServer();
  browser = await launchBrowser();

  console.log(`asterism web benchmark (headless Chromium, software GL, loopback; ${runs} cold starts)`);
  // Software GL shares the machine's cores with whatever else runs: the
  // times mean little without the load they were taken under.
  const load = () => os.loadavg().map((x) => x.toFixed(1)).join(', ');
  console.log(`  machine: ${os.cpus().length} cores, load average ${load()} (1, 5, 15 min)`);
  const starts = [];
  for (let i = 0; i < runs; ++i) starts.push(await coldStart(browser, server));
  const first = starts[0];
  const bytes = first.files.reduce((s, r) => s + r.bytes, 0);
  for (const r of first.files.sort((a, b) => b.bytes - a.bytes)) {
    console.log(`  ${new URL(r.url).pathname.padEnd(28)} ${String(r.bytes).padStart(8)} bytes ${r.encoding || 'identity'}`);
  }
  console.log(`  (${first.later} more requests after the first frame, not counted)`);
  report('download before the first frame with stars (compressed)', bytes / 1e6, 'MB', goals.downloadMB);
  const firsts = starts.map((s) => s.firstFrameMs);
  report(`navigation to the first frame with stars (median of ${runs})`, median(firsts), 'ms', goals.firstFrameMs);
  console.log(`  cold starts: ${firsts.map((f) => f.toFixed(0)).join(', ')} ms`);
  const longest = starts.map((s) => s.longest).reduce((a, b) => (b.ms > a.ms ? b : a));
  report('longest work holding the page before it, wall (worst start)', longest.ms, 'ms', goals.startWorkMs);
  console.log(`  the longest: ${longest.what}; per start: ${starts.map((s) => `${s.longest.ms.toFixed(1)} (${s.longest.what})`).join(', ')}`);

  const traced = [];
  for (let i = 0; i < traces; ++i) {
    const start = await traceColdStart(browser, server);
    const tasks = startTasks(start);
    if (!tasks.length) unmeasured('a traced start has no tasks on the page\'s main thread');
    const after = startTasks(start, start.toolsMs).filter((t) => t.atMs > start.firstFrameMs);
    traced.push({
      firstFrameMs: start.firstFrameMs, toolsMs: start.toolsMs, longest: tasks[0],
      longestOwn: tasks.reduce((a, b) => (b.pageCpuMs > a.pageCpuMs ? b : a)),
      longestWall: tasks.reduce((a, b) => (b.wallMs > a.wallMs ? b : a)), after: after[0],
    });
  }
  const worstOwn = traced.map((t) => t.longestOwn).reduce((a, b) => (b.pageCpuMs > a.pageCpuMs ? b : a));
  report(`longest task before it, the page's CPU (trace, worst of ${traces})`, worstOwn.pageCpuMs, 'ms', goals.startWorkMs);
  console.log(`  the longest: ${worstOwn.what}, at ${worstOwn.atMs.toFixed(0)} ms, cpu ${worstOwn.cpuMs.toFixed(1)} ms with the browser's own share, wall ${worstOwn.wallMs.toFixed(1)} ms`);
  // The browser's own share: loading and committing the navigation, and the
  // software compositor's read-back of the canvas at a commit (its first is
  // slow: the system faults in fresh shared memory for the copy).
  const worstTask = traced.map((t) => t.longest).reduce((a, b) => (b.cpuMs > a.cpuMs ? b : a));
  console.log(`  longest task before it with the browser's own share (navigation, the compositor's read-back): ${worstTask.cpuMs.toFixed(1)} ms cpu, ` +
    `${worstTask.what}, at ${worstTask.atMs.toFixed(0)} ms`);
  for (const t of traced) {
    console.log(`  traced start (first frame at ${t.firstFrameMs.toFixed(0)} ms): cpu ${t.longest.cpuMs.toFixed(1)} ms (wall ${t.longest.wallMs.toFixed(1)}) ` +
      `${t.longest.what}; the page's own at most ${t.longestOwn.pageCpuMs.toFixed(1)} ms; longest in wall time ${t.longestWall.wallMs.toFixed(1)} ms (cpu ${t.longestWall.cpuMs.toFixed(1)}) ${t.longestWall.what}`);
    if (t.after) {
      console.log(`    after it, until the page's tools were up (at ${t.toolsMs.toFixed(0)} ms): cpu ${t.after.cpuMs.toFixed(1)} ms ` +
        `(wall ${t.after.wallMs.toFixed(1)}) ${t.after.what}`);
    }
  }
  if (!startsOnly) {
    const loop = await displayLoopFrames(browser, server);
    const s = loop.stats;
    console.log(`  main sky: ${s.width} x ${s.height} device px, ${s.stars} stars, ${s.drawCalls} draw calls, ${s.elements} page elements`);
    if (s.width !== 1080 || s.height !== 1920) unmeasured(`the sky canvas is ${s.width} x ${s.height}, not 1080 x 1920`);

    yardstick = await serveYardstick();
    const side = await sideBySide(browser, server, yardstick);
    const wholeMs = median(side.whole), yardMs = median(side.redraw);
    report(`main sky frame, whole, to the GPU's end (median of ${side.whole.length})`, wholeMs, 'ms', goals.frameMs);
    console.log(`  whole: p95 ${percentile(side.whole, 0.95).toFixed(2)} ms, max ${Math.max(...side.whole).toFixed(2)} ms`);
    console.log(`  yardstick (d3-celestial's viewer, full redraw of its ${side.canvas} canvas, alternating): ` +
      `median ${yardMs.toFixed(2)} ms, p95 ${percentile(side.redraw, 0.95).toFixed(2)} ms`);
    report('whole frame / yardstick redraw', wholeMs / yardMs, 'x', goals.ratio);
    report('draw calls in a main-sky frame', side.stats.drawCalls, 'calls', goals.drawCalls);
    console.log(`  draw list: ${side.stats.items} items, ${side.stats.lineItems} line sets in ${side.stats.lineCalls} call(s), ` +
      `${side.stats.uploads} uploads in the frame`);
    const real = await realSkyFrames(browser, server);
    report(`main sky with a place, at night, whole (median of ${real.frames.length})`,
      median(real.frames), 'ms', goals.frameMs);
    console.log(`  real sky: p95 ${percentile(real.frames, 0.95).toFixed(2)} ms, max ${Math.max(...real.frames).toFixed(2)} ms, ` +
      `${real.stats.drawCalls} draw calls, ${real.stats.sprites} sprite(s)`);
    const shotDir = path.join(repoRoot, 'artifacts', 'bench');
    mkdirSync(shotDir, { recursive: true });
    const shotFile = path.join(shotDir, 'main-sky.png');
    writeFileSync(shotFile, side.shot);
    console.log(`  the main sky measured: ${path.relative(repoRoot, shotFile)}`);
    if (docsName) {
      copyFileSync(shotFile, path.join(repoRoot, 'docs', `${docsName}.png`));
      console.log(`  and docs/${docsName}.png`);
    }

    report(`main sky frame, host CPU (median of ${FRAMES})`, median(loop.cpu), 'ms', goals.frameMs);
    console.log(`  cpu: p95 ${percentile(loop.cpu, 0.95).toFixed(2)} ms, max ${Math.max(...loop.cpu).toFixed(2)} ms`);
    console.log(`  display interval: median ${median(loop.intervals).toFixed(2)} ms, p95 ${percentile(loop.intervals, 0.95).toFixed(2)} ms`);
    const errors = [...loop.errors, ...side.errors, ...real.errors];
    if (errors.length) console.log(`  page errors: ${errors.map(String).join('; ')}`);
    const saves = await eventSaves(browser, server);
    report(`five event dates saved, acknowledged (median of ${saves.length})`, median(saves.map((x) => x.acknowledged)), 'ms', goals.saveMs);
    console.log(`  acknowledged: ${saves.map((x) => x.acknowledged.toFixed(0)).join(', ')} ms; "Saved" shown: median ${median(saves.map((x) => x.saved)).toFixed(0)} ms`);
  }
  console.log(`  load average at the end: ${load()}`);
  console.log(missed.length ? `goals missed: ${missed.join('; ')}` : 'every goal met');
} catch (error) {
  console.error(error.message ?? error);
  exitCode = 1;
} finally {
  await browser?.close();
  await server?.stop();
  yardstick?.close();
}
process.exit(exitCode);
