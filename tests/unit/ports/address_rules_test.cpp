/*
 * Checks which address texts parse and which parsed pairs count as overlapping. Table texts pass
 * through Ip into AddressesOverlap; malformed ones go straight to ParseIpAddress, which must
 * refuse them.
 */
#include <gtest/gtest.h>

#include <string>

#include "ports/address_rules.h"

namespace {

// A refused text fails the test through EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function
// that returns a value.
IpAddress Ip(const wchar_t* text) {
    IpAddress a = {};
    EXPECT_TRUE(ParseIpAddress(text, std::wstring(text).size(), &a)) << text;
    return a;
}

TEST(PortRules, AddressesOverlapAsWindowsSeesThem) {
    // The mapped IPv6 pair is one address in two spellings: 127.0 is 0x7f00 and 0.1 is 0x0001.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool overlap;
    } cases[] = {
        {L"", L"127.0.0.1", true},  // every address of both families
        {L"*", L"::1", true},
        {L"0.0.0.0", L"127.0.0.1", true},
        {L"0.0.0.0", L"192.168.1.5", true},
        {L"::", L"::1", true},
        {L"[::]", L"[fe80::1]", true},
        {L"127.0.0.1", L"127.0.0.1", true},
        {L"127.0.0.1", L"127.0.0.2", false},
        {L"0.0.0.0", L"::1", false},  // a wildcard covers its own family
        {L"::", L"127.0.0.1", false},
        {L"::1", L"0:0:0:0:0:0:0:1", true},
        {L"2001:db8::1", L"2001:db8::2", false},
        {L"::ffff:127.0.0.1", L"::ffff:7f00:1", true},
        {L"localhost", L"127.0.0.1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressesOverlap(Ip(c.a), Ip(c.b)), c.overlap) << c.a << " / " << c.b;
        // Overlap must not depend on argument order, so each pair is also tried swapped.
        EXPECT_EQ(AddressesOverlap(Ip(c.b), Ip(c.a)), c.overlap) << c.b << " / " << c.a;
    }
    // Near misses: 256 is one past an octet's limit, and a port suffix or a host name other than
    // localhost is refused.
    for (const wchar_t* bad : {L"1.2.3", L"1.2.3.256", L"1.2.3.4.5", L":::", L"1::2::3", L"12345::", L"1:2:3:4:5:6:7:8:9",
                               L"example.com", L"1.2.3.4:80", L"::g", L":1", L"1:"}) {
        IpAddress a = {};
        EXPECT_FALSE(ParseIpAddress(bad, std::wstring(bad).size(), &a)) << bad;
    }
}

}  // namespace
