// The list of result lines the dialogue writes: each line with a button that copies it, and
// the picture of its fit when the dialogue draws one.
import { fitToggle } from './velmora-fit.js';

const resultList = document.getElementById('result-lines');

export function addResultLine(text) {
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
  copy.setAttribute('aria-label', 'Copy result line ' + number + ': ' + text.replace(/\s+/g, ' ').trim());
  copy.addEventListener('click', () => copyText(text, copy));
  actions.appendChild(copy);
  item.append(code, actions);
  resultList.appendChild(item);
}

// The dialogue's picture of the line it has just written goes with that line.
export function attachFit(svg) {
  const item = resultList.lastElementChild;
  if (item === null || item.querySelector('.fit-toggle') !== null) {
    return;
  }
  const number = resultList.children.length;
  const toggle = fitToggle('Show the fit of result line ' + number, 'result-' + number + '-fit.svg',
    () => Promise.resolve(svg), (figure) => item.appendChild(figure));
  item.querySelector('.result-actions').appendChild(toggle);
}

function copyText(text, button) {
  const done = () => {
    button.textContent = 'Copied';
    setTimeout(() => { button.textContent = 'Copy'; }, 1200);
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
