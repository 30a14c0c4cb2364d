// One template through its buffers: widened into 4 x n + 8 units, the token expanded within that
// capacity, narrowed back to bytes; and the output name cut at its last dot.
#include <vector>

#include "config/template_rules.h"
#include "config/token_rules.h"
#include "fuzz_input.h"

namespace {

void CheckWidenWithCapacity(const std::string& bytes, size_t firstZero, size_t capacity) {
    std::vector<wchar_t> text(capacity + kGuardUnits, kGuardUnit);
    size_t length = WidenLatin1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                text.data(), capacity);
    FUZZ_CHECK(GuardIntact(text.data(), capacity, text.size()));
    if (capacity == 0) {
        FUZZ_CHECK(length == 0);
        FUZZ_CHECK(GuardIntact(text.data(), 0, text.size()));
        return;
    }
    size_t expected = firstZero < capacity - 1 ? firstZero : capacity - 1;
    FUZZ_CHECK(length == expected);
    FUZZ_CHECK(text[length] == 0);
    for (size_t i = 0; i < length; i++)
        FUZZ_CHECK(text[i] == static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
}

void CheckCutAtLastDot(const std::wstring& units, size_t capacity) {
    // The buffer holds the units as they are, NUL or not, cut or padded to capacity.
    std::vector<wchar_t> path(capacity + kGuardUnits, kGuardUnit);
    for (size_t i = 0; i < capacity; i++) path[i] = i < units.size() ? units[i] : 0;
    const std::vector<wchar_t> before = path;

    size_t nul = capacity;
    for (size_t i = 0; i < capacity; i++) {
        if (path[i] == 0) {
            nul = i;
            break;
        }
    }
    size_t dot = capacity;
    for (size_t i = 0; i < nul && nul < capacity; i++)
        if (path[i] == L'.') dot = i;

    bool cut = CutAtLastDot(path.data(), capacity);
    FUZZ_CHECK(cut == (nul < capacity && dot < capacity));
    std::vector<wchar_t> expected = before;
    if (cut) expected[dot] = 0;
    FUZZ_CHECK(path == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    const size_t smallCapacity = TakeNumber(&in, 600);
    const std::wstring dir = UpToNul(TakeText(&in)).substr(0, 259);
    const std::wstring name = TakeText(&in);
    const std::string bytes = TakeRest(&in);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t firstZero = bytes.find('\0');
    if (firstZero == std::string::npos) firstZero = n;

    // Widening into the full capacity keeps every byte before the first zero.
    const size_t capacity = static_cast<size_t>(WidenedCapacityUnits(n));
    std::vector<wchar_t> text(capacity + kGuardUnits, kGuardUnit);
    const size_t length = WidenLatin1(raw, n, text.data(), capacity);
    FUZZ_CHECK(GuardIntact(text.data(), capacity, text.size()));
    FUZZ_CHECK(length == firstZero);
    FUZZ_CHECK(text[length] == 0);
    CheckWidenWithCapacity(bytes, firstZero, smallCapacity);

    // Round trip: narrowing the widened text gives back the bytes before the first zero.
    {
        std::vector<unsigned char> narrowed(static_cast<size_t>(NarrowedBufferBytes(length)) + kGuardUnits,
                                            kGuardByte);
        FUZZ_CHECK(CanNarrowLatin1(text.data(), length));
        FUZZ_CHECK(NarrowLatin1(text.data(), length, narrowed.data(), length));
        FUZZ_CHECK(GuardIntact(narrowed.data(), length, narrowed.size()));
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(narrowed.data()), length) ==
                   bytes.substr(0, firstZero));
    }

    // Expansion within the widened capacity, then narrowing of what came out.
    std::vector<wchar_t> expanded(capacity + kGuardUnits, kGuardUnit);
    const long expandedLength = ExpandTokenInto(text.data(), length, expanded.data(), capacity, dir.c_str());
    FUZZ_CHECK(GuardIntact(expanded.data(), capacity, expanded.size()));
    const long predicted = ExpandedTokenLength(text.data(), length, dir.c_str());
    if (predicted >= 0 && static_cast<size_t>(predicted) < capacity) {
        FUZZ_CHECK(expandedLength == predicted);
    } else {
        FUZZ_CHECK(expandedLength == -1);
        FUZZ_CHECK(expanded[0] == 0);
    }
    if (expandedLength >= 0) {
        const size_t units = static_cast<size_t>(expandedLength);
        FUZZ_CHECK(expanded[units] == 0);
        bool latin1 = true;
        for (size_t i = 0; i < units; i++)
            if (static_cast<uint32_t>(expanded[i]) > 0xFF) latin1 = false;
        FUZZ_CHECK(CanNarrowLatin1(expanded.data(), units) == latin1);

        std::vector<unsigned char> narrowed(static_cast<size_t>(NarrowedBufferBytes(units)) + kGuardUnits,
                                            kGuardByte);
        const bool ok = NarrowLatin1(expanded.data(), units, narrowed.data(), units);
        FUZZ_CHECK(ok == latin1);
        if (ok) {
            for (size_t i = 0; i < units; i++)
                FUZZ_CHECK(narrowed[i] == static_cast<unsigned char>(expanded[i]));
            FUZZ_CHECK(GuardIntact(narrowed.data(), units, narrowed.size()));
        } else {
            FUZZ_CHECK(GuardIntact(narrowed.data(), 0, narrowed.size()));  // nothing written
        }
        // Too small a destination is refused without a write.
        if (units > 0) {
            std::vector<unsigned char> small(units - 1 + kGuardUnits, kGuardByte);
            FUZZ_CHECK(!NarrowLatin1(expanded.data(), units, small.data(), units - 1));
            FUZZ_CHECK(GuardIntact(small.data(), 0, small.size()));
        }
    }

    // The output name: the template's path cut at its last dot, in buffers of several sizes.
    CheckCutAtLastDot(name, smallCapacity);
    CheckCutAtLastDot(name, 260);
    return 0;
}
