#include "commandline/csv.h"

#include "runtime/output.h" // utf8Length

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
// UTF-16 without a mark is told from the start of its first line, at most this much of it.
constexpr std::size_t kFirstLineLooked = 256;
// The bytes a workbook's signature takes.
constexpr std::size_t kHeadBytes = 8;

// Windows-1252's 0x80-0x9F, as browsers and the WHATWG's table read them: the five it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the C1 controls of the same numbers. From 0xA0 on
// each byte is the character of its number, as in Latin-1.
constexpr std::array<char16_t, 32> kWindows1252From80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

char32_t singleByteCharacter(TextEncoding encoding, unsigned char byte) {
    if (encoding == TextEncoding::Windows1252 && byte >= 0x80 && byte < 0xA0) {
        return kWindows1252From80[byte - 0x80];
    }
    return byte;
}

// The lines that end in text: at each CR, and at each LF that no CR comes before (afterCr: the
// text before it ended in one).
std::size_t lineEndsIn(std::string_view text, bool afterCr) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ends = text[i] == '\r' || (text[i] == '\n' && (i == 0 ? !afterCr : text[i - 1] != '\r'));
        count += ends ? 1U : 0U;
    }
    return count;
}

// UTF-16 written without a mark, from the start of its first line: ASCII letters each beside a
// NUL, the NUL after them (little endian) or before them (big endian). Three units of four at
// least, and none the other way round, so that a binary file's NUL bytes are no UTF-16.
std::optional<TextEncoding> utf16ByItsNuls(std::string_view bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), kFirstLineLooked));
    bytes = bytes.substr(0, bytes.find('\n'));
    const std::size_t units = bytes.size() / 2;
    std::size_t little = 0;
    std::size_t big = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const bool lowNul = bytes[2 * i] == '\0';
        const bool highNul = bytes[2 * i + 1] == '\0';
        little += !lowNul && highNul ? 1U : 0U;
        big += lowNul && !highNul ? 1U : 0U;
    }
    if (units < 2) {
        return std::nullopt;
    }
    if (big == 0 && little * 4 >= units * 3) {
        return TextEncoding::Utf16LittleEndian;
    }
    if (little == 0 && big * 4 >= units * 3) {
        return TextEncoding::Utf16BigEndian;
    }
    return std::nullopt;
}

// The first bytes, read until a mark and the start of the first line are all there (short reads
// from a pipe must not split either), or the source ends.
void readStart(CsvReader& reader) {
    reader.raw.resize(reader.blockSize);
    std::size_t got = 0;
    while (got < reader.blockSize) {
        const std::size_t more = reader.source(reader.raw.data() + got, reader.blockSize - got);
        if (more == 0) {
            reader.ended = true;
            break;
        }
        got += more;
        if (got >= 3 && (got >= kFirstLineLooked || std::memchr(reader.raw.data(), '\n', got) != nullptr)) {
            break;
        }
    }
    reader.raw.resize(got);
}

// The next bytes after those kept back from the last read.
void readMore(CsvReader& reader) {
    reader.raw.swap(reader.pending);
    reader.pending.clear();
    const std::size_t carried = reader.raw.size();
    reader.raw.resize(carried + reader.blockSize);
    const std::size_t got = reader.source(reader.raw.data() + carried, reader.blockSize);
    reader.raw.resize(carried + got);
    reader.ended = got == 0;
}

// At the start: the encoding, and how many bytes its mark takes.
std::size_t findEncoding(CsvReader& reader) {
    const std::string_view bytes = reader.raw;
    reader.head.assign(bytes.substr(0, std::min(bytes.size(), kHeadBytes)));
    reader.started = true;
    struct Mark {
        std::string_view bytes;
        TextEncoding encoding;
    };
    for (const Mark& mark : {Mark{kByteOrderMark, TextEncoding::Utf8},
                             Mark{kUtf16LittleEndianMark, TextEncoding::Utf16LittleEndian},
                             Mark{kUtf16BigEndianMark, TextEncoding::Utf16BigEndian}}) {
        if (bytes.starts_with(mark.bytes) && (!reader.encodingForced || reader.encoding == mark.encoding)) {
            reader.encoding = mark.encoding;
            reader.byteOrderMark = true;
            return mark.bytes.size();
        }
    }
    if (!reader.encodingForced) {
        reader.encoding = utf16ByItsNuls(bytes).value_or(TextEncoding::Utf8);
    }
    return 0;
}

