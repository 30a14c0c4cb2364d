// The texts of the tray's tip and notices and the reading of a server's first output, with any
// capacity and any input, against their plain statement: ComposeText's places, the exit code's
// form, the line and the ports a failed start's output gives, the port a line names, and the
// failed start's notice, whose head and holder line are kept whole.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "platform/text.h"
#include "output/output_rules.h"
#include "shell/notices/notice_rules.h"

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

// The lines of an output of printable ASCII: each as it is looked at (its first
// kOutputLineUnits - 1 units, leading blanks included), tabs and carriage returns as spaces,
// without its leading and trailing spaces, then cut to the units a telling line keeps.
std::vector<std::wstring> ReferenceLines(std::string output) {
    std::replace(output.begin(), output.end(), '\t', ' ');
    std::replace(output.begin(), output.end(), '\r', ' ');
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        size_t a = start, b = std::min(end, start + kOutputLineUnits - 1);
        while (a < b && output[a] == ' ') a++;
        while (b > a && output[b - 1] == ' ') b--;
        if (b > a) {
            std::wstring line(output.begin() + a, output.begin() + a + std::min(b - a, kTextCapacity - 1));
            while (line.back() == L' ') line.pop_back();
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

bool PrintableAscii(const std::string& output) {
    return std::all_of(output.begin(), output.end(),
                       [](char c) { return c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F); });
}

bool HasSurrogate(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; });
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

    // What a failed start's output says: a clean line of at most 259 units, each port once and a
    // port; for printable ASCII, one of the output's own lines.
    StartOutput said;
    ReadStartOutput(reinterpret_cast<const unsigned char*>(output.data()), output.size(), 1252, nullptr,
                    &said);
    const std::wstring telling = said.TellingLine;
    FUZZ_CHECK(telling.size() < kTextCapacity);
    FUZZ_CHECK(std::none_of(telling.begin(), telling.end(), [](wchar_t c) { return c < 0x20; }));
    if (!telling.empty()) FUZZ_CHECK(telling.front() != L' ' && telling.back() != L' ');
    FUZZ_CHECK(said.PortCount <= kMaxNamedPorts);
    for (size_t i = 0; i < said.PortCount; i++) {
        FUZZ_CHECK(said.Ports[i] >= 1 && said.Ports[i] <= 65535);
        for (size_t k = 0; k < i; k++) FUZZ_CHECK(said.Ports[k] != said.Ports[i]);
    }
    if (PrintableAscii(output)) {
        const std::vector<std::wstring> lines = ReferenceLines(output);
        FUZZ_CHECK(lines.empty() ? telling.empty()
                                 : std::find(lines.begin(), lines.end(), telling) != lines.end());
    }

    // The notice: never past its capacity; the head and then the holder line whole whenever they
    // fit together, the telling line only between them.
    const std::wstring& line = arguments[0];
    const std::wstring& holder = arguments[1];
    std::fill(out.begin(), out.end(), kGuardUnit);
    ComposeFailedStartNotice(out.data(), capacity, format.c_str(), line.c_str(), holder.c_str());
    FUZZ_CHECK(GuardIntact(out.data(), capacity, out.size()));
    if (capacity > 0 && !HasSurrogate(format + line + holder)) {
        const std::wstring notice = out.data();
        FUZZ_CHECK(notice.size() < capacity);
        FUZZ_CHECK(notice.compare(0, std::min(format.size(), capacity - 1), format, 0,
                                  std::min(format.size(), capacity - 1)) == 0);
        if (!holder.empty() && format.size() + 1 + holder.size() <= capacity - 1) {
            const std::wstring tail = L"\n" + holder;
            FUZZ_CHECK(notice.size() >= tail.size() &&
                       notice.compare(notice.size() - tail.size(), tail.size(), tail) == 0);
        }
        if (format.size() + (line.empty() ? 0 : 1 + line.size()) + (holder.empty() ? 0 : 1 + holder.size()) <=
            capacity - 1) {
            std::wstring whole = format;
            if (!line.empty()) whole += L"\n" + line;
            if (!holder.empty()) whole += L"\n" + holder;
            FUZZ_CHECK(notice == whole);
        }
    }

    // Whatever the line, a port is 0 or within 1-65535, and one the line names in the address
    // form is found.
    const unsigned long port = FindPortInLine(format.c_str());
    FUZZ_CHECK(port <= 65535);
    const std::wstring address = L"bind to 0.0.0.0:" + std::to_wstring(code % 65535 + 1);
    FUZZ_CHECK(FindPortInLine(address.c_str()) == code % 65535 + 1);
    return 0;
}
