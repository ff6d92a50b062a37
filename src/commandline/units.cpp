/*
 * Recognises the unit a piece of text names and turns a number's text into the calculator's unit
 * without going through floating point. A text is reduced to a bare key by unitKey and looked up
 * in kSpellings, whose symbol leads to the entry of kUnits with the factor. scaledNumberText works
 * on decimal digits alone, so nothing is rounded before the number reader sees the result. The
 * tables are constant and no state is kept between calls, so the functions may be called in any
 * order.
 */
#include "commandline/units.h"

#include "commandline/names.h"
#include "runtime/output.h"
#include "numbertext/number_reader.h" // the reader's limit on exponents

#include <algorithm>
#include <array>

namespace {

// The order here is the order in which unitsOf lists a quantity's units. Weights scale to tons,
// not kilograms: a pound has the 8 decimals of 0.45359237 and 3 more for kg to t, and a short ton
// is 2000 x 0.45359237 kg = 907.18474 kg, or 90718474 x 10^-8 t.
constexpr std::array<Unit, 9> kUnits = {{
    {"t", Quantity::Weight, 1, 0},
    {"kg", Quantity::Weight, 1, 3},
    {"lb", Quantity::Weight, 45359237, 8 + 3},       // 0.45359237 kg
    {"short ton", Quantity::Weight, 90718474, 8},     // 2000 lb
    {"long ton", Quantity::Weight, 10160469088, 10},  // 2240 lb
    {"m", Quantity::Length, 1, 0},
    {"ft", Quantity::Length, 3048, 4},
    {"m²", Quantity::Area, 1, 0},
    {"ft²", Quantity::Area, 9290304, 8},              // 0.3048²
}};

// The search result is dereferenced as it is, so symbol must stand in kUnits: a symbol in
// kSpellings other than "?" and "" has to match an entry there byte for byte.
const Unit& unitOf(std::string_view symbol) {
    return *std::find_if(kUnits.begin(), kUnits.end(), [&](const Unit& unit) { return unit.symbol == symbol; });
}

// Each spelling as unitKey leaves it, and what it names: a unit's symbol, or "?" for an
// ambiguous one, or "" for a unit of something else.
struct Spelling {
    std::string_view key;
    std::string_view symbol;
};
// Keys are compared whole, so a new one must be written just as unitKey gives it: "metrecarre"
// without accent or blank, "m2" for m², "km/h" with its slash, which unitKey keeps.
constexpr Spelling kSpellings[] = {
    {"t", "t"}, {"tonne", "t"}, {"tonnes", "t"}, {"metricton", "t"}, {"metrictons", "t"}, {"metrictonne", "t"},
    {"metrictonnes", "t"}, {"tonnen", "t"}, {"to", "t"}, {"tonnellata", "t"}, {"tonnellate", "t"},
    {"tonelada", "t"}, {"toneladas", "t"},
    {"kg", "kg"}, {"kilogram", "kg"}, {"kilograms", "kg"}, {"kilogramme", "kg"}, {"kilogrammes", "kg"},
    {"kilogramm", "kg"}, {"kilo", "kg"}, {"kilos", "kg"},
    {"lb", "lb"}, {"lbs", "lb"}, {"lbm", "lb"}, {"pound", "lb"}, {"pounds", "lb"},
    {"shortton", "short ton"}, {"shorttons", "short ton"}, {"uston", "short ton"}, {"ustons", "short ton"},
    {"tonus", "short ton"}, {"tonsus", "short ton"}, {"tn", "short ton"},
    {"longton", "long ton"}, {"longtons", "long ton"}, {"ukton", "long ton"}, {"uktons", "long ton"},
    {"imperialton", "long ton"}, {"imperialtons", "long ton"}, {"tonuk", "long ton"}, {"tonsuk", "long ton"},
    {"ton", "?"}, {"tons", "?"},
    {"m", "m"}, {"metre", "m"}, {"metres", "m"}, {"meter", "m"}, {"meters", "m"}, {"metri", "m"}, {"metro", "m"},
    {"metros", "m"}, {"mtr", "m"},
    {"ft", "ft"}, {"foot", "ft"}, {"feet", "ft"},
    {"m2", "m²"}, {"sqm", "m²"}, {"squaremetre", "m²"}, {"squaremetres", "m²"}, {"squaremeter", "m²"},
    {"squaremeters", "m²"}, {"qm", "m²"}, {"metrecarre", "m²"}, {"metrescarres", "m²"}, {"metrocuadrado", "m²"},
    {"metroscuadrados", "m²"}, {"metroquadrato", "m²"}, {"metriquadrati", "m²"}, {"vierkantemeter", "m²"},
    {"ft2", "ft²"}, {"sqft", "ft²"}, {"squarefoot", "ft²"}, {"squarefeet", "ft²"},
    // Units of what no field is: a force, a speed, a volume, other lengths and masses.
    {"n", ""}, {"kn", ""}, {"dan", ""}, {"mn", ""}, {"kgf", ""}, {"kp", ""}, {"lbf", ""}, {"cm", ""}, {"mm", ""},
    {"km", ""}, {"in", ""}, {"inch", ""}, {"inches", ""}, {"yd", ""}, {"yard", ""}, {"yards", ""}, {"mi", ""},
    {"mile", ""}, {"miles", ""}, {"g", ""}, {"gram", ""}, {"grams", ""}, {"mg", ""}, {"oz", ""}, {"cwt", ""},
    {"st", ""}, {"stone", ""}, {"m3", ""}, {"l", ""}, {"kw", ""}, {"hp", ""}, {"ps", ""}, {"mph", ""},
    {"kmh", ""}, {"km/h", ""}, {"m/s", ""}, {"%", ""}, {"cm2", ""}, {"mm2", ""}, {"km2", ""}, {"in2", ""},
    {"sqin", ""}, {"yd2", ""}, {"ha", ""}, {"kn/t", ""},
};

// A unit's text as kSpellings has it: letters folded to lower case, "in" or "en" before it
// dropped, blanks, points, brackets, carets, hyphens and underscores left out.
std::string unitKey(std::string_view text) {
    std::string folded = foldedLetters(text);
    const std::size_t first = folded.find_first_not_of(" \t");
    folded.erase(0, first == std::string::npos ? folded.size() : first);
    // The blank is part of the match: "in kg" becomes "kg", while "inch" and a lone "in" keep
    // their letters and are found as foreign units.
    if (folded.starts_with("in ") || folded.starts_with("en ")) {
        folded.erase(0, 3);
    }
    std::string key;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        // In UTF-8 ² and ³ are two bytes. At the last byte compare sees a shorter piece and finds
        // it unequal, so folded[i + 1] is read only where it exists; the extra ++i passes the
        // second byte.
        if (folded.compare(i, 2, "\xC2\xB2") == 0 || folded.compare(i, 2, "\xC2\xB3") == 0) {
            key += folded[i + 1] == '\xB2' ? '2' : '3'; // ² and ³ as the digits
            ++i;
        } else if (std::string_view(" \t.()[]^-_").find(folded[i]) == std::string_view::npos) {
            key += folded[i];
        }
    }
    return key;
}

