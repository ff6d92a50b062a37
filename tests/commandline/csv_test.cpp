// The CSV reader, record by record: quoting, line ends, line numbers, encodings and their marks,
// separators of any character, and where a malformed record ends, with the cells it keeps.
#include "commandline/csv.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One record as expectRecords compares it with what the reader delivers. Rows may leave out the
// last member, whose default stands for a well-formed record.
struct Expected {
    std::size_t line;
    std::vector<std::string> fields; // as far as they could be read, when malformed
    // Fields are counted from 1 here, so a,"b"x has its fault in field 2.
    std::optional<std::size_t> errorField{}; // none: not malformed; else the field the fault is in (0: the whole record)
};

struct Case {
    std::string_view name;
    // Built from a plain literal, a view ends at the first NUL byte. Texts that contain NULs
    // therefore belong in the std::string tables further down.
    std::string_view text;
    std::vector<Expected> records;
};

const std::vector<Case>& cases() {
    // Built on the first call and kept until the program ends, so both tests that walk the table
    // may hold references into it.
    static const std::vector<Case> table{
        {"CRLF line ends", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"LF line ends, none after the last record", "a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"nothing at all", "", {}},
        {"a byte-order mark and nothing else", "\xEF\xBB\xBF", {}},
        {"a byte-order mark before the header", "\xEF\xBB\xBF"
                                                "class,weight\r\n",
         {{1, {"class", "weight"}}}},
        {"a byte-order mark further on is text", "a\n\xEF\xBB\xBF"
                                                 "b\n",
         {{1, {"a"}}, {2, {"\xEF\xBB\xBF"
                           "b"}}}},
        {"a comma inside quotes", "\"a,b\",c\n", {{1, {"a,b", "c"}}}},
        {"doubled quotes are one quote", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{1, {"say \"hi\"", "\""}}}},
        {"an empty quoted field", "\"\",a\n", {{1, {"", "a"}}}},
        {"line ends inside quotes are text but count as lines", "\"x\r\ny\",\"1\n2\"\r\nnext\r\n",
         {{1, {"x\r\ny", "1\n2"}}, {4, {"next"}}}},
        {"empty fields", ",,\n", {{1, {"", "", ""}}}},
        {"a comma at the very end", "a,", {{1, {"a", ""}}}},
        {"a blank line is one empty field", "a\n\nb\n", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
        {"blanks are kept", " a , b \n", {{1, {" a ", " b "}}}},
        {"a quote inside an unquoted field is text", "ab\"c,d\"\nok\n", {{1, {"ab\"c", "d\""}}, {2, {"ok"}}}},
        {"a quote after blanks opens nothing", " \"a\",b\nok\n", {{1, {" \"a\"", "b"}}, {2, {"ok"}}}},
        {"text after the closing quote is kept after it", "\"a\"b,c\nok\n", {{1, {"ab", "c"}, 1}, {2, {"ok"}}}},
        {"the fault in the second field", "a,\"b\"x\r\nok\r\n", {{1, {"a", "bx"}, 2}, {2, {"ok"}}}},
        {"a quoted field never closed takes the rest", "a,\"bc\nd,e\n", {{1, {"a", "bc\nd,e\n"}, 2}}},
        {"a carriage return alone ends a record", "a\rb\nok\n", {{1, {"a"}}, {2, {"b"}}, {3, {"ok"}}}},
        {"a carriage return at the very end", "a,b\r", {{1, {"a", "b"}}}},
        {"an old Macintosh export: CR alone throughout, in quotes too", "a,b\r\"x\ry\",z\r\rnext\r",
         {{1, {"a", "b"}}, {2, {"x\ry", "z"}}, {4, {""}}, {5, {"next"}}}},
        {"after a fault on a quoted record's second line the next line is its own", "\"a\nb\"x\nok\n",
         {{1, {"a\nbx"}, 1}, {3, {"ok"}}}},
        // (A record's fields take the room of the last record's: none of those may show through.)
        {"a narrower record after a wider one", "a,b,c,d\nx,\n\"y\"z\n",
         {{1, {"a", "b", "c", "d"}}, {2, {"x", ""}}, {3, {"yz"}, 1}}},
    };
    return table;
}

// A source that gives at most `piece` bytes at a time, as a pipe may: no record, field, quote
// pair, line end or byte-order mark may depend on where a block ends.
CsvReader startInPieces(std::string_view text, std::size_t piece, std::string_view separator = ",") {
    // The read position has to outlive this function and move on with each call. Held by shared
    // pointer, it can be changed from the non-mutable lambda, and copies of the lambda share one
    // position. The bytes themselves are not copied: the caller's text must live as long as the
    // reader.
    auto rest = std::make_shared<std::string_view>(text);
    return startCsvStream(
        [rest, piece](char* buffer, std::size_t size) {
            // Once the text is used up this is 0, the only sign of the end the source gives. Five
            // bytes in pieces of 2 come as 2, 2, 1 and then 0.
            const std::size_t count = std::min({size, piece, rest->size()});
            std::copy_n(rest->data(), count, buffer);
            rest->remove_prefix(count);
            return count;
        },
        separator);
}

// Reads to the end and checks each record in turn. A failed ASSERT leaves only this function, so
// the calling test goes on with its next case.
void expectRecords(CsvReader& reader, const std::vector<Expected>& records) {
    // One record serves all the calls, so that cells left over from an earlier, wider record would
    // show up in the comparison.
    CsvRecord record;
    std::size_t index = 0;
    while (readCsvRecord(reader, record)) {
        // Has to come before the indexing below, which would otherwise run past the table. It also
        // stops a reader that never reports its end.
        ASSERT_LT(index, records.size()) << "one record too many, at line " << record.line;
        const Expected& expected = records[index];
        EXPECT_EQ(record.line, expected.line) << "record " << index;
        EXPECT_EQ(record.fields, expected.fields) << "record " << index;
        if (!expected.errorField) {
            // The message is evaluated only when the check fails, and then there is an error to
            // dereference.
            EXPECT_FALSE(record.error) << "record " << index << ": " << record.error->what;
        } else {
            // An ASSERT, not an EXPECT, because the next line dereferences the error.
            ASSERT_TRUE(record.error) << "record " << index << " is not malformed";
            EXPECT_EQ(record.error->field, *expected.errorField) << "record " << index << ": " << record.error->what;
        }
        ++index;
    }
    EXPECT_EQ(index, records.size()) << "records missing";
    // Asking again after the end must give the same answer, not start over or repeat the last
    // record.
    EXPECT_FALSE(readCsvRecord(reader, record)) << "a record after the end";
}

TEST(CsvReader, ReadsTheSameFromASourceThatGivesAByteAtATime) {
    // (Whole, most lines are in one block, where a plain one is split at once; in pieces of a
    // few bytes hardly any is, and every record takes the general steps.)
    for (const Case& c : cases()) {
        // Pieces of 1 part every pair of bytes; 2 and 3 move the cuts. For a,b CR LF, 2 cuts
        // between CR and LF while 3 keeps them together; a UTF-8 mark is cut by 2 and whole with
        // 3. The last size is larger than any text in the table.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CsvReader reader = startInPieces(c.text, piece);
            expectRecords(reader, c.records);
        }
    }
}

