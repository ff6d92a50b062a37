// A reader of comma-separated values as RFC 4180 has them, over a stream: fields separated by
// the separator (a comma unless told otherwise), records by CRLF (or LF alone), a field
// optionally in double quotes, inside which separators, line ends and "" (one quote) are text.
// The text is UTF-8, with or without a byte-order mark, or UTF-16 (little or big endian) with
// its byte-order mark, which is read as the UTF-8 it stands for. It is read in blocks, so memory
// stays bounded however long the text: a record beyond kMaxRecordBytes is malformed, and only
// skipped over.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest record kept: 1 MiB of its text.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// Why a record is malformed, and in which of its fields (from 1).
struct CsvError {
    std::size_t field = 0;
    std::string what;
};

struct CsvRecord {
    std::size_t line = 0; // the line of the text the record starts on, from 1
    std::vector<std::string> fields;
    std::optional<CsvError> error; // set when malformed: the fields are then incomplete
};

// Where the bytes come from: fills up to size bytes of buffer and returns how many; 0 at the end
// (or on a read error, which the source keeps to itself).
using CsvSource = std::function<std::size_t(char* buffer, std::size_t size)>;

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

struct CsvReader {
    CsvSource source;
    char separator = ',';
    std::size_t line = 1;
    TextEncoding encoding = TextEncoding::Utf8;
    bool started = false; // the byte-order mark looked for
    bool ended = false;   // the source has given its last byte
    std::string block;    // decoded text, UTF-8
    std::size_t position = 0;
    std::string undecoded; // bytes of a UTF-16 code unit or pair not complete yet
    std::string raw;       // the source's bytes as read, before decoding (UTF-8's become the block)
};

// A reader over a text in memory (which must outlive it).
CsvReader startCsv(std::string_view text, char separator = ',');
// A reader over a source.
CsvReader startCsvStream(CsvSource source, char separator = ',');

// Reads the next record; false once the text is used up. A line end at the end of the text
// ends the last record and starts none. A malformed record is read up to the end of the line
// the fault is on, and reading goes on after it; a quoted field never closed takes the rest of
// the text.
bool readCsvRecord(CsvReader& reader, CsvRecord& record);

// The text of the next record as it stands, without its line end: up to the first line end
// outside double quotes. At most limit bytes are taken; tooLong tells that the record goes on
// beyond them (it is then left there, not skipped). False once the text is used up.
bool readRawRecord(CsvReader& reader, std::string& text, std::size_t limit, bool& tooLong);
