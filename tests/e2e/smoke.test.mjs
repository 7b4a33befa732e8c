// The browser set-up draws with WebGL2, and the app page comes through the
// real server into it with a canvas to draw the sky on.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite } from './lib/app.mjs';
import { newPage } from './lib/browser.mjs';

const app = appSuite();

test('headless Chromium renders with WebGL2 (software, no GPU)', async () => {
  const page = await newPage(app.browser);
  const result = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 4;
    const gl = canvas.getContext('webgl2');
    if (!gl) return null;
    gl.clearColor(0.2, 0.4, 0.8, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const pixel = new Uint8Array(4);
    gl.readPixels(1, 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    return { version: gl.getParameter(gl.VERSION), pixel: Array.from(pixel) };
  });
  assert.ok(result, 'no WebGL2 context: check the SwiftShader flags in tests/e2e/lib/browser.mjs');
  assert.match(result.version, /^WebGL 2\.0/);
  // 0.2, 0.4, 0.8 in 8 bits, allowing for rounding either way.
  const expected = [51, 102, 204, 255];
  result.pixel.forEach((value, i) => assert.ok(Math.abs(value - expected[i]) <= 1, `pixel ${result.pixel} != ${expected}`));
  assert.deepEqual(page.errors.map(String), []);
});

test('the app page loads through asterism serve and has its sky canvas', async () => {
  const page = await newPage(app.browser, { phone: true });
  const response = await page.goto(`${app.server.url}/`);
  assert.equal(response.status(), 200, `GET / answered ${response.status()}`);
  assert.match(response.headers()['content-type'] ?? '', /^text\/html/);
  await page.locator('canvas').first().waitFor({ state: 'attached', timeout: 10000 });
  assert.deepEqual(page.errors.map(String), []);
});
