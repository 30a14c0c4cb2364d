// The child's environment block from any run of units (ended or not), with any capacity, against
// a reference that splits the block at its NULs and keeps each entry whose name (up to its first
// '=' after the first unit, letters A-Z folded) is neither parent variable.
#include <vector>

#include "fuzz_input.h"
#include "servers/environment_rules.h"

namespace {

const wchar_t* const kNames[] = {L"AP_PARENT_PID", L"MYSQLD_PARENT_PID"};

std::wstring Folded(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) out += ReferenceFold(c);
    return out;
}

bool ReferenceRemoved(const std::wstring& entry) {
    const size_t eq = entry.find(L'=', 1);
    const std::wstring name = Folded(entry.substr(0, eq));
    return name == L"ap_parent_pid" || name == L"mysqld_parent_pid";
}

// The block the rule must give for the first `units` units of raw.
std::wstring ReferenceBlock(const std::wstring& raw, size_t units) {
    std::wstring out;
    size_t at = 0;
    while (at < units && raw[at] != 0) {
        size_t end = at;
        while (end < units && raw[end] != 0) end++;
        const std::wstring entry = raw.substr(at, end - at);
        if (!ReferenceRemoved(entry)) out += entry + L'\0';
        at = end + 1;
    }
    out += L'\0';
    if (out.size() == 1) out += L'\0';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in = {data, size, 0};
    const size_t capacity = TakeNumber(&in, 300);
    const size_t bound = TakeNumber(&in, 300);
    // Separators become NULs, so that entries and ends come up often.
    std::wstring raw;
    for (;;) {
        raw += TakeText(&in);
        if (in.pos >= in.size) break;
        raw += L'\0';
    }
    const size_t maxUnits = bound < raw.size() ? bound : raw.size();
    const size_t units = EnvironmentBlockUnits(raw.data(), maxUnits);
    FUZZ_CHECK(units <= maxUnits);
    // A block that begins with its end is one unit.
    if (maxUnits > 0 && raw[0] == 0) FUZZ_CHECK(units == 1);

    std::vector<wchar_t> out(capacity + kGuardUnits, kGuardUnit);
    const size_t written = ComposeChildEnvironment(raw.data(), units, kNames, 2, out.data(), capacity);
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    const std::wstring expected = ReferenceBlock(raw, units);
    if (expected.size() <= capacity) {
        FUZZ_CHECK(written == expected.size());
        FUZZ_CHECK(std::wstring(out.data(), written) == expected);
    } else {
        FUZZ_CHECK(written == 0);
        FUZZ_CHECK(GuardIntact(out.data(), 0, out.size()));
    }
    FUZZ_CHECK(units + 2 >= expected.size());
    return 0;
}
