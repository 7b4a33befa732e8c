// The gallery's other encyclopedia links on a phone, in the app's own frame
// loop (no ?sim): each opens its article in a new tab of the system browser,
// asks for that article alone, and hands the tab neither our page (no
// opener) nor our address (no referrer). The encyclopedia is answered inside
// the browser, so nothing leaves the machine.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, logIn, onTheSky } from './lib/app.mjs';
import { button, menus, press, reachAndPress } from './lib/app-reach.mjs';

// The web host's "encyclopedia" setting: scheme and host, no trailing slash.
const encyclopedia = 'https://en.wikipedia.org';
// The gallery's index is the panel named "Gallery", in a drawer or a menu.
const toGallery = ['Gallery', ...menus];

const app = appSuite();
let page;
const articleRequests = [];

before(async () => {
  page = await app.open();
  await page.context().route((url) => url.origin === encyclopedia, (route) => {
    const request = route.request();
    articleRequests.push({ url: request.url(), referer: request.headers().referer ?? null });
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>article</title><p>article</p>' });
  });
  await logIn(page);
  await onTheSky(page);
});

/**
 * Reaches and presses `control` and returns the tab it opened, once that tab has loaded,
 * with what the tab knows of us.
 */
async function tabOpenedBy(control) {
  const opened = page.context().waitForEvent('page', { timeout: 10000 });
  await reachAndPress(page, control, toGallery);
  const tab = await opened.catch(() => assert.fail(`"${control.name}" opened no new tab`));
  try {
    await tab.waitForLoadState('load');
    return { url: tab.url(), opener: await tab.evaluate(() => window.opener !== null), referrer: await tab.evaluate(() => document.referrer) };
  } finally {
    await tab.close();
  }
}

// The Orion page's own link is in gallery.test.mjs; these are the other two
// kinds of link: the one in a constellation's encyclopedia summary, and the
// list of constellations that have no page here. Each road ends closing what
// it opened, with the control on top.
const roads = [
  {
    what: 'the "Read the full article" link of Orion\'s summary',
    steps: ['Open the Orion page', 'Show the encyclopedia summary of Orion'],
    link: { name: 'Open the encyclopedia article on Orion', group: 'Orion summary' },
    path: '/wiki/Orion_(constellation)',
    close: { name: 'Close', group: 'Orion summary' },
  },
  {
    what: 'the link to Lacerta, a constellation without a page',
    steps: [],
    link: { name: 'Open the encyclopedia article on Lacerta' },
    path: '/wiki/Lacerta',
  },
];

for (const { what, steps, link, path, close } of roads) {
  test(`${what} opens ${path} in a tab of its own`, async () => {
    for (const step of steps) await reachAndPress(page, { name: step }, toGallery);
    const before = articleRequests.length;
    try {
      const tab = await tabOpenedBy(link);
      assert.equal(tab.url, encyclopedia + path);
      assert.equal(tab.opener, false, 'the article tab can reach our page through window.opener');
      assert.equal(tab.referrer, '', 'the article tab was told our address');
      const requests = articleRequests.slice(before);
      assert.deepEqual(requests.map((r) => r.url), [encyclopedia + path], 'the browser asked for other articles too');
      assert.equal(requests[0].referer, null, 'the article request carries our address as its referrer');
      // The app goes on where it was, on its own address.
      assert.equal(new URL(page.url()).origin, app.server.url);
      assert.equal(await page.evaluate(() => document.body.classList.contains('ended')), false, 'the app ended');
    } finally {
      // Closed even when a check failed, so that the next road starts clean.
      if (close && (await button(page, close).isVisible())) await press(page, close);
    }
    if (close) await button(page, link).waitFor({ state: 'hidden', timeout: 5000 });
  });
}

test('the gallery raised no page errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
