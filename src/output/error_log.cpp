#include "output/error_log.h"

#include "output/ansi_output.h"
#include "output/output_rules.h"
#include "platform/owners.h"
#include "platform/text.h"

namespace {

// The end of a long log is where a failed start leaves its reason.
const DWORD kMaxReasonBytes = 64 * 1024;

AutoFileHandle OpenLog(const wchar_t* path) {
    // The server holds its log open for writing.
    return AutoFileHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

void NoteErrorLogAtLaunch(const wchar_t* path, ErrorLogMark* mark) {
    CopyText(mark->Path, CountOf(mark->Path), path);
    mark->Size = 0;
    if (path[0] == 0) return;
    AutoFileHandle log = OpenLog(path);
    LARGE_INTEGER size = {};
    if (log.IsValid() && GetFileSizeEx(log.Get(), &size)) mark->Size = static_cast<unsigned long long>(size.QuadPart);
}

void ReadErrorLogReason(const ErrorLogMark& mark, StartOutput* out) {
    *out = StartOutput();
    if (mark.Path[0] == 0) return;
    AutoFileHandle log = OpenLog(mark.Path);
    LARGE_INTEGER size = {};
    if (!log.IsValid() || !GetFileSizeEx(log.Get(), &size)) return;
    const unsigned long long end = static_cast<unsigned long long>(size.QuadPart);
    unsigned long long start = end >= mark.Size ? mark.Size : 0;
    const bool cut = end - start > kMaxReasonBytes;
    if (cut) start = end - kMaxReasonBytes;
    const DWORD count = static_cast<DWORD>(end - start);
    if (count == 0) return;
    AutoHeapMemory<char> owned(AllocateFromHeap<char>(count));
    if (!owned.IsValid()) return;
    char* bytes = owned.Get();
    LARGE_INTEGER at = {};
    at.QuadPart = static_cast<LONGLONG>(start);
    DWORD got = 0;
    if (SetFilePointerEx(log.Get(), at, nullptr, FILE_BEGIN) && ReadFile(log.Get(), bytes, count, &got, nullptr)) {
        // A cut start lies inside a line: from the next one on.
        DWORD from = 0;
        if (cut) {
            while (from < got && bytes[from] != '\n') from++;
            if (from < got) from++;
        }
        // Written as the server writes its standard error: the same rules read it.
        ReadStartOutput(reinterpret_cast<const unsigned char*>(bytes) + from, got - from, GetACP(), DecodeAnsiOutput,
                        out);
    }
}
