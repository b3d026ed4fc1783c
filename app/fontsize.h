#pragma once

// The font size commands move within 6 to 11 and never pull a size from outside back in.
inline int IncreasedFontSize(int size) { return size < 11 ? size + 1 : size; }
inline int DecreasedFontSize(int size) { return size > 6 ? size - 1 : size; }
