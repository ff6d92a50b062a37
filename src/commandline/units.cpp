/*
 * Turns the text that names a unit, from a header note or an option, into a Unit, and rewrites a
 * number's text from that unit into the calculator's own. unitKey reduces each spelling to a key,
 * and lookups tells whether the key is known, ambiguous or foreign. readUnitText splits a note
 * into parts, and readPart reads each as a unit, a multiplied unit, a remark or a problem in
 * words. A value in a unit is the number x factor x 10^-scale in t, m or m², which
 * scaledNumberText works out on decimal digits, so nothing is rounded. Pointers to units stay
 * valid while the program runs.
 */
#include "commandline/units.h"

#include "commandline/names.h"
#include "runtime/output.h"
#include "numbertext/number_reader.h" // the reader's limit on exponents

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// The units the calculator takes, each quantity's own first; unitsOf lists them in this order.
constexpr std::array<Unit, 18> kUnits = {{
    {"t", Quantity::Weight, 1, 0},
    {"kg", Quantity::Weight, 1, 3},
    {"g", Quantity::Weight, 1, 6},
    {"dt", Quantity::Weight, 1, 1},                   // the Dezitonne, 100 kg
    {"lb", Quantity::Weight, 45359237, 8 + 3},       // 0.45359237 kg
    {"kip", Quantity::Weight, 45359237, 8},           // 1000 lb
    {"short ton", Quantity::Weight, 90718474, 8},     // 2000 lb
    {"long ton", Quantity::Weight, 10160469088, 10},  // 2240 lb
    {"m", Quantity::Length, 1, 0},
    {"dm", Quantity::Length, 1, 1},
    {"cm", Quantity::Length, 1, 2},
    {"mm", Quantity::Length, 1, 3},
    {"ft", Quantity::Length, 3048, 4},                // 0.3048 m
    {"m²", Quantity::Area, 1, 0},
    {"dm²", Quantity::Area, 1, 2},
    {"cm²", Quantity::Area, 1, 4},
    {"mm²", Quantity::Area, 1, 6},
    {"ft²", Quantity::Area, 9290304, 8},              // 0.3048²
}};

// The symbol must be written exactly as in kUnits, "m²" and not "m2", since the search has no
// answer for another one. A new symbol in kSpellings therefore needs its row in kUnits first. The
// reference is into a constant table, so its address may be kept.
const Unit& unitOf(std::string_view symbol) {
    return *std::find_if(kUnits.begin(), kUnits.end(), [&](const Unit& unit) { return unit.symbol == symbol; });
}