// Random texts of the bytes that matter, each record as the general steps read it (in pieces of
// one byte) and as it comes whole: the same fields, lines and faults, whichever path took it.
TEST(CsvReader, TheCommonPathReadsWhatTheGeneralStepsRead) {
    // With a fixed seed, and the remainder taken directly instead of through a standard
    // distribution, the texts are the same with every standard library, so a failure can be
    // repeated.
    std::mt19937 random(1802);
    // The quote and the line feed stand here twice, giving each 2 chances in 12, so that quoted
    // fields and short records turn up often.
    const std::string_view alphabet = "ab ,;\"\"\r\n\n\t\\";
    for (int i = 0; i < 3000; ++i) {
        // From 0 to 39 bytes, so empty texts occur as well.
        std::string text(random() % 40, 'a');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        // The same text is read with each separator; the other two are then ordinary text, so a;b
        // is one field with a comma and two with a semicolon.
        for (const std::string_view separator : {",", ";", "\t"}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(text) << " with " << testing::PrintToString(separator));
            CsvReader whole = startCsv(text, separator);
            CsvReader pieces = startInPieces(text, 1, separator);
            CsvRecord quick;
            CsvRecord general;
            for (;;) {
                const bool more = readCsvRecord(whole, quick);
                // Both readers advance by one record per turn and must end on the same turn.
                // ASSERT ends the test at the first difference, since the records after it would
                // no longer correspond.
                ASSERT_EQ(readCsvRecord(pieces, general), more);
                if (!more) {
                    break;
                }
                ASSERT_EQ(quick.line, general.line);
                ASSERT_EQ(quick.fields, general.fields);
                // Only whether there is a fault is compared here; which field it is in is checked
                // against the table of cases.
                ASSERT_EQ(quick.error.has_value(), general.error.has_value());
                // What the writers rely on: a bare field holds nothing a cell would quote, and
                // with no escape in the record none holds a tab or a backslash.
                for (std::size_t f = 0; f < quick.fields.size() && f < 64; ++f) {
                    // Bit f speaks for field f: a value of 5 marks fields 0 and 2 as bare. The
                    // loop stops at 64 to keep the shift within the mask, though 39 bytes make at
                    // most 40 fields. A bit that is not set promises nothing and is not checked.
                    if (((quick.bareFields >> f) & 1) != 0) {
                        // The field is checked without its outer quotes, so a cell written as
                        // "a,b" must not be marked bare when the comma separates.
                        ASSERT_EQ(quick.fields[f].find_first_of(std::string(separator) + "\"\r\n"), std::string::npos) << f;
                    }
                    if (quick.escapeFree) {
                        ASSERT_EQ(quick.fields[f].find_first_of("\t\\"), std::string::npos) << f;
                    }
                }
            }
        }
    }
}

