#include "support/processes.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>
#include <tlhelp32.h>
#include <sddl.h>

#include "support/fixture.h"

namespace fixture {

namespace {

constexpr DWORD kIdleWaitMs = 10000;  // a stand-in is set up long before this
constexpr DWORD kEndWaitMs = 5000;
// A process may start another after the snapshot of a round was taken, so the sweep in EndAll
// repeats, at most this many times.
constexpr int kSweepRounds = 6;

// Folds A to Z only, independent of the locale; other letters must match exactly.
wchar_t Fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// An empty prefix matches nothing. Otherwise an empty folder name would make the sweep in EndAll
// treat each process it can open as its own.
bool StartsWithFolded(const std::wstring& text, const std::wstring& prefix) {
    if (prefix.empty() || text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (Fold(text[i]) != Fold(prefix[i])) return false;
    return true;
}

bool EqualsFolded(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && StartsWithFolded(a, b);
}

// The folder in the form image paths take (full, long names), with its trailing backslash.
std::wstring NormalFolder(const std::wstring& folder) {
    wchar_t full[1024] = {};
    DWORD n = GetFullPathNameW(folder.c_str(), 1024, full, nullptr);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, so n of 1024 or more means that nothing usable was written and the given text
    // is kept.
    std::wstring p = (n > 0 && n < 1024) ? std::wstring(full) : folder;
    wchar_t longPath[1024] = {};
    n = GetLongPathNameW(p.c_str(), longPath, 1024);
    // The call fails for a path that does not exist; p then stays the full path with its short
    // names unexpanded.
    if (n > 0 && n < 1024) p = longPath;
    // The closing backslash keeps a prefix test within the folder: "C:\t\a\" does not match
    // "C:\t\ab\x.exe", while "C:\t\a" would.
    if (!p.empty() && p.back() != L'\\') p.push_back(L'\\');
    return p;
}

std::wstring ImagePathOfHandle(HANDLE process) {
    wchar_t path[1024] = {};
    // Goes in as the capacity of the buffer and comes back as the length of the path without its
    // terminator.
    DWORD size = 1024;
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
    return std::wstring(path, size);
}

std::vector<DWORD> AllProcessIds() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
        ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

// The log's lines "<pid> <tag> <text>", gathered per process in the order of their starts.
std::vector<StandinStart> ReadStarts(const std::wstring& logPath) {
    std::vector<StandinStart> starts;
    std::string bytes;
    if (!ReadBytes(logPath, &bytes)) return starts;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        DWORD pid = static_cast<DWORD>(strtoul(line.substr(0, space).c_str(), nullptr, 10));
        size_t tagEnd = line.find(' ', space + 1);
        // For the line "412 cwd C:\t" space is 3 and tagEnd is 7, so the tag is the 3 characters
        // from position 4, "cwd", and the text is "C:\t". A line with nothing after its tag gets
        // an empty text.
        std::string tag = line.substr(space + 1, tagEnd == std::string::npos ? std::string::npos : tagEnd - space - 1);
        std::wstring text = tagEnd == std::string::npos ? std::wstring() : Widen(line.substr(tagEnd + 1));
        if (tag == "start") {
            StandinStart s;
            s.pid = pid;
            wchar_t* rest = nullptr;
            // The number ends at the first space. What follows that one space is the command line,
            // kept as it stands with its own spaces and quotes.
            s.created = wcstoull(text.c_str(), &rest, 10);
            s.commandLine = (rest && *rest == L' ') ? std::wstring(rest + 1) : std::wstring();
            starts.push_back(s);
            continue;
        }
        // Later lines belong to the latest start of that pid.
        StandinStart* owner = nullptr;
        for (auto it = starts.rbegin(); it != starts.rend() && !owner; ++it)
            if (it->pid == pid) owner = &*it;
        // Lines that come before a start line of their pid have no owner and are dropped.
        if (!owner) continue;
        if (tag == "env") {
            owner->variables.push_back(text);
            size_t eq = text.find(L'=');
            // rfind with position 0 can match only at the beginning, which makes it a prefix test.
            const bool parent = text.rfind(L"AP_PARENT_PID=", 0) == 0 || text.rfind(L"MYSQLD_PARENT_PID=", 0) == 0;
            // The first non-zero value wins; a parent variable holding 0 leaves the field open for
            // the next one.
            if (owner->parentPid == 0 && parent && eq != std::wstring::npos)
                owner->parentPid = static_cast<DWORD>(wcstoul(text.c_str() + eq + 1, nullptr, 10));
        } else if (tag == "cwd") {
            owner->currentFolder = text;
        } else if (tag == "probe") {
            owner->probes.push_back(text);
        } else if (tag == "ready") {
            owner->readyEvent = text;
        } else if (tag == "readytime") {
            owner->readyAt = wcstoull(text.c_str(), nullptr, 10);
        } else if (tag == "listening") {
            wchar_t* rest = nullptr;
            owner->listenedAt = wcstoull(text.c_str(), &rest, 10);
            // rest stands at the space after the time, and wcstoul skips leading blanks: "1330
            // 8080" gives listenedAt 1330 and listenedPort 8080. Without a second number the port
            // is 0.
            owner->listenedPort = rest ? static_cast<DWORD>(wcstoul(rest, nullptr, 10)) : 0;
        } else if (tag == "event") {
            owner->events.push_back(text);
        } else if (tag == "clean") {
            owner->clean = true;
            owner->exitCode = static_cast<int>(wcstol(text.c_str(), nullptr, 10));
        } else if (tag == "exit") {
            owner->exited = true;
            wchar_t* rest = nullptr;
            owner->exitCode = static_cast<int>(wcstol(text.c_str(), &rest, 10));
            owner->exitReason = (rest && *rest == L' ') ? std::wstring(rest + 1) : std::wstring();
        }
    }
    return starts;
}

// "process <pid> (<command line or image path>)", for messages.
std::string Described(HANDLE process, const std::wstring& commandLine) {
    return "process " + std::to_string(GetProcessId(process)) + " (" + Narrow(commandLine) + ")";
}

// Terminates the process unless it has ended; false, with the reason added, when that failed.
bool Terminate(HANDLE process, const std::wstring& commandLine, std::string* failures) {
    // True does not yet mean gone: TerminateProcess only begins the end and returns, so EndAll
    // follows with AwaitEndAndClose.
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT || TerminateProcess(process, 1)) return true;
    // Read before the second wait, which could overwrite the error code.
    DWORD error = GetLastError();
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return true;  // it ended by itself meanwhile
    *failures += CallFailed("TerminateProcess", error) + " on " + Described(process, commandLine) + "\n";
    return false;
}

// Waits for the end of a terminated process and closes its handle; adds the reason when it lasts.
void AwaitEndAndClose(HANDLE process, const std::wstring& commandLine, std::string* failures) {
    DWORD waited = WaitForSingleObject(process, kEndWaitMs);
    // Taken at once, before building the message makes further calls; it is used only when the
    // wait itself failed.
    DWORD error = GetLastError();
    if (waited == WAIT_TIMEOUT)
        *failures += Described(process, commandLine) + " still runs " + std::to_string(kEndWaitMs) +
                     " ms after it was terminated\n";
    else if (waited != WAIT_OBJECT_0)
        *failures +=
            CallFailed("WaitForSingleObject", error) + " on " + Described(process, commandLine) + "\n";
    // The handle is closed whatever the wait gave, so the caller must not use it afterwards.
    CloseHandle(process);
}

std::wstring LowerFileName(const std::wstring& path) {
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // taken as the name.
    std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    for (wchar_t& c : name) c = Fold(c);
    return name;
}

}  // namespace

