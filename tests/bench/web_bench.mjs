// Benchmark of the browser app in headless Chromium on loopback, against the
// real server and the built app (build/web/dist, precompressed by `make`):
//
//   download   everything fetched before the first drawn frame, as sent
//              (compressed) — goal at most 1.5 MB; pictures that load later
//              are not counted, since they are not fetched before it
//   first      navigation to the first drawn frame — goal at most 1.5 s
//              (median of cold starts, each in a fresh browser profile)
//   frame      median CPU time of a frame of the main sky at 1080 x 1920
//              device pixels with every star to magnitude 6.5, over 300
//              frames — goal at most 8 ms
//
// Prints each figure with its goal; exits 1 when a goal is missed.
//   node tests/bench/web_bench.mjs [--runs N]
import { launchBrowser } from '../e2e/lib/browser.mjs';
import { logIn, openApp, startAppServer } from '../e2e/lib/app.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 3;
const goals = { downloadBytes: 1.5e6, firstFrameMs: 1500, frameMs: 8 };

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];

const server = await startAppServer();
const browser = await launchBrowser();
let missed = 0;
const report = (label, value, unit, goal) => {
  const ok = value <= goal;
  if (!ok) ++missed;
  console.log(`${label.padEnd(44)} ${value.toFixed(unit === 'MB' ? 3 : 1).padStart(9)} ${unit.padEnd(3)} (goal <= ${goal} ${unit}) ${ok ? 'ok' : 'GOAL MISSED'}`);
};

try {
  // ---- cold starts: download and time to first frame ----
  const firsts = [];
  let download = null;
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext({ viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const requests = new Map();
    cdp.on('Network.requestWillBeSent', (e) => requests.set(e.requestId, { url: e.request.url, bytes: 0, done: false }));
    cdp.on('Network.loadingFinished', (e) => {
      const r = requests.get(e.requestId);
      if (r) Object.assign(r, { bytes: e.encodedDataLength, done: true, at: e.timestamp });
    });
    await page.goto(`${server.url}/?nosw`);
    await page.waitForFunction(() => window.asterism && window.asterism.firstFrameMs !== null, null, { timeout: 30000 });
    const first = await page.evaluate(() => window.asterism.firstFrameMs);
    firsts.push(first);
    if (i === 0) {
      // Everything asked for by the first frame: wait for those answers to land.
      await page.waitForTimeout(500);
      const before = [...requests.values()];
      download = { bytes: before.reduce((s, r) => s + r.bytes, 0), files: before.map((r) => `${new URL(r.url).pathname} ${r.bytes}`) };
    }
    await context.close();
  }
  console.log(`asterism web benchmark (headless Chromium, ${runs} cold starts)`);
  console.log(`  fetched before the first frame: ${download.files.join(', ')}`);
  report('download before the first frame (compressed)', download.bytes / 1e6, 'MB', goals.downloadBytes / 1e6);
  report(`navigation to first frame (median of ${runs})`, median(firsts), 'ms', goals.firstFrameMs);
  console.log(`  first frames: ${firsts.map((f) => f.toFixed(0)).join(', ')} ms`);

  // ---- the main sky's frames ----
  const page = await openApp(browser, server, { query: 'nosw' });
  await logIn(page);
  await page.waitForFunction(() => window.asterism.stats().stars > 8000 && window.asterism.stats().elements > 100, null, { timeout: 20000 });
  // Settle, then take the last 300 frames.
  await page.waitForTimeout(1000);
  await page.waitForFunction(() => window.asterism.frameTimes().length >= 600, null, { timeout: 30000 });
  const times = (await page.evaluate(() => window.asterism.frameTimes())).slice(-300);
  const stats = await page.evaluate(() => ({ ...window.asterism.stats(), size: [document.getElementById('sky').width, document.getElementById('sky').height] }));
  console.log(`  main sky: ${stats.size.join(' x ')} device px, ${stats.stars} stars, ${stats.drawCalls} draw calls, ${stats.elements} page elements`);
  report('frame of the main sky (median of 300)', median(times), 'ms', goals.frameMs);
  console.log(`  frames: p95 ${percentile(times, 0.95).toFixed(2)} ms, max ${Math.max(...times).toFixed(2)} ms`);
} finally {
  await browser.close();
  await server.stop();
}
process.exit(missed ? 1 : 0);
