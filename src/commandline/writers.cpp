#include "commandline/writers.h"

#include "commandline/vehicle.h" // equalIgnoringCase
#include "resistance/search.h" // the result line's formats
#include "runtime/output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_set>

namespace {

// Bytes that need a look before a cell is written bare: in csv the quote, the line ends and the
// separator's first byte; in tsv the tab, the line ends and the backslash; in JSON the quote,
// the backslash, the controls, DEL and every byte beyond ASCII. (One table lookup a byte, where
// a search for each of them would pass over the cell again and again.)
using ByteTable = std::array<bool, 256>;

// The csv table for a separator, made once for the separator a batch writes with.
const ByteTable& csvLookedAt(std::string_view separator) {
    static ByteTable table{};
    static int madeFor = -1; // the separator's first byte
    const auto start = static_cast<unsigned char>(separator.front());
    if (madeFor != start) {
        table.fill(false);
        for (const char c : {'"', '\r', '\n', separator.front()}) {
            table[static_cast<unsigned char>(c)] = true;
        }
        madeFor = start;
    }
    return table;
}

constexpr ByteTable tableOf(std::string_view bytes) {
    ByteTable table{};
    for (const char c : bytes) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

constexpr ByteTable kTsvEscaped = tableOf("\t\n\r\\");

constexpr ByteTable jsonLookedAt() {
    ByteTable table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7F;
    }
    return table;
}
constexpr ByteTable kJsonLookedAt = jsonLookedAt();

// Every byte a result line, its five values and a status name can hold but a decimal comma:
// the line formats' own text and the numbers in them (digits, sign, point, the letters of INF
// and NAN, the blanks of a width), and the status names' letters.
// (The line's "\n" is none of its cell.)
constexpr ByteTable resultBytes() {
    ByteTable table = tableOf(kStandardLineFormat);
    for (const char c : std::string_view(kHighSpeedLineFormat)) {
        table[static_cast<unsigned char>(c)] = true;
    }
    for (const char c : std::string_view("0123456789+-. INFAabcdefghijklmnopqrstuvwxyz")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    table['\n'] = false;
    return table;
}
constexpr ByteTable kResultBytes = resultBytes();

// Whether no byte of a result line, value or status name needs a look: then they go as they
// are, unlooked at.
constexpr bool resultsPlain(const ByteTable& lookedAt) {
    for (std::size_t byte = 0; byte < lookedAt.size(); ++byte) {
        if (lookedAt[byte] && kResultBytes[byte]) {
            return false;
        }
    }
    return true;
}
static_assert(resultsPlain(kTsvEscaped) && resultsPlain(kJsonLookedAt), "a result cell never needs an escape");

// The length of the run of bytes from the start of text that the table passes.
std::size_t plainRun(std::string_view text, const ByteTable& lookedAt) {
    std::size_t i = 0;
    while (i < text.size() && !lookedAt[static_cast<unsigned char>(text[i])]) {
        ++i;
    }
    return i;
}

// Whether a cell starts with a byte a byte-order mark starts with, UTF-8's or UTF-16's: the one
// quick test before the exact one.
bool markLike(std::string_view cell) {
    return !cell.empty() && (cell.front() == '\xEF' || cell.front() == '\xFF' || cell.front() == '\xFE');
}

// Whether a CSV cell holds what a cell cannot hold bare. (A cell that starts as a byte-order
// mark does, UTF-8's or UTF-16's, is quoted too, so that at a file's start it is not taken for
// one.)
bool csvNeedsQuotes(std::string_view cell, std::string_view separator, const ByteTable& lookedAt) {
    if (markLike(cell) &&
        (cell.starts_with("\xEF\xBB\xBF") || cell.starts_with("\xFF\xFE") || cell.starts_with("\xFE\xFF"))) {
        return true;
    }
    for (std::size_t at = plainRun(cell, lookedAt); at < cell.size(); at += 1 + plainRun(cell.substr(at + 1), lookedAt)) {
        const char c = cell[at];
        // (A separator of several bytes is there only when all of them are.)
        if (c == '"' || c == '\r' || c == '\n' || separator.size() == 1 || cell.substr(at).starts_with(separator)) {
            return true;
        }
    }
    return false;
}

// Text for a CSV cell: quoted when it holds what a cell cannot hold bare.
void appendCsvCell(std::string& out, std::string_view cell, std::string_view separator) {
    if (!csvNeedsQuotes(cell, separator, csvLookedAt(separator))) {
        out += cell;
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"') {
            out += '"';
        }
        out += c; // a line end inside too, as the cell has it
    }
    out += '"';
}

// A TSV cell never holds a tab or a line end: they, and the backslash, are written as \t, \n,
// \r and \\ (as Miller and others read them).
void appendTsvCell(std::string& out, std::string_view cell) {
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const std::size_t run = plainRun(cell.substr(i), kTsvEscaped);
        out.append(cell.substr(i, run));
        i += run;
        if (i == cell.size()) {
            break;
        }
        const char c = cell[i];
        if (c == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') {
            continue; // a line end in the cell, CR LF or LF, is one \n
        }
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\\\";
        }
    }
}

