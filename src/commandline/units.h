// Units a value may be given in, as a header names them ("Weight (kg)", "Gewicht (1000 kg)") or
// as they follow a value on the command line ("52500kg"), and the exact decimal factor that
// takes each to the unit the calculator works in: metric tons, metres, square metres. Axles and
// the drag coefficient have none. What is not understood whole is said, never read as a note or
// as the calculator's own unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Quantity { Weight, Length, Area };

struct Unit {
    std::string_view symbol; // as messages write it ("kg", "1000 kg")
    Quantity quantity;
    // The factor to the calculator's unit is factor x 10^-scale, exactly: a pound is
    // 0.45359237 kg by the international definition of 1959, a foot 0.3048 m.
    std::uint64_t factor;
    int scale;
};

// The unit the calculator works in (t, m, m²), or one that comes to it ("1000 kg"): its
// values are read as they are.
inline bool calculatorsOwn(const Unit& unit) { return unit.factor == 1 && unit.scale == 0; }

// The calculator's own unit of the quantity: t, m, m². (A column or option in it reads its
// values as they are, without a unit; one in "1000 kg", of the same factor, still has its unit
// for messages.)
const Unit& ownUnit(Quantity quantity);

// The longest text a unit's name takes, blanks and points within it included ("metros
// cuadrados", "tonnes courtes"); no longer text is read as a unit.
inline constexpr std::size_t kLongestUnitText = 64;

// What a unit's text names. It is written in any case, with or without blanks, points and
// brackets, ² or 2 for square ("sq ft", "ft²", "ft2", "ton (US)"), after "in" or not.
enum class UnitKind {
    NotAUnit,  // a note, a word
    Known,     // a unit of weight, length or area the calculator takes
    Ambiguous, // "ton": metric, short or long; "Zentner": 50 kg, 100 kg or 100 lb
    Foreign,   // a unit of something else (kN, km/h), or one the calculator does not take (km)
};
struct UnitLookup {
    UnitKind kind = UnitKind::NotAUnit;
    const Unit* unit = nullptr;  // the Known one
    // Of an Ambiguous one: what it may be, and what to write instead; of a Foreign one of no
    // field's quantity: what it measures ("a force", "a volume (litres)").
    std::string_view readings;
    std::optional<Quantity> measures; // of a Foreign one of a quantity the calculator has ("km")
};
// The unit named by text alone, without a multiplier: "kg", "short tons", "Fuß".
UnitLookup unitNamed(std::string_view text);

// The words of text that are units of any kind, for a note that holds a unit among other
// words. "in" and "en" before a unit are words, not inches.
std::vector<std::string_view> unitWords(std::string_view text);

// A unit's text read whole, as a header's brackets, the words after "in" and --unit FIELD=UNIT
// give it: "[in|en] [x|×|*][multiplier] unit [, note]". The multiplier is a positive whole
// number in digits (commas between groups of three allowed: "1,000"), 10^N or 1eN, up to
// 10^18: "1000 kg", "x1000 kg", "10^3 kg", "1,000 lb". After a comma or semicolon come notes
// ("kg, loaded"). Any other text is a problem, that names it and lists the quantity's units;
// so is a unit that means more than one thing ("Zentner"), and a note that holds no unit.
// what names the value in messages ("the frontal area"; empty: "the " and the quantity's name).
struct UnitReading {
    // The unit read, its multiplier included, for as long as the program runs; null when there
    // is a problem.
    const Unit* unit = nullptr;
    std::string note; // the words after the first comma or semicolon, as written
    std::optional<std::string> problem;
    // The text holds no unit, nor anything that looks like one ("loaded"): a note.
    bool noUnit = false;
};
UnitReading readUnitText(std::string_view text, Quantity quantity, std::string_view what = {});

// The problem of a text that gives a field no unit, only notes ("loaded"): for a message.
std::string noUnitProblem(std::string_view text, Quantity quantity);

// "t, kg, g, dt, lb, kip, short ton and long ton": the units of the quantity, as messages list them.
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
