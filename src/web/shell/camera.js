// The camera view: the rear camera's picture behind the sky, the sky drawn
// over it (screen-blended: the dark sky lets the picture through, the stars
// and lines light it), its field of view matched to the camera's.
//
// Offered only while the sky follows the phone (its gyroscope mode is on and
// the sensor has reported): the picture makes sense only then. Switching the
// gyroscope mode off, or leaving the main sky, ends the camera view as its
// own control does. The camera is asked for only
// when the control is tapped, and its picture only goes to a <video> element
// on the page: nothing is recorded or sent. No browser reports a camera's
// field of view, so a slider sets the angle the picture spans across its long
// side (kept as "asterism.cameraFov"); from it and how the picture covers the
// screen the main sky camera's vertical field of view follows.
'use strict';

// Started after the first frame, in a task of its own (glue.js, page.later).
window.asterismPage.later(() => {
  const FOV_KEY = 'asterism.cameraFov';
  const DEFAULT_FOV = 67;  // a phone's main camera across its long side
  const rad = Math.PI / 180;

  const { el } = window.asterismPage;
  const stored = Number(localStorage.getItem(FOV_KEY));
  const toggle = el('button', { type: 'button', class: 'ui-button place-button camera-open', textContent: 'Camera' });
  toggle.setAttribute('aria-pressed', 'false');
  toggle.setAttribute('aria-label', 'Camera view');
  toggle.hidden = true;
  const video = el('video', { class: 'camera-picture', muted: true, autoplay: true, playsInline: true });
  video.setAttribute('aria-hidden', 'true');
  const slider = el('input', {
    type: 'range', min: 30, max: 110, step: 1, value: Number.isFinite(stored) && stored >= 30 && stored <= 110 ? stored : DEFAULT_FOV,
    ariaLabel: 'Camera field of view',
  });
  const sliderText = el('span');
  const calibrate = el('label', { class: 'camera-calibrate', hidden: true }, sliderText, slider);
  const message = el('p', { class: 'place-notice camera-message', role: 'status', hidden: true });
  const root = el('div', { class: 'place-layer camera-layer' }, toggle, calibrate, message);

  let stream = null;
  let starting = false;  // a camera asked for, not yet answered
  let savedFov = 0;
  let messageTimer = 0;
  function say(text) {
    message.textContent = text;
    message.hidden = false;
    clearTimeout(messageTimer);
    messageTimer = setTimeout(() => { message.hidden = true; }, 8000);
  }

  // The screen's vertical field of view for a picture spanning `fov` across
  // its long side, shown as object-fit: cover does.
  function screenFov() {
    const vw = video.videoWidth || 4, vh = video.videoHeight || 3;
    const w = window.innerWidth, h = window.innerHeight;
    const halfLong = Math.tan((Number(slider.value) * rad) / 2);
    const halfVertical = vh >= vw ? halfLong : halfLong * (vh / vw);  // of the picture
    const scale = Math.max(w / vw, h / vh);
    return (2 * Math.atan(halfVertical * (h / (vh * scale)))) / rad;
  }
  function applyFov() {
    sliderText.textContent = `Field of view ${slider.value}°`;
    if (!stream) return;
    const before = window.Module.ccall('asterism_main_fov', 'number', ['number'], [screenFov()]);
    if (!savedFov) savedFov = before;
  }

  async function start() {
    if (!navigator.mediaDevices?.getUserMedia) {
      say('This browser cannot show the camera\'s picture; the sky is shown without it.');
      return;
    }
    toggle.disabled = true;
    starting = true;
    let got;
    try {
      got = await navigator.mediaDevices.getUserMedia({ video: { facingMode: { ideal: 'environment' } }, audio: false });
    } catch (error) {
      starting = false;
      toggle.disabled = false;
      const why = error?.name === 'NotAllowedError' ? 'The camera was not allowed'
        : error?.name === 'NotFoundError' || error?.name === 'OverconstrainedError' ? 'No camera was found'
          : 'The camera could not be started';
      say(`${why}, so the sky is shown without its picture.`);
      return;
    }
    toggle.disabled = false;
    // The gyroscope mode went off while the camera was being asked for.
    if (!starting || !following()) {
      starting = false;
      for (const track of got.getTracks()) track.stop();
      return;
    }
    starting = false;
    stream = got;
    video.srcObject = stream;
    document.body.classList.add('camera-view');
    toggle.setAttribute('aria-pressed', 'true');
    calibrate.hidden = false;
    video.addEventListener('loadedmetadata', applyFov, { once: true });
    applyFov();
    video.play().catch(() => {});
  }
  function stop() {
    starting = false;
    for (const track of stream?.getTracks() ?? []) track.stop();
    stream = null;
    video.srcObject = null;
    document.body.classList.remove('camera-view');
    toggle.setAttribute('aria-pressed', 'false');
    calibrate.hidden = true;
    if (savedFov) window.Module.ccall('asterism_main_fov', 'number', ['number'], [savedFov]);
    savedFov = 0;
  }
  toggle.addEventListener('click', () => (stream ? stop() : start()));
  slider.addEventListener('input', () => {
    localStorage.setItem(FOV_KEY, slider.value);
    applyFov();
  });
  window.addEventListener('resize', applyFov);
  // Offered while the sky follows the phone: a sensor reading has come and
  // the program's gyroscope mode is on (checked each frame; a switch is rare).
  let sensed = false;
  const sense = (e) => { if (e.beta !== null || e.alpha !== null) sensed = true; };
  window.addEventListener('deviceorientation', sense);
  window.addEventListener('deviceorientationabsolute', sense);
  const following = () => sensed && !window.asterismPage.ended() && !!window.Module?._asterism_gyroscope_on?.();
  function watch() {
    const on = following();
    if (!on && (stream || starting)) {
      stop();
      if (!toggle.hidden) say('The camera view is off: it shows only while the view follows the phone (the gyroscope mode).');
    }
    toggle.hidden = !on;
    requestAnimationFrame(watch);
  }
  document.addEventListener('visibilitychange', () => { if (document.hidden && stream) stop(); });

  const ready = (window.asterism?.ready ?? Promise.resolve()).then(() => {
    const app = document.getElementById('app') ?? document.body;
    app.insertBefore(video, app.firstChild);
    app.appendChild(root);
    sliderText.textContent = `Field of view ${slider.value}°`;
    requestAnimationFrame(watch);
  });
  window.asterismCamera = { on: () => !!stream, screenFov, ready };
});
