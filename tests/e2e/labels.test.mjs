// The sky's names belong to the view that draws them. On a phone in driven
// mode (?sim): looking at Orion shows its name on its figure; each road into
// a focus view (the list's button, the search, a double tap on the figure)
// draws the focus camera over the whole screen, and none of the main sky's
// names may stay at its old place there. Back brings them back where the
// main sky has them. With a place and a time, on a phone and a desktop, every
// name stands where its object is drawn (computed here from the object's
// place and the main camera), also right after the page's Find turned the
// view, and names behind the view or under the ground are hidden.
// Every figure is named, the names never overlap, the
// figures' names give way to the brightest stars' when zoomed far in, and
// nothing is named that is not drawn.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import {
  appSuite, doubleTap, elementOf, numbers, pageFrames, pageShot, run, runChecked, toCss, toMainSky, touchScreen,
} from './lib/app.mjs';
import { button, press } from './lib/app-reach.mjs';

const orion = 'CameraLerp.constilationsHide[7]';
const app = appSuite();
let page, touch;

before(async () => {
  page = await app.open({ driven: true });
  touch = await touchScreen(page);
  await toMainSky(page, 'frames 3');
});

/** The sky names the page shows: text and place (CSS px of the page). */
function shownLabels() {
  return page.evaluate(() => [...document.querySelectorAll('#sky-labels > *')]
    .filter((el) => !el.hidden && getComputedStyle(el).display !== 'none')
    .map((el) => {
      const m = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(el.style.transform);
      return { text: el.textContent, at: m ? [Number(m[1]), Number(m[2])] : null };
    }));
}


async function lookAtOrion() {
  await runChecked(page, `look ${orion}\nframes 2`);
  const [x, y] = await toCss(page, await numbers(page, `screenpos ${orion}`));
  const label = (await shownLabels()).find((l) => l.text === 'Orion');
  assert.ok(label?.at, 'looking at Orion, its name is not on the screen');
  // Its name stands on the figure: within a figure's reach of its centre.
  assert.ok(Math.hypot(label.at[0] - x, label.at[1] - y) < 120, `"Orion" is written at ${label.at}, the figure is at ${[x, y].map(Math.round)}`);
  return [x, y];
}

const tapTwice = (at) => doubleTap(page, touch, at);

const roads = [
  {
    name: 'the list of constellations',
    open: async () => {
      await press(page, { name: 'Open the list of constellations' });
      await run(page, 'frame');
      await press(page, { name: 'Show Orion' });
    },
  },
  {
    name: 'the search',
    open: async () => {
      await press(page, { name: 'Search a constellation by name' });
      await run(page, 'frame');
      const field = await elementOf(page, 'DropdownFilter.mainInput');
      await field.click();
      for (const letter of 'orion') {
        await field.press(letter);
        await run(page, 'frame');
      }
    },
  },
  { name: 'a double tap on the figure', open: tapTwice },
];

for (const { name, open } of roads) {
  test(`a focus view opened through ${name} shows none of the main sky's names`, async () => {
    const at = await lookAtOrion();
    await open(at);
    await run(page, 'frames 30');
    await button(page, { name: 'Back to the sky' }).last().waitFor({ state: 'visible', timeout: 5000 });
    assert.deepEqual(await shownLabels(), [], 'names of the main sky stay on the focus view');
    await button(page, { name: 'Back to the sky' }).last().click();
    await run(page, 'frames 40');
    await lookAtOrion();
  });
}

/** The names shown on the sky whole, with their boxes (CSS px) and opacity. */
function seenNames() {
  return page.evaluate(() => [...document.querySelectorAll('#sky-labels > *')]
    .filter((el) => !el.hidden && getComputedStyle(el).visibility !== 'hidden' && Number(getComputedStyle(el).opacity) > 0.02)
    .map((el) => {
      const r = el.getBoundingClientRect();
      return { text: el.textContent, opacity: Number(getComputedStyle(el).opacity), box: [r.left, r.top, r.right, r.bottom] };
    }));
}

