#include "commandline/field_text.h"

#include "numbertext/number_reader.h" // isDigit
#include "runtime/output.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using number_reader_detail::isDigit;

// The marks that group thousands without being a decimal mark anywhere: a blank, a no-break
// space (U+00A0) and a narrow one (U+202F), as French spreadsheets write "88 000", and the
// apostrophe (also U+2019), as Swiss ones write "1'234.5". Their bytes at text[at], or 0.
std::size_t spacerAt(std::string_view text, std::size_t at) {
    constexpr std::array<std::string_view, 5> kSpacers = {" ", "\xC2\xA0", "\xE2\x80\xAF", "'", "\xE2\x80\x99"};
    for (const std::string_view spacer : kSpacers) {
        if (text.compare(at, spacer.size(), spacer) == 0) {
            return spacer.size();
        }
    }
    return 0;
}

// A number's text as runs of digits and the marks between them: "1 234,5" is the groups 1, 234,
// 5 and the marks ' ' (as 's'), ','. What follows the last digit (an exponent, a unit, a word)
// is the rest.
struct Marked {
    std::string_view sign;
    std::vector<std::string_view> groups;
    std::string marks;   // '.', ',' or 's' for a spacer, one between each two groups
    std::string spacers; // the spacers' own text, one after another: all alike, or the text is no number
    std::string_view rest;
};

Marked markedOf(std::string_view text) {
    Marked marked;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        marked.sign = text.substr(0, 1);
        ++at;
    }
    for (;;) {
        const std::size_t from = at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        marked.groups.push_back(text.substr(from, at - from));
        std::size_t length = 0;
        char mark = 0;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            length = 1;
            mark = text[at];
        } else if (const std::size_t spacer = spacerAt(text, at); spacer != 0 && at > from) {
            length = spacer;
            mark = 's';
        }
        if (length == 0 || at + length >= text.size() || !isDigit(text[at + length])) {
            break;
        }
        if (mark == 's') {
            marked.spacers.append(text.substr(at, length));
        }
        marked.marks += mark;
        at += length;
    }
    marked.rest = text.substr(at);
    return marked;
}

// Groups that a thousands separator makes: 1 to 3 digits, not starting with 0, then groups of 3.
bool thousands(const Marked& marked, std::size_t groups) {
    const std::string_view first = marked.groups[0];
    if (first.empty() || first.size() > 3 || first[0] == '0') {
        return false;
    }
    return std::all_of(marked.groups.begin() + 1, marked.groups.begin() + static_cast<std::ptrdiff_t>(groups),
                       [](std::string_view group) { return group.size() == 3; });
}

bool spacersAlike(const Marked& marked) {
    const std::size_t one = spacerAt(marked.spacers, 0);
    for (std::size_t at = 0; at < marked.spacers.size(); at += one) {
        if (marked.spacers.compare(at, one, marked.spacers, 0, one) != 0) {
            return false;
        }
    }
    return true;
}

char decimalOf(DecimalMark mark) { return mark == DecimalMark::Comma ? ',' : mark == DecimalMark::Point ? '.' : 0; }

// What a marked text is, as the style reads it.
enum class Reading {
    Number,       // in plain
    Ambiguous,    // a point or a comma between three digits and a mark that may be decimal
    CommaRefused, // a comma where no comma is read (a comma-separated table, the command line)
    Grouped,      // marks that look like groups of thousands, and are none that can be read
    OtherMark,    // a decimal mark that is not the table's settled one
    None,         // no number: the reader says so
};

struct Read {
    Reading reading = Reading::None;
    std::string plain;
};

