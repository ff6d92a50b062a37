// Runs the whole dialogue, headless, on an arbitrary key script, the way the program's main does:
// runDialogue, then endProgram with its status. endProgram's last step is replaced by a hook that
// throws, so every run comes back here with the status and the message it would have ended with.
//
// Expected ends, not findings: the closing banner after a key other than Y or y (status 0), the
// keys ending before a vehicle's answers were complete (status 1), a floating-point fault stop
// (status 3). Findings: crashes, sanitizer reports, a run that does not end within libFuzzer's
// -timeout (fuzz/run.sh gives the bound and why), and any of the checks below failing:
//   - every run ends, and ends through endProgram, with a status and message that belong together;
//   - after a returned dialogue the closing banner stands alone on a cleared window;
//   - standard output holds nothing but whole result lines, each in one of the two line formats.
//
// Standard output goes to an in-memory file rather than /dev/null: a file is not a character
// device, so the program keeps its 512-byte buffer (written out when full and at the end), and
// the harness can read back what was written and check it.

#include "memory_file.h"
#include "report.h"
#include "console/screen.h"
#include "console/open.h"
#include "console/terminal.h"
#include "dialogue/dialogue.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct RunEnded {
    int status;
    const char* message;
};

[[noreturn]] void endRun(int status, const char* message) { throw RunEnded{status, message}; }


bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number as %W.Pf prints it: right-aligned in at least `width` characters, an optional minus,
// integer digits with no leading zero (but a lone 0), and `decimals` digits after a point. A
// minus never stands before a number that rounds to zero. Returns the length taken, or 0.
std::size_t fixedNumber(std::string_view text, std::size_t width, std::size_t decimals) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    const std::size_t padding = i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) {
        ++i;
    }
    const std::size_t integerStart = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) {
        return 0;
    }
    bool nonZero = text.substr(integerStart, integerDigits).find_first_not_of('0') != std::string_view::npos;
    if (decimals > 0) {
        if (i >= text.size() || text[i] != '.') {
            return 0;
        }
        ++i;
        for (std::size_t d = 0; d < decimals; ++d, ++i) {
            if (i >= text.size() || !isDigit(text[i])) {
                return 0;
            }
            nonZero = nonZero || text[i] != '0';
        }
    }
    if (negative && !nonZero) {
        return 0;
    }
    // Padding only makes up the width: a number at least as wide has none.
    if (i < width || (padding > 0 && i != width)) {
        return 0;
    }
    return i;
}

bool consume(std::string_view& text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

bool consumeSuffix(std::string_view& text, std::string_view literal) {
    if (!text.ends_with(literal)) {
        return false;
    }
    text.remove_suffix(literal.size());
    return true;
}

// One result line, with its "\r\n": a (%4.0f), the literal middle, t (%2.2f, never negative),
// then "1.8" for the standard classes or the exponent 1.86 (%1.2f) for the high-speed ones.
bool resultLine(std::string_view line) {
    const std::size_t a = fixedNumber(line, 4, 0);
    if (a == 0) {
        return false;
    }
    line.remove_prefix(a);
    if (!consume(line, "N/m/s          0            1mph          ")) {
        return false;
    }
    const std::size_t t = fixedNumber(line, 2, 2);
    if (t == 0 || line[0] == '-') {
        return false;
    }
    line.remove_prefix(t);
    return consume(line, "N/m/s     ") && (line == "1.8\r\n" || line == "1.86\r\n");
}

void checkStandardOutput(const std::string& output) {
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        require(end != std::string_view::npos, "standard output ends in a partial line", rest);
        const std::string_view line = rest.substr(0, end + 2);
        require(resultLine(line), "standard output holds a line that is no result line", line);
        rest.remove_prefix(line.size());
    }
}

