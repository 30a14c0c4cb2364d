#include <gtest/gtest.h>

#include "bundle_fixture.h"
#include "bundle/website_rules.h"

namespace {

TEST(WebsiteAddress, FromAutoOpenElseFromTheFirstListen) {
    const struct {
        const wchar_t* autoOpen;
        const wchar_t* conf;
        const wchar_t* address;
    } cases[] = {
        {L"http://dev.local/app/", L"Listen 8080\n", L"http://dev.local/app/"},
        {L"", L"Listen 80\nListen 8080\n", L"http://localhost/"},
        {L"", L"Listen 8080\n", L"http://localhost:8080/"},
        {L"", L"Listen 127.0.0.1:8080\n", L"http://localhost:8080/"},
        {L"", L"Listen [::]:443\n", L"https://localhost/"},
        {L"", L"Listen 192.168.1.5:80\n", L"http://192.168.1.5/"},
        {L"", L"Listen [2001:db8::1]:81\n", L"http://[2001:db8:0:0:0:0:0:1]:81/"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        Bundle b;
        b.files[kConf] = c.conf;
        const ApacheLayout layout = Apache(b);
        wchar_t out[kTextCapacity];
        EXPECT_EQ(ComposeWebsiteAddress(c.autoOpen, layout, out, CountOf(out)), c.address[0] != 0) << c.conf;
        EXPECT_STREQ(out, c.address) << c.conf;
    }
}

}  // namespace
