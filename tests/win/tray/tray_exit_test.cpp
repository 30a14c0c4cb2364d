#include <string>

#include "config/settings.h"
#include "shell/notices/server_notices.h"
#include "shell/tray/tray_icon.h"
#include "support/program_state.h"
#include "support/program_state.h"
#include "tray_fixture.h"

namespace {

using tray::Dot;

const DWORD kWait = 10000;
const DWORD kExitAfterMs = 12000;  // past the 10 s of a start: an end by itself, not a failed start
const int kExitCode = 9;           // none of the stand-in's own codes (1, 3, 4, 5)

unsigned long long Ticks(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return v.QuadPart;
}

unsigned long long Now() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return Ticks(t);
}

// Watches the notification area on a thread of its own and notes the moment (in FILETIME
// units) when the icon first shows the stopped dot.
class StoppedDotClock {
public:
    StoppedDotClock() { thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    ~StoppedDotClock() {
        InterlockedExchange(&stop_, 1);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    bool Started() const { return thread_ != nullptr; }
    unsigned long long SeenAt() const { return seenAt_; }

private:
    static DWORD WINAPI Run(void* param) {
        StoppedDotClock* self = static_cast<StoppedDotClock*>(param);
        while (!InterlockedCompareExchange(&self->stop_, 0, 0)) {
            if (tray::DotShown(tray::TheIconWindow()) == Dot::Stopped) {
                self->seenAt_ = Now();
                return 0;
            }
            Sleep(5);
        }
        return 0;
    }
    HANDLE thread_ = nullptr;
    volatile LONG stop_ = 0;
    volatile unsigned long long seenAt_ = 0;
};

class TrayExit : public TrayFixture {};

// The stand-in's own setting ends it by itself 12 s after its start with code 9. Its end is read
// from the system (the process's exit time) and from its log (that it chose to end, with that
// code); the icon's change is timed from another thread against that exit time.
TEST_F(TrayExit, AServerThatEndsByItselfChangesTheStateAtOnceAndSaysItExitedWithItsCode) {
    ConfigureMySQL(L"");
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"exit=" + std::to_wstring(kExitCode) +
                                                    L" after=" + std::to_wstring(kExitAfterMs)));
    Run(Command::StartApache);
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 未设置");
    const DWORD pid = ServerOf(ServerId::Apache).ProcessId();
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(AppTrayIcon().ShownNoticeCount(), 0u);

    StoppedDotClock clock;
    ASSERT_TRUE(clock.Started());
    const std::wstring notice = L"Apache 意外退出（代码 " + std::to_wstring(kExitCode) + L"）";
    ASSERT_TRUE(PumpUntil([] { return AppTrayIcon().ShownNoticeCount() > 0; }, kExitAfterMs + 30000)) << "no notice came";
    EXPECT_EQ(std::wstring(AppTrayIcon().ShownNotice()), notice);
    EXPECT_EQ(tray::WaitForBalloon(notice, kWait), notice);
    ASSERT_TRUE(fixture::WaitUntil([&] { return clock.SeenAt() != 0; }, kWait)) << "the icon never showed stopped";

    ASSERT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0) << "the notice came before the end";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, static_cast<DWORD>(kExitCode));
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
    CloseHandle(process);
    const fixture::StandinStart logged = fixture::StandinProcess(httpd_, pid);
    EXPECT_TRUE(logged.exited) << "the stand-in did not log an end of its own";
    EXPECT_EQ(logged.exitCode, kExitCode);
    EXPECT_EQ(logged.exitReason, L"by itself");

    // The stand-in counts its 12 s from its first instruction and then has its child finish.
    const long long lifetimeMs = static_cast<long long>(Ticks(exited) - Ticks(created)) / 10000;
    EXPECT_GE(lifetimeMs, static_cast<long long>(kExitAfterMs) - 50) << "the stand-in ended before its time";
    EXPECT_LT(lifetimeMs, static_cast<long long>(kExitAfterMs) + 5000) << "the stand-in ended late";
    const long long lagMs = (static_cast<long long>(clock.SeenAt()) - static_cast<long long>(Ticks(exited))) / 10000;
    EXPECT_GE(lagMs, 0) << "the icon showed stopped " << -lagMs << " ms before the end";
    EXPECT_LT(lagMs, 500) << "the icon showed the end " << lagMs << " ms after it";
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 未设置");
    Pump(500);
    EXPECT_EQ(AppTrayIcon().ShownNoticeCount(), 1u) << "one notice for one end";
}

}  // namespace
