// The observer's place, chosen on the page and kept on the device.
//
// A "Place" control opens a sheet with three ways to give it: "Use my
// location" (the browser's geolocation, asked for only on that tap), a
// searchable list of the world's larger cities (data/cities.txt, fetched
// when the sheet first opens) and typed coordinates (read by the program, which names what is
// wrong and the valid ranges). The place is the program's `place` setting,
// "LAT LON HEIGHT", kept in local storage under "asterism.place" (read again
// at the next start) with the name it was chosen by under
// "asterism.placeName", and, for a city, its time zone (an IANA name, by
// which the times are shown: shell/time.js) under "asterism.placeZone".
// No request ever carries it: the cities come as one
// file for everyone, and the search runs on the page.
//
// Without a place the sky is shown as it always was, and the control reads
// "Set your place".
//
// The same sheet holds the switch for smoothing the readings while pointing
// the phone at the sky (on unless switched off; "asterism.smoothing" = "off").
//
// window.asterismPlace: { current(), open(), notice(text), ready }.
'use strict';

// Started after the first frame, in a task of its own (glue.js, page.later).
window.asterismPage.later(() => {
  const KEY = 'asterism.place';
  const NAME_KEY = 'asterism.placeName';
  const ZONE_KEY = 'asterism.placeZone';
  const SMOOTH_KEY = 'asterism.smoothing';
  const NOTICE_MS = 8000;
  const GEO_TIMEOUT_MS = 15000;
  const LIST_ROWS = 8;

  const storage = {
    get(key) {
      try { return window.localStorage.getItem(key); } catch { return null; }
    },
    set(key, value) {
      try {
        if (value === null) window.localStorage.removeItem(key);
        else window.localStorage.setItem(key, value);
        return true;
      } catch { return false; }
    },
  };

  const current = () => {
    const text = storage.get(KEY);
    if (!text || text === 'none') return null;
    const [lat, lon, height] = text.trim().split(/\s+/).map(Number);
    if (!Number.isFinite(lat) || !Number.isFinite(lon)) return null;
    return { text, lat, lon, height: Number.isFinite(height) ? height : 0, name: storage.get(NAME_KEY) || '', zone: storage.get(ZONE_KEY) || '' };
  };

  const fmt = (v, pos, neg) => `${Math.abs(v).toFixed(3)}° ${v < 0 ? neg : pos}`;
  const describe = (p) => `${p.name ? `${p.name} · ` : ''}${fmt(p.lat, 'N', 'S')}, ${fmt(p.lon, 'E', 'W')}`;

  // ---- the elements ----
  const { el, programText } = window.asterismPage;
  const button = (text, cls = '') => el('button', { type: 'button', class: `ui-button place-button ${cls}`.trim(), textContent: text });

  const opener = button('Place', 'place-open');
  opener.setAttribute('aria-haspopup', 'dialog');

  const nowLine = el('p', { class: 'place-now' });
  const locate = button('Use my location', 'wide');
  const message = el('p', { class: 'place-message', role: 'status', ariaLive: 'polite' });
  const cityField = el('input', {
    type: 'search', class: 'ui-input', placeholder: 'Find a city', autocomplete: 'off', spellcheck: false,
    ariaLabel: 'Find a city', enterKeyHint: 'search',
  });
  const cityList = el('ul', { class: 'place-cities', role: 'listbox', ariaLabel: 'Cities' });
  const coordField = el('input', {
    type: 'text', class: 'ui-input', placeholder: '51.48, -0.0015', autocomplete: 'off',
    spellcheck: false, ariaLabel: 'Coordinates', enterKeyHint: 'done',
  });
  coordField.autocapitalize = 'none';
  const coordSet = button('Set');
  const coordError = el('p', { class: 'place-error', role: 'alert' });
  const smooth = el('input', { type: 'checkbox', checked: storage.get(SMOOTH_KEY) !== 'off' });
  const smoothRow = el('label', { class: 'place-check' }, smooth,
    el('span', { textContent: 'Steady the view while pointing the phone (smoothing)' }));
  const forget = button('Forget the place', 'quiet');
  const close = button('Close', 'quiet');
  const sheet = el('div', { class: 'place-sheet', role: 'dialog', ariaLabel: 'Your place', hidden: true },
    el('h2', { textContent: 'Your place' }),
    nowLine,
    locate,
    message,
    el('label', { class: 'place-label', textContent: 'A city' }),
    cityField,
    cityList,
    // The field's example is one short form, whole on a small phone; the
    // label names the other.
    el('label', { class: 'place-label', textContent: 'Coordinates: latitude, longitude and an optional height in metres, as 51.48, -0.0015 or 51°28′N 0°0′5″W' }),
    el('div', { class: 'place-row' }, coordField, coordSet),
    coordError,
    smoothRow,
    el('p', { class: 'place-privacy', textContent: 'The place is kept on this device only; it is never sent anywhere.' }),
    el('div', { class: 'place-row end' }, forget, close));

  const toast = el('p', { class: 'place-notice', role: 'status', ariaLive: 'polite', hidden: true });
  const root = el('div', { class: 'place-layer' }, opener, sheet, toast);

  // A note over the sky for a few seconds (pointing without a compass).
  let toastTimer = 0;
  function notice(text) {
    toast.textContent = text;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { toast.hidden = true; }, NOTICE_MS);
  }

  // ---- the program ----
  let program = null;  // resolves once the program runs
  const whenProgram = () => program ?? (program = (window.asterism?.ready ?? Promise.resolve()).then(() => window.Module));

  // A place without a zone (located, typed) shows the times on the device's
  // clock. Its name and zone are kept with it before the program is given
  // it, which keeps them for the place it already has.
  function apply(text, name, zone = '') {
    if (!storage.set(KEY, text === 'none' ? null : text)) {
      say('This browser keeps no data for the page, so the place lasts only until it closes.');
    }
    storage.set(NAME_KEY, text === 'none' ? null : (name || null));
    storage.set(ZONE_KEY, text === 'none' ? null : (zone || null));
    whenProgram().then((M) => { if (M?._asterism_set_place) M.ccall('asterism_set_place', null, ['string'], [text]); });
    refresh();
  }

  function say(text) { message.textContent = text; }

  // The program keeps each place it is given (asterism:place), also one set
  // by a driven scenario's `where`, which comes without a city: the program
  // drops the name and time zone of the place before it as it keeps it
  // (web_services.cpp), also before this tool has started.
  document.addEventListener('asterism:place', refresh);

  function refresh() {
    const p = current();
    nowLine.textContent = p ? `Now: ${describe(p)}` : 'No place is set: the sky is shown as from no place in particular.';
    forget.hidden = !p;
    // Without a place the control itself is the offer to set one.
    opener.classList.toggle('has-place', !!p);
    opener.textContent = p ? 'Place' : 'Set your place';
    opener.setAttribute('aria-label', p ? `Place: ${describe(p)}` : 'Set your place');
    opener.title = p ? describe(p) : 'Set your place to see the sky as it is above you';
  }

  // ---- geolocation, only on the tap ----
  locate.addEventListener('click', () => {
    if (!('geolocation' in navigator)) {
      say('This browser cannot tell your location. The place stays as it was; pick a city or type coordinates.');
      return;
    }
    locate.disabled = true;
    say('Asking for your location…');
    navigator.geolocation.getCurrentPosition((pos) => {
      locate.disabled = false;
      const { latitude, longitude, altitude } = pos.coords;
      const h = Number.isFinite(altitude) ? Math.max(-500, Math.min(10000, altitude)) : 0;
      apply(`${latitude.toFixed(5)} ${longitude.toFixed(5)} ${h.toFixed(0)}`, 'My location');
      say('Your location is set.');
    }, (error) => {
      locate.disabled = false;
      const why = error.code === 1 ? 'Location was not allowed'
        : error.code === 3 ? 'Your location could not be found in time'
          : 'Your location is not available right now';
      say(`${why}, so the place stays as it was. You can pick a city or type coordinates instead.`);
    }, { enableHighAccuracy: false, timeout: GEO_TIMEOUT_MS, maximumAge: 10 * 60 * 1000 });
  });

  // ---- cities ----
  // The table comes only when the picker is first used, and the program
  // reads and searches it (forgiving case, accents and small typos).
  let citiesLoaded = null;
  function loadCities() {
    if (!citiesLoaded) {
      citiesLoaded = fetch('data/cities.txt')
        .then((r) => { if (!r.ok) throw new Error(`HTTP ${r.status}`); return r.arrayBuffer(); })
        .then((bytes) => whenProgram().then((M) => {
          // Copied in through memory of its own: the table is too large for
          // the stack a text argument would be put on.
          const at = M._malloc(bytes.byteLength);
          if (!at) throw new Error('no memory for it');
          M.HEAPU8.set(new Uint8Array(bytes), at);
          const why = programText('asterism_cities_load', ['number', 'number'], [at, bytes.byteLength]);
          M._free(at);
          if (why) throw new Error(why);
          return true;
        }))
        .catch((error) => {
          citiesLoaded = null;
          say(`The list of cities could not be loaded (${error.message}); typed coordinates still work.`);
          return false;
        });
    }
    return citiesLoaded;
  }
  function findCities(query) {
    if (!query.trim() || !window.Module) return [];
    return programText('asterism_cities_find', ['string', 'number'], [query, LIST_ROWS])
      .split('\n').filter(Boolean).map((row) => {
        const [lat, lon, name, zone] = row.split('\t');
        return { lat: Number(lat), lon: Number(lon), name, zone };
      });
  }

  let shownQuery = null;
  function showCities(loaded) {
    const query = cityField.value;
    if (!loaded || query === shownQuery) return;
    shownQuery = query;
    const found = findCities(query);
    cityList.replaceChildren(...found.map((c) => {
      const item = el('li', { role: 'option' });
      const pick = button(c.name, 'city');
      pick.addEventListener('click', () => {
        apply(`${c.lat} ${c.lon} 0`, c.name, c.zone);
        say(`The place is ${c.name}.`);
        cityField.value = '';
        shownQuery = null;
        cityList.replaceChildren();
      });
      item.append(pick);
      return item;
    }));
    if (query.trim() && !found.length) {
      cityList.append(el('li', { class: 'none', textContent: 'No city of that name in the list.' }));
    }
  }
  cityField.addEventListener('focus', loadCities);
  cityField.addEventListener('input', () => loadCities().then(showCities));

  // ---- typed coordinates ----
  function setTyped() {
    const text = coordField.value.trim();
    coordError.textContent = '';
    if (!text) {
      coordError.textContent = 'Type a latitude and a longitude, e.g. 51.48, -0.0015 (latitude -90 to 90, longitude -180 to 180).';
      return;
    }
    whenProgram().then((M) => {
      const read = M.ccall('asterism_parse_place', 'string', ['string'], [text]);
      if (read.startsWith('!')) {
        const why = read.slice(1);
        const ranges = /range|outside/i.test(why) ? '' : ' (latitude -90 to 90, longitude -180 to 180, height -500 to 10000 m)';
        coordError.textContent = `${why}${ranges}. The place stays as it was.`;
        return;
      }
      apply(read, '');
      coordField.value = '';
      say('The place is set from the coordinates.');
    });
  }
  coordSet.addEventListener('click', setTyped);
  coordField.addEventListener('keydown', (e) => { if (e.key === 'Enter') setTyped(); });

  // ---- opening and closing ----
  function open() {
    refresh();
    say('');
    coordError.textContent = '';
    sheet.hidden = false;
    root.classList.add('open');
    loadCities();
    // One sheet at a time: the page's other tools close theirs.
    document.dispatchEvent(new CustomEvent('asterism:sheet', { detail: sheet }));
  }
  function shut() {
    sheet.hidden = true;
    root.classList.remove('open');
    opener.focus({ preventScroll: true });
  }
  opener.addEventListener('click', () => (sheet.hidden ? open() : shut()));
  close.addEventListener('click', shut);
  document.addEventListener('asterism:sheet', (e) => {
    if (e.detail === sheet || sheet.hidden) return;
    sheet.hidden = true;
    root.classList.remove('open');
  });
  // Offered on the main sky only, as Find is; leaving it closes the sheet.
  root.hidden = !window.asterismPage.mainSky();
  document.addEventListener('asterism:mainsky', (e) => {
    root.hidden = !e.detail;
    if (e.detail) return;
    sheet.hidden = true;
    root.classList.remove('open');
  });
  forget.addEventListener('click', () => {
    apply('none', '');
    say('The place is forgotten; the sky is shown as from no place in particular.');
  });
  const applySmoothing = () => whenProgram().then((M) => M?._asterism_pointing_smoothing?.(smooth.checked ? 1 : 0));
  smooth.addEventListener('change', () => {
    storage.set(SMOOTH_KEY, smooth.checked ? null : 'off');
    applySmoothing();
  });
  sheet.addEventListener('keydown', (e) => { if (e.key === 'Escape') shut(); });

  const ready = (window.asterism?.ready ?? Promise.resolve()).then(() => {
    (document.getElementById('app') ?? document.body).appendChild(root);
    refresh();
    applySmoothing();
  });

  window.asterismPlace = { current, open, notice, ready };
});
