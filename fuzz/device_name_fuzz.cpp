// The reserved device names against their plain statement: the part before the first dot or
// colon, its trailing spaces dropped, is CON, PRN, AUX or NUL, or COM or LPT with one digit 0-9
// or a superscript 1, 2 or 3, with only A-Z folded.
#include <vector>

#include "config/device_name_rules.h"
#include "fuzz_input.h"

namespace {

bool ReferenceDevice(const std::wstring& name) {
    std::wstring stem = name.substr(0, name.find_first_of(L".:"));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (wchar_t& c : stem) c = ReferenceFold(c);
    if (stem == L"con" || stem == L"prn" || stem == L"aux" || stem == L"nul") return true;
    if (stem.size() != 4) return false;
    const std::wstring head = stem.substr(0, 3);
    const wchar_t port = stem[3];
    const bool digit = (port >= L'0' && port <= L'9') || port == 0x00B9 || port == 0x00B2 || port == 0x00B3;
    return (head == L"com" || head == L"lpt") && digit;
}

// An exact heap copy of the units, so that AddressSanitizer sees a read past the length.
bool Device(const std::wstring& name, size_t length) {
    std::vector<wchar_t> units(name.begin(), name.end());
    return IsDeviceName(units.empty() ? nullptr : units.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t cut = TakeNumber(&in, 0xFFFF);
    const std::wstring raw = TakeText(&in);
    const std::wstring name = UpToNul(raw);

    // A NUL within the length ends the name; a shorter length sees only its units.
    FUZZ_CHECK(Device(raw, raw.size()) == ReferenceDevice(name));
    const size_t length = raw.empty() ? 0 : cut % (raw.size() + 1);
    FUZZ_CHECK(Device(raw, length) == ReferenceDevice(UpToNul(raw.substr(0, length))));

    // A template is device-named by its own name or by its output's (cut at its last dot).
    std::vector<wchar_t> text(name.begin(), name.end());
    text.push_back(0);
    const size_t dot = name.rfind(L'.');
    const std::wstring output = dot == std::wstring::npos ? name : name.substr(0, dot);
    FUZZ_CHECK(IsDeviceNamedTemplate(text.data()) == (ReferenceDevice(name) || ReferenceDevice(output)));
    return 0;
}
