// Byte and unit rules of template generation: Latin-1 widening and narrowing, the output name,
// and the sizes of the buffers one template passes through. Pure: no <windows.h>.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Templates of this many bytes or more are not generated: from about here on the buffers below
// no longer fit the 32-bit sizes of the heap.
constexpr uint64_t kTemplateSizeLimit = 512ull * 1024 * 1024;

// Bytes asked of the read beyond the size the file reported (the file may have grown).
constexpr uint64_t kReadSlackBytes = 2;

// True when a template of size bytes may be generated.
bool TemplateSizeAllowed(uint64_t size);

// Bytes asked of the read: size + 2.
uint64_t ReadRequestBytes(uint64_t size);

// Bytes of the buffer the template is read into: 2 x size + 4, so that the read of size + 2
// bytes always leaves zero bytes behind it.
uint64_t ReadBufferBytes(uint64_t size);

// Units of the widened text for n bytes read: 4 x n + 8. The widened bytes take at most n of them;
// the rest is room for the expanded tokens and the NUL.
uint64_t WidenedCapacityUnits(uint64_t n);

// Bytes of the narrowed buffer for an expanded text of length units: 2 x length.
uint64_t NarrowedBufferBytes(uint64_t length);

// A 64-bit byte count as an allocation size of this process. False when it does not fit size_t.
bool ToAllocationSize(uint64_t bytes, size_t* allocationSize);

// Widens bytes[0..n) into dst (dstCapacity units, NUL included), each byte b becoming the unit b.
// The first zero byte ends the text: it and everything after it are dropped. Never writes more
// than dstCapacity units; a text that does not fit is cut to dstCapacity - 1 units. Returns the
// number of units written before the NUL (0 when dstCapacity is 0, and then nothing is written).
size_t WidenLatin1(const unsigned char* bytes, size_t n, wchar_t* dst, size_t dstCapacity);

// True when every one of the length units is at most U+00FF, so that the text can be narrowed.
bool CanNarrowLatin1(const wchar_t* text, size_t length);

// Narrows text[0..length) into dst, each unit becoming the byte of the same value. Returns false,
// writing nothing, when a unit is above U+00FF or dstCapacity (bytes) is less than length.
bool NarrowLatin1(const wchar_t* text, size_t length, unsigned char* dst, size_t dstCapacity);

// Cuts the NUL-terminated path (capacity units) at its last dot: "x.conf.template" becomes
// "x.conf". Returns false, leaving the path unchanged, when it holds no dot or no NUL.
bool CutAtLastDot(wchar_t* path, size_t capacity);
