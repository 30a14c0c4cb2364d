// The browse button's install-folder rule: the field text never exceeds its capacity, and a path
// written with the token names the chosen file again once the token is expanded.
#include <vector>

#include "config/token_rules.h"
#include "fuzz_input.h"
#include "options/browse_rules.h"

namespace {

const std::wstring kPrefix = L"%ZORBL%\\";
constexpr size_t kFieldCapacity = 260;

bool StartsWithFolded(const std::wstring& path, const std::wstring& dir) {
    if (path.size() < dir.size()) return false;
    for (size_t i = 0; i < dir.size(); i++)
        if (ReferenceFold(path[i]) != ReferenceFold(dir[i])) return false;
    return true;
}

void CheckWithCapacity(const std::wstring& path, const std::wstring& dir, size_t capacity) {
    std::vector<wchar_t> p(path.begin(), path.end());
    p.push_back(0);
    std::vector<wchar_t> d(dir.begin(), dir.end());
    d.push_back(0);
    std::vector<wchar_t> field(capacity + kGuardUnits, kGuardUnit);
    const size_t length = MakeInstallRelativePath(p.data(), d.data(), field.data(), capacity);
    FUZZ_CHECK(GuardIntact(field.data(), capacity, field.size()));
    if (capacity == 0) {
        FUZZ_CHECK(length == 0);
        FUZZ_CHECK(GuardIntact(field.data(), 0, field.size()));
        return;
    }
    FUZZ_CHECK(length <= capacity - 1);
    FUZZ_CHECK(field[length] == 0);
    const std::wstring text(field.data(), length);

    const bool inside = !dir.empty() && StartsWithFolded(path, dir);
    const std::wstring rest = inside ? path.substr(dir.size()) : std::wstring();
    const bool relative = inside && kPrefix.size() + rest.size() <= capacity - 1;
    if (!relative) {
        FUZZ_CHECK(text == path.substr(0, capacity - 1));
        return;
    }
    FUZZ_CHECK(text == kPrefix + rest);
    // Expanded with the install folder, the field names the chosen path again, but for the case
    // of the install-folder part. A token inside the rest of the path would be expanded too,
    // whether the field is written with the token or not; such paths are left out here.
    if (rest.find(L"%ZORBL%") != std::wstring::npos) return;
    std::vector<wchar_t> expanded(path.size() + kPrefix.size() + 1 + kGuardUnits, kGuardUnit);
    const long n =
        ExpandTokenInto(text.data(), text.size(), expanded.data(), expanded.size() - kGuardUnits, d.data());
    FUZZ_CHECK(n == static_cast<long>(path.size()));
    const std::wstring back(expanded.data(), static_cast<size_t>(n));
    FUZZ_CHECK(back.substr(dir.size()) == rest);
    FUZZ_CHECK(StartsWithFolded(back, path.substr(0, dir.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t capacity = TakeNumber(&in, 600);
    std::wstring dir = UpToNul(TakeText(&in));
    // The install folder always ends with its backslash.
    if (!dir.empty() && dir.back() != L'\\') dir.push_back(L'\\');
    const std::wstring path = UpToNul(TakeText(&in));

    CheckWithCapacity(path, dir, capacity);
    CheckWithCapacity(path, dir, kFieldCapacity);
    return 0;
}