void appendSingleBytes(std::string& out, std::string_view bytes, TextEncoding encoding) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            appendUtf8(out, singleByteCharacter(encoding, byte));
        }
    }
}

void decodeSingleBytes(CsvReader& reader, std::string_view bytes) { appendSingleBytes(reader.block, bytes, reader.encoding); }

// The first byte beyond ASCII, eight at a time.
std::size_t firstBeyondAscii(std::string_view bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080U;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) {
        ++at;
    }
    return at;
}

// UTF-8 from bytes[at] on, one character at a time, after a byte that is none: a character as
// it is; a byte of no character as U+FFFD when UTF-8 is forced, otherwise as Windows-1252 (for
// the whole text when no character beyond ASCII came before it and no mark said UTF-8).
void decodeUtf8Slowly(CsvReader& reader, std::string_view bytes, std::size_t at) {
    while (at < bytes.size()) {
        bool incomplete = false;
        const std::size_t length = utf8Length(bytes, at, &incomplete);
        if (length != 0) {
            reader.utf8Seen = reader.utf8Seen || length > 1;
            reader.block.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        if (incomplete && !reader.ended) {
            reader.pending.assign(bytes.substr(at)); // the rest of it may come with the next bytes
            return;
        }
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (reader.encodingForced) {
            appendUtf8(reader.block, kReplacement);
        } else if (!reader.utf8Seen && !reader.byteOrderMark) {
            // Nothing but ASCII so far, which reads the same either way.
            reader.encoding = TextEncoding::Windows1252;
            reader.foundWindows1252 = true;
            decodeSingleBytes(reader, bytes.substr(at));
            return;
        } else {
            if (reader.windows1252From == 0) {
                reader.windows1252From = reader.line + lineEndsIn(reader.block, reader.blockEndedInCr);
            }
            appendUtf8(reader.block, singleByteCharacter(TextEncoding::Windows1252, byte));
        }
        ++at;
    }
}

// raw[from...] as UTF-8. Whole characters are the text itself, no copy; a character not
// complete at the end waits for the next bytes.
void decodeUtf8(CsvReader& reader, std::size_t from) {
    const std::string_view bytes = std::string_view(reader.raw).substr(from);
    std::size_t at = firstBeyondAscii(bytes);
    bool incomplete = false;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8Length(bytes, at, &incomplete);
        if (length == 0) {
            break;
        }
        reader.utf8Seen = true;
        at += length;
    }
    if (at < bytes.size() && !(incomplete && !reader.ended)) {
        reader.block.assign(bytes.substr(0, at));
        decodeUtf8Slowly(reader, bytes, at);
        return;
    }
    reader.pending.assign(bytes.substr(at));
    reader.raw.resize(from + at);
    reader.block.swap(reader.raw);
    reader.position = from;
}

char32_t codeUnit(const CsvReader& reader, const char* bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    return reader.encoding == TextEncoding::Utf16LittleEndian ? static_cast<char32_t>(first | (second << 8))
                                                               : static_cast<char32_t>((first << 8) | second);
}

// UTF-16 to UTF-8, keeping an incomplete unit or a high surrogate whose partner has not come
// for the next bytes. A surrogate without its partner is U+FFFD, as is an odd byte at the end.
void decodeUtf16(CsvReader& reader, std::string_view bytes) {
    std::size_t i = 0;
    while (i + 2 <= bytes.size()) {
        const char32_t unit = codeUnit(reader, bytes.data() + i);
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (i + 4 > bytes.size()) {
                if (!reader.ended) {
                    break; // its partner may come with the next bytes
                }
                appendUtf8(reader.block, kReplacement);
                i += 2;
                continue;
            }
            const char32_t low = codeUnit(reader, bytes.data() + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(reader.block, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
                continue;
            }
            appendUtf8(reader.block, kReplacement);
            i += 2;
            continue;
        }
        // Gnumeric writes its UTF-16 in pieces of some two thousand bytes, each with a mark of
        // its own: a mark inside the text is none of it.
        if (unit != 0xFEFF) {
            appendUtf8(reader.block, unit >= 0xDC00 && unit < 0xE000 ? kReplacement : unit);
        }
        i += 2;
    }
    if (i < bytes.size()) {
        if (reader.ended) {
            appendUtf8(reader.block, kReplacement);
        } else {
            reader.pending.assign(bytes.substr(i));
        }
    }
}