// Each spelling as unitKey leaves it, and the symbol of the unit it names. Besides the English
// ones, those of the six languages the headers are read in, singular and plural.
struct Spelling {
    // A key must have the form unitKey gives, lower case and without blanks, points or brackets,
    // or no text will ever match it. "ton (US)" becomes "tonus", which is why that odd word is in
    // the table.
    std::string_view key;
    std::string_view symbol;
};
constexpr Spelling kSpellings[] = {
    {"t", "t"}, {"tonne", "t"}, {"tonnes", "t"}, {"metricton", "t"}, {"metrictons", "t"}, {"metrictonne", "t"},
    {"metrictonnes", "t"}, {"tonnen", "t"}, {"to", "t"}, {"tonnellata", "t"}, {"tonnellate", "t"},
    {"tonelada", "t"}, {"toneladas", "t"}, {"toneladametrica", "t"}, {"toneladasmetricas", "t"},
    {"tonnemetrique", "t"}, {"tonnesmetriques", "t"}, {"megagram", "t"}, {"megagrams", "t"},
    {"megagramme", "t"}, {"megagrammes", "t"}, {"megagramm", "t"},
    {"kg", "kg"}, {"kgs", "kg"}, {"kgr", "kg"}, {"kilogram", "kg"}, {"kilograms", "kg"}, {"kilogramme", "kg"},
    {"kilogrammes", "kg"}, {"kilogramm", "kg"}, {"kilo", "kg"}, {"kilos", "kg"}, {"kilogramo", "kg"},
    {"kilogramos", "kg"}, {"chilogrammo", "kg"}, {"chilogrammi", "kg"}, {"kilogrammo", "kg"}, {"kilogrammi", "kg"},
    {"g", "g"}, {"gram", "g"}, {"grams", "g"}, {"gramme", "g"}, {"grammes", "g"}, {"gramm", "g"}, {"gramo", "g"},
    {"gramos", "g"}, {"grammo", "g"}, {"grammi", "g"},
    {"dt", "dt"}, {"dezitonne", "dt"}, {"dezitonnen", "dt"}, {"decitonne", "dt"}, {"decitonnes", "dt"},
    {"doppelzentner", "dt"},
    {"lb", "lb"}, {"lbs", "lb"}, {"lbm", "lb"}, {"pound", "lb"}, {"pounds", "lb"}, {"libra", "lb"}, {"libras", "lb"},
    {"libbra", "lb"}, {"libbre", "lb"},
    {"kip", "kip"}, {"kips", "kip"}, {"klb", "kip"}, {"kilopound", "kip"}, {"kilopounds", "kip"},
    {"shortton", "short ton"}, {"shorttons", "short ton"}, {"uston", "short ton"}, {"ustons", "short ton"},
    {"tonus", "short ton"}, {"tonsus", "short ton"}, {"tonnecourte", "short ton"}, {"tonnescourtes", "short ton"},
    {"toneladacorta", "short ton"}, {"toneladascortas", "short ton"}, {"tonnellatacorta", "short ton"},
    {"tonnellatecorte", "short ton"},
    {"longton", "long ton"}, {"longtons", "long ton"}, {"ukton", "long ton"}, {"uktons", "long ton"},
    {"imperialton", "long ton"}, {"imperialtons", "long ton"}, {"tonuk", "long ton"}, {"tonsuk", "long ton"},
    {"tonnelongue", "long ton"}, {"tonneslongues", "long ton"}, {"toneladalarga", "long ton"},
    {"toneladaslargas", "long ton"}, {"tonnellatalunga", "long ton"}, {"tonnellatelunghe", "long ton"},
    {"m", "m"}, {"metre", "m"}, {"metres", "m"}, {"meter", "m"}, {"meters", "m"}, {"metri", "m"}, {"metro", "m"},
    {"metros", "m"}, {"mtr", "m"},
    {"dm", "dm"}, {"decimetre", "dm"}, {"decimetres", "dm"}, {"decimeter", "dm"}, {"decimeters", "dm"},
    {"dezimeter", "dm"}, {"decimetro", "dm"}, {"decimetros", "dm"}, {"decimetri", "dm"},
    {"cm", "cm"}, {"centimetre", "cm"}, {"centimetres", "cm"}, {"centimeter", "cm"}, {"centimeters", "cm"},
    {"zentimeter", "cm"}, {"centimetro", "cm"}, {"centimetros", "cm"}, {"centimetri", "cm"},
    {"mm", "mm"}, {"millimetre", "mm"}, {"millimetres", "mm"}, {"millimeter", "mm"}, {"millimeters", "mm"},
    {"milimetro", "mm"}, {"milimetros", "mm"}, {"millimetro", "mm"}, {"millimetri", "mm"},
    {"ft", "ft"}, {"foot", "ft"}, {"feet", "ft"}, {"fuss", "ft"}, {"pied", "ft"}, {"pieds", "ft"}, {"pie", "ft"},
    {"pies", "ft"}, {"piede", "ft"}, {"piedi", "ft"}, {"voet", "ft"}, {"voeten", "ft"},
    {"m2", "m²"}, {"sqm", "m²"}, {"squaremetre", "m²"}, {"squaremetres", "m²"}, {"squaremeter", "m²"},
    {"squaremeters", "m²"}, {"qm", "m²"}, {"quadratmeter", "m²"}, {"metrecarre", "m²"}, {"metrescarres", "m²"},
    {"metrocuadrado", "m²"}, {"metroscuadrados", "m²"}, {"metroquadrato", "m²"}, {"metriquadrati", "m²"},
    {"vierkantemeter", "m²"},
    {"dm2", "dm²"}, {"sqdm", "dm²"}, {"quadratdezimeter", "dm²"},
    {"cm2", "cm²"}, {"sqcm", "cm²"}, {"quadratzentimeter", "cm²"},
    {"mm2", "mm²"}, {"sqmm", "mm²"},
    {"ft2", "ft²"}, {"sqft", "ft²"}, {"squarefoot", "ft²"}, {"squarefeet", "ft²"}, {"quadratfuss", "ft²"},
    {"piedcarre", "ft²"}, {"piedscarres", "ft²"}, {"piecuadrado", "ft²"}, {"piescuadrados", "ft²"},
    {"piedequadrato", "ft²"}, {"piediquadrati", "ft²"}, {"vierkantevoet", "ft²"},
};

// Units that mean more than one thing: what each may be, and what to write instead.
struct AmbiguousSpelling {
    // The key is in unitKey's form too. The readings end a sentence that unitMismatch begins with
    // "the unit ... may be", so they have to read on from there and say what to write instead.
    std::string_view key;
    std::string_view readings;
};
constexpr std::string_view kTonReadings = "a metric, a short (US) or a long (UK) ton; write t, short ton or long ton";
constexpr std::string_view kPoundReadings = "500 g (the German Pfund) or 1 lb; write kg or lb";
constexpr std::string_view kLivreReadings =
    "500 g (the metric livre), 489.5 g (the old French livre) or 1 lb; write kg or lb";
