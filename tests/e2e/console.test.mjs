// What the app writes to the browser's console while a person uses it: its
// debug lines only in the driven mode or with the debug setting on (?debug in
// the address, or "asterism.debug" = "on" in the page's storage), and never
// the account name, whatever the mode.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { account, appSuite, framesUntil, logIn, onTheSky, pageFrames, reloadApp, run } from './lib/app.mjs';
import { reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();

// Lines the search writes to the debug log when a typed name opens.
const debugLines = ['insagi3', 'hi'];

const modes = [
  { what: 'a person\'s page', options: {}, debug: false },
  { what: 'a page with ?debug', options: { query: 'debug' }, debug: true },
  { what: 'a page with the debug setting stored', options: {}, store: true, debug: true },
  { what: 'the driven mode', options: { driven: true }, debug: true },
];

for (const { what, options, store, debug } of modes) {
  test(`${what} ${debug ? 'writes the debug lines' : 'writes no debug line'} and never the account name`, async () => {
    let page = await app.open({ ...options, deviceScaleFactor: 1 });
    // What the page's scripts write with console.log; the browser's own
    // notices (its GL driver, its hints about forms) are other kinds.
    const watch = (p) => {
      p.logged = [];
      p.on('console', (m) => { if (m.type() === 'log') p.logged.push(m.text()); });
    };
    watch(page);
    try {
      if (store) {
        await page.evaluate(() => localStorage.setItem('asterism.debug', 'on'));
        await reloadApp(page);
      }
      // A step of the app: frames run, or in its own frame loop a few of the page's frames.
      const step = () => (options.driven ? run(page, 'frames 2') : pageFrames(page, 3));
      // The login writes the account name to the app's own log.
      await logIn(page);
      if (options.driven) await framesUntil(page, 'scene', '1');
      await onTheSky(page);
      await step();
      // A constellation opened by name.
      await reachAndPress(page, { name: 'Search a constellation by name' });
      await step();
      const field = page.getByRole('textbox', { name: 'Constellation name', exact: true });
      await field.click();
      for (const key of 'orion') {
        await page.keyboard.type(key);
        await step();
      }
      await step();
      // The name opened Orion's focus view; the lines of that are written by now.
      await page.getByRole('button', { name: 'About Orion', exact: true }).waitFor({ timeout: 20000 });
      const lines = page.logged;
      // No kind of console line may name the account.
      const named = page.consoleLines.filter((l) => l.includes(account.name));
      assert.deepEqual(named, [], 'the console shows the account name');
      for (const line of debugLines) {
        assert.equal(lines.includes(line), debug, `"${line}" is ${debug ? 'missing from' : 'written to'} the console: ${JSON.stringify(lines.slice(0, 20))}`);
      }
      if (!debug) assert.deepEqual(lines, [], 'the console of a person\'s page is not quiet');
      assert.deepEqual(page.errors.map(String), []);
    } finally {
      await page.context().close();
    }
  });
}
