// A reader of comma-separated values as RFC 4180 has them, over a stream: fields separated by
// the separator (a comma unless told otherwise: any one character), records by CR LF, LF or a
// CR alone (old Macintosh exports), a field optionally in double quotes, inside which
// separators, line ends and "" (one quote) are text.
//
// The text is read as UTF-8 whatever it came as. Its encoding is found at its start unless it
// is forced: a byte-order mark (UTF-8's, UTF-16 LE's or BE's); otherwise the NUL beside each
// ASCII letter of the first line of UTF-16 written without a mark; otherwise UTF-8, unless the
// first byte beyond ASCII is no part of a UTF-8 character, when the text is Windows-1252 (what
// spreadsheets on Western Windows save as CSV). In a UTF-8 text, a later byte that is no part
// of a character is read as Windows-1252 too, and the reader tells from which line. In UTF-16 a
// byte-order mark inside the text is dropped, as a spreadsheet may write one again and again.
//
// A quote inside a field that does not start with one is text, as spreadsheets read it. It is
// read in blocks of whole characters, so memory stays bounded however long the text: a record
// beyond kMaxRecordBytes is malformed, and only skipped over. A malformed record keeps the
// cells it has (text after a closing quote follows the quoted text), and reading goes on to the
// end of its line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The longest record kept: 1 MiB of its text.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// Bytes asked of a stream at a time.
inline constexpr std::size_t kStreamBlockSize = 65536;

// Why a record is malformed, and in which of its fields (from 1; 0: the record as a whole).
struct CsvError {
    std::size_t field = 0;
    std::string what;
};

struct CsvRecord {
    std::size_t line = 0; // the line of the text the record starts on, from 1
    // Which record of the text it is, from 1, blank lines too: the row a spreadsheet shows it
    // in, which is its line until a quoted field has held a line end.
    std::size_t row = 0;
    std::vector<std::string> fields;
    std::optional<CsvError> error; // set when malformed: the fields are then as far as they could be read
    // The fields read bare, bit i for field i (from 0; from the 64th on none): each the text
    // between two separators, with no separator, no quote and no line end in it.
    std::uint64_t bareFields = 0;
    // Read by the common path (readCsvRecord), with no tab and no backslash in any field (what a
    // TSV cell escapes).
    bool escapeFree = false;
};

// Where the bytes come from: fills up to size bytes of buffer and returns how many; 0 at the end
// (or on a read error, which the source keeps to itself).
using CsvSource = std::function<std::size_t(char* buffer, std::size_t size)>;

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian, Windows1252, Latin1 };

// "utf-8", "utf-16le", "utf-16be", "windows-1252", "latin-1": as --encoding takes them.
std::string_view encodingName(TextEncoding encoding);

// Bytes in one of the single-byte encodings (Windows-1252, Latin-1) as UTF-8.
std::string utf8FromSingleBytes(std::string_view bytes, TextEncoding encoding);

// The line end that ends the text's first line.
enum class LineEnd { None, LineFeed, CarriageReturnLineFeed, CarriageReturn };

struct CsvReader {
    CsvSource source;
    std::size_t blockSize = kStreamBlockSize; // bytes asked of the source at a time
    std::string separator = ",";      // one character, in UTF-8
    std::array<std::uint8_t, 256> kinds{}; // what each byte is to the reader (csv.cpp): text, or where it stops
    std::size_t line = 1;
    std::size_t records = 0;          // records read (readCsvRecord and readRawRecord alike)
    TextEncoding encoding = TextEncoding::Utf8;
    bool encodingForced = false;      // read as encoding, whatever the text looks like
    bool byteOrderMark = false;       // the text began with one
    bool foundWindows1252 = false;    // the text is no UTF-8 from its first byte beyond ASCII
    std::size_t windows1252From = 0;  // the first line of a UTF-8 text with bytes that are no UTF-8; 0: none
    bool utf8Seen = false;            // a character beyond ASCII has been read as UTF-8
    LineEnd firstLineEnd = LineEnd::None;
    std::string head;                 // the text's first bytes as they came, for telling a workbook
    bool started = false;             // the encoding found
    bool ended = false;               // the source has given its last byte
    std::string block;                // decoded text, UTF-8, whole characters
    bool blockEndedInCr = false;      // the block before this one ended in a CR
    std::size_t position = 0;
    std::string pending;              // bytes of a character not complete at the end of what was read
    std::string raw;                  // the source's bytes as read (UTF-8's become the block)
};

// A reader over a text in memory (which must outlive it).
CsvReader startCsv(std::string_view text, std::string_view separator = ",");
// A reader over a source.
CsvReader startCsvStream(CsvSource source, std::string_view separator = ",");
// A reader over UTF-8 text that the program holds already (a record's own text): nothing is
// looked for at its start.
CsvReader startDecodedCsv(std::string_view text, std::string_view separator);

// The separator from now on: one character, in UTF-8.
void setSeparator(CsvReader& reader, std::string_view separator);
// The text is read as encoding, before anything is read; a byte-order mark of that encoding
// at its start is still no part of it.
void forceEncoding(CsvReader& reader, TextEncoding encoding);

// Reads the next record; false once the text is used up. A line end at the end of the text
// ends the last record and starts none. A malformed record is read up to the end of the line
// it ends on, and reading goes on after it; a quoted field never closed takes the rest of the
// text.
bool readCsvRecord(CsvReader& reader, CsvRecord& record);

// The separators a table may have before its separator is known.
inline constexpr std::array<std::string_view, 3> kCommonSeparators = {",", ";", "\t"};

// The text of the next record as it stands, without its line end: up to the first line end
// outside a quoted field, a field being quoted when it starts with a quote (at the record's
// start, or after one of separators). At most limit bytes are taken; tooLong tells that the
// record goes on beyond them (it is then left there, not skipped). False once the text is used
// up.
bool readRawRecord(CsvReader& reader, std::string& text, std::size_t limit, bool& tooLong,
                   std::span<const std::string_view> separators = kCommonSeparators);

// The reader's decoding (text_decoding.cpp): the text as UTF-8, whatever it came as, its
// encoding found at its start (a byte-order mark; the NUL beside each ASCII letter of UTF-16
// without one; UTF-8, or Windows-1252 from the first byte that is no UTF-8) or forced, a block
// at a time. The record scanner reads what it leaves in reader.block.
// UTF-16 without a mark is told from the start of its first line, at most this much of it.
inline constexpr std::size_t kFirstLineLooked = 256;
// The next block of decoded text into reader.block (from reader.position 0); false once the
// source has nothing more. At the start, the encoding is found and its mark is no part of the
// text.
bool refillDecodedText(CsvReader& reader);
