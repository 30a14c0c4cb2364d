/*
 * Builds the expected template output in whole buffers. The bytes up to the first NUL are widened
 * one to one, the install folder token is expanded in place, and the result is narrowed back to
 * bytes. An expansion that does not fit or a unit above 0xFF gives false and leaves the output
 * string untouched.
 */
#include "template_reference.h"

#include <stdint.h>

#include <vector>

#include "config/token_rules.h"
#include "platform/text.h"

namespace {

constexpr uint64_t kWidenedFactor = 4;
constexpr uint64_t kWidenedSlack = 8;
constexpr uint32_t kLatin1Max = 0xFF;

// The room includes the closing NUL: 10 bytes read give 48 units, so at most 47 of output.
uint64_t WidenedCapacityUnits(uint64_t n) {
    return kWidenedFactor * n + kWidenedSlack;
}

size_t WidenLatin1(const unsigned char* bytes, size_t n, wchar_t* dst, size_t dstCapacity) {
    if (dstCapacity == 0) return 0;
    size_t out = 0;
    // The bound is tested before the byte is read, so n = 0 reads nothing.
    while (out < n && out + 1 < dstCapacity && bytes[out] != 0) {
        dst[out] = static_cast<wchar_t>(bytes[out]);
        out++;
    }
    dst[out] = 0;
    return out;
}

bool CanNarrowLatin1(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; i++)
        if (static_cast<uint32_t>(text[i]) > kLatin1Max) return false;
    return true;
}

bool NarrowLatin1(const wchar_t* text, size_t length, unsigned char* dst, size_t dstCapacity) {
    if (dstCapacity < length || !CanNarrowLatin1(text, length)) return false;
    for (size_t i = 0; i < length; i++) dst[i] = static_cast<unsigned char>(text[i]);
    return true;
}

// The expansion in place within capacity units, through a scratch copy; false (text unchanged)
// when the result would not fit.
bool ExpandInstallDir(wchar_t* text, size_t capacity, const wchar_t* installDir) {
    if (capacity == 0) return false;
    size_t length = TextLength(text, capacity);
    // No NUL within capacity, so there is no text end to expand up to.
    if (length == capacity) return false;
    if (!HasInstallDirToken(text, length)) return true;
    std::vector<wchar_t> scratch(capacity);
    long n = ExpandTokenInto(text, length, scratch.data(), capacity, installDir);
    if (n >= 0) {
        // Up to and including n, so that the NUL moves along with the text.
        for (long i = 0; i <= n; i++) text[i] = scratch[i];
    }
    return n >= 0;
}

}  // namespace

bool ReferenceTemplateOutput(const unsigned char* bytes, size_t n, const wchar_t* installDir,
                             std::string* output) {
    const size_t capacity = static_cast<size_t>(WidenedCapacityUnits(n));
    std::vector<wchar_t> text(capacity, 0);
    WidenLatin1(bytes, n, text.data(), capacity);
    if (!ExpandInstallDir(text.data(), capacity, installDir)) return false;
    const size_t length = TextLength(text.data(), capacity);
    // Widened bytes never exceed 0xFF, so only the expanded folder can fail here.
    if (!CanNarrowLatin1(text.data(), length)) return false;
    std::vector<unsigned char> narrowed(2 * length + 1, 0);
    NarrowLatin1(text.data(), length, narrowed.data(), length);
    output->assign(reinterpret_cast<const char*>(narrowed.data()), length);
    return true;
}