test('every constellation figure is named on the sky, once', async () => {
  const names = await page.evaluate(() => [...document.querySelectorAll('#sky-labels > .figure-name')].map((el) => el.textContent));
  assert.equal(new Set(names).size, 88, `${new Set(names).size} figures are named`);
  assert.equal(names.length, 88, 'a figure is named twice');
  for (const name of ['Orion', 'Pegasus', 'Piscis Austrinus', 'Ursa Minor', 'Crux']) assert.ok(names.includes(name), `${name} has no name on the sky`);
});

// Where the view looks, and a name that must be seen there.
const views = [
  { look: orion, name: 'Orion' },
  { look: 'CameraLerp.constilationsHide[2]', name: 'Ursa Major' },
  { look: 'CameraLerp.constilationsHide[1]', name: 'Scorpius' },
  { look: 'CameraLerp.constilationsHide[26]', name: 'Crater' },
  { look: 'Sky/Lines2/equatorName6', name: 'Celestial equator' },
  { look: 'Sky/Lines2/eclipticName3', name: 'Ecliptic' },
];

test('the names shown never overlap one another or leave the screen', async () => {
  const { width, height } = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  for (const { look, name } of views) {
    await runChecked(page, `look ${look}\nframes 2`);
    const seen = await seenNames();
    assert.ok(seen.some((n) => n.text === name), `looking at ${look}, "${name}" is not seen (seen: ${seen.map((n) => n.text).join(', ')})`);
    for (const { text, box } of seen) {
      assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= width && box[3] <= height, `looking at ${look}, "${text}" is cut by the screen's edge`);
    }
    for (let i = 0; i < seen.length; ++i) {
      for (let j = i + 1; j < seen.length; ++j) {
        const a = seen[i].box, b = seen[j].box;
        const overlap = Math.min(a[2], b[2]) > Math.max(a[0], b[0]) && Math.min(a[3], b[3]) > Math.max(a[1], b[1]);
        assert.ok(!overlap, `looking at ${look}, "${seen[i].text}" and "${seen[j].text}" overlap`);
      }
    }
  }
});

test("a name whose place lies near the screen's edge moves in whole, still over its place, instead of vanishing", async () => {
  const moved = [];
  for (const { look } of views) {
    await runChecked(page, `look ${look}\nframes 2`);
    await pageFrames(page);
    const names = await page.evaluate(() => [...document.querySelectorAll('#sky-labels > *')]
      .filter((el) => !el.hidden && getComputedStyle(el).visibility !== 'hidden' && el._x !== undefined)
      .map((el) => {
        const r = el.getBoundingClientRect();
        // A figure's name moved clear of a control (readable.test.mjs) is
        // judged at the place it was moved to.
        return { text: el.textContent, place: [el._x, el._y + (el._cleared ?? 0)], moved: el.style.translate !== '', box: [r.left, r.top, r.right, r.bottom] };
      }));
    for (const n of names) {
      const [x, y] = n.place;
      assert.ok(x >= n.box[0] - 1 && x <= n.box[2] + 1 && y >= n.box[1] - 1 && y <= n.box[3] + 1,
        `looking at ${look}, "${n.text}" is written at ${n.box.map(Math.round)}, away from its place ${[x, y].map(Math.round)}`);
      if (n.moved) moved.push(n.text);
    }
  }
  assert.ok(moved.length > 0, 'no name near the edge was moved in: they are dropped');
});