constexpr std::string_view kPondReadings = "500 g (the Dutch pond) or 1 lb; write kg or lb";
constexpr std::string_view kQuintalReadings =
    "100 kg (the metric quintal), 46 kg (the Castilian quintal) or 100 lb (a hundredweight); write kg or lb";
constexpr std::string_view kHundredweightReadings = "100 lb (the short hundredweight) or 112 lb (the long one); write lb";
constexpr AmbiguousSpelling kAmbiguousSpellings[] = {
    {"ton", kTonReadings}, {"tons", kTonReadings},
    {"tn", "a short (US) ton or, in Spanish, a metric one (tonelada); write t or short ton"},
    {"pfund", kPoundReadings}, {"livre", kLivreReadings}, {"livres", kLivreReadings},
    {"pond", kPondReadings}, {"ponden", kPondReadings},
    {"zentner", "50 kg, 100 kg (in Austria and Switzerland) or 100 lb (a hundredweight); write kg or lb"},
    {"quintal", kQuintalReadings}, {"quintals", kQuintalReadings}, {"quintales", kQuintalReadings},
    {"cwt", kHundredweightReadings}, {"hundredweight", kHundredweightReadings},
    {"hundredweights", kHundredweightReadings},
    {"mg", "a megagram (Mg, 1 t) or a milligram; write t"}, // "Mg" itself is the megagram
    {"gr", "a gram or a grain (64.79891 mg); write g"},
};

// Units of what no field is (a force, a speed, a volume, a power), and units of a field's
// quantity that the calculator does not take (km, inches, ounces, hectares).
struct ForeignSpelling {
    std::string_view key;
    // Set for a unit of a quantity that fields do have, such as km for a length; empty for one of
    // no field's quantity. unitMismatch words its message by this, so an entry has either a
    // quantity here or a text in what.
    std::optional<Quantity> measures;
    std::string_view what = {}; // of a unit of no field's quantity: what it measures
};
constexpr std::optional<Quantity> kNone;
constexpr std::optional<Quantity> kWeight = Quantity::Weight;
constexpr std::optional<Quantity> kLength = Quantity::Length;
constexpr std::optional<Quantity> kArea = Quantity::Area;
constexpr std::string_view kForce = "a force";
constexpr std::string_view kSpeed = "a speed";
constexpr std::string_view kPower = "a power";
constexpr ForeignSpelling kForeignSpellings[] = {
    {"n", kNone, kForce}, {"kn", kNone, kForce}, {"dan", kNone, kForce}, {"mn", kNone, kForce},
    {"kgf", kNone, kForce}, {"kp", kNone, kForce}, {"lbf", kNone, kForce},
    {"st", kNone, "a count (Stück, pieces)"}, // as often as the stone
    {"m3", kNone, "a volume"}, {"l", kNone, "a volume (litres)"}, {"kw", kNone, kPower}, {"hp", kNone, kPower},
    {"ps", kNone, kPower}, {"mph", kNone, kSpeed}, {"kmh", kNone, kSpeed}, {"km/h", kNone, kSpeed},
    {"m/s", kNone, kSpeed}, {"%", kNone, "a share (per cent)"}, {"kn/t", kNone, "a force per ton"},
    {"oz", kWeight}, {"ounce", kWeight}, {"ounces", kWeight}, {"stone", kWeight}, {"stones", kWeight},
    {"grain", kWeight}, {"grains", kWeight},
    {"km", kLength}, {"in", kLength}, {"inch", kLength}, {"inches", kLength}, {"yd", kLength}, {"yard", kLength},
    {"yards", kLength}, {"mi", kLength}, {"mile", kLength}, {"miles", kLength},
    {"km2", kArea}, {"in2", kArea}, {"sqin", kArea}, {"yd2", kArea}, {"sqyd", kArea}, {"ha", kArea},
};

// A unit's text as kSpellings has it: letters folded to lower case, "in" or "en" before it
// dropped, blanks, points, brackets, carets, hyphens and underscores left out.
std::string unitKey(std::string_view text) {
    // For example "sq. ft" becomes "sqft", and "m²", "m^2" and "[m2]" all become "m2". Signs that
    // are not dropped, such as the slash of "km/h" and the per cent sign, stay part of the key.
    std::string folded = foldedLetters(text);
    // Blanks at the start go first, since the preposition is looked for at the very beginning. It
    // needs the blank after it: "in kg" loses its "in", while "in" and "inch" keep theirs and are
    // found as inches.
    const std::size_t first = folded.find_first_not_of(" \t");
    folded.erase(0, first == std::string::npos ? folded.size() : first);
    if (folded.starts_with("in ") || folded.starts_with("en ")) {
        folded.erase(0, 3);
    }
    std::string key;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        // Each of these signs is two bytes in UTF-8, so both are compared and the second is
        // skipped. Taken a byte at a time, they would end up in the key as they are and "m²" would
        // not match "m2".
        if (folded.compare(i, 2, "\xC2\xB2") == 0 || folded.compare(i, 2, "\xC2\xB3") == 0) {
            key += folded[i + 1] == '\xB2' ? '2' : '3'; // ² and ³ as the digits
            ++i;
        } else if (std::string_view(" \t.()[]^-_").find(folded[i]) == std::string_view::npos) {
            key += folded[i];
        }
    }
    return key;
}

