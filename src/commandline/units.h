// Units a value may be given in, as a header names them ("Weight (kg)") or as they follow a
// value on the command line ("52500kg"), and the exact decimal factor that takes each to the
// unit the calculator works in: metric tons, metres, square metres. Axles and the drag
// coefficient have none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Quantity { Weight, Length, Area };

struct Unit {
    std::string_view symbol; // as messages write it
    Quantity quantity;
    // The factor to the calculator's unit is factor x 10^-scale, exactly: a pound is
    // 0.45359237 kg by the international definition of 1959, a foot 0.3048 m.
    std::uint64_t factor;
    int scale;
};

// The unit the calculator works in (t, m, m²): its values are read as they are.
inline bool calculatorsOwn(const Unit& unit) { return unit.factor == 1 && unit.scale == 0; }

// What a unit's text names. It is written in any case, with or without blanks, points and
// brackets, ² or 2 for square ("sq ft", "ft²", "ft2", "ton (US)"), after "in" or not.
enum class UnitKind {
    NotAUnit,  // a note, a word
    Known,     // a unit of weight, length or area
    Ambiguous, // "ton": metric, short or long
    Foreign,   // a unit of something else (kN, km/h, cm): never one of a vehicle field's
};
struct UnitLookup {
    UnitKind kind = UnitKind::NotAUnit;
    const Unit* unit = nullptr; // the Known one
};
UnitLookup unitNamed(std::string_view text);

// The words of text that are units of any kind, for a note that holds a unit among other
// words ("(kg, loaded)"). "in" and "en" before a unit are words, not inches.
std::vector<std::string_view> unitWords(std::string_view text);

// "t, kg, lb, short ton and long ton": the units of the quantity, as messages list them.
std::string unitsOf(Quantity quantity);

// "weight", "length", "area".
std::string_view quantityName(Quantity quantity);

// Why the unit named by text is not one of a value (what: "the weight", "the number of axles")
// that measures quantity, or that measures nothing (a count, a ratio): for a message.
std::string unitMismatch(std::string_view what, std::optional<Quantity> quantity, const UnitLookup& unit,
                         std::string_view text);

// The text of a number as the dialogue's reader takes it ([sign] digits [. digits] [e [sign]
// digits], blanks around it), multiplied by the unit's factor exactly, as a text the reader
// takes again: the digits of the exact product and an exponent. Any other text (an infinity,
// a NaN, no number at all) comes back as it is, as does every text in a unit of factor 1.
std::string scaledNumberText(std::string_view text, const Unit& unit);
