// The picture of a vehicle's fit across speeds, as the program's --plot draws it: drawn by an
// instance of the module of its own (velmoraInstance, velmora-instance.js), shown as an image
// with a link that saves it, behind a toggle.
import { velmoraInstance } from './velmora-instance.js';
import { fitSummary, fitAltText } from './velmora-lines.js';

// The picture of a vehicle's fit across speeds as the module drew it (the program's --plot
// picture, never redrawn here): an image scaled to the width it has, its title, description
// and table of four speeds as its text for a screen reader, and a link that saves it. Where the
// picture is scaled down past reading (a phone), its heading, its model's values and its table
// of four speeds stand under it as the page's own text too (the image's text already says them
// to a screen reader).
function fitFigure(svg, fileName) {
  const figure = document.createElement('figure');
  figure.className = 'fit';
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
  const summary = fitSummary(svg);
  const image = document.createElement('img');
  image.src = url;
  image.width = 640;
  image.height = 400;
  image.alt = fitAltText(summary);
  const save = document.createElement('a');
  save.href = url;
  save.download = fileName;
  save.textContent = 'Download the picture (SVG)';
  const caption = document.createElement('figcaption');
  caption.append(save);
  figure.append(image, fitText(summary), caption);
  return figure;
}

// The picture's words as text of the page, for a screen too narrow to read them in it.
function fitText(summary) {
  const text = document.createElement('div');
  text.className = 'fit-text';
  text.setAttribute('aria-hidden', 'true');
  const heading = document.createElement('p');
  heading.className = 'fit-heading';
  heading.textContent = summary.heading;
  const values = document.createElement('p');
  values.textContent = summary.values;
  text.append(heading, values);
  if (summary.table !== null) {
    const table = document.createElement('table');
    table.createCaption().textContent = summary.table.caption;
    for (const [index, cells] of [summary.table.header].concat(summary.table.rows).entries()) {
      const row = table.insertRow();
      for (const value of cells) {
        const cell = document.createElement(index === 0 ? 'th' : 'td');
        cell.textContent = value;
        row.appendChild(cell);
      }
    }
    text.appendChild(table);
  }
  return text;
}

// A toggle that shows and hides a fit's picture; the first press draws it (draw: a promise of
// the picture's SVG text), and place puts the figure where it belongs, returning what is shown
// and hidden with it (the figure, or what holds it). what: whose fit it is ("result line 2"),
// in the button's name after the words it shows, so that the name always holds them.
export function fitToggle(what, fileName, draw, place) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'fit-toggle';
  const says = (text, name) => {
    button.textContent = text;
    button.setAttribute('aria-label', name);
  };
  says('Show the fit', 'Show the fit of ' + what);
  button.setAttribute('aria-expanded', 'false');
  let figure = null;
  const shown = (open) => {
    figure.hidden = !open;
    button.setAttribute('aria-expanded', String(open));
    says(open ? 'Hide the fit' : 'Show the fit', (open ? 'Hide the fit of ' : 'Show the fit of ') + what);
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
      says('No fit: ' + error.message, 'No fit: ' + error.message + ', for ' + what);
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
