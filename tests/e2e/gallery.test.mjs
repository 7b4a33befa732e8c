// A gallery page's encyclopedia link opens the right address in a new tab
// that gets no handle on the app's page; a page uses the screen it is read
// on, upright or on its side.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, logIn, onTheSky, pageSettled, press } from './lib/app.mjs';
import { menus, reach, reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();

test('the Orion page links to its encyclopedia article', async () => {
  const page = await app.open();
  const context = page.context();
  // The machine has no way out; the article is answered here.
  await context.route('https://en.wikipedia.org/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>article</title>' }));
  await logIn(page);
  // The gallery's index is on the menu screen.
  await press(page, 'Menufun');
  await page.getByRole('button', { name: 'Open the Orion page' }).click();
  const orionPage = page.getByRole('group', { name: 'Orion', exact: true });
  await orionPage.waitFor({ state: 'visible' });
  const [tab] = await Promise.all([
    context.waitForEvent('page'),
    orionPage.getByRole('button', { name: 'Open the encyclopedia article on Orion' }).click(),
  ]);
  await tab.waitForLoadState('domcontentloaded');
  assert.equal(tab.url(), 'https://en.wikipedia.org/wiki/Orion_(constellation)');
  assert.equal(await tab.evaluate(() => window.opener), null, 'the new tab can reach the app through window.opener');
  assert.equal(await tab.evaluate(() => document.referrer), '', 'the new tab was told where it came from');
  assert.deepEqual(page.errors.map(String), []);
});

// A page is as tall as what it holds, not a tall sheet left mostly empty;
// a picture opened is seen whole with the text, without scrolling: below it
// on a screen upright, beside it on one on its side, as large as the screen
// leaves it room.
test('a gallery page holds no empty room, and its picture is seen whole beside or below its text on phones and tablets', async () => {
  for (const [width, height] of [[390, 844], [360, 740], [844, 390], [820, 1180], [1180, 820]]) {
    const where = `${width}x${height}`;
    const page = await app.open({ viewport: { width, height } });
    await logIn(page);
    await onTheSky(page);
    await reachAndPress(page, { name: 'Open the Orion page' }, ['Gallery', ...menus]);
    const orion = page.getByRole('group', { name: 'Orion', exact: true });
    await orion.waitFor();
    await pageSettled(page);
    const measure = () => orion.evaluate((sheet) => {
      const s = sheet.getBoundingClientRect();
      const shown = [...sheet.children].filter((el) => el.getClientRects().length > 0);
      const content = Math.max(...shown.map((el) => el.getBoundingClientRect().bottom));
      const box = (el) => el && (({ left, top, right, bottom }) => ({ left, top, right, bottom }))(el.getBoundingClientRect());
      return { sheet: box(sheet), empty: s.bottom - content, text: box(sheet.querySelector('.body')), picture: box(sheet.querySelector('.pictures > .ui-image:not([hidden])')) };
    });
    const closed = await measure();
    // Below the last of what it holds: its padding and border (16 px and 1
    // px), and on its side a row's gap before the room the picture takes.
    assert.ok(closed.empty <= 32, `${where}: the page runs ${Math.round(closed.empty)} px on below what it holds`);

    await orion.getByRole('button', { name: 'Figure', exact: true }).click();
    await orion.locator('.pictures > .ui-image:not([hidden])').waitFor();
    await pageSettled(page);
    const open = await measure();
    const within = (b, k) => b.left >= k.left - 0.5 && b.top >= k.top - 0.5 && b.right <= k.right + 0.5 && b.bottom <= k.bottom + 0.5;
    const screen = { left: 0, top: 0, right: width, bottom: height };
    for (const [name, b] of [['the picture', open.picture], ['the text', open.text]])
      assert.ok(within(b, open.sheet) && within(b, screen), `${where}: ${name} (${JSON.stringify(b)}) is not whole on the page (${JSON.stringify(open.sheet)})`);
    // The page grown by its picture keeps the sky's names off it as before.
    const namesOver = await page.evaluate((k) => [...document.querySelectorAll('#sky-labels > *')].filter((el) => {
      if (!el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) return false;
      const r = el.getBoundingClientRect();
      return r.left < k.right && r.right > k.left && r.top < k.bottom && r.bottom > k.top;
    }).map((el) => el.textContent), open.sheet);
    assert.deepEqual(namesOver, [], `${where}: names of the sky lie over the page`);
    const side = open.picture.right - open.picture.left;
    assert.ok(side >= 0.5 * Math.min(width, height), `${where}: the picture is ${Math.round(side)} px across`);
    assert.deepEqual(page.errors.map(String), [], where);
    await page.context().close();
  }
});

// The encyclopedia's constellations without a page of their own are short
// names: on a phone upright they stand side by side, not one a row down a
// long column.
test('the list of the encyclopedia\'s other constellations takes the width of a phone', async () => {
  const page = await app.open({ viewport: { width: 390, height: 844 } });
  await logIn(page);
  await onTheSky(page);
  const lacerta = page.getByRole('button', { name: 'Open the encyclopedia article on Lacerta' });
  await reach(page, lacerta, '"Open the encyclopedia article on Lacerta"', { openers: ['Gallery', ...menus] });
  await pageSettled(page);
  const rows = await page.locator('.more > .ui-button').evaluateAll((els) => {
    const tops = els.map((el) => Math.round(el.getBoundingClientRect().top));
    return { links: els.length, rows: new Set(tops).size };
  });
  assert.ok(rows.links > 4 && rows.rows <= Math.ceil(rows.links / 2), `${rows.links} links stand in ${rows.rows} rows`);
  assert.deepEqual(page.errors.map(String), []);
});
