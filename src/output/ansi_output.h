// A server's output in an ANSI code page (Apache writes so), turned into text.
#pragma once

#include <stddef.h>

// The system's conversion from an ANSI code page, as ReadStartOutput asks for it. Gives the
// units written to out (at most capacity), 0 when nothing could be converted.
size_t DecodeAnsiOutput(unsigned int codePage, const char* bytes, size_t count, wchar_t* out, size_t capacity);
