#pragma once

#include <cstdint>

// True for a combining mark (Unicode general category M: nonspacing, spacing and enclosing
// marks, as of Unicode 14). A mark is drawn on the character before it, so alone, in quotes, it
// sits on the quote mark and cannot be read.
bool isCombiningMark(std::uint32_t point);