// Every spelling by its key, found at once.
const std::unordered_map<std::string_view, UnitLookup>& lookups() {
    // Built at the first call and only read afterwards; the language makes that first building
    // happen once even with several threads. The keys are views of the constant tables' literals,
    // so they outlive the map.
    static const std::unordered_map<std::string_view, UnitLookup> table = [] {
        std::unordered_map<std::string_view, UnitLookup> keys;
        for (const Spelling& spelling : kSpellings) {
            // emplace leaves an entry that is already there, so a key put into two of the tables
            // counts as known before ambiguous, and as ambiguous before foreign.
            keys.emplace(spelling.key, UnitLookup{UnitKind::Known, &unitOf(spelling.symbol), {}, std::nullopt});
        }
        for (const AmbiguousSpelling& spelling : kAmbiguousSpellings) {
            keys.emplace(spelling.key, UnitLookup{UnitKind::Ambiguous, nullptr, spelling.readings, std::nullopt});
        }
        for (const ForeignSpelling& spelling : kForeignSpellings) {
            keys.emplace(spelling.key, UnitLookup{UnitKind::Foreign, nullptr, spelling.what, spelling.measures});
        }
        return keys;
    }();
    return table;
}

// The product of the decimal digits and factor, as decimal digits.
std::string timesFactor(std::string_view digits, std::uint64_t factor) {
    // Long multiplication from the last digit on: each step writes one digit of the product and
    // carries the rest. "12" times 45359237 writes 4 and carries 9071847, then writes 4 and
    // carries 5443108, which goes in front: 544310844. The text may have any number of digits, as
    // only the carry has to fit in 64 bits.
    std::string product(digits.size(), '0');
    std::uint64_t carry = 0; // at most 10 x factor: factors stay below 2^64 / 10 (kLargestFactor)
    for (std::size_t i = digits.size(); i-- > 0;) {
        carry += static_cast<std::uint64_t>(digits[i] - '0') * factor;
        product[i] = static_cast<char>('0' + carry % 10);
        carry /= 10;
    }
    std::string high;
    for (; carry != 0; carry /= 10) {
        high.insert(high.begin(), static_cast<char>('0' + carry % 10));
    }
    return high + product;
}

// The bound multiplierProblem holds a multiplied unit's factor to, so that ten times the factor,
// the most timesFactor ever carries, still fits in 64 bits.
constexpr std::uint64_t kLargestFactor = std::numeric_limits<std::uint64_t>::max() / 10;

bool isBlank(char c) { return number_reader_detail::isSpace(static_cast<unsigned char>(c)); }
using number_reader_detail::isDigit;

// "in kg", "en kg": the preposition before a unit, which is no part of it.
std::string_view withoutPreposition(std::string_view text) {
    // unitKey drops the preposition as well, but that comes too late for "in 1000 kg": the
    // multiplier is looked for before the unit and has to stand at the start. The text must be
    // longer than three characters, so a lone "in" is left as it is.
    if (text.size() > 3 && (lowerAscii(text[0]) == 'i' || lowerAscii(text[0]) == 'e') && lowerAscii(text[1]) == 'n' &&
        isBlank(text[2])) {
        return withoutNumberBlanks(text.substr(3));
    }
    return text;
}

// A number before a unit that its values are multiplied by: digits (commas between groups of
// three allowed), 10^N or digits eN, after an optional x, × or *. As significant digits and the
// power of ten after them.
struct Multiplier {
    bool given = false;
    // "1,200" is held as the digits "12" and two zeros. Keeping the zeros apart lets large powers
    // of ten go into a unit's scale and leaves the factor small. Digits that are empty though
    // given is set mean a multiplier of 0.
    std::string digits; // without the zeros at its end
    std::uint64_t zeros = 0;
    bool grouping = true; // commas only between groups of three
};

