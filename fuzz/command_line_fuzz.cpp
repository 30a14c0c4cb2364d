// The launch's command line and the shutdown event names with any capacity, against a reference
// built from their plain statement: the executable, a space and the arguments, the token expanded
// over the whole line, the executable's text quoted when a blank lies within it (and it holds no
// quote of its own).
#include <vector>

#include "fuzz_input.h"
#include "servers/event_name_rules.h"
#include "servers/launch_rules.h"

namespace {

const std::wstring kToken = L"%ZORBL%";

// The expansion of joined; exeEnd is the expanded length at the executable's end, or npos when a
// token there consumed the joining space.
std::wstring ReferenceExpand(const std::wstring& joined, size_t exeLength, const std::wstring& dir,
                             size_t* exeEnd) {
    std::wstring out;
    *exeEnd = std::wstring::npos;
    size_t i = 0;
    while (i < joined.size()) {
        if (i == exeLength) *exeEnd = out.size();
        if (joined.compare(i, kToken.size(), kToken) == 0) {
            out += dir;
            i += (joined.size() - i > kToken.size()) ? kToken.size() + 1 : kToken.size();
        } else {
            out += joined[i++];
        }
    }
    return out;
}

// The line ComposeCommandLine must give, or false when it must refuse.
bool ReferenceLine(const std::wstring& exe, const std::wstring& args, const std::wstring& dir,
                   size_t capacity, std::wstring* line) {
    const std::wstring joined = exe + L" " + args;
    if (joined.size() > kJoinedCommandCapacity - 1) return false;
    size_t exeEnd = 0;
    std::wstring full = ReferenceExpand(joined, exe.size(), dir, &exeEnd);
    if (full.size() > capacity - 1) return false;
    if (exeEnd != std::wstring::npos) {
        // Blanks around the executable stay outside the quotes and alone are no reason for them.
        const std::wstring executable = full.substr(0, exeEnd);
        const size_t first = executable.find_first_not_of(L" \t");
        const bool quote = executable.find(L'"') != std::wstring::npos;
        if (first != std::wstring::npos && !quote) {
            const size_t last = executable.find_last_not_of(L" \t") + 1;
            const std::wstring path = executable.substr(first, last - first);
            if (path.find_first_of(L" \t") != std::wstring::npos)
                full = executable.substr(0, first) + L"\"" + path + L"\"" + executable.substr(last) +
                       full.substr(exeEnd);
        }
    }
    if (full.size() > capacity - 1) return false;
    *line = full;
    return true;
}

std::wstring ReferenceEventName(const std::wstring& format, uint32_t id) {
    std::wstring out;
    const std::wstring digits = std::to_wstring(id);
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'u') {
            out += digits;
            i++;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t capacity = TakeNumber(&in, 700);
    const uint32_t id = static_cast<uint32_t>(TakeNumber(&in, 0xFFFF)) * 65537u;
    const std::wstring dir = UpToNul(TakeText(&in)).substr(0, 259);
    const std::wstring exe = UpToNul(TakeText(&in));
    const std::wstring args = UpToNul(TakeText(&in));

    std::vector<wchar_t> line(capacity + kGuardUnits, kGuardUnit);
    const int ok = ComposeCommandLine(line.data(), capacity, exe.c_str(), args.c_str(), dir.c_str());
    FUZZ_CHECK(GuardIntact(line.data(), capacity, line.size()));
    std::wstring expected;
    const bool fits = capacity > 0 && ReferenceLine(exe, args, dir, capacity, &expected);
    FUZZ_CHECK(ok == (fits ? 1 : 0));
    if (capacity == 0) {
        FUZZ_CHECK(GuardIntact(line.data(), 0, line.size()));
    } else if (fits) {
        FUZZ_CHECK(std::wstring(line.data()) == expected);
        for (size_t i = expected.size(); i < capacity; i++) FUZZ_CHECK(line[i] == 0);  // zeroed first
    } else {
        for (size_t i = 0; i < capacity; i++) FUZZ_CHECK(line[i] == 0);  // never cut short
    }

    // The event name: the text of the format with every "%u" replaced, cut never.
    const std::wstring format = UpToNul(TakeText(&in));
    const size_t nameCapacity = capacity % 64;
    std::vector<wchar_t> name(nameCapacity + kGuardUnits, kGuardUnit);
    const int named = FormatShutdownEventName(name.data(), nameCapacity, format.c_str(), id);
    FUZZ_CHECK(GuardIntact(name.data(), nameCapacity, name.size()));
    const std::wstring expectedName = ReferenceEventName(format, id);
    if (nameCapacity == 0) {
        FUZZ_CHECK(named == 0);
        FUZZ_CHECK(GuardIntact(name.data(), 0, name.size()));
    } else if (expectedName.size() < nameCapacity) {
        FUZZ_CHECK(named == 1);
        FUZZ_CHECK(std::wstring(name.data()) == expectedName);
    } else {
        FUZZ_CHECK(named == 0);
        FUZZ_CHECK(name[nameCapacity - 1] == 0);
    }
    return 0;
}