std::wstring InstallStandin(const std::wstring& folder, const std::wstring& name, StandinBuild build) {
    std::wstring dir = folder;
    if (!dir.empty() && dir.back() != L'\\') dir.push_back(L'\\');
    if (!MakeDirs(dir)) return std::wstring();
    const wchar_t* file = build == StandinBuild::Bits64 ? L"standin64.exe"
                          : build == StandinBuild::Gui  ? L"standin_gui.exe"
                          : build == StandinBuild::MySQL80 ? L"standin_mysql80.exe"
                                                        : L"standin.exe";
    std::wstring source = BinDir() + file;
    std::wstring target = dir + name;
    // Windows refuses to overwrite the image of a running process, so end an earlier copy of the
    // same name before installing again.
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return std::wstring();
    return target;
}

bool SetStandinMode(const std::wstring& exePath, const std::wstring& mode) {
    std::wstring file = exePath + L".mode";
    // Removing settings that were never written counts as success.
    if (mode.empty()) return DeleteFileW(file.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    return WriteBytes(file, Narrow(mode));
}

std::vector<StandinStart> StandinStarts(const std::wstring& exePath) { return ReadStarts(exePath + L".log"); }

std::vector<StandinStart> StandinChildStarts(const std::wstring& exePath) {
    return ReadStarts(exePath + L".child.log");
}

StandinStart StandinProcess(const std::wstring& exePath, DWORD pid) {
    // An id is used again once its process has gone: a process that can still be asked is known
    // by its creation time, one that has gone by the latest start under its id.
    const ULONGLONG created = CreationTimeOf(pid);
    // The log of launched processes is searched before the child log, each from its newest entry.
    // When the process can be read but no entry carries its creation time, the result is pid 0 and
    // not an older holder of the id.
    for (const std::vector<StandinStart>& log : {StandinStarts(exePath), StandinChildStarts(exePath)})
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->pid == pid && (created == 0 || it->created == created)) return *it;
    return StandinStart();
}

