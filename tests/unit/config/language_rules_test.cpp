#include "config/language_rules.h"

#include <gtest/gtest.h>

TEST(TextLanguageChoice, TheSettingPinsItElseEveryChineseUiLanguageGivesChinese) {
    const unsigned short kEnglishUs = 0x0409, kGerman = 0x0407, kJapanese = 0x0411;
    const unsigned short kChinesePrc = 0x0804, kTaiwan = 0x0404, kHongKong = 0x0C04, kMacao = 0x1404,
                         kSingapore = 0x1004, kHans = 0x0004, kHant = 0x7C04;
    const struct {
        const wchar_t* setting;
        unsigned short ui;
        unsigned short chosen;
    } cases[] = {
        // Automatic: missing, empty or unknown.
        {nullptr, kEnglishUs, kEnglishTexts},
        {L"", kGerman, kEnglishTexts},
        {L"", kJapanese, kEnglishTexts},
        {L"", kChinesePrc, kChineseTexts},
        {L"", kTaiwan, kChineseTexts},
        {L"", kHongKong, kChineseTexts},
        {L"", kMacao, kChineseTexts},
        {L"", kSingapore, kChineseTexts},
        {L"", kHans, kChineseTexts},
        {L"", kHant, kChineseTexts},
        {L"fr", kChinesePrc, kChineseTexts},
        {L"zh", kEnglishUs, kEnglishTexts},
        {L"zh-TW", kEnglishUs, kEnglishTexts},
        {L"en-US", kChinesePrc, kChineseTexts},
        {L" en", kChinesePrc, kChineseTexts},
        {L"zh-CN ", kEnglishUs, kEnglishTexts},
        // Pinned, whatever the UI language; A-Z in any case.
        {L"zh-CN", kEnglishUs, kChineseTexts},
        {L"ZH-cn", kGerman, kChineseTexts},
        {L"en", kChinesePrc, kEnglishTexts},
        {L"EN", kTaiwan, kEnglishTexts},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseTextLanguage(c.setting, c.ui), c.chosen)
            << "setting [" << (c.setting ? c.setting : L"(none)") << "], UI language 0x" << std::hex << c.ui;
    }
}
