#include "commandline/csv.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
// Bytes taken from the source at a time.
constexpr std::size_t kBlockSize = 65536;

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

char32_t codeUnit(const CsvReader& reader, const char* bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    return reader.encoding == TextEncoding::Utf16LittleEndian ? static_cast<char32_t>(first | (second << 8))
                                                               : static_cast<char32_t>((first << 8) | second);
}

// UTF-16 to UTF-8, keeping an incomplete unit or a high surrogate whose partner has not come
// for the next block. A surrogate without its partner is U+FFFD, as is an odd byte at the end.
void decodeUtf16(CsvReader& reader, std::string_view bytes) {
    reader.undecoded.append(bytes);
    const std::string& in = reader.undecoded;
    std::size_t i = 0;
    while (i + 2 <= in.size()) {
        const char32_t unit = codeUnit(reader, in.data() + i);
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (i + 4 > in.size()) {
                if (!reader.ended) {
                    break; // its partner may come with the next block
                }
                appendUtf8(reader.block, 0xFFFD);
                i += 2;
                continue;
            }
            const char32_t low = codeUnit(reader, in.data() + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(reader.block, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
                continue;
            }
            appendUtf8(reader.block, 0xFFFD);
            i += 2;
            continue;
        }
        appendUtf8(reader.block, unit >= 0xDC00 && unit < 0xE000 ? char32_t{0xFFFD} : unit);
        i += 2;
    }
    reader.undecoded.erase(0, i);
    if (reader.ended && !reader.undecoded.empty()) {
        appendUtf8(reader.block, 0xFFFD);
        reader.undecoded.clear();
    }
}