test("zoomed far in, the figures' names fade and the brightest stars are named; zoomed out, the other way round", async () => {
  const opacityOf = async (text) => (await seenNames()).find((n) => n.text === text)?.opacity ?? 0;
  await runChecked(page, `look ${orion}\nframes 2`);
  assert.equal(await opacityOf('Betelgeuse'), 0, 'a star is named in the wide view');
  assert.ok((await opacityOf('Orion')) > 0.9, "Orion's name is not seen in the wide view");
  await runChecked(page, 'call CameraLerp.Zoomin\nwait 10\nexpect fov CameraLerp ~= 15');
  for (const star of ['Betelgeuse', 'Rigel']) {
    await runChecked(page, `look Sky/Names/${star}\nframes 2`);
    await pageFrames(page);
    const state = await page.evaluate((t) => [...document.querySelectorAll('#sky-labels > *')].filter((e) => e.textContent === t).map((e) => `${e.hidden} ${e.className} ${e.style.opacity} ${getComputedStyle(e).opacity} ${getComputedStyle(e).visibility}`), star);
    assert.ok((await opacityOf(star)) > 0.9, `${star} is not named zoomed in ${state}`);
  }
  await runChecked(page, 'look Sky/oriont\nframes 2');
  await pageFrames(page);
  const orionName = await page.evaluate(() => {
    const el = [...document.querySelectorAll('#sky-labels > .figure-name')].find((e) => e.textContent === 'Orion');
    return Number(getComputedStyle(el).opacity);
  });
  assert.ok(orionName < 0.3, `Orion's name does not fade zoomed far in (opacity ${orionName})`);
  await runChecked(page, 'call CameraLerp.Zoomout\nwait 10\nexpect fov CameraLerp ~= 60\nframes 2');
  await pageFrames(page);
  assert.equal(await opacityOf('Betelgeuse'), 0, 'the star names stay in the wide view');
});

test('nothing is named that is not drawn: no name where the Large Magellanic Cloud would be', async () => {
  await runChecked(page, 'look LargeMagellanicCloud\nframes 2');
  const texts = await page.evaluate(() => [...document.querySelectorAll('#sky-labels > *')].map((el) => el.textContent));
  assert.ok(!texts.includes('Large Magellanic Cloud'), 'the cloud is named on the sky, but none is drawn');
});

test("a figure's sign shows its lines alone, without a second name", async () => {
  const svg = await (await fetch(`${app.server.url}/data/signs/Ori.svg`)).text();
  assert.match(svg, /<polyline /);
  assert.doesNotMatch(svg, /<text/);
});

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});

// ---- the real sky: names where their objects are drawn ----

// Greenwich before dawn on Christmas Day 2026: Mars in Leo high in the
// south-south-east (altitude 48 degrees, azimuth 161), Jupiter west of it,
// Orion setting in the west.
const dawn = (w, h) => `screen ${w} ${h}
where 51.48 0 0
clock 2026-12-25T03:30:00Z
load 1
frames 3
expect up Mars == true
call CameraLerp.BackButtonIssue
frames 2
`;

// The labels looked at: object, its text, and for the horizon points and the
// bodies the direction the astronomy or the horizon gives it.
const cardinal = (name, az) => ({ object: `Cardinal ${name}`, text: name, altaz: [1.5, az] });
const skyNames = [
  { object: 'Mars label', text: 'Mars', body: 'Mars' },
  { object: 'Jupiter label', text: 'Jupiter', body: 'Jupiter' },
  { object: 'Moon label', text: 'Moon', body: 'Moon' },
  { object: 'leot', text: 'Leo' },
  { object: 'oriont', text: 'Orion' },
  { object: 'cygnt', text: 'Cygnus' },
  { object: 'cassit', text: 'Cassiopeia' },
  { object: 'ursat', text: 'Ursa Major' },
  { object: 'scort', text: 'Scorpius' },
  ...[['N', 0], ['NE', 45], ['E', 90], ['SE', 135], ['S', 180], ['SW', 225], ['W', 270], ['NW', 315]].map(([n, az]) => cardinal(n, az)),
];

