// The process scan's text rules: the stored-path match against its plain statement (equal after
// folding A-Z only, as a prefix), and the forced termination's file-name rule.
#include <vector>

#include "fuzz_input.h"
#include "servers/scan_rules.h"

namespace {

bool ReferenceMatch(const std::wstring& stored, const std::wstring& path) {
    if (stored.empty() || path.size() < stored.size()) return false;
    for (size_t i = 0; i < stored.size(); i++)
        if (ReferenceFold(path[i]) != ReferenceFold(stored[i])) return false;
    return true;
}

// The stored path as the scan holds it: exactly its units, nothing after them; the process path
// as an exact heap copy with its NUL, so that AddressSanitizer sees any read past either.
int Match(const std::wstring& stored, const std::wstring& path) {
    std::vector<wchar_t> s(stored.begin(), stored.end());
    std::vector<wchar_t> p(path.begin(), path.end());
    p.push_back(0);
    return StoredPathMatches(s.empty() ? nullptr : s.data(), s.size(), p.data());
}

std::wstring FlipAsciiCase(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
        else if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - 32);
    }
    return out;
}

std::wstring ReferenceFoldText(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = ReferenceFold(c);
    return out;
}

bool ReferenceServerFileName(const std::wstring& path) {
    size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    std::wstring name = ReferenceFoldText(path.substr(slash + 1));
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name.substr(dot) != L".exe") return false;
    return name.find(L"apache.exe") != std::wstring::npos || name.find(L"httpd.exe") != std::wstring::npos ||
           name.find(L"mysqld") != std::wstring::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t changeAt = TakeNumber(&in, 0xFFFF);
    const std::wstring stored = UpToNul(TakeText(&in));
    const std::wstring path = UpToNul(TakeText(&in));

    FUZZ_CHECK(Match(stored, path) == (ReferenceMatch(stored, path) ? 1 : 0));
    FUZZ_CHECK(Match(stored, stored) == (stored.empty() ? 0 : 1));
    // Any A-Z/a-z case of the stored path, followed by anything, is its process.
    const std::wstring flipped = FlipAsciiCase(stored) + path;
    FUZZ_CHECK(Match(stored, flipped) == (stored.empty() ? 0 : 1));
    // Prefix semantics: a match holds for every shorter start of the stored path, and the path
    // cut before the stored path's end never matches.
    if (!stored.empty()) {
        const size_t k = changeAt % stored.size();
        FUZZ_CHECK(Match(stored.substr(0, k + 1), flipped) == 1);
        FUZZ_CHECK(Match(stored, flipped.substr(0, k)) == 0);
        // One unit that does not fold to the stored one breaks the match.
        std::wstring changed = flipped;
        changed[k] = (ReferenceFold(stored[k]) == L'#') ? L'$' : L'#';
        FUZZ_CHECK(Match(stored, changed) == 0);
    }

    // The file-name rule, on process paths as the system gives them (up to 259 units).
    std::vector<wchar_t> p(path.begin(), path.end());
    p.push_back(0);
    const int taken = IsServerFileName(p.data());
    if (path.size() <= 259)
        FUZZ_CHECK(taken == (ReferenceServerFileName(path) ? 1 : 0));
    else
        FUZZ_CHECK(taken == 0 || taken == 1);
    return 0;
}
