// Night mode: one control turns the whole app into dim red on black (the
// page by html.night and night.css, the sky by the renderer), kept on the
// device across starts. Loaded before the program so the first frame is
// already red.
//
// window.asterismNight: { on, set(on) } — `on` is what the renderer reads at
// its start; set() turns it on or off, keeps it, and tells the renderer.
'use strict';

(() => {
  const KEY = 'asterism.night';
  const stored = () => {
    try { return window.localStorage.getItem(KEY) === '1'; } catch (e) { return false; }
  };
  const keep = (on) => {
    try {
      if (on) window.localStorage.setItem(KEY, '1');
      else window.localStorage.removeItem(KEY);
    } catch (e) { console.warn(`night mode could not be kept: ${e}`); }
  };

  // Each pixel in red: red stays as it is, green and blue add their share
  // of the brightness to it.
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('width', '0');
  svg.setAttribute('height', '0');
  svg.style.position = 'absolute';
  svg.innerHTML = '<filter id="night-red" color-interpolation-filters="sRGB"><feColorMatrix type="matrix" ' +
    'values="1 0.35 0.1 0 0  0 0 0 0 0  0 0 0 0 0  0 0 0 1 0"/></filter>';
  document.body.appendChild(svg);

  const tools = document.createElement('div');
  tools.id = 'page-tools';
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'night-toggle';
  button.className = 'ui-button';
  button.textContent = 'Night';
  button.setAttribute('aria-label', 'Night mode');
  tools.appendChild(button);
  // Before the scene's interface, so that its sheets cover these buttons.
  const ui = document.getElementById('ui');
  ui.parentNode.insertBefore(tools, ui);

  const themeColour = document.querySelector('meta[name="theme-color"]');
  const dayTheme = themeColour?.getAttribute('content');
  const night = {
    on: false,
    set(on) {
      this.on = !!on;
      document.documentElement.classList.toggle('night', this.on);
      button.setAttribute('aria-pressed', String(this.on));
      themeColour?.setAttribute('content', this.on ? '#000000' : dayTheme);
      keep(this.on);
      if (typeof Module !== 'undefined' && Module._asterism_night) Module._asterism_night(this.on ? 1 : 0);
    },
  };
  night.set(stored());
  button.addEventListener('click', () => night.set(!night.on));
  window.asterismNight = night;
})();
