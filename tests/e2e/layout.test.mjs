// Controls that do not collide. On each screen size a person uses (phones
// upright and on their side, a tablet, a desktop), in the app's own frame
// loop, every screen and state reachable from the menus is visited as a
// person would reach it; on each, no two controls that can be seen overlap,
// no notice (a transient message) lies over a control or another notice, and
// none lies off the screen. A control scrolled out of the box that clips it
// is not seen; one under a sheet is hidden by it. The page's own tools (Time with
// its badge, Place, Find with its card and arrow, Night, Camera) are on the
// screen throughout, and their sheets are opened as well.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { newPage } from './lib/browser.mjs';
import { appSuite, logIn, onTheSky, pageFrames, pageSettled, pageShot } from './lib/app.mjs';
import { button, press, reachAndPress } from './lib/app-reach.mjs';

const sizes = [
  { name: 'small phone', width: 360, height: 640, mobile: true },
  { name: 'phone', width: 390, height: 844, mobile: true },
  { name: 'phone on its side', width: 844, height: 390, mobile: true },
  { name: 'tablet', width: 820, height: 1180, mobile: true },
  { name: 'desktop', width: 1440, height: 900, mobile: false },
];

// The camera view's calibration is laid out too: Chromium's fake camera.
const app = appSuite({ browser: { args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] } });

/**
 * The controls a person can see on the page, and the notices said over it
 * (the transient messages): each with its name and the part of it that
 * shows (clipped by the boxes that clip it, CSS px).
 */
function seenControls(page) {
  return page.evaluate(() => {
    // What clips an element is not its parents but the boxes it is placed
    // in: the parent for one in the flow; for one placed absolutely the
    // nearest positioned ancestor, passing over the scrollers between; for
    // a fixed one the screen, unless an ancestor holds fixed ones (a
    // transform, a filter, containment). A close button placed absolutely
    // in a scroller that is no such box stands outside it, not scrolled in it.
    const holdsFixed = (s) => s.transform !== 'none' || s.filter !== 'none' || s.perspective !== 'none' ||
      (s.backdropFilter ?? 'none') !== 'none' || /paint|layout|strict|content/.test(s.contain) ||
      /transform|filter|perspective/.test(s.willChange);
    function placedIn(el) {
      const position = getComputedStyle(el).position;
      if (position !== 'absolute' && position !== 'fixed') return el.parentElement;
      for (let p = el.parentElement; p; p = p.parentElement) {
        const s = getComputedStyle(p);
        if (holdsFixed(s) || (position === 'absolute' && s.position !== 'static')) return p;
      }
      return null;
    }
    const clips = (s) => s.overflowX !== 'visible' || s.overflowY !== 'visible' || /paint|strict|content/.test(s.contain);
    const out = [];
    // Find's arrow at the screen's edge is read as a control: nothing may hide it.
    const controls = 'button, input, a[href], select, textarea, #find-arrow';
    const notices = '[role="status"]:not(#status), .notice';
    for (const el of document.querySelectorAll(`${controls}, ${notices}`)) {
      if (el.closest('[hidden], [inert]')) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) continue;
      const notice = !el.matches(controls);
      if (notice && !el.textContent.trim()) continue;
      let r = el.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) continue;
      let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      for (let p = placedIn(el); p && p !== document.body; p = placedIn(p)) {
        if (!clips(getComputedStyle(p))) continue;
        const c = p.getBoundingClientRect();
        box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top), right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
      }
      if (box.right - box.left < 1 || box.bottom - box.top < 1) continue;  // scrolled out of sight
      const name = el.id === 'find-arrow' ? "Find's arrow"
        : notice ? `the notice "${el.textContent.trim().slice(0, 40)}"`
          : el.getAttribute('aria-label') || el.textContent.trim() || el.name || el.tagName;
      out.push({ name, box: Object.fromEntries(Object.entries(box).map(([k, v]) => [k, Math.round(v * 10) / 10])), el });
    }
    // A notice holding a control (the login's failure with its button) is one part of the screen.
    const inside = out.map((a) => out.map((b) => a !== b && (a.el.contains(b.el) || b.el.contains(a.el))));
    return { controls: out.map(({ name, box }) => ({ name, box })), inside, width: innerWidth, height: innerHeight };
  });
}

