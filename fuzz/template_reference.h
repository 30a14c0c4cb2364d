// Template generation as it was before it worked on the template's bytes in place: the bytes
// widened into 4 x n + 8 UTF-16 units, the token expanded within that capacity through a scratch
// copy, the text narrowed back to bytes. Kept to compare the generation against.
#pragma once

#include <stddef.h>

#include <string>

// The output of a template of which n bytes were read, with the install folder installDir
// (NUL-terminated). False when the template has no output (its expansion does not fit, or it
// cannot be narrowed).
bool ReferenceTemplateOutput(const unsigned char* bytes, size_t n, const wchar_t* installDir,
                             std::string* output);
