/*
 * Copies, joins, compares and formats wide text in buffers the caller owns, with no allocation and
 * no shared state. Copying is built on appending, and the cutting append on the cutting copy, so
 * each pair shares one rule for where text ends.
 */
#include "platform/text.h"

size_t TextLength(const wchar_t* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n] != 0) n++;
    return n;
}

int CopyText(wchar_t* dst, size_t cap, const wchar_t* src) {
    if (cap == 0) return 0;
    // Emptying dst first makes the append start at 0; src must therefore not be dst itself.
    dst[0] = 0;
    return AppendText(dst, cap, src);
}

int AppendText(wchar_t* dst, size_t cap, const wchar_t* src) {
    if (cap == 0) return 0;
    size_t n = TextLength(dst, cap);
    if (n == cap) {  // no NUL inside: terminate what is there
        dst[cap - 1] = 0;
        return 0;
    }
    // One unit stays free for the NUL: with cap 4 and "ab" in dst, appending "cd" adds only the c
    // and gives 0.
    size_t i = 0;
    while (src[i] != 0 && n + 1 < cap) dst[n++] = src[i++];
    dst[n] = 0;
    return src[i] == 0 ? 1 : 0;
}

int StartsWithFoldingAscii(const wchar_t* text, const wchar_t* prefix, size_t prefixLength) {
    for (size_t i = 0; i < prefixLength; i++)
        if (FoldAsciiCase(text[i]) != FoldAsciiCase(prefix[i])) return 0;
    return 1;
}

int EqualsFoldingAscii(const wchar_t* a, const wchar_t* b) {
    for (size_t i = 0;; i++) {
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return 0;
        // The units are equal here, so a NUL in a is one in b too.
        if (a[i] == 0) return 1;
    }
}

long FindLastOf(const wchar_t* s, wchar_t c) {
    long last = -1;
    for (long i = 0; s[i] != 0; i++)
        if (s[i] == c) last = i;
    return last;
}

void ZeroText(wchar_t* dst, size_t n) {
    for (size_t i = 0; i < n; i++) dst[i] = 0;
}

int FormatUnsigned(wchar_t* dst, size_t capacity, unsigned long value) {
    if (capacity == 0) return 0;
    // Digits are counted first because they are written from the last to the first; 305 has 3 and
    // needs capacity 4.
    size_t length = 1;
    for (unsigned long rest = value / 10; rest != 0; rest /= 10) length++;
    if (length >= capacity) {
        dst[0] = 0;
        return 0;
    }
    dst[length] = 0;
    do {
        dst[--length] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return 1;
}

int EqualsPartFoldingAscii(const wchar_t* text, size_t length, const wchar_t* word) {
    size_t i = 0;
    for (; i < length; i++)
        if (word[i] == 0 || FoldAsciiCase(text[i]) != FoldAsciiCase(word[i])) return 0;
    // A longer word fails here: "err" is not "error".
    return word[i] == 0;
}

int CopyTextPart(wchar_t* dst, size_t cap, const wchar_t* src, size_t length) {
    if (cap == 0) return 0;
    if (length >= cap) {
        dst[0] = 0;
        return 0;
    }
    for (size_t i = 0; i < length; i++) dst[i] = src[i];
    dst[length] = 0;
    return 1;
}

void CopyCut(wchar_t* dst, size_t capacity, const wchar_t* text, size_t units) {
    if (capacity == 0) return;
    if (units > capacity - 1) units = capacity - 1;
    // The unit after the cut is read too, so text must be readable there unless its NUL comes
    // sooner.
    size_t n = 0;
    while (n < units && text[n] != 0) n++;
    // A high surrogate whose low half would be cut off goes with it.
    if (n > 0 && text[n] != 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) n--;
    for (size_t i = 0; i < n; i++) dst[i] = text[i];
    dst[n] = 0;
}

void AppendCut(wchar_t* dst, size_t capacity, const wchar_t* text, size_t units) {
    const size_t used = TextLength(dst, capacity);
    // Also covers capacity 0; a dst without a NUL stays unchanged.
    if (used >= capacity) return;
    CopyCut(dst + used, capacity - used, text, units);
}
