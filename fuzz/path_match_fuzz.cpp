// The process scan's text rules: the stored-path match against its plain statement (the whole
// path, equal after folding A-Z only), the steps of the one form that need no file system, and the
// forced termination's file-name rule.
#include <vector>

#include "fuzz_input.h"
#include "platform/text.h"
#include "processes/scan_rules.h"

namespace {

bool ReferenceMatch(const std::wstring& stored, const std::wstring& path) {
    if (stored.empty() || path.size() != stored.size()) return false;
    for (size_t i = 0; i < stored.size(); i++)
        if (ReferenceFold(path[i]) != ReferenceFold(stored[i])) return false;
    return true;
}

// Both texts as exact heap copies with their NUL, so that AddressSanitizer sees any read past
// either.
bool Match(const std::wstring& stored, const std::wstring& path) {
    std::vector<wchar_t> s(stored.begin(), stored.end());
    std::vector<wchar_t> p(path.begin(), path.end());
    s.push_back(0);
    p.push_back(0);
    return StoredPathMatches(s.data(), p.data());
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
           name.find(L"mysqld") != std::wstring::npos || name.find(L"mariadbd") != std::wstring::npos;
}

// ".exe" after a file name without a dot, as CreateProcessW adds it.
std::wstring ReferenceWithExtension(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    const size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
    if (nameStart == path.size() || path.find(L'.', nameStart) != std::wstring::npos) return path;
    return path + L".exe";
}

std::wstring ReferenceWithoutPrefix(const std::wstring& path) {
    auto begins = [&](const std::wstring& prefix) {
        return path.size() >= prefix.size() &&
               ReferenceFoldText(path.substr(0, prefix.size())) == ReferenceFoldText(prefix);
    };
    if (begins(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (begins(L"\\\\?\\")) return path.substr(4);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t changeAt = TakeNumber(&in, 0xFFFF);
    const std::wstring stored = UpToNul(TakeText(&in));
    const std::wstring path = UpToNul(TakeText(&in));

    FUZZ_CHECK(Match(stored, path) == ReferenceMatch(stored, path));
    FUZZ_CHECK(Match(stored, stored) == !stored.empty());
    // Any A-Z/a-z case of the stored path is its process; anything after it makes another file.
    const std::wstring flipped = FlipAsciiCase(stored);
    FUZZ_CHECK(Match(stored, flipped) == !stored.empty());
    if (!path.empty()) FUZZ_CHECK(!Match(stored, flipped + path));
    if (!stored.empty()) {
        const size_t k = changeAt % stored.size();
        FUZZ_CHECK(!Match(stored, flipped.substr(0, k)));
        // One unit that does not fold to the stored one breaks the match.
        std::wstring changed = flipped;
        changed[k] = (ReferenceFold(stored[k]) == L'#') ? L'$' : L'#';
        FUZZ_CHECK(!Match(stored, changed));
    }

    // The steps of the one form, on texts of up to 259 units: bounded, as stated, and untouched
    // when the result does not fit.
    const size_t capacity = 1 + changeAt % kTextCapacity;
    std::vector<wchar_t> out(capacity + 1, L'#');
    out[capacity] = 0;
    const std::vector<wchar_t> before = out;
    std::vector<wchar_t> p0(path.begin(), path.end());
    p0.push_back(0);
    const std::wstring bare = ReferenceWithoutPrefix(path);
    if (StripLongPathPrefix(p0.data(), out.data(), capacity)) {
        FUZZ_CHECK(bare.size() < capacity && std::wstring(out.data()) == bare);
    } else {
        FUZZ_CHECK(bare.size() >= capacity && out == before);
    }
    FUZZ_CHECK(out[capacity] == 0);
    std::vector<wchar_t> extended(kTextCapacity, 0);
    const std::wstring withExtension = ReferenceWithExtension(bare.substr(0, kTextCapacity - 1));
    CopyText(extended.data(), kTextCapacity, bare.substr(0, kTextCapacity - 1).c_str());
    if (AddDefaultExtension(extended.data(), kTextCapacity)) {
        FUZZ_CHECK(std::wstring(extended.data()) == withExtension);
        // Once is enough: the result has its extension.
        FUZZ_CHECK(AddDefaultExtension(extended.data(), kTextCapacity));
        FUZZ_CHECK(std::wstring(extended.data()) == withExtension);
    } else {
        FUZZ_CHECK(withExtension.size() >= kTextCapacity);
        FUZZ_CHECK(std::wstring(extended.data()) == bare.substr(0, kTextCapacity - 1));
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