// The next block of decoded text; false once the source has nothing more. At the start, the
// encoding is found and its mark is no part of the text.
bool refill(CsvReader& reader) {
    reader.blockEndedInCr = !reader.block.empty() && reader.block.back() == '\r';
    reader.block.clear();
    reader.position = 0;
    while (reader.position == reader.block.size()) {
        reader.block.clear();
        reader.position = 0;
        if (reader.ended) {
            return false;
        }
        std::size_t from = 0;
        if (!reader.started) {
            readStart(reader);
            from = findEncoding(reader);
        } else {
            readMore(reader);
        }
        const std::string_view bytes = std::string_view(reader.raw).substr(from);
        switch (reader.encoding) {
        case TextEncoding::Utf8:
            decodeUtf8(reader, from);
            break;
        case TextEncoding::Utf16LittleEndian:
        case TextEncoding::Utf16BigEndian:
            decodeUtf16(reader, bytes);
            break;
        case TextEncoding::Windows1252:
        case TextEncoding::Latin1:
            decodeSingleBytes(reader, bytes);
            break;
        }
    }
    return true;
}

// The next byte without taking it, or -1 at the end.
int peek(CsvReader& reader) {
    if (reader.position == reader.block.size() && !refill(reader)) {
        return -1;
    }
    return static_cast<unsigned char>(reader.block[reader.position]);
}

bool atEnd(CsvReader& reader) { return peek(reader) < 0; }

// After a peek: the separator starts here. (Blocks hold whole characters, so a separator of
// several bytes is all in one.)
bool atSeparator(const CsvReader& reader) {
    const std::string& separator = reader.separator;
    return reader.block[reader.position] == separator.front() &&
           (separator.size() == 1 || reader.block.compare(reader.position, separator.size(), separator) == 0);
}

// After a peek at a CR or LF: takes the line end (CR LF, LF, or CR alone) and counts its line.
// (A line is counted at its first byte, before the peek for a LF after a CR: text decoded then
// counts the lines before it from there.)
void takeLineEnd(CsvReader& reader) {
    LineEnd end = LineEnd::LineFeed;
    ++reader.line;
    if (reader.block[reader.position++] == '\r') {
        end = LineEnd::CarriageReturn;
        if (peek(reader) == '\n') {
            ++reader.position;
            end = LineEnd::CarriageReturnLineFeed;
        }
    }
    if (reader.firstLineEnd == LineEnd::None) {
        reader.firstLineEnd = end;
    }
}

// What a record keeps of its text, and whether it went past the limit.
struct RecordText {
    std::size_t bytes = 0;
    bool tooLong = false;
};

void store(RecordText& kept, std::string& field, const char* text, std::size_t count) {
    kept.bytes += count;
    if (kept.bytes > kMaxRecordBytes) {
        kept.tooLong = true;
        return;
    }
    field.append(text, count);
}

// The first fault is the record's: in its last field, the one being read.
void noteFault(CsvRecord& record, std::size_t field, const char* what) {
    if (!record.error) {
        record.error = CsvError{field, what};
    }
}

