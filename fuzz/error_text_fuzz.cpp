// The error box text, the configuration message and the true/false form of options.ini, with
// any capacity, against their plain statement.
#include <vector>

#include "shell/notices/notice_rules.h"
#include "config/flag_rules.h"
#include "fuzz_input.h"

namespace {

// Keeps one unit of the capacity for the terminator: "abcdef" at capacity 5 gives "abcd". Capacity
// must be at least 1, since 0 - 1 wraps and would cut nothing; CheckOut returns before that.
std::wstring Cut(const std::wstring& text, size_t capacity) {
    return text.substr(0, capacity - 1);
}

// The code reads as signed, so 0xFFFFFFFF gives "-1".
std::wstring SignedDecimal(uint32_t code) {
    return std::to_wstring(static_cast<int32_t>(code));
}

void CheckOut(const std::vector<wchar_t>& out, size_t capacity, const std::wstring& expected) {
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    if (capacity == 0) {
        // With no room even for a terminator, not one unit may be written.
        FUZZ_CHECK(GuardIntact(out.data(), 0, out.size()));
        return;
    }
    FUZZ_CHECK(std::wstring(out.data()) == Cut(expected, capacity));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t capacity = TakeNumber(&in, 700);
    const uint32_t code = static_cast<uint32_t>((TakeNumber(&in, 0xFFFF) << 16) | TakeNumber(&in, 0xFFFF));
    const std::wstring message = UpToNul(TakeText(&in));
    // A leading '!' in the message picks the null system text, whose expected line ends right
    // after " - ".
    const bool nullSystemText = !message.empty() && message[0] == L'!';
    const std::wstring systemText = UpToNul(TakeText(&in));

    // The guard units also keep data() pointing at real storage when capacity is 0.
    std::vector<wchar_t> out(capacity + kGuardUnits, kGuardUnit);
    ComposeErrorText(out.data(), capacity, message.c_str(), code,
                     nullSystemText ? nullptr : systemText.c_str());
    CheckOut(out, capacity,
             message + L"\n\nCODE: " + SignedDecimal(code) + L" - " + (nullSystemText ? L"" : systemText));

    // "true" with A-Z folded only.
    std::wstring folded = message;
    for (wchar_t& c : folded) c = ReferenceFold(c);
    // The whole message must match: "TRUE" gives 1, "true " gives 0.
    FUZZ_CHECK(ParseFlagText(message.c_str()) == (folded == L"true" ? 1 : 0));
    return 0;
}
