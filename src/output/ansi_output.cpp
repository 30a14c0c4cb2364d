#include "output/ansi_output.h"

#include "platform/win.h"

size_t DecodeAnsiOutput(unsigned int codePage, const char* bytes, size_t count, wchar_t* out, size_t capacity) {
    if (count == 0 || count > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return 0;
    const int units =
        MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), out, static_cast<int>(capacity));
    return units > 0 ? static_cast<size_t>(units) : 0;
}
