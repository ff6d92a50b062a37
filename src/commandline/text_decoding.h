// The text of a table as UTF-8, whatever it came as: the encoding found at its start (a
// byte-order mark; the NUL beside each ASCII letter of UTF-16 without one; UTF-8, or
// Windows-1252 from the first byte that is no UTF-8), or forced, and decoded a block at a time.
// The CSV reader's first room; its record scanner reads what this leaves in reader.block.
#pragma once

#include "commandline/csv.h"

#include <cstddef>

// UTF-16 without a mark is told from the start of its first line, at most this much of it.
inline constexpr std::size_t kFirstLineLooked = 256;

// The next block of decoded text into reader.block (from reader.position 0); false once the
// source has nothing more. At the start, the encoding is found and its mark is no part of the
// text.
bool refillDecodedText(CsvReader& reader);
