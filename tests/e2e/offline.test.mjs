// Installing and opening offline: the manifest a home screen needs, the
// service worker that keeps the app, and the app starting with no network.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, decodePng, logIn, press, reloadApp, reveal } from './lib/app.mjs';

const app = appSuite();

test('the manifest makes the app installable', async () => {
  const page = await app.open();
  const href = await page.evaluate(() => document.querySelector('link[rel="manifest"]')?.href);
  assert.ok(href, 'the page links no manifest');
  const response = await fetch(href);
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type') ?? '', /manifest\+json|json/);
  const manifest = await response.json();
  assert.ok(manifest.name && manifest.short_name, 'the manifest has no name');
  assert.ok(['fullscreen', 'standalone'].includes(manifest.display), `display ${manifest.display}`);
  assert.equal(new URL(manifest.start_url, href).href, `${app.server.url}/`);
  for (const size of [192, 512]) {
    const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}` && i.type === 'image/png');
    assert.ok(icon, `no ${size} px PNG icon`);
    const png = await (await fetch(new URL(icon.src, href))).arrayBuffer();
    const image = decodePng(Buffer.from(png));
    assert.equal(image.width, size);
    assert.equal(image.height, size);
  }
});

test('after one visit the app opens with no network', async () => {
  const page = await app.open();
  assert.equal(await page.evaluate(() => fetch('/healthz').then((r) => r.status)), 200);
  // The worker installs with the app shell and data in its cache.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(async () => {
    const keys = (await caches.keys()).filter((k) => k.startsWith('asterism-'));
    if (!keys.length) return false;
    const cached = (await (await caches.open(keys[0])).keys()).map((r) => new URL(r.url).pathname);
    return ['/asterism.wasm', '/asterism.js', '/data/scene0.json', '/data/scene1.json', '/data/catalogue.bin'].every((p) => cached.includes(p));
  }, null, { timeout: 60000 });
  await page.context().setOffline(true);
  await reloadApp(page);
  assert.equal(await page.evaluate(() => document.body.classList.contains('ended')), false,
    `the app did not start offline: ${await page.locator('#status').textContent()}`);
  await page.getByRole('button', { name: /log in/i }).waitFor({ state: 'visible' });
  const drawn = await page.evaluate(() => window.asterism.stats());
  assert.ok(drawn.stars > 8000, 'offline, the sky behind the login has no stars (catalogue not cached)');
  // The server's own answers are never made up from the cache: offline, the
  // health check fails as it should (it answered online a moment ago).
  const health = await page.evaluate(() => fetch('/healthz').then((r) => r.status, () => 'no answer'));
  assert.equal(health, 'no answer', 'offline, /healthz was answered (from a cache)');
  await page.context().setOffline(false);
});

test('offline, the event list shows the last dates it received', async () => {
  const page = await app.open();
  await logIn(page);
  await reveal(page.locator('.event-row'));
  const when = 'Geminids, 14 December';
  await page.getByRole('textbox', { name: /Event 2/ }).fill(when);
  await press(page, 'SaveData');
  await page.locator('.event-date').nth(1).filter({ hasText: when }).waitFor({ state: 'visible', timeout: 10000 });
  await page.evaluate(() => navigator.serviceWorker.ready);

  await page.context().setOffline(true);
  await reloadApp(page);
  // The login check needs the server; offline the app must still reach the
  // main sky for the list to show anything.
  await logIn(page);
  const dates = page.locator('.event-date');
  await dates.nth(1).filter({ hasText: when }).waitFor({ state: 'attached', timeout: 10000 }).catch(() => {
    assert.fail('offline, the event list does not show the date it last received (the cloud client keeps no last values, or the login check cannot pass offline)');
  });
  await page.context().setOffline(false);
});
