// The app page comes through the real server into Chromium with a canvas to
// draw the sky on, and this browser set-up offers WebGL2 at all.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { defaultWebroot, launchBrowser, newPage, startServer } from './lib/browser.mjs';

// TEMPORARY: the web host (src/web) is still being written. Remove this skip
// once build/web/dist/index.html is built by `make`; from then on a missing
// page must fail the test, not skip it.
const appBuilt = existsSync(path.join(defaultWebroot, 'index.html'));
const skip = appBuilt ? false : `${defaultWebroot}/index.html is not built yet (src/web)`;

let server;
let browser;

before(async () => {
  if (skip) return;
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the app page loads through asterism serve and has its sky canvas', { skip }, async () => {
  const page = await newPage(browser, { phone: true });
  const response = await page.goto(`${server.url}/`);
  assert.equal(response.status(), 200, `GET / answered ${response.status()}`);
  assert.match(response.headers()['content-type'] ?? '', /^text\/html/);
  await page.locator('canvas').first().waitFor({ state: 'attached', timeout: 10000 });
  const webgl2 = await page.evaluate(() => document.createElement('canvas').getContext('webgl2') !== null);
  assert.ok(webgl2, 'this Chromium offers no WebGL2 context (SwiftShader flags?)');
  assert.deepEqual(page.errors.map(String), []);
});
