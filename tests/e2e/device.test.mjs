// What the phone itself brings: the orientation sensor driving the sky, the
// ambient sound after the first touch, controls made for fingers and named
// for screen readers, turning into landscape, and quitting.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, doubleTap, numbers, pageFrames, query, run, runChecked, toCss, touchScreen } from './lib/app.mjs';

const app = appSuite();
const mainSky = app.mainSky;

test('the device orientation turns the sky once the gyroscope is switched on', async () => {
  const page = await mainSky();
  // No reading yet: the device reports no gyroscope.
  await runChecked(page, 'expect call manager.EnableGyro == false');
  // The phone held upright, facing north: alpha 0, beta 90, gamma 0.
  await page.evaluate(() => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta: 90, gamma: 0, absolute: false })));
  await runChecked(page, 'frame\nexpect call manager.EnableGyro == true');
  const toggle = page.locator('button[data-op="gyroscopeClose"]:visible');
  assert.equal(await toggle.count(), 1, 'no shown control switches the gyroscope mode (manager.gyroscopeClose)');
  await toggle.click();
  // The attitude of that pose is (sin 45, 0, 0, cos 45); the camera takes
  // attitude x (0, 0, 1, 0) = (att.y, -att.x, att.w, -att.z) in its container.
  await runChecked(page, `frames 2
expect value manager.gyroKeepOn == true
expect localrotation "Main Camera" ~= 0 -0.70710678 0.70710678 0 tol=1e-4`);
  // Lying flat on its back, top to the north: the identity attitude.
  await page.evaluate(() => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta: 0, gamma: 0, absolute: false })));
  await runChecked(page, 'frames 2\nexpect localrotation "Main Camera" ~= 0 0 1 0 tol=1e-4');
  assert.deepEqual(page.errors.map(String), []);
});

test('the ambient sound starts with the first touch and changes with the view', async () => {
  // Straight into the main sky, with no touch or click on the page yet.
  const page = await app.open({ driven: true });
  await run(page, 'load 1\nframes 2');
  const audio = () => page.evaluate(() => {
    const a = window.asterismPage.audio;
    return { context: a.ctx ? a.ctx.state : null, playing: [...a.sources.values()].map((s) => `${s.clip}${s.voice ? '' : ' (waiting)'}`) };
  });
  // The main sky asks for its sound at once; the page may not play before a touch.
  await runChecked(page, 'expect playing CameraLerp.spaceAudio == true');
  assert.deepEqual(await audio(), { context: null, playing: ['space (waiting)'] });
  const touch = await touchScreen(page);
  await touch.start([180, 450]);
  await touch.end();
  await run(page, 'frames 2');
  // The browser starts a new audio context's sound on a thread of its own and
  // says so a moment later.
  await page.waitForFunction(() => window.asterismPage.audio.ctx?.state === 'running', null, { timeout: 10000 }).catch(() => {});
  const after = await audio();
  assert.equal(after.context, 'running', 'the audio did not start after the touch');
  assert.deepEqual(after.playing, ['space']);
  // The focus view plays its own sound instead.
  await runChecked(page, 'call CameraLerp.c8\nframe\nexpect playing CameraLerp.audisource == true\nexpect playing CameraLerp.spaceAudio == false');
  assert.deepEqual((await audio()).playing, ['focus']);
});

test('every shown control is at least 44 px and has an accessible name, in the main sky and the focus view', async () => {
  const page = await mainSky();
  const problems = async () => page.evaluate(() => {
    const out = [];
    for (const el of document.querySelectorAll('#ui button, #ui input')) {
      if (!el.checkVisibility()) continue;
      const r = el.getBoundingClientRect();
      const name = el.getAttribute('aria-label') || el.textContent.trim();
      if (r.width < 44 || r.height < 44) out.push(`${name || el.outerHTML.slice(0, 60)}: ${r.width.toFixed(0)} x ${r.height.toFixed(0)} px`);
      if (!name) out.push(`${el.outerHTML.slice(0, 80)}: no accessible name`);
    }
    return out;
  });
  assert.deepEqual(await problems(), [], 'main sky');
  await run(page, 'call CameraLerp.c8\nframes 2');
  assert.deepEqual(await problems(), [], 'focus view');
});