// A JSON string. The controls JSON requires escaped are, and DEL and U+0080-U+009F as well, so
// that no reader's terminal takes one; to a terminal, what a reader cannot see too (U+FEFF,
// U+00A0, the bidirectional controls). A byte of no UTF-8 character is U+FFFD.
void appendJsonText(std::string& out, std::string_view text, bool visible) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t run = plainRun(text.substr(i), kJsonLookedAt);
        out.append(text.substr(i, run));
        i += run;
        if (i == text.size()) {
            break;
        }
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80 && utf8Length(text, i) == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const MessageUnit unit = messageUnitAt(text, i);
        if (unit.escaped && (!unit.wide || visible)) {
            // JSON escapes a character beyond U+FFFF as its UTF-16 surrogate pair.
            std::array<char, 16> escape{};
            const auto code = static_cast<unsigned>(unit.code);
            if (code > 0xFFFF) {
                std::snprintf(escape.data(), escape.size(), "\\u%04x\\u%04x", 0xD800 + ((code - 0x10000) >> 10),
                              0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                std::snprintf(escape.data(), escape.size(), "\\u%04x", code);
            }
            out += escape.data();
        } else {
            out.append(text.substr(i, unit.length));
        }
        i += unit.length;
    }
}

void appendJsonString(std::string& out, std::string_view text, bool visible) {
    out += '"';
    appendJsonText(out, text, visible);
    out += '"';
}

// The most bytes a byte of text can take in a JSON string: a control as \u00XX.
constexpr std::size_t kJsonBytesPerByte = 6;
// The most room made for a row at once.
constexpr std::size_t kRowRoom = 65536;
constexpr std::size_t kLineDigits = 24; // of a line number, and more
constexpr std::string_view kJsonRowStart = "{\"line\":";
constexpr std::string_view kJsonCells = ",\"cells\":{";

// Text appended to a string.
struct Appender {
    std::string& text;

    void put(std::string_view part) { text += part; }
    void put(char c) { text += c; }
    void putNumber(std::size_t number) {
        std::array<char, kLineDigits> digits{};
        text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
    }
    void putJsonString(std::string_view part, bool visible) { appendJsonString(text, part, visible); }
};

// Text written at a cursor, into room made beforehand for the longest it can be.
struct Cursor {
    char* at;