Read readingOf(const Marked& marked, const NumberStyle& style) {
    const std::size_t count = marked.marks.size();
    const char decimal = decimalOf(style.mark);
    const bool commaRead = style.mark != DecimalMark::Point || style.settled;
    const auto number = [&](std::size_t integerGroups, bool decimals) {
        Read read{Reading::Number, std::string(marked.sign)};
        for (std::size_t i = 0; i < integerGroups; ++i) {
            read.plain += marked.groups[i];
        }
        if (decimals) {
            read.plain += '.';
            read.plain += marked.groups.back();
        }
        read.plain += marked.rest;
        return read;
    };
    const char last = marked.marks.back();
    const std::size_t before = static_cast<std::size_t>(
        std::count(marked.marks.begin(), marked.marks.end(), marked.marks.front()));
    if (last == 's' || (count >= 2 && marked.marks.front() == 's')) {
        // Spacers between thousands, perhaps a decimal part after the last group.
        const bool decimals = last != 's';
        const std::size_t integerGroups = decimals ? count : count + 1;
        if (!spacersAlike(marked) || before != (decimals ? count - 1 : count) || !thousands(marked, integerGroups) ||
            !marked.rest.empty()) {
            return {Reading::Grouped, {}};
        }
        if (decimals && last == ',' && !commaRead) {
            return {Reading::CommaRefused, {}};
        }
        if (decimals && style.settled && last != decimal) {
            return {Reading::OtherMark, {}};
        }
        return number(integerGroups, decimals);
    }
    if (count == 1) {
        const bool mayGroup = thousands(marked, 1) && marked.groups[1].size() == 3 && marked.rest.empty();
        if (!mayGroup || last == decimal) {
            if (last == ',' && !commaRead) {
                return {Reading::CommaRefused, {}};
            }
            if (style.settled && last != decimal) {
                return {Reading::OtherMark, {}};
            }
            return number(1, true); // a mark that can only be decimal, or the table's own
        }
        if (style.settled) {
            return number(2, false);
        }
        return {style.mark == DecimalMark::Either ? Reading::Ambiguous : Reading::CommaRefused, {}};
    }
    if (!marked.rest.empty()) {
        return {Reading::None, {}};
    }
    // Groups of thousands by one mark, perhaps a decimal part after the other.
    const char group = marked.marks.front();
    const bool decimals = last != group;
    if (before != (decimals ? count - 1 : count) || !thousands(marked, decimals ? count : count + 1)) {
        return {Reading::Grouped, {}};
    }
    const bool readable = style.mark == DecimalMark::Either || (style.settled && group != decimal);
    if (!readable || (decimals && decimal != 0 && last != decimal)) {
        return {Reading::Grouped, {}};
    }
    return number(decimals ? count : count + 1, decimals);
}


std::string withPoint(std::string_view text) {
    std::string pointed(text);
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    return pointed;
}

// Why a text is no number, with what it may have meant.
std::string notANumber(VehicleField field, std::string_view shown, std::string_view text, const Marked& marked,
                       Reading reading, ValueSource source) {
    std::string what = quotedValue(shown);
    const bool cell = source == ValueSource::Cell;
    if (reading == Reading::Ambiguous) {
        const char mark = marked.marks.front();
        std::string plain(marked.sign);
        plain += marked.groups[0];
        plain += marked.groups[1];
        return what + " may be " + messageValue(plain) + ", with a " + (mark == '.' ? "point" : "comma") +
               " between thousands, or " + messageValue(withPoint(text)) + ", with a decimal " +
               (mark == '.' ? "point" : "comma") +
               ": no number of the table shows which; --decimal-point or --decimal-comma says it";
    }
    what += " is not a number";
    if (reading == Reading::CommaRefused) {
        // (A comma refused has marks: the text as a table of decimal commas would read it.)
        const Read asComma = readingOf(marked, {DecimalMark::Comma, false});
        const bool grouped = marked.marks.size() == 1 && thousands(marked, 1) && marked.groups[1].size() == 3;
        const std::string pointed = asComma.reading == Reading::Number ? asComma.plain : withPoint(text);
        if (!cell) {
            return what + (grouped ? " (a comma between thousands, or a decimal comma? write " +
                                         messageValue(marked.groups[0]) + messageValue(marked.groups[1]) + " or " +
                                         messageValue(pointed) + ")"
                                   : " (a decimal comma? write " + messageValue(pointed) + ")");
        }
        return what + (grouped ? " (a comma between thousands, or a decimal comma? write the number without a "
                                 "thousands separator; --decimal-comma reads it as " +
                                     messageValue(pointed) + ")"
                               : " (a decimal comma? --decimal-comma reads it as " + messageValue(pointed) + ")");
    }
    if (reading == Reading::OtherMark) {
        const bool comma = marked.marks.back() == ',';
        return what + (comma ? " (a decimal comma, where the table's numbers have a decimal point)"
                             : " (a decimal point, where the table's numbers have a decimal comma)");
    }
    if (reading == Reading::Grouped) {
        return what + " (digits grouped in thousands? write the number without a thousands separator)";
    }
    if (text.starts_with('=')) {
        return what + (cell ? " (a formula: save the table with the values of its formulas)" : " (a formula?)");
    }
    const ValueText value = splitUnit(text, text.find(',') != std::string_view::npos);
    if (value.unitText.empty()) {
        // A number, then a word that is no unit the batch knows ("50 MT"): say so, and what the
        // units are. (A single letter is more often a typing slip, as "5O".)
        const std::string_view word = withoutNumberBlanks(marked.rest);
        const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; };
        const bool wordy = word.size() >= 2 && letter(word.front()) &&
                           std::all_of(word.begin(), word.end(), [](char c) {
                               const auto byte = static_cast<unsigned char>(c);
                               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || byte >= 0x80 || c == '.' || c == ' ';
                           });
        if (!wordy || marked.groups.front().empty() || !readWholeNumber(text.substr(0, text.size() - marked.rest.size())).whole) {
            return what;
        }
        const std::optional<Quantity> quantity = quantityOf(field);
        return what + " (" + quotedValue(word) + " is no unit the batch knows; " +
               (quantity ? "the units of " + std::string(fieldWords(field)) + " are " + unitsOf(*quantity)
                         : std::string(fieldWords(field)) + " has no unit") +
               ")";
    }
    const std::optional<Quantity> quantity = quantityOf(field);
    if (!quantity) {
        return what + " (" + std::string(fieldWords(field)) + " has no unit)";
    }
    const bool fits = value.unit.kind == UnitKind::Known && value.unit.unit->quantity == *quantity;
    if (!fits) {
        return what + " (" + unitMismatch(fieldWords(field), quantity, value.unit, value.unitText) + ")";
    }
    if (!cell) {
        return what; // (an option's own unit is read before the number: this is some other text)
    }
    return what + " (a unit goes in the header, as in \"" + std::string(fieldName(field)) + " (" +
           messageValue(value.unitText) + ")\", or in --unit " + std::string(fieldName(field)) + "=" +
           messageValue(value.unitText) + ")";
}