StandinStart StandinServer(const std::wstring& exePath, DWORD pid) {
    StandinStart launched = StandinProcess(exePath, pid);
    if (launched.pid == 0) return launched;
    // A MySQL 8 monitor creates no event: its server, a child that names it, does.
    if (launched.readyEvent.empty()) {
        std::vector<StandinStart> children = StandinChildStarts(exePath);
        // The variable must match as a whole, so a child of monitor 412 is not taken for one of
        // monitor 41. The creation time rules out children logged for an earlier process that had
        // the same pid.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (it->created >= launched.created && std::find(it->variables.begin(), it->variables.end(),
                          L"MYSQLD_PARENT_PID=" + std::to_wstring(pid)) != it->variables.end())
                return *it;
    }
    return launched;
}

StandinStart WaitForStandinReady(const std::wstring& exePath, DWORD pid, DWORD timeoutMs) {
    StandinStart server;
    // The wait also stops once pid no longer runs, so a crash does not use up the timeout. The
    // result is then whatever the logs held, perhaps without an event, so a caller that needs a
    // ready server must look at readyEvent and not only at the pid.
    bool ready = WaitUntil(
        [&] {
            server = StandinServer(exePath, pid);
            return (server.pid != 0 && (!server.readyEvent.empty() || server.Ended())) || !IsRunning(pid);
        },
        timeoutMs);
    return ready ? server : StandinStart();
}

std::wstring StandinEventName(const std::wstring& exePath, DWORD pid) {
    std::wstring name = LowerFileName(exePath);
    wchar_t event[64] = {};
    // The words are looked for anywhere in the lowered file name, and the Apache ones come first:
    // "MyHttpd2.exe" with pid 412 gives "ap412_shutdown".
    if (name.find(L"httpd") != std::wstring::npos || name.find(L"apache") != std::wstring::npos)
        wsprintfW(event, L"ap%lu_shutdown", pid);
    else if (name.find(L"mysql") != std::wstring::npos)
        wsprintfW(event, L"MySQLShutdown%lu", pid);
    return event;
}

bool EventExists(const std::wstring& name) {
    // Opening leaves the state of the event alone. Waiting on it would consume the signal of an
    // auto-reset event meant for the server.
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (!event) return false;
    CloseHandle(event);
    return true;
}

bool SetNamedEvent(const std::wstring& name) {
    // SetEvent needs EVENT_MODIFY_STATE; the right to wait would not be enough.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event) return false;
    BOOL ok = SetEvent(event);
    CloseHandle(event);
    return ok != 0;
}

ULONGLONG CreationTimeOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 0;
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301. The cast comes before the
    // shift because a 32-bit value cannot be shifted by 32. StandinProcess reads a result of 0 as
    // "time unknown".
    return ok ? (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

std::wstring ImagePathOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return std::wstring();
    std::wstring path = ImagePathOfHandle(process);
    CloseHandle(process);
    return path;
}

bool IsRunning(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    // Opening alone proves nothing, since an ended process can still be opened while somebody
    // holds a handle to it. The zero wait tells the two apart, and unlike the exit code it is not
    // misled by a process that ends with 259 (STILL_ACTIVE).
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

HeldProcess::HeldProcess(DWORD pid)
    : handle_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}

HeldProcess::~HeldProcess() {
    if (handle_) CloseHandle(handle_);
}

bool HeldProcess::Ended(DWORD timeoutMs) const {
    // With a null handle the wait fails and the answer is false, as for a running process, so
    // check Valid() first.
    return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
}

DWORD HeldProcess::ExitCode() const {
    // Remains the result when the call fails, as it does with a null handle.
    DWORD code = 0xDEAD;
    GetExitCodeProcess(handle_, &code);
    return code;
}

