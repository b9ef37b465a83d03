// What the text layer keeps for the run, in one place: the tables of every GBK character,
// filled once from the platform's converter, and the GBK forms of UTF-8 characters as the
// converter gives them, learned one character at a time.
#pragma once

#include "text/gbk_characters.h"

#include <cstdint>

// The UTF-8 form of one GBK character: size bytes of bytes, 0 for none. Indexed as the facts are;
// a byte that is no character on its own has none, as has every pair that is none.
struct utf8_form {
    char bytes[3];
    unsigned char size;
};

// What this layer knows of every GBK character, filled once from the platform's converter.
// Single bytes by their value; two-byte codes by lead * 256 + trail. A two-byte code is noted
// only where its lead byte is no character on its own.
struct gbk_tables {
    character_facts byte_facts[256];
    character_facts pair_facts[256 * 256];
    utf8_form byte_forms[256];
    utf8_form pair_forms[256 * 256];
    // Whether the converter gives every byte below 0x80 as it is, as GBK has it: then a run of
    // them is copied, not looked up.
    bool ascii_as_it_is = false;
    bool filled = false;
};

// The GBK form of each UTF-8 character of two or three bytes, as utf8_to_gbk gives it: its
// length in the top byte, the bytes below; 0 while unknown, and two marks of their own for a
// character GBK lacks and one the converter must be asked each time. Indexed by the character's
// bytes themselves: only well-formed characters are looked up.
struct remembered_gbk_forms {
    std::uint32_t two_byte[32 * 64];         // leads 0xC0-0xDF
    std::uint32_t three_byte[16 * 64 * 64];  // leads 0xE0-0xEF
};

struct text_state {
    gbk_tables tables;
    remembered_gbk_forms remembered;
};

extern text_state text_layer;
