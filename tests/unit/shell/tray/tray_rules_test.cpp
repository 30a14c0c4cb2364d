#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/tray/tray_rules.h"

namespace {

TEST(TrayRules, StateFromWhatRunsAndWhatIsConfigured) {
    // (Apache running, MySQL running, Apache configured, MySQL configured) -> state.
    const struct {
        int a, m, ae, me;
        int state;
    } cases[] = {
        {0, 0, 0, 0, TrayStopped},     {0, 0, 1, 1, TrayStopped},     {0, 0, 1, 0, TrayStopped},
        {1, 1, 1, 1, TrayRunningAll},  {1, 0, 1, 1, TrayRunningSome}, {0, 1, 1, 1, TrayRunningSome},
        {1, 0, 1, 0, TrayRunningAll},  {0, 1, 0, 1, TrayRunningAll},  {1, 0, 0, 1, TrayRunningSome},
        {1, 0, 0, 0, TrayRunningAll},  {0, 1, 1, 0, TrayRunningSome}, {1, 1, 0, 0, TrayRunningAll},
        {7, -1, 1, 1, TrayRunningAll},  // any non-zero value counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeTrayState(c.a, c.m, c.ae, c.me), c.state) << c.a << c.m << c.ae << c.me;
    }
}

TEST(TrayRules, AServerThatRunsButDoesNotServeYetShowsBusy) {
    // (running, starting) of Apache and MySQL, both configured -> state.
    const struct {
        int a, m, as, ms;
        int state;
    } cases[] = {
        {1, 0, 1, 0, TrayBusy},        {1, 1, 0, 1, TrayBusy},        {1, 1, 0, 0, TrayRunningAll},
        {1, 0, 0, 0, TrayRunningSome}, {0, 0, 1, 1, TrayStopped},  // ended while starting: not busy
        {0, 1, 1, 0, TrayRunningSome},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeShownTrayState(c.a, c.m, c.as, c.ms, 1, 1), c.state) << c.a << c.m << c.as << c.ms;
    }
}

TEST(TrayRules, TipWordSaysStartingWhereItSaysRunning) {
    const struct {
        int running, starting, enabled, word;
    } cases[] = {
        {1, 0, 1, TipRunning}, {1, 1, 1, TipStarting}, {1, 1, 0, TipStarting}, {0, 1, 1, TipStopped},
        {0, 0, 1, TipStopped}, {0, 0, 0, TipNotSet},   {1, 0, 0, TipRunning},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TipWordOf(c.running, c.starting, c.enabled), c.word) << c.running << c.starting << c.enabled;
    }
}

}  // namespace