/** What is wrong on the screen: controls off it, and pairs that overlap. */
async function collisions(page, where) {
  const { controls, inside, width, height } = await seenControls(page);
  const faults = [];
  for (const { name, box } of controls) {
    if (box.left < -0.5 || box.top < -0.5 || box.right > width + 0.5 || box.bottom > height + 0.5)
      faults.push(`${where}: "${name}" lies off the screen (${box.left},${box.top} to ${box.right},${box.bottom})`);
  }
  for (let i = 0; i < controls.length; ++i) {
    for (let j = i + 1; j < controls.length; ++j) {
      if (inside[i][j]) continue;
      const a = controls[i].box, b = controls[j].box;
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left), h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 1 && h > 1) faults.push(`${where}: "${controls[i].name}" and "${controls[j].name}" overlap by ${Math.round(w)}x${Math.round(h)} px`);
    }
  }
  return faults;
}

// The frames for the scene to show what a press changed (a flight to a
// figure, the turn after a drag included), and the page to lay it out.
// A wait that ends without it names the state it was waiting in.
const settle = (page, where) => pageSettled(page).catch((error) => {
  error.message = `${where}: ${error.message}`;
  throw error;
});

/** Where the picture buttons of the shown gallery page are. */
const pictureButtons = (page) => page.locator('.pictures > .ui-button:visible').evaluateAll((els) =>
  els.map((el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top)]; }));

/** The sky dragged aside, as a finger turns the view away from what Find chose. */
async function dragSky(page) {
  const { width, height } = page.viewportSize();
  await page.mouse.move(width / 2, height / 2);
  await page.mouse.down();
  // A frame apart, as a hand moves, so that how far the sky turns does not
  // depend on how many moves a busy machine's frame takes in at once.
  await pageFrames(page, 1);
  for (let i = 1; i <= 8; ++i) {
    await page.mouse.move(width / 2 - (i * width) / 24, height / 2 + (i * height) / 40);
    await pageFrames(page, 1);
  }
  await page.mouse.up();
}

/** The shown sheet of the page's place or time. */
const pageSheet = (page, name) => page.getByRole('dialog', { name, exact: true });

/**
 * The roads through the app, from the main sky, each ending back on it. A
 * step is a control to press ({name, group}, reached through the menus when
 * it is not on the screen), a name to type, or a function; each road's
 * states after every step are checked.
 */
