// The picture of a vehicle's fit across speeds, as the program's --plot draws it: drawn by an
// instance of the module of its own (velmoraInstance, velmora-instance.js), shown as an image
// with a link that saves it, behind a toggle.
import { velmoraInstance } from './velmora-instance.js';

// The picture of a vehicle's fit across speeds as the module drew it (the program's --plot
// picture, never redrawn here): an image scaled to the width it has, its title and description
// as its text for a screen reader, and a link that saves it.
function fitFigure(svg, fileName) {
  const figure = document.createElement('figure');
  figure.className = 'fit';
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  const drawing = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const text = (selector) => {
    const found = drawing.querySelector(selector);
    return found === null ? '' : found.textContent;
  };
  const image = document.createElement('img');
  image.src = url;
  image.width = 640;
  image.height = 400;
  image.alt = text('title') + '. ' + text('desc');
  const save = document.createElement('a');
  save.href = url;
  save.download = fileName;
  save.textContent = 'Download the picture (SVG)';
  const caption = document.createElement('figcaption');
  caption.append(save);
  figure.append(image, caption);
  return figure;
}

// A toggle that shows and hides a fit's picture; the first press draws it (draw: a promise of
// the picture's SVG text), and place puts the figure where it belongs, returning what is shown
// and hidden with it (the figure, or what holds it).
export function fitToggle(label, fileName, draw, place) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'fit-toggle';
  button.textContent = 'Show the fit';
  button.setAttribute('aria-label', label);
  button.setAttribute('aria-expanded', 'false');
  let figure = null;
  const shown = (open) => {
    figure.hidden = !open;
    button.setAttribute('aria-expanded', String(open));
    button.textContent = open ? 'Hide the fit' : 'Show the fit';
  };
  button.addEventListener('click', () => {
    if (figure !== null) {
      shown(figure.hidden);
      return;
    }
    button.disabled = true;
    draw().then((svg) => {
      figure = place(fitFigure(svg, fileName));
      shown(true);
    }, (error) => {
      button.textContent = 'No fit: ' + error.message;
    }).finally(() => { button.disabled = false; });
  });
  return button;
}

// The picture the program's --plot draws for the arguments, by a new instance of the module
// given the files it reads; rejected with the program's own message when it draws none.
export function drawFit(args, files) {
  const errors = [];
  return velmoraInstance({
    preRun: [function (module) {
      module.FS.init(() => null, () => {}, (byte) => { if (byte !== null) errors.push(byte & 0xff); });
      for (const [path, bytes] of Object.entries(files)) {
        module.FS.writeFile(path, bytes);
      }
    }],
  }).then((module) => {
    try {
      module.callMain(args.concat(['--plot', '/fit.svg']));
    } catch (error) {
      if (!(error && error.name === 'ExitStatus')) {
        throw error;
      }
    }
    try {
      return module.FS.readFile('/fit.svg', { encoding: 'utf8' });
    } catch (error) {
      const said = new TextDecoder('utf-8').decode(Uint8Array.from(errors)).trim();
      throw new Error(said.replace(/^velmora-friction: /, '') || 'the picture was not drawn');
    }
  });
}
