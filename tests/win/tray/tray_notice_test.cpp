#include <string>

#include "app/runtime_state.h"
#include "config/settings.h"
#include "shell/server_events.h"
#include "shell/tray_icon.h"
#include "tray_fixture.h"

namespace {

using tray::Dot;

const DWORD kWait = 10000;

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

class TrayNotice : public TrayFixture {};

TEST_F(TrayNotice, AServerThatEndsByItselfChangesTheStateAtOnceAndSaysItExitedWithItsCode) {
    // The stand-in ends by itself with code 4 after 12 s: past the start, so an unexpected exit.
    ConfigureMySQL(L"");
    ConfigureApache(httpd_, L"--standin-lifetime=12");
    RunServerStep(StepStartApache);
    RefreshTrayState();
    ExpectShown(Dot::All, L"Zorbel: Apache 运行中, MySQL 未设置");
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                 RuntimeState.ApacheProcess.ProcessId);
    ASSERT_NE(process, nullptr);

    StoppedDotClock clock;
    ASSERT_TRUE(PumpUntil([] { return ShownTrayNoticeCount() > 0; }, 60000)) << "no notice came";
    EXPECT_EQ(std::wstring(ShownTrayNotice()), L"Apache 意外退出（代码 4）");
    EXPECT_EQ(ShownTrayNoticeCount(), 1u);
    EXPECT_EQ(tray::WaitForBalloon(L"Apache 意外退出（代码 4）", kWait), L"Apache 意外退出（代码 4）");
    ASSERT_TRUE(fixture::WaitUntil([&] { return clock.SeenAt() != 0; }, kWait)) << "the icon never showed stopped";

    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
    CloseHandle(process);
    const long long lifetimeMs = static_cast<long long>(Ticks(exited) - Ticks(created)) / 10000;
    EXPECT_GE(lifetimeMs, 11500) << "the stand-in ended before its 12 s";
    const long long lagMs = (static_cast<long long>(clock.SeenAt()) - static_cast<long long>(Ticks(exited))) / 10000;
    EXPECT_LT(lagMs, 500) << "the icon showed the end " << lagMs << " ms after it";
    ExpectShown(Dot::Stopped, L"Zorbel: Apache 已停止, MySQL 未设置");
}

TEST_F(TrayNotice, AServerThatEndsAtOnceAfterItsLaunchSaysItsStartFailed) {
    const struct {
        int step;
        const wchar_t* notice;
    } cases[] = {
        {StepStartApache, L"Apache 启动失败（代码 3）"},
        {StepStartMySQL, L"MySQL 启动失败（代码 3）"},
    };
    ASSERT_TRUE(fixture::SetStandinMode(httpd_, L"crash"));
    ASSERT_TRUE(fixture::SetStandinMode(mysqld_, L"crash"));
    for (const auto& c : cases) {
        const unsigned long before = ShownTrayNoticeCount();
        RunServerStep(c.step);
        RefreshTrayState();
        ASSERT_TRUE(PumpUntil([&] { return ShownTrayNoticeCount() > before; }, kWait)) << fixture::Narrow(c.notice);
        EXPECT_EQ(std::wstring(ShownTrayNotice()), c.notice);
        EXPECT_EQ(tray::WaitForBalloon(c.notice, kWait), c.notice);
        EXPECT_EQ(tray::WaitForDot(Dot::Stopped, kWait), Dot::Stopped);
    }
    Pump(500);
    EXPECT_EQ(ShownTrayNoticeCount(), 2u) << "one notice per failed start";
}

}  // namespace
