// The page opened as a file: a browser loads no module script from a file's URL, so none of the
// page's modules (velmora-page.js and what it imports) runs there, nor does the calculator. This
// classic script, loaded before them, says how to serve the page instead: on its screen, as the
// terminal writes (light grey on black, the cursor on the line below), under it, and in the
// fleet panel, whose file chooser it turns off (no worker starts from a file). Nothing invites
// typing: the screen's hint and help are not shown, and its keys type nothing, as when a run
// has ended; Alt+Shift+Q leaves it.
'use strict';

(function () {
  if (window.location.protocol !== 'file:') {
    return;
  }
  const NOTE = 'This page runs only when a web server serves it. In its folder, run\n' +
    '  python3 -m http.server 8000 --bind 127.0.0.1\n' +
    'and open http://127.0.0.1:8000/ in the browser.';
  const COLUMNS = 80;
  const ROWS = 25;
  const CURSOR_HALF_PERIOD_MS = 8 * 1000 / 60;

  const start = () => {
    const element = (id) => document.getElementById(id);
    const screenElement = element('screen');
    const gridElement = element('screen-grid');
    const keysElement = element('screen-keys');
    const hintElement = element('screen-hint');
    const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');

    // (The served page's first screen, which its build writes into the page, makes way.)
    for (const drawn of gridElement.querySelectorAll('.row, .cursor')) {
      drawn.remove();
    }
    const lines = NOTE.split('\n');
    for (let row = 0; row < ROWS; ++row) {
      const rowElement = document.createElement('div');
      rowElement.className = 'row';
      const span = document.createElement('span');
      span.className = 'f7 b0';
      span.textContent = (lines[row] || '').padEnd(COLUMNS, ' ');
      rowElement.appendChild(span);
      gridElement.appendChild(rowElement);
    }
    const cursor = document.createElement('div');
    cursor.className = 'cursor';
    cursor.setAttribute('aria-hidden', 'true');
    cursor.style.left = '0em';
    cursor.style.top = (lines.length + 14 / 16) + 'em';
    cursor.style.background = 'var(--pc7)';
    gridElement.appendChild(cursor);
    const placeKeys = () => {
      keysElement.style.left = '0px';
      keysElement.style.top = (lines.length * parseFloat(getComputedStyle(gridElement).fontSize)) + 'px';
    };
    placeKeys();
    window.addEventListener('resize', placeKeys);
    element('status').textContent = NOTE;
    element('fleet-status').textContent = NOTE.replace(/\n */g, ' ');
    for (const control of document.querySelectorAll('#fleet-drop input, #fleet-options select')) {
      control.disabled = true;
    }
    element('screen-help').hidden = true;
    keysElement.setAttribute('aria-label', 'The calculator\'s screen');
    keysElement.removeAttribute('aria-describedby');
    screenElement.classList.add('file-page');

    // The cursor blinks as on the served page, unless reduced motion is asked for.
    const tick = () => {
      const now = performance.now();
      screenElement.classList.toggle('cursor-off',
        !reducedMotion.matches && Math.floor(now / CURSOR_HALF_PERIOD_MS) % 2 === 1);
      setTimeout(tick, CURSOR_HALF_PERIOD_MS - (now % CURSOR_HALF_PERIOD_MS) + 1);
    };
    tick();

    const focusKeys = () => keysElement.focus({ preventScroll: true });
    hintElement.hidden = true;
    const showFocus = () => {
      screenElement.classList.toggle('focused', document.activeElement === keysElement);
    };
    showFocus();
    keysElement.addEventListener('focus', showFocus);
    keysElement.addEventListener('blur', showFocus);
    screenElement.addEventListener('click', () => {
      if (window.getSelection().isCollapsed) {
        focusKeys();
      }
    });
    keysElement.addEventListener('input', (event) => {
      if (!event.isComposing) {
        keysElement.value = '';
      }
    });
    keysElement.addEventListener('compositionend', () => { keysElement.value = ''; });
    keysElement.addEventListener('paste', (event) => event.preventDefault());
    // Tab stays a key of the screen; the way out is Alt+Shift+Q, to the next control.
    keysElement.addEventListener('keydown', (event) => {
      if (event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey && event.code === 'KeyQ') {
        event.preventDefault();
        const controls = Array.from(document.querySelectorAll(
          'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])'))
          .filter((control) => control !== keysElement && !control.disabled && control.getClientRects().length > 0);
        const next = controls.find((control) =>
          (keysElement.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
        (next || controls[0]).focus();
      } else if (event.key === 'Tab' && !event.altKey && !event.ctrlKey && !event.metaKey) {
        event.preventDefault();
      }
    });
  };
  start(); // (loaded at the end of the page's body, after the elements it draws on)
})();
