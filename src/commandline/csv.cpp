#include "commandline/csv.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool atEnd(const CsvReader& reader) { return reader.position >= reader.text.size(); }

char current(const CsvReader& reader) { return reader.text[reader.position]; }

bool followedBy(const CsvReader& reader, char c) {
    return reader.position + 1 < reader.text.size() && reader.text[reader.position + 1] == c;
}

// Past the next line feed (or to the end): where a malformed record stops.
void skipLine(CsvReader& reader) {
    const std::size_t end = reader.text.find('\n', reader.position);
    if (end == std::string_view::npos) {
        reader.position = reader.text.size();
        return;
    }
    reader.position = end + 1;
    ++reader.line;
}

void fail(CsvReader& reader, CsvRecord& record, std::string what) {
    record.error = CsvError{record.fields.size() + 1, std::move(what)};
    skipLine(reader);
}

// From after the opening quote to after the closing one. Line feeds inside are text, but still
// lines of the file.
bool readQuoted(CsvReader& reader, CsvRecord& record, std::string& field) {
    for (;;) {
        if (atEnd(reader)) {
            record.error = CsvError{record.fields.size() + 1, "a quoted field is not closed"};
            return false;
        }
        const char c = current(reader);
        if (c == '"') {
            if (!followedBy(reader, '"')) {
                ++reader.position;
                return true;
            }
            ++reader.position; // "" is one quote
        } else if (c == '\n') {
            ++reader.line;
        }
        field += c;
        ++reader.position;
    }
}

// Up to the comma or line end after the field. A quote may only open a field.
bool readUnquoted(CsvReader& reader, CsvRecord& record, std::string& field) {
    while (!atEnd(reader)) {
        const char c = current(reader);
        if (c == ',' || c == '\r' || c == '\n') {
            return true;
        }
        if (c == '"') {
            fail(reader, record, "a quote inside a field that does not start with one");
            return false;
        }
        field += c;
        ++reader.position;
    }
    return true;
}

} // namespace

CsvReader startCsv(std::string_view text) {
    CsvReader reader{text};
    if (text.starts_with(kByteOrderMark)) {
        reader.position = kByteOrderMark.size();
    }
    return reader;
}

bool readCsvRecord(CsvReader& reader, CsvRecord& record) {
    record = CsvRecord{};
    record.line = reader.line;
    if (atEnd(reader)) {
        return false;
    }
    for (;;) {
        std::string field;
        if (current(reader) == '"') {
            ++reader.position;
            if (!readQuoted(reader, record, field)) {
                return true;
            }
        } else if (!readUnquoted(reader, record, field)) {
            return true;
        }
        record.fields.push_back(std::move(field));
        if (atEnd(reader)) {
            return true;
        }
        switch (current(reader)) {
        case ',':
            ++reader.position;
            if (atEnd(reader)) {
                record.fields.emplace_back(); // a comma at the very end: one more empty field
                return true;
            }
            continue;
        case '\n':
            ++reader.position;
            ++reader.line;
            return true;
        case '\r':
            if (followedBy(reader, '\n')) {
                reader.position += 2;
                ++reader.line;
                return true;
            }
            record.fields.pop_back(); // the fault is in the field the carriage return ends
            fail(reader, record, "a carriage return without a line feed");
            return true;
        default:
            record.fields.pop_back();
            fail(reader, record, "text after the closing quote");
            return true;
        }
    }
}
