import { launchBrowser } from './lib/browser.mjs';
import { openApp, pageShot, run, runChecked, startAppServer, query } from './lib/app.mjs';
const browser = await launchBrowser();
const server = await startAppServer();
const page = await openApp(browser, server, { driven: true, viewport: { width: 390, height: 844 } });
const clock = process.argv[2] ?? '2026-12-25T22:00:00Z';
const r = await page.evaluate((t) => window.asterism.runFile(t, 'x'), `screen 1170 2532\nwhere 51.48 0 0\nclock ${clock}\nload 1\nframes 3\ncall CameraLerp.BackButtonIssue\nframes 2\n`);
console.log(r.status, r.output.slice(-200));
const views = JSON.parse(process.argv[3] ?? '[["north","350 0 0"],["south","350 180 0"],["zenith","275 0 0"],["east","330 90 0"],["down","60 270 0"]]');
for (const [name, e] of views) {
  console.log(name, (await run(page, `turn "Main Camera" ${e}\nframes 2`)).trim().split('\n').pop());
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await pageShot(page, `explore-${name}.png`);
}
for (const b of ['Sun','Moon','Mars','Jupiter','Saturn','Venus']) console.log(b, await query(page, `altaz ${b}`));
await browser.close(); await server.stop();