// From after the opening quote to after the closing one; false when the text ends first. Line
// ends inside are text, but still lines of the file.
bool readQuoted(CsvReader& reader, RecordText& kept, std::string& field) {
    for (;;) {
        const int c = peek(reader);
        if (c < 0) {
            return false;
        }
        if (c == '"') {
            ++reader.position;
            if (peek(reader) != '"') {
                return true;
            }
            ++reader.position; // "" is one quote
            store(kept, field, "\"", 1);
            continue;
        }
        if (c == '\n' || c == '\r') {
            // A line of the file all the same, counted at its first byte: CR LF is one.
            store(kept, field, reader.block.data() + reader.position, 1);
            ++reader.position;
            ++reader.line;
            if (c == '\r' && peek(reader) == '\n') {
                store(kept, field, "\n", 1);
                ++reader.position;
            }
            continue;
        }
        // A run of plain text at once.
        const char* const from = reader.block.data() + reader.position;
        const char* const end = reader.block.data() + reader.block.size();
        const char* stop = from;
        while (stop < end && *stop != '"' && *stop != '\n' && *stop != '\r') {
            ++stop;
        }
        store(kept, field, from, static_cast<std::size_t>(stop - from));
        reader.position += static_cast<std::size_t>(stop - from);
    }
}

// What a byte is to the reader (reader.kinds): text, text a TSV cell escapes, or one that stops
// unquoted text (every kind after kEscaped).
enum ByteKind : std::uint8_t { kText, kEscaped, kSeparator, kQuote, kCarriageReturn, kLineFeed };

// Up to the separator or line end after the field. A quote only opens a field: one further on
// is text, as spreadsheets and Python's csv read it (a spreadsheet that quotes nothing writes
// such cells).
void readUnquoted(CsvReader& reader, RecordText& kept, std::string& field) {
    const char separatorStart = reader.separator.front();
    const bool oneByte = reader.separator.size() == 1; // the common case: no comparison beyond the byte
    while (peek(reader) >= 0) {
        const char* const from = reader.block.data() + reader.position;
        const char* const end = reader.block.data() + reader.block.size();
        const char* stop = from;
        while (stop < end && reader.kinds[static_cast<unsigned char>(*stop)] <= kEscaped) {
            ++stop;
        }
        store(kept, field, from, static_cast<std::size_t>(stop - from));
        reader.position += static_cast<std::size_t>(stop - from);
        if (stop == end) {
            continue;
        }
        if (*stop == '\r' || *stop == '\n' || (*stop == separatorStart && (oneByte || atSeparator(reader)))) {
            return;
        }
        store(kept, field, stop, 1); // the quote, or a byte that only begins the separator's
        ++reader.position;
    }
}

// The record is done: one past the limit is malformed, whatever else it has.
bool finish(CsvRecord& record, const RecordText& kept) {
    if (kept.tooLong) {
        record.fields.clear();
        record.error = CsvError{0, "the record is longer than 1 MiB"};
    }
    return true;
}

} // namespace

std::string_view encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "utf-8";
    case TextEncoding::Utf16LittleEndian:
        return "utf-16le";
    case TextEncoding::Utf16BigEndian:
        return "utf-16be";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Latin1:
        break;
    }
    return "latin-1";
}

std::string utf8FromSingleBytes(std::string_view bytes, TextEncoding encoding) {
    std::string text;
    appendSingleBytes(text, bytes, encoding);
    return text;
}

CsvReader startCsv(std::string_view text, std::string_view separator) {
    auto rest = std::make_shared<std::string_view>(text);
    CsvReader reader = startCsvStream(
        [rest](char* buffer, std::size_t size) {
            const std::size_t count = std::min(size, rest->size());
            std::memcpy(buffer, rest->data(), count);
            rest->remove_prefix(count);
            return count;
        },
        separator);
    // A short text in one block of its own size: a record's text is read so for every row. (At
    // least the start the encoding is found from, so that the same bytes give the same records.)
    reader.blockSize = std::clamp(text.size() + 1, kFirstLineLooked, kStreamBlockSize);
    return reader;
}

CsvReader startCsvStream(CsvSource source, std::string_view separator) {
    CsvReader reader;
    reader.source = std::move(source);
    setSeparator(reader, separator);
    return reader;
}

CsvReader startDecodedCsv(std::string_view text, std::string_view separator) {
    CsvReader reader = startCsv(text, separator);
    reader.started = true;
    reader.encodingForced = true;
    return reader;
}