::testing::AssertionResult WaitForExit(DWORD pid, DWORD timeoutMs, DWORD* exitCode) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        DWORD error = GetLastError();
        // No process has this id: it has ended and nothing holds it open any more.
        if (error == ERROR_INVALID_PARAMETER) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << CallFailed("OpenProcess", error) << " for process " << pid;
    }
    DWORD waited = WaitForSingleObject(process, timeoutMs);
    // Saved before Described and the path query, whose own calls may change the last error.
    DWORD error = GetLastError();
    std::string what = Described(process, ImagePathOfHandle(process));
    // exitCode is written only after a wait that saw the end. It stays untouched on a timeout, and
    // also on the success above for a process that was already gone.
    if (waited == WAIT_OBJECT_0 && exitCode) GetExitCodeProcess(process, exitCode);
    CloseHandle(process);
    if (waited == WAIT_OBJECT_0) return ::testing::AssertionSuccess();
    if (waited == WAIT_TIMEOUT)
        return ::testing::AssertionFailure() << what << " still runs after " << timeoutMs << " ms";
    return ::testing::AssertionFailure() << CallFailed("WaitForSingleObject", error) << " on " << what;
}

std::vector<DWORD> ProcessesUnder(const std::wstring& folder) {
    std::wstring prefix = NormalFolder(folder);
    std::vector<DWORD> found;
    // Each id is asked separately after the snapshot. A process that ends in between gives an
    // empty path, which does not match the prefix.
    for (DWORD pid : AllProcessIds())
        if (IsRunning(pid) && StartsWithFolded(ImagePathOf(pid), prefix)) found.push_back(pid);
    return found;
}

std::vector<DWORD> ProcessesOf(const std::wstring& exePath) {
    std::vector<DWORD> found;
    // exePath is compared as given, without the clean-up that ProcessesUnder does for its folder,
    // so it must be the full path with long names.
    for (DWORD pid : AllProcessIds())
        if (IsRunning(pid) && EqualsFolded(ImagePathOf(pid), exePath)) found.push_back(pid);
    return found;
}

std::vector<DWORD> ChildrenOf(DWORD pid) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    // A process keeps naming its parent's id after the parent ended, and ids are soon reused (the
    // prefix's desktop and services outlive the processes that started them): one created before
    // this pid's process cannot be its child.
    ULONGLONG parentCreated = CreationTimeOf(pid);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    // When the creation time of pid cannot be read, parentCreated is 0 and the time test lets each
    // candidate through; the parent id alone then decides. A process that names itself as its
    // parent is left out.
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == pid && entry.th32ProcessID != pid &&
            IsRunning(entry.th32ProcessID) && CreationTimeOf(entry.th32ProcessID) >= parentCreated)
            found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

std::vector<DWORD> RootsOf(const std::wstring& exePath) {
    std::vector<DWORD> roots;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return roots;
    std::vector<std::pair<DWORD, DWORD>> ofExe;  // pid, parent pid
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
        if (IsRunning(entry.th32ProcessID) && EqualsFolded(ImagePathOf(entry.th32ProcessID), exePath))
            ofExe.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    CloseHandle(snapshot);
    // Needs the finished list, because the snapshot promises no order of parent and child. With
    // 412 (parent 88) and 430 (parent 412) in it, 430 is dropped and 412 is a root.
    for (const auto& p : ofExe) {
        bool parentIsOne = false;
        for (const auto& q : ofExe) parentIsOne = parentIsOne || q.first == p.second;
        if (!parentIsOne) roots.push_back(p.first);
    }
    return roots;
}

// A destructor cannot return the result, so a failure is added to the running test. After an
// explicit EndAll the list of started processes is empty and only the folders are swept again.
StandinGuard::~StandinGuard() {
    ::testing::AssertionResult ended = EndAll();
    if (!ended) ADD_FAILURE() << ended.message();
}

// The folder should exist by now, since short names in a missing path cannot be expanded and would
// not match image paths later.
void StandinGuard::Watch(const std::wstring& folder) { folders_.push_back(NormalFolder(folder)); }

DWORD StandinGuard::Start(const std::wstring& exePath, const std::wstring& args, DWORD flags, StartWait wait) {
    return StartWith(exePath, args, flags, wait, nullptr);
}

