#include <gtest/gtest.h>

#include "bundle/path_rules.h"
#include "platform/text.h"

namespace {

TEST(PathRules, JoinedAndResolved) {
    const struct {
        const wchar_t* base;
        const wchar_t* path;
        const wchar_t* out;
    } cases[] = {
        {L"D:\\Web\\apache", L"conf/httpd.conf", L"D:\\Web\\apache\\conf\\httpd.conf"},
        {L"D:\\Web\\apache", L"../data/./x", L"D:\\Web\\data\\x"},
        {L"D:\\Web", L"../../../x", L"D:\\x"},
        {L"D:\\Web", L"C:/abs//dir/", L"C:\\abs\\dir"},
        {L"D:\\Web", L"/top", L"D:\\top"},
        {L"D:\\Web", L"\\\\srv\\share\\..\\x", L"\\\\srv\\share\\x"},
        {L"", L"rel", L""},
    };
    for (const auto& c : cases) {
        wchar_t out[kTextCapacity];
        EXPECT_EQ(ResolvePath(c.base, c.path, out, CountOf(out)), c.out[0] != 0) << c.path;
        EXPECT_STREQ(out, c.out) << c.base << L" + " << c.path;
    }
}

}  // namespace
