/*
 * Turns a byte stream into a grid of cells. The feed method splits its input into escape
 * sequences, control bytes and UTF-8 glyphs, and these move the cursor, change the pen or write
 * cells with the pen's colours. Input that breaks off inside a sequence or glyph waits in partial_
 * and goes in front of the next bytes, so it does not matter where the stream is cut. For a
 * comparison, differences translates the console's attributes into SGR codes and holds them
 * against the grid, cell by cell.
 */
#include "support/emulated_terminal.h"

#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace {

// The PC palette in its own order mapped to the ANSI order, as xterm numbers its colours.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Splits at semicolons and keeps empty fields as -1: "5;;7" gives 5, -1, 7. Even an empty text
// gives one element, -1, which is why csi may read list[0] without a check.
std::vector<int> numbers(std::string_view parameters) {
    std::vector<int> list;
    std::size_t start = 0;
    while (true) {
        // When no semicolon is left, find gives npos; min turns that into the end of the text,
        // which also ends the loop.
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        int value = -1; // empty: the default
        if (end > start) {
            std::from_chars(parameters.data() + start, parameters.data() + end, value);
        }
        list.push_back(value);
        if (end == parameters.size()) {
            return list;
        }
        start = end + 1;
    }
}

// A missing parameter, an empty one (-1) and a 0 all give the fallback, since cursor sequences
// count 0 as 1.
int orDefault(const std::vector<int>& list, std::size_t index, int fallback) {
    return index < list.size() && list[index] > 0 ? list[index] : fallback;
}

std::string describe(const EmulatedCell& cell) {
    char text[64];
    std::snprintf(text, sizeof text, "U+%04X fg %d bg %d%s", static_cast<unsigned>(cell.glyph), cell.foreground,
                  cell.background, cell.blink ? " blinking" : "");
    return text;
}

} // namespace

EmulatedTerminal::EmulatedTerminal(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Cells lie row after row, so the index is row * columns_ + column. There is no range check: the
// caller keeps both within the grid.
const EmulatedCell& EmulatedTerminal::at(int column, int row) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
}

void EmulatedTerminal::blank(int column, int row) {
    // Erased cells take the current background (xterm's and tmux's "bce"), nothing else.
    EmulatedCell& cell = cells_[static_cast<std::size_t>(row * columns_ + column)];
    cell = EmulatedCell{U' ', -1, pen_.background, false};
}

// Moves down one row, or on the last row scrolls everything up by one. The column stays, so a
// return to the left edge needs its own '\r'.
void EmulatedTerminal::lineFeed() {
    if (row_ + 1 < rows_) {
        ++row_;
        return;
    }
    // The ranges overlap, which is fine for a forward copy because the destination starts before
    // the source. The top row is lost, and the old bottom row remains until it is blanked below.
    std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
    for (int column = 0; column < columns_; ++column) {
        blank(column, rows_ - 1);
    }
}

// The wrap is deferred: a glyph in the last column leaves the cursor there, and only the next
// glyph goes to the row below. Wrapping at once would scroll the screen as soon as its bottom
// right cell was filled.
void EmulatedTerminal::put(char32_t glyph) {
    if (pendingWrap_) {
        pendingWrap_ = false;
        column_ = 0;
        lineFeed();
    }
    EmulatedCell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
    // Takes colours and blinking from the pen; the pen's own glyph is replaced on the next line.
    cell = pen_;
    cell.glyph = glyph;
    if (column_ + 1 < columns_) {
        ++column_;
    } else if (autowrap_) {
        pendingWrap_ = true;
    } // else: autowrap off, the cursor stays on the last column
}

void EmulatedTerminal::control(char byte) {
    switch (byte) {
    case '\r':
        column_ = 0;
        break;
    case '\n':
        lineFeed();
        break;
    case '\b':
        column_ = std::max(column_ - 1, 0);
        break;
    case '\a':
        break;
    default:
        // Returns instead of breaking, so an unknown control leaves a pending wrap as it was.
        unknown_.push_back(std::string(1, byte));
        return;
    }
    // The cursor has been placed anew, so the wrap is off: '\r' after a full row returns to the
    // start of that same row, not of the next.
    pendingWrap_ = false;
}

