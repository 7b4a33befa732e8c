// The camera view with Chromium's fake camera: offered only while the sky
// follows the phone (a reading came and the gyroscope mode is on), the
// picture behind the sky on the tap, the sky's field of view following the
// calibration, everything undone when switched off or when the gyroscope mode
// goes off; a refused camera says so and the sky stays as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { appSuite, decodePng, numbers, pageFrames, pageShot, run, runChecked, skyShot, skyStats } from './lib/app.mjs';

// Each test launches a browser with a fake camera of its own.
const app = appSuite({ browser: false });

async function mainSky(browser, options = {}) {
  const page = await app.mainSky({ browser, ...options });
  page.sent = [];
  page.context().on('request', (r) => page.sent.push(`${r.method()} ${r.url()}`));
  return page;
}
// The scene's gyroscope control, as a person taps it.
async function gyroscope(page, on) {
  await page.locator('button[data-op="gyroscopeClose"]:visible').click();
  await runChecked(page, `frames 2\nexpect value manager.gyroKeepOn == ${on}`);
}
/** How many pixels carry green or blue (above 3 of 255), and their mean brightness (brightest channel). */
function tint({ width, height, channels, pixels }) {
  let tinted = 0, sum = 0;
  for (let i = 0; i < width * height; ++i) {
    const p = i * channels;
    if (pixels[p + 1] > 3 || pixels[p + 2] > 3) ++tinted;
    sum += Math.max(pixels[p], pixels[p + 1], pixels[p + 2]);
  }
  return { tinted, mean: sum / (width * height) };
}
const reading = (page) => page.evaluate(() => window.dispatchEvent(
  new DeviceOrientationEvent('deviceorientationabsolute', { alpha: 30, beta: 100, gamma: 0, absolute: true })));

