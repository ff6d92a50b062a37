// One vehicle as the command line computes it (--class and the options of its fields): the six
// classes as the dialogue's menus name them, the questions each class's questionnaire asks
// (src/dialogue/questionnaires.cpp), the program's arguments for the answers, and what its
// standard error says, as words for the page. Nothing here touches the page, so that node's
// tests load it as it is.

// The hints the questionnaires show under two questions, in light green.
const AREA_HINT = '[1 square meter=10.73 square feet]';
const LENGTH_HINT = '[1 meter=3.275 feet]';

// A class's questions, in the order its questionnaire asks them: the question's text as the
// dialogue writes it, the command line's option for its field, the unit the field is read in
// ('' for a count or a coefficient) and the hint under it.
function questions(noun, fields, dragQuestion) {
  const all = {
    axles: { option: '--axles', text: 'How many axles does this ' + noun + ' have?', unit: '', hint: '' },
    area: { option: '--area', text: 'What is the frontal area of this ' + noun + ' in square meters?', unit: 'm²',
            hint: AREA_HINT },
    drag: { option: '--drag', text: dragQuestion, unit: '', hint: '' },
    weight: { option: '--weight', text: 'What is the weight of this ' + noun + ' in metric tons?', unit: 't',
              hint: '' },
    length: { option: '--length', text: 'What is the length of this ' + noun + ' in meters?', unit: 'm',
              hint: LENGTH_HINT },
  };
  return fields.map((field) => Object.assign({ field }, all[field]));
}

// The six classes: the command line's key for each (--class), its name on the class menu
// (the high-speed ones under the menu's "high-speed train"), and its questions.
export const VEHICLE_CLASSES = [
  { key: 'L', menu: 'locomotive',
    questions: questions('locomotive', ['axles', 'area', 'drag', 'weight'],
                         'What is the drag coefficient of this locomotive(enter 1 if unsure)?') },
  { key: 'P', menu: 'passenger car', questions: questions('passenger car', ['axles', 'weight']) },
  { key: 'F', menu: 'freight car', questions: questions('freight car', ['axles', 'weight']) },
  { key: 'T', menu: 'trailer on flat car(TOFC)', questions: questions('TOFC car', ['axles', 'weight']) },
  { key: 'HL', menu: 'high-speed train: locomotive',
    questions: questions('high-speed locomotive', ['axles', 'area', 'drag', 'weight'],
                         'What is the drag coefficient of this high-speed locomotive?') },
  { key: 'HP', menu: 'high-speed train: passenger car',
    questions: questions('high-speed passenger car', ['axles', 'weight', 'length']) },
];

// What the class menu presets before each vehicle's questions (and the command line takes when
// the option is not given).
export const PRESET_ANSWERS = { axles: '4', drag: '1' };

export function vehicleClass(key) {
  return VEHICLE_CLASSES.find((entry) => entry.key === key) || null;
}

// An answer as the command line is to read it. A phone's decimal keyboard in many languages has
// a comma and no point, and the command line reads "2,5" as no number: a single comma with no
// point beside it is the decimal mark, and becomes one. Anything else goes as it was typed, for
// the program to read or to refuse in its own words.
export function answerText(typed) {
  const text = String(typed);
  if (/^[^,.]*,[^,.]*$/.test(text)) {
    return text.replace(',', '.');
  }
  return text;
}

// The program's arguments for a class's answers (answers: by field, as typed): an answer left
// empty is not given, so the program takes its preset or says that the class needs it. plot:
// the file the picture of the fit goes to, besides the line.
export function vehicleArguments(key, answers, plot) {
  const chosen = vehicleClass(key);
  if (chosen === null) {
    throw new Error('no class ' + key);
  }
  const args = ['--class', key];
  for (const question of chosen.questions) {
    const typed = answers[question.field];
    if (typed !== undefined && String(typed).trim() !== '') {
      args.push(question.option, answerText(typed));
    }
  }
  if (plot) {
    args.push('--plot', plot);
  }
  return args;
}

// What the program wrote on its standard error, as the page says it: each message without the
// program's name before it, and without the pointer to --help, which the page has no use for.
export function programMessages(text) {
  return text.split(/\r?\n/)
    .filter((line) => line.trim() !== '' && !/^Try '.*--help' for more information\.$/.test(line))
    .map((line) => line.replace(/^velmora-friction: /, ''));
}
