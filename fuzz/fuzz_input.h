// Turns a fuzzer's bytes into the inputs of the text rules: small numbers and texts of 16-bit
// units, as they are on Windows, whatever the width of wchar_t here.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

// A failed property stops the run; libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                         \
        }                                                                                    \
    } while (0)

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Separates the texts of one input.
constexpr uint8_t kFieldSeparator = 0x1F;
// Introduces a unit given by the next two bytes (high byte first), so that any 16-bit unit can
// appear while plain ASCII stays readable (and the dictionary's words stay whole).
constexpr uint8_t kWideEscape = 0xFF;

// Units written into the room after a buffer's capacity; any other value there is an overrun.
constexpr wchar_t kGuardUnit = static_cast<wchar_t>(0xA5A5);
constexpr unsigned char kGuardByte = 0xA5;
constexpr size_t kGuardUnits = 64;

// A number from 0 to limit out of the next two bytes (missing bytes count as zero).
inline size_t TakeNumber(FuzzInput* in, size_t limit) {
    size_t value = 0;
    for (int i = 0; i < 2; i++) {
        value <<= 8;
        if (in->pos < in->size) value |= in->data[in->pos++];
    }
    return value % (limit + 1);
}

// The units up to the next separator or the end; may hold zero units.
inline std::wstring TakeText(FuzzInput* in) {
    std::wstring text;
    while (in->pos < in->size) {
        uint8_t b = in->data[in->pos++];
        if (b == kFieldSeparator) break;
        if (b == kWideEscape && in->size - in->pos >= 2) {
            unsigned unit = (static_cast<unsigned>(in->data[in->pos]) << 8) | in->data[in->pos + 1];
            in->pos += 2;
            text.push_back(static_cast<wchar_t>(unit));
        } else {
            text.push_back(static_cast<wchar_t>(b));
        }
    }
    return text;
}

// The text up to its first zero unit: what a NUL-terminated copy of it holds.
inline std::wstring UpToNul(const std::wstring& text) {
    size_t nul = text.find(L'\0');
    return nul == std::wstring::npos ? text : text.substr(0, nul);
}

// The bytes that remain.
inline std::string TakeRest(FuzzInput* in) {
    std::string rest(reinterpret_cast<const char*>(in->data + in->pos), in->size - in->pos);
    in->pos = in->size;
    return rest;
}

// A-Z to a-z, nothing else: written out here so that the rules are checked against their own
// statement, not against the helper they use.
inline wchar_t ReferenceFold(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

// Whether units [from, to) of buffer all still hold the guard.
inline bool GuardIntact(const wchar_t* buffer, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        if (buffer[i] != kGuardUnit) return false;
    return true;
}

inline bool GuardIntact(const unsigned char* buffer, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        if (buffer[i] != kGuardByte) return false;
    return true;
}