std::string rowText(int row) {
    std::string text;
    for (int column = 0; column < console.columns; ++column) {
        text += static_cast<char>(console.at(column, row - 1).glyph);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void checkRow(int row, std::string_view expected, unsigned char colour) {
    const std::string text = rowText(row);
    require(text == expected, "the closing banner has a wrong row", text);
    for (std::size_t column = 0; column < text.size(); ++column) {
        if (text[column] != ' ') {
            require(console.at(static_cast<int>(column), row - 1).attribute == colour,
                    "the closing banner has a cell in a wrong colour", text);
        }
    }
}

// The banner's three lines on rows 2 to 4, its fourth line on row 6, every other row blank.
void checkClosingBanner() {
    require(console.columns == kHeadlessColumns && console.rows == kHeadlessRows, "the console changed size");
    checkRow(2, "                               Thank you for using", 15);
    checkRow(3, "                The Velmora Friction Calculator", 11);
    checkRow(4, "                         Version 1.0      July 26, 2001", 14);
    const std::string fourth = rowText(6);
    require(!fourth.empty(), "the closing banner has no fourth line");
    for (std::size_t column = 0; column < fourth.size(); ++column) {
        if (fourth[column] != ' ') {
            require(console.at(static_cast<int>(column), 5).attribute == 12,
                    "the closing banner's fourth line is not light red", fourth);
        }
    }
    for (int row = 1; row <= console.rows; ++row) {
        if (row < 2 || row == 5 || row > 6) {
            require(rowText(row).empty(), "the closing banner does not stand on a cleared window",
                    rowText(row));
        }
    }
}

constexpr std::string_view kFaultStart = "Floating point error: ";
constexpr std::string_view kFaultEnd = ".\nAbnormal program termination";

// "Floating point error: <kind>." and "Abnormal program termination" on two lines.
bool faultMessage(std::string_view message) {
    if (!consume(message, kFaultStart) || !(consumeSuffix(message, "\r\n") || consumeSuffix(message, "\n")) ||
        !consumeSuffix(message, kFaultEnd)) {
        return false;
    }
    const std::string_view kind = message;
    // Reading a number can overflow; the model and the search can also meet an invalid operation.
    // Nothing in the program divides by an answer, so "Divide by 0" never belongs to a run.
    return kind == "Overflow" || kind == "Domain";
}

int keyFd = -1;
int outputFd = -1;

// Each line: "velmora-friction: vehicle N" and the rest of the message, the numbers rising.
void checkBeyondReachMessages(std::string_view text) {
    const std::string prefix = "velmora-friction: vehicle ";
    const std::string rest = std::string(kBeyondReachMessage).substr(0, std::strlen(kBeyondReachMessage) - 1) + "\r\n";
    long last = 0;
    while (!text.empty()) {
        require(text.starts_with(prefix), "a line on standard error that names no vehicle", text);
        text.remove_prefix(prefix.size());
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            ++digits;
        }
        require(digits > 0 && digits < 10, "a vehicle without its number", text);
        const long number = std::stol(std::string(text.substr(0, digits)));
        require(number > last, "vehicles named out of order", text);
        last = number;
        text.remove_prefix(digits);
        require(text.starts_with(rest), "a vehicle beyond reach with a wrong message", text);
        text.remove_prefix(rest.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (keyFd < 0) {
        keyFd = memoryFile("fuzz-keys");
        outputFd = memoryFile("fuzz-standard-output");
        setEndHook(endRun);
    }
    harnessInput = {"fuzz_dialogue", "keys", std::string_view(reinterpret_cast<const char*>(data), size), nullptr};
    replaceContent(keyFd, harnessInput.bytes);
    replaceContent(outputFd, {});

    openHeadlessConsole(keyFd);
    setUpStandardOutput(outputFd);

    bool returned = false;
    int returnedStatus = -1;
    bool ended = false;
    int status = -1;
    std::string message;
    StandardErrorCapture standardError;
    try {
        returnedStatus = runDialogue();
        returned = true;
        endProgram(returnedStatus);
    } catch (const RunEnded& end) {
        ended = true;
        status = end.status;
        message = end.message != nullptr ? end.message : "";
    }
    const std::string beyondReach = standardError.taken();
    require(ended, "a run ended without reaching endProgram");
    checkBeyondReachMessages(beyondReach);

    if (returned) {
        require(returnedStatus == 0 || returnedStatus == kStatusFailure, "runDialogue returned a strange status");
        require(status == returnedStatus, "endProgram changed the status of a returned dialogue");
        if (status == 0) {
            require(message.empty(), "a normal end has a message", message);
            require(beyondReach.empty(), "a normal end named a vehicle beyond reach", beyondReach);
        } else if (message.empty()) {
            require(!beyondReach.empty(), "status 1 without a message and without a vehicle beyond reach");
        } else {
            require(message == kKeysEndedMessage, "keys that ended mid-vehicle gave a wrong message", message);
        }
        checkClosingBanner();
    } else {
        // In memory, standard output cannot fail, so the only stop from inside is the fault stop.
        require(status == kStatusFault, "the dialogue stopped with a status other than the fault stop");
        require(faultMessage(message), "a fault stop has a wrong message", message);
    }
    checkStandardOutput(readBack(outputFd));
    return 0;
}