const unit = ([alt, az]) => {
  const a = (alt * Math.PI) / 180, z = (az * Math.PI) / 180;
  return [Math.cos(a) * Math.sin(z), Math.sin(a), Math.cos(a) * Math.cos(z)];
};
const angleDeg = (u, v) => {
  const n = (p) => Math.hypot(...p);
  const c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (n(u) * n(v));
  return (Math.acos(Math.min(1, Math.max(-1, c))) * 180) / Math.PI;
};
// v turned by the inverse of the unit quaternion q (x y z w).
function unturn([x, y, z, w], v) {
  const [qx, qy, qz] = [-x, -y, -z];
  const t = [2 * (qy * v[2] - qz * v[1]), 2 * (qz * v[0] - qx * v[2]), 2 * (qx * v[1] - qy * v[0])];
  return [v[0] + w * t[0] + (qy * t[2] - qz * t[1]), v[1] + w * t[1] + (qz * t[0] - qx * t[2]), v[2] + w * t[2] + (qx * t[1] - qy * t[0])];
}

/**
 * Each name of the table as the page shows it and as the main camera draws
 * its object: { text, shown, at (CSS px), expect: { shown, at } }. A name is
 * to be shown when its object is in front of the camera, on the screen and
 * above the ground (the ground hides what lies more than half a unit below
 * the horizon's plane on the sky's sphere).
 */
async function namesAndWhereDrawn(page) {
  // The page first: running lines settles the page.
  const { width, height, dom } = await page.evaluate((objects) => ({
    width: innerWidth,
    height: innerHeight,
    dom: objects.map((o) => {
      const e = window.asterism.element(o);
      const m = e && /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(e.style.transform);
      return e && { written: e.textContent, shown: !e.hidden && getComputedStyle(e).display !== 'none', at: m ? [Number(m[1]), Number(m[2])] : null };
    }),
  }), skyNames.map((n) => n.object));
  // One run for every query: each answer is a line "run:N: QUERY = VALUE".
  const queries = ['position "Main Camera"', 'rotation "Main Camera"', 'fov "Main Camera"'];
  for (const name of skyNames) {
    queries.push(`position "${name.object}"`);
    if (name.body) queries.push(`altaz ${name.body}`);
  }
  const out = await run(page, queries.map((q) => `print ${q}`).join('\n'));
  const answers = new Map();
  for (const line of out.split('\n')) {
    const m = /^run:(\d+): .* = (.*)$/.exec(line);
    if (m) answers.set(queries[Number(m[1]) - 1], m[2].split(' ').map(Number));
  }
  const answer = (q) => {
    assert.ok(answers.has(q), `print ${q} gave no value:\n${out}`);
    return answers.get(q);
  };
  const eye = answer(queries[0]), turn = answer(queries[1]), [fov] = answer(queries[2]);
  return skyNames.map((name, i) => {
    assert.ok(dom[i], `the page has no element for ${name.object}`);
    const p = answer(`position "${name.object}"`);
    if (name.body) assert.ok(angleDeg(p, unit(answer(`altaz ${name.body}`))) < 0.05, `${name.object} is not where ${name.body} stands`);
    if (name.altaz) assert.ok(angleDeg(p, unit(name.altaz)) < 0.05, `${name.object} is not at azimuth ${name.altaz[1]}`);
    const local = unturn(turn, [p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]]);
    const t = Math.tan((fov * Math.PI) / 360), aspect = width / height;
    const nx = local[0] / (local[2] * t * aspect), ny = local[1] / (local[2] * t);
    const at = [((nx + 1) / 2) * width, height - ((ny + 1) / 2) * height];
    const inFront = local[2] > 0.3;
    // A name within a few pixels of the screen's edge may go either way.
    const edge = inFront && Math.abs(Math.min(at[0], width - at[0], at[1], height - at[1])) < 3;
    const onScreen = inFront && at[0] >= 0 && at[0] < width && at[1] >= 0 && at[1] < height;
    return { ...name, ...dom[i], edge, expect: { shown: onScreen && p[1] > -0.5, at } };
  });
}

