// Code page 437, the character set of the PC's text display: every byte a cell can hold has a
// glyph, control codes included.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode code point shown for a cell byte. Bytes 0 and 255 are blanks on the PC, so they
// come back as a plain space.
char32_t glyphCodePoint(unsigned char byte);

// Writes the glyph of a cell byte as UTF-8 into out (room for 4 bytes) and returns its length.
std::size_t encodeGlyph(unsigned char byte, char* out);

// The byte whose glyph is the code point, or -1 when code page 437 has no such character.
// Code points below 128 are themselves.
int codePage437Byte(char32_t codePoint);
