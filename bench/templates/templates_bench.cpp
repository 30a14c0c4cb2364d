// Throughput of generating one 1 MiB template (with a token every fourth line) against CopyFileW
// of the same file, and the peak memory of the generation's buffers. Best of kRuns, in one run.
#include <stdio.h>

#include <string>

#include "config/template_text.h"
#include "config/templates.h"
#include "platform/win.h"
#include "shell/runtime_state.h"
#include "support/fixture.h"

namespace {

constexpr size_t kTemplateBytes = 1024 * 1024;
constexpr int kRuns = 15;

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(freq.QuadPart);
}

template <typename F>
double Best(F run) {
    double best = 1e30;
    for (int i = 0; i < kRuns; i++) {
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        run();
        QueryPerformanceCounter(&b);
        double s = Seconds(a, b);
        if (s < best) best = s;
    }
    return best;
}

// A configuration-like text of exactly kTemplateBytes bytes, one token every fourth line.
std::string MakeTemplate(size_t* tokens) {
    const char* lines[] = {
        "ServerRoot \"%ZORBL%\\apache\"\r\n",
        "# A comment line that is copied as it stands, with some padding text.\r\n",
        "LoadModule rewrite_module modules/mod_rewrite.so\r\n",
        "\tOptions Indexes FollowSymLinks\r\n",
    };
    std::string text;
    *tokens = 0;
    for (size_t i = 0; text.size() < kTemplateBytes; i++) {
        const char* line = lines[i % 4];
        if (i % 4 == 0) ++*tokens;
        text += line;
    }
    if (text.size() > kTemplateBytes) text.resize(kTemplateBytes);
    return text;
}

}  // namespace

int wmain() {
    fixture::TempDir dir(L"bench-tpl");
    const std::wstring etc = dir / L"etc\\";
    fixture::MakeDirs(etc);
    ZeroMemory(&RuntimeState, sizeof(RuntimeState));
    lstrcpynW(RuntimeState.InstallDir, dir.Path().c_str(), MAX_PATH);

    size_t tokens = 0;
    const std::string text = MakeTemplate(&tokens);
    const std::wstring templatePath = etc + L"httpd.conf.template";
    const std::wstring copyPath = dir / L"httpd.conf.copy";
    if (!fixture::WriteBytes(templatePath, text)) {
        printf("bench templates: cannot write the template\n");
        return 1;
    }

    // The first generation also measures the memory: its buffers are released again, so the
    // process's peak rises above the current use by what they held at once.
    PrepareConfigFiles();
    CopyFileW(templatePath.c_str(), copyPath.c_str(), FALSE);
    std::string output;
    fixture::ReadBytes(etc + L"httpd.conf", &output);

    const double generate = Best([] { PrepareConfigFiles(); });
    const double copy = Best([&] { CopyFileW(templatePath.c_str(), copyPath.c_str(), FALSE); });

    const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    const size_t dirLength = lstrlenW(RuntimeState.InstallDir);
    printf("template: %.2f MiB, %zu tokens, install folder of %zu units, output %.2f MiB\n", mib, tokens,
           dirLength, static_cast<double>(output.size()) / (1024.0 * 1024.0));
    printf("generation (PrepareConfigFiles): %8.3f ms  %8.1f MiB/s\n", generate * 1e3, mib / generate);
    printf("plain copy (CopyFileW):          %8.3f ms  %8.1f MiB/s\n", copy * 1e3, mib / copy);
    printf("ratio generation / copy: %.2f\n", generate / copy);

    // The buffers of one template: the read buffer is released before the expansion, whose
    // scratch copy of the widened text lives beside it; the narrowed bytes come after that.
    const uint64_t n = text.size();
    const uint64_t readBuffer = ReadBufferBytes(n);
    const uint64_t widened = WidenedCapacityUnits(n) * sizeof(wchar_t);
    const uint64_t scratch = widened;
    const uint64_t narrowed = NarrowedBufferBytes(output.size());
    uint64_t peak = readBuffer + widened;
    if (widened + scratch > peak) peak = widened + scratch;
    if (widened + narrowed > peak) peak = widened + narrowed;
    printf("buffers: read %.2f MiB, widened %.2f MiB, expansion scratch %.2f MiB, narrowed %.2f MiB\n",
           readBuffer / 1048576.0, widened / 1048576.0, scratch / 1048576.0, narrowed / 1048576.0);
    printf("peak of the buffers (arithmetic): %.2f MiB = %.1f x the template\n", peak / 1048576.0,
           static_cast<double>(peak) / static_cast<double>(n));
    // Measured peaks are not given: under Wine the process's peak counters do not follow these
    // blocks (a fresh process with and without one generation shows the same peaks).
    return 0;
}
