#include <gtest/gtest.h>

#include <string>

#include "platform/owners.h"
#include "platform/text.h"
#include "platform/thread_check.h"
#include "platform/win.h"
#include "shell/app/main_window.h"
#include "shell/commands/box_rendezvous.h"
#include "shell/commands/command_queue.h"

namespace {

// Set in the child's environment: the name of the case it runs.
constexpr wchar_t kCaseVariable[] = L"ZORBEL_THREAD_CHECK_CASE";
constexpr DWORD kChildTimeoutMs = 60000;

struct CheckCase {
    const char* name;  // also the value of kCaseVariable
    const char* function;  // what the check names
    void (*call)();
    bool fromOtherThread;
};

void CallCurrentActivity() {
    CurrentActivity();
}
void CallSetExiting() {
    SetExiting();
}
void CallShowPendingBox() {
    ShowPendingBox();
}
void CallTrayIcon() {
    AppTrayIcon().IsBusy();
}

const CheckCase kCases[] = {
    {"activity_elsewhere", "CurrentActivity", CallCurrentActivity, true},
    {"exiting_elsewhere", "SetExiting", CallSetExiting, true},
    {"box_elsewhere", "ShowPendingBox", CallShowPendingBox, true},
    {"icon_elsewhere", "IsBusy", CallTrayIcon, true},
    {"icon_at_home", "IsBusy", CallTrayIcon, false},
};

DWORD WINAPI CallOnThread(void* param) {
    static_cast<const CheckCase*>(param)->call();
    return 0;
}

const CheckCase* ChildCase() {
    wchar_t value[64] = {};
    if (!GetEnvironmentVariableW(kCaseVariable, value, static_cast<DWORD>(CountOf(value)))) return nullptr;
    for (const CheckCase& c : kCases) {
        if (std::wstring(value) == std::wstring(c.name, c.name + strlen(c.name))) return &c;
    }
    return nullptr;
}

struct ChildResult {
    DWORD exitCode;
    std::string error;  // what it wrote to standard error
};

// Runs this program again for one case, its standard error into a pipe.
ChildResult RunChild(const CheckCase& c) {
    ChildResult result = {static_cast<DWORD>(-1), ""};
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    AutoHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0)) return result;
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

    wchar_t exe[kTextCapacity] = {};
    GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(CountOf(exe)));
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=ThreadCheck.Child";
    const std::wstring name(c.name, c.name + strlen(c.name));
    SetEnvironmentVariableW(kCaseVariable, name.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = writeEnd.Get();
    startup.hStdOutput = writeEnd.Get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process);
    SetEnvironmentVariableW(kCaseVariable, nullptr);
    if (!started) return result;
    AutoHandle child(process.hProcess), thread(process.hThread);
    writeEnd.Reset();  // the child's copy is the only writer left: the read ends with it
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) result.error.append(buffer, read);
    if (WaitForSingleObject(child.Get(), kChildTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(child.Get(), 1);
        return result;
    }
    GetExitCodeProcess(child.Get(), &result.exitCode);
    return result;
}

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreadCheckTable : public ::testing::TestWithParam<CheckCase> {};

// A window's thread's function called from another thread ends the program at once, with the
// check's exit code and the function named; called on the window's thread it runs.
TEST_P(ThreadCheckTable, AWindowFunctionEndsTheProgramOnlyOffItsThread) {
    if (ChildCase()) GTEST_SKIP() << "in the child";
    const CheckCase& c = GetParam();
    const ChildResult result = RunChild(c);
    if (c.fromOtherThread) {
        EXPECT_EQ(result.exitCode, kThreadCheckExitCode) << result.error;
        EXPECT_NE(result.error.find(std::string("thread check: ") + c.function + " runs outside the window's thread"),
                  std::string::npos)
            << result.error;
    } else {
        EXPECT_EQ(result.exitCode, 0u) << result.error;
        EXPECT_EQ(result.error.find("thread check:"), std::string::npos) << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadCheckTable, ::testing::ValuesIn(kCases));

// The child's part: this thread is the window's, and the case's call runs where the case says.
TEST(ThreadCheck, Child) {
    const CheckCase* c = ChildCase();
    if (!c) GTEST_SKIP() << "run by the table's cases only";
    TakeThreadRole(ThreadRole::Window);
    if (!c->fromOtherThread) {
        c->call();
        return;
    }
    AutoHandle thread(CreateThread(nullptr, 0, CallOnThread, const_cast<CheckCase*>(c), 0, nullptr));
    ASSERT_TRUE(thread.IsValid());
    WaitForSingleObject(thread.Get(), INFINITE);
    ADD_FAILURE() << c->function << " ran outside the window's thread and the program went on";
}

}  // namespace
