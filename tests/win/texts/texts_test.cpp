/*
 * Checks the string table linked into the running test program from two sides. One test reads the
 * raw RT_STRING blocks, bypassing LoadText, and compares the Chinese and English texts id by id
 * for presence, inserts and mnemonic; a second feeds the insert parser fixed samples. The others
 * call LoadText after SetTextLanguage and check the length, the cut and the missing-id results.
 * The chosen language outlives a test, so those run on a fixture that sets Chinese again.
 */
#include "platform/texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/language_rules.h"
#include "platform/win.h"
#include "resource.h"

namespace {

// Must exceed the longest text loaded whole below, 43 characters plus the terminator, or LoadText
// would cut it.
constexpr size_t kCapacity = 150;
// Far above every id of res/resource.h: its block of sixteen is in neither language.
constexpr unsigned int kIdOfNoBlock = 60000;

// The sixteen texts of one block of the string table in one language, as the resource holds
// them; empty when the language has no such block.
std::vector<std::wstring> BlockTexts(WORD block, WORD language) {
    HMODULE module = GetModuleHandleW(nullptr);
    // A string resource is found by its block number, not by a string id: block n holds the ids
    // from (n - 1) * 16 on.
    HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language);
    if (!found) return {};
    const wchar_t* text = static_cast<const wchar_t*>(LockResource(LoadResource(module, found)));
    // SizeofResource counts bytes, while the walk goes by wchar_t.
    const wchar_t* end = text + SizeofResource(module, found) / sizeof(wchar_t);
    std::vector<std::wstring> texts;
    while (text < end && texts.size() < 16) {
        // Each text is a length followed by that many characters, with no terminator. An unused id
        // has length 0 and still adds an empty string, so the index in the vector stays the id's
        // place in the block: 2, 'O', 'K', 0 gives "OK", "".
        const size_t length = *text++;
        texts.emplace_back(text, length);
        text += length;
    }
    return texts;
}

BOOL CALLBACK AddBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR blocks) {
    // A resource name is either a number held in the pointer or a real string; only numbers can be
    // string blocks.
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<WORD>*>(blocks)->push_back(LOWORD(name));
    return TRUE;
}
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

// The inserts of a text, in their order: "%s", "%d", "%1"... ("%%" is a percent sign, "%ZORBL%"
// a word of the text).
std::vector<std::wstring> InsertsOf(const std::wstring& text) {
    std::vector<std::wstring> inserts;
    // Stopping one short keeps text[i + 1] in range, so an empty text or a final "%" gives no
    // insert.
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != L'%') continue;
        const wchar_t next = text[i + 1];
        if (next == L'%') {
            // Skips the second percent sign, or "%%d" would be read as the insert "%d".
            i++;
        } else if (next >= L'0' && next <= L'9') {
            size_t j = i + 1;
            while (j < text.size() && text[j] >= L'0' && text[j] <= L'9') j++;
            inserts.push_back(text.substr(i, j - i));
            // Steps back to the last digit because the loop's i++ follows: "%12!u!" gives "%12"
            // and the scan goes on at "!".
            i = j - 1;
        } else if (std::wstring(L"sdiuxXcSl").find(next) != std::wstring::npos) {
            inserts.push_back(text.substr(i, 2));
            i++;
        }
    }
    return inserts;
}

// The letter after "&" (folded to lower case), or 0.
wchar_t MnemonicOf(const std::wstring& text) {
    const size_t at = text.find(L'&');
    if (at == std::wstring::npos || at + 1 >= text.size()) return 0;
    const wchar_t c = text[at + 1];
    // Folding makes "(&S)" and "&Start" both give 's', so they compare equal.
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::string Narrow(const std::wstring& text) {
    std::string out(
        static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr)),
        0);
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()), nullptr,
                        nullptr);
    // With length -1 the size includes the terminating null, which is dropped here; an empty text
    // has size 1 and ends up empty.
    out.pop_back();
    return out;
}

// Puts the program's language back when a test that chose another ends.
class TextLanguageTest : public ::testing::Test {
protected:
    // gtest calls this after a failed ASSERT too, so a test that stops early doesn't leave English
    // behind.
    void TearDown() override { SetTextLanguage(kChineseTexts); }
};

