// Benchmark of the browser app in headless Chromium on loopback, against the
// real server and the built app (build/web/dist, precompressed by `make`):
//
//   download   every response the page asked for before its first drawn
//              frame, as sent (compressed, headers included) — goal at most
//              1.5 MB; what is asked for later (pictures, the service
//              worker's cache) does not count
//   first      navigation to the first drawn frame — goal at most 1.5 s
//              (median of cold starts, each in a fresh browser profile)
//   frame      frames of the main sky at 1080 x 1920 device pixels with
//              every star to magnitude 6.5, median over 300 frames — goal at
//              most 8 ms. Three views of a frame are printed:
//                cpu      the host's own time in a frame of the display loop
//                         (engine, DOM sync, GL calls issued)
//                whole    a frame run on its own (driven mode) until the GPU
//                         has finished drawing it: the frame's full cost
//                display  the interval between display frames while the
//                         app runs (capped by the refresh rate)
//              The goal is compared with `whole` and `cpu`. The machine has
//              no GPU: Chromium draws in software, so `whole` is far above
//              what a phone's GPU needs; `cpu` is what the app itself spends.
//   save       the five event dates changed and saved from the page: from
//              the press of Save until the server has acknowledged all five
//              writes (the page's own timing of the requests) — goal at most
//              100 ms, median of several saves; the time until the page shows
//              "Saved" (a frame later) is printed beside it
//
// Prints each figure with its goal. Timing goals are never a failure: the
// script exits 0 when it measured everything, 1 only when it could not.
//   node tests/bench/web_bench.mjs [--runs N]
import { launchBrowser } from '../e2e/lib/browser.mjs';
import { framesUntil, logIn, openApp, run, startAppServer } from '../e2e/lib/app.mjs';

const runsArg = process.argv.indexOf('--runs');
const runs = (runsArg > 0 && Number(process.argv[runsArg + 1])) || 5;
const FRAMES = 300;
const goals = { downloadMB: 1.5, firstFrameMs: 1500, frameMs: 8, saveMs: 100 };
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
  const digits = unit === 'MB' ? 3 : unit === 'ms' && value < 100 ? 2 : 0;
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
    await page.waitForFunction(() => window.asterism && window.asterism.firstFrameMs !== null, null, { timeout: 30000 })
      .catch(() => unmeasured('the app reports no first frame (window.asterism.firstFrameMs)'));
    const { firstFrameMs, firstFrameWallMs, ended } = await page.evaluate(() => ({
      firstFrameMs: window.asterism.firstFrameMs,
      firstFrameWallMs: performance.timeOrigin + window.asterism.firstFrameMs,
      ended: document.body.classList.contains('ended') && document.getElementById('status').textContent,
    }));
    if (ended) unmeasured(`the app stopped at start: ${ended}`);
    const before = [...requests.values()].filter((r) => r.sentMs <= firstFrameWallMs);
    // Responses still arriving at the first frame are counted in full.
    for (const deadline = Date.now() + 30000; before.some((r) => !r.done); await page.waitForTimeout(50)) {
      if (Date.now() > deadline) unmeasured(`responses never finished: ${before.filter((r) => !r.done).map((r) => r.url).join(', ')}`);
    }
    const failed = before.filter((r) => r.failed || r.status >= 400);
    if (failed.length) unmeasured(`requests failed before the first frame: ${failed.map((r) => `${r.url} ${r.status ?? 'failed'}`).join(', ')}`);
    return { firstFrameMs, files: before, later: requests.size - before.length };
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

/**
 * Frames run one at a time in driven mode, each followed by a one-pixel read
 * of the canvas, which waits until the GPU has drawn everything before it.
 */
