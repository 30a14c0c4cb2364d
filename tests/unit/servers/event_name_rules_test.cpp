#include "servers/event_name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t kSentinel = L'#';

std::wstring EventName(const wchar_t* format, uint32_t pid, size_t capacity, int* ok) {
    std::wstring buffer(capacity + 8, kSentinel);
    *ok = FormatShutdownEventName(&buffer[0], capacity, format, pid);
    for (size_t i = capacity; i < buffer.size(); i++)
        EXPECT_EQ(buffer[i], kSentinel) << "wrote past the capacity";
    return std::wstring(buffer.c_str());
}

TEST(ShutdownEventName, FormatsTheProcessId) {
    const struct {
        const wchar_t* format;
        uint32_t pid;
        const wchar_t* expected;
    } cases[] = {
        {kApacheShutdownEventFormat, 508, L"ap508_shutdown"},
        {kMySQLShutdownEventFormat, 508, L"MySQLShutdown508"},
        {kApacheShutdownEventFormat, 0, L"ap0_shutdown"},
        {kMySQLShutdownEventFormat, 10, L"MySQLShutdown10"},
        {kApacheShutdownEventFormat, 4294967295u, L"ap4294967295_shutdown"},
    };
    for (const auto& c : cases) {
        int ok = 0;
        EXPECT_EQ(EventName(c.format, c.pid, 260, &ok), c.expected);
        EXPECT_EQ(ok, 1);
    }
}

TEST(ShutdownEventName, TooSmallBufferIsCutNotOverrun) {
    int ok = 1;
    std::wstring got = EventName(kApacheShutdownEventFormat, 508, 5, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(got, L"ap50");
    got = EventName(kApacheShutdownEventFormat, 508, 15, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(got, L"ap508_shutdown");
}

}  // namespace