test('the rear camera\'s picture shows behind the sky, with the field of view of the calibration', async () => {
  const browser = await launchBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
  try {
    const page = await mainSky(browser, { permissions: ['camera'] });
    const toggle = page.getByRole('button', { name: 'Camera view' });
    assert.equal(await toggle.isHidden(), true, 'offered before the orientation sensor reported');
    await reading(page);
    await run(page, 'frames 3');
    // The control is offered or not on the page's own frames.
    await pageFrames(page);
    assert.equal(await toggle.isHidden(), true, 'offered while the gyroscope mode is off');
    await gyroscope(page, true);
    await toggle.waitFor();
    const [fovBefore] = await numbers(page, 'fov "Main Camera"');
    const plain = skyStats(await skyShot(page, 'camera-off.png'));

    await toggle.click();
    await page.waitForFunction(() => document.querySelector('.camera-picture').videoWidth > 0);
    assert.equal(await toggle.getAttribute('aria-pressed'), 'true');
    // Its text still reads on its background while it is on.
    const look = await toggle.evaluate((b) => { const s = getComputedStyle(b); return [s.color, s.backgroundColor]; });
    assert.notEqual(look[0], look[1], `the pressed control's text is its background's colour (${look[0]})`);
    await run(page, 'frames 2');
    // The fake camera's bright picture now lights the dark sky.
    const withPicture = skyStats(await skyShot(page, 'camera-on.png'));
    assert.ok(withPicture.mean > plain.mean + 20, `mean brightness ${plain.mean} without, ${withPicture.mean} with the picture`);

    // Night mode takes the picture with it: the whole screen red on black,
    // the picture dimmed, the sky's lines red over it.
    await pageFrames(page);
    const day = tint(decodePng(await pageShot(page, 'camera-day.png')));
    const night = page.getByRole('button', { name: 'Night mode' });
    await night.click();
    await run(page, 'frames 2');
    // Once the controls' short colour transitions have ended and the newest frame is drawn.
    await page.waitForFunction(() => document.getAnimations().length === 0);
    await pageFrames(page);
    const red = tint(decodePng(await pageShot(page, 'camera-night.png')));
    assert.equal(red.tinted, 0, `${red.tinted} pixels of the camera view keep green or blue in night mode`);
    assert.ok(red.mean < day.mean / 2, `the picture is not dimmed at night (mean ${red.mean}, by day ${day.mean})`);
    await night.click();

    // The main camera's field of view is the screen's share of the calibrated one.
    const slider = page.getByRole('slider', { name: 'Camera field of view' });
    for (const value of ['67', '40', '100']) {
      await slider.fill(value);
      const want = await page.evaluate(() => window.asterismCamera.screenFov());
      const [fov] = await numbers(page, 'fov "Main Camera"');
      assert.ok(Math.abs(fov - want) < 0.01, `calibration ${value}°: the sky's field of view ${fov}, want ${want}`);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('asterism.cameraFov')), '100');

    // Off: the camera is released and the sky's field of view is back.
    await toggle.click();
    assert.equal(await page.evaluate(() => document.querySelector('.camera-picture').srcObject), null);
    assert.equal(await page.evaluate(() => document.body.classList.contains('camera-view')), false);
    const [fovAfter] = await numbers(page, 'fov "Main Camera"');
    assert.ok(Math.abs(fovAfter - fovBefore) < 1e-4, `the field of view is ${fovAfter}, not ${fovBefore} again`);
    // The gyroscope mode switched off while the picture shows: the camera
    // view ends with it, cleanly, and is no longer offered.
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('.camera-picture').videoWidth > 0);
    const track = await page.evaluateHandle(() => document.querySelector('.camera-picture').srcObject.getVideoTracks()[0]);
    // The notice shows for a few seconds of the page's clock: looked for from
    // the moment it can come, so that the checks before do not outlast it.
    const offNotice = page.getByText(/^The camera view is off: it shows only while the view follows the phone/).waitFor()
      .then(() => null, (error) => error);
    await gyroscope(page, false);
    await toggle.waitFor({ state: 'hidden' });
    assert.equal(await track.evaluate((t) => t.readyState), 'ended', 'the camera is still running');
    assert.equal(await page.evaluate(() => document.querySelector('.camera-picture').srcObject), null);
    assert.equal(await page.evaluate(() => document.body.classList.contains('camera-view')), false);
    assert.equal(await page.locator('.camera-calibrate').isHidden(), true);
    assert.equal(await page.locator('.camera-open').getAttribute('aria-pressed'), 'false');
    const [fovOff] = await numbers(page, 'fov "Main Camera"');
    assert.ok(Math.abs(fovOff - fovBefore) < 1e-4, `the field of view is ${fovOff}, not ${fovBefore} again`);
    const missed = await offNotice;
    if (missed) throw missed;
    // On again, the control is offered again.
    await gyroscope(page, true);
    await toggle.waitFor();

    // Nothing of the picture went anywhere: no request was sent while it showed, but the page's own.
    assert.deepEqual(page.sent.filter((l) => !l.startsWith('GET ')), []);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await browser.close();
  }
});

test('a refused camera says so, and the sky stays as it was', async () => {
  const browser = await launchBrowser({ args: ['--use-fake-device-for-media-stream'] });
  try {
    const page = await mainSky(browser);
    await page.context().clearPermissions();
    // Headless, the browser may leave the permission question unanswered for a
    // while instead of refusing at once; the person's refusal is given here
    // as the browser gives it, so the test waits on the app alone.
    await page.evaluate(() => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    });
    await reading(page);
    await gyroscope(page, true);
    const [fovBefore] = await numbers(page, 'fov "Main Camera"');
    await page.getByRole('button', { name: 'Camera view' }).click();
    await page.getByText(/^(The camera was not allowed|The camera could not be started), so the sky is shown without its picture\.$/).waitFor();
    assert.equal(await page.evaluate(() => document.body.classList.contains('camera-view')), false);
    assert.equal(await page.getByRole('button', { name: 'Camera view' }).getAttribute('aria-pressed'), 'false');
    const [fov] = await numbers(page, 'fov "Main Camera"');
    assert.equal(fov, fovBefore);
  } finally {
    await browser.close();
  }
});