async function checkNames(page, view) {
  const names = await namesAndWhereDrawn(page);
  const wrong = [];
  for (const n of names) {
    assert.equal(n.written, n.text, `${n.object} reads "${n.written}"`);
    if (n.edge) continue;
    if (n.shown !== n.expect.shown) {
      wrong.push(`${n.text} is ${n.shown ? `shown at ${n.at}` : 'hidden'}, its object ${n.expect.shown ? `is drawn at ${n.expect.at.map(Math.round)}` : 'is not in view'}`);
    } else if (n.shown && Math.hypot(n.at[0] - n.expect.at[0], n.at[1] - n.expect.at[1]) > 3) {
      wrong.push(`${n.text} is written at ${n.at}, its object is drawn at ${n.expect.at.map((v) => v.toFixed(1))}`);
    }
  }
  assert.deepEqual(wrong, [], `${view}: names away from their objects`);
  return names.filter((n) => n.shown).map((n) => n.text);
}

const sizes = [
  { name: 'a phone', options: { viewport: { width: 390, height: 844 } } },
  { name: 'a desktop', options: { phone: false, viewport: { width: 1280, height: 800 } } },
];

for (const { name, options } of sizes) {
  test(`with a place and a time on ${name}, every name stands on its object as the view turns`, async () => {
    const p = await app.open({ driven: true, ...options });
    try {
      const { w, h } = await p.evaluate(() => ({ w: Math.round(innerWidth * devicePixelRatio), h: Math.round(innerHeight * devicePixelRatio) }));
      const file = await p.evaluate((t) => window.asterism.runFile(t, 'dawn'), dawn(w, h));
      assert.equal(file.status, 0, file.output);

      // The page's Find turns the view to Mars; no frame has run since.
      await p.getByRole('button', { name: 'Find', exact: true }).click();
      await p.getByRole('searchbox', { name: /find a star/i }).pressSequentially('mars');
      await p.locator('#find-panel .find-choice').first().click();
      await p.locator('#find-card').waitFor();
      await p.waitForFunction(() => document.querySelector('#find-ring') && !document.querySelector('#find-ring').hidden);
      await pageFrames(p);
      const atMars = await checkNames(p, 'turned to Mars by Find');
      assert.ok(atMars.includes('Mars') && atMars.includes('Leo'), `turned to Mars, the names shown are ${atMars}`);
      assert.ok(!atMars.includes('N'), 'facing south, N is shown');
      await pageShot(p, `labels-real-sky-mars-${w}x${h}.png`);
      await p.getByRole('button', { name: 'Close the card' }).click();

      // Views a person takes outdoors: the southern and northern horizons,
      // high in the east, the zenith, and straight down at the ground.
      const views = [
        ['the southern horizon', '350 180 0', ['S']],
        ['the northern horizon', '350 0 0', ['N']],
        ['the east, high up', '300 90 0', []],
        ['the zenith', '270 0 0', []],
        ['the ground', '80 200 0', []],
      ];
      for (const [view, euler, expected] of views) {
        await runChecked(p, `turn "Main Camera" ${euler}\nframes 2`);
        const shown = await checkNames(p, view);
        for (const text of expected) assert.ok(shown.includes(text), `${view}: ${text} is not shown (${shown})`);
        if (view === 'the ground') assert.deepEqual(shown.filter((t) => t.length > 2), [], 'names of the sky show on the ground');
      }
      assert.deepEqual(p.errors.map(String), []);
    } finally {
      await p.context().close();
    }
  });
}

