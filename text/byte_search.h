// Searching text eight bytes at a time: a word of eight bytes is loaded at once, and the bytes
// sought are marked by arithmetic on the whole word, without a branch per byte. The table's
// listing, the export and the import look at some ten million short texts a run, where a loop
// that asks each byte in turn took most of their time (figures where each is used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");

using byte_word = std::uint64_t;

// The eight bytes at at.
inline byte_word load_word(const char* at)
{
    byte_word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The size bytes at at (fewer than eight), zero bytes after them.
inline byte_word load_part_word(const char* at, std::size_t size)
{
    byte_word word = 0;
    std::memcpy(&word, at, size);
    return word;
}

// A word whose every byte is byte.
constexpr byte_word each_byte(unsigned char byte)
{
    return 0x0101010101010101u * byte;
}

// Marks (sets the high bit of) the bytes of word below limit, which is at most 0x80. The lowest
// mark is always right; above it a byte may be marked that is not below limit (the subtraction
// borrows from it), so only the first marked byte is to be asked for.
constexpr byte_word marks_below(byte_word word, unsigned char limit)
{
    return (word - each_byte(limit)) & ~word & each_byte(0x80);
}

// Marks the bytes of word that equal byte, as marks_below marks.
constexpr byte_word marks_equal(byte_word word, unsigned char byte)
{
    return marks_below(word ^ each_byte(byte), 1);
}

// Marks the bytes of word of 0x80 or above; every mark is right.
constexpr byte_word marks_high(byte_word word)
{
    return word & each_byte(0x80);
}

// Where the first marked byte is in a word with marks: 0 to 7.
inline std::size_t first_marked(byte_word marks)
{
    return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
}

// Copies size bytes from from to at, eight at a time: it may copy up to seven bytes more, which
// both sides must have room for. Each copy of eight is one move, where a call to memcpy for a
// few bytes costs more than the bytes.
inline void copy_in_words(char* at, const char* from, std::size_t size)
{
    for (std::size_t done = 0; done < size; done += sizeof(byte_word))
        std::memcpy(at + done, from + done, sizeof(byte_word));
}
