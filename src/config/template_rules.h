// Byte rules of template generation: the size limits, the output name, and the expansion of the
// install-folder token in one pass over the template's own bytes, with no wider copy of them.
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

// Templates of this many bytes or more are not generated: from about here on the bytes and the
// output's buffer no longer fit the address space of a 32-bit process.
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

// One template's expansion: the n bytes read, which are never written to, and the output built
// from them. Until the first token the output is the start of the bytes themselves; from there on
// it is a buffer of its own.
struct TemplateText {
    const unsigned char* Bytes;
    size_t Length;          // n
    size_t Next;            // the first byte not yet taken
    unsigned char* Output;  // null while the output is Bytes[0, Written)
    size_t Capacity;        // of Output
    size_t Written;
    uint64_t Limit;  // the longest output: 4 x n + 7
    int Moves;       // buffers taken so far
};

// Bytes of the output buffer taken at the first token of a template of n bytes: the bytes and half
// as many again for the tokens to grow into. An output that outgrows it moves once more, to a
// buffer of exactly its size.
uint64_t TemplateOutputCapacity(uint64_t n);

// The n bytes at bytes as a text to expand (bytes may be null when n is 0).
void StartTemplateText(TemplateText* text, const unsigned char* bytes, size_t n);

// Where the output's buffers come from. Allocate gives a block of that many bytes or null;
// Release frees one that Allocate gave.
struct TemplateMemory {
    void* Context;
    unsigned char* (*Allocate)(void* context, size_t bytes);
    void (*Release)(void* context, unsigned char* block);
};

// Expands every token of the text in one pass over its bytes. Returns true when the template has
// an output: it is then at TemplateOutput(text), TemplateOutputLength(text) bytes. Returns false
// when it has none (see above) or no buffer could be had. Either way text->Output, when not null,
// is the caller's to release through memory.
bool ExpandTemplate(TemplateText* text, const InstallDirBytes& dir, const TemplateMemory& memory);

inline const unsigned char* TemplateOutput(const TemplateText& text) {
    return text.Output ? text.Output : text.Bytes;
}

inline size_t TemplateOutputLength(const TemplateText& text) {
    return text.Written;
}

// Cuts the NUL-terminated path (capacity units) at its last dot: "x.conf.template" becomes
// "x.conf". Returns false, leaving the path unchanged, when it holds no dot or no NUL.
bool CutAtLastDot(wchar_t* path, size_t capacity);
