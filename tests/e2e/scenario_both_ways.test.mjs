// The same scenario files run headless (skysim) and in the page (each in a
// world of its own, window.asterism.runFile) give the same output, line for
// line, and the same status; lines the live page cannot run are refused as a
// failure, not counted as a pass.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';
import { repoRoot } from './lib/browser.mjs';
import { appSuite, reloadApp, run } from './lib/app.mjs';

const skysim = path.resolve(repoRoot, process.env.ASTERISM_SKYSIM ?? 'build/bin/skysim');

// A set that reaches every group of commands: fixture building, checks and
// their failures, both scenes, touches, typing, the clock, the in-process
// cloud (accounts, database, messaging), opened links, and files that fail
// or stop at an error.
const files = [
  'skysim/setup.sim',
  'skysim/checks.sim',
  'skysim/time_input.sim',
  'skysim/exit_status/fails.txt',
  'skysim/exit_status/bad_name.txt',
  'skysim/exit_status/bad_parse.txt',
  'cloud/login_success.sim',
  'cloud/event_list_other_device.sim',
  'cloud/messaging.sim',
  'sky/double_tap.sim',
  'controls/pinch_zoom.sim',
  'skyclock/clock_and_trigger.sim',
  'gallery/links.sim',
  'search/openings.sim',
];

const app = appSuite();
let page;

before(async () => {
  page = await app.open({ driven: true });
});

function headless(name) {
  // Both streams in the order skysim writes them (it flushes between them).
  const r = spawnSync('sh', ['-c', '"$0" "$1" 2>&1', skysim, name], { cwd: path.join(repoRoot, 'tests/scenarios'), encoding: 'utf8' });
  assert.equal(r.error, undefined, String(r.error));
  return { status: r.status, output: r.stdout };
}

for (const name of files) {
  test(`${name} gives the same output headless and in the page`, async () => {
    const text = readFileSync(path.join(repoRoot, 'tests/scenarios', name), 'utf8');
    const want = headless(name);
    const got = await page.evaluate(([t, n]) => window.asterism.runFile(t, n), [text, name]);
    assert.deepEqual(got.output.split('\n'), want.output.split('\n'));
    assert.equal(got.status, want.status);
  });
}

test('a file world lets the page go on with lines, and its errors fail the run', async () => {
  await page.evaluate(() => window.asterism.runFile('object A 1 2 3\n', 'mine.sim'));
  assert.equal(await run(page, 'expect position A == 1 2 3'), '1 passed, 0 failed\n');
  assert.equal(await run(page, 'hide Nobody'), 'run:1: error: hide: no object or class named Nobody\n0 passed, 0 failed, stopped at an error\n');
});

test('the live page refuses what it cannot do before anything runs', async () => {
  await reloadApp(page);
  const out = await run(page, 'load 1\nframe\nclock 2020-01-01T00:00:00\nexpect analytics == false\n');
  assert.deepEqual(out.trim().split('\n'), [
    "run:3: error: clock: not available in the live page, because it runs on the device's clock (window.asterism.runFile runs a file in a world of its own)",
    'run:4: error: analytics: not available in the live page, because it talks to the real server (window.asterism.runFile runs a file in a world of its own)',
    '0 passed, 0 failed, stopped at an error',
  ]);
  assert.equal(await run(page, 'expect scene == 0'), '1 passed, 0 failed\n', 'the refused lines left the page as it was');
  // Lines run as soon as the page has its program wait for its scenes.
  await page.reload();
  await page.waitForFunction(() => window.asterism);
  assert.equal(await page.evaluate(() => window.asterism.run('load 1\nexpect scene == 1')), '1 passed, 0 failed\n');
});