// The multiplier at the start of text, and the text after it; none where text starts with none.
Multiplier takeMultiplier(std::string_view& text) {
    // text is moved on only when a number was found. On the early return it is untouched, even
    // where an x or blanks were passed over, so the caller reads the whole of it as the unit's
    // name.
    Multiplier multiplier;
    std::size_t at = 0;
    if (text.starts_with("\xC3\x97")) {
        at = 2; // ×, U+00D7
    } else if (!text.empty() && (lowerAscii(text[0]) == 'x' || text[0] == '*')) {
        at = 1;
    }
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    if (at >= text.size() || !isDigit(text[at])) {
        return multiplier; // the x is then the unit's own
    }
    multiplier.given = true;
    std::string digits;
    std::size_t group = 0; // digits since the last comma
    bool comma = false;
    for (; at < text.size(); ++at) {
        if (isDigit(text[at])) {
            digits += text[at];
            // A comma counts only between digits. The group before the first comma may have one to
            // three digits, the later ones exactly three, and the last is checked after the loop.
            // "1,000" passes, while "10,00" and "1000,000" clear grouping. The digits are gathered
            // all the same, so the message can speak of the multiplier as a whole.
            ++group;
        } else if (text[at] == ',' && at + 1 < text.size() && isDigit(text[at + 1]) && group > 0) {
            multiplier.grouping = multiplier.grouping && (comma ? group == 3 : group <= 3);
            comma = true;
            group = 0;
        } else {
            break;
        }
    }
    multiplier.grouping = multiplier.grouping && (!comma || group == 3);
    std::uint64_t exponent = 0;
    const auto takeExponent = [&](std::size_t from) {
        std::size_t end = from;
        for (; end < text.size() && isDigit(text[end]); ++end) {
            // Held at 1000 so that a long row of digits cannot overflow. That is still far above
            // the 10^18 that multiplierProblem allows, so the held value is refused just as the
            // true one would be.
            exponent = std::min<std::uint64_t>(exponent * 10 + static_cast<std::uint64_t>(text[end] - '0'), 1000);
        }
        at = end;
    };
    // In "10^3" the 10 is the base and not a digit of the value, so the digits become "1" with the
    // exponent 3. Both forms need a digit right after the sign, so an e that begins a word is left
    // to the unit's name, and neither is taken after commas.
    if (digits == "10" && !comma && at + 1 < text.size() && text[at] == '^' && isDigit(text[at + 1])) {
        digits = "1";
        takeExponent(at + 1);
    } else if (!comma && at + 1 < text.size() && lowerAscii(text[at]) == 'e' && isDigit(text[at + 1])) {
        takeExponent(at + 1);
    }
    // Zeros at the front go first, then those at the end are counted before they are cut off,
    // since the count needs the full length: "01500" becomes "15" with two zeros. With nothing but
    // zeros both searches find nothing and the digits end up empty.
    const std::size_t significant = digits.find_first_not_of('0');
    digits.erase(0, significant == std::string::npos ? digits.size() : significant);
    const std::size_t last = digits.find_last_not_of('0');
    multiplier.zeros = exponent + (digits.size() - (last == std::string::npos ? 0 : last + 1));
    digits.resize(last == std::string::npos ? 0 : last + 1);
    multiplier.digits = digits;
    text.remove_prefix(at);
    return multiplier;
}

// Units made by a multiplier, each made once and kept for as long as the program runs (the
// columns and options that name them keep their address).
const Unit* multipliedUnit(const Unit& unit, const Multiplier& multiplier) {
    // To be called only once multiplierProblem has found nothing wrong: its limits are what make
    // the digits and their product with the unit's factor fit in 64 bits.
    std::uint64_t digits = 0;
    for (const char c : multiplier.digits) {
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    }
    std::uint64_t factor = digits * unit.factor;
    // The multiplier's zeros lower the scale and do not enlarge the factor: "1000 kg" keeps the
    // factor 1 and gets the scale 3 - 3 = 0, which is the tonne.
    std::int64_t scale = unit.scale - static_cast<std::int64_t>(multiplier.zeros);
    while (factor % 10 == 0) {
        factor /= 10;
        ++scale;
    }
    // The symbol is also the key, so it is made from the value and not from the text: "1,000 lb",
    // "1e3 lb" and "10^3 lb" all become "1000 lb" and share one unit. Beyond nine zeros it is
    // written with a power, as "10^12 g" or "5x10^10 g".
    std::string symbol = multiplier.digits;
    if (multiplier.zeros <= 9) {
        symbol.append(static_cast<std::size_t>(multiplier.zeros), '0');
    } else {
        symbol = (symbol == "1" ? "" : symbol + "x") + "10^" + std::to_string(multiplier.zeros);
    }
    symbol += " ";
    symbol += unit.symbol;
    static std::mutex made;
    static std::map<std::string, Unit, std::less<>> units;
    // The lock covers the symbol's setting below as well, so no other thread can get a unit whose
    // symbol is still empty. After that an entry is not changed again, and a map keeps its entries
    // in place as it grows, so the pointer may be used without the lock.
    const std::lock_guard<std::mutex> lock(made);
    const auto [at, added] = units.try_emplace(std::move(symbol), Unit{{}, unit.quantity, factor, static_cast<int>(scale)});
    if (added) {
        // A Unit's symbol is only a view, so it can be set only once the key is at its final place
        // in the map; the local string is gone after the return.
        at->second.symbol = at->first;
    }
    return &at->second;
}