TEST(CsvReader, ReadsEveryEncodingAsUtf8AndTakesAnySeparator) {
    struct EncodedCase {
        std::string_view name;
        // A std::string made with the s suffix keeps its NUL bytes, which UTF-16 text is full of.
        std::string bytes;
        // Given in UTF-8 whatever the text's encoding: C2 A7 also matches the single byte A7 in a
        // Windows-1252 text.
        std::string_view separator;
        std::vector<Expected> records;
    };
    using namespace std::string_literals;
    // Literals are split where a following character would be taken into an escape: \xFE before a
    // letter a, or \0 before a digit 5. The suffix applies to the joined whole. The surrogate pair
    // is D83D DE82 in little-endian order: 0x10000 + 0x3D * 0x400 + 0x282 = 0x1F682. In the text
    // cut short, E2 82 is no complete character, so each byte is read as Windows-1252: E2 becomes
    // C3 A2, and 82 becomes E2 80 9A.
    const std::vector<EncodedCase> table{
        {"UTF-16 LE, tabs", "\xFF\xFE" "a\0\t\0b\0\r\0\n\0c\0"s, "\t", {{1, {"a", "b"}}, {2, {"c"}}}},
        {"UTF-16 BE, tabs", "\xFE\xFF" "\0a\0\t\0b\0\n"s, "\t", {{1, {"a", "b"}}}},
        {"UTF-16 LE, two and three bytes of UTF-8 (e with acute, euro)", "\xFF\xFE\xE9\0;\0\xAC\x20"s, ";",
         {{1, {"\xC3\xA9", "\xE2\x82\xAC"}}}},
        {"UTF-16 LE, a surrogate pair (U+1F682)", "\xFF\xFE\x3D\xD8\x82\xDE"s, ",", {{1, {"\xF0\x9F\x9A\x82"}}}},
        {"UTF-16 LE, a high surrogate alone", "\xFF\xFE\x3D\xD8x\0"s, ",", {{1, {"\xEF\xBF\xBDx"}}}},
        {"UTF-16 LE, a low surrogate alone", "\xFF\xFE\x82\xDEx\0"s, ",", {{1, {"\xEF\xBF\xBDx"}}}},
        {"UTF-16 LE, an odd byte at the end", "\xFF\xFEx\0y"s, ",", {{1, {"x\xEF\xBF\xBD"}}}},
        {"UTF-16 LE, a mark alone", "\xFF\xFE"s, ",", {}},
        {"UTF-16 LE, marks inside the text (Gnumeric's pieces) are none of it", "\xFF\xFE" "a\0\xFF\xFE" "b\0\n\0\xFF\xFE"s, ",",
         {{1, {"ab"}}}},
        {"UTF-16 LE without a mark, as Gnumeric writes its Unicode text",
         "c\0l\0a\0s\0s\0\t\0w\0\xFC\0\r\0\n\0f\0\t\0" "5\0" "0\0"s, "\t", {{1, {"class", "w\xC3\xBC"}}, {2, {"f", "50"}}}},
        {"UTF-16 BE without a mark", "\0c\0l\0a\0s\0s\0;\0w\0\n\0f\0;\0" "5"s, ";", {{1, {"class", "w"}}, {2, {"f", "5"}}}},
        {"NUL bytes that are no UTF-16 stay NUL bytes", "\0\0\0\0a\0\n"s, ",", {{1, {"\0\0\0\0a\0"s}}}},
        {"Windows-1252 from the first byte beyond ASCII", "G\xFCterwagen;\x80;\x81\n"s, ";",
         {{1, {"G\xC3\xBCterwagen", "\xE2\x82\xAC", "\xC2\x81"}}}},
        {"UTF-8 first, then a byte that is none: that byte as Windows-1252", "\xC3\xA9\nG\xFC\n"s, ",",
         {{1, {"\xC3\xA9"}}, {2, {"G\xC3\xBC"}}}},
        {"UTF-8 with its mark: a byte that is none as Windows-1252", "\xEF\xBB\xBF" "a\xE9\n"s, ",", {{1, {"a\xC3\xA9"}}}},
        {"a character cut short at the end", "a\xE2\x82"s, ",", {{1, {"a\xC3\xA2\xE2\x80\x9A"}}}},
        {"semicolons, a comma is text", "a;\"b;c\";d,e\n"s, ";", {{1, {"a", "b;c", "d,e"}}}},
        {"a separator at the very end", "a;\n;"s, ";", {{1, {"a", ""}}, {2, {"", ""}}}},
        {"a separator beyond ASCII", "a\xC2\xA7" "b\n\"x\xC2\xA7y\"\xC2\xA7z\n"s, "\xC2\xA7",
         {{1, {"a", "b"}}, {2, {"x\xC2\xA7y", "z"}}}},
        {"a separator whose first byte begins other characters too", "\xC2\xA9\xC2\xA7\xC2\xA9\n"s, "\xC2\xA7",
         {{1, {"\xC2\xA9", "\xC2\xA9"}}}},
        {"the byte 0xA7 as separator of a Windows-1252 text", "a\xA7" "b\xE9\n"s, "\xC2\xA7", {{1, {"a", "b\xC3\xA9"}}}},
        {"a letter as separator", "axb\nx\n"s, "x", {{1, {"a", "b"}}, {2, {"", ""}}}},
    };
    for (const EncodedCase& c : table) {
        // An odd piece matters for UTF-16: 3 bytes end in the middle of a two-byte unit.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CsvReader reader = startInPieces(c.bytes, piece, c.separator);
            expectRecords(reader, c.records);
        }
    }
}