// Codes take effect from left to right, so in "0;5;37" the reset comes first and does not undo the
// rest. An empty parameter counts as 0, which makes a bare "ESC[m" a reset.
void EmulatedTerminal::sgr(const std::vector<int>& parameters) {
    for (const int raw : parameters) {
        const int code = raw < 0 ? 0 : raw;
        if (code == 0) {
            pen_ = EmulatedCell{};
        } else if (code == 5) {
            pen_.blink = true;
        } else if (code == 25) {
            pen_.blink = false;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            pen_.foreground = code;
        } else if (code == 39) {
            pen_.foreground = -1;
        } else if (code >= 40 && code <= 47) {
            pen_.background = code;
        } else if (code == 49) {
            pen_.background = -1;
        } else {
            unknown_.push_back("SGR " + std::to_string(code));
        }
    }
}

// The order of the tests matters: private modes and the cursor shape leave first, then whatever
// still has a '?' or an intermediate is noted. The switch therefore sees plain sequences only, and
// cannot take a private one for the plain one with the same final byte.
void EmulatedTerminal::csi(std::string_view parameters, std::string_view intermediates, char final) {
    const bool isPrivate = !parameters.empty() && parameters.front() == '?';
    const std::vector<int> list = numbers(isPrivate ? parameters.substr(1) : parameters);
    const int count = orDefault(list, 0, 1);
    pendingWrap_ = false;
    if (isPrivate && (final == 'h' || final == 'l')) {
        for (const int mode : list) {
            if (mode == 7) {
                autowrap_ = final == 'h';
            } else if (mode == 25) {
                cursorVisible_ = final == 'h';
            } else {
                unknown_.push_back("mode " + std::to_string(mode));
            }
        }
        return;
    }
    if (intermediates == " " && final == 'q') {
        cursorShape_ = list[0] < 0 ? 0 : list[0];
        return;
    }
    if (!intermediates.empty() || isPrivate) {
        unknown_.push_back("CSI " + std::string(parameters) + std::string(intermediates) + final);
        return;
    }
    switch (final) {
    case 'H':
        // Positions are 1-based in the sequence and 0-based here. They are limited to the grid
        // before the subtraction: on 25 rows, "99;5" gives row 24, column 4.
        row_ = std::min(orDefault(list, 0, 1), rows_) - 1;
        column_ = std::min(orDefault(list, 1, 1), columns_) - 1;
        break;
    case 'A':
        row_ = std::max(row_ - count, 0);
        break;
    case 'B':
        row_ = std::min(row_ + count, rows_ - 1);
        break;
    case 'C':
        column_ = std::min(column_ + count, columns_ - 1);
        break;
    case 'D':
        column_ = std::max(column_ - count, 0);
        break;
    case 'E':
        row_ = std::min(row_ + count, rows_ - 1);
        column_ = 0;
        break;
    case 'F':
        row_ = std::max(row_ - count, 0);
        column_ = 0;
        break;
    case 'J':
        // Only the whole screen can be erased, and the cursor stays where it is. A missing
        // parameter is -1 here, not 2, so it is noted as unknown.
        if (list[0] == 2) {
            for (int row = 0; row < rows_; ++row) {
                for (int column = 0; column < columns_; ++column) {
                    blank(column, row);
                }
            }
        } else {
            unknown_.push_back("ED " + std::string(parameters));
        }
        break;
    case 'K':
        // Missing (-1) and 0 both mean from the cursor to the end of the row, the cursor's cell
        // included.
        if (list[0] <= 0) {
            for (int column = column_; column < columns_; ++column) {
                blank(column, row_);
            }
        } else {
            unknown_.push_back("EL " + std::string(parameters));
        }
        break;
    case 'm':
        sgr(list);
        break;
    default:
        unknown_.push_back("CSI " + std::string(parameters) + final);
        break;
    }
}

