#include "platform/texts.h"

#include "platform/module.h"
#include "platform/win.h"

namespace {

// Written once by the window's thread before any other thread exists; only read after that.
unsigned short gTextLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// The string table keeps its texts in blocks of sixteen: string id is text id % 16 of block
// id / 16 + 1, each text its length in units and then the units, without a NUL.
constexpr unsigned int kTextsPerBlock = 16;

}  // namespace

void SetTextLanguage(unsigned short language) {
    gTextLanguage = language;
}

unsigned short TextLanguage() {
    return gTextLanguage;
}

size_t LoadText(unsigned int id, wchar_t* buffer, size_t capacity) {
    if (capacity == 0) return 0;
    buffer[0] = 0;
    const HMODULE module = ProgramInstance();
    // The block's number is its resource name.
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / kTextsPerBlock + 1), gTextLanguage);
    if (!found) return 0;
    HGLOBAL loaded = LoadResource(module, found);
    const wchar_t* text = loaded ? static_cast<const wchar_t*>(LockResource(loaded)) : nullptr;
    if (!text) return 0;
    const wchar_t* end = text + SizeofResource(module, found) / sizeof(wchar_t);
    for (unsigned int i = 0; i < id % kTextsPerBlock; i++) {
        if (text >= end) return 0;
        text += 1 + static_cast<size_t>(*text);
    }
    if (text >= end) return 0;
    const size_t length = *text++;
    if (length > static_cast<size_t>(end - text)) return 0;
    // Not CopyCut: it looks at the unit after the cut, which lies past the block after its last text.
    size_t n = length;
    if (n >= capacity) {
        n = capacity - 1;
        // A high surrogate whose low half would be cut off goes with it.
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) n--;
    }
    for (size_t i = 0; i < n; i++) buffer[i] = text[i];
    buffer[n] = 0;
    return n;
}
