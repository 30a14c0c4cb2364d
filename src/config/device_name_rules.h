// The reserved DOS device names, which the platform opens as devices wherever they stand in a
// path: a file named COM1.template is the serial port, and its read may never return. Pure: no
// <windows.h>.
#pragma once

#include <stddef.h>

// True when the first length units of name (or fewer, up to a NUL) make a reserved device name:
// CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 and COM or LPT with a superscript 1, 2 or 3, in any
// case of A-Z, also with an extension ("aux.conf"), with trailing dots ("CON.") and with spaces
// before the end or the first dot ("COM1 ", "NUL .txt").
bool IsDeviceName(const wchar_t* name, size_t length);

// True when a template's file name or its output's name (the name cut at its last dot) is a
// reserved device name: the template is then neither read nor written. (Both are opened, so both
// are checked, although the part before the first dot names the same device in each.)
bool IsDeviceNamedTemplate(const wchar_t* templateName);