DWORD StandinGuard::StartRefusingEnd(const std::wstring& exePath, const std::wstring& args) {
    // Everyone: PROCESS_QUERY_LIMITED_INFORMATION, SYNCHRONIZE and READ_CONTROL, nothing more.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00121000;;;WD)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        failures_ += CallFailed("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError()) + "\n";
        return 0;
    }
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
    const DWORD pid = StartWith(exePath, args, CREATE_NO_WINDOW, StartWait::Ready, &security);
    // The descriptor has to live until the process is created; the conversion allocated it, and
    // LocalFree is the matching release.
    LocalFree(descriptor);
    return pid;
}

DWORD StandinGuard::StartWith(const std::wstring& exePath, const std::wstring& args, DWORD flags, StartWait wait,
                              SECURITY_ATTRIBUTES* security) {
    std::wstring commandLine = L"\"" + exePath + L"\"";
    // The arguments are appended as they are, so a caller must quote those that contain spaces.
    if (!args.empty()) commandLine += L" " + args;
    // CreateProcessW may write into its command line, so it gets a modifiable copy with a
    // terminator of its own.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The application name is given, so that a file without ".exe" starts too.
    if (!CreateProcessW(exePath.c_str(), cmd.data(), security, nullptr, FALSE, flags, nullptr, nullptr, &si,
                        &pi)) {
        failures_ += CallFailed("CreateProcessW", GetLastError()) + " for " + Narrow(commandLine) + "\n";
        return 0;
    }
    CloseHandle(pi.hThread);
    // Recorded before the waits, so that EndAll also ends a process that never becomes ready. From
    // here the guard owns the process handle.
    processes_.push_back({pi.hProcess, commandLine});
    // A GUI program (zorbel.exe, the GUI stand-in) is set up once it is idle; for a console
    // program (every server) the wait fails at once, and its log tells when it is ready. A process
    // that ended meanwhile (a crashing stand-in) ends either wait too: not a failure here.
    DWORD idle = WaitForInputIdle(pi.hProcess, kIdleWaitMs);
    // Being late is noted in failures_ but does not change the result: the pid is still returned,
    // so a caller that depends on readiness has to look at Failures() as well.
    if (idle == WAIT_TIMEOUT) {
        failures_ += Described(pi.hProcess, commandLine) + " started but was not idle after " +
                     std::to_string(kIdleWaitMs) + " ms\n";
    } else if (idle == WAIT_FAILED && wait == StartWait::Ready &&
               WaitForStandinReady(exePath, pi.dwProcessId, kIdleWaitMs).pid == 0 &&
               WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        failures_ += Described(pi.hProcess, commandLine) + " started but was not ready after " +
                     std::to_string(kIdleWaitMs) + " ms\n";
    }
    return pi.dwProcessId;
}

void StandinGuard::Adopt(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A pid that cannot be opened, such as one already gone, is not added. The image path takes
    // the place of the command line in messages.
    if (process) processes_.push_back({process, ImagePathOfHandle(process)});
}

::testing::AssertionResult StandinGuard::EndAll() {
    // Drops the notes on earlier starts; errors met while ending go into the local text and reach
    // the caller only in the result.
    failures_.clear();
    std::string failures;
    // All are told to end before the first wait, so their ends overlap instead of following one
    // another.
    for (const Started& started : processes_) Terminate(started.process, started.commandLine, &failures);
    for (const Started& started : processes_)
        AwaitEndAndClose(started.process, started.commandLine, &failures);
    processes_.clear();

    // Then whatever runs from the folders (children, processes the code under test started).
    // Each process is checked and ended through one handle, so a reused pid is never hit.
    for (int round = 0; round < kSweepRounds && !folders_.empty(); round++) {
        std::vector<Started> ended;
        for (DWORD pid : AllProcessIds()) {
            // The test program may itself lie under a watched folder and must not end itself.
            if (pid == GetCurrentProcessId()) continue;
            HANDLE process =
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            // Passes over ids that are gone by now and processes that do not grant these rights.
            if (!process) continue;
            bool ours = false;
            std::wstring image;
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                image = ImagePathOfHandle(process);
                for (const std::wstring& folder : folders_) ours = ours || StartsWithFolded(image, folder);
            }
            if (ours && Terminate(process, image, &failures)) {
                // The handle moves into the list and AwaitEndAndClose closes it; the other branch
                // closes it here, so it is closed once either way.
                ended.push_back({process, image});
            } else {
                CloseHandle(process);
            }
        }
        for (const Started& e : ended) AwaitEndAndClose(e.process, e.commandLine, &failures);
        // A round that ended nothing had nothing left to follow up, so the sweep stops early.
        if (ended.empty()) break;
    }
    if (failures.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "could not end everything:\n" << failures;
}

}  // namespace fixture
