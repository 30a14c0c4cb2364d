#include <gtest/gtest.h>

#include "config/flag_rules.h"

TEST(FlagText, StoredValuesAndWhatTheyLoadAs) {
    const struct {
        const wchar_t* stored;
        int loaded;
    } cases[] = {
        {L"true", 1}, {L"TRUE", 1}, {L"True", 1}, {L"tRuE", 1}, {L"1", 0},     {L"yes", 0},
        {L"on", 0},   {L"", 0},     {L"false", 0}, {L"true ", 0}, {L" true", 0}, {L"tru", 0},
        {L"truee", 0}, {L"\u0074rue", 1}, {L"\u0130rue", 0},  // only A-Z fold
    };
    for (const auto& c : cases) EXPECT_EQ(ParseFlagText(c.stored), c.loaded) << "stored: [" << c.stored << "]";
}

TEST(FlagText, WrittenForms) {
    EXPECT_STREQ(FlagText(1), L"true");
    EXPECT_STREQ(FlagText(-7), L"true");
    EXPECT_STREQ(FlagText(0), L"false");
}