// Why a multiplier cannot scale the unit exactly, or nothing.
std::optional<std::string> multiplierProblem(const Multiplier& multiplier, const Unit& unit, std::string_view text) {
    const std::string shown = quotedValue(text);
    if (!multiplier.grouping) {
        return "the multiplier of " + shown + " is no number: its commas stand between groups of three digits only";
    }
    if (multiplier.digits.empty()) {
        return "the multiplier of " + shown + " is not above 0";
    }
    // The number of digits the multiplier has when written out. 10^18 itself has 19, the digit 1
    // and 18 zeros, and is the only one of that length allowed. This check has to come before the
    // sum below, which could overflow with more digits.
    const std::uint64_t written = multiplier.digits.size() + multiplier.zeros;
    if (written > 19 || (written == 19 && multiplier.digits != "1")) {
        return "the multiplier of " + shown + " is above 10^18";
    }
    std::uint64_t digits = 0;
    for (const char c : multiplier.digits) {
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Divided rather than multiplied, so that the test itself cannot overflow. The room depends on
    // the unit: t and kg have the factor 1 and leave all of it, while for lb the significant
    // digits may make up some 4 x 10^10.
    if (digits > kLargestFactor / unit.factor) {
        return "the multiplier of " + shown + " has too many digits to be scaled exactly; write the unit alone, or "
               "with a multiplier of fewer digits";
    }
    return std::nullopt;
}

// One part of a unit's text, between commas or semicolons: a unit, with a multiplier or not, or
// a note (nothing that looks like a unit), or a problem.
struct PartReading {
    // readPart sets exactly one of the three: the unit, a problem or the note flag. readUnitText
    // relies on this when it counts whatever is no note as the unit part.
    const Unit* unit = nullptr;
    std::optional<std::string> problem;
    bool note = false;
};

// A quantity's unit as a message shows how it is written.
struct Example {
    std::string_view multiplied;
    std::string_view noted;
};
Example exampleOf(Quantity quantity) {
    switch (quantity) {
    case Quantity::Weight:
        return {"1000 kg", "kg, loaded"};
    case Quantity::Length:
        return {"1000 mm", "m, over buffers"};
    case Quantity::Area:
        break;
    }
    return {"1000 cm2", "m2, estimated"};
}

PartReading readPart(std::string_view part, Quantity quantity, std::string_view what) {
    PartReading reading;
    const std::string_view whole = withoutNumberBlanks(part);
    // The order matters: the preposition goes first, then the multiplier, and what is left must be
    // the unit's name. The messages show whole, so that the user sees the text as written.
    std::string_view text = withoutPreposition(whole);
    const Multiplier multiplier = takeMultiplier(text);
    text = withoutNumberBlanks(text);
    const UnitLookup unit = text.empty() ? UnitLookup{} : unitNamed(text);
    if (unit.kind == UnitKind::NotAUnit) {
        // A part is a remark only if no word in it could be a unit. "loaded" is one; "kg loaded"
        // is not, as its kg would otherwise be lost silently, and neither is "1000", a number
        // without a unit. An empty part counts as a remark too, and readUnitText drops it.
        if (!multiplier.given && unitWords(whole).empty()) {
            reading.note = true;
            return reading;
        }
        const Example example = exampleOf(quantity);
        reading.problem = "the unit " + quotedValue(whole) + " is not understood; the units of " + std::string(what) +
                          " are " + unitsOf(quantity) + ", each alone or after a number (\"" +
                          std::string(example.multiplied) + "\"), notes after a comma (\"" + std::string(example.noted) +
                          "\")";
        return reading;
    }
    // The kind is tested first because unit.unit is null for an ambiguous or a foreign spelling.
    if (unit.kind != UnitKind::Known || unit.unit->quantity != quantity) {
        reading.problem = unitMismatch(what, quantity, unit, text);
        return reading;
    }
    if (!multiplier.given) {
        reading.unit = unit.unit;
        return reading;
    }
    reading.problem = multiplierProblem(multiplier, *unit.unit, whole);
    if (!reading.problem) {
        reading.unit = multipliedUnit(*unit.unit, multiplier);
    }
    return reading;
}

// The parts of a unit's text: split at each comma and semicolon, but for a comma between digits,
// which groups those of a multiplier ("1,000 lb").
std::vector<std::string_view> partsOf(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // In "1,000 lb, loaded" the first comma has digits on both sides and stays, and the second
        // one splits, which leaves "1,000 lb" and " loaded". The blanks are the caller's to
        // remove. There is at least one part, even for an empty text.
        const bool grouping = text[at] == ',' && at > 0 && isDigit(text[at - 1]) && at + 1 < text.size() &&
                              isDigit(text[at + 1]);
        if ((text[at] == ',' || text[at] == ';') && !grouping) {
            parts.push_back(text.substr(from, at - from));
            from = at + 1;
        }
    }
    parts.push_back(text.substr(from));
    return parts;
}

