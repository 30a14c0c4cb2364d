#include "config/device_name_rules.h"

#include "platform/text.h"

namespace {

const wchar_t kSuperscriptOne = 0x00B9;
const wchar_t kSuperscriptTwo = 0x00B2;
const wchar_t kSuperscriptThree = 0x00B3;

// The three letters at stem (case of A-Z folded) equal the lower-case word.
bool StemIs(const wchar_t* stem, const wchar_t* word) {
    return StartsWithFoldingAscii(stem, word, 3) != 0;
}

bool IsPortDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == kSuperscriptOne || c == kSuperscriptTwo || c == kSuperscriptThree;
}

}  // namespace

bool IsDeviceName(const wchar_t* name, size_t length) {
    // The device is named by what stands before the first dot (or colon), its trailing spaces
    // dropped: "con .txt" is CON as much as "CON" is.
    size_t stem = 0;
    while (stem < length && name[stem] != 0 && name[stem] != L'.' && name[stem] != L':') stem++;
    while (stem > 0 && name[stem - 1] == L' ') stem--;

    if (stem == 3)
        return StemIs(name, L"con") || StemIs(name, L"prn") || StemIs(name, L"aux") || StemIs(name, L"nul");
    if (stem == 4) return (StemIs(name, L"com") || StemIs(name, L"lpt")) && IsPortDigit(name[3]);
    return false;
}

bool IsDeviceNamedTemplate(const wchar_t* templateName) {
    size_t length = TextLength(templateName, static_cast<size_t>(-1));
    long dot = FindLastOf(templateName, L'.');
    size_t outputLength = dot < 0 ? length : static_cast<size_t>(dot);
    return IsDeviceName(templateName, length) || IsDeviceName(templateName, outputLength);
}
