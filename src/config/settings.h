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
    // "zh-CN" or "en" pins the language of the texts (see ChooseTextLanguage); written back as
    // read, and only when it was there.
    wchar_t Language[kTextCapacity];
    // Derived by every load: the executable with the token expanded, made absolute, by which a
    // server that this program does not run is recognised. A load that cannot make it (not
    // configured, too long, or a folder) keeps what an earlier load left.
    wchar_t ApacheImagePath[kTextCapacity];
    wchar_t MySQLImagePath[kTextCapacity];
};

// The settings as options.ini holds them: global, lives for the whole run, read and written by
// the window's thread only. A command takes a copy of it when it is queued, so that the worker
// never reads this one.
extern SettingsRecord Settings;

// Reads options.ini into Settings and derives ApacheEnabled, MySQLEnabled and the two image paths.
// Gives whether at least one server executable is configured.
bool LoadSettings();

// Writes the nine keys from Settings, and Language when it is not empty. Returns 0 on success,
// else the Windows error code of the write that failed (the keys before it are written). A new file is started as UTF-16LE so that
// every text round-trips.
unsigned long SaveSettings();

// Reads a true/false key into flag: 1 for "true" in any case of A-Z, else 0.
void ReadBoolSetting(int* flag, const wchar_t* key);

// Writes "true" or "false" under key; returns 0 or the write's error code.
unsigned long WriteBoolSetting(const wchar_t* key, int value);

// Expands the install-folder token in text (capacity units, NUL included) with InstallDir().
// Gives true when done; false when the result would not fit, and then text is unchanged.
bool ExpandInstallDir(wchar_t* text, size_t capacity);
