#include "config/language_rules.h"

#include "platform/text.h"

namespace {
constexpr unsigned short kPrimaryLanguageMask = 0x03FF;  // PRIMARYLANGID
constexpr unsigned short kChinese = 0x04;                // LANG_CHINESE: every Chinese shares it
}  // namespace

unsigned short ChooseTextLanguage(const wchar_t* setting, unsigned short uiLanguage) {
    if (setting != nullptr) {
        if (EqualsFoldingAscii(setting, L"zh-cn")) return kChineseTexts;
        if (EqualsFoldingAscii(setting, L"en")) return kEnglishTexts;
    }
    return (uiLanguage & kPrimaryLanguageMask) == kChinese ? kChineseTexts : kEnglishTexts;
}
