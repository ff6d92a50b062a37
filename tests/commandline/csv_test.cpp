// The CSV reader, record by record: quoting, line ends, line numbers, the byte-order mark, and
// where a malformed record ends and reading goes on.
#include "commandline/csv.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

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

TEST(CsvReader, ReadsEachRecordAsRfc4180Says) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.name) + ": \"" + printable(c.text) + "\"");
        CsvReader reader = startCsv(c.text);
        CsvRecord record;
        std::size_t index = 0;
        while (readCsvRecord(reader, record)) {
            ASSERT_LT(index, c.records.size()) << "one record too many, at line " << record.line;
            const Expected& expected = c.records[index];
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
        EXPECT_EQ(index, c.records.size()) << "records missing";
        EXPECT_FALSE(readCsvRecord(reader, record)) << "a record after the end";
    }
}

} // namespace
