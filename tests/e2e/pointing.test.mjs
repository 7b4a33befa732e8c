// Pointing the phone at the sky: with a place and the gyroscope on, the main
// camera faces the true direction the back of the phone faces, from
// synthetic orientation events as each browser sends them (alpha from
// magnetic north, or iOS's compass heading), corrected by the magnetic
// declination; without a compass direction the app says so once and keeps
// today's gyroscope mode.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { appSuite, numbers, run, runChecked, setPlace, toMainSky } from './lib/app.mjs';

// An independent model of the field, for the declination the app must apply.
const geomagnetism = createRequire(import.meta.url)('geomagnetism');

const app = appSuite();

const BERLIN = { lat: 52.52, lon: 13.405 };

async function mainSky(place) {
  const page = await app.open({ driven: true });
  await toMainSky(page, null);
  if (place) await setPlace(page, `${place.lat} ${place.lon} 0`);
  await run(page, 'frames 2');
  return page;
}

// One reading as the browser sends it: `absolute` on deviceorientationabsolute,
// `compass` on deviceorientation with webkitCompassHeading (alpha relative),
// `relative` on plain deviceorientation.
function send(page, kind, { alpha = 0, beta = 0, gamma = 0, heading = 0 }) {
  // iOS's alpha counts from wherever the phone pointed at start.
  if (kind === 'compass') alpha = 123;
  return page.evaluate(({ kind, alpha, beta, gamma, heading }) => {
    if (kind === 'absolute') {
      window.dispatchEvent(new DeviceOrientationEvent('deviceorientationabsolute', { alpha, beta, gamma, absolute: true }));
      return;
    }
    const e = new DeviceOrientationEvent('deviceorientation', { alpha, beta, gamma, absolute: false });
    if (kind === 'compass') Object.defineProperty(e, 'webkitCompassHeading', { value: heading });
    window.dispatchEvent(e);
  }, { kind, alpha, beta, gamma, heading });
}

// The phone upright, its back toward true azimuth `az`, tilted up by `alt`.
function reading(az, alt, declination) {
  const magnetic = ((az - declination) % 360 + 360) % 360;
  return { alpha: (360 - magnetic) % 360, beta: 90 + alt, gamma: 0, heading: magnetic };
}

// Where the main camera faces in the horizon frame (+x east, +y up, +z north).
async function facing(page) {
  const [x, y, z, w] = await numbers(page, 'rotation "Main Camera"');
  // The camera's forward (0, 0, 1) turned by the quaternion.
  const fx = 2 * (x * z + w * y), fy = 2 * (y * z - w * x), fz = 1 - 2 * (x * x + y * y);
  const az = ((Math.atan2(fx, fz) * 180) / Math.PI + 360) % 360;
  return { az, alt: (Math.asin(Math.max(-1, Math.min(1, fy))) * 180) / Math.PI };
}
const azDiff = (a, b) => Math.abs(((a - b + 540) % 360) - 180);

async function gyroscopeOn(page) {
  await runChecked(page, 'frame\nexpect call manager.EnableGyro == true');
  const toggle = page.locator('button[data-op="gyroscopeClose"]:visible');
  assert.equal(await toggle.count(), 1, 'no shown control switches the gyroscope mode');
  await toggle.click();
  await runChecked(page, 'frames 2\nexpect value manager.gyroKeepOn == true');
}

test('the centre of the screen shows where the back of the phone faces, within 2°', async () => {
  const declination = geomagnetism.model(new Date()).point([BERLIN.lat, BERLIN.lon, 0]).decl;
  assert.ok(Math.abs(declination) > 1, 'the correction is there to be seen');
  for (const kind of ['absolute', 'compass']) {
    const page = await mainSky(BERLIN);
    // Smoothing off through the place sheet: each reading is then followed at once.
    await page.getByRole('button', { name: /^(Set your place|Place: )/ }).click();
    const smoothing = page.getByRole('checkbox', { name: /smoothing/ });
    assert.equal(await smoothing.isChecked(), true, 'smoothing is on by default');
    await smoothing.uncheck();
    await page.getByRole('button', { name: 'Close' }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('asterism.smoothing')), 'off');
    await send(page, kind, reading(0, 0, declination));
    await gyroscopeOn(page);
    assert.equal(await page.evaluate(() => window.Module._asterism_pointing()), 1);
    for (const [az, alt] of [[0, 0], [90, 10], [180, 45], [250, -15], [300, 70]]) {
      await send(page, kind, reading(az, alt, declination));
      await run(page, 'frames 2');
      const got = await facing(page);
      assert.ok(azDiff(got.az, az) < 2 && Math.abs(got.alt - alt) < 2,
        `${kind}: the phone faces azimuth ${az}, altitude ${alt}; the view faces ${got.az.toFixed(2)}, ${got.alt.toFixed(2)}`);
    }
    assert.deepEqual(page.errors.map(String), []);
    await page.context().close();
  }
});

test('with smoothing on a still phone keeps a still sky and a new direction is taken', async () => {
  const page = await mainSky(BERLIN);
  const declination = geomagnetism.model(new Date()).point([BERLIN.lat, BERLIN.lon, 0]).decl;
  await send(page, 'absolute', reading(120, 20, declination));
  await gyroscopeOn(page);
  let got = await facing(page);
  assert.ok(azDiff(got.az, 120) < 2 && Math.abs(got.alt - 20) < 2, `faces ${got.az}, ${got.alt}`);
  // The same reading again and again: the view does not move.
  for (let i = 0; i < 5; ++i) await send(page, 'absolute', reading(120, 20, declination));
  await run(page, 'frames 2');
  const still = await facing(page);
  assert.ok(azDiff(still.az, got.az) < 0.01 && Math.abs(still.alt - got.alt) < 0.01);
  // A turn to the other side of the sky is followed.
  await send(page, 'absolute', reading(300, 40, declination));
  await run(page, 'frames 2');
  got = await facing(page);
  assert.ok(azDiff(got.az, 300) < 2 && Math.abs(got.alt - 40) < 2, `faces ${got.az}, ${got.alt}`);
});

test('only relative orientation: said once, and the gyroscope mode works as before', async () => {
  const page = await mainSky(BERLIN);
  await send(page, 'relative', { alpha: 0, beta: 90, gamma: 0 });
  await gyroscopeOn(page);
  await page.getByText('This browser gives no compass direction, so the sky turns with the phone but is not lined up with the real sky.').waitFor();
  assert.equal(await page.evaluate(() => window.Module._asterism_pointing()), 0);
  // Today's mapping of that pose (see the device tests).
  await runChecked(page, 'expect localrotation "Main Camera" ~= 0 -0.70710678 0.70710678 0 tol=1e-4');
  // Switched off and on again: not said a second time.
  const toggle = page.locator('button[data-op="gyroscopeClose"]:visible');
  await page.evaluate(() => { document.querySelector('.place-notice:not(.camera-message)').hidden = true; });
  await toggle.click();
  await toggle.click();
  assert.equal(await page.locator('.place-notice:not(.camera-message)').isHidden(), true);
});