test('turning the phone into landscape resizes the sky to the screen', async () => {
  const page = await mainSky();
  await runChecked(page, 'look CameraLerp.constilationsHide[7]\nframe');
  assert.deepEqual(await numbers(page, 'screenpos CameraLerp.constilationsHide[7]'), [540, 960]);
  await page.setViewportSize({ width: 640, height: 360 });
  await page.waitForFunction(() => document.getElementById('sky').width === 1920, null, { timeout: 20000 });
  await run(page, 'frame');
  assert.equal(await page.evaluate(() => document.getElementById('sky').height), 1080);
  // The engine's screen follows: the sky object at the view's centre is at the new centre.
  assert.deepEqual(await numbers(page, 'screenpos CameraLerp.constilationsHide[7]'), [960, 540]);
  // A double tap still lands on Orion in the turned screen.
  const [x, y] = await toCss(page, [960, 540]);
  await doubleTap(page, await touchScreen(page), [x, y]);
  await runChecked(page, 'frame\nexpect active CameraLerp.orionMCam == true');
  const overflow = await page.evaluate(() => [...document.querySelectorAll('#ui *')].filter((el) => {
    if (!el.checkVisibility()) return false;
    const r = el.getBoundingClientRect();
    return r.right > innerWidth + 1 || r.bottom > innerHeight + 1 || r.left < -1 || r.top < -1;
  }).map((el) => el.getAttribute('aria-label') || el.className));
  assert.deepEqual(overflow, [], 'controls run off the landscape screen');
});

// Every call the page makes into the program from now on, by name.
const watchCalls = (page) => page.evaluate(() => {
  window.programCalls = [];
  for (const name of Object.keys(window.Module).filter((k) => k.startsWith('_asterism_') && typeof window.Module[k] === 'function')) {
    const call = window.Module[name];
    window.Module[name] = (...args) => {
      window.programCalls.push(name);
      return call(...args);
    };
  }
});

test('a stopped app says so and is called no more by the page, whether it was quit or aborted by a fault', async () => {
  for (const [how, stop, says] of [
    ['quit', async (page) => {
      const quit = page.locator('button[data-op="CloeApp"]');
      assert.ok(await quit.count() >= 1, 'the scene has no control that quits (Settings.CloeApp)');
      await run(page, 'call Settings.CloeApp\nframe');
      await page.locator('#status', { hasText: 'The app has ended.' }).waitFor({ state: 'visible' });
      assert.match(await run(page, 'frame'), /error: .*the app stopped/);
      assert.equal(await query(page, 'quit'), 'true');
    }, 'The app has ended.'],
    // What the program's runtime calls as it aborts; the program itself,
    // never aborted, answers each call, so any call is seen.
    ['aborted', (page) => page.evaluate(() => window.Module.onAbort('a fault the test made')), 'The app stopped: a fault the test made'],
  ]) {
    const page = await mainSky();
    await page.getByRole('button', { name: 'Time', exact: true }).waitFor();
    await stop(page);
    await page.locator('#status', { hasText: says }).waitFor({ state: 'visible' });
    await watchCalls(page);
    // The page's own frames, a sensor's readings and a new size call it no more.
    await page.evaluate(() => window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 10, beta: 80, gamma: 0, absolute: false })));
    await page.setViewportSize({ width: 640, height: 360 });
    await pageFrames(page, 5);
    assert.deepEqual(await page.evaluate(() => window.programCalls), [], `${how}: the page still calls the program`);
    // Nor are the page's tools offered on it.
    assert.equal(await page.evaluate(() => window.asterismPage.mainSky()), false, `${how}: the main sky is still taken as shown`);
    assert.deepEqual(page.errors.map(String), [], how);
    await page.context().close();
  }
});