// The product of the decimal digits and factor, as decimal digits.
std::string timesFactor(std::string_view digits, std::uint64_t factor) {
    // Long multiplication from the last digit: for "25" and 3048, 5 x 3048 = 15240 writes 0 and
    // carries 1524, then 2 x 3048 + 1524 = 7620 writes 0 and carries 762, which goes in front to
    // give "76200". Leading zeros of digits stay.
    std::string product(digits.size(), '0');
    std::uint64_t carry = 0; // at most 10 x factor, far within 64 bits for the factors above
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

bool isBlank(char c) { return number_reader_detail::isSpace(static_cast<unsigned char>(c)); }

} // namespace

// An empty text, or one of blanks and brackets only, has an empty key, which no spelling has, and
// so is NotAUnit.
UnitLookup unitNamed(std::string_view text) {
    const std::string key = unitKey(text);
    for (const Spelling& spelling : kSpellings) {
        if (spelling.key == key) {
            if (spelling.symbol == "?") {
                return {UnitKind::Ambiguous, nullptr};
            }
            if (spelling.symbol.empty()) {
                return {UnitKind::Foreign, nullptr};
            }
            return {UnitKind::Known, &unitOf(spelling.symbol)};
        }
    }
    return {};
}

// The views returned point into text, which must outlive them. Each word is looked up by itself,
// so a unit of two words is not put together here.
std::vector<std::string_view> unitWords(std::string_view text) {
    // Words of letters, digits and the signs units are written with.
    const auto inWord = [](char c) {
        // Bytes from 0x80 up belong to a word, so that ² and accented letters do not split one;
        // the slash does too, which keeps "km/h" whole.
        return static_cast<unsigned char>(c) >= 0x80 || std::string_view(",;:()[]{} \t\"'=+&").find(c) == std::string_view::npos;
    };
    std::vector<std::string_view> units;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && inWord(text[end])) {
            ++end;
        }
        const std::string_view word = text.substr(at, end - at);
        const std::string key = unitKey(word);
        if (!word.empty() && key != "in" && key != "en" && unitNamed(word).kind != UnitKind::NotAUnit) {
            units.push_back(word);
        }
        // On a separator the word is empty and end equals at; the step of one is what keeps the
        // loop moving.
        at = std::max(end, at + 1);
    }
    return units;
}

std::string unitsOf(Quantity quantity) {
    if (quantity == Quantity::Area) {
        return "m² (m2, sq m) and ft² (ft2, sq ft)";
    }
    std::vector<std::string_view> symbols;
    for (const Unit& unit : kUnits) {
        if (unit.quantity == quantity) {
            symbols.push_back(unit.symbol);
        }
    }
    return listed(symbols);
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
    // Tested before the ambiguous ton, so that "ton" after a count is told that no unit belongs
    // there, not asked which ton is meant.
    if (!quantity) {
        return std::string(what) + " has no unit, and " + shown + " is one";
    }
    if (unit.kind == UnitKind::Ambiguous) {
        return "the unit " + shown + " may be a metric, a short (US) or a long (UK) ton; write t, short ton or long ton";
    }
    return shown + " is not a unit of " + std::string(what) + "; its units are " + unitsOf(*quantity);
}

std::string scaledNumberText(std::string_view text, const Unit& unit) {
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
    // A second point ends the loop, and the text then fails the at != end test below and comes
    // back unscaled.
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
            // Capping at each digit keeps an exponent of any length from overflowing.
            exponent = std::min(exponent * 10 + (text[at] - '0'), kExponentLimit);
        }
        exponent = negative ? -exponent : exponent;
    }
    if (digits.empty() || at != end) {
        return std::string(text);
    }
    // The point is dropped from digits and made up for in the exponent: "52.5" in kg has digits
    // 525 and one decimal, so it becomes "525e-4", which is 0.0525 t. "-1.5e2" in lb becomes
    // "-680388555e-10".
    return sign + timesFactor(digits, unit.factor) + "e" + std::to_string(exponent - decimals - unit.scale);
}