    void put(std::string_view text) {
        if (!text.empty()) { // (an empty view may have no data at all, which memcpy must not get)
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
    }
    void put(char c) { *at++ = c; }
    void putNumber(std::size_t number) { at = std::to_chars(at, at + kLineDigits, number).ptr; }

    // A JSON string: the common one, of plain bytes, copied at once.
    void putJsonString(std::string_view text, bool visible) {
        put('"');
        const std::size_t run = plainRun(text, kJsonLookedAt);
        put(text.substr(0, run));
        if (run < text.size()) {
            std::string rest;
            appendJsonText(rest, text.substr(run), visible);
            put(rest);
        }
        put('"');
    }
};

// The cells of a csv or tsv row, each after those before it. To a terminal every control is
// made visible, in the cell's text for csv (so that what is shown needs no quotes for it),
// after tsv's own escapes for tsv (so that a tab still reads \t).
template <typename Out>
struct CellWriter {
    Out& out;
    const OutputLayout& layout;
    bool csv = layout.format == OutputFormat::Csv;
    std::string_view separator = csv ? std::string_view(layout.separator) : std::string_view("\t");
    const ByteTable& lookedAt = csv ? csvLookedAt(layout.separator) : kTsvEscaped;
    // (The separator decides it for csv, with the values' decimal mark: any other byte a result
    // holds is none a cell quotes.)
    bool resultsAsTheyAre = !layout.visibleControls &&
                            (!csv || (!kResultBytes[static_cast<unsigned char>(separator.front())] &&
                                      separator.front() != layout.decimalMark));
    // (A bare cell holds no byte of the table's separator: none of the output's when it is the same.)
    bool sameSeparator = layout.separator == layout.tableSeparator;
    bool first = true;

    // A cell of the row's, in its column: read bare, in csv it needs no quotes where this
    // separator is the one it was found between, in tsv no escape where it holds no tab or
    // backslash.
    void addCell(std::string_view cell, const RowOutcome& row, std::size_t column) {
        const bool bare = column < 64 && ((row.bareFields >> column) & 1) != 0;
        const bool asItIs = bare && (csv ? sameSeparator && !markLike(cell) : row.escapeFree);
        !layout.visibleControls && asItIs ? addAsItIs(cell) : add(cell);
    }

    // A result line, value or status name.
    void addResult(std::string_view cell) { resultsAsTheyAre ? addAsItIs(cell) : add(cell); }

    void addAsItIs(std::string_view cell) {
        putSeparator();
        out.put(cell);
    }

    void putSeparator() {
        if (!first) {
            separator.size() == 1 ? out.put(separator.front()) : out.put(separator);
        }
        first = false;
    }

    void add(std::string_view cell) {
        putSeparator();
        std::string text;
        if (!layout.visibleControls) {
            // The common cell needs nothing done: one pass tells, and it goes as it is.
            if (!(csv && markLike(cell)) && plainRun(cell, lookedAt) == cell.size()) {
                out.put(cell);
                return;
            }
            csv ? appendCsvCell(text, cell, layout.separator) : appendTsvCell(text, cell);
        } else if (csv) {
            appendCsvCell(text, messageText(cell), layout.separator);
        } else {
            std::string escaped;
            appendTsvCell(escaped, cell);
            text = messageText(escaped);
        }
        out.put(text);
    }
};

// The most bytes a byte of a cell can take in csv or tsv: a quote doubled, a tab as \t.
constexpr std::size_t kCellBytesPerByte = 2;

// A value of the line as a JSON number: it is one already, as the line writes it.
bool jsonNumber(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i > from;
    };
    if (!digits() || (text[text.starts_with('-') ? 1 : 0] == '0' && i > (text.starts_with('-') ? 2U : 1U))) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    return i == text.size();
}

// Of the cells after the input's own, the message's: the only one that may hold any text.
constexpr std::size_t kMessageCell = 7;

// The cells after the input's own: the five values, the line, the status, the message. Views
// into the row's text, or into marked where the decimal mark is not a point.
std::array<std::string_view, 8> resultCells(const RowOutcome& row, char decimalMark, std::string& marked) {
    // (Each array made whole at its return: no cell is first cleared and then set.)
    if (row.status != 0 || row.totals) {
        return {{{}, {}, {}, {}, {}, {}, row.totals ? kTotalsStatus : statusName(row.status), row.what}};
    }
    std::array<std::string_view, 5> values = frictionValuesOf(row.text, row.values);
    if (decimalMark != '.') {
        marked.clear();
        for (const std::string_view value : values) {
            marked += value;
        }
        std::replace(marked.begin(), marked.end(), '.', decimalMark);
        std::size_t at = 0; // (views taken once marked is whole: it moves no more)
        for (std::string_view& value : values) {
            value = std::string_view(marked).substr(at, value.size());
            at += value.size();
        }
    }
    const std::string_view line = std::string_view(row.text).substr(0, row.text.find('\n'));
    return {{values[0], values[1], values[2], values[3], values[4], line, statusName(row.status), row.what}};
}

