#pragma once

// The code point of the UTF-8 sequence at p, which moves past it. A byte that
// starts no valid sequence (also overlong forms, surrogates and values beyond
// Unicode) gives U+FFFD and moves p by one, so a malformed sequence never
// reads as a plain character.
inline char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char lead = *p;
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    }
    bool valid = length > 0 && end - p >= length;
    for (int k = 1; valid && k < length; ++k) {
        valid = (p[k] & 0xC0) == 0x80;
        c = (c << 6) | (p[k] & 0x3F);
    }
    if (valid && length == 3)
        valid = c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
    if (valid && length == 4)
        valid = c >= 0x10000 && c <= 0x10FFFF;
    if (!valid) {
        ++p;
        return 0xFFFD;
    }
    p += length;
    return c;
}
