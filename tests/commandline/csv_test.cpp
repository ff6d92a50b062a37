// The CSV reader, record by record: quoting, line ends, line numbers, the byte-order mark, and
// where a malformed record ends and reading goes on.
#include "commandline/csv.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct Expected {
    std::size_t line;
    std::vector<std::string> fields; // of a record that is not malformed
    std::size_t errorField = 0;      // 0: not malformed; else the field the fault is in
};

struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<Expected> records;
};

const std::vector<Case>& cases() {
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
        {"a quote inside an unquoted field", "ab\"c,d\nok\n", {{1, {}, 1}, {2, {"ok"}}}},
        {"a quote after blanks opens nothing", " \"a\",b\nok\n", {{1, {}, 1}, {2, {"ok"}}}},
        {"text after the closing quote", "\"a\"b,c\nok\n", {{1, {}, 1}, {2, {"ok"}}}},
        {"the fault in the second field", "a,\"b\"x\r\nok\r\n", {{1, {}, 2}, {2, {"ok"}}}},
        {"a quoted field never closed takes the rest", "a,\"bc\nd,e\n", {{1, {}, 2}}},
        {"a carriage return without a line feed", "a\rb\nok\n", {{1, {}, 1}, {2, {"ok"}}}},
        {"a carriage return at the very end", "a,b\r", {{1, {}, 2}}},
        {"after a fault on a quoted record's second line the next line is its own", "\"a\nb\"x\nok\n",
         {{1, {}, 1}, {3, {"ok"}}}},
    };
    return table;
}

// A source that gives at most `piece` bytes at a time, as a pipe may: no record, field, quote
// pair, line end or byte-order mark may depend on where a block ends.
CsvReader startInPieces(std::string_view text, std::size_t piece, char separator = ',') {
    auto rest = std::make_shared<std::string_view>(text);
    return startCsvStream(
        [rest, piece](char* buffer, std::size_t size) {
            const std::size_t count = std::min({size, piece, rest->size()});
            std::copy_n(rest->data(), count, buffer);
            rest->remove_prefix(count);
            return count;
        },
        separator);
}

void expectRecords(CsvReader& reader, const std::vector<Expected>& records) {
    CsvRecord record;
    std::size_t index = 0;
    while (readCsvRecord(reader, record)) {
        ASSERT_LT(index, records.size()) << "one record too many, at line " << record.line;
        const Expected& expected = records[index];
        EXPECT_EQ(record.line, expected.line) << "record " << index;
        if (expected.errorField == 0) {
            EXPECT_FALSE(record.error) << "record " << index << ": " << record.error->what;
            EXPECT_EQ(record.fields, expected.fields) << "record " << index;
        } else {
            ASSERT_TRUE(record.error) << "record " << index << " is not malformed";
            EXPECT_EQ(record.error->field, expected.errorField) << "record " << index << ": " << record.error->what;
        }
        ++index;
    }
    EXPECT_EQ(index, records.size()) << "records missing";
    EXPECT_FALSE(readCsvRecord(reader, record)) << "a record after the end";
}

TEST(CsvReader, ReadsTheSameFromASourceThatGivesAByteAtATime) {
    for (const Case& c : cases()) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CsvReader reader = startInPieces(c.text, piece);
            expectRecords(reader, c.records);
        }
    }
}

TEST(CsvReader, ReadsUtf16WithItsMarkAsUtf8AndTakesAnySeparator) {
    struct EncodedCase {
        std::string_view name;
        std::string bytes;
        char separator;
        std::vector<Expected> records;
    };
    using namespace std::string_literals;
    const std::vector<EncodedCase> table{
        {"UTF-16 LE, tabs", "\xFF\xFE" "a\0\t\0b\0\r\0\n\0c\0"s, '\t', {{1, {"a", "b"}}, {2, {"c"}}}},
        {"UTF-16 BE, tabs", "\xFE\xFF" "\0a\0\t\0b\0\n"s, '\t', {{1, {"a", "b"}}}},
        {"UTF-16 LE, two and three bytes of UTF-8 (e with acute, euro)", "\xFF\xFE\xE9\0;\0\xAC\x20"s, ';',
         {{1, {"\xC3\xA9", "\xE2\x82\xAC"}}}},
        {"UTF-16 LE, a surrogate pair (U+1F682)", "\xFF\xFE\x3D\xD8\x82\xDE"s, ',', {{1, {"\xF0\x9F\x9A\x82"}}}},
        {"UTF-16 LE, a high surrogate alone", "\xFF\xFE\x3D\xD8x\0"s, ',', {{1, {"\xEF\xBF\xBDx"}}}},
        {"UTF-16 LE, a low surrogate alone", "\xFF\xFE\x82\xDEx\0"s, ',', {{1, {"\xEF\xBF\xBDx"}}}},
        {"UTF-16 LE, an odd byte at the end", "\xFF\xFEx\0y"s, ',', {{1, {"x\xEF\xBF\xBD"}}}},
        {"UTF-16 LE, a mark alone", "\xFF\xFE"s, ',', {}},
        {"semicolons, a comma is text", "a;\"b;c\";d,e\n"s, ';', {{1, {"a", "b;c", "d,e"}}}},
        {"a separator at the very end", "a;\n;"s, ';', {{1, {"a", ""}}, {2, {"", ""}}}},
    };
    for (const EncodedCase& c : table) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            CsvReader reader = startInPieces(c.bytes, piece, c.separator);
            expectRecords(reader, c.records);
        }
    }
}

TEST(CsvReader, ARecordBeyondTheLimitIsMalformedAndReadingGoesOnAfterIt) {
    const std::string big(kMaxRecordBytes + 1, 'x');
    const std::string commas(kMaxRecordBytes + 1, ',');
    const std::string text = "a\n" + big + "\n\"" + big + "\n\"\n" + commas + "\nb\n";
    CsvReader reader = startCsv(text);
    expectRecords(reader, {{1, {"a"}}, {2, {}, 1}, {3, {}, 1}, {5, {}, 1}, {6, {"b"}}});
    const std::string most(kMaxRecordBytes, 'x'); // exactly the limit is kept
    const std::string mostLine = most + "\n";
    CsvReader whole = startCsv(mostLine);
    expectRecords(whole, {{1, {most}}});
}

TEST(CsvReader, TheRawRecordEndsAtALineEndOutsideQuotesAndStopsAtItsLimit) {
    CsvReader reader = startCsv("sep=;\r\n\"a\nb\";c\nrest");
    std::string text;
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
    ASSERT_TRUE(readRawRecord(exact, text, 3, tooLong));
    EXPECT_EQ(text, "ab");
    EXPECT_FALSE(tooLong);
    ASSERT_TRUE(readRawRecord(exact, text, 2, tooLong));
    EXPECT_EQ(text, "cd");
    EXPECT_FALSE(tooLong);
}

TEST(CsvReader, ReadsEachRecordAsRfc4180Says) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.name) + ": \"" + printable(c.text) + "\"");
        CsvReader reader = startCsv(c.text);
        expectRecords(reader, c.records);
    }
}

} // namespace