test('with a place, a focus view opened by a double tap shows none of the main sky\'s names or symbols, and Back brings them back on their objects', async () => {
  const p = await app.open({ driven: true });
  try {
    const t = await touchScreen(p);
    const file = await p.evaluate((text) => window.asterism.runFile(text, 'dawn'), dawn(1080, 1920));
    assert.equal(file.status, 0, file.output);
    await runChecked(p, 'look CameraLerp.constilationsHide[3]\nframes 2');
    await checkNames(p, 'facing Leo');
    const [x, y] = await toCss(p, await numbers(p, 'screenpos CameraLerp.constilationsHide[3]'));
    await doubleTap(p, t, [x, y]);
    await run(p, 'frames 30');
    await button(p, { name: 'Back to the sky' }).last().waitFor({ state: 'visible', timeout: 5000 });
    const shown = await p.evaluate(() => [...document.querySelectorAll('#sky-labels > *')].filter((el) => !el.hidden).map((el) => el.textContent));
    assert.deepEqual(shown, [], 'names of the main sky stay on the focus view');
    // Nor its Messier symbols (the page places them itself).
    await pageFrames(p);
    const marks = await p.locator('#deep-sky .deep-sky-mark:visible').allTextContents();
    assert.deepEqual(marks, [], 'Messier symbols of the main sky stay on the focus view');
    await pageShot(p, 'labels-real-sky-focus.png');
    await button(p, { name: 'Back to the sky' }).last().click();
    await run(p, 'frames 40');
    const back = await checkNames(p, 'back from the focus view');
    assert.ok(back.includes('Leo'), `back on the main sky, the names shown are ${back}`);
    await pageFrames(p);
    // Leo's galaxies crowd together: at least one of them stands for the rest.
    const leo = await p.locator('#deep-sky .deep-sky-mark:visible', { hasText: /^M(65|66|95|96|105)$/ }).count();
    assert.ok(leo >= 1, 'back on the main sky, none of the Messier objects in Leo is shown');
  } finally {
    await p.context().close();
  }
});

// The Messier symbols as the program places them for the page, in its order:
// designation, CSS px from the top left, and 1 (shown), 0.5 (washed out) or 0.
function placedMarks(p) {
  return p.evaluate(() => {
    const marks = [...document.querySelectorAll('#deep-sky .deep-sky-mark')];
    const buffer = Module._malloc(marks.length * 12);
    const n = Module._asterism_deep_sky(buffer, marks.length);
    const v = Module.HEAPF32.slice(buffer >> 2, (buffer >> 2) + 3 * n);
    Module._free(buffer);
    return marks.slice(0, n).map((m, i) => ({ name: m.textContent, x: v[3 * i], y: v[3 * i + 1], shown: v[3 * i + 2] }));
  });
}

test('in a focus view no Messier symbol of the main sky reaches in over the screen\'s edge', async () => {
  // One just off the left or right edge showed there, over the focus view.
  const p = await app.open({ driven: true });
  try {
    const t = await touchScreen(p);
    const file = await p.evaluate((text) => window.asterism.runFile(text, 'dawn'), dawn(1080, 1920));
    assert.equal(file.status, 0, file.output);
    await runChecked(p, 'camera "Main Camera" fov 60\nlook CameraLerp.constilationsHide[3]\nframes 2');
    await p.waitForFunction(() => document.querySelectorAll('#deep-sky .deep-sky-mark').length >= 100);
    await pageFrames(p);
    const lit = new Set((await placedMarks(p)).filter((m) => m.shown === 1).map((m) => m.name));
    const [x, y] = await toCss(p, await numbers(p, 'screenpos CameraLerp.constilationsHide[3]'));
    await doubleTap(p, t, [x, y]);
    await run(p, 'frames 30');
    await button(p, { name: 'Back to the sky' }).last().waitFor({ state: 'visible', timeout: 5000 });

    // The main camera zoomed in until one of its sky's symbols lies a few
    // pixels beyond the left or right edge, well clear of the corners.
    const { w, h } = await p.evaluate(() => ({ w: innerWidth, h: innerHeight }));
    let pick = null;
    for (const m of await placedMarks(p)) {
      const dx = m.x - w / 2, dy = m.y - h / 2;
      if (!lit.has(m.name) || m.x < 0 || m.x > w || m.y < 0 || m.y > h || Math.abs(dx) < w / 8) continue;
      const scale = (w / 2 + 12) / Math.abs(dx);
      if (Math.abs(dy) * scale < h / 2 - 120 && (!pick || scale < pick.scale)) pick = { ...m, scale };
    }
    assert.ok(pick, 'no Messier object of the main sky to put at the edge');
    const fov = (2 * Math.atan(Math.tan(Math.PI / 6) / pick.scale) * 180) / Math.PI;
    await runChecked(p, `camera "Main Camera" fov ${fov.toFixed(4)}\nframes 2`);
    await pageFrames(p);
    const placed = (await placedMarks(p)).find((m) => m.name === pick.name);
    const beyond = placed.x < 0 ? -placed.x : placed.x - w;
    assert.ok(beyond > 2 && beyond < 30, `${pick.name} lies at ${placed.x.toFixed(1)}, not just off the edge`);
    const marks = await p.locator('#deep-sky .deep-sky-mark:visible').allTextContents();
    assert.deepEqual(marks, [], `Messier symbols of the main sky at the edge of the focus view (${pick.name} at ${placed.x.toFixed(1)}, ${placed.y.toFixed(1)})`);
    await pageShot(p, 'labels-focus-edge.png');
    assert.deepEqual(p.errors.map(String), []);
  } finally {
    await p.context().close();
  }
});

