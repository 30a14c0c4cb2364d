// Composition of the error box text. Pure: no <windows.h>.
#pragma once

#include <stddef.h>

// Capacity of the error box text: 599 characters and the NUL.
constexpr size_t kErrorTextCapacity = 600;

// Writes message, "\n\n" and "CODE: <code as signed decimal> - <systemText>" into out, cut to
// capacity - 1 characters. A null systemText counts as empty.
void ComposeErrorText(wchar_t* out, size_t capacity, const wchar_t* message, unsigned long code,
                      const wchar_t* systemText);

// Writes format with its first "%s" replaced by argument into out, cut to capacity - 1
// characters. Used for the configuration message, whose format comes from the string table.
void ComposeConfigMessage(wchar_t* out, size_t capacity, const wchar_t* format, const wchar_t* argument);
