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

}  // namespace