// A key for each column in JSON, unique within the row: its name, "column N" when it has none,
// and "name (column N)" for a name taken before.
std::vector<std::string> jsonKeys(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string place = "column " + std::to_string(i + 1);
        std::string key = names[i].empty() ? place : names[i];
        for (int again = 1; !taken.insert(key).second; ++again) {
            key = (names[i].empty() ? place : names[i] + " (" + place + ")") + (again > 1 ? " " + std::to_string(again) : "");
        }
        std::string text;
        appendJsonString(text, key, false);
        keys.push_back(text + ":");
    }
    return keys;
}

// The bytes of a table's line end.
std::string_view lineEndText(LineEnd end) {
    switch (end) {
    case LineEnd::CarriageReturnLineFeed:
        return "\r\n";
    case LineEnd::CarriageReturn:
        return "\r";
    case LineEnd::LineFeed:
    case LineEnd::None:
        break;
    }
    return "\n";
}

} // namespace

std::optional<OutputFormat> formatNamed(std::string_view name) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (equalIgnoringCase(name, kFormatNames[i])) {
            return static_cast<OutputFormat>(i);
        }
    }
    return std::nullopt;
}

OutputLayout outputLayout(OutputFormat format, const BatchHeader& header, const LayoutChoice& choice) {
    OutputLayout layout;
    layout.format = format;
    layout.visibleControls = choice.visibleControls;
    layout.lineEnd = choice.lineEnd;
    if (format == OutputFormat::Line) {
        return layout; // the result lines alone: no cell of the table is written
    }
    layout.tableSeparator = header.separator;
    for (const std::size_t column : header.kept) {
        layout.names.push_back(header.names[column]);
        layout.columns.push_back(column);
    }
    if (format == OutputFormat::Csv && !choice.plainCsv) {
        layout.separator = header.separator;
        layout.decimalMark = header.decimalMark;
        // (A terminal shows the text: a mark there is no use, and one more thing to see.)
        layout.byteOrderMark = (header.byteOrderMark || header.encoding != TextEncoding::Utf8) && !choice.visibleControls;
        layout.separatorLine = header.separatorLine;
        if (header.lineEnd != LineEnd::None && !choice.lineEndAsked) {
            layout.lineEnd = lineEndText(header.lineEnd);
        }
    }
    if (format == OutputFormat::Json) {
        layout.jsonKeys = jsonKeys(layout.names);
        for (const std::string& name : layout.names) {
            layout.unnamed.push_back(trimmedCell(name).empty());
        }
    }
    return layout;
}

std::string formatHeader(const OutputLayout& layout) {
    if (layout.format != OutputFormat::Csv && layout.format != OutputFormat::Tsv) {
        return {};
    }
    std::string text = layout.byteOrderMark ? "\xEF\xBB\xBF" : "";
    if (layout.separatorLine) {
        text += "sep=" + layout.separator + layout.lineEnd;
    }
    Appender out{text};
    CellWriter<Appender> cells{out, layout};
    for (const std::string& name : layout.names) {
        cells.add(name);
    }
    for (const std::string_view name : kResultColumns) {
        cells.add(name);
    }
    return text + layout.lineEnd;
}