void setSeparator(CsvReader& reader, std::string_view separator) {
    reader.separator.assign(separator);
    reader.kinds.fill(kText);
    reader.kinds['\t'] = reader.kinds['\\'] = kEscaped; // (what a TSV cell escapes)
    reader.kinds['"'] = kQuote;
    reader.kinds['\r'] = kCarriageReturn;
    reader.kinds['\n'] = kLineFeed;
    // (The first byte of a separator of more: the common path takes none of those.)
    const auto first = static_cast<unsigned char>(separator.front());
    if (first != '"' && first != '\r' && first != '\n') {
        reader.kinds[first] = kSeparator;
    }
}

void forceEncoding(CsvReader& reader, TextEncoding encoding) {
    reader.encoding = encoding;
    reader.encodingForced = true;
}

namespace {

// A record's fields from one to the next: the strings of the last record are used again, with
// their room, so that a row of short cells allocates nothing. (The count of fields in use is
// the vector's size once the record is done.)
struct FieldSlots {
    std::vector<std::string>& fields;
    std::size_t used = 0;

    std::string& next() {
        if (used == fields.size()) {
            fields.emplace_back();
        } else {
            fields[used].clear();
        }
        return fields[used++];
    }
    bool empty() const { return used == 0; }
    void done() { fields.resize(used); }
};

// The common record at once: one whose line, LF- or CR LF-ended, is all in the block, with no
// other CR in it, a separator of one byte, and quotes only around whole fields that hold no
// quote and no line end. One pass over its bytes, each looked up in the reader's kinds; false,
// with nothing taken, for any other record, which the general steps read. The record is told
// which fields are bare, and whether any holds a tab or a backslash (CsvRecord).
bool readPlainRecord(CsvReader& reader, FieldSlots& slots, CsvRecord& record) {
    const std::array<std::uint8_t, 256>& kinds = reader.kinds;
    if (reader.separator.size() != 1 || kinds[static_cast<unsigned char>(reader.separator.front())] != kSeparator) {
        return false; // (a separator that is also a quote or a line end: the general steps decide)
    }
    const char* const from = reader.block.data() + reader.position;
    const char* const blockEnd = reader.block.data() + reader.block.size();
    const auto kindOf = [&](const char* at) { return kinds[static_cast<unsigned char>(*at)]; };
    const auto giveUp = [&] {
        slots.used = 0;
        return false;
    };
    std::uint64_t bareFields = 0;
    std::uint64_t fieldBit = 1; // (0 from the 64th field on)
    bool escaped = false;
    const char* field = from;
    const char* at = from;
    for (;;) {
        while (at != blockEnd && kindOf(at) == kText) {
            ++at;
        }
        if (at == blockEnd) {
            return giveUp(); // the line goes on beyond the block
        }
        std::uint8_t kind = kindOf(at);
        if (kind == kEscaped) {
            escaped = true;
            ++at;
            continue;
        }
        if (kind == kQuote) {
            if (at != field) {
                return giveUp(); // a quote inside a field, which is text there
            }
            // "text": the next quote closes it, and a separator or the line's end follows.
            const char* closing = at + 1;
            for (; closing != blockEnd && kindOf(closing) != kQuote; ++closing) {
                const std::uint8_t inside = kindOf(closing);
                if (inside == kCarriageReturn || inside == kLineFeed) {
                    return giveUp(); // not closed on this line
                }
                escaped = escaped || *closing == '\t' || *closing == '\\'; // (a separator among them too)
            }
            if (closing == blockEnd || closing + 1 == blockEnd) {
                return giveUp();
            }
            at = closing + 1;
            kind = kindOf(at);
            if (kind != kSeparator && kind != kCarriageReturn && kind != kLineFeed) {
                return giveUp(); // "" inside, or text after it
            }
            slots.next().append(field + 1, static_cast<std::size_t>(closing - field - 1)); // (next() has emptied it)
        } else {
            slots.next().append(field, static_cast<std::size_t>(at - field));
            bareFields |= fieldBit;
        }
        fieldBit <<= 1;
        if (kind == kSeparator) {
            field = ++at;
            continue;
        }
        // The line's end: LF, or CR LF.
        const bool crLf = kind == kCarriageReturn;
        if ((crLf && (at + 1 == blockEnd || at[1] != '\n')) ||
            static_cast<std::size_t>(at - from) > kMaxRecordBytes) {
            return giveUp(); // a CR alone, or a record too long
        }
        const char* const lineFeed = crLf ? at + 1 : at;
        record.bareFields = bareFields;
        record.escapeFree = !escaped;
        reader.position = static_cast<std::size_t>(lineFeed + 1 - reader.block.data());
        ++reader.line;
        if (reader.firstLineEnd == LineEnd::None) {
            reader.firstLineEnd = crLf ? LineEnd::CarriageReturnLineFeed : LineEnd::LineFeed;
        }
        return true;
    }
}

} // namespace

