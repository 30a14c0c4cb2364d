// The true/false forms of options.ini. Pure: no <windows.h>.
#pragma once

// 1 when value equals "true" with only A-Z folded to a-z, else 0 (so "TRUE" and "tRuE" are
// true; "1", "yes", "on" and the empty text are false).
int ParseFlagText(const wchar_t* value);

// "true" for a non-zero flag, "false" for zero.
const wchar_t* FlagText(int value);