const roads = [
  // First the time: its badge then stays up for every road after it.
  {
    what: 'the time',
    steps: [{ name: 'Time' }, { name: 'On a day' }, { name: 'Close the time' }],
  },
  {
    what: 'the place',
    // A place set: the real sky, its bodies and horizon, for every road after it.
    steps: [{ name: 'Set your place' }, { type: '51.48, -0.0015', field: 'Coordinates', role: 'textbox' },
      { name: 'Set', within: 'Your place' }, { name: 'Close', within: 'Your place' }],
  },
  { what: 'night mode', steps: [{ name: 'Night mode' }, { name: 'Night mode' }] },
  // The camera is offered while the view follows the phone.
  {
    what: 'the camera view',
    steps: [{ name: "Gyroscope off: press to follow the device's movement" }, { name: 'Camera view' }, { name: 'Camera view' },
      { name: "Gyroscope on: the view follows the device's movement" }],
  },
  // The view stops following the phone while the camera shows: the camera's
  // notice says why. It goes by itself before the next road.
  {
    what: "the camera's notice",
    steps: [{ name: "Gyroscope off: press to follow the device's movement" }, { name: 'Camera view' },
      { name: "Gyroscope on: the view follows the device's movement" },
      { what: 'the notice gone', run: (page) => page.locator('.camera-message').waitFor({ state: 'hidden', timeout: 60000 }) }],
  },
  // A save's answer, said at the foot of the event dates (with nothing typed, that there is nothing to save).
  {
    what: "the event dates' save",
    steps: [{ name: 'Event dates' }, { name: 'Save the event dates' },
      { what: 'the answer', run: (page) => page.locator('.drawer.open [role="status"]').filter({ hasText: /\S/ }).waitFor() }],
  },
  {
    what: 'Find',
    steps: [{ name: 'Find' }, { type: 'Vega', field: 'Find a star, planet, constellation or Messier object' }, { name: 'Vega', within: 'Find', role: 'listitem' },
      { what: 'the sky dragged away from Vega', run: dragSky }, { name: 'Close the card' }],
  },
  // Where the panel leaves the menu's handle free (a tablet, a desktop), the
  // menu opened over it closes the panel; on a phone the panel hides it.
  {
    what: 'the time panel and the menu',
    steps: [{ name: 'Time' }, { name: 'Main menu', ifShown: true }, { name: 'Main menu', ifShown: true }, { name: 'Close the time', ifShown: true }],
  },
  { what: 'the menu', steps: [{ name: 'Open the menu' }, { name: 'Close the menu' }] },
  ...['Open the settings', 'Help: open the questions and answers', 'Open the sky news', 'Open the privacy policy'].map((name) => ({
    what: name.replace('Open ', ''),
    steps: [{ name: 'Open the menu' }, { name }, { name: /^Close/, group: undefined }, { name: 'Close the menu' }],
  })),
  { what: 'the list of constellations', steps: [{ name: 'Open the list of constellations' }, { name: 'Close the list of constellations' }] },
  {
    what: 'the search',
    steps: [{ name: 'Search a constellation by name' }, { name: 'Close the search' }],
  },
  {
    what: "Orion's focus view from the list",
    steps: [{ name: 'Open the list of constellations' }, { name: 'Show Orion' }, { name: 'About Orion' }, { name: 'The myth of Orion' },
      { name: 'Close the panels about Orion', group: 'Myth of Orion' }, { name: '3D view' }, { name: 'Back to the sky' }],
  },
  {
    what: "Orion's focus view from the search",
    steps: [{ name: 'Search a constellation by name' }, { type: 'orion' }, { name: 'Back to the sky' }],
  },
  {
    what: "the gallery's Orion page",
    steps: [{ name: 'Open the Orion page' }, { pictures: true }, { name: 'Show the encyclopedia summary of Orion' },
      { name: 'Close', group: 'Orion summary' }, { name: 'Close the menu' }],
  },
];

/** Presses a step: a control by name, the close control of the menu page on top, or typing. */
async function pressStep(page, step) {
  if (step.run) {
    await step.run(page);
    return;
  }
  if (step.within) {
    const sheet = pageSheet(page, step.within);
    // A list's entries are named by the text they show.
    await (step.role === 'listitem' ? sheet.getByRole('listitem').filter({ hasText: step.name })
      : sheet.getByRole('button', { name: step.name, exact: true })).first().click();
    return;
  }
  if (step.type) {
    const field = page.getByRole(step.role ?? (step.field ? 'searchbox' : 'textbox'), { name: step.field ?? 'Constellation name' });
    await field.click();
    await field.pressSequentially(step.type, { delay: 60 });
    return;
  }
  if (step.name instanceof RegExp) {
    // The close button of the sheet on top.
    await page.locator('.settings:visible, .faq:visible, .news:visible, .privacy:visible').getByRole('button', { name: step.name }).click();
    return;
  }
  if (await button(page, step).filter({ visible: true }).count()) await press(page, step);
  else await reachAndPress(page, step, ['Gallery', 'Main menu', 'Open the menu']);
}

// The check itself, on a page of its own: a close button placed absolutely
// in a scroller that is not its box stands outside the scroller (over
// Search here), not scrolled out of sight in it; a notice over a control is
// a collision too, and one holding its own control is not.
test('the check sees a control placed outside the scroller it sits in, and a notice over a control', async () => {
  await app.start();
  const page = await newPage(app.browser, { viewport: { width: 400, height: 300 } });
  try {
    await page.setContent(`<body style="margin:0">
      <div style="position:fixed; inset:0">
        <div style="overflow-y:auto; width:200px; height:100px; margin-top:150px">
          <p style="height:300px">A long text</p>
          <button style="position:absolute; top:10px; right:10px; width:60px; height:30px">Close</button>
        </div>
        <button style="position:absolute; top:5px; right:5px; width:70px; height:40px">Search</button>
        <button style="position:absolute; left:250px; top:200px; width:80px; height:40px">Menu</button>
        <p role="status" style="position:absolute; left:240px; top:210px; margin:0; width:100px; height:20px">Saved</p>
        <div class="notice" style="position:absolute; left:0; top:260px; width:150px; height:40px">Failed <button>Back</button></div>
      </div></body>`);
    assert.deepEqual(await collisions(page, 'the fixture'), [
      'the fixture: "Close" and "Search" overlap by 60x30 px',
      'the fixture: "Menu" and "the notice "Saved"" overlap by 80x20 px',
    ]);
  } finally {
    await page.context().close();
  }
});

