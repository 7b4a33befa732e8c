// Finding a constellation by name on a phone, typed letter by letter as its
// keyboard does (driven frame by frame, ?sim): the English names and the
// scene's own spellings open their constellation in any letter case, and
// while the name is incomplete the list below the field shows only the
// entries that fit what was typed.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, pageShot, run, runChecked } from './lib/app.mjs';
import { button, menus, press, reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 1, lines: 'frames 3' });
});

const field = () => page.getByRole('textbox', { name: 'Constellation name', exact: true });
const list = () => page.getByRole('group', { name: 'Constellations', exact: true });

/** The names of the list entries a person sees. */
async function shownEntries() {
  return (await list().getByRole('button').evaluateAll((all) => all.filter((b) => b.checkVisibility()).map((b) => b.textContent)));
}

// After an opening from the search, its own close control gives the search
// button back.
async function openSearch() {
  if (!(await field().isVisible())) await reachAndPress(page, { name: 'Search a constellation by name' }, ['Close the search', ...menus]);
  await run(page, 'frame');
  await field().waitFor({ state: 'visible' });
}

/** Types `text` into the emptied field one key at a time, a frame after each, as the app sees a keyboard. */
async function typeSlowly(text) {
  await field().click();
  await field().fill('');
  for (const key of text) {
    await page.keyboard.type(key);
    await run(page, 'frame');
  }
}

// Each name a person may type, with the focus camera it opens.
const names = [
  { typed: 'Hercules', camera: 'DropdownFilter.herculesCam' },
  { typed: 'perseus', camera: 'DropdownFilter.persecusCam' },
  { typed: 'VIRGO', camera: 'DropdownFilter.vigroCam' },
  { typed: 'Ophiuchus', camera: 'DropdownFilter.ophichusCam' },
  { typed: 'Ursa Major', camera: 'DropdownFilter.ursaMCam' },
  // the scene's own spellings still open theirs
  { typed: 'Harcules', camera: 'DropdownFilter.herculesCam' },
  { typed: 'vigro', camera: 'DropdownFilter.vigroCam' },
];

for (const { typed, camera } of names) {
  test(`typing "${typed}" opens its constellation`, async () => {
    await openSearch();
    await runChecked(page, `expect active ${camera} == false`);
    await typeSlowly(typed);
    await runChecked(page, `frame\nexpect active ${camera} == true\nexpect text DropdownFilter.mainInput == ""`);
    await press(page, { name: /^Back/ });
    await runChecked(page, `frames 40\nexpect active ${camera} == false`);
  });
}

test('the list narrows to the entries that fit what is typed, and widens again', async () => {
  await openSearch();
  assert.equal((await shownEntries()).length, 32, 'the list does not show all 32 constellations at first');
  await typeSlowly('her');
  assert.deepEqual(await shownEntries(), ['Hercules']);
  await pageShot(page, 'search-narrowed.png');
  // Contained, not only at the start; and the scene's spelling counts too.
  await typeSlowly('ra');
  assert.deepEqual(await shownEntries(), ['Libra', 'Hydra', 'Draco', 'Crater', 'Ara']);
  await typeSlowly('vig');
  assert.deepEqual(await shownEntries(), ['Virgo']);
  // Emptied, the list is whole again; the scene itself hid none of it.
  await field().fill('');
  await run(page, 'frame');
  assert.equal((await shownEntries()).length, 32);
  const hiddenByScene = await list().getByRole('button', { includeHidden: true }).evaluateAll((all) => all.filter((b) => b.hidden).length);
  assert.equal(hiddenByScene, 0);
  // An entry still opens its constellation from a narrowed list.
  await typeSlowly('lyn');
  await press(page, { name: 'Open Lynx', group: 'Constellations' });
  await runChecked(page, 'frame\nexpect active DropdownFilter.lynxcam == true');
  await press(page, { name: /^Back/ });
  await run(page, 'frames 40');
});

test('after a name opened, the search shows its whole list again', async () => {
  await openSearch();
  await typeSlowly('leo');
  await runChecked(page, 'frame\nexpect active DropdownFilter.leoMCam == true');
  await press(page, { name: /^Back/ });
  await run(page, 'frames 40');
  await openSearch();
  assert.equal(await field().inputValue(), '');
  assert.equal((await shownEntries()).length, 32);
  assert.ok(await button(page, { name: 'Open Leo', group: 'Constellations' }).isVisible());
});

/** The names of the controls a person can see and reach. */
function shownControls() {
  return page.evaluate(() => [...document.querySelectorAll('button, input')]
    .filter((c) => c.checkVisibility() && !c.closest('[inert]'))
    .map((c) => c.getAttribute('aria-label') || c.textContent.trim()));
}

// Closing the search from a constellation it opened is a way back to the
// main sky like Back itself: nothing of the focus view stays, in either group
// of the list.
for (const { how, camera, about } of [
  { how: 'typed', camera: 'DropdownFilter.orionMCam', about: 'About Orion' },
  { how: 'Open Lynx', camera: 'DropdownFilter.lynxcam', about: 'About Lynx' },
]) {
  test(`closing the search from a constellation it opened (${how}) leaves nothing of the focus view`, async () => {
    await openSearch();
    if (how === 'typed') await typeSlowly('orion');
    else await press(page, { name: how, group: 'Constellations' });
    await runChecked(page, `frame\nexpect active ${camera} == true`);
    assert.ok((await shownControls()).includes(about), `no "${about}" in the focus view`);
    await press(page, { name: 'Close the search' });
    await runChecked(page, `frames 2\nexpect active ${camera} == false\nexpect active DropdownFilter.constilationsHide[0] == true`);
    const shown = await shownControls();
    for (const stale of ['Back to the sky', about, 'Close the search'])
      assert.ok(!shown.includes(stale), `"${stale}" stays on the main sky: ${shown.join(', ')}`);
    for (const back of ['Search a constellation by name', 'Main menu'])
      assert.ok(shown.includes(back), `no "${back}" on the main sky: ${shown.join(', ')}`);
    await run(page, 'frames 40');
  });
}

test('the search raised no page errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