void EmulatedTerminal::feed(std::string_view more) {
    std::string bytes = partial_ + std::string(more);
    partial_.clear();
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B) {
            if (i + 1 >= bytes.size()) {
                partial_ = bytes.substr(i);
                return;
            }
            const char kind = bytes[i + 1];
            if (kind == '[') {
                std::size_t j = i + 2;
                // A CSI sequence is parameter bytes, then intermediate bytes, then one final byte.
                // The '?' of private modes is 0x3F and so falls among the parameters. "ESC[2 q"
                // splits into "2", " " and 'q'.
                while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) {
                    ++j;
                }
                const std::size_t parametersEnd = j;
                while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) {
                    ++j;
                }
                if (j >= bytes.size()) {
                    // The final byte has not come yet, so the sequence is kept from its ESC on and
                    // parsed again from there with the next bytes.
                    partial_ = bytes.substr(i);
                    return;
                }
                csi(std::string_view(bytes).substr(i + 2, parametersEnd - i - 2),
                    std::string_view(bytes).substr(parametersEnd, j - parametersEnd), bytes[j]);
                i = j + 1;
            } else if (kind == '_' || kind == ']') {
                // APC and OSC (the tests' own marks): up to BEL or ST, shown nowhere.
                std::size_t j = i + 2;
                // An ESC ends the string only with a backslash behind it. If it is the last byte
                // so far, the loop runs to the end and the whole string waits for more.
                while (j < bytes.size() && bytes[j] != '\a' && !(bytes[j] == 0x1B && j + 1 < bytes.size() && bytes[j + 1] == '\\')) {
                    ++j;
                }
                if (j >= bytes.size()) {
                    partial_ = bytes.substr(i);
                    return;
                }
                // BEL is one byte to skip, ST (ESC and a backslash) is two.
                i = bytes[j] == '\a' ? j + 1 : j + 2;
            } else {
                unknown_.push_back(std::string("ESC ") + kind);
                i += 2;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            control(static_cast<char>(byte));
            ++i;
            continue;
        }
        // UTF-8: the console sends every glyph as its code point.
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (i + static_cast<std::size_t>(length) > bytes.size()) {
            partial_ = bytes.substr(i);
            return;
        }
        const char32_t lead = byte;
        // The shift leaves the payload bits of the lead byte, and each further byte adds six. For
        // E2 96 88 the mask is 0x0F, and the value grows from 0x2 to 0x96 to 0x2588.
        char32_t codePoint = length == 1 ? lead : lead & (0x7FU >> length);
        for (int k = 1; k < length; ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        put(codePoint);
        i += static_cast<std::size_t>(length);
    }
}

std::string EmulatedTerminal::differences(const std::vector<Cell>& cells, bool colours, int columns) const {
    std::string found;
    int count = 0;
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < (columns < 0 ? columns_ : columns); ++column) {
            // Indexed with this terminal's width even when fewer columns are compared, so the
            // cells must come from a grid just as wide and at least as high.
            const Cell& wanted = cells[static_cast<std::size_t>(row * columns_ + column)];
            const EmulatedCell& shown = at(column, row);
            const int foreground = wanted.attribute & 0x0F;
            // The low four bits are the foreground, the next three the background, the top bit
            // blinking. Attribute 0x1F expects foreground 97 (90 + 7) and background 44 (40 + 4).
            EmulatedCell expected{glyphCodePoint(wanted.glyph),
                                  (foreground < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(foreground & 7)],
                                  40 + kAnsiColour[static_cast<std::size_t>((wanted.attribute >> 4) & 7)],
                                  (wanted.attribute & 0x80) != 0};
            // Blinking is still compared when colours are not.
            if (!colours) {
                expected.foreground = expected.background = -1;
            }
            const bool same = expected.glyph == U' '
                                  ? shown.glyph == U' ' && shown.background == expected.background
                                  : shown.glyph == expected.glyph && shown.foreground == expected.foreground &&
                                        shown.background == expected.background && shown.blink == expected.blink;
            // The count grows at every difference, but only the first five are described: twelve
            // give five lines and "7 more".
            if (!same && ++count <= 5) {
                found += "column " + std::to_string(column + 1) + " row " + std::to_string(row + 1) + ": shows " +
                         describe(shown) + ", the console has " + describe(expected) + "\n";
            }
        }
    }
    if (count > 5) {
        found += std::to_string(count - 5) + " more\n";
    }
    return found;
}
