#include "commandline/names.h"

#include <algorithm>
#include <vector>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool separatesWords(char c) { return c == ' ' || c == '\t' || c == '-' || c == '_'; }

// Edits from one text to the other: insertions, deletions, changes, and swaps of neighbours.
std::size_t editDistance(std::string_view left, std::string_view right) {
    const std::size_t width = right.size() + 1;
    std::vector<std::size_t> d((left.size() + 1) * width);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= left.size(); ++i) {
        at(i, 0) = i;
    }
    for (std::size_t j = 0; j <= right.size(); ++j) {
        at(0, j) = j;
    }
    for (std::size_t i = 1; i <= left.size(); ++i) {
        for (std::size_t j = 1; j <= right.size(); ++j) {
            const std::size_t change = lower(left[i - 1]) == lower(right[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && lower(left[i - 1]) == lower(right[j - 2]) && lower(left[i - 2]) == lower(right[j - 1])) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(left.size(), right.size());
}

} // namespace

std::string normalizedName(std::string_view name) {
    std::string result;
    int depth = 0;
    bool gap = false;
    for (const char c : name) {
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
    if (text.empty() || text.size() > 64) {
        return std::nullopt; // nothing to go by, or no name at all
    }
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const std::string_view name : names) {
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

std::string shortened(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at any byte that does not continue a UTF-8 sequence.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == kQuotedCharacters) {
            return std::string(text.substr(0, i)) + "...";
        }
    }
    return std::string(text);
}

std::string listed(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
