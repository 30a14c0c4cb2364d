// A server's command line split into its arguments, as the server's C runtime splits it. Pure: no
// <windows.h>.
#pragma once

#include <stddef.h>

// Splits off the next argument of a command line by the rules of CommandLineToArgvW (quotes,
// backslashes before a quote). Gives false at the end. *at moves past it. An argument longer than
// capacity - 1 is cut.
bool NextArgument(const wchar_t** at, wchar_t* out, size_t capacity);
