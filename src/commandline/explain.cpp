/*
 * Turns what was found while a table's header was read into the plain-text report of --explain.
 * Small helpers in the unnamed namespace give the words for a mark, an encoding, a line end and a
 * separator; explainedReading puts them together with the reasons the header carries. Nothing is
 * read from the table here: the header must be filled in already, and the options are looked at
 * for the defaults alone. The report goes from the text's form to its numbers, then to the columns
 * and the fields without one.
 */
#include "commandline/table_reading.h"

#include "runtime/output.h"

#include <optional>
#include <string>
#include <string_view>

// What --explain shows of a table's reading: the words for each thing found, and the lines.

namespace {

std::string markName(char mark) { return mark == ',' ? "a comma" : "a point"; }

std::string_view encodingWords(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Utf16LittleEndian:
        return "UTF-16, little endian";
    case TextEncoding::Utf16BigEndian:
        return "UTF-16, big endian";
    case TextEncoding::Windows1252:
        return "Windows-1252";
    case TextEncoding::Latin1:
        break;
    }
    // Latin-1 leaves the switch by break and is named here, so that every path returns a value.
    return "Latin-1";
}

std::string_view lineEndWords(LineEnd end) {
    switch (end) {
    case LineEnd::LineFeed:
        return "LF";
    case LineEnd::CarriageReturnLineFeed:
        return "CR LF";
    case LineEnd::CarriageReturn:
        return "CR (an old Macintosh's)";
    case LineEnd::None:
        break;
    }
    return "none in what was read";
}

std::string separatorWords(std::string_view separator) {
    if (separator == ",") {
        return "a comma";
    }
    if (separator == ";") {
        return "a semicolon";
    }
    if (separator == "\t") {
        return "a tab";
    }
    return quotedValue(separator);
}

} // namespace

// Builds the report by appending to one string, which the caller gets whole. A header with a
// failure gives a shorter report, ending in the reason.
std::string explainedReading(const BatchHeader& header, std::string_view sourceName, const BatchOptions& options) {
    std::string text = "How " + std::string(sourceName) + " is read:\n";
    std::string encoding(encodingWords(header.encoding));
    // The order of these tests matters. A forced encoding comes first, since such a text may start
    // with a byte-order mark too. Windows-1252 comes before the general test for not UTF-8, which
    // would otherwise give it the reason that belongs to UTF-16 without a mark.
    if (header.encodingForced) {
        encoding += " (--encoding)";
    } else if (header.byteOrderMark) {
        encoding += " (its byte-order mark)";
    } else if (header.encoding == TextEncoding::Windows1252) {
        encoding += " (a byte beyond ASCII is no UTF-8)";
    } else if (header.encoding != TextEncoding::Utf8) {
        encoding += " (the NUL beside each ASCII letter of its first line)";
    } else {
        // Claimed for the rows read so far and no more: a later row may still hold a byte that is
        // no UTF-8.
        encoding += " (no byte-order mark, and no byte that is no UTF-8 in the rows read with the header)";
    }
    text += "  encoding: " + encoding + "\n";
    text += "  separator: " + separatorWords(header.separator) +
            (header.separatorFrom.empty() ? std::string() : " (" + header.separatorFrom + ")") + "\n";
    if (header.separatorLine) {
        text += "  a \"sep=\" line before the header\n";
    }
    text += "  line ends: " + std::string(lineEndWords(header.lineEnd)) + "\n";
    // The columns and number style are not reported after a failure. The message must start with
    // kMessagePrefix, as its length is cut off without a comparison; substr throws if the message
    // is shorter.
    if (header.failure) {
        return text + "  the table cannot be used: " + std::string(std::string_view(*header.failure).substr(kMessagePrefix.size())) ;
    }
    const std::string decimal = header.style.mark == DecimalMark::Either ? "either"
                                : header.style.mark == DecimalMark::Comma ? "a comma"
                                                                          : "a point";
    // With either mark possible, styleFrom stands alone on the line; otherwise it follows the
    // mark's name and a comma. Its wording has to fit both.
    text += "  decimal mark: " + (header.style.mark == DecimalMark::Either ? std::string() : decimal + ", ") +
            header.styleFrom + "\n";
    // Once the style is settled, the mark that is not decimal groups thousands: with a decimal
    // comma, "1.234,5" is read as 1234.5.
    if (header.style.settled) {
        text += "  digits grouped in thousands: by " + markName(header.style.mark == DecimalMark::Comma ? '.' : ',') +
                ", a blank or an apostrophe, read as the digits alone\n";
    } else {
        text += "  digits grouped in thousands: by a blank or an apostrophe, read as the digits alone\n";
    }
    text += "  header: line " + std::to_string(header.line) +
            (header.row != header.line && header.row != 0 ? " (row " + std::to_string(header.row) + ")" : std::string()) +
            ", " + std::to_string(header.names.size()) + (header.names.size() == 1 ? " column" : " columns") + "\n";
    text += "  columns:\n";
    // names is indexed along with columns, so it must hold at least as many entries.
    for (std::size_t i = 0; i < header.columns.size(); ++i) {
        const ColumnReading& column = header.columns[i];
        text += "    " + std::to_string(i + 1) + " " + quotedValue(trimmedCell(header.names[i])) + ": ";
        switch (column.kind) {
        case ColumnKind::Class:
            text += "the class";
            break;
        case ColumnKind::Field: {
            text += std::string(fieldName(column.field));
            if (quantityOf(column.field)) {
                // Without a unit of its own, the column is shown in the quantity's default one, so
                // a field with a quantity always names its unit.
                const Unit& unit = column.unit != nullptr ? *column.unit : ownUnit(*quantityOf(column.field));
                text += ", in " + std::string(unit.symbol);
                text += column.unitByOption ? " (--unit)" : "";
            }
            text += column.namedByOption ? " (--column)" : "";
            break;
        }
        case ColumnKind::Result:
            text += "a result of an earlier run, left out and written anew";
            break;
        case ColumnKind::Other:
            text += "kept as another column";
            if (column.nearColumn) {
                text += " (near the name " + std::string(*column.nearColumn) + ")";
            }
            break;
        }
        text += "\n";
    }
    // Gathered apart from the report, so that the heading is written only if some field is listed.
    std::string without;
    for (const VehicleField field : kVehicleFields) {
        const std::size_t index = static_cast<std::size_t>(field);
        // fieldColumns, fieldsRead and the defaults are all indexed by the field's enum value. A
        // field that has a column, or that no row reads, is passed over.
        if (header.fieldColumns[index] || !header.fieldsRead[index]) {
            continue;
        }
        without += "    " + std::string(fieldName(field)) + ": ";
        // A --default is looked for before the preset and hides it.
        if (options.defaults[index]) {
            without += messageText(options.defaults[index]->text) + " (--default)\n";
        } else if (const std::optional<float> preset = fieldPreset(field)) {
            // The cast gives "80" for 80.0, where to_string of the float would give "80.000000"; a
            // fraction would be dropped.
            without += "the class menu's preset, " + std::to_string(static_cast<int>(*preset)) + "\n";
        } else {
            without += "none: a row that reads it is malformed\n";
        }
    }
    if (!without.empty()) {
        text += "  fields the rows read that have no column:\n" + without;
    }
    text += "  rows read with the header: " + std::to_string(header.rowsAhead) + "\n";
    return text;
}
