// The written form of a text setting: no CR or LF in it, and the profile read (which takes off one
// pair of enclosing quotes, double or single) gives back the text without its line breaks. Never
// writes past the room it is given.
#include <vector>

#include "config/settings_rules.h"
#include "fuzz_input.h"

namespace {

bool IsQuote(wchar_t c) {
    return c == L'"' || c == L'\'';
}

// What the private-profile read makes of a stored value (white space aside).
std::wstring ReferenceRead(const std::wstring& stored) {
    if (stored.size() >= 2 && IsQuote(stored[0]) && stored.back() == stored[0])
        return stored.substr(1, stored.size() - 2);
    return stored;
}

std::wstring WithoutLineBreaks(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\n') out.push_back(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t capacity = TakeNumber(&in, 600);
    const std::wstring value = UpToNul(TakeText(&in));
    std::vector<wchar_t> source(value.begin(), value.end());
    source.push_back(0);
    const std::wstring plain = WithoutLineBreaks(value);

    std::vector<wchar_t> out(capacity + kGuardUnits, kGuardUnit);
    const int fits = ProfileValueForWrite(source.data(), out.data(), capacity);
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    const bool quoted = !plain.empty() && IsQuote(plain[0]) && plain.back() == plain[0];
    const size_t needed = plain.size() + (quoted ? 2 : 0) + 1;
    FUZZ_CHECK(fits == (capacity >= needed ? 1 : 0));
    if (capacity == 0) return 0;
    if (!fits) {
        FUZZ_CHECK(out[0] == 0);
        return 0;
    }
    const std::wstring written(out.data());
    FUZZ_CHECK(written.size() + 1 == needed);
    FUZZ_CHECK(written.find_first_of(L"\r\n") == std::wstring::npos);
    FUZZ_CHECK(ReferenceRead(written) == plain);

    // A field's 259 units always fit the room made for them.
    if (value.size() <= 259) {
        std::vector<wchar_t> room(kProfileValueCapacity + kGuardUnits, kGuardUnit);
        FUZZ_CHECK(ProfileValueForWrite(source.data(), room.data(), kProfileValueCapacity) == 1);
        FUZZ_CHECK(GuardIntact(room.data(), kProfileValueCapacity, room.size()));
        FUZZ_CHECK(std::wstring(room.data()) == written);
    }
    return 0;
}
