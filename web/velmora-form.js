// A phone's own way in: a form that asks the questions of the class chosen, as the dialogue's
// questionnaire asks them, and runs the program's command line for one vehicle (--class and
// the options of its fields) in an instance of the module of its own, so that its line is the
// dialogue's for the same answers, byte for byte. The line and its fit go to the list of result
// lines; what the program refuses, it says in its own words beside the form. The PC screen
// stays on the page: the choice between the two (the form, the screen, or both) is kept in
// localStorage. velmora-page.js loads this module only where the page is narrow (a phone held
// upright), and the style shows the form and the choice only there, from the first layout: the
// page's HTML holds the class menu and the freight car's questions as this module makes them,
// so that they take their place before it comes, and it makes them anew from its own table.
import { velmoraInstance } from './velmora-instance.js';
import { lineCollector } from './velmora-lines.js';
import { VEHICLE_CLASSES, PRESET_ANSWERS, vehicleClass, vehicleArguments, programMessages } from './velmora-vehicle.js';
import { addResultLine, attachFit } from './velmora-results.js';

const WAY_IN_KEY = 'velmora-way-in';
const WAYS_IN = ['both', 'form', 'screen'];
// Where the program draws the fit's picture in the instance's own files.
const PICTURE = '/fit.svg';

const element = (id) => document.getElementById(id);
const calculator = element('calculator');
const wayIn = element('way-in');
const form = element('vehicle-form');
const classChoice = element('vehicle-class');
const questionsBox = element('vehicle-questions');
const computeButton = element('vehicle-compute');
const said = element('vehicle-said');

// The answers typed, by field, kept across a change of class as the dialogue keeps them.
const answers = Object.assign({}, PRESET_ANSWERS);

function storage() {
  try {
    return window.localStorage;
  } catch (error) {
    return null;
  }
}

// The way in shown: the page's style shows only the form, only the screen, or both, by the
// calculator's data-way-in.
function showWayIn(way, keep) {
  calculator.dataset.wayIn = way;
  for (const radio of wayIn.querySelectorAll('input')) {
    radio.checked = radio.value === way;
  }
  const store = storage();
  if (keep && store !== null) {
    try {
      store.setItem(WAY_IN_KEY, way);
    } catch (error) {
      // (the choice holds for this page all the same)
    }
  }
}

// The questions of the class chosen, each a text field with a decimal keyboard, its unit after
// it and the questionnaire's hint under it.
function showQuestions() {
  const chosen = vehicleClass(classChoice.value);
  questionsBox.textContent = '';
  for (const question of chosen.questions) {
    const id = 'vehicle-' + question.field;
    const row = document.createElement('div');
    row.className = 'question';
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = question.text;
    const field = document.createElement('span');
    field.className = 'field';
    const input = document.createElement('input');
    input.id = id;
    input.type = 'text';
    input.inputMode = 'decimal';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.setAttribute('autocapitalize', 'off');
    input.value = answers[question.field] || '';
    input.addEventListener('input', () => { answers[question.field] = input.value; });
    field.appendChild(input);
    if (question.unit !== '') {
      const unit = document.createElement('span');
      unit.className = 'unit';
      unit.textContent = question.unit;
      field.appendChild(unit);
    }
    row.append(label, field);
    if (question.hint !== '') {
      const hint = document.createElement('span');
      hint.className = 'question-hint';
      hint.id = id + '-hint';
      hint.textContent = question.hint;
      input.setAttribute('aria-describedby', hint.id);
      row.appendChild(hint);
    }
    questionsBox.appendChild(row);
  }
}

function say(lines, kind) {
  said.textContent = '';
  said.className = 'said ' + kind;
  for (const line of lines) {
    const p = document.createElement('p');
    p.textContent = line;
    said.appendChild(p);
  }
}

// One run of the program for the answers: its line (none when it refuses them or the vehicle
// is beyond the model's reach), its picture, its messages and its status.
function computeVehicle(args) {
  const lines = [];
  const errors = [];
  let status = null;
  return velmoraInstance({
    preRun: [function (module) {
      module.FS.init(() => null, lineCollector((line) => lines.push(line)),
        (byte) => { if (byte !== null) errors.push(byte & 0xff); });
    }],
    onExit(code) {
      status = code;
    },
  }).then((module) => {
    try {
      const returned = module.callMain(args);
      if (status === null && typeof returned === 'number') {
        status = returned;
      }
    } catch (error) {
      if (!(error && error.name === 'ExitStatus')) {
        throw error;
      }
      if (status === null) {
        status = error.status;
      }
    }
    let picture = null;
    try {
      picture = module.FS.readFile(PICTURE, { encoding: 'utf8' });
    } catch (error) {
      // (no picture: the program drew none)
    }
    const text = new TextDecoder('utf-8').decode(Uint8Array.from(errors));
    return { lines, picture, messages: programMessages(text), status };
  });
}

function compute() {
  const chosen = vehicleClass(classChoice.value);
  const typed = {};
  for (const question of chosen.questions) {
    typed[question.field] = element('vehicle-' + question.field).value;
  }
  computeButton.disabled = true;
  say(['Computing ...'], 'busy');
  computeVehicle(vehicleArguments(chosen.key, typed, PICTURE)).then((result) => {
    if (result.lines.length > 0) {
      for (const line of result.lines) {
        addResultLine(line);
      }
      if (result.picture !== null) {
        attachFit(result.picture);
      }
      const number = element('result-lines').children.length;
      say(['Result line ' + number + ': ' + result.lines.join(' ').replace(/\s+/g, ' ').trim()]
        .concat(result.messages), 'done');
    } else {
      const words = result.messages.length > 0 ? result.messages : ['the program wrote no line'];
      say(['No line (status ' + result.status + '):'].concat(words), 'refused');
    }
  }, (error) => {
    say(['The program could not run: ' + error], 'refused');
  }).finally(() => { computeButton.disabled = false; });
}

// What was chosen and typed in the page's own form before this module came is kept.
const chosenBefore = vehicleClass(classChoice.value) === null ? 'F' : classChoice.value;
for (const input of questionsBox.querySelectorAll('input')) {
  answers[input.id.replace(/^vehicle-/, '')] = input.value;
}
classChoice.textContent = '';
for (const entry of VEHICLE_CLASSES) {
  const option = document.createElement('option');
  option.value = entry.key;
  option.textContent = entry.menu;
  classChoice.appendChild(option);
}
classChoice.value = chosenBefore;
classChoice.addEventListener('change', showQuestions);
showQuestions();
form.addEventListener('submit', (event) => {
  event.preventDefault();
  compute();
});
wayIn.addEventListener('change', (event) => showWayIn(event.target.value, true));
const store = storage();
const kept = store === null ? null : store.getItem(WAY_IN_KEY);
showWayIn(WAYS_IN.includes(kept) ? kept : 'both', false);
