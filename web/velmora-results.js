// The list of result lines, from the dialogue and from the phone's form alike: each line with a
// button that copies it, and the picture of its fit when the program drew one. The list is kept
// in the page's localStorage, pictures and all, so that a reload finds it as it was; a button
// clears it.
import { fitToggle } from './velmora-fit.js';
import { keptResults, keptResultsText, withoutOldest } from './velmora-lines.js';

const RESULTS_KEY = 'velmora-result-lines';

const resultList = document.getElementById('result-lines');
const clearButton = document.getElementById('results-clear');
// The results shown, in the list's order: each line and its picture (null until it has one).
let results = [];

// The storage of the page's origin; none where the browser keeps none (or refuses it).
function storage() {
  try {
    return window.localStorage;
  } catch (error) {
    return null;
  }
}

// The results as they are now, kept; when the storage is full, the oldest pictures and then
// the oldest lines give way. Kept once for a run of changes (a long paste writes many lines, and
// each keeping writes them all), and at once when the page goes away.
let keepPending = false;
function keepSoon() {
  if (!keepPending) {
    keepPending = true;
    setTimeout(keep, 0);
  }
}
window.addEventListener('pagehide', () => {
  if (keepPending) {
    keep();
  }
});

function keep() {
  keepPending = false;
  const store = storage();
  if (store === null) {
    return;
  }
  let kept = results;
  while (kept !== null) {
    try {
      if (kept.length === 0) {
        store.removeItem(RESULTS_KEY);
      } else {
        store.setItem(RESULTS_KEY, keptResultsText(kept));
      }
      return;
    } catch (error) {
      kept = withoutOldest(kept);
    }
  }
}

function showLine(text) {
  const item = document.createElement('li');
  item.className = 'result';
  const code = document.createElement('code');
  code.className = 'result-line';
  code.textContent = text;
  // The line's controls: a copy button, and room for more beside it.
  const actions = document.createElement('span');
  actions.className = 'result-actions';
  const copy = document.createElement('button');
  copy.type = 'button';
  copy.textContent = 'Copy';
  const number = resultList.children.length + 1;
  const which = 'result line ' + number + ': ' + text.replace(/\s+/g, ' ').trim();
  copy.setAttribute('aria-label', 'Copy ' + which);
  copy.addEventListener('click', () => copyText(text, copy, which));
  actions.appendChild(copy);
  item.append(code, actions);
  resultList.appendChild(item);
  clearButton.hidden = false;
}

function showFit(item, number, svg) {
  const toggle = fitToggle('result line ' + number, 'result-' + number + '-fit.svg',
    () => Promise.resolve(svg), (figure) => item.appendChild(figure));
  item.querySelector('.result-actions').appendChild(toggle);
}

export function addResultLine(text) {
  showLine(text);
  results.push({ line: text, fit: null });
  keepSoon();
}

// The picture of the line just written (by the dialogue or the form) goes with that line.
export function attachFit(svg) {
  const item = resultList.lastElementChild;
  if (item === null || item.querySelector('.fit-toggle') !== null) {
    return;
  }
  showFit(item, resultList.children.length, svg);
  results[results.length - 1].fit = svg;
  keepSoon();
}

function clearResults() {
  for (const image of resultList.querySelectorAll('img')) {
    URL.revokeObjectURL(image.src); // (the picture's link goes with it)
  }
  resultList.textContent = '';
  results = [];
  keepSoon();
  clearButton.hidden = true;
}

function copyText(text, button, which) {
  const done = () => {
    button.textContent = 'Copied';
    button.setAttribute('aria-label', 'Copied ' + which);
    setTimeout(() => {
      button.textContent = 'Copy';
      button.setAttribute('aria-label', 'Copy ' + which);
    }, 1200);
  };
  if (navigator.clipboard && window.isSecureContext) {
    navigator.clipboard.writeText(text).then(done, () => copyBySelection(text, done));
  } else {
    copyBySelection(text, done);
  }
}

function copyBySelection(text, done) {
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  if (document.execCommand('copy')) {
    done();
  }
  area.remove();
}

// The results kept from before the page was loaded, shown as they were.
const store = storage();
if (store !== null) {
  for (const kept of keptResults(store.getItem(RESULTS_KEY))) {
    showLine(kept.line);
    results.push(kept);
    if (kept.fit !== null) {
      showFit(resultList.lastElementChild, resultList.children.length, kept.fit);
    }
  }
}
clearButton.addEventListener('click', clearResults);
