// The sky's time: real time unless the person sets another.
//
// A "Time" control opens a panel that sets the date and time, steps it by a
// minute, an hour, a day, a sidereal day, a month or a year either way, runs
// it faster forward or back (a time-lapse) and returns to now. The program's
// clock reads window.asterismTime.date() (web_services.cpp) at every frame,
// so the real sky follows at once. While the time shown is not now, a badge
// over the sky always says which it is (tapping it opens the panel).
//
// The shown time runs as base + (real time since base was set) * rate; real
// time is base = now, rate 1, and stays "now" until changed.
//
// Dates and times are read and typed on the place's clock where the place was
// picked from the city list (its time zone is kept as "asterism.placeZone"),
// with the zone's short name beside them; otherwise (a located or typed place,
// or none) on the device's own clock. A place without a zone of its own may
// lie far from the device, so there the device's zone is named beside the
// times: they are not the place's local time unless it says so.
'use strict';

// Started after the first frame, in a task of its own (glue.js, page.later).
window.asterismPage.later(() => {
  const SIDEREAL_DAY_MS = 86164.0905 * 1000;
  const MINUTE = 60 * 1000, HOUR = 60 * MINUTE, DAY = 24 * HOUR;
  // The years the sky is computed for.
  const FIRST = Date.UTC(1800, 0, 1), LAST = Date.UTC(2200, 11, 31, 23, 59);
  // Time-lapse speeds, each tap on fast-forward (or back) the next.
  const RATES = [60, 600, 3600, 86400];

  const state = { now: true, base: 0, since: 0, rate: 1 };
  const realNow = () => Date.now();
  const shownMs = () => (state.now ? realNow() : state.base + (realNow() - state.since) * state.rate);
  const clamp = (ms) => Math.min(LAST, Math.max(FIRST, ms));

  // ---- the clock times are read on ----
  // A wall clock reading is { y, mo (1-12), d, h, mi, s, ms }.
  const ZONE_KEY = 'asterism.placeZone';
  const zones = new Map();  // IANA name -> its formatter, or null where the browser knows no such zone
  const zoneNames = new Map();  // IANA name -> the formatter of its short name
  function zoneFormatter(id) {
    if (!zones.has(id)) {
      let f = null;
      try {
        f = new Intl.DateTimeFormat('en-US', {
          timeZone: id, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
          hour: 'numeric', minute: 'numeric', second: 'numeric',
        });
      } catch { f = null; }
      zones.set(id, f);
    }
    return zones.get(id);
  }
  function placeZone() {
    let id = null;
    try { id = window.localStorage.getItem(ZONE_KEY); } catch { id = null; }
    return id && zoneFormatter(id) ? id : null;
  }
  function wall(ms, zone = placeZone()) {
    if (!zone) {
      const d = new Date(ms);
      return { y: d.getFullYear(), mo: d.getMonth() + 1, d: d.getDate(), h: d.getHours(), mi: d.getMinutes(), s: d.getSeconds(), ms: d.getMilliseconds() };
    }
    const p = {};
    for (const { type, value } of zoneFormatter(zone).formatToParts(new Date(ms))) p[type] = Number(value);
    return { y: p.year, mo: p.month, d: p.day, h: p.hour % 24, mi: p.minute, s: p.second, ms: ((ms % 1000) + 1000) % 1000 };
  }
  const wallAsUtc = (w) => {
    const d = new Date(Date.UTC(2000, w.mo - 1, w.d, w.h, w.mi, w.s, w.ms));
    d.setUTCFullYear(w.y);  // years below 100 are years, not 19xx
    return d.getTime();
  };
  // Minutes the zone's clock is ahead of UTC at an instant.
  const offsetMinutes = (ms, zone = placeZone()) => (wallAsUtc(wall(ms, zone)) - ms) / MINUTE;
  // The instant a wall clock reading means. Where the clocks went back and a
  // reading happens twice, the first of the two; where they went forward and
  // it never happens, it is read on the clock before the change, so it falls
  // as far past the change as it was meant to (01:30 in a gap from 01:00 to
  // 02:00 is 02:30), as the browser reads the device's own clock.
  function fromWall(w, zone = placeZone()) {
    if (!zone) return new Date(w.y, w.mo - 1, w.d, w.h, w.mi, w.s, w.ms).getTime();
    const guess = wallAsUtc(w);
    const before = guess - offsetMinutes(guess - DAY, zone) * MINUTE;
    const after = guess - offsetMinutes(guess + DAY, zone) * MINUTE;
    const reads = (ms) => wallAsUtc(wall(ms, zone)) === guess;
    const fits = [before, after].filter(reads);
    return fits.length ? Math.min(...fits) : before;
  }
  // The zone's short name at an instant ("JST", "GMT+9", "BST"), '' on the device's clock.
  function zoneName(ms, zone = placeZone()) {
    if (!zone) return '';
    try {
      if (!zoneNames.has(zone)) zoneNames.set(zone, new Intl.DateTimeFormat(undefined, { timeZone: zone, timeZoneName: 'short' }));
      return zoneNames.get(zone).formatToParts(new Date(ms)).find((p) => p.type === 'timeZoneName')?.value ?? zone;
    } catch { return zone; }
  }
  // The device's own zone by its short name, for a place that has none.
  let deviceZoneName = null;
  function deviceZone(ms) {
    try {
      deviceZoneName ??= new Intl.DateTimeFormat(undefined, { timeZoneName: 'short' });
      return deviceZoneName.formatToParts(new Date(ms)).find((p) => p.type === 'timeZoneName')?.value ?? '';
    } catch { return ''; }
  }
  const placeSet = () => { try { return !!window.localStorage.getItem('asterism.place'); } catch { return false; } };
  // Whose clock the times are on, by the zone's short name: the place's, or
  // the device's where a place without a zone is set; '' with no place.
  const clockName = (ms) => zoneName(ms) || (placeSet() ? deviceZone(ms) : '');
  const withZone = (ms) => { const z = clockName(ms); return z ? ` ${z}` : ''; };

  function setShown(ms, rate = state.rate) {
    state.now = false;
    state.base = clamp(ms);
    state.since = realNow();
    state.rate = rate;
    render();
  }
  function backToNow() {
    state.now = true;
    state.rate = 1;
    render();
  }
  // Months and years step in the calendar (a month on from 31 January is the
  // end of February), the rest by their length.
  function step(unit, sign) {
    const t = shownMs();
    if (unit === 'month' || unit === 'year') {
      const w = wall(t);
      const months = w.y * 12 + (w.mo - 1) + (unit === 'month' ? sign : 12 * sign);
      w.y = Math.floor(months / 12);
      w.mo = months - 12 * w.y + 1;
      const leap = w.y % 4 === 0 && (w.y % 100 !== 0 || w.y % 400 === 0);
      const last = w.mo === 2 ? (leap ? 29 : 28) : new Date(Date.UTC(2001, w.mo, 0)).getUTCDate();
      w.d = Math.min(w.d, last);
      setShown(fromWall(w), state.now ? 1 : state.rate);
      return;
    }
    const length = { minute: MINUTE, hour: HOUR, day: DAY, sidereal: SIDEREAL_DAY_MS }[unit];
    setShown(t + sign * length, state.now ? 1 : state.rate);
  }
  function lapse(sign) {
    const current = state.now ? 1 : state.rate;
    const same = Math.sign(current) === sign && Math.abs(current) >= RATES[0];
    const next = same ? RATES[Math.min(RATES.length - 1, RATES.indexOf(Math.abs(current)) + 1)] : RATES[0];
    setShown(shownMs(), sign * next);
  }
  function pause() { setShown(shownMs(), state.now ? 1 : (state.rate === 0 ? 1 : 0)); }

  const pad = (n, w = 2) => String(n).padStart(w, '0');
  const localText = (ms) => {
    const w = wall(ms);
    return `${pad(w.y, 4)}-${pad(w.mo)}-${pad(w.d)} ${pad(w.h)}:${pad(w.mi)}`;
  };
  // Whose clock the times are, where it is not the device's.
  const zoneNote = (ms) => {
    const zone = zoneName(ms);
    if (!zone) {
      const device = placeSet() ? deviceZone(ms) : '';
      return device ? `Times are on this device's clock (${device}).` : '';
    }
    let name = '';
    try { name = window.localStorage.getItem('asterism.placeName') || ''; } catch { name = ''; }
    return `Times are ${name ? `the local time at ${name}` : 'the place\'s local time'} (${zone}).`;
  };
  const inputText = (ms) => localText(ms).replace(' ', 'T');
  const rateText = (r) => (r === 1 ? '' : r === 0 ? ' · paused'
    : ` · ${r < 0 ? '◀◀' : '▶▶'} ×${Math.abs(r) >= 3600 ? `${Math.abs(r) / 3600}h` : Math.abs(r) >= 60 ? `${Math.abs(r) / 60}min` : Math.abs(r)}/s`);

  // ---- the elements ----
  const { el } = window.asterismPage;
  const button = (text, label, cls = '') => {
    const b = el('button', { type: 'button', class: `ui-button place-button ${cls}`.trim(), textContent: text });
    b.setAttribute('aria-label', label ?? text);
    return b;
  };

  const opener = button('Time', 'Time', 'time-open');
  const badge = button('', 'Shown time', 'time-badge');
  badge.hidden = true;
  const field = el('input', { type: 'datetime-local', class: 'ui-input', step: 60, ariaLabel: 'Date and time' });
  const steps = el('div', { class: 'time-steps' });
  for (const [unit, name, a] of [['minute', 'minute', 'a'], ['hour', 'hour', 'an'], ['day', 'day', 'a'],
    ['sidereal', 'sidereal day', 'a'], ['month', 'month', 'a'], ['year', 'year', 'a']]) {
    const back = button('−', `Back ${a} ${name}`, 'step');
    const on = button('+', `On ${a} ${name}`, 'step');
    back.addEventListener('click', () => step(unit, -1));
    on.addEventListener('click', () => step(unit, 1));
    steps.append(back, el('span', { class: 'time-unit', textContent: name }), on);
  }
  const rewind = button('◀◀', 'Faster back');
  const playPause = button('❚❚', 'Pause');
  const forward = button('▶▶', 'Faster forward');
  const now = button('Now', 'Back to now', 'wide');
  const close = button('Close', 'Close the time', 'quiet');
  const status = el('p', { class: 'time-status', role: 'status' });
  const zoneLine = el('p', { class: 'time-zone' });
  // Rise, transit and set of a body on the shown day, and the night's twilights.
  const BODIES = ['Sun', 'Moon', 'Mercury', 'Venus', 'Mars', 'Jupiter', 'Saturn', 'Uranus', 'Neptune'];
  const bodyPick = el('select', { id: 'time-body', class: 'ui-input' }, ...BODIES.map((b, i) => el('option', { value: i, textContent: b })));
  const bodyTimes = el('p', { class: 'time-times body-times' });
  const nightTimes = el('p', { class: 'time-times night-times' });
  const panel = el('div', { class: 'place-sheet time-panel', role: 'dialog', ariaLabel: 'Time', hidden: true },
    el('h2', { textContent: 'Time' }),
    status,
    zoneLine,
    field,
    steps,
    el('div', { class: 'place-row' }, rewind, playPause, forward),
    now,
    el('h3', { textContent: 'At the place' }),
    el('div', { class: 'place-row' }, el('label', { class: 'place-label', textContent: 'Body', htmlFor: 'time-body' }), bodyPick),
    bodyTimes,
    nightTimes,
    el('div', { class: 'place-row end' }, close));
  const root = el('div', { class: 'place-layer time-layer' }, opener, badge, panel);

  rewind.addEventListener('click', () => lapse(-1));
  forward.addEventListener('click', () => lapse(1));
  playPause.addEventListener('click', pause);
  now.addEventListener('click', backToNow);
  field.addEventListener('change', () => {
    const m = /^(\d{4,})-(\d\d)-(\d\d)T(\d\d):(\d\d)(?::(\d\d)(?:\.(\d+))?)?$/.exec(field.value);
    if (!m) return;
    const [y, mo, d, h, mi, sec] = m.slice(1, 7).map((v) => Number(v ?? 0));
    const ms = fromWall({ y, mo, d, h, mi, s: sec, ms: 0 });
    if (Number.isFinite(ms)) setShown(ms, 1);
  });
  // One sheet at a time: opening the panel closes the page's other tools' sheets.
  const show = (on) => {
    panel.hidden = !on;
    if (on) document.dispatchEvent(new CustomEvent('asterism:sheet', { detail: panel }));
    render();
  };
  opener.addEventListener('click', () => show(panel.hidden));
  badge.addEventListener('click', () => show(true));
  document.addEventListener('asterism:sheet', (e) => {
    if (e.detail === panel || panel.hidden) return;
    panel.hidden = true;
    render();
  });
  close.addEventListener('click', () => { panel.hidden = true; opener.focus({ preventScroll: true }); });
  panel.addEventListener('keydown', (e) => { if (e.key === 'Escape') close.click(); });
  // Offered on the main sky only (not on the login screen nor in a focus
  // view, which the sky's time does not change); leaving it closes the panel.
  root.hidden = !window.asterismPage.mainSky();
  document.addEventListener('asterism:mainsky', (e) => {
    root.hidden = !e.detail;
    if (e.detail || panel.hidden) return;
    panel.hidden = true;
    render();
  });

  const clock = (ms) => (ms === null ? null : localText(ms).slice(11));
  let timesKey = '';
  function renderTimes(ms) {
    const w = wall(ms);
    const start = fromWall({ ...w, h: 0, mi: 0, s: 0, ms: 0 });
    const noon = fromWall({ ...w, h: 12, mi: 0, s: 0, ms: 0 });
    const place = localStorage.getItem('asterism.place') || '';
    // Before noon the night may still be the one begun last evening, until
    // its dawn: the minute is part of what the times depend on then.
    const key = `${start} ${ms < noon ? Math.floor(ms / 60000) : 'after noon'} ${bodyPick.value} ${place} ${placeZone()}`;
    if (key === timesKey || !window.Module?._asterism_sky_times) return;
    timesKey = key;
    const text = window.Module.ccall('asterism_sky_times', 'string', ['number', 'number', 'number', 'number'], [Number(bodyPick.value), start, noon, ms]);
    if (!text) {
      bodyTimes.textContent = 'Set a place to see when the bodies rise and set.';
      nightTimes.textContent = '';
      return;
    }
    const t = JSON.parse(text);
    const day = localText(start).slice(0, 10);
    if (t.kind === 'always up') bodyTimes.textContent = `${t.body} on ${day}: up all day; highest at ${clock(t.transit) ?? '—'}.`;
    else if (t.kind === 'never up') bodyTimes.textContent = `${t.body} on ${day}: below the horizon all day.`;
    else {
      bodyTimes.textContent = `${t.body} on ${day}: rises ${clock(t.rise) ?? '—'} · highest ${clock(t.transit) ?? '—'} · sets ${clock(t.set) ?? '—'}`;
    }
    // After midnight, until its last dawn, the night in progress: "tonight"
    // would read as the coming one.
    const night = t.night === 'now' ? 'this night' : 'tonight';
    const kinds = ['civil', 'nautical', 'astronomical'];
    const dusks = kinds.map((k) => t.twilight[k][0]).filter((ms) => ms !== null);
    if (!dusks.length) {
      nightTimes.textContent = `No twilight ends ${night}: the sky stays light all night.`;
      return;
    }
    const part = (name) => {
      const [dusk, dawn] = t.twilight[name];
      return dusk === null ? `${name}: no end ${night}` : `${name} ${clock(dusk)}–${clock(dawn) ?? '—'}`;
    };
    // Far enough north a night in progress can still have a dusk to come, or
    // have had one after midnight; "last evening" only where each was before it.
    const lead = t.night !== 'now' ? "Tonight's twilights end (and begin again)"
      : dusks.every((ms) => ms < start) ? "This night's twilights ended last evening (and begin again this morning)"
        : "This night's twilights end (and begin again this morning)";
    nightTimes.textContent = `${lead}: ${kinds.map(part).join(', ')}`;
  }
  bodyPick.addEventListener('change', () => render());

  // The texts follow the running time about once a second, not every frame.
  let shownText = '';
  function render() {
    const ms = shownMs();
    root.classList.toggle('open', !panel.hidden);
    const text = state.now ? 'Now' : `${localText(ms)}${withZone(ms)}${rateText(state.rate)}`;
    badge.hidden = state.now;
    if (text !== shownText) {
      shownText = text;
      badge.textContent = `Sky at ${text}`;
      badge.setAttribute('aria-label', `Sky at ${text}`);
      status.textContent = state.now ? 'The sky is shown at the real time.' : `The sky is shown at ${text}.`;
      playPause.textContent = !state.now && state.rate === 0 ? '▶' : '❚❚';
      playPause.setAttribute('aria-label', !state.now && state.rate === 0 ? 'Run' : 'Pause');
    }
    const note = zoneNote(ms);
    if (zoneLine.textContent !== note) zoneLine.textContent = note;
    zoneLine.hidden = !note;
    if (document.activeElement !== field) field.value = inputText(ms);
    if (!panel.hidden) renderTimes(ms);
  }
  setInterval(render, 1000);

  const ready = (window.asterism?.ready ?? Promise.resolve()).then(() => {
    (document.getElementById('app') ?? document.body).appendChild(root);
    render();
  });

  window.asterismTime = {
    date: () => new Date(shownMs()),
    isNow: () => state.now,
    // What the badge says ("Sky at 2026-04-21 22:30 · paused", with the
    // zone's name on the place's clock), '' while the time is now.
    label: () => (state.now ? '' : `Sky at ${localText(shownMs())}${withZone(shownMs())}${rateText(state.rate)}`),
    // Minutes the clock times are read on is ahead of UTC at an instant.
    offsetMinutes: (ms) => offsetMinutes(ms),
    // "Times are the local time at Tokyo, Japan (JST).", or on the device's
    // clock with a place of no zone; '' with no place.
    zoneNote,
    rate: () => (state.now ? 1 : state.rate),
    set: (ms, rate = 1) => setShown(ms, rate),
    now: backToNow,
    ready,
  };
});