TEST(TextTable, EveryIdIsInBothLanguagesWithTheSameInsertsAndMnemonics) {
    std::vector<WORD> blocks;
    ASSERT_TRUE(EnumResourceNamesW(GetModuleHandleW(nullptr), RT_STRING, AddBlock,
                                   reinterpret_cast<LONG_PTR>(&blocks)));
    ASSERT_FALSE(blocks.empty());
    size_t ids = 0;
    for (WORD block : blocks) {
        std::vector<WORD> languages;
        EnumResourceLanguagesW(GetModuleHandleW(nullptr), RT_STRING, MAKEINTRESOURCEW(block), AddLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        EXPECT_EQ(languages.size(), 2u) << "block " << block << " is not in exactly the two languages";
        const std::vector<std::wstring> chinese = BlockTexts(block, kChineseTexts);
        const std::vector<std::wstring> english = BlockTexts(block, kEnglishTexts);
        // These two are ASSERTs because the loop below indexes all sixteen places.
        ASSERT_EQ(chinese.size(), 16u) << "block " << block << " has no Chinese texts";
        ASSERT_EQ(english.size(), 16u) << "block " << block << " has no English texts";
        for (size_t i = 0; i < 16; i++) {
            // Blocks count from 1: block 7, place 3 is id 6 * 16 + 3 = 99.
            const unsigned id = (block - 1u) * 16u + static_cast<unsigned>(i);
            EXPECT_EQ(chinese[i].empty(), english[i].empty())
                << "string " << id << " is in one language only: [" << Narrow(chinese[i]) << "] ["
                << Narrow(english[i]) << "]";
            if (chinese[i].empty()) continue;
            ids++;
            // The order counts as well as the kind, so a translation that swaps "%s" and "%d"
            // fails.
            EXPECT_EQ(InsertsOf(chinese[i]), InsertsOf(english[i]))
                << "string " << id << ": [" << Narrow(chinese[i]) << "] [" << Narrow(english[i]) << "]";
            EXPECT_EQ(MnemonicOf(chinese[i]), MnemonicOf(english[i]))
                << "string " << id << ": [" << Narrow(chinese[i]) << "] [" << Narrow(english[i]) << "]";
        }
    }
    // Without a lower bound, a table read only in part could pass.
    EXPECT_GE(ids, 70u) << "the table was not read whole";
}

TEST(TextTable, InsertsAreReadInTheirOrderAndKind) {
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> inserts;
    } cases[] = {
        {L"%s 未启动：端口 %s 已被 %s（PID %s）占用", {L"%s", L"%s", L"%s", L"%s"}},
        {L"code %d of %1, %2!u!", {L"%d", L"%1", L"%2"}},
        {L"100%% with %ZORBL% put in", {}},
        {L"%", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(InsertsOf(c.text), c.inserts) << Narrow(c.text);
}

TEST_F(TextLanguageTest, LoadTextGivesTheChosenLanguageOnly) {
    wchar_t text[kCapacity];
    EXPECT_EQ(TextLanguage(), kChineseTexts) << "before any choice the program speaks Chinese";
    // The length counts wchar_t without the terminator: 2 Chinese characters, "ZRB" and "(&S)"
    // make 9.
    EXPECT_EQ(LoadText(IDS_MENU_START, text, kCapacity), 9u);
    EXPECT_STREQ(text, L"启动ZRB(&S)");
    EXPECT_EQ(LoadText(IDS_ERR_CONFIG, text, kCapacity), 43u);

    SetTextLanguage(kEnglishTexts);
    EXPECT_EQ(TextLanguage(), kEnglishTexts);
    EXPECT_EQ(LoadText(IDS_MENU_START, text, kCapacity), 10u);
    EXPECT_STREQ(text, L"&Start all");
    // A text of the table's last block, and the captions that stay English in both.
    LoadText(IDS_OPT_FILE_FILTER, text, kCapacity);
    EXPECT_STREQ(text, L"Programs|*.exe;*.com|All files|*.*|");
    LoadText(IDS_CAPTION_CONFIRM, text, kCapacity);
    EXPECT_STREQ(text, L"Confirm");
    SetTextLanguage(kChineseTexts);
    LoadText(IDS_CAPTION_CONFIRM, text, kCapacity);
    EXPECT_STREQ(text, L"Confirm");
}

TEST_F(TextLanguageTest, LoadTextCutsToTheBufferAndGivesNothingForAMissingId) {
    wchar_t text[8];
    SetTextLanguage(kEnglishTexts);
    // Room for 5 means four characters and the terminator.
    EXPECT_EQ(LoadText(IDS_MENU_START, text, 5), 4u);
    EXPECT_STREQ(text, L"&Sta");
    EXPECT_EQ(LoadText(IDS_MENU_START, text, 1), 0u);
    EXPECT_STREQ(text, L"");
    // The marker tells an untouched buffer from an emptied one: zero capacity must leave it, a
    // missing id must overwrite it with "".
    text[0] = L'x';
    EXPECT_EQ(LoadText(IDS_MENU_START, text, 0), 0u);
    EXPECT_EQ(text[0], L'x') << "nothing is written without room";
    text[0] = L'x';
    EXPECT_EQ(LoadText(IDS_OPT_PATH_TIP - 1, text, 8), 0u) << "an id between two texts of a block";
    EXPECT_STREQ(text, L"");
    text[0] = L'x';
    // 60000 / 16 + 1 is block 3751, so here the whole block is missing, not just one text in it.
    EXPECT_EQ(LoadText(kIdOfNoBlock, text, 8), 0u) << "an id of no block";
    EXPECT_STREQ(text, L"");
}

}  // namespace
