// The real zorbel.exe while a stand-in Apache starts: the tip says 正在启动 and the icon is busy
// until the server listens on its port and holds its event, then 运行中 and the running icon;
// AutoOpen is opened only once Apache listens, and never when Apache fails at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ready_bundle.h"

using fixture::StandinStart;
using ready_e2e::kWait;
using ready_e2e::ReadyBundle;

namespace {

// A start-up long enough to read the tip while it lasts.
const DWORD kStartUpMs = 8000;

// Apache must be installed before its httpd.conf is written, because Dir() is worked out from the
// installed server's path. The extra text goes straight after a finished line, so it has to be
// whole option lines. A failed ASSERT returns from this helper only, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void SetUpApache(ReadyBundle* bundle, unsigned short port, const std::wstring& mode, const std::wstring& extra = L"") {
    bundle->InstallApache(mode);
    ASSERT_NO_FATAL_FAILURE(bundle->WriteApacheListen(port));
    bundle->WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nAutoRunApache=true\r\n" + extra);
}

TEST(Ready, TipAndIconSayStartingUntilApacheListensAndHoldsItsEvent) {
    ReadyBundle bundle;
    const unsigned short port = loopback::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    // With listen=3000 and ready=8000 the port opens well before the event exists, which gives the
    // test a stretch where Apache listens but must still count as starting.
    ASSERT_NO_FATAL_FAILURE(SetUpApache(&bundle, port,
                                        L"port=" + std::to_wstring(port) + L" listen=3000 ready=" +
                                            std::to_wstring(kStartUpMs)));
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const StandinStart launched = ready_e2e::FirstStart(bundle.Httpd());
    ASSERT_NE(launched.pid, 0u);

    std::wstring tip;
    EXPECT_TRUE(tray::WaitForTip(ready_e2e::kApacheStarting, kWait, &tip)) << fixture::Narrow(tip);
    EXPECT_EQ(tray::DotShown(tray::TheIconWindow()), tray::Dot::Busy);
    // An assertion, not an expectation: had the event existed by now, the checks that follow could
    // not tell a slow start-up from a wrong icon.
    ASSERT_EQ(fixture::StandinServer(bundle.Httpd(), launched.pid).readyAt, 0u)
        << "Apache was ready before the tip was read: the machine is too slow for this test";
    // Listening without its event is still starting.
    ASSERT_TRUE(fixture::WaitUntil([&] { return loopback::IsListenedOn(port); }, kWait));
    Sleep(300);
    // The event may have come during the wait on a slow machine; a busy icon is then no longer
    // required, so the check is left out.
    if (fixture::StandinServer(bundle.Httpd(), launched.pid).readyAt == 0) {
        EXPECT_EQ(tray::DotShown(tray::TheIconWindow()), tray::Dot::Busy) << "running before its event";
    }

    // Apache alone is enough for Dot::All here, since MySQL is not configured.
    EXPECT_EQ(tray::WaitForDot(tray::Dot::All, kWait), tray::Dot::All);
    // Read as soon as the icon has turned: the later the log is read, the more easily an icon that
    // turned too early would go unnoticed.
    const StandinStart ready = fixture::StandinServer(bundle.Httpd(), launched.pid);
    EXPECT_NE(ready.readyAt, 0u) << "the icon said running before the event existed";
    EXPECT_NE(ready.listenedAt, 0u);
    EXPECT_TRUE(tray::WaitForTip(ready_e2e::kApacheRuns, kWait, &tip)) << fixture::Narrow(tip);

    // Its stop is offered and works as always.
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    EXPECT_TRUE(bundle.WaitStopped());
    EXPECT_TRUE(bundle.Boxes().empty());
    bundle.ExpectCleanFinish(bundle.Httpd(), launched.pid);
    EXPECT_EQ(bundle.Exit(), 0u);
}

TEST(Ready, AutoOpenOpensOnlyOnceApacheListens) {
    ReadyBundle bundle;
    const unsigned short port = loopback::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    bundle.InstallApache(L"port=" + std::to_wstring(port) + L" ready=3000");
    ASSERT_NO_FATAL_FAILURE(bundle.WriteApacheListen(port));
    // Installed after Apache, whose path gives Dir(), and before the options, which need the
    // opener's full path.
    const std::wstring opener = bundle.InstallOpener();
    bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nAutoRunApache=true\r\nAutoOpen=" + opener +
                        L"\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    const StandinStart opened = ready_e2e::FirstStart(opener);
    ASSERT_NE(opened.pid, 0u) << "AutoOpen was not opened";
    const StandinStart launched = ready_e2e::FirstStart(bundle.Httpd());
    const StandinStart server = fixture::StandinServer(bundle.Httpd(), launched.pid);
    // Any creation time is greater than 0, so without this the comparison with listenedAt would
    // pass for a server that never listened.
    ASSERT_NE(server.listenedAt, 0u);
    EXPECT_GT(opened.created, server.listenedAt) << "opened before Apache listened";
    EXPECT_GT(opened.created, server.readyAt) << "opened before Apache held its event";
    // Once only.
    Sleep(1000);
    EXPECT_EQ(fixture::StandinStarts(opener).size(), 1u);
    EXPECT_EQ(bundle.Exit(), 0u);
}

TEST(Ready, AutoOpenIsNeverOpenedWhenApacheFailsAtOnce) {
    ReadyBundle bundle;
    const unsigned short port = loopback::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    bundle.InstallApache(L"crash");
    ASSERT_NO_FATAL_FAILURE(bundle.WriteApacheListen(port));
    const std::wstring opener = bundle.InstallOpener();
    bundle.WriteOptions(L"ApacheFilename=%ZORBL%\\apache\\bin\\httpd.exe\r\nAutoRunApache=true\r\nAutoOpen=" + opener +
                        L"\r\n");
    ASSERT_NO_FATAL_FAILURE(bundle.StartProgram());
    EXPECT_NE(tray::WaitForBalloon(L"Apache 启动失败", kWait), L"");
    EXPECT_TRUE(tray::WaitUntilNotBusy(kWait));
    // The failure has been reported by now; the pause gives a wrong, late opening time to show up
    // in the opener's log.
    Sleep(2000);
    EXPECT_TRUE(fixture::StandinStarts(opener).empty()) << "AutoOpen was opened for an Apache that failed";
    EXPECT_EQ(bundle.Exit(), 0u);
}

}  // namespace