namespace {

// A row as a JSON object: its line, its cells by their columns' keys, and the result cells.
template <typename Out>
void writeJsonRow(Out& out, const OutputLayout& layout, const RowOutcome& row,
                  const std::array<std::string_view, 8>& results) {
    out.put(kJsonRowStart);
    out.putNumber(row.line);
    out.put(kJsonCells);
    bool first = true;
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        const std::size_t column = layout.columns[i];
        const std::string_view cell = column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view{};
        if (cell.empty() && layout.unnamed[i]) {
            continue; // (a header of many empty names would multiply every row's keys)
        }
        if (!first) {
            out.put(',');
        }
        first = false;
        out.put(layout.jsonKeys[i]);
        out.putJsonString(cell, layout.visibleControls);
    }
    out.put('}');
    for (std::size_t i = 0; i < results.size(); ++i) {
        out.put(std::string_view(",\""));
        out.put(kResultColumns[i]); // (plain ASCII names: no escape)
        out.put(std::string_view("\":"));
        if (i < 5) {
            out.put(jsonNumber(results[i]) ? results[i] : std::string_view("null"));
        } else if (i < kMessageCell) {
            out.put('"'); // (a result line or a status name: no byte of either needs an escape)
            out.put(results[i]);
            out.put('"');
        } else {
            out.putJsonString(results[i], layout.visibleControls);
        }
    }
    out.put('}');
    out.put(layout.lineEnd);
}

} // namespace

void formatRow(const OutputLayout& layout, const RowOutcome& row, std::string& text) {
    text.clear();
    if (layout.format == OutputFormat::Line) {
        if (row.status == 0 && !row.totals) {
            text.append(row.text, 0, row.text.size() - 1); // the line without its "\n"
            text += layout.lineEnd;
        }
        return;
    }
    std::string marked; // (with a decimal comma only: the five values, a few characters)
    const std::array<std::string_view, 8> results = resultCells(row, layout.decimalMark, marked);
    const auto cellAt = [&](std::size_t column) {
        return column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view{};
    };
    if (layout.format == OutputFormat::Json) {
        // A row of ordinary size is written at a cursor into room for the longest text it can
        // take (some forty short strings, where each append to a string would check its room
        // again); a longer one is appended to the string as it goes, so that no room beyond
        // what it needs is ever made.
        std::size_t room = kJsonRowStart.size() + kLineDigits + kJsonCells.size() + 2 + layout.lineEnd.size();
        for (std::size_t i = 0; i < layout.columns.size(); ++i) {
            room += 3 + layout.jsonKeys[i].size() + kJsonBytesPerByte * cellAt(layout.columns[i]).size();
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            room += 8 + kResultColumns[i].size() + kJsonBytesPerByte * results[i].size(); // (null: 4)
        }
        if (room <= kRowRoom) {
            text.resize(room);
            Cursor out{text.data()};
            writeJsonRow(out, layout, row, results);
            text.resize(static_cast<std::size_t>(out.at - text.data()));
        } else {
            Appender out{text};
            writeJsonRow(out, layout, row, results);
        }
        return;
    }
    // As a JSON row: at a cursor into room for the longest text, unless that is long, or the
    // row goes to a terminal, whose visible controls take more.
    std::size_t room = layout.lineEnd.size();
    for (const std::size_t column : layout.columns) {
        room += layout.separator.size() + 2 + kCellBytesPerByte * cellAt(column).size();
    }
    for (const std::string_view cell : results) {
        room += layout.separator.size() + 2 + kCellBytesPerByte * cell.size();
    }
    const auto writeCells = [&](auto& out) {
        CellWriter<std::remove_reference_t<decltype(out)>> cells{out, layout};
        for (const std::size_t column : layout.columns) {
            cells.addCell(cellAt(column), row, column);
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            i < kMessageCell ? cells.addResult(results[i]) : cells.add(results[i]);
        }
        out.put(layout.lineEnd);
    };
    if (room <= kRowRoom && !layout.visibleControls) {
        text.resize(room);
        Cursor out{text.data()};
        writeCells(out);
        text.resize(static_cast<std::size_t>(out.at - text.data()));
    } else {
        Appender out{text};
        writeCells(out);
    }
}

