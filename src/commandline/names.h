// Names as people write them: in any case, with blanks, hyphens or underscores between words,
// a unit or a note in parentheses or brackets; and the nearest of a set of names for a name
// that is none of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// An ASCII letter in lower case; any other byte as it is.
constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case, and the accented letters of the Latin alphabet as their plain letters (é e, ß ss,
// ä a, œ oe; ° and º as o, so that "N° d'essieux" reads as "no d essieux"; the typographic
// apostrophes as '), for names typed in any Western European language: "Länge" is "lange".
// Every other character stands as it is.
std::string foldedLetters(std::string_view text);

// Folded as foldedLetters folds, "(...)" and "[...]" left out, each run of blanks, hyphens,
// underscores, points, slashes, colons, commas, apostrophes and number signs one blank, none
// at either end: "Weight (t)" is "weight", "High-Speed_locomotive" "high speed locomotive",
// "No. of axles" "no of axles".
std::string normalizedName(std::string_view name);

// The name of names nearest to text (by edits of letters, a swap of two being one), when it is
// near enough to be what was meant; compared in lower case.
std::optional<std::string_view> nearestName(std::string_view text, std::span<const std::string_view> names);

// " (did you mean NAME?)" for the name of names nearest to text, or nothing: for the message of
// an unknown name.
std::string didYouMean(std::string_view text, std::span<const std::string_view> names);

// "a, b and c".
std::string listed(std::span<const std::string_view> names);
