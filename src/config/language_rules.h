// Which language the program speaks: options.ini's Language key, else the user's UI language.
// Pure: no <windows.h>.
#pragma once

// The string table's two languages, as LANGIDs.
constexpr unsigned short kChineseTexts = 0x0804;  // Chinese (PRC)
constexpr unsigned short kEnglishTexts = 0x0409;  // English (US)

// The language of the texts: "zh-CN" pins Chinese and "en" English (A-Z in any case); any other
// value (missing, empty, unknown) leaves it to uiLanguage (GetUserDefaultUILanguage()): Chinese
// for every Chinese (PRC, Taiwan, Hong Kong, Macao, Singapore, the neutral ones), else English.
// A null setting counts as empty.
unsigned short ChooseTextLanguage(const wchar_t* setting, unsigned short uiLanguage);