TEST(CsvReader, TellsWhatItFoundOfTheTextsEncodingAndLineEnds) {
    struct FoundCase {
        std::string_view name;
        std::string bytes;
        // Empty leaves the reader to find the encoding itself.
        std::optional<TextEncoding> forced;
        TextEncoding encoding;
        bool mark;
        // Stays false when Windows-1252 was forced, as nothing was found then.
        bool windows1252;            // found for the whole text
        std::size_t windows1252From; // in a UTF-8 text
        LineEnd lineEnd;
        std::string firstField;
    };
    using namespace std::string_literals;
    using enum TextEncoding;
    const std::vector<FoundCase> table{
        {"ASCII, LF", "a\nb\n", {}, Utf8, false, false, 0, LineEnd::LineFeed, "a"},
        {"UTF-8 with its mark, CR LF", "\xEF\xBB\xBF\xC3\xA9\r\n", {}, Utf8, true, false, 0, LineEnd::CarriageReturnLineFeed,
         "\xC3\xA9"},
        {"CR alone", "a\rb", {}, Utf8, false, false, 0, LineEnd::CarriageReturn, "a"},
        {"one line without its end", "a", {}, Utf8, false, false, 0, LineEnd::None, "a"},
        {"Windows-1252", "\xE9t\xE9\n", {}, Windows1252, false, true, 0, LineEnd::LineFeed, "\xC3\xA9t\xC3\xA9"},
        {"UTF-8, a byte of none on line 3", "\xC3\xA9\n\"x\ny\xE9\"\n", {}, Utf8, false, false, 3, LineEnd::LineFeed, "\xC3\xA9"},
        {"UTF-16 LE by its NUL bytes", "a\0\r\0\n\0"s, {}, Utf16LittleEndian, false, false, 0, LineEnd::CarriageReturnLineFeed, "a"},
        {"forced Latin-1: 0x80 is U+0080", "\x80\n", Latin1, Latin1, false, false, 0, LineEnd::LineFeed, "\xC2\x80"},
        {"forced Windows-1252 keeps a UTF-8 mark as its three letters", "\xEF\xBB\xBF" "a", Windows1252, Windows1252, false,
         false, 0, LineEnd::None, "\xC3\xAF\xC2\xBB\xC2\xBF" "a"},
        {"forced UTF-8: a byte of none is U+FFFD", "a\xE9\n", Utf8, Utf8, false, false, 0, LineEnd::LineFeed,
         "a\xEF\xBF\xBD"},
        {"forced UTF-16 LE skips its own mark", "\xFF\xFE" "a\0"s, Utf16LittleEndian, Utf16LittleEndian, true, false, 0,
         LineEnd::None, "a"},
        {"forced UTF-16 BE on bytes without a mark", "\0a"s, Utf16BigEndian, Utf16BigEndian, false, false, 0, LineEnd::None, "a"},
    };
    for (const FoundCase& c : table) {
        SCOPED_TRACE(c.name);
        CsvReader reader = startInPieces(c.bytes, 1);
        if (c.forced) {
            // Done before the first record is read, so that the mark and the first bytes are
            // already taken in the forced encoding.
            forceEncoding(reader, *c.forced);
        }
        CsvRecord record;
        // Must hold before front() is called on the fields below.
        ASSERT_TRUE(readCsvRecord(reader, record));
        EXPECT_EQ(record.fields.front(), c.firstField) << printable(record.fields.front());
        // Reads the rest for its effect on the reader: a byte that is no UTF-8 may come only in a
        // later record, so the findings are compared after the end.
        while (readCsvRecord(reader, record)) {
        }
        EXPECT_EQ(reader.encoding, c.encoding) << encodingName(reader.encoding);
        EXPECT_EQ(reader.byteOrderMark, c.mark);
        EXPECT_EQ(reader.foundWindows1252, c.windows1252);
        EXPECT_EQ(reader.windows1252From, c.windows1252From);
        EXPECT_EQ(reader.firstLineEnd, c.lineEnd);
    }
}

