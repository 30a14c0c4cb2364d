// The install folder (the folder of the running exe, with its trailing backslash) and the path of
// options.ini in it. Set once by the window's thread at start-up, before any other thread of the
// program runs; read-only afterwards, so every thread may read them.
#pragma once

// The settings file's name, in the install folder.
constexpr wchar_t kSettingsFileName[] = L"options.ini";

// The install folder, and options.ini's path (empty when the folder is too long for it).
const wchar_t* InstallDir();
const wchar_t* SettingsPath();

// Sets the install folder (cut to 259 units) and derives options.ini's path from it (empty when
// it does not fit: never a different, truncated file name).
void SetInstallDir(const wchar_t* installDir);

// Sets options.ini's path alone (cut to 259 units).
void SetSettingsPath(const wchar_t* settingsPath);
