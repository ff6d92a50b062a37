// Fuzzes the console's "%c" and "%f" reads. The first byte of an input chooses the formats, bit i
// for read i, eight reads in a cycle (1 "%c", 0 "%f"); the other bytes are the keys, read from a
// headless console until a read finds no more keys.
//
// Each read is checked three ways:
//   - against its contract: "%c" gives 1 or the end of input, never 0; "%f" gives 1, 0 or the end;
//     a read that stores nothing leaves its target as it was; once the keys have ended with
//     nothing held back, every later read finds the end again;
//   - against the same reads over the same bytes as a string (readNumber over a source that only
//     moves a position back and forth), which must agree result for result and bit for bit: the
//     console's held-back key, echo and end of input must not change what is read;
//   - against the reading rules, worked out here without the reader from the keys the string read
//     took: that they form a number and end where it ends, and that the single stored is the one
//     the rules give (the first 18 significant digits, truncation from 2^127, infinity from 2^128,
//     zero below 2^-149, the nearest single otherwise), with glibc's strtof as the reference, and
//     that the overflow fault stops exactly the reads it must: a value beyond the extended range
//     whose typed exponent is not above 4932.

#include "numbertext/number_reader.h"
#include "report.h"
#include "console/scan.h"
#include "console/open.h"
#include "console/terminal.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include "runtime/bit_cast.h"
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A read that overflowed the extended range ends the program; here it ends the input.
struct FaultStop {
    int status;
    std::string message;
};

[[noreturn]] void endRun(int status, const char* message) {
    throw FaultStop{status, message != nullptr ? message : ""};
}

std::string_view keys; // the keys of the current input, for the failure report

std::size_t currentRead = 0; // the read being checked, for the failure report

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isSpace(int c) { return (c >= 9 && c <= 13) || c == ' '; }
bool isSign(int c) { return c == '+' || c == '-'; }

// The same bytes as a string: get() moves forward, unget() moves back over the key just taken.
struct StringSource {
    std::string_view text;
    std::size_t position = 0;
    int get() { return position < text.size() ? static_cast<unsigned char>(text[position++]) : kSourceEnded; }
    void unget(int key) {
        require(position > 0 && static_cast<unsigned char>(text[position - 1]) == key,
                "the reader held back a key it had not just taken");
        --position;
    }
};

// Never stored by the reader, whose NaNs are the default ones: any store shows.
constexpr std::uint32_t kUntouched = 0x7FC0BABEU;
float untouched() { return bitCast<float>(kUntouched); }
std::uint32_t bits(float value) { return bitCast<std::uint32_t>(value); }


// The keys of one "%f" read, leading white space left out, as the rules see them.
struct NumberText {
    bool negative = false;
    bool sign = false;
    std::string_view word;           // after a sign: what was taken of INF or NAN
    std::string mantissaDigits;      // every digit before the exponent
    std::size_t integerDigits = 0;   // how many of them stand before the point
    bool point = false;
    bool exponentPart = false;
    bool exponentSign = false;
    bool exponentDigits = false;
    std::int64_t exponent = 0;       // saturated far beyond any length of input
    bool wellFormed = false;         // the grammar took every key
};

NumberText parse(std::string_view text) {
    NumberText number;
    std::size_t i = 0;
    if (i < text.size() && isSign(text[i])) {
        number.sign = true;
        number.negative = text[i] == '-';
        ++i;
        if (i < text.size() && (text[i] == 'I' || text[i] == 'N')) {
            number.word = text.substr(i);
            const std::string_view full = text[i] == 'I' ? "INF" : "NAN";
            number.wellFormed = full.substr(0, number.word.size()) == number.word;
            return number;
        }
    }
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            number.mantissaDigits += text[i];
        } else if (text[i] == '.' && !number.point) {
            number.point = true;
            number.integerDigits = number.mantissaDigits.size();
        } else {
            break;
        }
    }
    if (!number.point) {
        number.integerDigits = number.mantissaDigits.size();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E') && !number.mantissaDigits.empty()) {
        number.exponentPart = true;
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && isSign(text[i])) {
            number.exponentSign = true;
            negativeExponent = text[i] == '-';
            ++i;
        }
        for (; i < text.size() && isDigit(text[i]); ++i) {
            number.exponentDigits = true;
            number.exponent = std::min<std::int64_t>(number.exponent * 10 + (text[i] - '0'), 1'000'000'000);
        }
        if (negativeExponent) {
            number.exponent = -number.exponent;
        }
    }
    number.wellFormed = i == text.size();
    return number;
}

