// The real zorbel.exe stopping a real Apache httpd 2.4 while a request is in progress: Apache
// waits up to 30 s for its child, ends it itself and exits with 0; Zorbel waits for that and ends
// nothing by force, and its tray answers all the while. A program of its own (30 s of waiting),
// run beside the others.
#include <gtest/gtest.h>

#include <string>

#include "real_apache.h"

using real_apache::Bundle;
using real_apache::kWait;

namespace {

// Apache's own bound on its shutdown (server/mpm/winnt: the parent's wait for its child).
const DWORD kApacheShutdownBoundMs = 30000;
// How long the tray may take to answer while the stop waits.
const DWORD kAnswerMs = 2000;

TEST(RealApacheSlowStop, StopDuringATricklingPostWaitsForApacheToEndItsChildItself) {
    REAL_APACHE_OR_SKIP();
    Bundle bundle;
    DWORD parent = 0, child = 0;
    ASSERT_NO_FATAL_FAILURE(bundle.StartServing(&parent, &child));
    fixture::HeldProcess parentProcess(parent), childProcess(child);
    ASSERT_TRUE(parentProcess.Valid() && childProcess.Valid());

    loopback::TricklingPost post;
    ASSERT_TRUE(post.Start(bundle.Port(), "/index.html")) << post.Error();
    ASSERT_TRUE(fixture::WaitUntil([&] { return post.Sent() >= 2; }, kWait)) << "the body does not go out";

    const DWORD chosen = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(bundle.Choose(L't'));
    // While Apache waits for its child, the tray answers and its menu opens and closes.
    int answered = 0, asked = 0;
    bool menuOpened = false;
    while (!parentProcess.Ended(0) && GetTickCount() - chosen < kApacheShutdownBoundMs + kWait) {
        asked++;
        if (bundle.Answers(kAnswerMs)) answered++;
        if (!menuOpened && GetTickCount() - chosen > 5000) {
            HWND menu = driver::OpenTrayMenu(bundle.Window(), kAnswerMs);
            menuOpened = menu != nullptr;
            if (menu) {
                driver::DismissMenu(menu);
                driver::WaitForMenuClosed(bundle.Pid(), kWait);
            }
        }
        parentProcess.Ended(1000);
    }
    const DWORD took = GetTickCount() - chosen;
    post.Stop();
    ASSERT_TRUE(parentProcess.Ended(0)) << "Apache still runs " << took << " ms after the stop";
    EXPECT_TRUE(childProcess.Ended(kWait));
    bundle.Answers();

    EXPECT_EQ(answered, asked) << "the tray did not answer during the stop";
    EXPECT_TRUE(menuOpened) << "the menu did not open during the stop";
    EXPECT_GE(took, kApacheShutdownBoundMs - 2000) << "Apache ended before its own 30 s";
    // Apache ended its child itself and then finished its own exit, with its own code.
    const std::string pid = "[pid " + real_apache::PidText(parent) + ":";
    const std::vector<std::string> forced =
        bundle.LogLines("AH00431: Parent: Forcing termination of child process " + real_apache::PidText(child));
    ASSERT_EQ(forced.size(), 1u) << bundle.ErrorLog();
    EXPECT_NE(forced[0].find(pid), std::string::npos);
    EXPECT_EQ(bundle.LogLines("AH00422: Parent: Received shutdown signal").size(), 1u) << bundle.ErrorLog();
    EXPECT_EQ(bundle.LogLines("AH00096: removed PID file").size(), 1u) << bundle.ErrorLog();
    EXPECT_EQ(parentProcess.ExitCode(), 0u);
    EXPECT_TRUE(bundle.WaitNoHttpd(kWait));
    EXPECT_TRUE(bundle.Boxes().empty()) << "a box at the stop";
    EXPECT_EQ(bundle.Exit(), 0u);
}

}  // namespace