// The next block of decoded text; false once the source has nothing more. At the start, the
// byte-order mark tells the encoding and is no part of the text.
bool refill(CsvReader& reader) {
    reader.block.clear();
    reader.position = 0;
    while (reader.block.empty()) {
        if (reader.ended) {
            return false;
        }
        reader.raw.resize(kBlockSize);
        std::size_t got = reader.source(reader.raw.data(), reader.raw.size());
        // A mark is at most three bytes: short reads (a pipe) must not split it.
        while (!reader.started && got > 0 && got < 3) {
            const std::size_t more = reader.source(reader.raw.data() + got, reader.raw.size() - got);
            if (more == 0) {
                break;
            }
            got += more;
        }
        reader.raw.resize(got);
        reader.ended = got == 0;
        std::size_t mark = 0;
        if (!reader.started) {
            reader.started = true;
            const std::string_view bytes = reader.raw;
            if (bytes.starts_with(kByteOrderMark)) {
                mark = kByteOrderMark.size();
            } else if (bytes.starts_with(kUtf16LittleEndianMark)) {
                reader.encoding = TextEncoding::Utf16LittleEndian;
                mark = kUtf16LittleEndianMark.size();
            } else if (bytes.starts_with(kUtf16BigEndianMark)) {
                reader.encoding = TextEncoding::Utf16BigEndian;
                mark = kUtf16BigEndianMark.size();
            }
        }
        if (reader.encoding == TextEncoding::Utf8) {
            reader.block.swap(reader.raw); // UTF-8 is the text itself: no copy
            reader.position = mark;
            if (reader.position == reader.block.size()) {
                reader.block.clear();
                reader.position = 0;
            }
        } else {
            decodeUtf16(reader, std::string_view(reader.raw).substr(mark));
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

// Past the next line feed (or to the end): where a malformed record stops.
void skipLine(CsvReader& reader) {
    for (;;) {
        if (peek(reader) < 0) {
            return;
        }
        const char* const from = reader.block.data() + reader.position;
        const auto* const end = static_cast<const char*>(std::memchr(from, '\n', reader.block.size() - reader.position));
        if (end != nullptr) {
            reader.position += static_cast<std::size_t>(end - from) + 1;
            ++reader.line;
            return;
        }
        reader.position = reader.block.size();
    }
}

// The fault is in the record's last field, the one being read.
void fail(CsvReader& reader, CsvRecord& record, std::string what) {
    if (!record.error) {
        record.error = CsvError{record.fields.size(), std::move(what)};
    }
    skipLine(reader);
}

// From after the opening quote to after the closing one. Line feeds inside are text, but still
// lines of the file.
bool readQuoted(CsvReader& reader, CsvRecord& record, RecordText& kept, std::string& field) {
    for (;;) {
        const int c = peek(reader);
        if (c < 0) {
            if (!record.error) {
                record.error = CsvError{record.fields.size(), "a quoted field is not closed"};
            }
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
        if (c == '\n') {
            ++reader.line;
        }
        // A run of plain text at once.
        const char* const from = reader.block.data() + reader.position;
        const char* const end = reader.block.data() + reader.block.size();
        const char* stop = from;
        while (stop < end && *stop != '"' && *stop != '\n') {
            ++stop;
        }
        if (stop == from) {
            ++stop; // the line feed itself
        }
        store(kept, field, from, static_cast<std::size_t>(stop - from));
        reader.position += static_cast<std::size_t>(stop - from);
    }
}

// Up to the separator or line end after the field. A quote may only open a field.
bool readUnquoted(CsvReader& reader, CsvRecord& record, RecordText& kept, std::string& field) {
    const char separator = reader.separator;
    while (peek(reader) >= 0) {
        const char* const from = reader.block.data() + reader.position;
        const char* const end = reader.block.data() + reader.block.size();
        const char* stop = from;
        while (stop < end && *stop != separator && *stop != '\r' && *stop != '\n' && *stop != '"') {
            ++stop;
        }
        store(kept, field, from, static_cast<std::size_t>(stop - from));
        reader.position += static_cast<std::size_t>(stop - from);
        if (stop == end) {
            continue;
        }
        if (*stop == '"') {
            fail(reader, record, "a quote inside a field that does not start with one");
            return false;
        }
        return true;
    }
    return true;
}

// The record is done: one past the limit is malformed, whatever else it has.
bool finish(CsvRecord& record, const RecordText& kept) {
    if (kept.tooLong) {
        record.fields.clear();
        record.error = CsvError{1, "the record is longer than 1 MiB"};
    }
    return true;
}

} // namespace

CsvReader startCsv(std::string_view text, char separator) {
    auto rest = std::make_shared<std::string_view>(text);
    return startCsvStream(
        [rest](char* buffer, std::size_t size) {
            const std::size_t count = std::min(size, rest->size());
            std::memcpy(buffer, rest->data(), count);
            rest->remove_prefix(count);
            return count;
        },
        separator);
}

CsvReader startCsvStream(CsvSource source, char separator) {
    CsvReader reader;
    reader.source = std::move(source);
    reader.separator = separator;
    return reader;
}

bool readCsvRecord(CsvReader& reader, CsvRecord& record) {
    record.fields.clear();
    record.error.reset();
    record.line = reader.line;
    if (atEnd(reader)) {
        return false;
    }
    RecordText kept;
    for (;;) {
        // Past the limit nothing more is kept: one field stays for the text that is skipped.
        if (!kept.tooLong || record.fields.empty()) {
            record.fields.emplace_back();
        }
        std::string& field = record.fields.back();
        if (peek(reader) == '"') {
            ++reader.position;
            if (!readQuoted(reader, record, kept, field)) {
                record.fields.pop_back();
                return finish(record, kept);
            }
        } else if (!readUnquoted(reader, record, kept, field)) {
            record.fields.pop_back();
            return finish(record, kept);
        }
        const int c = peek(reader);
        if (c < 0) {
            return finish(record, kept);
        }
        if (c == reader.separator) {
            ++reader.position;
            ++kept.bytes;
            kept.tooLong = kept.tooLong || kept.bytes > kMaxRecordBytes;
            if (atEnd(reader)) {
                record.fields.emplace_back(); // a separator at the very end: one more empty field
                return finish(record, kept);
            }
            continue;
        }
        if (c == '\n') {
            ++reader.position;
            ++reader.line;
            return finish(record, kept);
        }
        if (c == '\r') {
            ++reader.position;
            if (peek(reader) == '\n') {
                ++reader.position;
                ++reader.line;
                return finish(record, kept);
            }
            fail(reader, record, "a carriage return without a line feed"); // in the field it ends
            record.fields.pop_back();
            return finish(record, kept);
        }
        fail(reader, record, "text after the closing quote");
        record.fields.pop_back();
        return finish(record, kept);
    }
}

bool readRawRecord(CsvReader& reader, std::string& text, std::size_t limit, bool& tooLong) {
    text.clear();
    tooLong = false;
    if (atEnd(reader)) {
        return false;
    }
    bool quoted = false;
    for (int c = peek(reader); c >= 0; c = peek(reader)) {
        if (c == '\n' && !quoted) {
            ++reader.position;
            ++reader.line;
            if (text.ends_with('\r')) {
                text.pop_back();
            }
            return true;
        }
        if (text.size() == limit) {
            tooLong = true;
            return true;
        }
        ++reader.position;
        reader.line += c == '\n' ? 1 : 0;
        quoted = c == '"' ? !quoted : quoted;
        text += static_cast<char>(c);
    }
    return true;
}
