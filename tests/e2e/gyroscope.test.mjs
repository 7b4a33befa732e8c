// The gyroscope button as a person meets it on the main sky: it shows whether
// the view follows the phone, says plainly why when it cannot (no sensor, or
// the browser's permission refused), and "Reset view" after the gyroscope
// brings back the start view with the mode off.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, numbers, pageFrames, run, runChecked, touchScreen } from './lib/app.mjs';

const app = appSuite();
const mainSky = app.mainSky;

const gyroButton = (page) => page.locator('button[data-op="gyroscopeClose"]:visible');
const notice = (page) => page.locator('.gyro-notice');
async function buttonState(page) {
  const b = gyroButton(page);
  return { text: (await b.textContent()).trim(), pressed: await b.getAttribute('aria-pressed'), name: await b.getAttribute('aria-label') };
}

test('without an orientation sensor the gyroscope button says so and stays off', async () => {
  const page = await mainSky();
  assert.deepEqual(await buttonState(page), {
    text: 'Gyroscope off', pressed: 'false', name: 'Gyroscope off: press to follow the device\'s movement',
  });
  assert.equal(await notice(page).isVisible(), false);
  await gyroButton(page).click();
  await run(page, 'frames 2');
  await notice(page).waitFor({ state: 'visible' });
  assert.match(await notice(page).textContent(), /^This device has no orientation sensor/);
  assert.equal(await notice(page).getAttribute('role'), 'status', 'the notice is read out');
  const state = await buttonState(page);
  assert.equal(state.pressed, 'false');
  assert.equal(state.text, 'Gyroscope off');
  await runChecked(page, 'expect value manager.gyroKeepOn == false');
  // Gone after a while; a second press says it again.
  await run(page, 'wait 9');
  assert.equal(await notice(page).isVisible(), false);
  await gyroButton(page).click();
  await run(page, 'frames 2');
  await notice(page).waitFor({ state: 'visible' });
  assert.deepEqual(page.errors.map(String), []);
});

test('the note that there is no sensor stands clear of every control, on a phone either way up, a tablet and a desktop', async () => {
  // The login notice's placement at the foot of the screen won over the
  // note's own: on a phone upright it lay under "Reset view" and the place.
  for (const [width, height, phone] of [[390, 844, true], [844, 390, true], [820, 1180, true], [1280, 800, false]]) {
    const page = await mainSky({ viewport: { width, height }, phone, ...(phone ? {} : { deviceScaleFactor: 1 }) });
    await gyroButton(page).click();
    await run(page, 'frames 2');
    await notice(page).waitFor({ state: 'visible' });
    await pageFrames(page);
    const under = await page.evaluate(() => {
      const n = document.querySelector('.gyro-notice').getBoundingClientRect();
      const out = [];
      if (n.left < 0 || n.top < 0 || n.right > innerWidth || n.bottom > innerHeight) out.push('the screen\'s edge');
      for (const el of document.querySelectorAll('button, input, select, [role="dialog"]')) {
        if (el.closest('#sky-labels') || !el.checkVisibility()) continue;
        const r = el.getBoundingClientRect();
        if (Math.min(r.right, n.right) - Math.max(r.left, n.left) > 0 && Math.min(r.bottom, n.bottom) - Math.max(r.top, n.top) > 0) out.push(el.getAttribute('aria-label') || el.textContent.trim());
      }
      return out;
    });
    assert.deepEqual(under, [], `${width} x ${height}: the note lies over these`);
    await page.context().close();
  }
});

test('where the browser has said it has no sensor, a press is answered at once', async () => {
  // Chromium asks for the permission too, and answers an empty reading when
  // there is no sensor; a press then waited a second for a reading that
  // could not come before it said anything.
  const page = await mainSky({
    init: () => {
      window.addEventListener('deviceorientation', () => { window.sensorAnswered = true; }, { once: true });
      DeviceOrientationEvent.requestPermission = () => Promise.resolve('granted');
    },
  });
  await page.waitForFunction(() => window.sensorAnswered === true);
  await gyroButton(page).click();
  await run(page, 'frame');
  assert.equal(await notice(page).isVisible(), true, 'no notice right after the press');
  assert.match(await notice(page).textContent(), /^This device has no orientation sensor/);
  assert.equal((await buttonState(page)).pressed, 'false');
});

test('while readings arrive, a press switches the mode on at once, however slowly the browser answers a permission request', async () => {
  // Readings flow only once a browser allows them, so there is nothing to ask;
  // a press used to wait for the browser's answer, which on a busy machine
  // came after the frames that should show the mode on.
  const page = await mainSky({
    init: () => {
      DeviceOrientationEvent.requestPermission = () => new Promise((resolve) => setTimeout(() => resolve('granted'), 5000));
    },
  });
  await page.evaluate(() => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta: 90, gamma: 0, absolute: false })));
  await run(page, 'frame');
  await gyroButton(page).click();
  await runChecked(page, 'frames 2\nexpect value manager.gyroKeepOn == true');
  assert.equal((await buttonState(page)).pressed, 'true');
  assert.deepEqual(page.errors.map(String), []);
});

test('a refused sensor permission is said in plain words', async () => {
  // As iOS asks: requestPermission() from the tap, here answered "denied".
  const page = await mainSky({
    init: () => { DeviceOrientationEvent.requestPermission = () => Promise.resolve('denied'); },
  });
  await gyroButton(page).click();
  await notice(page).waitFor({ state: 'visible' });
  assert.match(await notice(page).textContent(), /not allowed to use the motion and orientation sensors/);
  assert.equal((await buttonState(page)).pressed, 'false');
});

test('with readings the button shows the mode on, and Reset view brings back the start view with it off', async () => {
  const page = await mainSky();
  // The phone upright, facing alpha 0.
  await page.evaluate(() => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta: 90, gamma: 0, absolute: false })));
  await run(page, 'frame');
  await gyroButton(page).click();
  await run(page, 'frames 2');
  assert.deepEqual(await buttonState(page), {
    text: 'Gyroscope on', pressed: 'true', name: 'Gyroscope on: the view follows the device\'s movement',
  });
  assert.equal(await notice(page).isVisible(), false);
  await runChecked(page, 'expect localrotation "Main Camera" ~= 0 -0.70710678 0.70710678 0 tol=1e-4');

  // Today "Reset view" left the view in the turned container's frame.
  await page.locator('button[data-op="ResetView"]:visible').click();
  await run(page, 'frames 2');
  await runChecked(page, 'expect rotation "Main Camera" ~= 0 0 0 1 tol=1e-5\nexpect value manager.gyroKeepOn == false');
  assert.equal((await buttonState(page)).pressed, 'false');
  // Further readings no longer turn the view.
  await page.evaluate(() => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 90, beta: 30, gamma: 0, absolute: false })));
  await run(page, 'frames 2');
  await runChecked(page, 'expect rotation "Main Camera" ~= 0 0 0 1 tol=1e-5');
  // A drag turns on from the start view: a quarter of the width is 45 degrees.
  const touch = await touchScreen(page);
  await touch.start([90, 320]);
  await run(page, 'frame');
  await touch.move([180, 320]);
  await run(page, 'frame');
  await touch.end();
  await run(page, 'frame');
  const [x] = await numbers(page, 'value manager.xAngle');
  assert.ok(Math.abs(x - 45) < 0.5, `the drag went on from ${x - 45} degrees instead of the start view`);
  assert.deepEqual(page.errors.map(String), []);
});
