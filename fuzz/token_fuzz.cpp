// The install-folder token expansion with any capacity, against a plain reference expansion.
#include <vector>

#include "config/token_rules.h"
#include "fuzz_input.h"

namespace {

const std::wstring kToken = L"%ZORBL%";

// Left to right; a token and the unit after it (if any) become dir, and dir is not searched again.
std::wstring ReferenceExpand(const std::wstring& src, const std::wstring& dir) {
    std::wstring out;
    size_t i = 0;
    while (i < src.size()) {
        if (src.compare(i, kToken.size(), kToken) == 0) {
            out += dir;
            i += (src.size() - i > kToken.size()) ? kToken.size() + 1 : kToken.size();
        } else {
            out += src[i++];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t capacity = TakeNumber(&in, 1200);
    const std::wstring dir = UpToNul(TakeText(&in));
    const std::wstring src = TakeText(&in);  // zero units inside are text like any other

    const std::wstring expected = ReferenceExpand(src, dir);
    const bool hasToken = src.find(kToken) != std::wstring::npos;
    FUZZ_CHECK(HasInstallDirToken(src.data(), src.size()) == hasToken);
    FUZZ_CHECK(ExpandedTokenLength(src.data(), src.size(), dir.c_str()) ==
               static_cast<long>(expected.size()));

    // The buffer is followed by a guard region; the source is an exact heap copy, so that
    // AddressSanitizer sees a read past its end.
    std::vector<wchar_t> buffer(capacity + kGuardUnits, kGuardUnit);
    std::vector<wchar_t> source(src.begin(), src.end());
    const long n = ExpandTokenInto(source.data(), source.size(), buffer.data(), capacity, dir.c_str());
    FUZZ_CHECK(GuardIntact(buffer.data(), capacity, buffer.size()));

    if (expected.size() < capacity) {
        FUZZ_CHECK(n == static_cast<long>(expected.size()));
        FUZZ_CHECK(buffer[static_cast<size_t>(n)] == 0);
        FUZZ_CHECK(std::wstring(buffer.data(), static_cast<size_t>(n)) == expected);
        // A text without the token comes back as it was.
        if (!hasToken) FUZZ_CHECK(std::wstring(buffer.data(), static_cast<size_t>(n)) == src);
    } else {
        FUZZ_CHECK(n == -1);
        if (capacity > 0)
            FUZZ_CHECK(buffer[0] == 0);
        else
            FUZZ_CHECK(GuardIntact(buffer.data(), 0, buffer.size()));
    }
    return 0;
}