TEST(CsvReader, ARecordBeyondTheLimitIsMalformedAndReadingGoesOnAfterIt) {
    const std::string big(kMaxRecordBytes + 1, 'x');
    const std::string commas(kMaxRecordBytes + 1, ',');
    const std::string text = "a\n" + big + "\n\"" + big + "\n\"\n" + commas + "\nb\n";
    CsvReader reader = startCsv(text);
    expectRecords(reader, {{1, {"a"}}, {2, {}, 0}, {3, {}, 0}, {5, {}, 0}, {6, {"b"}}});
    const std::string most(kMaxRecordBytes, 'x'); // exactly the limit is kept
    // The line end does not count towards the limit: this text is one byte longer than it and
    // still reads whole.
    const std::string mostLine = most + "\n";
    CsvReader whole = startCsv(mostLine);
    expectRecords(whole, {{1, {most}}});
}

TEST(CsvReader, TheRawRecordEndsAtALineEndOutsideQuotesAndStopsAtItsLimit) {
    CsvReader old = startCsv("sep=;\ra;b\r");
    std::string line;
    bool cut = true;
    ASSERT_TRUE(readRawRecord(old, line, 100, cut));
    EXPECT_EQ(line, "sep=;"); // a CR alone ends it too
    ASSERT_TRUE(readRawRecord(old, line, 100, cut));
    EXPECT_EQ(line, "a;b");
    // Two carriage returns have been passed, so the line about to be read is the third.
    EXPECT_EQ(old.line, 3U);
    // A quote opens a field only at its start, as readCsvRecord reads it: a bare one is text.
    CsvReader bare = startCsv("n\"a,b\nx;\"c\nd\";e\nlast");
    ASSERT_TRUE(readRawRecord(bare, line, 100, cut));
    // Had the quote after n opened a field, the record would have run on over the line end to the
    // next quote.
    EXPECT_EQ(line, "n\"a,b");
    ASSERT_TRUE(readRawRecord(bare, line, 100, cut));
    // The quote after the semicolon opens a field although this reader was started without naming
    // a separator, so the line feed inside it does not end the record.
    EXPECT_EQ(line, "x;\"c\nd\";e");
    ASSERT_TRUE(readRawRecord(bare, line, 100, cut));
    EXPECT_EQ(line, "last");
    CsvReader reader = startCsv("sep=;\r\n\"a\nb\";c\nrest");
    std::string text;
    // Starts as true so that the EXPECT_FALSE below shows the call itself cleared it.
    bool tooLong = true;
    ASSERT_TRUE(readRawRecord(reader, text, 100, tooLong));
    EXPECT_EQ(text, "sep=;");
    EXPECT_FALSE(tooLong);
    ASSERT_TRUE(readRawRecord(reader, text, 100, tooLong));
    EXPECT_EQ(text, "\"a\nb\";c");
    EXPECT_EQ(reader.line, 4U);
    ASSERT_TRUE(readRawRecord(reader, text, 2, tooLong));
    EXPECT_EQ(text, "re");
    EXPECT_TRUE(tooLong);
    // Exactly the limit, then its line end, is whole.
    CsvReader exact = startCsv("ab\r\ncd");
    // The limit of 3 falls between CR and LF: neither counts as text cut off.
    ASSERT_TRUE(readRawRecord(exact, text, 3, tooLong));
    EXPECT_EQ(text, "ab");
    EXPECT_FALSE(tooLong);
    // Starting at c shows that the LF was taken with the CR before it. Two bytes at a limit of 2,
    // then the end of the text, are whole as well.
    ASSERT_TRUE(readRawRecord(exact, text, 2, tooLong));
    EXPECT_EQ(text, "cd");
    EXPECT_FALSE(tooLong);
}

// Reads the table through startCsv, with the text given whole instead of by a source. The cases go
// beyond CR LF files: LF or CR alone ends a record too, and malformed records keep the cells
// listed.
TEST(CsvReader, ReadsEachRecordAsRfc4180Says) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.name) + ": \"" + printable(c.text) + "\"");
        CsvReader reader = startCsv(c.text);
        expectRecords(reader, c.records);
    }
}

} // namespace