// Whether the key after the text could have gone on with the number.
bool continues(const NumberText& number, int next) {
    if (next == kSourceEnded) {
        return false;
    }
    if (!number.word.empty()) {
        const std::string_view full = number.word[0] == 'I' ? "INF" : "NAN";
        return number.word.size() < full.size() && next == full[number.word.size()];
    }
    if (number.exponentPart) {
        return isDigit(next) || (isSign(next) && !number.exponentSign && !number.exponentDigits);
    }
    if (isDigit(next) || (next == '.' && !number.point)) {
        return true;
    }
    if (number.mantissaDigits.empty()) {
        // Nothing yet but a sign or a point: a sign may come only first, a word only after it.
        const bool nothing = !number.sign && !number.point;
        return (nothing && (isSign(next) || isSpace(next))) ||
               (number.sign && !number.point && (next == 'I' || next == 'N'));
    }
    return next == 'e' || next == 'E';
}

struct Decimal {
    bool zero = true;
    std::int64_t leadingExponent = 0; // the decimal exponent of the first significant digit
    std::int64_t lastExponent = 0;    // that of the last digit kept
    std::string normalised;           // the first 18 significant digits, "e", the last one's exponent
};

Decimal decimalOf(const NumberText& number) {
    Decimal decimal;
    const std::size_t first = number.mantissaDigits.find_first_not_of('0');
    if (first == std::string::npos) {
        return decimal;
    }
    decimal.zero = false;
    const auto place = [&](std::size_t index) {
        return static_cast<std::int64_t>(number.integerDigits) - 1 - static_cast<std::int64_t>(index) +
               number.exponent;
    };
    decimal.leadingExponent = place(first);
    const std::string kept = number.mantissaDigits.substr(first, 18);
    decimal.lastExponent = place(first + kept.size() - 1);
    decimal.normalised = kept + "e" + std::to_string(decimal.lastExponent);
    return decimal;
}

float strtofRounding(const std::string& text, int rounding) {
    std::fesetround(rounding);
    const float value = std::strtof(text.c_str(), nullptr);
    std::fesetround(FE_TONEAREST);
    return value;
}

// The single the rules give for a decimal that is not zero, as a magnitude.
float expectedMagnitude(const Decimal& decimal) {
    if (decimal.leadingExponent >= 39) {
        return std::numeric_limits<float>::infinity(); // at least 10^39, beyond 2^128
    }
    if (decimal.leadingExponent <= -47) {
        return 0; // below 10^-46, under 2^-149
    }
    // At most 18 significant digits: no such decimal lies so close to 2^-149, 2^127 or 2^128 that
    // rounding it to the extended format could move it across.
    const long double value = std::strtold(decimal.normalised.c_str(), nullptr);
    if (value >= 0x1p128L) {
        return std::numeric_limits<float>::infinity();
    }
    if (value >= 0x1p127L) {
        return strtofRounding(decimal.normalised, FE_TOWARDZERO);
    }
    if (value < 0x1p-149L) {
        return 0;
    }
    return strtofRounding(decimal.normalised, FE_TONEAREST);
}

// Whether reading the number must stop at the overflow fault: a typed exponent above 4932 makes
// infinity at once; at or below it, a value beyond the extended range (its largest is about
// 1.19 x 10^4932) leaves the range as its digits are scaled.
bool overflows(const NumberText& number, const Decimal& decimal) {
    if (decimal.zero || number.exponent > kLargestTypedExponent || decimal.leadingExponent < 4932) {
        return false;
    }
    const long double wide = std::strtold(decimal.normalised.c_str(), nullptr);
    return std::isinf(wide);
}

void checkStored(const NumberText& number, float value) {
    // The sign of a zero is left open; every other value takes the sign typed.
    require(value == 0 || std::signbit(value) == number.negative, "a number was stored with the wrong sign");
    if (!number.word.empty()) {
        require(number.word.size() == 3, "a word was stored before its last letter");
        require(number.word == "INF" ? std::isinf(value) : std::isnan(value), "a word stored a wrong value");
        return;
    }
    require(!number.mantissaDigits.empty(), "a number was stored without a digit");
    const Decimal decimal = decimalOf(number);
    if (decimal.zero) {
        require(value == 0, "zero digits stored a number that is not zero");
        return;
    }
    require(!overflows(number, decimal), "a number beyond the extended range was stored without the overflow fault");
    const float expected = expectedMagnitude(decimal);
    require(bits(std::fabs(value)) == bits(expected), "a number was stored with a wrong value");
}

