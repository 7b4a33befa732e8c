// The offline login's verifier in the browser: on a secure page (loopback
// counts as one) its PBKDF2 is the page's WebCrypto, on a page that is not
// one the app's own portable code; either way the same bytes, so a verifier
// made one way is checked the other, and with the server out of reach the
// same account logs in and another password is refused.
import assert from 'node:assert/strict';
import { pbkdf2Sync } from 'node:crypto';
import http from 'node:http';
import { test } from 'node:test';
import { freePort, launchBrowser } from './lib/browser.mjs';
import { account, appSuite, logIn, onTheSky, openApp, reloadApp } from './lib/app.mjs';

const app = appSuite();

// Counts the page's WebCrypto derivations, before the app's scripts run.
function countDerivations() {
  window.derivations = 0;
  if (!globalThis.SubtleCrypto) return;
  const deriveBits = SubtleCrypto.prototype.deriveBits;
  SubtleCrypto.prototype.deriveBits = function (...args) {
    window.derivations += 1;
    return deriveBits.apply(this, args);
  };
}

// The page as a browser without WebCrypto has it.
function withoutWebCrypto() {
  Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined, configurable: true });
}

// Reloads the page onto the login screen.
async function reload(page) {
  await reloadApp(page);
  await page.getByRole('textbox', { name: /account name/i }).waitFor({ timeout: 20000 });
}

// The server out of reach for the login check (and the kept session's question).
async function serverGone(page) {
  for (const route of ['**/login', '**/session']) await page.route(route, (r) => r.abort('internetdisconnected'));
}

// The verifier the page keeps, checked against Node's own PBKDF2.
async function verifierOf(page) {
  const text = await page.evaluate(() => localStorage.getItem('asterism.account'));
  assert.ok(text, 'no verifier kept after an online login');
  const v = JSON.parse(text);
  assert.equal(v.name, account.name);
  assert.equal(v.hash, pbkdf2Sync(account.password, Buffer.from(v.salt, 'hex'), v.iterations, 32, 'sha256').toString('hex'),
    'the verifier is not PBKDF2-HMAC-SHA256 of the password');
  assert.ok(v.iterations >= 100000);
  return v;
}

// Logs in with the server gone: the same account reaches the sky; another
// password is refused by the verifier (not "could not be reached"). Each
// page's count of WebCrypto derivations is `derivations` after each check.
async function offlineChecks(page, derivations) {
  await logIn(page);
  await onTheSky(page);
  assert.equal(await page.evaluate(() => window.derivations), derivations, 'the accepted offline login');
  await reload(page);
  const refused = page.waitForEvent('console', { predicate: (m) => m.text().includes("I Don't Know You!"), timeout: 20000 });
  await logIn(page, { password: `${account.password}!` });
  await page.locator('.login-failed').waitFor({ state: 'visible', timeout: 20000 });
  await refused.catch(() => assert.fail(`the other password was not refused by the verifier:\n${page.consoleLines.join('\n')}`));
  assert.equal(await page.evaluate(() => window.derivations), derivations, 'the refused offline login');
}

test('on a secure page WebCrypto derives the verifier and checks it offline; the portable code reads it', async () => {
  const page = await app.open({ init: countDerivations, query: 'debug' });
  assert.deepEqual(await page.evaluate(() => [window.isSecureContext, !!crypto.subtle]), [true, true]);
  await logIn(page);
  await onTheSky(page);
  const kept = await verifierOf(page);
  assert.equal(await page.evaluate(() => window.derivations), 1, 'the verifier was not derived with WebCrypto');

  await serverGone(page);
  await reload(page);
  await offlineChecks(page, 1);

  // Without WebCrypto the portable code checks the verifier WebCrypto made.
  await page.addInitScript(withoutWebCrypto);
  await reload(page);
  assert.equal(await page.evaluate(() => crypto.subtle), undefined);
  await offlineChecks(page, 0);
  assert.deepEqual(await verifierOf(page), kept, 'an offline login changed the verifier');
  assert.deepEqual(page.errors.map(String), []);
});

// A page that is not a secure context: the app under another name than
// loopback's (the browser maps it to 127.0.0.1), through a proxy that hands
// the server its own address, as a LAN name without HTTPS would be.
test('on a page that is not a secure context the portable code derives and checks the verifier', async () => {
  const name = 'asterism.test';
  const port = await freePort();
  const target = new URL(app.server.url);
  const proxy = http.createServer((req, res) => {
    const headers = { ...req.headers, host: target.host };
    if (headers.origin) headers.origin = target.origin;
    if (headers.referer) headers.referer = headers.referer.replace(`http://${name}:${port}`, target.origin);
    const up = http.request({ host: target.hostname, port: target.port, method: req.method, path: req.url, headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  await new Promise((resolve) => proxy.listen(port, '127.0.0.1', resolve));
  const plain = await launchBrowser({ args: [`--host-resolver-rules=MAP ${name} 127.0.0.1`] });
  try {
    const page = await openApp(plain, { url: `http://${name}:${port}` }, { init: countDerivations, query: 'debug' });
    assert.deepEqual(await page.evaluate(() => [window.isSecureContext, !!globalThis.crypto?.subtle]), [false, false]);
    await logIn(page);
    await onTheSky(page);
    await verifierOf(page);
    await serverGone(page);
    await reload(page);
    await offlineChecks(page, 0);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await plain.close();
    proxy.closeAllConnections();
    await new Promise((resolve) => proxy.close(resolve));
  }
});
