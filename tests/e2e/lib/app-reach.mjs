// Reaching a control as a person does: pressing what is on the screen, by
// accessible name, until the control shows, and pressing it like a finger
// (on the screen or scrolled onto it).
import assert from 'node:assert/strict';
import { pageFrames } from './app.mjs';

// Controls that open a part of the page holding others (drawer handles,
// menus), in the order a person would try them: the one named after what is
// sought first, then the menus. Each is pressed at most once while reaching
// one control, since a second press folds a drawer again. A handle's name
// may start with a drawn sign (an icon), so a name here only has to end the
// control's name after signs that are neither letters nor digits.
export const menus = Object.freeze(['Main menu', 'Open the menu']);
const openerName = (name) => new RegExp(`^[^\\p{L}\\p{N}]*${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'u');

/**
 * The shown button named `name` (exactly, or matching a RegExp), inside the
 * shown group named `group` if one is given.
 */
export function button(page, { name, group }) {
  const scope = group ? page.getByRole('group', { name: group, exact: true }) : page;
  return scope.getByRole('button', typeof name === 'string' ? { name, exact: true } : { name });
}

/** Presses `locator` like a finger; fails naming `what` and where it is when it cannot be. */
export async function pressLocator(page, locator, what) {
  try {
    await locator.click({ timeout: 5000 });
  } catch (error) {
    const where = await locator.boundingBox().catch(() => null);
    const screen = page.viewportSize();
    assert.fail(`${what} cannot be pressed on a ${screen.width}x${screen.height} phone screen` +
      (where ? ` (it is at ${Math.round(where.x)},${Math.round(where.y)}, ${Math.round(where.width)}x${Math.round(where.height)} CSS px)` : ' (it is not shown)') +
      `: ${error.message.split('\n')[0]}`);
  }
}

/** Presses the button `control` ({name, group}) like a finger. */
export function press(page, control) {
  return pressLocator(page, button(page, control), `"${control.name}"`);
}

/**
 * Makes `locator` shown by pressing the shown `openers` one after another;
 * fails naming `what` and the openers pressed when it stays hidden.
 */
export async function reach(page, locator, what, { openers = menus, patienceMs = 10000 } = {}) {
  const pressed = [];
  for (;;) {
    let next = null;
    // A control just made may show a frame or two later.
    for (const deadline = Date.now() + patienceMs; !next; await pageFrames(page, 1)) {
      if (await locator.first().isVisible()) return;
      for (const name of openers) {
        if (!pressed.includes(name) && (await button(page, { name: openerName(name) }).isVisible())) {
          next = name;
          break;
        }
      }
      if (Date.now() > deadline) break;
    }
    if (!next) {
      assert.fail(`${what} is not shown, and no control on the screen shows it` +
        (pressed.length ? ` (pressed ${pressed.map((n) => `"${n}"`).join(', ')})` : ''));
    }
    pressed.push(next);
    await pressLocator(page, button(page, { name: openerName(next) }), `"${next}"`);
    // What the press opens is on the page once the app's next frames have run.
    await pageFrames(page, 3);
    await locator.first().waitFor({ state: 'visible', timeout: 1000 }).catch(() => {});
  }
}

/** Reaches the button `control` (through `openers`) and presses it. */
export async function reachAndPress(page, control, openers = menus) {
  await reach(page, button(page, control), `"${control.name}"`, { openers });
  await press(page, control);
}
