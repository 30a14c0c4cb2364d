#include "config/template_rules.h"

#include <string.h>

namespace {

constexpr uint64_t kLimitFactor = 4;
constexpr uint64_t kLimitSlack = 7;
constexpr uint32_t kLatin1Max = 0xFF;

constexpr unsigned char kToken[] = {'%', 'Z', 'O', 'R', 'B', 'L', '%'};
constexpr size_t kTokenLength = sizeof(kToken);
constexpr unsigned char kTokenStart = '%';

constexpr uint32_t kLowBits = 0x01010101u;
constexpr uint32_t kHighBits = 0x80808080u;
constexpr uint32_t kTokenStartInEveryByte = 0x25252525u;
static_assert(kTokenStart == 0x25, "the token starts with '%'");

// Where the processor has SSE2 (every x86-64 one; a 32-bit x86 one is asked when the program
// starts), the text is looked through and copied 16 bytes at a time, written with the vector
// extensions that GCC and Clang share so that no platform header is needed. Elsewhere, and for
// the last bytes, the plain loops below do it.
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define ZORBEL_TEMPLATE_LANES 1

typedef char Lanes __attribute__((vector_size(16)));
constexpr size_t kLaneBytes = sizeof(Lanes);

#if defined(__x86_64__)
constexpr bool kHasLanes = true;
#else
// CPUID leaf 1: bit 26 of EDX is SSE2 (every processor that runs an i686 build has CPUID). Asked
// once, when the program starts: in a virtual machine the instruction is slow.
bool ProcessorHasLanes() {
    unsigned leaf = 1;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    __asm__("cpuid" : "+a"(leaf), "=b"(ebx), "+c"(ecx), "=d"(edx));
    return ((edx >> 26) & 1) != 0;
}
const bool kHasLanes = ProcessorHasLanes();
#endif

// The first '%' or zero byte in the whole blocks of 16 bytes from p on, or where the rest
// (shorter than a block) begins.
__attribute__((target("sse2"))) const unsigned char* FindStopInLanes(const unsigned char* p,
                                                                     const unsigned char* end) {
    const Lanes zero = {};
    Lanes percent;
    memset(&percent, kTokenStart, sizeof(percent));
    while (static_cast<size_t>(end - p) >= kLaneBytes) {
        Lanes lanes;
        memcpy(&lanes, p, sizeof(lanes));
        // One bit for each byte that is zero or '%'.
        const int stops =
            __builtin_ia32_pmovmskb128(static_cast<Lanes>((lanes == zero) | (lanes == percent)));
        if (stops != 0) return p + __builtin_ctz(static_cast<unsigned>(stops));
        p += kLaneBytes;
    }
    return p;
}

// n >= 16 bytes: whole blocks, then the last 16 bytes (which may overlap the block before).
__attribute__((target("sse2"))) void CopyInLanes(unsigned char* to, const unsigned char* from, size_t n) {
    Lanes lanes;
    for (size_t at = 0; n - at > kLaneBytes; at += kLaneBytes) {
        memcpy(&lanes, from + at, sizeof(lanes));
        memcpy(to + at, &lanes, sizeof(lanes));
    }
    memcpy(&lanes, from + n - kLaneBytes, sizeof(lanes));
    memcpy(to + n - kLaneBytes, &lanes, sizeof(lanes));
}
#endif

// The first '%' or zero byte in [p, end), or end. After the blocks of 16 (where there are lanes),
// eight bytes at a time while they hold neither: (w - 0x01..01) & ~w has the high bit of a byte
// set where that byte of w is zero (the lowest such byte at least), and w ^ 0x25..25 is zero where
// w holds '%'. Written out in the loop, which the size-optimised build would otherwise call for
// every word.
const unsigned char* FindTokenStartOrEnd(const unsigned char* p, const unsigned char* end) {
#ifdef ZORBEL_TEMPLATE_LANES
    if (kHasLanes) p = FindStopInLanes(p, end);
#endif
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

// n bytes from one block to another. A piece is often a line or the install folder: memcpy of so
// few bytes costs more than the bytes themselves in the size-optimised build.
void CopyBytes(unsigned char* to, const unsigned char* from, size_t n) {
#ifdef ZORBEL_TEMPLATE_LANES
    if (kHasLanes && n >= kLaneBytes) {
        CopyInLanes(to, from, n);
        return;
    }
#endif
    memcpy(to, from, n);
}

// The token's seven bytes as two words of four, the second from its fourth byte on: compared
// without a call.
bool TokenAt(const unsigned char* p, const unsigned char* end) {
    if (static_cast<size_t>(end - p) < kTokenLength) return false;
    uint32_t head;
    uint32_t tail;
    uint32_t tokenHead;
    uint32_t tokenTail;
    memcpy(&head, p, sizeof(head));
    memcpy(&tail, p + kTokenLength - sizeof(tail), sizeof(tail));
    memcpy(&tokenHead, kToken, sizeof(tokenHead));
    memcpy(&tokenTail, kToken + kTokenLength - sizeof(tokenTail), sizeof(tokenTail));
    return head == tokenHead && tail == tokenTail;
}

// Bytes of the text a token at p takes: the token and the byte after it, when the text goes on.
size_t TokenConsumes(const unsigned char* p, const unsigned char* end) {
    return (static_cast<size_t>(end - p) > kTokenLength && p[kTokenLength] != 0) ? kTokenLength + 1
                                                                                 : kTokenLength;
}

// The first token in [p, end) before the text's end (its first zero byte), or that end: a '%'
// that does not begin a token is text like any other byte. *atToken says which it is.
const unsigned char* FindTokenOrEnd(const unsigned char* p, const unsigned char* end, bool* atToken) {
    for (;;) {
        p = FindTokenStartOrEnd(p, end);
        if (p == end || *p == 0) {
            *atToken = false;
            return p;
        }
        if (TokenAt(p, end)) {
            *atToken = true;
            return p;
        }
        p++;
    }
}

// The length of the output that the text from p on gives.
uint64_t OutputLengthOf(const unsigned char* p, const unsigned char* end, size_t dirLength) {
    uint64_t length = 0;
    for (;;) {
        bool atToken = false;
        const unsigned char* stop = FindTokenOrEnd(p, end, &atToken);
        length += static_cast<uint64_t>(stop - p);
        if (!atToken) return length;
        length += dirLength;
        p = stop + TokenConsumes(stop, end);
    }
}

// The output's pieces on their way to the sink, gathered in the buffer and handed on a whole
// buffer at a time: so every piece but the last starts and ends at a multiple of the buffer's
// size, which a file takes in whole pages (a file written in pieces that end inside a page takes
// each one measurably slower, and is slower to move too).
struct Pieces {
    const TemplateMemory& Memory;
    const TemplateSink& Sink;
    size_t Wanted;  // the buffer's size, once it is taken
    unsigned char* Buffer;
    size_t Capacity;  // of Buffer: 0 while there is none
    size_t Gathered;
    bool Asked;  // the buffer was asked for (there is none when memory had none to give)
};

bool Flush(Pieces* pieces) {
    if (pieces->Gathered == 0) return true;
    const size_t n = pieces->Gathered;
    pieces->Gathered = 0;
    return pieces->Sink.Write(pieces->Sink.Context, pieces->Buffer, n);
}

// Takes n bytes at bytes (which stay valid until the expansion returns) into the output.
bool Put(Pieces* pieces, const unsigned char* bytes, size_t n) {
    if (n == 0) return true;
    if (!pieces->Asked) {
        pieces->Asked = true;
        if (pieces->Wanted > 0)
            pieces->Buffer = pieces->Memory.Allocate(pieces->Memory.Context, pieces->Wanted);
        pieces->Capacity = pieces->Buffer ? pieces->Wanted : 0;
    }
    while (n > 0) {
        // A full buffer goes out only once more bytes come: so an output that fits the buffer
        // whole is handed on at its end, after its length is known to be allowed.
        if (pieces->Gathered == pieces->Capacity && !Flush(pieces)) return false;
        if (pieces->Gathered == 0 && n > pieces->Capacity) {
            // Whole buffers of it straight from where the bytes lie, without a copy (all of it
            // when there is no buffer).
            const size_t whole = pieces->Capacity == 0 ? n : n - n % pieces->Capacity;
            if (!pieces->Sink.Write(pieces->Sink.Context, bytes, whole)) return false;
            bytes += whole;
            n -= whole;
            continue;
        }
        const size_t room = pieces->Capacity - pieces->Gathered;
        const size_t taken = n < room ? n : room;
        CopyBytes(pieces->Buffer + pieces->Gathered, bytes, taken);
        pieces->Gathered += taken;
        bytes += taken;
        n -= taken;
    }
    return true;
}

// Whether the text up to its end holds a token.
bool HoldsToken(const unsigned char* p, const unsigned char* end) {
    bool atToken = false;
    FindTokenOrEnd(p, end, &atToken);
    return atToken;
}

int Expand(TemplateText* text, const InstallDirBytes& dir, Pieces* pieces) {
    const unsigned char* const end = text->Bytes + text->Length;
    for (;;) {
        const unsigned char* next = text->Bytes + text->Next;
        bool atToken = false;
        const unsigned char* stop = FindTokenOrEnd(next, end, &atToken);
        // Up to the token or the end, the template's own bytes; then the install folder in the
        // token's place.
        const size_t run = static_cast<size_t>(stop - next);
        const size_t inserted = atToken ? dir.Length : 0;
        if (text->Written + run + inserted > text->Limit) return TemplateTooLong;
        // The position moves on before the pieces go out, so that a refused piece leaves it where
        // the rest of the text begins.
        text->Next += run + (atToken ? TokenConsumes(stop, end) : 0);
        text->Written += run + inserted;
        if (!atToken) {
            // The last run goes out as it stands when nothing waits before it: so the text of a
            // template without a token is never copied.
            const bool handed = pieces->Gathered == 0
                                    ? run == 0 || pieces->Sink.Write(pieces->Sink.Context, next, run)
                                    : Put(pieces, next, run) && Flush(pieces);
            return handed ? TemplateExpanded : TemplateSinkRefused;
        }
        if (!Put(pieces, next, run) || !Put(pieces, dir.Bytes, dir.Length)) return TemplateSinkRefused;
    }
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

void StartTemplateText(TemplateText* text, const unsigned char* bytes, size_t n) {
    text->Bytes = bytes;
    text->Length = n;
    text->Next = 0;
    text->Written = 0;
    text->Limit = kLimitFactor * n + kLimitSlack;
}

int ExpandTemplate(TemplateText* text, const InstallDirBytes& dir, size_t bufferBytes,
                   const TemplateMemory& memory, const TemplateSink& sink) {
    // Decided before any piece goes out: without a Latin-1 form the folder cannot take a token's
    // place, and a template with a token then has no output at all.
    if (!dir.Latin1 && HoldsToken(text->Bytes + text->Next, text->Bytes + text->Length))
        return TemplateBeyondLatin1;
    // No output is longer than the limit: a buffer of that size already holds the whole of one.
    const uint64_t wanted = text->Limit < bufferBytes ? text->Limit : bufferBytes;
    Pieces pieces = {memory, sink, static_cast<size_t>(wanted), nullptr, 0, 0, false};
    const int result = Expand(text, dir, &pieces);
    if (pieces.Buffer) memory.Release(memory.Context, pieces.Buffer);
    return result;
}

bool TemplateHasOutput(const TemplateText& text, const InstallDirBytes& dir) {
    if (!dir.Latin1 && HoldsToken(text.Bytes + text.Next, text.Bytes + text.Length)) return false;
    return text.Written + OutputLengthOf(text.Bytes + text.Next, text.Bytes + text.Length, dir.Length) <=
           text.Limit;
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