// Whether the text, digits with one point (and a sign before them), has a point between one to
// three digits, not starting with 0, and exactly three: a point that may as well group thousands.
bool pointMayGroup(std::string_view text, std::size_t point) {
    const std::size_t digitsFrom = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
    return point > digitsFrom && point - digitsFrom <= 3 && text[digitsFrom] != '0' && text.size() - point - 1 == 3 &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digitsFrom), text.end(),
                       [](char c) { return c == '.' || isDigit(c); });
}

// The text holds no mark the style need look at: no comma, no spacer, at most one point, and
// that one no point between groups of three digits that the style may read otherwise.
bool plainForStyle(std::string_view text, const NumberStyle& style) {
    std::size_t point = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',' || c == '\'' || c == ' ' || static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
        if (c == '.') {
            if (point != std::string_view::npos) {
                return false;
            }
            point = i;
        }
    }
    if (point == std::string_view::npos || style.mark == DecimalMark::Point) {
        return true;
    }
    if (style.mark == DecimalMark::Comma) {
        return false; // a point groups thousands, or is a decimal mark of the other kind
    }
    return !pointMayGroup(text, point);
}

} // namespace

FieldNumber readFieldNumber(VehicleField field, std::string_view text, const NumberStyle& style, const Unit* unit,
                            ValueSource source) {
    // The common cell at once: plain digits with a point, where the point can only be decimal.
    if (unit == nullptr && style.mark != DecimalMark::Comma) {
        if (const std::optional<float> plain = plainDecimal(text)) {
            const std::size_t point = text.find('.');
            if (style.mark != DecimalMark::Either || point == std::string_view::npos || !pointMayGroup(text, point)) {
                return {{true, *plain, std::nullopt}, std::nullopt};
            }
        }
    }
    const std::string_view shown = text; // (as given, blanks and all, in a message)
    text = withoutNumberBlanks(text);
    if (plainForStyle(text, style)) {
        FieldNumber read{readWholeNumber(text, false, unit), std::nullopt};
        if (!read.number.whole) {
            const Marked marked = markedOf(text);
            read.problem = notANumber(field, shown, text, marked, Reading::None, source);
        }
        return read;
    }
    const Marked marked = markedOf(text);
    const Read read = marked.marks.empty() ? Read{Reading::Number, std::string(text)} : readingOf(marked, style);
    if (read.reading == Reading::Number) {
        FieldNumber number{readWholeNumber(read.plain, false, unit), std::nullopt};
        if (number.number.whole) {
            return number;
        }
    }
    return {{}, notANumber(field, shown, text, marked, read.reading, source)};
}

char decimalMarkShown(std::string_view text) {
    text = withoutNumberBlanks(text);
    const Marked marked = markedOf(text);
    if (marked.marks.empty() || marked.groups.size() < 2) {
        return 0;
    }
    // Read as a table that may have either mark reads it: what it reads as a number with a
    // decimal part shows its mark.
    const Read read = readingOf(marked, {DecimalMark::Either, false});
    const char last = marked.marks.back();
    if (read.reading != Reading::Number || last == 's' || read.plain.find('.') == std::string::npos) {
        return 0;
    }
    return last;
}

OptionValue readOptionValue(VehicleField field, std::string_view text) {
    OptionValue read;
    const ValueText value = splitUnit(text);
    const std::optional<Quantity> quantity = quantityOf(field);
    std::string_view numberText = text;
    if (!value.unitText.empty()) {
        if (value.unit.kind != UnitKind::Known || !quantity || value.unit.unit->quantity != *quantity) {
            read.problem = quotedValue(text) + ": " + unitMismatch(fieldWords(field), quantity, value.unit, value.unitText);
            return read;
        }
        // (The calculator's own unit, "50t", reads the number as it is.)
        read.unit = calculatorsOwn(*value.unit.unit) ? nullptr : value.unit.unit;
        numberText = value.number;
    }
    FieldNumber number = readFieldNumber(field, numberText, {DecimalMark::Point, false}, read.unit, ValueSource::Option);
    read.number = number.number;
    read.problem = std::move(number.problem);
    return read;
}