async function wholeFrames(browser, server) {
  const page = await openApp(browser, server, { driven: true, query: 'nosw' });
  try {
    await logIn(page);
    await framesUntil(page, 'scene', '1');
    await run(page, 'frames 30');
    const times = await page.evaluate((n) => {
      const gl = document.getElementById('sky').getContext('webgl2');
      if (!gl) return null;
      const pixel = new Uint8Array(4);
      const readOne = (g) => g.readPixels(0, 0, 1, 1, g.RGBA, g.UNSIGNED_BYTE, pixel);
      const sync = () => readOne(gl);
      // The floor of this GL: a frame that only clears a canvas of the same
      // size (a context of its own, leaving the app's state alone).
      const bare = document.createElement('canvas');
      bare.width = gl.drawingBufferWidth;
      bare.height = gl.drawingBufferHeight;
      const g2 = bare.getContext('webgl2');
      const floor = [];
      for (let i = 0; g2 && i < 60; ++i) {
        const t0 = performance.now();
        g2.clearColor(0, 0, 0, 1);
        g2.clear(g2.COLOR_BUFFER_BIT);
        readOne(g2);
        floor.push(performance.now() - t0);
      }
      sync();
      const out = [];
      for (let i = 0; i < n; ++i) {
        const t0 = performance.now();
        const ptr = Module.ccall('asterism_run', 'number', ['string'], ['frame']);
        const text = Module.UTF8ToString(ptr);
        Module._free(ptr);
        if (!/ 0 failed\n$/.test(text) || /error/.test(text)) return { error: text };
        sync();
        out.push(performance.now() - t0);
      }
      return { frames: out, floor };
    }, FRAMES);
    if (!times) unmeasured('the sky canvas gives no WebGL2 context to read back');
    if (times.error) unmeasured(`a driven frame failed: ${times.error}`);
    return times;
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

let server, browser;
let exitCode = 0;
try {
  server = await startAppServer();
  browser = await launchBrowser();

  console.log(`asterism web benchmark (headless Chromium, software GL, loopback; ${runs} cold starts)`);
  const starts = [];
  for (let i = 0; i < runs; ++i) starts.push(await coldStart(browser, server));
  const first = starts[0];
  const bytes = first.files.reduce((s, r) => s + r.bytes, 0);
  for (const r of first.files.sort((a, b) => b.bytes - a.bytes)) {
    console.log(`  ${new URL(r.url).pathname.padEnd(28)} ${String(r.bytes).padStart(8)} bytes ${r.encoding || 'identity'}`);
  }
  console.log(`  (${first.later} more requests after the first frame, not counted)`);
  report('download before the first frame (compressed)', bytes / 1e6, 'MB', goals.downloadMB);
  const firsts = starts.map((s) => s.firstFrameMs);
  report(`navigation to the first frame (median of ${runs})`, median(firsts), 'ms', goals.firstFrameMs);
  console.log(`  cold starts: ${firsts.map((f) => f.toFixed(0)).join(', ')} ms`);

  const loop = await displayLoopFrames(browser, server);
  const s = loop.stats;
  console.log(`  main sky: ${s.width} x ${s.height} device px, ${s.stars} stars, ${s.drawCalls} draw calls, ${s.elements} page elements`);
  if (s.width !== 1080 || s.height !== 1920) unmeasured(`the sky canvas is ${s.width} x ${s.height}, not 1080 x 1920`);
  const { frames: whole, floor } = await wholeFrames(browser, server);
  report(`main sky frame, whole, to the GPU's end (median of ${FRAMES})`, median(whole), 'ms', goals.frameMs);
  console.log(`  whole: p95 ${percentile(whole, 0.95).toFixed(2)} ms, max ${Math.max(...whole).toFixed(2)} ms;` +
    ` a frame that only clears a canvas this size takes ${floor.length ? median(floor).toFixed(2) : '?'} ms on this GL`);
  report(`main sky frame, host CPU (median of ${FRAMES})`, median(loop.cpu), 'ms', goals.frameMs);
  console.log(`  cpu: p95 ${percentile(loop.cpu, 0.95).toFixed(2)} ms, max ${Math.max(...loop.cpu).toFixed(2)} ms`);
  console.log(`  display interval: median ${median(loop.intervals).toFixed(2)} ms, p95 ${percentile(loop.intervals, 0.95).toFixed(2)} ms`);
  if (loop.errors.length) console.log(`  page errors: ${loop.errors.map(String).join('; ')}`);
  const saves = await eventSaves(browser, server);
  report(`five event dates saved, acknowledged (median of ${saves.length})`, median(saves.map((x) => x.acknowledged)), 'ms', goals.saveMs);
  console.log(`  acknowledged: ${saves.map((x) => x.acknowledged.toFixed(0)).join(', ')} ms; "Saved" shown: median ${median(saves.map((x) => x.saved)).toFixed(0)} ms`);
  console.log(missed.length ? `goals missed: ${missed.join('; ')}` : 'every goal met');
} catch (error) {
  console.error(error.message ?? error);
  exitCode = 1;
} finally {
  await browser?.close();
  await server?.stop();
}
process.exit(exitCode);
