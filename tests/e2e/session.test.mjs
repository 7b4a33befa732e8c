// The login kept across a reload, as a person expects: logged in once, the
// app opens on the sky again after a reload or a new start until "Log out"
// (or the session's end); the session lives in an HttpOnly cookie, out of
// the page's scripts and storage.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { reachAndPress } from './lib/app-reach.mjs';
import { appSuite, logIn, onTheSky, reloadApp } from './lib/app.mjs';

const app = appSuite();

const loginField = (page) => page.getByRole('textbox', { name: /account name/i });

test('a login lasts across reloads until Log out, kept where no script reads it', async () => {
  const page = await app.open();
  await logIn(page);
  await onTheSky(page);

  const cookies = await page.context().cookies();
  const session = cookies.find((c) => c.name === 'asterism-session');
  assert.ok(session, `no session cookie: ${cookies.map((c) => c.name)}`);
  assert.equal(session.httpOnly, true);
  assert.equal(session.sameSite, 'Strict');
  assert.ok(session.expires > Date.now() / 1000 + 3600, 'the cookie ends with the browser instead of with the session');
  const seen = await page.evaluate(() => ({
    cookie: document.cookie,
    storage: Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'),
    session: Object.keys(sessionStorage).map((k) => sessionStorage.getItem(k)).join('\n'),
  }));
  assert.equal(seen.cookie.includes(session.value), false, 'a script can read the session');
  assert.equal(seen.storage.includes(session.value), false, 'the session is in the page storage');
  assert.equal(seen.session.includes(session.value), false, 'the session is in the session storage');

  // A reload opens on the sky, with the login still good for changes.
  await reloadApp(page);
  await onTheSky(page);
  assert.equal(await loginField(page).isVisible(), false);
  const status = await page.evaluate(() => fetch('db/UxCheck/kept', {
    method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify('after a reload'),
  }).then((r) => r.status));
  assert.equal(status, 200, 'a change after the reload was refused');

  // Log out: the login screen, and a reload stays there.
  await reachAndPress(page, { name: 'Log out' });
  await loginField(page).waitFor({ timeout: 20000 });
  assert.equal((await page.context().cookies()).some((c) => c.name === 'asterism-session'), false, 'the cookie outlived the logout');
  await reloadApp(page);
  await loginField(page).waitFor({ timeout: 20000 });
  assert.ok(await page.evaluate(() => window.asterism.stats().elements < 100), 'the reload after Log out went on to the sky');
  // The old session no longer counts anywhere.
  const old = await fetch(`${app.server.url}/session`, { headers: { Cookie: `asterism-session=${session.value}` } });
  assert.equal(old.status, 401);
  // And the account logs in as before.
  await logIn(page);
  await onTheSky(page);
  assert.deepEqual(page.errors.map(String), []);
});
