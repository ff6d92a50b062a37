#include "commandline/names.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool separatesWords(char c) { return std::string_view(" \t-_./:,'#").find(c) != std::string_view::npos; }

// U+00C0-U+00FF (UTF-8 0xC3 0x80-0xBF) as plain lower-case letters; "" where a character is no
// letter (the multiplication and division signs), which then stands as it is.
constexpr std::array<std::string_view, 64> kLatin1Letters = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // À-Ï
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss", // Ð-ß
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // à-ï
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",  // ð-ÿ
};

// Texts compared for a suggestion are short: nearestName takes none longer.
constexpr std::size_t kLongestCompared = 64;

// Edits from one text to the other: insertions, deletions, changes, and swaps of neighbours.
std::size_t editDistance(std::string_view left, std::string_view right) {
    const std::size_t width = right.size() + 1;
    // No allocation for each name, and no clearing: every cell is written before it is read.
    std::array<std::uint8_t, (kLongestCompared + 1) * (kLongestCompared + 1)> d;
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint8_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= left.size(); ++i) {
        at(i, 0) = static_cast<std::uint8_t>(i);
    }
    for (std::size_t j = 0; j <= right.size(); ++j) {
        at(0, j) = static_cast<std::uint8_t>(j);
    }
    for (std::size_t i = 1; i <= left.size(); ++i) {
        for (std::size_t j = 1; j <= right.size(); ++j) {
            const int change = lower(left[i - 1]) == lower(right[j - 1]) ? 0 : 1;
            int best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && lower(left[i - 1]) == lower(right[j - 2]) && lower(left[i - 2]) == lower(right[j - 1])) {
                best = std::min(best, at(i - 2, j - 2) + 1);
            }
            at(i, j) = static_cast<std::uint8_t>(best);
        }
    }
    return at(left.size(), right.size());
}

} // namespace

std::string foldedLetters(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
        if (byte == 0xC3 && next >= 0x80 && next <= 0xBF && !kLatin1Letters[next - 0x80].empty()) {
            result += kLatin1Letters[next - 0x80];
            ++i;
        } else if (byte == 0xC5 && (next == 0x92 || next == 0x93)) {
            result += "oe"; // Œ œ
            ++i;
        } else if (byte == 0xC2 && (next == 0xB0 || next == 0xBA)) {
            result += 'o'; // the degree sign and the ordinal o of "N°", "Nº"
            ++i;
        } else if (byte == 0xE2 && next == 0x80 && i + 2 < text.size() &&
                   (text[i + 2] == '\x98' || text[i + 2] == '\x99')) {
            result += '\''; // the typographic apostrophes a spreadsheet puts for ' ("d’essieux")
            i += 2;
        } else {
            result += lower(text[i]);
        }
    }
    return result;
}

std::string normalizedName(std::string_view name) {
    const std::string folded = foldedLetters(name);
    std::string result;
    int depth = 0;
    bool gap = false;
    for (const char c : folded) {
        if (c == '(' || c == '[') {
            ++depth;
            gap = true;
            continue;
        }
        if ((c == ')' || c == ']') && depth > 0) {
            --depth;
            gap = true;
            continue;
        }
        if (depth > 0) {
            continue;
        }
        if (separatesWords(c)) {
            gap = true;
            continue;
        }
        if (gap && !result.empty()) {
            result += ' ';
        }
        gap = false;
        result += lower(c);
    }
    return result;
}

std::optional<std::string_view> nearestName(std::string_view text, std::span<const std::string_view> names) {
    if (text.empty() || text.size() > kLongestCompared) {
        return std::nullopt; // nothing to go by, or no name at all
    }
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const std::string_view name : names) {
        const std::size_t gap = name.size() > text.size() ? name.size() - text.size() : text.size() - name.size();
        if (name.size() > kLongestCompared || gap > std::max<std::size_t>(1, name.size() / 3)) {
            continue; // too far apart by their lengths alone to be near enough
        }
        const std::size_t distance = editDistance(text, name);
        if (!nearest || distance < best) {
            nearest = name;
            best = distance;
        }
    }
    // Near enough: a third of the name's letters at most, and never all of a short one.
    if (!nearest || best == 0 || best > std::max<std::size_t>(1, nearest->size() / 3) || best >= text.size()) {
        return std::nullopt;
    }
    return nearest;
}

std::string didYouMean(std::string_view text, std::span<const std::string_view> names) {
    const std::optional<std::string_view> nearest = nearestName(text, names);
    return nearest ? " (did you mean " + std::string(*nearest) + "?)" : std::string();
}

std::string listed(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