test("the Moon's name stands below its disc at every zoom, and a found body's below Find's ring", async () => {
  // They were written over the lower edge of the disc, and through the ring.
  const p = await app.open({ driven: true, viewport: { width: 390, height: 844 } });
  try {
    const { w, h } = await p.evaluate(() => ({ w: Math.round(innerWidth * devicePixelRatio), h: Math.round(innerHeight * devicePixelRatio) }));
    const file = await p.evaluate((t) => window.asterism.runFile(t, 'dawn'), `${dawn(w, h)}expect up Moon == true\n`);
    assert.equal(file.status, 0, file.output);
    // The top of a name's text (CSS px), as drawn.
    const textTop = (object) => p.evaluate((o) => {
      const range = document.createRange();
      range.selectNodeContents(window.asterism.element(o));
      return range.getBoundingClientRect().top;
    }, object);
    const height = await p.evaluate(() => innerHeight);
    for (const fov of [60, 15]) {
      await runChecked(p, `camera "Main Camera" fov ${fov}\nlook Moon\nframes 2`);
      await pageFrames(p);
      const [, y] = await toCss(p, await numbers(p, 'screenpos Moon'));
      // The disc as the scene draws it: twice the Moon's apparent diameter.
      const radius = (Math.tan((1.036 * Math.PI) / 180) / Math.tan((fov * Math.PI) / 360)) * (height / 2);
      const top = await textTop('Moon label');
      assert.ok(top >= y + radius, `at ${fov} degrees the Moon's name starts ${(top - y).toFixed(1)} px below its centre, within its disc of ${radius.toFixed(1)} px`);
    }
    await runChecked(p, 'camera "Main Camera" fov 60\nframes 2');
    await p.getByRole('button', { name: 'Find', exact: true }).click();
    await p.getByRole('searchbox', { name: /find a star/i }).pressSequentially('jupiter');
    await p.locator('#find-panel .find-choice').first().click();
    await p.waitForFunction(() => document.querySelector('#find-ring') && !document.querySelector('#find-ring').hidden);
    await pageFrames(p);
    const ring = await p.locator('#find-ring').boundingBox();
    const top = await textTop('Jupiter label');
    assert.ok(top >= ring.y + ring.height, `Jupiter's name starts at ${top.toFixed(1)} px, within Find's ring (${ring.y.toFixed(1)} to ${(ring.y + ring.height).toFixed(1)} px)`);
    assert.deepEqual(p.errors.map(String), []);
  } finally {
    await p.context().close();
  }
});

