// Throughput of generating one 1 MiB template (without a token, and with one every fourth line)
// against a durable copy of the same file: CopyFileW, then the copy opened and flushed to the disk
// (FlushFileBuffers), as the generation flushes its output before it replaces the old file. The
// plain CopyFileW is shown beside it. Also the peak memory of the generation's buffers. Best of
// kRuns, in one run.
#include <stdio.h>

#include <algorithm>
#include <string>

#include "support/program_state.h"
#include "config/template_rules.h"
#include "config/templates.h"
#include "platform/win.h"
#include "support/fixture.h"
#include "timing.h"

namespace {

constexpr size_t kTemplateBytes = 1024 * 1024;
constexpr int kRuns = 20;

// Milliseconds of one run.
template <typename F>
double Time(F run) {
    const double start = bench::Milliseconds();
    run();
    return bench::Milliseconds() - start;
}

// A configuration-like text of exactly kTemplateBytes bytes, a token on every fourth line.
std::string MakeTemplate() {
    const char* lines[] = {
        "ServerRoot \"%ZORBL%\\apache\"\r\n",
        "# A comment line that is copied as it stands, with some padding text.\r\n",
        "LoadModule rewrite_module modules/mod_rewrite.so\r\n",
        "\tOptions Indexes FollowSymLinks\r\n",
    };
    std::string text;
    for (size_t i = 0; text.size() < kTemplateBytes; i++) text += lines[i % 4];
    text.resize(kTemplateBytes);
    return text;
}

// Size of the expanded text, and the tokens in it: each token and the byte after it (when there
// is one) give way to the install folder.
size_t ExpandedSize(const std::string& text, size_t dirLength, size_t* tokens) {
    size_t size = 0;
    *tokens = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 7, "%ZORBL%") == 0) {
            ++*tokens;
            size += dirLength;
            at += (text.size() - at > 7) ? 8 : 7;
        } else {
            size++;
            at++;
        }
    }
    return size;
}

// CopyFileW, then the copy on the disk: what the generation's output costs at the least, since
// it is flushed before it takes the old file's place.
bool DurableCopy(const std::wstring& from, const std::wstring& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return false;
    HANDLE copy = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(copy) != FALSE;
    CloseHandle(copy);
    return flushed;
}

// Generation and copies of one template text; prints them and their ratios, gives the output size.
size_t MeasureTemplate(const std::wstring& installDir, const std::string& text, const char* label, double goal) {
    const std::wstring templatePath = installDir + L"etc\\httpd.conf.template";
    const std::wstring outputPath = installDir + L"etc\\httpd.conf";
    const std::wstring copyPath = installDir + L"httpd.conf.copy";
    if (!fixture::WriteBytes(templatePath, text)) {
        printf("bench templates: cannot write the template\n");
        return 0;
    }
    // One untimed round of each warms the file cache and the heap.
    PrepareConfigFiles();
    CopyFileW(templatePath.c_str(), copyPath.c_str(), FALSE);
    if (!DurableCopy(templatePath, copyPath)) {
        printf("bench templates: the durable copy failed (%lu)\n", GetLastError());
        return 0;
    }
    std::string output;
    fixture::ReadBytes(outputPath, &output);

    // Taken in turn, so that a change in the machine's load falls on both alike.
    double generate = 1e30;
    double copy = 1e30;
    double durable = 1e30;
    for (int i = 0; i < kRuns; i++) {
        generate = std::min(generate, Time([] { PrepareConfigFiles(); }));
        durable = std::min(durable, Time([&] { DurableCopy(templatePath, copyPath); }));
        copy = std::min(copy, Time([&] { CopyFileW(templatePath.c_str(), copyPath.c_str(), FALSE); }));
    }
    const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    printf("%s: output %.2f MiB\n", label, static_cast<double>(output.size()) / (1024.0 * 1024.0));
    printf("  generation (PrepareConfigFiles): %8.3f ms  %8.1f MiB/s\n", generate, mib * 1e3 / generate);
    printf("  durable copy (CopyFileW, flush): %8.3f ms  %8.1f MiB/s\n", durable, mib * 1e3 / durable);
    printf("  plain copy (CopyFileW):          %8.3f ms  %8.1f MiB/s\n", copy, mib * 1e3 / copy);
    printf("  ratio generation / durable copy: %.2f (goal %.1f); generation / plain copy: %.2f\n",
           generate / durable, goal, generate / copy);
    return output.size();
}

