// Find: a field that finds, as one types, every constellation, named star,
// the Sun, the Moon, the planets and the Messier objects (the program's
// FindIndex); choosing one turns the view to it and shows its card, and
// until the card is closed an arrow at the screen's edge shows the way to it
// while it is off the screen, and a ring marks it while it is on it. A tap on
// a star, a body or a Messier object of the sky shows its card too, and the
// Messier objects stand on the sky as small symbols with their designation.
//
// window.asterismFind: { target, taps } — the chosen target's index, or -1;
// how many taps on the sky were answered (a card shown, or nothing on empty
// sky), each once the time a second tap could come has passed.
'use strict';

// Started after the first frame, in a task of its own (glue.js, page.later).
window.asterismPage.later(() => {
  const tools = document.getElementById('page-tools');
  if (!tools) return;
  const { el } = window.asterismPage;

  const open = el('button', { type: 'button', id: 'find-open', class: 'ui-button', ariaLabel: 'Find', textContent: 'Find' });
  // Offered once the main sky is on the screen (see offer()).
  open.hidden = true;
  tools.prepend(open);

  const field = el('input', { type: 'search', class: 'ui-input find-field', ariaLabel: 'Find a star, planet, constellation or Messier object',
    placeholder: 'Vega, Mars, Orion…', autocomplete: 'off', spellcheck: false, enterKeyHint: 'go' });
  const close = el('button', { type: 'button', class: 'ui-button find-close', ariaLabel: 'Close Find', textContent: 'Close' });
  const list = el('div', { class: 'find-list', role: 'list' });
  const status = el('p', { class: 'find-status', role: 'status', ariaLive: 'polite' });
  const panel = el('div', { id: 'find-panel', class: 'find-panel', role: 'dialog', ariaLabel: 'Find' },
    el('div', { class: 'find-row' }, field, close), status, list);
  panel.hidden = true;

  const cardText = el('div', { class: 'find-card-text' });
  const cardClose = el('button', { type: 'button', class: 'ui-button find-close', ariaLabel: 'Close the card', textContent: 'Close' });
  // The time the card is for, while the sky is not shown at the real time
  // (the card may lie over the time's own badge).
  const cardWhen = el('p', { class: 'find-card-when' });
  const card = el('div', { id: 'find-card', class: 'find-card', role: 'dialog', ariaLabel: 'About the found object' }, cardText, cardWhen, cardClose);
  card.hidden = true;

  const arrow = el('div', { id: 'find-arrow', class: 'find-arrow', ariaHidden: 'true' });
  const ring = el('div', { id: 'find-ring', class: 'find-ring', ariaHidden: 'true' });
  arrow.hidden = ring.hidden = true;
  // In the app's landmark with the rest of its interface.
  const app = document.getElementById('app') ?? document.body;
  app.append(arrow, ring, panel, card);

  // The program's functions are there before it runs; they answer once it
  // has, until it stops.
  const ready = () => typeof Module !== 'undefined' && Module.calledRun && !!Module._asterism_find && !window.asterismPage.ended();
  const text = (fn, ...args) => window.asterismPage.programText(fn, args.map((a) => (typeof a === 'string' ? 'string' : 'number')), args);

  const find = { target: -1, taps: 0 };
  window.asterismFind = find;

  function showResults() {
    list.replaceChildren();
    status.textContent = '';
    if (!ready()) {
      status.textContent = 'The sky is still loading.';
      return;
    }
    const typed = field.value;
    if (!typed.trim()) return;
    const rows = text('asterism_find', typed).split('\n').filter(Boolean);
    if (rows.length === 0) status.textContent = `Nothing on the sky is called “${typed.trim()}”.`;
    for (const row of rows) {
      const [index, name, kind] = row.split('\t');
      const choice = el('button', { type: 'button', class: 'ui-button find-choice', role: 'listitem', dataTarget: index },
        el('span', { class: 'find-name', textContent: name }), el('span', { class: 'find-kind', textContent: kind }));
      choice.addEventListener('click', () => choose(Number(index)));
      list.append(choice);
    }
  }

  let cardShown = '';
  function showCard(target) {
    // Times on the clock the time control reads (the place's where it was
    // picked from the cities, else the device's) as it reads at the sky's
    // shown time (summer time or not then, not now).
    const shown = window.asterismTime?.date() ?? new Date();
    const offset = window.asterismTime?.offsetMinutes(shown.getTime()) ?? -shown.getTimezoneOffset();
    const lines = text('asterism_find_card', target, Math.round(offset));
    if (lines !== cardShown) {
      cardShown = lines;
      cardText.replaceChildren(...lines.split('\n').filter(Boolean).map((line, i) => el(i === 0 ? 'h2' : 'p', { textContent: line })));
    }
    const when = window.asterismTime?.label() || window.asterismTime?.zoneNote(shown.getTime()) || '';
    if (cardWhen.textContent !== when) cardWhen.textContent = when;
    card.hidden = false;
  }
  // The card shown as the screen will settle it (the page places it among
  // the controls at the foot): what keeps clear of it measures it now.
  function cardBox() {
    window.asterismPage.settle();
    return card.getBoundingClientRect();
  }
  // An open card follows the sky's clock: its altitude, azimuth and times.
  setInterval(() => { if (!card.hidden && find.target >= 0 && ready()) showCard(find.target); }, 1000);

  // Folds the field's panel, and its button tells a screen reader so.
  function closePanel() {
    panel.hidden = true;
    open.setAttribute('aria-expanded', 'false');
  }
  function choose(target) {
    const why = text('asterism_find_turn', target, 0, 0);
    if (why) {
      status.textContent = why.charAt(0).toUpperCase() + why.slice(1) + '.';
      return;
    }
    find.target = target;
    tapped = false;
    closePanel();
    showCard(target);
    cardBox();
    const [x, y] = standingPoint();
    if (x || y) text('asterism_find_turn', target, x, y);
  }

  // Where the found object is to stand on the screen, -1..1 across and up:
  // the middle, unless the card or a control lies close by there (on a phone
  // on its side the card takes the lower middle); then the point of the sky
  // left in view with the most room around it (a ring's and a little more
  // is enough), near the middle.
  const RING_ROOM = 36;  // CSS px from the object to anything over the sky
  const ROOM_ENOUGH = 90;
  function standingPoint() {
    const w = window.innerWidth, h = window.innerHeight;
    // What is over the sky now: the page's own list of controls is settled
    // only on a later frame, with Find's field (just closed) still in it.
    const boxes = [];
    for (const e of document.querySelectorAll('button, input, select, .ui-panel.panel, [role="dialog"]')) {
      if (e.closest('#sky-labels, #status') || !e.checkVisibility()) continue;
      const r = e.getBoundingClientRect();
      if (r.width >= 1 && r.height >= 1 && r.right > 0 && r.bottom > 0 && r.left < w && r.top < h) boxes.push([r.left, r.top, r.right, r.bottom]);
    }
    const room = (x, y) => {
      let r = Math.min(x, y, w - x, h - y);
      for (const [l, t, right, b] of boxes) r = Math.min(r, Math.hypot(Math.max(l - x, 0, x - right), Math.max(t - y, 0, y - b)));
      return r;
    };
    if (room(w / 2, h / 2) >= RING_ROOM) return [0, 0];
    // Room counts most; of two places with as much, the nearer the middle.
    let best = null, score = -Infinity;
    for (let y = 6; y < h; y += 6) {
      for (let x = 6; x < w; x += 6) {
        const r = room(x, y);
        if (r < RING_ROOM / 2) continue;
        const s = Math.min(r, ROOM_ENOUGH) - 0.1 * Math.hypot(x - w / 2, y - h / 2);
        if (s > score) [best, score] = [[x, y], s];
      }
    }
    return best ? [(best[0] / w) * 2 - 1, 1 - (best[1] / h) * 2] : [0, 0];
  }

  function stopGuiding() {
    find.target = -1;
    card.hidden = arrow.hidden = ring.hidden = true;
  }

  open.addEventListener('click', () => {
    panel.hidden = !panel.hidden;
    open.setAttribute('aria-expanded', String(!panel.hidden));
    if (!panel.hidden) {
      document.dispatchEvent(new CustomEvent('asterism:sheet', { detail: panel }));
      field.focus();
      showResults();
    }
  });
  // One sheet at a time: another tool's sheet or a scene's closes the field.
  document.addEventListener('asterism:sheet', (e) => {
    if (e.detail === panel || panel.hidden) return;
    closePanel();
  });
  close.addEventListener('click', closePanel);
  cardClose.addEventListener('click', stopGuiding);
  field.addEventListener('input', showResults);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') list.querySelector('.find-choice')?.click();
    if (event.key === 'Escape') close.click();
  });

  // A tap on the sky (a finger or pointer that went down and up in one place)
  // on a star, a body or a Messier object shows its card.
  // A second finger (a pinch) makes the gesture no tap, and a second tap soon
  // after the first makes it a double tap (the scene's, to fly to a figure):
  // a card waits that long. A tap on empty sky closes a card a tap opened.
  const sky = document.getElementById('sky');
  const DOUBLE_TAP_MS = 320;
  // As far apart as the scene's double tap may be (web_host.cpp's tap
  // distance); a quick tap elsewhere, on another star, is a tap of its own.
  const doubleTapPx = () => Math.max(40, 48 / (window.devicePixelRatio || 1));
  let down = null, fingers = 0, tapped = false, pending = 0, lastTap = { t: -Infinity, x: 0, y: 0 };
  sky?.addEventListener('pointerdown', (e) => {
    clearTimeout(pending);
    ++fingers;
    down = e.isPrimary && fingers === 1 ? { x: e.clientX, y: e.clientY, t: e.timeStamp } : null;
  });
  // The browser may merge a pinch's fingers into one pointer: the touches tell.
  sky?.addEventListener('touchstart', (e) => { if (e.touches.length > 1) down = null; }, { passive: true });
  const lift = () => { fingers = Math.max(0, fingers - 1); };
  sky?.addEventListener('pointercancel', () => { lift(); down = null; });
  sky?.addEventListener('pointerup', (e) => {
    lift();
    const start = down;
    down = null;
    if (!start || !offered || !ready() || Math.hypot(e.clientX - start.x, e.clientY - start.y) > 8 || e.timeStamp - start.t > 500) return;
    // The second tap of a double tap.
    const second = e.timeStamp - lastTap.t < DOUBLE_TAP_MS + 200 && Math.hypot(e.clientX - lastTap.x, e.clientY - lastTap.y) <= doubleTapPx();
    lastTap = { t: second ? -Infinity : e.timeStamp, x: e.clientX, y: e.clientY };
    if (second) return;
    const target = Module._asterism_find_at(e.clientX, e.clientY);
    const [tx, ty] = [e.clientX, e.clientY];
    pending = setTimeout(() => {
      ++find.taps;
      if (target < 0) {
        if (tapped) stopGuiding();
        return;
      }
      find.target = target;
      tapped = true;
      showCard(target);
      // The card must not hide what was tapped (on a phone on its side it
      // takes the lower middle, where the finger often is): the view then
      // turns it clear, as choosing it in Find does.
      const r = cardBox();
      if (tx > r.left - RING_ROOM && tx < r.right + RING_ROOM && ty > r.top - RING_ROOM && ty < r.bottom + RING_ROOM) {
        const [x, y] = standingPoint();
        text('asterism_find_turn', target, x, y);
      }
    }, DOUBLE_TAP_MS);
  });

  // The Messier objects on the sky: a small symbol with the designation,
  // moved each frame (only what changed is written to the page). Where marks
  // would crowd one another or the sky's own names (figures, stars, bodies),
  // the found object and then the brighter ones stay and the rest wait until
  // the view is zoomed in far enough to part them.
  const deepSky = el('div', { id: 'deep-sky', ariaHidden: 'true' });
  const ui = document.getElementById('ui');
  ui.parentNode.insertBefore(deepSky, ui);
  const skyLabels = document.getElementById('sky-labels');
  let deepMarks = [], deepBuffer = 0, brightestFirst = [];
  const MARK_GAP = 3;  // CSS px kept free around a mark
  const MARK_HEIGHT = 10;  // its line (find.css)
  const overlaps = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  // The boxes (CSS px) of the sky's names on the screen now.
  function nameBoxes() {
    const boxes = [];
    for (const label of skyLabels?.children ?? []) {
      if (label.hidden || label.classList.contains('crowded') || label.classList.contains('faded')) continue;
      // Where a name was moved in from the screen's edge, its box moved with it.
      let x = label._x + (label._dx ?? 0), y = label._y + (label._dy ?? 0);
      if (label._x === undefined) {
        const m = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(label.style.transform);
        if (!m) continue;
        x = Number(m[1]);
        y = Number(m[2]);
      }
      if (!label._box) {
        const w = label.offsetWidth, h = label.offsetHeight;
        if (!w) continue;
        label._box = [w, h];
      }
      const [w, h] = label._box;
      boxes.push([x - w / 2, y - h / 2, x + w / 2, y + h / 2]);
    }
    return boxes;
  }
  // The marks are made once a sky that carries them is shown, a few each
  // frame: made at once, the hundred-odd elements held one frame too long.
  const MARKS_A_FRAME = 24;
  let deepRows = null;
  function makeDeepMarks() {
    if (!deepRows) {
      if (!Module._asterism_deep_sky_wanted()) return false;
      deepRows = text('asterism_deep_sky_names').split('\n').filter(Boolean);
      if (deepRows.length === 0) deepRows = null;
      return false;
    }
    for (const row of deepRows.splice(0, MARKS_A_FRAME)) {
      const [name, mag, target] = row.split('\t');
      const mark = el('div', { class: 'deep-sky-mark', textContent: name });
      mark.hidden = true;
      mark.at = '';
      mark.mag = Number.isFinite(Number(mag)) ? Number(mag) : 99;
      mark.target = Number(target);
      deepSky.append(mark);
      deepMarks.push(mark);
    }
    if (deepRows.length > 0) return false;
    brightestFirst = [...deepMarks].sort((a, b) => a.mag - b.mag);
    deepBuffer = Module._malloc(deepMarks.length * 3 * 4);
    return true;
  }
  function placeDeepSky() {
    if (!deepBuffer && !makeDeepMarks()) return;
    const n = Module._asterism_deep_sky(deepBuffer, deepMarks.length);
    const v = Module.HEAPF32.subarray(deepBuffer >> 2, (deepBuffer >> 2) + 3 * deepMarks.length);
    for (let i = 0; i < deepMarks.length; ++i) {
      const mark = deepMarks[i];
      // Washed out by a bright sky (0.5), only the found one is still marked.
      const shown = i < n && (v[3 * i + 2] > 0.75 || (v[3 * i + 2] > 0 && mark.target === find.target));
      if (mark.hidden === shown) mark.hidden = !shown;
      if (!shown) continue;
      mark.x = v[3 * i];
      mark.y = v[3 * i + 1];
      const at = `translate(${mark.x.toFixed(1)}px, ${mark.y.toFixed(1)}px)`;
      if (at !== mark.at) {
        mark.at = at;
        mark.style.transform = at;
      }
    }
    // The controls over the sky count as kept: a mark is not read through one.
    const kept = [...(window.asterism?.controlBoxes?.() ?? []), ...nameBoxes()];
    const found = deepMarks.find((m) => m.target === find.target && !m.hidden);
    if (found) decide(found, kept, true);
    for (const mark of brightestFirst) if (!mark.hidden && mark !== found) decide(mark, kept, false);
  }
  // Shows a mark unless it would crowd what is kept already (the found one always).
  function decide(mark, kept, always) {
    if (!mark.width) mark.width = mark.offsetWidth;
    const left = mark.x - 5, top = mark.y - 5;
    const box = [left - MARK_GAP, top - MARK_GAP, left + mark.width + MARK_GAP, top + MARK_HEIGHT + MARK_GAP];
    const crowded = !always && kept.some((k) => overlaps(box, k));
    if (mark.classList.contains('crowded') !== crowded) mark.classList.toggle('crowded', crowded);
    if (!crowded) kept.push(box);
  }

  // The arrow at the screen's edge is moved in towards the middle, keeping its
  // direction, until it lies clear of the controls there.
  const ARROW_REACH = 20;  // CSS px around the arrowhead's middle
  function clearOfControls(x, y, angle) {
    const boxes = window.asterism?.controlBoxes?.() ?? [];
    const dx = window.innerWidth / 2 - x, dy = window.innerHeight / 2 - y;
    const length = Math.hypot(dx, dy) || 1;
    // The head's middle lies behind its tip.
    const back = [-Math.cos((-angle * Math.PI) / 180) * 14, -Math.sin((-angle * Math.PI) / 180) * 14];
    // Where the whole way in is crowded (a small phone with a card and the
    // tip open), the place that lies least under the controls.
    let best = [x, y], least = Infinity;
    for (let d = 0; d < length * 0.9; d += 6) {
      const px = x + (dx / length) * d, py = y + (dy / length) * d;
      const mx = px + back[0], my = py + back[1];
      const r = ARROW_REACH;
      let covered = 0;
      for (const [l, t, rr, b] of boxes) covered += Math.max(0, Math.min(mx + r, rr) - Math.max(mx - r, l)) * Math.max(0, Math.min(my + r, b) - Math.max(my - r, t));
      if (covered === 0) return [px, py];
      if (covered < least) [best, least] = [[px, py], covered];
    }
    return best;
  }

  // Find is offered only where it can act: on the main sky (the glue tells),
  // not on the login screen nor in a view drawn through a camera of its own
  // (a constellation's focus view), where it could neither turn the view nor
  // guide to anything. Leaving the main sky closes the field and ends the
  // guiding; coming back offers Find again.
  let offered = false;
  function offer(on) {
    if (on === offered) return;
    offered = on;
    open.hidden = !on;
    if (on) return;
    closePanel();
    clearTimeout(pending);
    stopGuiding();
  }
  document.addEventListener('asterism:mainsky', (e) => offer(e.detail));
  offer(window.asterismPage.mainSky());

  // Each frame while a target is chosen: the arrow or the ring.
  let guide = 0;
  function frame() {
    if (window.asterismPage.ended()) return;
    requestAnimationFrame(frame);
    if (!ready()) return;
    placeDeepSky();
    if (!offered || find.target < 0) return;
    if (!guide) guide = Module._malloc(5 * 4);
    Module._asterism_find_guide(find.target, guide);
    const [state, x, y, angle, below] = Module.HEAPF32.subarray(guide >> 2, (guide >> 2) + 5);
    let left = x * window.innerWidth, top = (1 - y) * window.innerHeight;
    if (state === 2) [left, top] = clearOfControls(left, top, angle);
    arrow.hidden = state !== 2;
    ring.hidden = state !== 1;
    const at = state === 2 ? arrow : ring;
    at.style.transform = `translate(${left.toFixed(1)}px, ${top.toFixed(1)}px)` + (state === 2 ? ` rotate(${(-angle).toFixed(1)}deg)` : '');
    at.classList.toggle('below', below > 0);
    at.dataset.state = state;
  }
  requestAnimationFrame(frame);
});
