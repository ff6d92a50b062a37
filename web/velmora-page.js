// The page's side of the calculator: the PC text screen that the module's console draws on
// (velmora-screen.js), the keys it reads (velmora-keys.js), a run of the dialogue
// (velmora-dialogue.js), the list of result lines (velmora-results.js) and the fleet panel
// (velmora-fleet.js), whose batch runs in a worker (velmora-fleet-worker.js). Each run is a new
// instance of the one compiled module (velmora-instance.js), and nothing is fetched but the
// page's own files. This module starts the page; a page opened as a file runs no module, and
// velmora-file-page.js says there how to serve it.
import { startScreen, measureCells } from './velmora-screen.js';
import { startDialogue, focusKeys, showFocus } from './velmora-dialogue.js';
import './velmora-fleet.js';

startScreen();
showFocus();
measureCells();
window.addEventListener('resize', measureCells);
startDialogue();
focusKeys();
// A narrow page (a phone held upright) offers a form beside the screen (velmora-form.js),
// loaded only there: a wider page loads nothing more.
const narrowPage = window.matchMedia('(max-width: 599.98px)');
const offerForm = () => { if (narrowPage.matches) import('./velmora-form.js'); };
narrowPage.addEventListener('change', offerForm);
offerForm();
