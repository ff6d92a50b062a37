#include "commandline/csv.h"

#include "runtime/output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {


constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
// The bytes a workbook's signature takes.
constexpr std::size_t kHeadBytes = 8;

// Windows-1252's 0x80-0x9F, as browsers and the WHATWG's table read them: the five it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the C1 controls of the same numbers. From 0xA0 on
// each byte is the character of its number, as in Latin-1.
constexpr std::array<char16_t, 32> kWindows1252From80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t c) {
    std::array<char, 4> bytes{};
    out.append(bytes.data(), encodeUtf8(c, bytes.data()));
}

constexpr char32_t kReplacement = 0xFFFD;

char32_t singleByteCharacter(TextEncoding encoding, unsigned char byte) {
    if (encoding == TextEncoding::Windows1252 && byte >= 0x80 && byte < 0xA0) {
        return kWindows1252From80[byte - 0x80];
    }
    return byte;
}

// The lines that end in text: at each CR, and at each LF that no CR comes before (afterCr: the
// text before it ended in one).
std::size_t lineEndsIn(std::string_view text, bool afterCr) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ends = text[i] == '\r' || (text[i] == '\n' && (i == 0 ? !afterCr : text[i - 1] != '\r'));
        count += ends ? 1U : 0U;
    }
    return count;
}

// UTF-16 written without a mark, from the start of its first line: ASCII letters each beside a
// NUL, the NUL after them (little endian) or before them (big endian). Three units of four at
// least, and none the other way round, so that a binary file's NUL bytes are no UTF-16.
std::optional<TextEncoding> utf16ByItsNuls(std::string_view bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), kFirstLineLooked));
    bytes = bytes.substr(0, bytes.find('\n'));
    const std::size_t units = bytes.size() / 2;
    std::size_t little = 0;
    std::size_t big = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const bool lowNul = bytes[2 * i] == '\0';
        const bool highNul = bytes[2 * i + 1] == '\0';
        little += !lowNul && highNul ? 1U : 0U;
        big += lowNul && !highNul ? 1U : 0U;
    }
    if (units < 2) {
        return std::nullopt;
    }
    if (big == 0 && little * 4 >= units * 3) {
        return TextEncoding::Utf16LittleEndian;
    }
    if (little == 0 && big * 4 >= units * 3) {
        return TextEncoding::Utf16BigEndian;
    }
    return std::nullopt;
}

// The first bytes, read until a mark and the start of the first line are all there (short reads
// from a pipe must not split either), or the source ends.
void readStart(CsvReader& reader) {
    reader.raw.resize(reader.blockSize);
    std::size_t got = 0;
    while (got < reader.blockSize) {
        const std::size_t more = reader.source(reader.raw.data() + got, reader.blockSize - got);
        if (more == 0) {
            reader.ended = true;
            break;
        }
        got += more;
        if (got >= 3 && (got >= kFirstLineLooked || std::memchr(reader.raw.data(), '\n', got) != nullptr)) {
            break;
        }
    }
    reader.raw.resize(got);
}

// The next bytes after those kept back from the last read.
void readMore(CsvReader& reader) {
    reader.raw.swap(reader.pending);
    reader.pending.clear();
    const std::size_t carried = reader.raw.size();
    reader.raw.resize(carried + reader.blockSize);
    const std::size_t got = reader.source(reader.raw.data() + carried, reader.blockSize);
    reader.raw.resize(carried + got);
    reader.ended = got == 0;
}

// At the start: the encoding, and how many bytes its mark takes.
std::size_t findEncoding(CsvReader& reader) {
    const std::string_view bytes = reader.raw;
    reader.head.assign(bytes.substr(0, std::min(bytes.size(), kHeadBytes)));
    reader.started = true;
    struct Mark {
        std::string_view bytes;
        TextEncoding encoding;
    };
    for (const Mark& mark : {Mark{kByteOrderMark, TextEncoding::Utf8},
                             Mark{kUtf16LittleEndianMark, TextEncoding::Utf16LittleEndian},
                             Mark{kUtf16BigEndianMark, TextEncoding::Utf16BigEndian}}) {
        if (bytes.starts_with(mark.bytes) && (!reader.encodingForced || reader.encoding == mark.encoding)) {
            reader.encoding = mark.encoding;
            reader.byteOrderMark = true;
            return mark.bytes.size();
        }
    }
    if (!reader.encodingForced) {
        reader.encoding = utf16ByItsNuls(bytes).value_or(TextEncoding::Utf8);
    }
    return 0;
}

void appendSingleBytes(std::string& out, std::string_view bytes, TextEncoding encoding) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            appendUtf8(out, singleByteCharacter(encoding, byte));
        }
    }
}

void decodeSingleBytes(CsvReader& reader, std::string_view bytes) { appendSingleBytes(reader.block, bytes, reader.encoding); }

// The first byte beyond ASCII, eight at a time.
std::size_t firstBeyondAscii(std::string_view bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080U;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & kHighBits) != 0) {
            break;
        }
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) {
        ++at;
    }
    return at;
}