// The ASCII spelling of the quantity's own unit, as an option takes it.
std::string_view ownSpelling(Quantity quantity) {
    return quantity == Quantity::Weight ? "t" : quantity == Quantity::Length ? "m" : "m2";
}

} // namespace

UnitLookup unitNamed(std::string_view text) {
    if (text.size() > kLongestUnitText) {
        return {};
    }
    const std::string key = unitKey(text);
    // Folding has made "Mg" and "mg" the same key, so the case is looked up in the text itself.
    // Only the letters m and g are compared, so "in Mg" and "[Mg]" count as well. Any other case,
    // "MG" included, goes on to the table and is reported as ambiguous.
    if (key == "mg") {
        // The one spelling whose case tells: Mg is the megagram, mg the milligram.
        std::string letters;
        std::copy_if(text.begin(), text.end(), std::back_inserter(letters), [](char c) { return c == 'M' || c == 'm' || c == 'g' || c == 'G'; });
        if (letters == "Mg") {
            return {UnitKind::Known, &unitOf("t"), {}, std::nullopt};
        }
    }
    const auto& table = lookups();
    const auto found = table.find(key);
    return found == table.end() ? UnitLookup{} : found->second;
}

const Unit& ownUnit(Quantity quantity) {
    return unitOf(quantity == Quantity::Weight ? "t" : quantity == Quantity::Length ? "m" : "m²");
}

std::vector<std::string_view> unitWords(std::string_view text) {
    // Words of letters, digits and the signs units are written with.
    const auto inWord = [](char c) {
        // Bytes beyond ASCII belong to words, or "m²" would be cut in two. So do the point, the
        // slash, the caret and the per cent sign, which keeps "km/h" whole.
        return static_cast<unsigned char>(c) >= 0x80 || std::string_view(",;:()[]{} \t\"'=+&").find(c) == std::string_view::npos;
    };
    std::vector<std::string_view> units;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && inWord(text[end])) {
            ++end;
        }
        const std::string_view word = text.substr(at, end - at);
        if (!word.empty() && word.size() <= kLongestUnitText) {
            const std::string key = unitKey(word);
            // In running text "in" is nearly always the preposition and not the inch: "length in
            // mm" gives only "mm". Ambiguous and foreign units count here too, since they also
            // show that a unit was meant.
            if (key != "in" && key != "en" && unitNamed(word).kind != UnitKind::NotAUnit) {
                units.push_back(word);
            }
        }
        // At a character that is in no word, end is still at; the step of one keeps the loop from
        // standing still there.
        at = std::max(end, at + 1);
    }
    return units;
}

UnitReading readUnitText(std::string_view text, Quantity quantity, std::string_view what) {
    const std::string named = what.empty() ? "the " + std::string(quantityName(quantity)) : std::string(what);
    UnitReading reading;
    std::vector<std::string_view> notes;
    std::optional<std::string_view> unitPart;
    for (const std::string_view part : partsOf(text)) {
        PartReading read = readPart(part, quantity, named);
        if (read.note) {
            if (!withoutNumberBlanks(part).empty()) {
                notes.push_back(withoutNumberBlanks(part));
            }
            continue;
        }
        // A part with a problem counts as the unit part too, so "tons, kg" is reported as holding
        // two units and its first problem is replaced. The message gives the first of them as the
        // example to write.
        if (unitPart) {
            reading.problem = "the note " + quotedValue(withoutNumberBlanks(text)) + " holds more than one unit; write the unit alone, as in \"" +
                              std::string(quantityName(quantity)) + " (" + messageValue(withoutNumberBlanks(*unitPart)) + ")\"";
            reading.unit = nullptr;
            return reading;
        }
        unitPart = part;
        reading.unit = read.unit;
        reading.problem = std::move(read.problem);
    }
    for (const std::string_view note : notes) {
        reading.note += reading.note.empty() ? "" : ", ";
        reading.note += note;
    }
    // Reached for an empty text and for one of remarks only. noUnit is set beside the problem, so
    // that a caller can tell a missing unit from a wrong one.
    if (!unitPart) {
        reading.noUnit = true;
        reading.problem = noUnitProblem(text, quantity);
    }
    return reading;
}

std::string noUnitProblem(std::string_view text, Quantity quantity) {
    const std::string field(quantityName(quantity));
    return "the note " + quotedValue(withoutNumberBlanks(text)) + " gives no unit; write the unit, as in \"" + field + " (" +
           std::string(ownSpelling(quantity)) + ")\", or give it with --unit " + field + "=" +
           std::string(ownSpelling(quantity));
}

