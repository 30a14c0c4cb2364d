// Template generation against the generation that widened the bytes to UTF-16 and narrowed them
// back (fuzz/template_reference.cpp), on any template bytes, install folder and number of bytes
// read: the same output byte for byte, or no output for both; no buffer for a template without a
// token, at most two for one with, and every buffer released. Also the output name, cut at the
// template path's last dot.
#include <string.h>

#include <vector>

#include "config/template_rules.h"
#include "fuzz_input.h"
#include "template_reference.h"

namespace {

// Blocks handed out and taken back, with the most bytes held at once.
struct CountedMemory {
    size_t live;
    size_t liveBytes;
    size_t peakBytes;
    size_t allocations;
    size_t firstSize;
    size_t lastSize;
    std::vector<std::pair<unsigned char*, size_t>> blocks;
};

void Hold(CountedMemory* memory, unsigned char* block, size_t bytes) {
    memory->blocks.push_back({block, bytes});
    memory->live++;
    memory->liveBytes += bytes;
    if (memory->liveBytes > memory->peakBytes) memory->peakBytes = memory->liveBytes;
}

unsigned char* Allocate(void* context, size_t bytes) {
    CountedMemory* memory = static_cast<CountedMemory*>(context);
    // Exactly the bytes asked for, so that AddressSanitizer sees any write past them.
    unsigned char* block = new unsigned char[bytes == 0 ? 1 : bytes];
    if (memory->allocations++ == 0) memory->firstSize = bytes;
    memory->lastSize = bytes;
    Hold(memory, block, bytes);
    return block;
}

void Release(void* context, unsigned char* block) {
    CountedMemory* memory = static_cast<CountedMemory*>(context);
    for (size_t i = 0; i < memory->blocks.size(); i++) {
        if (memory->blocks[i].first != block) continue;
        memory->live--;
        memory->liveBytes -= memory->blocks[i].second;
        memory->blocks.erase(memory->blocks.begin() + static_cast<long>(i));
        delete[] block;
        return;
    }
    FUZZ_CHECK(!"a block released that was not handed out");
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
    const size_t how = TakeNumber(&in, 0xFFFF);
    const std::wstring dir = UpToNul(TakeText(&in)).substr(0, 259);
    const std::wstring name = TakeText(&in);
    const std::string file = TakeRest(&in);

    // The size the platform reported, and what a read of size + 2 bytes then gave: the file may
    // have grown or shrunk in between.
    uint64_t reported = file.size();
    if (how % 3 == 1) reported -= (how / 3) % (file.size() + 1);
    if (how % 3 == 2) reported += (how / 3) % 64;
    const size_t n = static_cast<size_t>(ReadRequestBytes(reported) < file.size() ? ReadRequestBytes(reported)
                                                                                  : file.size());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(file.data());
    size_t textLength = 0;
    while (textLength < n && bytes[textLength] != 0) textLength++;

    std::string expected;
    const bool expectedOk = ReferenceTemplateOutput(bytes, n, dir.c_str(), &expected);

    // The bytes read, in a block of exactly n bytes, so that AddressSanitizer sees any read past them.
    CountedMemory memory = {0, 0, 0, 0, 0, 0, {}};
    const TemplateMemory counted = {&memory, Allocate, Release};
    std::vector<unsigned char> read(bytes, bytes + n);
    InstallDirBytes installDir;
    MakeInstallDirBytes(dir.c_str(), &installDir);
    TemplateText text;
    StartTemplateText(&text, read.empty() ? nullptr : read.data(), n);
    const bool ok = ExpandTemplate(&text, installDir, counted);
    FUZZ_CHECK(ok == expectedOk);
    if (ok) {
        FUZZ_CHECK(std::string(reinterpret_cast<const char*>(TemplateOutput(text)),
                               TemplateOutputLength(text)) == expected);
        FUZZ_CHECK(!text.Output || TemplateOutputLength(text) <= text.Capacity);
    }
    // A buffer only from the first token on: at most one of half as much again as the bytes, and
    // one more of exactly the output's size once that is outgrown.
    const bool hasToken = std::string(file, 0, textLength).find("%ZORBL%") != std::string::npos;
    FUZZ_CHECK(memory.allocations <= 2);
    if (memory.allocations > 0) FUZZ_CHECK(hasToken && installDir.Latin1);
    if (hasToken && installDir.Latin1 && ok) FUZZ_CHECK(memory.allocations > 0);
    if (!hasToken && ok) FUZZ_CHECK(TemplateOutput(text) == text.Bytes);
    const size_t growthCapacity = static_cast<size_t>(TemplateOutputCapacity(n));
    if (memory.allocations >= 1 && memory.firstSize != growthCapacity)
        FUZZ_CHECK(!ok || memory.firstSize == expected.size());
    if (memory.allocations == 2) {
        FUZZ_CHECK(ok && memory.firstSize == growthCapacity && expected.size() > growthCapacity);
        FUZZ_CHECK(memory.lastSize == expected.size());
    }
    FUZZ_CHECK(memory.peakBytes <= growthCapacity + expected.size() || memory.allocations < 2);
    if (text.Output) Release(&memory, text.Output);
    FUZZ_CHECK(memory.live == 0);

    CheckCutAtLastDot(name, how % 601);
    CheckCutAtLastDot(name, 260);
    return 0;
}
