// A reader of comma-separated values as RFC 4180 has them: fields separated by commas, records by
// CRLF (or LF alone), a field optionally in double quotes, inside which commas, line ends and
// "" (one quote) are text. A UTF-8 byte-order mark before the first record is left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct CsvReader {
    std::string_view text;
    std::size_t position = 0;
    std::size_t line = 1;
};

CsvReader startCsv(std::string_view text);

// Reads the next record; false once the text is used up. A line end at the end of the text
// ends the last record and starts none. A malformed record is read up to the end of the line
// the fault is on, and reading goes on after it; a quoted field never closed takes the rest of
// the text.
bool readCsvRecord(CsvReader& reader, CsvRecord& record);
