#include "config/template_rules.h"

#include <string.h>

namespace {

constexpr uint64_t kGrowthDivisor = 2;
constexpr uint64_t kLimitFactor = 4;
constexpr uint64_t kLimitSlack = 7;
constexpr uint32_t kLatin1Max = 0xFF;
// The output takes a buffer at its first token, and an exact one if it outgrows that: no more.
constexpr int kMostMoves = 2;

constexpr unsigned char kToken[] = {'%', 'Z', 'O', 'R', 'B', 'L', '%'};
constexpr size_t kTokenLength = sizeof(kToken);
constexpr unsigned char kTokenStart = '%';

constexpr uint32_t kLowBits = 0x01010101u;
constexpr uint32_t kHighBits = 0x80808080u;
constexpr uint32_t kTokenStartInEveryByte = 0x25252525u;
static_assert(kTokenStart == 0x25, "the token starts with '%'");

// The first '%' or zero byte in [p, end), or end. Eight bytes at a time while they hold neither:
// (w - 0x01..01) & ~w has the high bit of a byte set where that byte of w is zero (the lowest
// such byte at least), and w ^ 0x25..25 is zero where w holds '%'. Written out in the loop, which
// the size-optimised build would otherwise call for every word.
const unsigned char* FindTokenStartOrEnd(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        uint32_t low;
        uint32_t high;
        memcpy(&low, p, sizeof(low));
        memcpy(&high, p + 4, sizeof(high));
        const uint32_t lowPercent = low ^ kTokenStartInEveryByte;
        const uint32_t highPercent = high ^ kTokenStartInEveryByte;
        const uint32_t stops = ((low - kLowBits) & ~low) | ((lowPercent - kLowBits) & ~lowPercent) |
                               ((high - kLowBits) & ~high) | ((highPercent - kLowBits) & ~highPercent);
        if ((stops & kHighBits) != 0) break;
        p += 8;
    }
    while (p < end && *p != kTokenStart && *p != 0) p++;
    return p;
}

bool TokenAt(const unsigned char* p, const unsigned char* end) {
    return static_cast<size_t>(end - p) >= kTokenLength && memcmp(p, kToken, kTokenLength) == 0;
}

// Bytes of the text a token at p takes: the token and the byte after it, when the text goes on.
size_t TokenConsumes(const unsigned char* p, const unsigned char* end) {
    return (static_cast<size_t>(end - p) > kTokenLength && p[kTokenLength] != 0) ? kTokenLength + 1
                                                                                 : kTokenLength;
}

// The length of the output that the text from p on gives.
uint64_t OutputLengthOf(const unsigned char* p, const unsigned char* end, size_t dirLength) {
    uint64_t length = 0;
    for (;;) {
        const unsigned char* stop = FindTokenStartOrEnd(p, end);
        length += static_cast<uint64_t>(stop - p);
        p = stop;
        if (p == end || *p == 0) return length;
        if (TokenAt(p, end)) {
            length += dirLength;
            p += TokenConsumes(p, end);
        } else {
            length++;
            p++;
        }
    }
}

// Makes room for more output bytes: at the first token the output so far moves into a buffer of
// its own; an output that outgrows that buffer moves into one of exactly its final size, counted
// from the text's position. False when the template then has no output or no buffer is had.
bool MakeRoom(TemplateText* text, size_t more, const InstallDirBytes& dir, const TemplateMemory& memory) {
    if (text->Output && text->Written + more <= text->Capacity) return true;
    if (text->Moves == kMostMoves) return false;
    uint64_t capacity = TemplateOutputCapacity(text->Length);
    if (text->Output || capacity < text->Written + more) {
        capacity =
            text->Written + OutputLengthOf(text->Bytes + text->Next, text->Bytes + text->Length, dir.Length);
        if (capacity > text->Limit) return false;
    }
    size_t bytes = 0;
    if (!ToAllocationSize(capacity, &bytes)) return false;
    unsigned char* block = memory.Allocate(memory.Context, bytes);
    if (!block) return false;
    if (text->Written > 0) memcpy(block, TemplateOutput(*text), text->Written);
    if (text->Output) memory.Release(memory.Context, text->Output);
    text->Output = block;
    text->Capacity = bytes;
    text->Moves++;
    return true;
}

}  // namespace

bool TemplateSizeAllowed(uint64_t size) {
    return size < kTemplateSizeLimit;
}

uint64_t ReadRequestBytes(uint64_t size) {
    return size + kReadSlackBytes;
}

bool ToAllocationSize(uint64_t bytes, size_t* allocationSize) {
    if (bytes > static_cast<uint64_t>(static_cast<size_t>(-1))) return false;
    *allocationSize = static_cast<size_t>(bytes);
    return true;
}

void MakeInstallDirBytes(const wchar_t* installDir, InstallDirBytes* dir) {
    dir->Length = 0;
    dir->Latin1 = true;
    while (dir->Length < kInstallDirCapacity && installDir[dir->Length] != 0) {
        // Through uint32_t, so that a signed 32-bit wchar_t with a negative value counts as too large.
        const uint32_t unit = static_cast<uint32_t>(installDir[dir->Length]);
        if (unit > kLatin1Max) dir->Latin1 = false;
        dir->Bytes[dir->Length++] = static_cast<unsigned char>(unit);
    }
}

uint64_t TemplateOutputCapacity(uint64_t n) {
    return n + n / kGrowthDivisor;
}

void StartTemplateText(TemplateText* text, const unsigned char* bytes, size_t n) {
    text->Bytes = bytes;
    text->Length = n;
    text->Next = 0;
    text->Output = nullptr;
    text->Capacity = 0;
    text->Written = 0;
    text->Limit = kLimitFactor * n + kLimitSlack;
    text->Moves = 0;
}

bool ExpandTemplate(TemplateText* text, const InstallDirBytes& dir, const TemplateMemory& memory) {
    const unsigned char* const end = text->Bytes + text->Length;
    for (;;) {
        const unsigned char* next = text->Bytes + text->Next;
        const unsigned char* stop = FindTokenStartOrEnd(next, end);
        // Up to the next '%', plain bytes: they stay where they are until the first token.
        const size_t span = static_cast<size_t>(stop - next);
        if (text->Output) {
            if (!MakeRoom(text, span, dir, memory)) return false;
            memcpy(text->Output + text->Written, next, span);
        }
        text->Written += span;
        text->Next += span;
        if (stop == end || *stop == 0) return text->Written <= text->Limit;

        if (!TokenAt(stop, end)) {
            if (text->Output) {
                if (!MakeRoom(text, 1, dir, memory)) return false;
                text->Output[text->Written] = kTokenStart;
            }
            text->Written++;
            text->Next++;
            continue;
        }
        // A token: the install folder must have a Latin-1 form, and the output a buffer of its own.
        if (!dir.Latin1 || !MakeRoom(text, dir.Length, dir, memory)) return false;
        memcpy(text->Output + text->Written, dir.Bytes, dir.Length);
        text->Written += dir.Length;
        text->Next += TokenConsumes(stop, end);
    }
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