// Bytes held at once by the buffers of one template's generation, counted through the same
// expansion with the same buffer size: the one buffer that gathers the output's pieces on their
// way to the file (the generation's sink appends each piece to the file and keeps none). The
// template's bytes themselves are read through a view of its file, not copied.
struct CountedBlocks {
    uint64_t held;
    uint64_t peak;
};

unsigned char* CountedAllocate(void* context, size_t bytes) {
    CountedBlocks* counted = static_cast<CountedBlocks*>(context);
    counted->held += bytes;
    if (counted->held > counted->peak) counted->peak = counted->held;
    return static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes));
}

void CountedRelease(void* context, unsigned char* block) {
    CountedBlocks* counted = static_cast<CountedBlocks*>(context);
    counted->held -= HeapSize(GetProcessHeap(), 0, block);
    HeapFree(GetProcessHeap(), 0, block);
}

// A sink that counts what it is given.
bool CountBytes(void* context, const unsigned char*, size_t n) {
    *static_cast<uint64_t*>(context) += n;
    return true;
}

// The peak, or -1 when the expansion did not give the whole output of expectedSize bytes, or
// left a buffer held.
double PeakBufferBytes(const std::string& file, const wchar_t* installDir, size_t expectedSize) {
    CountedBlocks counted = {0, 0};
    const TemplateMemory memory = {&counted, CountedAllocate, CountedRelease};
    uint64_t handedOn = 0;
    const TemplateSink sink = {&handedOn, CountBytes};
    InstallDirBytes dir;
    MakeInstallDirBytes(installDir, &dir);
    TemplateText expansion;
    StartTemplateText(&expansion, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    const int result = ExpandTemplate(&expansion, dir, kTemplateBufferBytes, memory, sink);
    const bool whole = result == TemplateExpanded && handedOn == expectedSize && counted.held == 0;
    return whole ? static_cast<double>(counted.peak) : -1;
}

}  // namespace

int wmain() {
    fixture::TempDir dir(L"bench-tpl");
    fixture::MakeDirs(dir / L"etc\\");
    SetInstallDir(dir.Path().c_str());

    const std::string text = MakeTemplate();
    const size_t dirLength = lstrlenW(InstallDir());
    printf("template: %.2f MiB, install folder of %zu units\n", text.size() / 1048576.0, dirLength);

    // The same bytes without a token: the expansion then leaves the text where it is.
    std::string plain = text;
    for (size_t at = plain.find("%ZORBL%"); at != std::string::npos; at = plain.find("%ZORBL%", at))
        plain.replace(at, 7, "C:/srv/");
    if (MeasureTemplate(dir.Path(), plain, "without a token", 1.5) != plain.size()) {
        printf("bench templates: the output without a token is not the template\n");
        return 1;
    }

    size_t tokens = 0;
    const size_t expectedSize = ExpandedSize(text, dirLength, &tokens);
    char label[64];
    snprintf(label, sizeof(label), "with %zu tokens", tokens);
    const size_t outputSize = MeasureTemplate(dir.Path(), text, label, 2.0);
    if (outputSize != expectedSize) {
        printf("bench templates: output of %zu bytes, expected %zu\n", outputSize, expectedSize);
        return 1;
    }

    const double n = static_cast<double>(text.size());
    const double peak = PeakBufferBytes(text, InstallDir(), expectedSize);
    const double plainPeak = PeakBufferBytes(plain, InstallDir(), plain.size());
    if (peak < 0 || plainPeak < 0) {
        printf("bench templates: the counted expansion failed\n");
        return 1;
    }
    printf(
        "buffers: the template read through a view of its file, the output gathered in pieces on its way\n");
    printf("peak of the buffers (counted): %.2f MiB = %.2f x the template (without a token: %.2f MiB)\n",
           peak / 1048576.0, peak / n, plainPeak / 1048576.0);
    return 0;
}