// What one "%f" over the string took, and its verdict on the rules.
void checkNumberRead(const StringSource& source, std::size_t start, ReadResult result, float value,
                     bool faulted) {
    std::string_view taken = source.text.substr(start, source.position - start);
    while (!taken.empty() && isSpace(static_cast<unsigned char>(taken.front()))) {
        taken.remove_prefix(1);
    }
    const NumberText number = parse(taken);
    const int next = source.position < source.text.size()
                         ? static_cast<unsigned char>(source.text[source.position])
                         : kSourceEnded;
    require(number.wellFormed, "a read took a key that is no part of a number");
    require(!continues(number, next), "a read stopped at a key that continues the number");
    const bool anyDigit = !number.mantissaDigits.empty();
    const bool wholeWord = number.word.size() == 3;
    if (faulted) {
        require(anyDigit, "a read without digits overflowed");
        require(overflows(number, decimalOf(number)), "a number that may not overflow stopped at the overflow fault");
        return;
    }
    switch (result) {
    case ReadResult::Stored:
        require(anyDigit || wholeWord, "a number was stored without a digit or a word");
        checkStored(number, value);
        break;
    case ReadResult::NotStored:
        require(!anyDigit && !wholeWord, "a number was read but not stored");
        require(next != kSourceEnded, "a read that stored nothing held back no key");
        break;
    case ReadResult::Ended:
        require(!anyDigit && !wholeWord, "a number was read but the read said the keys ended");
        require(next == kSourceEnded, "a read said the keys ended before they did");
        break;
    }
}

int keyFd = -1;
int nullFd = -1;

void loadKeys(const std::uint8_t* data, std::size_t size) {
    if (keyFd < 0) {
        keyFd = memfd_create("fuzz-keys", MFD_CLOEXEC);
        nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        require(keyFd >= 0 && nullFd >= 0, "cannot make the key file");
        setEndHook(endRun);
    }
    require(ftruncate(keyFd, 0) == 0 && lseek(keyFd, 0, SEEK_SET) == 0, "cannot empty the key file");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = write(keyFd, data + done, size - done);
        require(written > 0, "cannot write the key file");
        done += static_cast<std::size_t>(written);
    }
    require(lseek(keyFd, 0, SEEK_SET) == 0, "cannot rewind the key file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t formats = data[0];
    keys = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    harnessInput = {"fuzz_scan", "keys", keys, [] { return currentRead; }};
    currentRead = 0;
    loadKeys(data + 1, size - 1);

    clearHeldBackKey();
    openHeadlessConsole(keyFd);
    setUpStandardOutput(nullFd);

    StringSource source{keys};
    // A "%f" that fails on a held-back key takes no key, so only a "%c" moves on from it: with
    // formats of only "%f" the reads would never end. Each cycle of eight reads with a "%c" takes
    // at least one key, so this bound is never reached by reads that make progress.
    const std::size_t maxReads = 8 * (keys.size() + 2);
    bool ended = false;
    for (; currentRead < maxReads && !ended; ++currentRead) {
        const bool character = ((formats >> (currentRead % 8)) & 1U) != 0;
        if (character) {
            unsigned char key = 0x5A;
            const int got = consoleScan("%c", &key);
            require(got == 1 || got == kEndOfInput, "a \"%c\" read gave neither a key nor the end");
            const int expected = source.get();
            if (expected == kSourceEnded) {
                require(got == kEndOfInput, "a \"%c\" read gave a key the string does not have");
                require(key == 0x5A, "a \"%c\" read that found the end stored a key");
                ended = true;
            } else {
                require(got == 1, "a \"%c\" read found the end before the string did");
                require(key == expected, "a \"%c\" read gave another key than the string");
            }
            continue;
        }
        float value = untouched();
        bool faulted = false;
        int got = 0;
        try {
            got = consoleScan("%f", &value);
        } catch (const FaultStop& stop) {
            require(stop.status == kStatusFault, "a read ended the program with a status other than a fault stop");
            require(stop.message.starts_with("Floating point error: Overflow.\nAbnormal program termination") &&
                        (stop.message.ends_with("termination\n") || stop.message.ends_with("termination\r\n")),
                    "a read stopped the program with a wrong message");
            faulted = true;
        }
        const std::size_t start = source.position;
        float expectedValue = untouched();
        ReadResult expected = ReadResult::NotStored;
        bool expectedFault = false;
        try {
            expected = readNumber(source, expectedValue);
        } catch (const FaultStop&) {
            expectedFault = true;
        }
        require(faulted == expectedFault, "the console and the string disagree on an overflow");
        checkNumberRead(source, start, expected, expectedValue, expectedFault);
        if (faulted) {
            break; // the fault stop ends the program
        }
        require(got == 1 || got == 0 || got == kEndOfInput, "a \"%f\" read gave a strange result");
        require(got == consoleScanResult(expected), "a \"%f\" read gave another result than the string");
        require(bits(value) == bits(expectedValue), "a \"%f\" read stored another value than the string");
        if (got != 1) {
            require(bits(value) == kUntouched, "a \"%f\" read that stored nothing changed its target");
        }
        ended = got == kEndOfInput;
    }
    if (ended) {
        // The end is final: nothing is held back after it.
        unsigned char key = 0x5A;
        float value = untouched();
        require(consoleScan("%c", &key) == kEndOfInput && key == 0x5A, "a \"%c\" read after the end found a key");
        require(consoleScan("%f", &value) == kEndOfInput && bits(value) == kUntouched,
                "a \"%f\" read after the end found a number");
    }
    return 0;
}