bool readCsvRecord(CsvReader& reader, CsvRecord& record) {
    record.error.reset();
    record.line = reader.line;
    record.bareFields = 0;
    record.escapeFree = false;
    if (atEnd(reader)) {
        record.fields.clear();
        return false;
    }
    record.row = ++reader.records;
    FieldSlots slots{record.fields};
    if (readPlainRecord(reader, slots, record)) {
        slots.done();
        return true;
    }
    const auto finished = [&](const RecordText& kept) {
        slots.done();
        return finish(record, kept);
    };
    RecordText kept;
    std::string* current = nullptr;
    for (;;) {
        // Past the limit nothing more is kept: one field stays for the text that is skipped.
        if (!kept.tooLong || slots.empty()) {
            current = &slots.next();
        }
        std::string& field = *current;
        if (peek(reader) == '"') {
            ++reader.position;
            if (!readQuoted(reader, kept, field)) {
                noteFault(record, slots.used, "a quoted field is not closed");
                return finished(kept);
            }
            const int next = peek(reader);
            if (next >= 0 && next != '\r' && next != '\n' && !atSeparator(reader)) {
                noteFault(record, slots.used, "text after the closing quote");
                readUnquoted(reader, kept, field); // kept after the quoted text
            }
        } else {
            readUnquoted(reader, kept, field);
        }
        const int c = peek(reader);
        if (c < 0) {
            return finished(kept);
        }
        if (c == '\r' || c == '\n') {
            takeLineEnd(reader);
            return finished(kept);
        }
        reader.position += reader.separator.size();
        kept.bytes += reader.separator.size();
        kept.tooLong = kept.tooLong || kept.bytes > kMaxRecordBytes;
        if (atEnd(reader)) {
            if (!kept.tooLong) {
                slots.next(); // a separator at the very end: one more empty field
            }
            return finished(kept);
        }
    }
}

bool readRawRecord(CsvReader& reader, std::string& text, std::size_t limit, bool& tooLong,
                   std::span<const std::string_view> separators) {
    text.clear();
    tooLong = false;
    if (atEnd(reader)) {
        return false;
    }
    ++reader.records;
    // Quoted as readCsvRecord quotes: a quote opens a field only at the field's start.
    bool quoted = false;
    bool fieldStart = true;
    for (int c = peek(reader); c >= 0; c = peek(reader)) {
        if ((c == '\n' || c == '\r') && !quoted) {
            takeLineEnd(reader);
            return true;
        }
        if (text.size() == limit) {
            tooLong = true;
            return true;
        }
        const bool separates = !quoted && std::any_of(separators.begin(), separators.end(), [&](std::string_view separator) {
            return reader.block.compare(reader.position, separator.size(), separator) == 0;
        });
        ++reader.position;
        text += static_cast<char>(c);
        if (quoted && c == '"') {
            if (peek(reader) == '"' && text.size() < limit) {
                ++reader.position; // "" is one quote
                text += '"';
            } else {
                quoted = false;
            }
        } else if (!quoted) {
            quoted = c == '"' && fieldStart;
            fieldStart = separates;
        }
        if (c == '\n' || c == '\r') {
            ++reader.line; // a line end inside quotes, counted as readQuoted counts it
            if (c == '\r' && peek(reader) == '\n' && text.size() < limit) {
                ++reader.position;
                text += '\n';
            }
        }
    }
    return true;
}