for (const size of sizes) {
  test(`on a ${size.name} (${size.width}x${size.height}) no two controls overlap and none is off the screen`, async () => {
    const page = await app.open({
      phone: false, viewport: { width: size.width, height: size.height }, deviceScaleFactor: 1, isMobile: size.mobile, hasTouch: size.mobile,
      permissions: ['camera'],
    });
    const faults = [];
    const tag = `${size.width}x${size.height}`;
    try {
      faults.push(...(await collisions(page, 'the login screen')));
      await logIn(page);
      await onTheSky(page);
      // The phone's orientation sensor reports: the Camera control is offered.
      await page.evaluate(() => window.dispatchEvent(
        new DeviceOrientationEvent('deviceorientationabsolute', { alpha: 30, beta: 100, gamma: 0, absolute: true })));
      await settle(page, 'the main sky');
      faults.push(...(await collisions(page, 'the main sky')));
      // Every drawer, opened and folded again.
      for (const name of await page.locator('.drawer-handle:visible').evaluateAll((els) => els.map((el) => el.getAttribute('aria-label')))) {
        const handle = page.locator(`.drawer-handle[aria-label="${name}"]`);
        await handle.click();
        await settle(page, `the "${name}" drawer`);
        faults.push(...(await collisions(page, `the "${name}" drawer`)));
        await handle.click();
        await settle(page, `the "${name}" drawer folded`);
      }
      roads: for (const road of roads) {
        for (const step of road.steps) {
          const where = `${road.what}, after ${step.type ? `typing "${step.type}"` : step.pictures ? 'opening a picture' : step.run ? step.what : `"${step.name}"`}`;
          if (step.pictures) {
            const before = await pictureButtons(page);
            assert.ok(before.length > 0, 'the gallery page shows no picture buttons');
            await page.locator('.pictures > .ui-button:visible').first().click();
            await settle(page, where);
            const opened = await pictureButtons(page);
            if (JSON.stringify(opened) !== JSON.stringify(before))
              faults.push(`${where}: the picture buttons moved from ${JSON.stringify(before)} to ${JSON.stringify(opened)}`);
            faults.push(...(await collisions(page, where)));
            continue;
          }
          if (step.ifShown && !(await button(page, step).filter({ visible: true }).count())) continue;
          try {
            await pressStep(page, step);
          } catch (error) {
            // A control that cannot be pressed is a fault of the screen; the
            // roads after it would start from an unknown place.
            faults.push(`${where}: ${error.message.split('\n')[0]}`);
            break roads;
          }
          await settle(page, where);
          faults.push(...(await collisions(page, where)));
        }
        // Each road ends on the main sky as it began: a drawer it went
        // through folds again.
        for (const handle of await page.locator('.drawer-handle[aria-expanded="true"]:visible').all()) await handle.click();
        await settle(page, `the main sky after ${road.what}`);
        faults.push(...(await collisions(page, `the main sky after ${road.what}`)));
        if (await button(page, { name: '3D view' }).filter({ visible: true }).count())
          faults.push(`the main sky after ${road.what}: the focus view's "3D view" stays`);
        if (!(await button(page, { name: 'Search a constellation by name' }).filter({ visible: true }).count()))
          faults.push(`the main sky after ${road.what}: no "Search" to press`);
        await pageShot(page, `layout-${tag}-${road.what.replace(/[^a-z0-9]+/gi, '-')}.png`);
      }
      assert.deepEqual(page.errors.map(String), []);
    } finally {
      await page.context().close();
    }
    assert.deepEqual(faults, [], `on ${tag}:\n${faults.join('\n')}`);
  });
}
