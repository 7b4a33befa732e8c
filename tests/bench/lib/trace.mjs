// A cold start of the app under Chromium's performance trace, and the tasks
// the page's main thread ran on the way to its first frame with the stars
// drawn: what the page's own timings cannot see (parsing and running its
// scripts, style and layout, the compositor's commit, the browser's own work
// between them), each with its wall time and the thread's own CPU time in it
// (on a loaded machine a task's wall time is mostly time it waited for a core).
// (gpu: the compositor's read-back of the WebGL canvas, which a software
// compositor does in every commit that shows a new picture of it.)
const CATEGORIES = ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'loading', 'gpu'];

// Chromium's phone page, as the benchmark's cold starts use.
const PHONE = { viewport: { width: 360, height: 640 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

/**
 * Waits for the page's first frame with the stars drawn (window.asterism.ready)
 * and resolves to its time (ms from navigation), or null when the app stopped
 * without one. A plain evaluation over the page's own DevTools session:
 * Playwright's waiting helpers first put its own scripts into the page, whose
 * parse (10-15 ms of the main thread's CPU) would be a start-up task of the
 * benchmark's, not the app's.
 */
export async function untilFirstFrame(cdp, timeoutMs = 30000) {
  const { result, exceptionDetails } = await cdp.send('Runtime.evaluate', {
    expression: `new Promise((resolve, reject) => {
      const late = setTimeout(() => reject(new Error('no first frame in ${timeoutMs} ms')), ${timeoutMs});
      const wait = () => {
        if (!window.asterism) return setTimeout(wait, 10);
        window.asterism.ready.then(() => { clearTimeout(late); resolve(window.asterism.firstFrameMs); });
      };
      wait();
    })`,
    awaitPromise: true,
    returnByValue: true,
  });
  if (exceptionDetails) throw new Error(`the page's first frame: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
  return result.value ?? null;
}

/**
 * One cold start in a fresh context (?nosw), traced until the page's tools
 * are up after the first frame: the trace's events, the page's first frame
 * and the moment its tools were up (ms from navigation).
 */
export async function traceColdStart(browser, server, { context: contextOptions = PHONE } = {}) {
  const context = await browser.newContext(contextOptions);
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await browser.startTracing(page, { categories: CATEGORIES });
    let traced = false;
    try {
      await page.goto(`${server.url}/?nosw`);
      if ((await untilFirstFrame(cdp)) === null) throw new Error('the app stopped without a first frame');
      const toolsMs = await page.evaluate(() => Promise.resolve(window.asterism.tools).then(() => performance.now()));
      // The task that ran the last tool may run on past it (the page settles,
      // the compositor commits): the trace ends after it.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      const firstFrameMs = await page.evaluate(() => window.asterism.firstFrameMs);
      const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
      traced = true;
      return { events, firstFrameMs, toolsMs };
    } finally {
      if (!traced) await browser.stopTracing().catch(() => {});
    }
  } finally {
    await context.close();
  }
}

// The pieces of work a task is named by (the outermost of them in it).
const WORK = new Set([
  'EvaluateScript', 'FunctionCall', 'v8.compile', 'ParseHTML', 'ParseAuthorStyleSheet', 'UpdateLayoutTree', 'Layout',
  'PrePaint', 'Paint', 'Layerize', 'Commit', 'MajorGC', 'MinorGC', 'DocumentLoader::CommitNavigation',
  'DocumentLoader::StartLoadingResponse', 'ResourceReceivedData', 'EventDispatch', 'HitTest',
]);

const NAVIGATION = new Set(['DocumentLoader::CommitNavigation', 'DocumentLoader::StartLoadingResponse']);
const PAGE_WORK = new Set([
  'EvaluateScript', 'FunctionCall', 'v8.compile', 'ParseAuthorStyleSheet', 'UpdateLayoutTree', 'Layout', 'Paint', 'EventDispatch',
]);

function describe(e) {
  const d = e.args?.data ?? e.args?.beginData ?? {};
  const file = d.url ? d.url.replace(/[?#].*$/, '').replace(/^.*\//, '') : '';
  if (e.name === 'FunctionCall') return `${d.functionName || '(function)'}${file ? ` (${file})` : ''}`;
  if (e.name === 'EvaluateScript') return `script ${file || '(inline)'}`;
  if (e.name === 'EventDispatch') return `event ${d.type ?? ''}`.trim();
  return e.name;
}

/**
 * The page's main-thread tasks that began from navigation to `untilMs` (ms
 * from navigation; default: the first frame), longest in CPU time first:
 * { cpuMs, pageCpuMs, wallMs, atMs (from navigation), what } where
 * `pageCpuMs` leaves out the browser's own share (see browserOwn) and `what`
 * names the largest pieces of work in it, by CPU time.
 */
export function startTasks({ events, firstFrameMs }, untilMs = firstFrameMs) {
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
    .map((e) => `${e.pid}:${e.tid}`));
  // The app's renderer: the main thread that ran the page's scripts.
  const ours = events.find((e) => e.name === 'EvaluateScript' && /\/page\.js/.test(e.args?.data?.url ?? '') && mains.has(`${e.pid}:${e.tid}`));
  if (!ours) throw new Error('trace: no main thread ran the page\'s scripts');
  const onMain = events.filter((e) => e.pid === ours.pid && e.tid === ours.tid);
  const navStart = onMain.filter((e) => e.name === 'navigationStart' && e.ts <= ours.ts).map((e) => e.ts).sort((a, b) => b - a)[0];
  if (navStart === undefined) throw new Error('trace: no navigationStart on the page\'s main thread');
  const until = navStart + untilMs * 1000;
  const spans = onMain.filter((e) => e.ph === 'X' && e.dur > 0);
  const inside = (outer, e) => e !== outer && e.ts >= outer.ts && e.ts + e.dur <= outer.ts + outer.dur;
  let tasks = spans.filter((e) => e.name === 'ThreadControllerImpl::RunTask');
  if (!tasks.length) tasks = spans.filter((e) => e.name === 'RunTask');
  tasks = tasks.filter((t) => t.ts <= until && t.ts + t.dur >= navStart);
  // A task run inside another (a nested run loop) counts with the outer one.
  tasks = tasks.filter((t) => !tasks.some((o) => inside(o, t)));
  const work = spans.filter((e) => WORK.has(e.name));
  const readBacks = spans.filter((e) => e.name === 'GLES2::ReadPixels');
  const cpu = (e) => (e.tdur ?? e.dur) / 1000;
  const name = (p) => {
    const back = p.name === 'Commit' ? readBacks.filter((r) => inside(p, r)).reduce((sum, r) => sum + cpu(r), 0) : 0;
    return `${describe(p)} ${cpu(p).toFixed(1)}${back >= 0.5 ? ` (the canvas read back ${back.toFixed(1)})` : ''}`;
  };
  // The browser's own share of a task, which no page can change: loading and
  // committing the navigation (less any of the page's work run within it),
  // and the software compositor reading the canvas back at a commit (a GPU
  // composites the canvas where it stands).
  const outermost = (list) => list.filter((p) => !list.some((q) => q !== p && inside(q, p)));
  const browserOwn = (t, parts) => parts.reduce((sum, p) => {
    if (NAVIGATION.has(p.name)) {
      const pages = outermost(parts.filter((q) => PAGE_WORK.has(q.name) && inside(p, q)));
      return sum + cpu(p) - pages.reduce((s, q) => s + cpu(q), 0);
    }
    if (p.name === 'Commit') return sum + readBacks.filter((r) => inside(p, r)).reduce((s, r) => s + cpu(r), 0);
    return sum;
  }, 0);
  return tasks.map((t) => {
    const parts = work.filter((e) => inside(t, e));
    const outer = outermost(parts);
    const named = [...outer].sort((a, b) => cpu(b) - cpu(a)).slice(0, 3).filter((p) => cpu(p) >= 0.5);
    return {
      cpuMs: cpu(t),
      pageCpuMs: Math.max(0, cpu(t) - browserOwn(t, outer)),
      wallMs: t.dur / 1000,
      atMs: (t.ts - navStart) / 1000,
      what: named.length ? named.map(name).join(' + ') : 'the browser\'s own work',
    };
  }).sort((a, b) => b.cpuMs - a.cpuMs);
}
