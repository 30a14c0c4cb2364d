// Byte rules of template generation: the size limits, the output name, and the expansion of the
// install-folder token in one pass over the template's own bytes, with no wider copy of them and
// no whole copy of the output, which goes out in pieces through one small buffer.
// Pure: no <windows.h>.
//
// The output is the template's bytes up to its first zero byte, with each token ("%ZORBL%") and
// the byte after it (when there is one before that end) replaced by the install folder, each of
// its units as the byte of its own value. A template has no output when it holds a token while
// the install folder holds a unit above U+00FF, or when its output would be longer than
// 4 x n + 7 bytes, n being the number of bytes read.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Templates of this many bytes or more are not generated: from about here on a view of the bytes
// (or their copy) no longer surely fits the address space of a 32-bit process.
constexpr uint64_t kTemplateSizeLimit = 512ull * 1024 * 1024;

// Bytes asked of the read beyond the size the file reported (the file may have grown).
constexpr uint64_t kReadSlackBytes = 2;

// Units of the install folder that a token can put into the output.
constexpr size_t kInstallDirCapacity = 260;

// True when a template of size bytes may be generated.
bool TemplateSizeAllowed(uint64_t size);

// Bytes asked of the read: size + 2.
uint64_t ReadRequestBytes(uint64_t size);

// A 64-bit byte count as an allocation size of this process. False when it does not fit size_t.
bool ToAllocationSize(uint64_t bytes, size_t* allocationSize);

// The install folder as the bytes a token puts into the output.
struct InstallDirBytes {
    unsigned char Bytes[kInstallDirCapacity];
    size_t Length;
    bool Latin1;  // false when a unit is above U+00FF: then Bytes is not to be used
};

// The bytes of the NUL-terminated install folder (at most kInstallDirCapacity units are looked at).
void MakeInstallDirBytes(const wchar_t* installDir, InstallDirBytes* dir);

// Bytes of the buffer in which the generation gathers the output's pieces (the template's runs and
// the install folder) before it hands them on, whatever the template's size. A multiple of the
// page size; beyond 64 KiB a heap block is no longer kept for the next use, and each use pays for
// fresh pages.
constexpr size_t kTemplateBufferBytes = 64 * 1024;

// Where the expansion's buffer comes from. Allocate gives a block of that many bytes or null;
// Release frees one that Allocate gave.
struct TemplateMemory {
    void* Context;
    unsigned char* (*Allocate)(void* context, size_t bytes);
    void (*Release)(void* context, unsigned char* block);
};

// Where the output goes, piece by piece and in order. Write takes n bytes (n > 0: a full buffer,
// whole buffers of a run of the template's own bytes, or the output's last piece, so n stays below
// 4 GiB) and gives false when it could not take all of them: the expansion then stops.
struct TemplateSink {
    void* Context;
    bool (*Write)(void* context, const unsigned char* bytes, size_t n);
};

// One template's expansion: the n bytes read, which are never written to, and how far the
// output has come.
struct TemplateText {
    const unsigned char* Bytes;
    size_t Length;     // n
    size_t Next;       // the first byte not yet taken
    uint64_t Written;  // output bytes that the bytes before Next give (handed on or still gathered)
    uint64_t Limit;    // the longest output: 4 x n + 7
};

// The n bytes at bytes as a text to expand (bytes may be null when n is 0).
void StartTemplateText(TemplateText* text, const unsigned char* bytes, size_t n);

// How an expansion ended.
enum TemplateExpansion {
    // The whole output went to the sink.
    TemplateExpanded = 0,
    // The template has no output: it would be longer than 4 x n + 7 bytes. The pieces already
    // handed on are the start of a text that is never to be used. When the whole longest output
    // fits the buffer (4 x n + 7 bytes at most kTemplateBufferBytes) the sink has had none.
    TemplateTooLong = 1,
    // The template has no output: it holds a token, and the install folder a unit above U+00FF.
    // Decided before the sink gets a byte.
    TemplateBeyondLatin1 = 2,
    // The sink refused a piece. TemplateHasOutput says whether the template has an output all
    // the same.
    TemplateSinkRefused = 3,
};

// Expands every token of the text in one pass over its bytes, handing the output on to sink a
// whole buffer at a time (so every piece but the last starts and ends at a multiple of the
// buffer's size), through one buffer of min(bufferBytes, 4 x n + 7) bytes taken through memory at
// the first piece to be gathered and released before returning. A template without a token takes
// none: its text goes out as it stands, in one piece. Whole buffers of a longer run of the
// template's own bytes go out as they stand, without a copy. When no buffer can be had, every
// piece goes out by itself. Returns a TemplateExpansion.
int ExpandTemplate(TemplateText* text, const InstallDirBytes& dir, size_t bufferBytes,
                   const TemplateMemory& memory, const TemplateSink& sink);

// After an expansion that the sink stopped: whether the whole template has an output, counted
// from where it stopped.
bool TemplateHasOutput(const TemplateText& text, const InstallDirBytes& dir);

// Cuts the NUL-terminated path (capacity units) at its last dot: "x.conf.template" becomes
// "x.conf". Returns false, leaving the path unchanged, when it holds no dot or no NUL.
bool CutAtLastDot(wchar_t* path, size_t capacity);
