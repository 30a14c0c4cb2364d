// Template generation against the generation that widened the bytes to UTF-16 and narrowed them
// back (fuzz/template_reference.cpp), on any template bytes, install folder and number of bytes
// read, through a buffer of any size (or none to be had) and a sink that may refuse any piece:
// the same output byte for byte, or no output for both, with the reason; a refused piece stops
// the expansion where whether there is an output can still be counted; no piece before a
// decision that can be made without one; no buffer for a template without a token, one of the
// size asked (or of the longest output) for one with, released before the expansion returns, and
// pieces that are whole buffers but for the last.
// Also the output name, cut at the template path's last dot.
#include <string.h>

#include <vector>

#include "config/template_rules.h"
#include "fuzz_input.h"
#include "template_reference.h"

namespace {

// Blocks handed out and taken back, or refused.
struct CountedMemory {
    bool refuse;
    size_t live;
    size_t allocations;
    size_t lastSize;
    unsigned char* block;  // the last one handed out
};

unsigned char* Allocate(void* context, size_t bytes) {
    CountedMemory* memory = static_cast<CountedMemory*>(context);
    if (memory->refuse) return nullptr;
    // Exactly the bytes asked for, so that AddressSanitizer sees any write past them.
    memory->block = new unsigned char[bytes == 0 ? 1 : bytes];
    memory->allocations++;
    memory->live++;
    memory->lastSize = bytes;
    return memory->block;
}

void Release(void* context, unsigned char* block) {
    CountedMemory* memory = static_cast<CountedMemory*>(context);
    FUZZ_CHECK(memory->live == 1 && block == memory->block);
    memory->live--;
    delete[] block;
}

// What the sink was given, and the piece it refuses (0: none). Each piece must lie wholly in the
// bytes read, in the install folder's bytes or in the buffer.
struct Received {
    const unsigned char* read;
    size_t readLength;
    const InstallDirBytes* dir;
    const CountedMemory* memory;
    size_t refuseAt;
    size_t pieces;
    bool refused;
    bool allFromRead;  // every piece lay in the bytes read
    std::string whole;
    std::vector<size_t> lengths;
};

bool Within(const unsigned char* p, size_t n, const unsigned char* block, size_t length) {
    return block && p >= block && n <= length && static_cast<size_t>(p - block) <= length - n;
}

bool Receive(void* context, const unsigned char* bytes, size_t n) {
    Received* received = static_cast<Received*>(context);
    FUZZ_CHECK(n > 0 && !received->refused);
    const bool fromRead = Within(bytes, n, received->read, received->readLength);
    const bool fromDir = Within(bytes, n, received->dir->Bytes, received->dir->Length);
    const bool fromBuffer =
        received->memory->live == 1 && Within(bytes, n, received->memory->block, received->memory->lastSize);
    FUZZ_CHECK(fromRead || fromDir || fromBuffer);
    received->lengths.push_back(n);
    if (++received->pieces == received->refuseAt) {
        received->refused = true;
        return false;
    }
    if (!fromRead) received->allFromRead = false;
    received->whole.append(reinterpret_cast<const char*>(bytes), n);
    return true;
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
    // The buffer's size (bits 0-8: 0 to 300 bytes, or the generation's own), whether memory has
    // none to give (bits 9-10), and the piece the sink refuses (bits 11-15: the first to the
    // seventh, or none).
    const size_t pieces = TakeNumber(&in, 0xFFFF);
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
    const size_t bufferBits = pieces & 0x1FF;
    const size_t bufferBytes = bufferBits <= 300 ? bufferBits : kTemplateBufferBytes;
    const bool noBuffer = ((pieces >> 9) & 3) == 3;
    const size_t refuseAt = (pieces >> 11) < 8 ? (pieces >> 11) : 0;

    std::string expected;
    const bool expectedOk = ReferenceTemplateOutput(bytes, n, dir.c_str(), &expected);

    // The bytes read, in a block of exactly n bytes, so that AddressSanitizer sees any read past them.
    CountedMemory memory = {noBuffer, 0, 0, 0, nullptr};
    const TemplateMemory counted = {&memory, Allocate, Release};
    std::vector<unsigned char> read(bytes, bytes + n);
    InstallDirBytes installDir;
    MakeInstallDirBytes(dir.c_str(), &installDir);
    Received received = {read.data(), read.size(), &installDir, &memory, refuseAt, 0, false, true, {}, {}};
    TemplateText text;
    StartTemplateText(&text, read.empty() ? nullptr : read.data(), n);
    const int result =
        ExpandTemplate(&text, installDir, bufferBytes, counted, TemplateSink{&received, Receive});

    // The outcome: as the reference has it, or stopped by the sink where the reference's answer
    // can still be counted.
    if (received.refused) {
        FUZZ_CHECK(result == TemplateSinkRefused);
        FUZZ_CHECK(TemplateHasOutput(text, installDir) == expectedOk);
    } else if (expectedOk) {
        FUZZ_CHECK(result == TemplateExpanded);
        FUZZ_CHECK(received.whole == expected);
    } else {
        FUZZ_CHECK(result == (installDir.Latin1 ? TemplateTooLong : TemplateBeyondLatin1));
    }
    if (expectedOk) FUZZ_CHECK(expected.compare(0, received.whole.size(), received.whole) == 0);
    FUZZ_CHECK(text.Next <= n && text.Written <= 4 * static_cast<uint64_t>(n) + 7);

    // No piece before the decisions that need none: a token in a folder without a Latin-1 form,
    // and an output too long for a buffer that holds the longest one.
    const uint64_t longest = 4 * static_cast<uint64_t>(n) + 7;
    if (result == TemplateBeyondLatin1) FUZZ_CHECK(received.pieces == 0 && memory.allocations == 0);
    if (result == TemplateTooLong && !noBuffer && longest <= bufferBytes) FUZZ_CHECK(received.pieces == 0);

    // The buffer: none without a token, where the text goes out as it stands; one of the size
    // asked or of the longest output with one; released before the expansion returns.
    const bool hasToken = std::string(file, 0, textLength).find("%ZORBL%") != std::string::npos;
    FUZZ_CHECK(memory.allocations <= 1 && memory.live == 0);
    if (memory.allocations > 0) {
        FUZZ_CHECK(hasToken && installDir.Latin1);
        FUZZ_CHECK(memory.lastSize == (longest < bufferBytes ? longest : bufferBytes));
    }
    if (!hasToken) FUZZ_CHECK(memory.allocations == 0 && received.pieces <= 1 && received.allFromRead);
    // With a buffer, every piece but the last starts and ends at a multiple of its size.
    if (memory.allocations == 1) {
        for (size_t i = 0; i + 1 < received.lengths.size(); i++)
            FUZZ_CHECK(received.lengths[i] % memory.lastSize == 0);
    }

    CheckCutAtLastDot(name, how % 601);
    CheckCutAtLastDot(name, 260);
    return 0;
}
