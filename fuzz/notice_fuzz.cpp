// The texts of the tray's tip and notices and the reading of a server's first output, with any
// capacity and any input, against their plain statement: ComposeText's places, the exit code's
// form, the last line of the output, and the port a line names.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "servers/output_rules.h"
#include "shell/tray_rules.h"

namespace {

std::wstring Cut(const std::wstring& text, size_t capacity) {
    return capacity == 0 ? std::wstring() : text.substr(0, capacity - 1);
}

std::wstring ReferenceCompose(const std::wstring& format, const std::vector<std::wstring>& arguments) {
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's') {
            if (next < arguments.size()) out += arguments[next];
            next++;
            i++;
        } else if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'%') {
            out += L'%';
            i++;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The last line with text, as its statement says, bytes widened as Latin-1 and each line cut to
// the kept capacity.
std::wstring ReferenceLastLine(const std::string& output) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::vector<std::string> lines(1);
    for (char c : output) {
        if (c == '\0') continue;  // dropped
        if (c == '\n') {
            lines.emplace_back();
        } else if (lines.back().size() < kOutputLineCapacity) {
            lines.back() += c;
        }
    }
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string& line = lines[i];
        if (std::all_of(line.begin(), line.end(), blank)) continue;
        size_t start = 0, end = line.size();
        while (start < end && blank(line[start])) start++;
        while (end > start && blank(line[end - 1])) end--;
        std::wstring wide;
        for (size_t k = start; k < end; k++) wide += static_cast<wchar_t>(static_cast<unsigned char>(line[k]));
        return wide;
    }
    return L"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t capacity = TakeNumber(&in, 300);
    const unsigned long code = static_cast<unsigned long>((TakeNumber(&in, 0xFFFF) << 16) | TakeNumber(&in, 0xFFFF));
    const std::wstring format = UpToNul(TakeText(&in));
    std::vector<std::wstring> arguments;
    for (int i = 0; i < 3; i++) arguments.push_back(UpToNul(TakeText(&in)));
    const size_t count = TakeNumber(&in, 3);
    const std::string output = TakeRest(&in);

    std::vector<wchar_t> out(capacity + kGuardUnits, kGuardUnit);
    const wchar_t* pointers[] = {arguments[0].c_str(), arguments[1].c_str(), arguments[2].c_str()};
    ComposeText(out.data(), capacity, format.c_str(), pointers, count);
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    if (capacity > 0) {
        std::vector<std::wstring> given(arguments.begin(), arguments.begin() + count);
        FUZZ_CHECK(std::wstring(out.data()) == Cut(ReferenceCompose(format, given), capacity));
    }

    std::fill(out.begin(), out.end(), kGuardUnit);
    FormatExitCode(out.data(), capacity, code);
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    if (capacity > 0) {
        wchar_t expected[16];
        if (code <= 0xFFFF) {
            swprintf(expected, 16, L"%lu", code);
        } else {
            swprintf(expected, 16, L"0x%08lX", code);
        }
        FUZZ_CHECK(std::wstring(out.data()) == Cut(expected, capacity));
    }

    // The output in two pieces, split where the input says: the same last line either way.
    OutputTail tail = {};
    const size_t split = output.empty() ? 0 : capacity % (output.size() + 1);
    FeedOutput(&tail, output.data(), split);
    FeedOutput(&tail, output.data() + split, output.size() - split);
    std::fill(out.begin(), out.end(), kGuardUnit);
    LastOutputLine(&tail, out.data(), capacity);
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    if (capacity > 0) FUZZ_CHECK(std::wstring(out.data()) == Cut(ReferenceLastLine(output), capacity));

    // Whatever the line, a port is 0 or within 1-65535, and one the line names in the address
    // form is found.
    const unsigned long port = FindPortInLine(format.c_str());
    FUZZ_CHECK(port <= 65535);
    const std::wstring address = L"bind to 0.0.0.0:" + std::to_wstring(code % 65535 + 1);
    FUZZ_CHECK(FindPortInLine(address.c_str()) == code % 65535 + 1);
    return 0;
}
