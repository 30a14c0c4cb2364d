#include "config/device_name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* label;
    const wchar_t* name;
    bool device;
};

const NameCase kNames[] = {
    {"CON", L"CON", true},
    {"con", L"con", true},
    {"PrN", L"PrN", true},
    {"aux", L"aux", true},
    {"NUL", L"NUL", true},
    {"COM0", L"COM0", true},
    {"COM1", L"COM1", true},
    {"com9", L"com9", true},
    {"LPT0", L"LPT0", true},
    {"lpt5", L"lpt5", true},
    {"LPT9", L"LPT9", true},
    {"COM superscript one", L"COM\u00B9", true},
    {"com superscript two", L"com\u00B2", true},
    {"LPT superscript three", L"LPT\u00B3", true},
    {"with an extension", L"COM1.template", true},
    {"with two extensions", L"aux.conf.template", true},
    {"output of two extensions", L"aux.conf", true},
    {"trailing dot", L"CON.", true},
    {"trailing dots", L"nul...", true},
    {"trailing spaces", L"COM1  ", true},
    {"space before the dot", L"LPT1 .template", true},
    {"dot and space", L"con. ", true},
    {"colon", L"COM1:", true},
    {"empty extension and more", L"prn..template", true},
    // Not devices.
    {"empty", L"", false},
    {"only an extension", L".template", false},
    {"CONF", L"CONF", false},
    {"conf with extension", L"conf.template", false},
    {"console", L"console.ini", false},
    {"COM", L"COM", false},
    {"COM10", L"COM10", false},
    {"LPT letter", L"LPTx", false},
    {"COM superscript four", L"COM\u2074", false},
    {"COM superscript nine", L"COM\u00B9\u00B9", false},
    {"COM fullwidth digit", L"COM\uFF11", false},
    {"leading space", L" CON", false},
    {"space inside", L"CO N", false},
    {"prefix", L"xaux.conf", false},
    {"suffix", L"auxx.conf", false},
    {"dotted suffix of a name", L"my.con", false},
    {"another name's extension", L"site.aux.template", false},
    {"dotless i is no i", L"\u0130ux", false},
    {"Kelvin sign is no k", L"\u212Aon", false},
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class DeviceNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNameTable, ReservedNamesInAnyCaseWithExtensionsDotsAndSpaces) {
    const NameCase& c = GetParam();
    const std::wstring name = c.name;
    EXPECT_EQ(IsDeviceName(name.c_str(), name.size()), c.device);
    // A NUL inside the length ends the name as well.
    std::wstring padded = name + std::wstring(1, L'\0') + L"xyz";
    EXPECT_EQ(IsDeviceName(padded.c_str(), padded.size()), c.device);
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNameTable, ::testing::ValuesIn(kNames));

TEST(DeviceName, OnlyTheGivenLengthCounts) {
    const wchar_t text[] = L"AUXILIARY";
    EXPECT_TRUE(IsDeviceName(text, 3));
    EXPECT_FALSE(IsDeviceName(text, 4));
    EXPECT_FALSE(IsDeviceName(text, 2));
    EXPECT_FALSE(IsDeviceName(text, 0));
    const wchar_t port[] = L"COM12";
    EXPECT_TRUE(IsDeviceName(port, 4));
    EXPECT_FALSE(IsDeviceName(port, 5));
}

TEST(DeviceName, ATemplateIsDeviceNamedByItsOwnNameOrItsOutputs) {
    const struct {
        const wchar_t* templateName;
        bool device;
    } cases[] = {
        {L"COM1.template", true},      {L"aux.conf.template", true}, {L"LPT\u00B2.TEMPLATE", true},
        {L"nul .template", true},      {L"CON..template", true},     {L"httpd.conf.template", false},
        {L"my.ini.template", false},   {L".template", false},        {L"COM10.template", false},
        {L"conf.aux.template", false}, {L"console.template", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDeviceNamedTemplate(c.templateName), c.device)
            << testing::PrintToString(std::wstring(c.templateName));
}

}  // namespace
