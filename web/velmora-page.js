// The page's side of the calculator: the PC text screen that the module's console draws on
// (velmora-screen.js), the keys it reads (velmora-keys.js), a run of the dialogue
// (velmora-dialogue.js), the list of result lines (velmora-results.js) and the fleet panel
// (velmora-fleet.js, loaded once the page has loaded: the first screen has no use for it), whose
// batch runs in a worker (velmora-fleet-worker.js). Each run is a new
// instance of the one compiled module (velmora-instance.js), and nothing is fetched but the
// page's own files. This module starts the page; a page opened as a file runs no module, and
// velmora-file-page.js says there how to serve it.
import { startScreen, measureCells } from './velmora-screen.js';
import { startDialogue, focusKeys, showFocus } from './velmora-dialogue.js';

startScreen();
showFocus();
measureCells();
window.addEventListener('resize', measureCells);
startDialogue();
focusKeys();
// A narrow page (a phone held upright) offers a form beside the screen (velmora-form.js),
// loaded only there: a wider page loads nothing more. The style shows the form from the first
// layout; the way in kept from an earlier visit (the form, the screen or both, which the form's
// module keeps) is shown as soon as this runs, not when that module comes.
const narrowPage = window.matchMedia('(max-width: 599.98px)');
const offerForm = () => { if (narrowPage.matches) import('./velmora-form.js'); };
try {
  const kept = window.localStorage.getItem('velmora-way-in');
  if (kept === 'form' || kept === 'screen') {
    document.getElementById('calculator').dataset.wayIn = kept;
  }
} catch (error) {
  // (no storage: both ways in)
}
narrowPage.addEventListener('change', offerForm);
offerForm();
const loadFleet = () => import('./velmora-fleet.js');
if (document.readyState === 'complete') {
  loadFleet();
} else {
  window.addEventListener('load', loadFleet, { once: true });
}