// UTF-8 from bytes[at] on, one character at a time, after a byte that is none: a character as
// it is; a byte of no character as U+FFFD when UTF-8 is forced, otherwise as Windows-1252 (for
// the whole text when no character beyond ASCII came before it and no mark said UTF-8).
void decodeUtf8Slowly(CsvReader& reader, std::string_view bytes, std::size_t at) {
    while (at < bytes.size()) {
        bool incomplete = false;
        const std::size_t length = utf8Length(bytes, at, &incomplete);
        if (length != 0) {
            reader.utf8Seen = reader.utf8Seen || length > 1;
            reader.block.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        if (incomplete && !reader.ended) {
            reader.pending.assign(bytes.substr(at)); // the rest of it may come with the next bytes
            return;
        }
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (reader.encodingForced) {
            appendUtf8(reader.block, kReplacement);
        } else if (!reader.utf8Seen && !reader.byteOrderMark) {
            // Nothing but ASCII so far, which reads the same either way.
            reader.encoding = TextEncoding::Windows1252;
            reader.foundWindows1252 = true;
            decodeSingleBytes(reader, bytes.substr(at));
            return;
        } else {
            if (reader.windows1252From == 0) {
                reader.windows1252From = reader.line + lineEndsIn(reader.block, reader.blockEndedInCr);
            }
            appendUtf8(reader.block, singleByteCharacter(TextEncoding::Windows1252, byte));
        }
        ++at;
    }
}

// raw[from...] as UTF-8. Whole characters are the text itself, no copy; a character not
// complete at the end waits for the next bytes.
void decodeUtf8(CsvReader& reader, std::size_t from) {
    const std::string_view bytes = std::string_view(reader.raw).substr(from);
    std::size_t at = firstBeyondAscii(bytes);
    bool incomplete = false;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8Length(bytes, at, &incomplete);
        if (length == 0) {
            break;
        }
        reader.utf8Seen = true;
        at += length;
    }
    if (at < bytes.size() && !(incomplete && !reader.ended)) {
        reader.block.assign(bytes.substr(0, at));
        decodeUtf8Slowly(reader, bytes, at);
        return;
    }
    reader.pending.assign(bytes.substr(at));
    reader.raw.resize(from + at);
    reader.block.swap(reader.raw);
    reader.position = from;
}

char32_t codeUnit(const CsvReader& reader, const char* bytes) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    return reader.encoding == TextEncoding::Utf16LittleEndian ? static_cast<char32_t>(first | (second << 8))
                                                               : static_cast<char32_t>((first << 8) | second);
}

// UTF-16 to UTF-8, keeping an incomplete unit or a high surrogate whose partner has not come
// for the next bytes. A surrogate without its partner is U+FFFD, as is an odd byte at the end.
void decodeUtf16(CsvReader& reader, std::string_view bytes) {
    std::size_t i = 0;
    while (i + 2 <= bytes.size()) {
        const char32_t unit = codeUnit(reader, bytes.data() + i);
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (i + 4 > bytes.size()) {
                if (!reader.ended) {
                    break; // its partner may come with the next bytes
                }
                appendUtf8(reader.block, kReplacement);
                i += 2;
                continue;
            }
            const char32_t low = codeUnit(reader, bytes.data() + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(reader.block, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
                continue;
            }
            appendUtf8(reader.block, kReplacement);
            i += 2;
            continue;
        }
        // Gnumeric writes its UTF-16 in pieces of some two thousand bytes, each with a mark of
        // its own: a mark inside the text is none of it.
        if (unit != 0xFEFF) {
            appendUtf8(reader.block, unit >= 0xDC00 && unit < 0xE000 ? kReplacement : unit);
        }
        i += 2;
    }
    if (i < bytes.size()) {
        if (reader.ended) {
            appendUtf8(reader.block, kReplacement);
        } else {
            reader.pending.assign(bytes.substr(i));
        }
    }
}

} // namespace

// The next block of decoded text; false once the source has nothing more. At the start, the
// encoding is found and its mark is no part of the text.
bool refillDecodedText(CsvReader& reader) {
    reader.blockEndedInCr = !reader.block.empty() && reader.block.back() == '\r';
    reader.block.clear();
    reader.position = 0;
    while (reader.position == reader.block.size()) {
        reader.block.clear();
        reader.position = 0;
        if (reader.ended) {
            return false;
        }
        std::size_t from = 0;
        if (!reader.started) {
            readStart(reader);
            from = findEncoding(reader);
        } else {
            readMore(reader);
        }
        const std::string_view bytes = std::string_view(reader.raw).substr(from);
        switch (reader.encoding) {
        case TextEncoding::Utf8:
            decodeUtf8(reader, from);
            break;
        case TextEncoding::Utf16LittleEndian:
        case TextEncoding::Utf16BigEndian:
            decodeUtf16(reader, bytes);
            break;
        case TextEncoding::Windows1252:
        case TextEncoding::Latin1:
            decodeSingleBytes(reader, bytes);
            break;
        }
    }
    return true;
}


std::string_view encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "utf-8";
    case TextEncoding::Utf16LittleEndian:
        return "utf-16le";
    case TextEncoding::Utf16BigEndian:
        return "utf-16be";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Latin1:
        break;
    }
    return "latin-1";
}

std::string utf8FromSingleBytes(std::string_view bytes, TextEncoding encoding) {
    std::string text;
    appendSingleBytes(text, bytes, encoding);
    return text;
}

void forceEncoding(CsvReader& reader, TextEncoding encoding) {
    reader.encoding = encoding;
    reader.encodingForced = true;
}

