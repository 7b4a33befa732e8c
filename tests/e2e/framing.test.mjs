// The focus view frames the whole figure on every screen: on a phone upright
// and on its side, a tablet and a desktop, the sphere each model turns in
// (so every line of its figure, at any turn) lies on the screen and clear of
// every control shown there, and is not shrunk to a speck.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, numbers, pageFrames, run, runChecked, toMainSky } from './lib/app.mjs';

const app = appSuite();

const screens = [
  { name: 'phone', width: 360, height: 640, phone: true },
  { name: 'tall phone', width: 390, height: 844, phone: true },
  { name: 'phone on its side', width: 844, height: 390, phone: true },
  { name: 'tablet', width: 820, height: 1180, phone: true },
  { name: 'desktop', width: 1440, height: 900, phone: false },
];
// Orion, the long Hydra, the wide W of Cassiopeia, and Ursa by the second
// way into a focus.
const focuses = [
  { op: 'c8', camera: 'orionMCam', model: 'cons7' },
  { op: 'c11', camera: 'hydraCam', model: 'cons10' },
  { op: 'c6', camera: 'cassopiaMCam', model: 'cons5' },
  { op: 'UrsaButtonFun', camera: 'ursaMCam', model: 'cons2' },
];

// A vector turned by a unit quaternion [x, y, z, w].
function turn([x, y, z, w], d) {
  const t = [2 * (y * d[2] - z * d[1]), 2 * (z * d[0] - x * d[2]), 2 * (x * d[1] - y * d[0])];
  return [d[0] + w * t[0] + (y * t[2] - z * t[1]), d[1] + w * t[1] + (z * t[0] - x * t[2]), d[2] + w * t[2] + (x * t[1] - y * t[0])];
}

/**
 * The sphere `f`'s model turns in as its focus camera draws it on a W x H
 * screen (a circle, CSS px), and the shown controls that lie over it.
 */
async function framed(page, f, W, H) {
  const [fov] = await numbers(page, `fov ${f.camera}`);
  const cam = await numbers(page, `position ${f.camera}`);
  const q = await numbers(page, `rotation ${f.camera}`);
  const centre = await numbers(page, `position ${f.model}`);
  const [radius] = await numbers(page, `value ${f.camera}:FitView.radius`);
  const v = turn([-q[0], -q[1], -q[2], q[3]], centre.map((c, i) => c - cam[i]));
  const tanHalf = Math.tan((fov / 2) * Math.PI / 180);
  const x = (v[0] / (v[2] * tanHalf * (W / H)) + 1) / 2 * W;
  const y = H - (v[1] / (v[2] * tanHalf) + 1) / 2 * H;
  const dist = Math.hypot(...v);
  const r = Math.tan(Math.asin(radius / dist)) / tanHalf * (H / 2);
  const where = `${f.model} through ${f.camera}: a circle of ${r.toFixed(0)} px at ${x.toFixed(0)},${y.toFixed(0)}`;
  const covering = await page.evaluate(({ x, y, r }) => {
    const out = [];
    for (const el of document.querySelectorAll('button, input, .ui-panel.panel, [role="dialog"]')) {
      if (el.closest('#sky-labels, .covered') || !el.checkVisibility()) continue;
      const b = el.getBoundingClientRect();
      // The rectangle's point nearest the circle's centre.
      const nx = Math.max(b.left, Math.min(x, b.right)), ny = Math.max(b.top, Math.min(y, b.bottom));
      if (Math.hypot(nx - x, ny - y) < r - 1) out.push(el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30));
    }
    return out;
  }, { x, y, r });
  return { where, covering, x, y, r };
}

for (const screen of screens) {
  test(`the whole figure is framed clear of the controls: ${screen.name}, ${screen.width} x ${screen.height}`, async () => {
    const options = screen.phone
      ? { driven: true, viewport: { width: screen.width, height: screen.height } }
      : { driven: true, phone: false, viewport: { width: screen.width, height: screen.height }, deviceScaleFactor: 1 };
    const page = await app.open(options);
    try {
      await toMainSky(page, null);
      const { innerWidth: W, innerHeight: H } = await page.evaluate(() => ({ innerWidth, innerHeight }));
      for (const f of focuses) {
        await runChecked(page, `call CameraLerp.${f.op}\nframes 3`);
        // The page lays out its focus controls (and tells the program where
        // they are) before its next frame; the program fits the view to them.
        await pageFrames(page);
        await run(page, 'frames 2');
        const { where, covering, x, y, r } = await framed(page, f, W, H);
        assert.ok(x - r >= 0 && x + r <= W && y - r >= 0 && y + r <= H, `${where} runs off the ${W} x ${H} screen`);
        assert.ok(r >= 0.2 * Math.min(W, H), `${where} is shrunk to a speck`);
        assert.deepEqual(covering, [], `${where} lies under controls`);
        await run(page, 'call CameraLerp.Back\nwait 1');
      }
      assert.deepEqual(page.errors.map(String), []);
    } finally {
      await page.context().close();
    }
  });
}

test('with its information or its myth open on a phone, the figure is framed above the sheet, clear of every control', async () => {
  // The first-use tip stood across the little room the sheet leaves, over
  // Orion's club and shoulders.
  const page = await app.open({ driven: true, viewport: { width: 390, height: 844 } });
  await toMainSky(page, null);
  const { innerWidth: W, innerHeight: H } = await page.evaluate(() => ({ innerWidth, innerHeight }));
  await runChecked(page, 'call CameraLerp.c8\nframes 3');
  for (const sheet of ['About Orion', 'The myth of Orion']) {
    await page.getByRole('button', { name: sheet, exact: true }).click();
    await run(page, 'frames 3');
    await pageFrames(page);
    await run(page, 'frames 2');
    const { where, covering } = await framed(page, focuses[0], W, H);
    assert.deepEqual(covering, [], `"${sheet}" open: ${where} lies under controls`);
  }
  assert.deepEqual(page.errors.map(String), []);
});