// A name half under a control, or under Find's arrow at the screen's edge,
// cannot be read and makes the control look broken: it is not shown there.
test("no name of the sky is shown under a control or Find's arrow: a body's name turned under one, figures' names wherever the view turns", async () => {
  const p = await app.open({ driven: true, viewport: { width: 390, height: 844 } });
  try {
    const { w, h } = await p.evaluate(() => ({ w: Math.round(innerWidth * devicePixelRatio), h: Math.round(innerHeight * devicePixelRatio) }));
    const file = await p.evaluate((t) => window.asterism.runFile(t, 'dawn'), dawn(w, h));
    assert.equal(file.status, 0, file.output);
    // What is seen where it overlaps a shown control or the arrow.
    const underSomething = () => p.evaluate(() => {
      const boxOf = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
      const shown = (el) => !el.closest('[hidden], .covered') && el.checkVisibility({ visibilityProperty: true, opacityProperty: true });
      const over = [...document.querySelectorAll('button, #find-arrow')].filter(shown)
        .map((el) => ({ name: el.id === 'find-arrow' ? "Find's arrow" : el.getAttribute('aria-label') || el.textContent.trim(), box: boxOf(el) }))
        .filter(({ box }) => box[2] - box[0] >= 1 && box[3] - box[1] >= 1);
      const hit = (a, b) => Math.min(a[2], b[2]) > Math.max(a[0], b[0]) && Math.min(a[3], b[3]) > Math.max(a[1], b[1]);
      return [...document.querySelectorAll('#sky-labels > *')].filter(shown).flatMap((el) => {
        const box = boxOf(el);
        return over.filter((o) => hit(box, o.box)).map((o) => `"${el.textContent}" under "${o.name}"`);
      });
    });
    const findTarget = async (typed) => {
      await p.getByRole('button', { name: 'Find', exact: true }).click();
      const field = p.getByRole('searchbox', { name: /find a star/i });
      await field.fill('');
      await field.pressSequentially(typed);
      await p.locator('#find-panel .find-choice').first().click();
      return p.evaluate(() => window.asterismFind.target);
    };

    // Jupiter, its card closed, turned to stand on the Night button.
    const jupiter = await findTarget('jupiter');
    await p.getByRole('button', { name: 'Close the card' }).click();
    const night = await p.getByRole('button', { name: 'Night mode' }).boundingBox();
    const why = await p.evaluate(([target, x, y]) => {
      const out = Module.ccall('asterism_find_turn', 'number', ['number', 'number', 'number'], [target, x, y]);
      const text = Module.UTF8ToString(out);
      Module._free(out);
      return text;
    }, [jupiter, ((night.x + night.width / 2) / 390) * 2 - 1, 1 - ((night.y + night.height / 2) / 844) * 2]);
    assert.equal(why, '');
    await run(p, 'frames 60');
    await pageFrames(p);
    const [jx, jy] = await toCss(p, await numbers(p, 'screenpos Jupiter'));
    assert.ok(jx > night.x && jx < night.x + night.width && jy > night.y && jy < night.y + night.height,
      `Jupiter stands at ${Math.round(jx)}, ${Math.round(jy)}, not on the Night button`);
    assert.deepEqual(await underSomething(), [], 'with Jupiter under the Night button');

    // Mars chosen, the view turned to each figure in turn: the arrow shows the way.
    await findTarget('mars');
    let arrows = 0;
    for (let slot = 0; slot < 32; ++slot) {
      await runChecked(p, `look CameraLerp.constilationsHide[${slot}]\nframes 2`);
      await pageFrames(p);
      if (await p.locator('#find-arrow').isHidden()) continue;
      ++arrows;
      assert.deepEqual(await underSomething(), [], `looking at slot ${slot}`);
    }
    assert.ok(arrows > 10, `the arrow showed in only ${arrows} of 32 views`);
    assert.deepEqual(p.errors.map(String), []);
  } finally {
    await p.context().close();
  }
});
