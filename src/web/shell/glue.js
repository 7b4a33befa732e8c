// The page's side of the browser app, as small as the browser APIs allow:
// it fetches the data, starts the WebAssembly program, makes the DOM elements
// the program asks for and reports their events back, reads the orientation
// sensor, synthesises the two ambient sounds, and installs the service worker.
//
// window.asterism (for tests and the benchmark):
//   ready              a promise, resolved at the first drawn frame
//   tools              a promise, resolved once the page's tools (Find, the place,
//                      the time, the camera view) have started after it (or the
//                      app stopped without one)
//   firstFrameMs       milliseconds from navigation to the first drawn frame
//   run(text)          driven mode (?sim): runs scenario lines on the live app, resolves
//                      to their output (once the page has its scenes)
//   runFile(text, name) driven mode: runs a scenario file in a world of its own, as
//                      skysim does; resolves to {status, output} (skysim's exit status
//                      and its output lines)
//   frameTimes()       the last frames' durations in ms (CPU time of a frame)
//   stats()            {cameras, drawCalls, stars, elements, items, lineItems,
//                      lineCalls, uploads, sprites, spriteCells, spriteDiscs} of
//                      the last frame: items are the draw list's, lineItems its
//                      line sets, lineCalls the draw calls they took, spriteCells
//                      the sprites drawn only over what their picture shows,
//                      spriteDiscs those with their picture's middle drawn from
//                      its colours
//   element(name)      driven mode: the element of a script name (data-ui="ID")
//   startWork()        [{what, ms}]: how long the program's start and each
//                      data file's hand-over held the page
//   firstFrameTimes, firstFrameWhat  the host's frames up to the first drawn
//                      one: their times (ms) and what each did
//   driven             whether the page runs in driven mode
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const driven = params.has('sim');
  // The debug setting: ?debug in the address, or "asterism.debug" set to "on"
  // in the page's storage; it sends the app's debug lines to the console.
  const debugLog = params.has('debug') || (() => {
    try { return localStorage.getItem('asterism.debug') === 'on'; } catch { return false; }
  })();
  const ui = document.getElementById('ui');
  const skyLabels = document.getElementById('sky-labels');
  const status = document.getElementById('status');
  const statusText = status.querySelector('.status-text');

  // ---- data: fetched in parallel with the program ----
  // Kinds as WebHost::Data: scene files by build number, the catalogue 100,
  // the Milky Way's glow 101. The first frame (the login over the stars)
  // needs all but the main sky's scene, the largest file: it is fetched as
  // soon as that frame is up, while the person logs in.
  const dataFiles = [[0, 'data/scene0.json'], [100, 'data/catalogue.bin'], [101, 'data/milkyway.bin']];
  const laterFiles = [[1, 'data/scene1.json']];
  const download = ([kind, url]) =>
    fetch(url)
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return response.arrayBuffer();
      })
      .then((buffer) => ({ kind, url, buffer }), (error) => ({ kind, url, error: String(error.message || error) }));
  const downloads = dataFiles.map(download);
  let laterDownloads = null;
  const fetchLater = () => { laterDownloads ??= laterFiles.map(download); return laterDownloads; };

  let resolveReady;
  const ready = new Promise((resolve) => { resolveReady = resolve; });
  // Once the program has stopped (quit, or aborted by a fault) the page calls
  // it no more: an aborted one is dead, and what it would answer no longer holds.
  let ended = false;
  // Every data file handed to the program (or its failure): scenario lines
  // may name any scene.
  let resolveHandedOver;
  const handedOver = new Promise((resolve) => { resolveHandedOver = resolve; });

  // How long each piece of start-up work held the page (ms), for the
  // benchmark: the program's start and each data file's hand-over.
  const startWork = [];

  // Each piece of a hand-over is a task of its own (the program reads the
  // catalogue a section at a time), so the page draws and the program's
  // start-up frames run between them instead of waiting for all.
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  async function handOver(item) {
    await nextTask();
    let started = performance.now();
    let more = 0;
    if (item.error) {
      Module.ccall('asterism_data_failed', null, ['number', 'string'], [item.kind, item.error]);
    } else {
      const bytes = new Uint8Array(item.buffer);
      const ptr = Module._malloc(Math.max(1, bytes.length));
      Module.HEAPU8.set(bytes, ptr);
      more = Module._asterism_data(item.kind, ptr, bytes.length);  // the program frees it
    }
    startWork.push({ what: item.url, ms: performance.now() - started });
    for (let piece = 2; more; ++piece) {
      await nextTask();
      started = performance.now();
      more = Module._asterism_data_more(item.kind);
      startWork.push({ what: `${item.url} (piece ${piece})`, ms: performance.now() - started });
    }
  }

  // ---- the WebGL context, made while the program is on its way ----
  // Making a WebGL2 context takes a good part of a frame (more on a software
  // GL). Made here in a task of its own while the program still downloads,
  // it is ready when the program's first frame asks for it: the browser gives
  // WebHost::start this same context back, so the attributes are the ones it
  // asks for, and the canvas has the size it gives it.
  function prepareContext() {
    if (window.Module?.calledRun) return;
    const started = performance.now();
    const sky = document.getElementById('sky');
    const rect = sky.getBoundingClientRect();
    const dpr = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    sky.width = Math.max(1, Math.round(rect.width * dpr));
    sky.height = Math.max(1, Math.round(rect.height * dpr));
    sky.getContext('webgl2', {
      alpha: true, depth: false, stencil: false, antialias: false, premultipliedAlpha: true,
      preserveDrawingBuffer: false, powerPreference: 'low-power', failIfMajorPerformanceCaveat: false,
    });
    startWork.push({ what: 'the WebGL context', ms: performance.now() - started });
  }
  setTimeout(prepareContext, 0);

  // ---- the DOM elements of the scene (DomBridge) ----
  const KIND = { panel: 0, button: 1, input: 2, image: 3, label: 4 };
  const FLAG = { password: 1, gyro: 2, shownAtStart: 4, userName: 8, drawer: 16 };
  let nodes = [];

  // Pictures named by the scenes are addresses relative to the scene files.
  const asset = (address) => (!address || /^(?:[a-z][a-z0-9+.-]*:|\/)/i.test(address) ? address : `data/${address}`);

  // Panels on the screen from the start that would cover the sky fold behind
  // a handle (see the drawers in app.css); the panel's own accessible name
  // labels it. Panels the scene opens itself later are left as they are.
  function makeDrawer(el, name, parentEl) {
    let tray = parentEl.querySelector(':scope > .tray');
    if (!tray) {
      tray = document.createElement('div');
      tray.className = 'tray';
      parentEl.appendChild(tray);
    }
    el.classList.add('drawer');
    const handle = document.createElement('button');
    handle.type = 'button';
    handle.className = 'ui-button drawer-handle';
    handle.textContent = name || 'More';
    // The handle's icon is drawn by the style sheet; its name is the panel's.
    handle.setAttribute('aria-label', name || 'More');
    handle.setAttribute('aria-expanded', 'false');
    handle.addEventListener('click', () => {
      const open = !el.classList.contains('open');
      for (const other of tray.querySelectorAll(':scope > .drawer.open')) {
        other.classList.remove('open');
        other.querySelector(':scope > .drawer-handle')?.setAttribute('aria-expanded', 'false');
      }
      el.classList.toggle('open', open);
      handle.setAttribute('aria-expanded', String(open));
      queueSettle();
    });
    el.prepend(handle);
    return tray;
  }

  // ---- sheets: the one on top hides what lies beneath ----
  // Panels of text over the sky are opaque sheets; when one opens over
  // another (the myth over the information, a menu page over the menu, a
  // summary over its gallery page), or over a control, what it overlaps is
  // hidden and taken out of reach (inert) until it closes again, so two texts
  // are never read through each other and no control lies half under a sheet.
  const SHEETS = ['.info-panel', '.myth-panel', '.constellation-list', '.ui-panel.search', '.second-view',
    '.canvas > .ui-panel.menu:not(.drawer)', '.settings', '.faq', '.privacy', '.news', '.gallery-page',
    '.encyclopedia', '.drawer.open', '.figure-card'].join(', ');
  // What a sheet can cover: the parts of the screen, each placed on its own.
  const PARTS = ['.canvas > *:not(.tray):not(.gallery-layer)', '.tray > *', '.gallery-layer > *'].join(', ');
  // The page's own tools beside the scene's screen (Find, Night, Place, Time,
  // Camera): their controls lie under every scene sheet, Find's card over the
  // sky's controls only, and their sheets (the place, the time, Find's field)
  // over everything: a person opened them last.
  const PAGE_PARTS = '#page-tools > .ui-button, .place-layer > .place-button, .camera-calibrate';
  const PAGE_CARD = '#find-card';
  const PAGE_SHEETS = '.place-layer > .place-sheet, #find-panel';
  const PAGE_LAYER = { part: 1, card: 2, sheet: 100 };
  const pageRoot = ui.parentElement;
  const pageElements = () => [...pageRoot.querySelectorAll(`${PAGE_PARTS}, ${PAGE_CARD}, ${PAGE_SHEETS}`)];
  const shownOnPage = (el) => !el.closest('[hidden]') && el.getClientRects().length > 0;
  // A part's layer: the z-index of its ancestor on the screen root.
  function layerOf(el) {
    if (!ui.contains(el)) return el.matches(PAGE_SHEETS) ? PAGE_LAYER.sheet : el.matches(PAGE_CARD) ? PAGE_LAYER.card : PAGE_LAYER.part;
    let top = el;
    while (top.parentElement && !top.parentElement.classList.contains('canvas') && top.parentElement !== ui) top = top.parentElement;
    const z = parseInt(getComputedStyle(top).zIndex, 10);
    // An open drawer is lifted out of its tray, over the other handles.
    return (Number.isFinite(z) ? z : 0) + (el.matches('.drawer.open') ? 0.5 : 0);
  }
  const above = (a, b) => a.layer !== b.layer
    ? a.layer > b.layer
    : !!(b.el.compareDocumentPosition(a.el) & Node.DOCUMENT_POSITION_FOLLOWING);
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  let settleQueued = null;  // how the next settle is queued: 'task' or 'microtask'
  let sceneSheetsShown = new Set();
  function settle() {
    settleQueued = null;
    for (const el of pageRoot.querySelectorAll('.covered')) {
      el.classList.remove('covered');
      el.inert = false;
    }
    const parts = [...new Set([...ui.querySelectorAll(PARTS), ...ui.querySelectorAll(SHEETS), ...pageElements()])]
      .filter(shownOnPage)
      .map((el) => ({ el, layer: layerOf(el), rect: el.getBoundingClientRect(), sheet: el.matches(`${SHEETS}, ${PAGE_CARD}, ${PAGE_SHEETS}`) }));
    // A scene sheet that has just opened was opened over the page's sheets:
    // they close (each page tool listens), so that it is not opened beneath them.
    const sceneSheets = new Set(parts.filter((p) => p.sheet && ui.contains(p.el)).map((p) => p.el));
    const opened = [...sceneSheets].filter((el) => !sceneSheetsShown.has(el));
    sceneSheetsShown = sceneSheets;
    if (opened.length && parts.some((p) => p.el.matches(PAGE_SHEETS))) {
      document.dispatchEvent(new CustomEvent('asterism:sheet', { detail: opened[0] }));
      queueSettle();
      return;
    }
    placeCard(parts);
    const covered = parts.filter((p) => parts.some((s) => s.sheet && s !== p && !s.el.contains(p.el) &&
      !p.el.contains(s.el) && above(s, p) && overlap(s.rect, p.rect)));
    const standIn = parts.find((p) => p.hidesBadge)?.hidesBadge;
    if (standIn && !covered.includes(standIn)) covered.push(standIn);
    // The first-use tip speaks of the main sky, where a double tap opens a
    // constellation: in a focus view, opened, it would stand over the figure
    // the person came to see, and while a constellation's information or
    // myth is read, across the little room the sheet leaves its figure (on a
    // phone upright, over the figure itself). It stays until dismissed, and
    // is there again on the main sky.
    if (!mainSky || parts.some((p) => p.el.matches('.info-panel, .myth-panel'))) {
      for (const p of parts) if (p.el.matches('.btn.hint') && !covered.includes(p)) covered.push(p);
    }
    // Two shown buttons that do the same under the same name (a focus view
    // shows both its own Back and the shared one) are one control to a
    // person: the later stays.
    const twins = new Map();
    for (const p of parts) {
      if (p.el.tagName !== 'BUTTON' || covered.includes(p)) continue;
      const key = `${p.el.dataset.op}\n${p.el.getAttribute('aria-label')}`;
      if (twins.has(key)) covered.push(twins.get(key));
      twins.set(key, p);
    }
    for (const { el } of covered) {
      el.classList.add('covered');
      el.inert = true;
    }
    // What the sky's names keep clear of: the controls and sheets on top.
    controlBoxes = parts.filter((p) => !covered.includes(p)).map(({ el }) => {
      const box = (el.matches('.tray > .drawer:not(.open)') ? el.querySelector(':scope > .drawer-handle') ?? el : el).getBoundingClientRect();
      return [box.left, box.top, box.right, box.bottom];
    }).filter((b) => b[2] > b[0] && b[3] > b[1]);
    queueLabels();
    sendInsets();
  }

  // Find's card stands at the foot of the screen, over the sky's controls
  // there. Where the screen leaves it room enough between the controls at
  // the foot's two sides (a tablet, a phone on its side), it takes that room
  // and leaves them in reach; where that room is too narrow but the screen
  // is wider than the card (a tablet whose foot is crowded), it stands just
  // above them; where neither serves (a phone upright), it keeps its own
  // place across the foot and covers them until it closes. The room is
  // measured, not assumed from the screen's size: the controls' widths follow
  // their texts (a shown time's badge, a place's name). A control across the
  // screen's middle (the first-use tip) is covered as before.
  //
  // The card tells the shown time its numbers hold at, as the badge does: a
  // person reads it once. Beside a badge in view the card leaves its line
  // out; where the card finds room only in the badge's stead (a phone on its
  // side, whose foot the long badge crowds), its line says it and the badge
  // steps aside while it is open (Time, under it, opens the same panel);
  // covering the foot, it says it over the covered badge.
  const CARD_MIN_WIDTH = 320;  // CSS px: narrower, its lines wrap into a tall column
  const CARD_GAP = 8;  // CSS px between the card and a control beside it
  const CARD_HIGHEST = 0.4;  // share of the screen's height above the card at least
  function placeCard(parts) {
    const card = parts.find((p) => p.el.matches(PAGE_CARD));
    if (!card) return;
    const { el } = card;
    card.hidesBadge = null;
    const badge = parts.find((p) => p.el.matches('.time-badge'));
    const when = el.querySelector('.find-card-when');
    const twin = !!badge && !!when?.textContent && window.asterismTime?.isNow() === false;
    el.classList.toggle('time-on-badge', twin);
    const box = cardRoom(el, parts);
    if (box) {
      card.rect = box;
      return;
    }
    if (twin) {
      el.classList.remove('time-on-badge');
      const alone = cardRoom(el, parts.filter((p) => p !== badge));
      if (alone) {
        card.rect = alone;
        card.hidesBadge = badge;
        return;
      }
    }
    card.rect = placeCardAt(el, null, null, null);
  }
  function placeCardAt(el, left, width, bottom) {
    el.style.left = left === null ? '' : `${left}px`;
    el.style.width = width === null ? '' : `${width}px`;
    el.style.right = left === null ? '' : 'auto';
    el.style.margin = left === null ? '' : '0';
    el.style.bottom = bottom === null ? '' : `${bottom}px`;
    return el.getBoundingClientRect();
  }
  // Where the card stands clear of `parts` (placed there), or null.
  function cardRoom(el, parts) {
    const place = (left, width, bottom) => placeCardAt(el, left, width, bottom);
    let box = place(null, null, null);
    const style = getComputedStyle(el);
    const [from, to] = [parseFloat(style.left), innerWidth - parseFloat(style.right)];
    const middle = (from + to) / 2;
    const others = parts.filter((p) => !p.sheet && !p.el.contains(el) && !el.contains(p.el) &&
      p.rect.width >= 1 && p.rect.height >= 1 && (p.rect.right <= middle || p.rect.left >= middle)).map((p) => p.rect);
    const near = (r, b) => r.left < b.right + CARD_GAP && r.right > b.left - CARD_GAP &&
      r.top < b.bottom + CARD_GAP && r.bottom > b.top - CARD_GAP;
    const clear = (b) => !others.some((r) => near(r, b));
    if (clear(box)) return box;
    const whole = box;
    // Between the controls beside it; narrower, it is taller and may reach
    // controls higher up: a few rounds.
    for (let round = 0; round < 3; ++round) {
      let left = from, right = to;
      for (const r of others) {
        if (r.bottom <= box.top - CARD_GAP || r.top >= box.bottom + CARD_GAP) continue;
        if (r.right <= middle) left = Math.max(left, r.right + CARD_GAP);
        else right = Math.min(right, r.left - CARD_GAP);
      }
      const width = Math.min(right - left, box.width);
      if (width < CARD_MIN_WIDTH) break;
      box = place(Math.min(Math.max(middle - width / 2, left), right - width), width, null);
      if (clear(box)) return box;
    }
    // Above the controls under its own place.
    if (whole.width < to - from - 1) {
      const under = others.filter((r) => r.left < whole.right + CARD_GAP && r.right > whole.left - CARD_GAP && r.bottom > whole.top - CARD_GAP);
      const bottom = innerHeight - Math.min(...under.map((r) => r.top)) + CARD_GAP;
      box = place(null, null, bottom);
      if (box.top >= innerHeight * CARD_HIGHEST && clear(box)) return box;
    }
    return null;
  }

  // ---- the part of the screen the controls leave free ----
  // Each shown control is taken as covering the screen from the edge it
  // reaches in from the least (its share of that side), and the program is
  // told how far the controls reach in from each edge, so that a focus view
  // frames its figure in the rest.
  let lastInsets = '';
  function sendInsets() {
    // Until the program has started, its exports cannot be called yet; the
    // first frame settles the page again and sends them then.
    if (!window.Module?.calledRun || !Module._asterism_view_insets || ended) return;
    const w = innerWidth, h = innerHeight;
    const inset = { top: 0, right: 0, bottom: 0, left: 0 };
    for (const el of document.querySelectorAll('button, input, .ui-panel.panel, [role="dialog"]')) {
      if (el.closest('#sky-labels, #status, .covered') || !el.checkVisibility()) continue;
      const r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1 || r.right <= 0 || r.bottom <= 0 || r.left >= w || r.top >= h) continue;
      const reach = { top: r.bottom, bottom: h - r.top, left: r.right, right: w - r.left };
      const edge = ['top', 'bottom', 'left', 'right'].reduce((best, e) =>
        reach[e] / (e === 'top' || e === 'bottom' ? h : w) < reach[best] / (best === 'top' || best === 'bottom' ? h : w) ? e : best);
      inset[edge] = Math.max(inset[edge], Math.min(reach[edge], edge === 'top' || edge === 'bottom' ? h : w));
    }
    const key = `${inset.top} ${inset.right} ${inset.bottom} ${inset.left} ${devicePixelRatio} ${w} ${h}`;
    if (key === lastInsets) return;
    lastInsets = key;
    Module._asterism_view_insets(inset.top, inset.right, inset.bottom, inset.left);
  }
  // Once per frame at most, after the frame's changes. Until the sky is
  // shown the page is out of sight, and its settling waits for a task of its
  // own: the start-up frame that built the scene's page would otherwise also
  // force the style and layout of it, and the browser's rendering of the
  // frame has them done before that task. From the first frame on, every
  // frame is settled before it is shown.
  function queueSettle() {
    const shown = document.body.classList.contains('running') || document.body.classList.contains('ended');
    if (settleQueued === 'microtask' || (settleQueued === 'task' && !shown)) return;
    if (!shown) return settleInTask();
    settleQueued = 'microtask';
    queueMicrotask(settle);
  }
  // A settle in a task of its own; a settle that comes first makes it none.
  function settleInTask() {
    settleQueued = 'task';
    setTimeout(() => { if (settleQueued === 'task') settle(); }, 0);
  }
  window.addEventListener('resize', queueSettle);
  // The page's tools show, hide and change size by themselves (a sheet
  // opened, a badge that came up, a longer name): each such change settles
  // the screen again. Their roots come as the scripts start.
  const resized = new ResizeObserver(queueSettle);
  const watched = new WeakSet();
  const watchPage = () => {
    for (const el of pageElements()) {
      if (watched.has(el)) continue;
      watched.add(el);
      resized.observe(el);
    }
  };
  new MutationObserver(() => { watchPage(); queueSettle(); }).observe(pageRoot, { childList: true });
  new MutationObserver(watchPage).observe(document.getElementById('page-tools') ?? pageRoot, { childList: true });
  watchPage();

  // A search field narrows the list beside it while the user types: only the
  // entries whose name, or the scene's own spelling of it (the operation the
  // entry calls), start with or contain the typed text stay on the screen.
  // The page hides the others by a class of its own, so which entries the
  // scene shows or hides (their `hidden`) is left as the scene set it.
  const fold = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().trim();
  function narrowList(field) {
    if (!field.classList.contains('search-field')) return;
    const list = field.parentElement?.querySelector(':scope > .search-list');
    if (!list) return;
    const typed = fold(field.value);
    for (const entry of list.querySelectorAll(':scope > button')) {
      const names = [entry.textContent, entry.dataset.op ?? ''].map(fold);
      entry.classList.toggle('narrowed-out', typed !== '' && !names.some((n) => n.includes(typed)));
    }
  }
  // ---- the names on the sky: faded by zoom, and never over one another ----
  // The figures' names fade out as the view zooms far in (the figure then
  // fills the screen), the brightest stars' names come up as it zooms in.
  // Where two names would overlap the more prominent one stays: the Sun,
  // Moon and planets and the horizon's points first, then the figures by
  // rank, the stars between the first and second rank, the circles last.
  const PRIORITY = [['body-label', 0], ['cardinal', 0], ['rank-1', 1], ['star-name', 2], ['rank-2', 3], ['rank-3', 4], ['circle-name', 5]];
  const FADE = {
    'figure-name': (fov) => Math.min(1, Math.max(0, (fov - 12) / 18)),
    'star-name': (fov) => Math.min(1, Math.max(0, (45 - fov) / 15)),
  };
  const NAME_SHIFT = 72;  // CSS px a figure's name may move to clear a control
  const POINT_SHIFT = 24;  // CSS px a body's name or a horizon point may move to clear one (about a name's height)
  let skyFov = 60;
  let controlBoxes = [];  // CSS px boxes of what is shown over the sky (see settle)
  let labelsQueued = false;
  // The Sun's and the Moon's names stand below their discs, which grow as
  // the view zooms in, and below Find's ring round a found body: a name
  // written over the disc or through the ring cannot be read. The discs'
  // angular radii as the scene draws them (scene_realsky.cpp: twice the
  // true size, the Sun with its glow).
  const DISC_DEG = { Sun: 1.4, Moon: 1.04 };
  const RING_RADIUS = 26;  // CSS px: Find's ring, border included (find.css)
  const NAME_GAP = 3;  // CSS px between a disc or the ring and the name below it
  let findRing = null;
  function bodyNameDrop(el) {
    // Where the text stands below the body's point without a drop.
    if (el._nameTop === undefined) {
      const pad = parseFloat(getComputedStyle(el).paddingTop) || 0;
      el._nameTop = (pad - (el._size[1] - pad)) / 2;
    }
    const deg = DISC_DEG[el.textContent];
    let reach = deg ? (Math.tan((deg * Math.PI) / 180) / Math.tan((skyFov * Math.PI) / 360)) * (innerHeight / 2) : 0;
    findRing ??= watchGuide('find-ring');
    // The ring's centre as Find placed it.
    const ring = guideAt(findRing);
    if (ring && Math.hypot(ring[0] - el._x, ring[1] - el._y) < 2) reach = Math.max(reach, RING_RADIUS);
    return reach ? Math.max(0, reach + NAME_GAP - el._nameTop) : 0;
  }
  // Find's ring and arrow come and go with the page's tools: the names are
  // laid out again when they do.
  function watchGuide(id) {
    const guide = document.getElementById(id);
    if (guide) new MutationObserver(queueLabels).observe(guide, { attributes: true, attributeFilter: ['hidden', 'style'] });
    return guide;
  }
  // Where Find placed a guide (CSS px, read from its style, not from a
  // layout the frame would otherwise not need); null while it is not shown.
  function guideAt(guide) {
    const at = guide && !guide.hidden && /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(guide.style.transform);
    return at ? [Number(at[1]), Number(at[2])] : null;
  }
  // Find's arrow at the screen's edge, as a box around its tip (CSS px; its
  // head is 28 px long, find.css, and turns about the tip), read from where
  // Find placed it; null while it is not shown.
  const ARROW_REACH = 28;
  let findArrow = null;
  function arrowBox() {
    findArrow ??= watchGuide('find-arrow');
    const at = guideAt(findArrow);
    if (!at) return null;
    const [x, y] = at;
    return [x - ARROW_REACH, y - ARROW_REACH, x + ARROW_REACH, y + ARROW_REACH];
  }
  function priorityOf(el) {
    if (el._priority === undefined) el._priority = PRIORITY.find(([c]) => el.classList.contains(c))?.[1] ?? 1;
    return el._priority;
  }
  function layoutLabels() {
    labelsQueued = false;
    const shown = [];
    for (const el of skyLabels.children) {
      if (el.hidden) continue;
      let opacity = 1;
      for (const [cls, fade] of Object.entries(FADE)) if (el.classList.contains(cls)) opacity = fade(skyFov);
      const faded = opacity < 0.02;
      el.style.opacity = opacity < 1 ? opacity.toFixed(2) : '';
      if (faded) {
        el.classList.remove('crowded');
        el.classList.add('faded');
        continue;
      }
      el.classList.remove('faded');
      if (!el._size) el._size = [el.offsetWidth, el.offsetHeight];
      shown.push(el);
    }
    shown.sort((a, b) => priorityOf(a) - priorityOf(b));
    // What lies over the sky's names: the controls, and Find's arrow.
    const arrow = arrowBox();
    const over = arrow ? [...controlBoxes, arrow] : controlBoxes;
    const kept = [...over];
    const gap = 4;  // CSS px kept free between two names
    const hits = (box, boxes) => boxes.some((k) => box[0] < k[2] && k[0] < box[2] && box[1] < k[3] && k[1] < box[3]);
    for (const el of shown) {
      const [w, h] = el._size;
      const box = [el._x - w / 2 - gap, el._y - h / 2 - gap, el._x + w / 2 + gap, el._y + h / 2 + gap];
      // A name is shown whole or not at all. One its place would cut at the
      // screen's edge moves in, as long as its place stays under it (on a
      // phone most figures near the edge would lose their names otherwise).
      let dx = 0, dy = 0;
      if (priorityOf(el) > 0) {
        dx = Math.max(0, -box[0]) - Math.max(0, box[2] - innerWidth);
        dy = Math.max(0, -box[1]) - Math.max(0, box[3] - innerHeight);
      } else if (el.classList.contains('body-label')) {
        dy = bodyNameDrop(el);
      }
      const cut = priorityOf(el) > 0 && (Math.abs(dx) > w / 2 || Math.abs(dy) > h / 2);
      box[0] += dx;
      box[2] += dx;
      box[1] += dy;
      box[3] += dy;
      // A figure's name that falls under a control (the first view's tip
      // lies over Orion's on a phone) moves just above or below it, as long
      // as it stays well inside its figure; only then is it dropped. A
      // horizon point moves as little, so that it still reads as on the
      // horizon, and a body's name only further down, off its disc.
      el._cleared = 0;
      const figure = el.classList.contains('figure-name');
      const reach = figure ? NAME_SHIFT : priorityOf(el) === 0 ? POINT_SHIFT : 0;
      if (!cut && reach) {
        const body = el.classList.contains('body-label');
        const at = (s) => [box[0], box[1] + s, box[2], box[3] + s];
        const shifts = over.filter((k) => hits(box, [k])).flatMap((k) => [k[3] - box[1], k[1] - box[3]])
          .filter((s) => Math.abs(s) <= reach && (!body || s > 0)).sort((a, b) => Math.abs(a) - Math.abs(b));
        const free = shifts.find((s) => at(s)[1] >= 0 && at(s)[3] <= innerHeight && !hits(at(s), kept));
        if (free !== undefined) {
          if (figure) el._cleared = free;
          dy += free;
          box[1] += free;
          box[3] += free;
        }
      }
      const moved = !cut && (dx || dy) ? `${dx.toFixed(1)}px ${dy.toFixed(1)}px` : '';
      if (el.style.translate !== moved) el.style.translate = moved;
      el._dx = moved ? dx : 0;
      el._dy = moved ? dy : 0;
      // The bodies' names and the horizon's points are shown wherever they
      // fall but under a control or the arrow, which would hide them half;
      // the others keep clear of them too.
      const crowded = priorityOf(el) > 0 ? cut || hits(box, kept) : hits(box, over);
      el.classList.toggle('crowded', crowded);
      if (!crowded) kept.push(box);
    }
  }
  function queueLabels() {
    if (labelsQueued) return;
    labelsQueued = true;
    queueMicrotask(layoutLabels);
  }

  const dom = {
    reset() {
      ui.replaceChildren();
      skyLabels.replaceChildren();
      nodes = [];
    },
    create(id, kind, parent, cls, text, name, extra, flags) {
      let el;
      switch (kind) {
        case KIND.panel:
          // A panel styled "form" is a real form: the browser's password
          // manager fills and keeps what is typed there. Sending it presses
          // its first shown button instead of leaving the page.
          if (/(^|\s)form(\s|$)/.test(cls)) {
            el = document.createElement('form');
            el.noValidate = true;
            el.addEventListener('submit', (event) => {
              event.preventDefault();
              [...el.querySelectorAll(':scope > button')].find((b) => !b.hidden)?.click();
            });
          } else {
            el = document.createElement('div');
          }
          if (name) {
            // A named form is a form landmark of its own; other panels are groups.
            if (el.tagName !== 'FORM') el.setAttribute('role', 'group');
            el.setAttribute('aria-label', name);
          }
          break;
        case KIND.button: {
          el = document.createElement('button');
          el.type = 'button';
          el.setAttribute('aria-label', name);
          const span = document.createElement('span');
          span.className = 'ui-text';
          span.textContent = text;
          el.appendChild(span);
          el.textNode = span;
          if (flags & FLAG.gyro) el.dataset.gyro = '1';
          el.dataset.op = extra;  // the bound operation's name
          el.addEventListener('click', (event) => {
            event.preventDefault();
            audio.unlock();
            if (el.dataset.gyro) {
              orientation.askThen(() => {
                Module._asterism_click(id);
                orientation.tellIfRelative();
              });
            }
            else Module._asterism_click(id);
          });
          break;
        }
        case KIND.input:
          el = document.createElement('input');
          el.type = flags & FLAG.password ? 'password' : 'text';
          el.placeholder = extra;
          el.value = text;
          el.setAttribute('aria-label', name);
          // Names are compared exactly: the phone's keyboard must not
          // capitalise or correct what the user types.
          el.autocapitalize = 'none';
          el.setAttribute('autocorrect', 'off');
          el.spellcheck = false;
          el.autocomplete = flags & FLAG.password ? 'current-password' : flags & FLAG.userName ? 'username' : 'off';
          if (flags & FLAG.userName) el.name = 'username';
          if (flags & FLAG.password) el.name = 'password';
          el.enterKeyHint = 'go';
          el.addEventListener('input', () => {
            Module.ccall('asterism_input', null, ['number', 'string'], [id, el.value]);
            narrowList(el);
          });
          el.addEventListener('keydown', (event) => {
            if (event.key !== 'Enter') return;
            // Enter presses the first shown button next to the field.
            const button = [...(el.parentElement?.querySelectorAll(':scope > button') ?? [])].find((b) => !b.hidden);
            if (button) button.click();
          });
          break;
        case KIND.image:
          el = document.createElement('img');
          el.alt = name;
          el.decoding = 'async';
          el.draggable = false;
          el.loading = 'lazy';  // hidden pictures (gallery pages) load when shown
          // Loaded, a picture may take a size of its own: the screen settles again.
          el.addEventListener('load', queueSettle);
          if (extra) el.src = asset(extra);
          break;
        default:
          el = document.createElement('div');
          el.textContent = text;
          // A label that reports an outcome ("Saved") is read out when it changes.
          if (/(^|\s)live(\s|$)/.test(cls)) el.setAttribute('role', 'status');
          break;
      }
      el.className = cls.trim().replace(/\s+/g, ' ');
      el.hidden = true;
      el.dataset.ui = id;
      let parentEl = (parent === -1 ? skyLabels : parent === 0 ? ui : nodes[parent]) ?? ui;
      if (kind === KIND.panel && (flags & FLAG.shownAtStart) && (flags & FLAG.drawer) && parentEl.classList.contains('canvas')) {
        parentEl = makeDrawer(el, name, parentEl);
      }
      parentEl.appendChild(el);
      nodes[id] = el;
    },
    show(id, on) {
      nodes[id].hidden = !on;
      if (nodes[id].parentElement === skyLabels) queueLabels();
      else queueSettle();
    },
    text(id, text) {
      const el = nodes[id];
      const node = el.textNode ?? el;
      if (node.textContent === text) return;
      node.textContent = text;
      // A message said at the foot of a panel that scrolls (the event dates'
      // "Saved" below their Save) is brought into the panel's view.
      if (text && el.classList.contains('live') && el.parentElement?.closest('.drawer.open, .sheet')) el.scrollIntoView({ block: 'nearest' });
    },
    name(id, text) { nodes[id].setAttribute('aria-label', text); },
    // A choice's button: whether it is the current one.
    pressed(id, on) { nodes[id].setAttribute('aria-pressed', String(on)); },
    value(id, text) {
      nodes[id].value = text;
      narrowList(nodes[id]);
    },
    src(id, address) { nodes[id].src = asset(address); },
    place(id, x, y, on) {
      const el = nodes[id];
      if (!on) return;
      el.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px) translate(-50%, -50%)`;
      el._x = x;
      el._y = y;
      queueLabels();
    },
    // The field of view (degrees) the main sky is drawn with.
    zoom(fov) {
      skyFov = fov;
      queueLabels();
    },
  };

  // ---- device orientation (the gyroscope) ----
  // Absent unless the page is a secure context (localhost counts) and the
  // device reports real angles; iOS asks the user first, from a tap.
  const orientation = {
    supported: window.isSecureContext && typeof DeviceOrientationEvent !== 'undefined',
    needsPermission: typeof DeviceOrientationEvent !== 'undefined' && typeof DeviceOrientationEvent.requestPermission === 'function',
    asked: false,
    seen: false,
    absent: false,
    waiters: [],
    screenAngle() {
      if (screen.orientation && typeof screen.orientation.angle === 'number') return screen.orientation.angle;
      return typeof window.orientation === 'number' ? window.orientation : 0;
    },
    // Where the browser gives a compass direction (alpha from magnetic north
    // on "deviceorientationabsolute" or an absolute "deviceorientation", or
    // iOS's webkitCompassHeading), those readings are the ones followed; the
    // program turns them to the real sky once it knows the place.
    absoluteSeen: false,
    send(e, kind, heading) {
      if (ended) return;
      this.seen = true;
      const t = (Number.isFinite(e.timeStamp) && e.timeStamp > 0 ? e.timeStamp : performance.now()) / 1000;
      Module._asterism_orientation_reading(e.alpha ?? 0, e.beta ?? 0, e.gamma ?? 0, this.screenAngle(), kind, heading, t);
      for (const w of this.waiters.splice(0)) w();
    },
    // No readings to be had: the program's gyroscope control says why.
    none(why = '') {
      if (!ended) Module.ccall('asterism_no_orientation', null, ['string'], [why]);
    },
    listen() {
      if (!this.supported) {
        this.none(window.isSecureContext ? ''
          : 'This page is not opened over a secure (https) connection, so the browser does not let it read the orientation sensor.');
        return;
      }
      window.addEventListener('deviceorientationabsolute', (e) => {
        if (e.alpha === null || e.beta === null) return;
        this.absoluteSeen = true;
        this.send(e, 1, 0);
      });
      window.addEventListener('deviceorientation', (e) => {
        if (e.alpha === null && e.beta === null && e.gamma === null) {
          // The browser's way of saying there is no sensor.
          if (!this.seen) {
            this.absent = true;
            this.none();
          }
          return;
        }
        // A negative heading is iOS's "not calibrated".
        if (typeof e.webkitCompassHeading === 'number' && e.webkitCompassHeading >= 0) {
          this.absoluteSeen = true;
          this.send(e, 2, e.webkitCompassHeading);
          return;
        }
        if (e.absolute === true) {
          this.absoluteSeen = true;
          this.send(e, 1, 0);
          return;
        }
        if (this.absoluteSeen) return;
        this.send(e, 0, 0);
      });
    },
    // Said once, when the gyroscope mode is switched on with a place known
    // but the readings carry no compass direction.
    toldRelative: false,
    tellIfRelative() {
      if (this.toldRelative || !this.seen || this.absoluteSeen || !window.asterismPlace?.current()) return;
      this.toldRelative = true;
      window.asterismPlace.notice('This browser gives no compass direction, so the sky turns with the phone but is not lined up with the real sky.');
    },
    // Runs `then` once the sensor may be read: at once where no permission is
    // needed or readings already arrive (a browser sends none before it is
    // allowed to), else after the user answered (and the first reading
    // arrived, or 1 s).
    askThen(then) {
      if (!this.supported || !this.needsPermission || this.asked || this.seen) {
        then();
        return;
      }
      this.asked = true;
      DeviceOrientationEvent.requestPermission().then((state) => {
        if (state !== 'granted' && !this.seen) {
          this.none('This page was not allowed to use the motion and orientation sensors. Allow them for this site in the browser\'s settings, then try again.');
        }
        // Where the browser has said that it has no sensor, there is no
        // reading to wait for: the press is answered at once.
        if (state !== 'granted' || this.seen || this.absent) {
          then();
          return;
        }
        let done = false;
        const once = () => { if (!done) { done = true; then(); } };
        this.waiters.push(once);
        setTimeout(once, 1000);
      }, () => then());
    },
  };

  // ---- sound: two ambient pads synthesised with Web Audio ----
  // "space": a deep, slowly breathing drone for the open sky; "focus": a
  // brighter, shimmering chord for a constellation in focus. A source's clip
  // names its pad exactly (a clip the page has no pad for plays "space" and
  // says so on the console); sounds start after the first touch or key, as
  // browsers require.
  const audio = {
    ctx: null,
    master: null,
    sources: new Map(),  // engine source id -> {clip, loop, voice}
    unlock() {
      if (this.ctx) {
        if (this.ctx.state === 'suspended') this.ctx.resume();
        return;
      }
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      this.ctx = new Ctx();
      this.master = this.ctx.createGain();
      this.master.gain.value = 0.35;
      this.master.connect(this.ctx.destination);
      for (const entry of this.sources.values()) entry.voice = this.voice(entry.clip, entry.loop);
    },
    pads: ['space', 'focus'],
    padFor(clip) {
      if (this.pads.includes(clip)) return clip;
      console.warn(`audio: no sound named "${clip}"; playing "space"`);
      return 'space';
    },
    voice(clip, loop) {
      const ctx = this.ctx;
      const now = ctx.currentTime;
      const out = ctx.createGain();
      out.gain.setValueAtTime(0, now);
      out.gain.linearRampToValueAtTime(1, now + 2.5);
      out.connect(this.master);
      const nodes = [];
      // An oscillator at `level` into `target` (a node, or a parameter it
      // sways), kept to be stopped with the voice.
      const tone = (target, frequency, level, type = 'sine', detune = 0) => {
        const o = ctx.createOscillator();
        const g = ctx.createGain();
        o.type = type;
        o.frequency.value = frequency;
        o.detune.value = detune;
        g.gain.value = level;
        o.connect(g).connect(target);
        o.start();
        nodes.push(o);
      };
      const lfo = (rate, depth, target) => tone(target, rate, depth);
      if (this.padFor(clip) === 'space') {
        const filter = ctx.createBiquadFilter();
        filter.type = 'lowpass';
        filter.frequency.value = 420;
        filter.Q.value = 0.7;
        filter.connect(out);
        lfo(0.05, 220, filter.frequency);
        for (const [f, type, level] of [[55, 'sawtooth', 0.16], [55.4, 'sawtooth', 0.14], [82.4, 'triangle', 0.2], [110, 'sine', 0.22], [164.8, 'sine', 0.08]]) {
          tone(filter, f, level, type);
        }
        // Breath of wind: filtered noise, slowly swelling.
        const noise = ctx.createBufferSource();
        const buffer = ctx.createBuffer(1, ctx.sampleRate * 2, ctx.sampleRate);
        const data = buffer.getChannelData(0);
        for (let i = 0; i < data.length; ++i) data[i] = Math.random() * 2 - 1;
        noise.buffer = buffer;
        noise.loop = true;
        const band = ctx.createBiquadFilter();
        band.type = 'bandpass';
        band.frequency.value = 700;
        band.Q.value = 0.6;
        const ng = ctx.createGain();
        ng.gain.value = 0.025;
        noise.connect(band).connect(ng).connect(out);
        lfo(0.08, 0.02, ng.gain);
        noise.start();
        nodes.push(noise);
      } else {
        const filter = ctx.createBiquadFilter();
        filter.type = 'lowpass';
        filter.frequency.value = 2400;
        filter.connect(out);
        const trem = ctx.createGain();
        trem.gain.value = 0.8;
        trem.connect(filter);
        lfo(0.18, 0.2, trem.gain);
        // An open major-ninth chord around A3, each voice gently detuned.
        for (const [f, level] of [[220, 0.12], [277.2, 0.09], [329.6, 0.09], [415.3, 0.06], [493.9, 0.05], [659.3, 0.03]]) {
          for (const detune of [-6, 6]) tone(trem, f, level, 'sine', detune);
        }
      }
      const voice = {
        stop() {
          const t = ctx.currentTime;
          out.gain.cancelScheduledValues(t);
          out.gain.setValueAtTime(out.gain.value, t);
          out.gain.linearRampToValueAtTime(0, t + 0.6);
          for (const n of nodes) n.stop(t + 0.7);
        },
      };
      if (!loop) {
        // A clip that does not loop sounds for eight seconds and fades.
        out.gain.setValueAtTime(1, now + 6);
        out.gain.linearRampToValueAtTime(0, now + 8);
        for (const n of nodes) n.stop(now + 8.1);
      }
      return voice;
    },
    play(clip, loop, source) {
      this.stop(source);
      const entry = { clip, loop, voice: null };
      this.sources.set(source, entry);
      if (this.ctx) entry.voice = this.voice(clip, loop);
    },
    stop(source) {
      const entry = this.sources.get(source);
      if (!entry) return;
      this.sources.delete(source);
      entry.voice?.stop();
    },
  };
  for (const type of ['pointerdown', 'touchend', 'keydown']) window.addEventListener(type, () => audio.unlock(), { capture: true, passive: true });

  // ---- start and stop ----
  // An element with its properties (class; aria*, role and data* as
  // attributes, their names in dashes; the rest as properties) and its
  // children: how the page's tools (find.js, place.js, time.js, camera.js) make theirs.
  const makeElement = (tag, props = {}, ...children) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'class') e.className = v;
      else if (k.startsWith('aria') || k === 'role' || k.startsWith('data')) e.setAttribute(k.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`), v);
      else e[k] = v;
    }
    e.append(...children);
    return e;
  };
  // The text a program call returns in memory the page frees (asterism_run,
  // Find's and the place's calls), or '' for none.
  const programText = (name, types, args) => {
    const at = Module.ccall(name, 'number', types, args);
    if (!at) return '';
    const text = Module.UTF8ToString(at);
    Module._free(at);
    return text;
  };

  // ---- the main sky shown ----
  // Whether the screen shows the main sky itself: not the login screen, a
  // constellation's focus view or the second view, which are drawn through
  // cameras of their own and which the page's tools (Find, the place, the
  // time) cannot act on. Read at each frame from the first on, until the
  // program has stopped, after which nothing is shown but the page's word of
  // it; a change is told by an `asterism:mainsky` event (detail: shown or
  // not), and a tool that starts later reads page.mainSky() first.
  let mainSky = false;
  function watchMainSky() {
    if (!ended) requestAnimationFrame(watchMainSky);
    const on = !ended && !!Module._asterism_main_sky_shown?.();
    if (on === mainSky) return;
    mainSky = on;
    queueSettle();
    document.dispatchEvent(new CustomEvent('asterism:mainsky', { detail: on }));
  }

  // ---- the page's tools, after the first frame ----
  // Find, the place, the time and the camera view (tools.js) have no part in
  // the first frame: their script is fetched beside the program (index.html)
  // but run only once that frame is up, each tool in a task of its own
  // (page.later), so that none of them holds a start-up frame.
  const laterTools = [];
  let resolveTools;
  const tools = new Promise((resolve) => { resolveTools = resolve; });
  function runTools() {
    const next = laterTools.shift();
    if (!next) {
      resolveTools();
      return;
    }
    try {
      next();
    } finally {
      setTimeout(runTools, 0);
    }
  }
  function loadTools() {
    const script = document.createElement('script');
    script.src = 'tools.js';
    script.addEventListener('load', () => setTimeout(runTools, 0));
    // Without them the sky and the scene's controls still work.
    script.addEventListener('error', () => {
      console.warn('tools.js could not be loaded: Find, the place, the time and the camera view are not offered');
      resolveTools();
    });
    document.body.appendChild(script);
  }

  const page = {
    el: makeElement,
    programText,
    dom,
    audio,
    asset,
    // A page tool: run after the first frame, in a task of its own.
    later(start) { laterTools.push(start); },
    mainSky: () => mainSky,
    // Whether the program has stopped: the page's tools call it no more then.
    ended: () => ended,
    // The screen settled at once rather than after the task (see settle()):
    // for a tool that has just shown something and measures where it stands.
    settle() { settle(); },
    // The page as it is shown from the first frame on: the canvas in the
    // picture, the loading status gone. Called as the program draws its first
    // frame ahead of the display frame that shows it (WebHost::drawAhead), so
    // that the style and layout it costs are not the showing frame's; that
    // frame's task holds the browser's commit of the picture.
    // aheadOfDisplay: the sky's first frame was drawn in a task ahead of the
    // display frame that shows it. The page's settling of its now visible
    // screen (the style and layout of all of it) then comes in a task of its
    // own too, so neither holds the page for long; a frame that comes first
    // settles it in its own task as every frame does.
    showSky(aheadOfDisplay = false) {
      if (document.body.classList.contains('running')) return;
      status.hidden = true;
      document.body.classList.add('running');
      if (!aheadOfDisplay || settleQueued === 'microtask') queueSettle();
      else settleInTask();
    },
    firstFrame() {
      window.asterism.firstFrameMs = performance.now();
      window.asterism.firstFrameTimes = window.asterism.frameTimes();
      window.asterism.firstFrameWhat = window.asterism.firstFrameTimes.map((_, i) => Module.UTF8ToString(Module._asterism_start_frame(i)));
      page.showSky();
      requestAnimationFrame(watchMainSky);
      resolveReady();
      // The first frame's task is long enough as it is: what follows the
      // frame comes in tasks of its own.
      setTimeout(fetchLater, 0);
      setTimeout(loadTools, 0);
      if ('serviceWorker' in navigator && !params.has('nosw')) {
        setTimeout(() => navigator.serviceWorker.register('sw.js').catch((error) => console.warn('service worker:', error)), 0);
      }
    },
    stopped(message) {
      ended = true;
      document.body.classList.add('ended');
      document.body.classList.remove('running');
      statusText.textContent = message;
      status.hidden = false;
      // Whether it was quit or stopped by a fault, the page can start it again.
      if (!status.querySelector('.reopen')) {
        const again = document.createElement('button');
        again.type = 'button';
        again.className = 'ui-button primary reopen';
        again.textContent = 'Open the app again';
        again.addEventListener('click', () => location.reload());
        status.appendChild(again);
      }
      for (const id of [...audio.sources.keys()]) audio.stop(id);
      // Stopped before its first frame, the page has no tools to wait for.
      if (window.asterism.firstFrameMs === null) resolveTools();
      resolveReady();
    },
  };
  window.asterismPage = page;

  window.asterism = {
    driven,
    ready,
    tools,
    // CSS px boxes [left, top, right, bottom] of the controls and sheets shown
    // over the sky, which marks on it (names, Find's arrow) keep clear of.
    controlBoxes: () => controlBoxes,
    firstFrameMs: null,
    run(text) {
      return Promise.all([ready, handedOver]).then(() => programText('asterism_run', ['string'], [String(text)]));
    },
    runFile(text, name = 'run') {
      return Promise.all([ready, handedOver]).then(() => {
        const out = programText('asterism_run_file', ['string', 'string'], [String(name), String(text)]);
        return { status: Number(out[0]), output: out.slice(1) };
      });
    },
    // Driven mode: the page element for a script name (an object or what
    // stands for one, `CameraLerp.BackButton`), or null.
    element(name) {
      const id = Module.ccall('asterism_element', 'number', ['string'], [String(name)]);
      return id ? nodes[id] : null;
    },
    frameTimes() {
      const max = 600;
      const ptr = Module._malloc(max * 4);
      const n = Module._asterism_frame_times(ptr, max);
      const out = Array.from(Module.HEAPF32.subarray(ptr >> 2, (ptr >> 2) + n));
      Module._free(ptr);
      return out;
    },
    startWork: () => startWork.slice(),
    stats() {
      const ptr = Module._malloc(44);
      Module._asterism_stats(ptr);
      const v = Module.HEAP32.subarray(ptr >> 2, (ptr >> 2) + 11);
      const out = {
        cameras: v[0], drawCalls: v[1], stars: v[2], elements: v[3],
        items: v[4], lineItems: v[5], lineCalls: v[6], uploads: v[7],
        sprites: v[8], spriteCells: v[9], spriteDiscs: v[10],
      };
      Module._free(ptr);
      return out;
    },
  };

  window.Module = {
    arguments: [...(driven ? ['--sim'] : []), ...(debugLog ? ['--debug'] : [])],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => { startWork.started = performance.now(); }],
    postRun: [() => {
      startWork.push({ what: 'start', ms: performance.now() - startWork.started });
      orientation.listen();
      const first = Promise.allSettled(downloads.map((d) => d.then(handOver)));
      // The later files come after the first frame (or once the app has
      // stopped without one), and are handed over once the first files are.
      Promise.all([first, ready])
        .then(nextTask)
        .then(() => Promise.allSettled(fetchLater().map((d) => d.then(handOver))))
        .then(() => resolveHandedOver());
    }],
    onAbort: (what) => page.stopped(`The app stopped: ${what}`),
  };

  document.getElementById('sky').addEventListener('contextmenu', (event) => event.preventDefault());
})();
