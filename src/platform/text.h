// Bounded text helpers over NUL-terminated wide strings. Every function takes the capacity of
// its destination in units, the NUL included, and never writes past it. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

// Capacity of a text buffer in units: 259 units of text and the NUL.
constexpr size_t kTextCapacity = 260;

// Capacity of a text loaded from the string table (menu items, tips, formats, captions): 149
// units and the NUL. Every string of the table is far shorter.
constexpr size_t kShortTextCapacity = 150;

template <typename T, size_t N>
constexpr size_t CountOf(T (&)[N]) {
    return N;
}

// Length of s, but never more than cap (a text without a NUL in its first cap units has length cap).
size_t TextLength(const wchar_t* s, size_t cap);

// Copies src into dst, cut to cap - 1 units. Returns 1 when the whole text fit, 0 when it was cut.
int CopyText(wchar_t* dst, size_t cap, const wchar_t* src);

// Appends src to the text in dst, cut to cap - 1 units in all. Returns 1 when it all fit, 0 when cut.
int AppendText(wchar_t* dst, size_t cap, const wchar_t* src);

// Copies text into dst (capacity units, the NUL included), cut to at most units units and never
// between the two halves of a surrogate pair.
void CopyCut(wchar_t* dst, size_t capacity, const wchar_t* text, size_t units);
// Appends text to dst (capacity units), cut as CopyCut cuts.
void AppendCut(wchar_t* dst, size_t capacity, const wchar_t* text, size_t units);

// Lower-cases A-Z only; every other unit stays.
inline wchar_t FoldAsciiCase(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// 1 when the first prefixLength units of text equal those of prefix with A-Z folded to a-z, every
// other unit compared exactly. Where text ends, its NUL differs from the unit of prefix, so a
// shorter text gives 0 and is never read past its end.
int StartsWithFoldingAscii(const wchar_t* text, const wchar_t* prefix, size_t prefixLength);

// 1 when a and b are the same text (same length) with A-Z folded to a-z, every other unit exact.
int EqualsFoldingAscii(const wchar_t* a, const wchar_t* b);

// 1 when the length units of text are word (NUL-terminated) with A-Z folded to a-z, every other
// unit exact; text is not read past length.
int EqualsPartFoldingAscii(const wchar_t* text, size_t length, const wchar_t* word);

// Copies the first length units of src into dst and the NUL. Returns 1 when they fit; 0 when
// they did not, and then dst holds an empty text (nothing at all when cap is 0).
int CopyTextPart(wchar_t* dst, size_t cap, const wchar_t* src, size_t length);

// Index of the last occurrence of c in s, or -1.
long FindLastOf(const wchar_t* s, wchar_t c);

// Fills n units of dst with zero.
void ZeroText(wchar_t* dst, size_t n);

// Writes value in unsigned decimal, without leading zeros, and the NUL into dst. Returns 1 when
// it fit; 0 when it did not, and then dst holds an empty text (nothing at all when capacity is 0):
// a number is never shown cut short.
int FormatUnsigned(wchar_t* dst, size_t capacity, unsigned long value);
