#include "config/template_rules.h"

namespace {

constexpr uint64_t kReadBufferFactor = 2;
constexpr uint64_t kReadBufferSlack = 4;
constexpr uint64_t kWidenedFactor = 4;
constexpr uint64_t kWidenedSlack = 8;
constexpr uint64_t kNarrowedFactor = 2;
constexpr uint32_t kLatin1Max = 0xFF;

}  // namespace

bool TemplateSizeAllowed(uint64_t size) {
    return size < kTemplateSizeLimit;
}

uint64_t ReadRequestBytes(uint64_t size) {
    return size + kReadSlackBytes;
}

uint64_t ReadBufferBytes(uint64_t size) {
    return kReadBufferFactor * size + kReadBufferSlack;
}

uint64_t WidenedCapacityUnits(uint64_t n) {
    return kWidenedFactor * n + kWidenedSlack;
}

uint64_t NarrowedBufferBytes(uint64_t length) {
    return kNarrowedFactor * length;
}

bool ToAllocationSize(uint64_t bytes, size_t* allocationSize) {
    if (bytes > static_cast<uint64_t>(static_cast<size_t>(-1))) return false;
    *allocationSize = static_cast<size_t>(bytes);
    return true;
}

size_t WidenLatin1(const unsigned char* bytes, size_t n, wchar_t* dst, size_t dstCapacity) {
    if (dstCapacity == 0) return 0;
    size_t out = 0;
    while (out < n && out + 1 < dstCapacity && bytes[out] != 0) {
        dst[out] = static_cast<wchar_t>(bytes[out]);
        out++;
    }
    dst[out] = 0;
    return out;
}

bool CanNarrowLatin1(const wchar_t* text, size_t length) {
    // Through uint32_t, so that a signed 32-bit wchar_t with a negative value counts as too large.
    for (size_t i = 0; i < length; i++)
        if (static_cast<uint32_t>(text[i]) > kLatin1Max) return false;
    return true;
}

bool NarrowLatin1(const wchar_t* text, size_t length, unsigned char* dst, size_t dstCapacity) {
    if (dstCapacity < length || !CanNarrowLatin1(text, length)) return false;
    for (size_t i = 0; i < length; i++) dst[i] = static_cast<unsigned char>(text[i]);
    return true;
}

bool CutAtLastDot(wchar_t* path, size_t capacity) {
    size_t dot = capacity;
    size_t i = 0;
    for (; i < capacity && path[i] != 0; i++)
        if (path[i] == L'.') dot = i;
    if (i == capacity || dot == capacity) return false;
    path[dot] = 0;
    return true;
}