std::string unitsOf(Quantity quantity) {
    std::vector<std::string> symbols;
    for (const Unit& unit : kUnits) {
        if (unit.quantity == quantity) {
            symbols.emplace_back(unit.symbol);
        }
    }
    if (quantity == Quantity::Area) {
        // As they are typed where ² is not at hand.
        for (std::string& symbol : symbols) {
            // The last two bytes are the ² in UTF-8, so each symbol of an area has to end in it.
            // "m²" becomes "m² (m2, sq m)" and "cm²" becomes "cm² (cm2)".
            std::string plain = symbol.substr(0, symbol.size() - 2);
            symbol += " (" + plain + "2" + (plain == "m" || plain == "ft" ? ", sq " + plain : "") + ")";
        }
    }
    // The views are taken only now that the symbols are complete, as lengthening a string may move
    // its characters.
    const std::vector<std::string_view> views(symbols.begin(), symbols.end());
    return listed(views);
}

std::string_view quantityName(Quantity quantity) {
    switch (quantity) {
    case Quantity::Weight:
        return "weight";
    case Quantity::Length:
        return "length";
    case Quantity::Area:
        break;
    }
    return "area";
}

std::string unitMismatch(std::string_view what, std::optional<Quantity> quantity, const UnitLookup& unit,
                         std::string_view text) {
    const std::string shown = quotedValue(text);
    if (!quantity) {
        return std::string(what) + " has no unit, and " + shown + " is one";
    }
    if (unit.kind == UnitKind::Ambiguous) {
        return "the unit " + shown + " may be " + std::string(unit.readings);
    }
    // quantity is set from here on, so a foreign unit that measures nothing a field has cannot
    // match it and goes on to the next case. The last return is for units of another field's
    // quantity, such as m or km given for a weight.
    if (unit.kind == UnitKind::Foreign && unit.measures == quantity) {
        return shown + " is not one of the units of " + std::string(what) + "; they are " + unitsOf(*quantity);
    }
    if (unit.kind == UnitKind::Foreign && !unit.measures && !unit.readings.empty()) {
        return shown + " is a unit of " + std::string(unit.readings) + ", not of " + std::string(what) +
               "; its units are " + unitsOf(*quantity); // "50L", "50%"
    }
    return shown + " is not a unit of " + std::string(what) + "; its units are " + unitsOf(*quantity);
}

std::string scaledNumberText(std::string_view text, const Unit& unit) {
    // A number already in the calculator's own unit keeps its text to the letter. Otherwise the
    // result is always digits and an exponent: "12.5" in kg gives "125e-4", and in lb
    // "5669904625e-12", both in t.
    if (calculatorsOwn(unit)) {
        return std::string(text);
    }
    std::size_t at = 0;
    std::size_t end = text.size();
    while (at < end && isBlank(text[at])) {
        ++at;
    }
    while (end > at && isBlank(text[end - 1])) {
        --end;
    }
    std::string sign;
    if (at < end && (text[at] == '+' || text[at] == '-')) {
        sign = text[at++];
    }
    std::string digits;
    std::int64_t decimals = 0;
    bool point = false;
    // Only a point is taken as the decimal mark, and only one. A decimal comma or a separator
    // between thousands stops the loop, and the text is then returned unscaled, so the caller has
    // to bring the number into this form first.
    for (; at < end && (number_reader_detail::isDigit(text[at]) || (text[at] == '.' && !point)); ++at) {
        if (text[at] == '.') {
            point = true;
        } else {
            digits += text[at];
            decimals += point ? 1 : 0;
        }
    }
    std::int64_t exponent = 0;
    if (at < end && (text[at] == 'e' || text[at] == 'E')) {
        // As the reader counts it: an exponent of no digits is 0, and counting stops at its limit.
        bool negative = false;
        if (++at < end && (text[at] == '+' || text[at] == '-')) {
            negative = text[at++] == '-';
        }
        for (; at < end && number_reader_detail::isDigit(text[at]); ++at) {
            exponent = std::min(exponent * 10 + (text[at] - '0'), kExponentLimit);
        }
        exponent = negative ? -exponent : exponent;
    }
    // What is no number goes back just as it came, blanks included, with nothing scaled and no
    // error from here. That holds for an empty text, for a lone sign or point, and for anything
    // left over after the number.
    if (digits.empty() || at != end) {
        return std::string(text);
    }
    // The digits were taken without their point, so the decimals come off the exponent, as does
    // the unit's scale: "12.5" in kg has the exponent 0 - 1 - 3 = -4.
    return sign + timesFactor(digits, unit.factor) + "e" + std::to_string(exponent - decimals - unit.scale);
}
