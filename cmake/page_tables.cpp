// Writes web/velmora-tables.js: the program's own tables that the page needs too, taken from
// the program's headers so that the page cannot drift from them. The keys the browser names
// are the PC's scan codes of console/keys.h; the batch's result columns are those of
// commandline/columns.h, whose names the fleet's worker finds at the end of the batch's csv
// header. The file is kept in the tree (the node tests load the page's modules from there) and
// the test web.tables checks that it is what this program writes.
//
// Usage: velmora-page-tables > web/velmora-tables.js
#include "commandline/columns.h"
#include "console/keys.h"

#include <cstdio>
#include <string>

namespace {

struct NamedKey {
    const char* browserName; // KeyboardEvent.key
    int scanCode;
};

// The keys that give no character, by the names the browser gives them.
constexpr NamedKey kNamedKeys[] = {
    {"ArrowUp", kScanUp},     {"ArrowDown", kScanDown},         {"ArrowLeft", kScanLeft},
    {"ArrowRight", kScanRight}, {"Home", kScanHome},           {"End", kScanEnd},
    {"PageUp", kScanPageUp},  {"PageDown", kScanPageDown},     {"Insert", kScanInsert},
    {"Delete", kScanDelete},  {"F11", kScanF11},               {"F12", kScanF12},
};

} // namespace

int main() {
    std::string out =
        "// Made by cmake/page_tables.cpp from the program's own headers; web.tables checks it.\n"
        "// Do not edit: rebuild and run velmora-page-tables.\n\n"
        "// Keys that give no character: 0 and the PC's scan code, by the key's name in the browser.\n"
        "export const SCAN_CODES = Object.freeze({\n";
    for (const NamedKey& key : kNamedKeys) {
        out += "  " + std::string(key.browserName) + ": " + std::to_string(key.scanCode) + ",\n";
    }
    for (int function = 1; function <= 10; ++function) { // F1 to F10 follow each other
        out += "  F" + std::to_string(function) + ": " + std::to_string(kScanF1 + function - 1) + ",\n";
    }
    out += "});\n\n"
           "// The batch's own columns, in order, after the input's in its header and in each row.\n"
           "export const RESULT_COLUMNS = Object.freeze([";
    for (std::size_t i = 0; i < kResultColumns.size(); ++i) {
        out += (i == 0 ? "" : ", ") + std::string("'") + std::string(kResultColumns[i]) + "'";
    }
    out += "]);\n";
    return std::fputs(out.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
