// The persisted settings and options.ini beside the executable, section "ZORBL".
#pragma once

#include "platform/text.h"

struct SettingsRecord {
    int AutoRun;  // run at logon (the options dialog's first check box)
    int AutoRunApache;  // start Apache when the program starts
    int AutoRunMySQL;  // start MySQL when the program starts
    wchar_t ApacheFilename[kTextCapacity];  // may hold the install-folder token; empty: not configured
    wchar_t ApacheArgs[kTextCapacity];
    wchar_t MySQLFilename[kTextCapacity];
    wchar_t MySQLArgs[kTextCapacity];
    wchar_t AutoOpen[kTextCapacity];  // opened by the shell at start-up, token never expanded
    int ApacheEnabled;  // derived by every load: ApacheFilename is not empty
    int MySQLEnabled;  // derived by every load: MySQLFilename is not empty
    int PrepareConfigFile;  // regenerate etc\*.template before every launch
};

extern SettingsRecord Settings;  // global, lives for the whole run

// Reads options.ini into Settings and derives ApacheEnabled, MySQLEnabled and the two image paths
// of RuntimeState. Returns 1 when at least one server executable is configured, else 0.
int LoadSettings();

// Writes the nine keys from Settings. Returns 0 on success, else the Windows error code of the
// write that failed (the keys before it are written). A new file is started as UTF-16LE so that
// every text round-trips.
unsigned long SaveSettings();

// Reads a true/false key into flag: 1 for "true" in any case of A-Z, else 0.
void ReadBoolSetting(int* flag, const wchar_t* key);

// Writes "true" or "false" under key; returns the platform write's result.
int WriteBoolSetting(const wchar_t* key, int value);

// Expands the install-folder token in text (capacity units, NUL included) with RuntimeState's
// InstallDir. Returns 1 when done; 0 when the result would not fit, and then text is unchanged.
int ExpandInstallDir(wchar_t* text, size_t capacity);
