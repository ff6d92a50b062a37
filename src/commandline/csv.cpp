#include "commandline/csv.h"

#include "runtime/output.h" // utf8Length

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The next byte without taking it, or -1 at the end.
int peek(CsvReader& reader) {
    if (reader.position == reader.block.size() && !refillDecodedText(reader)) {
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
