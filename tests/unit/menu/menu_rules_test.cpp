#include <gtest/gtest.h>

#include "shell/menu_rules.h"

namespace {

// All sixteen combinations of (Apache running, MySQL running, Apache configured, MySQL
// configured), with the items expected enabled written out by hand:
// S start, T stop, R restart, C submenu, a/A start/stop Apache, m/M start/stop MySQL.
const struct {
    int a, m, ae, me;
    const char* enabled;
} kCases[] = {
    {0, 0, 0, 0, ""},           {0, 0, 0, 1, "SRCm"},       {0, 0, 1, 0, "SRCa"},     {0, 0, 1, 1, "SRCam"},
    {0, 1, 0, 0, "TM"},         {0, 1, 0, 1, "TRCM"},       {0, 1, 1, 0, "TRCaM"},    {0, 1, 1, 1, "TRCaM"},
    {1, 0, 0, 0, "TA"},         {1, 0, 0, 1, "TRCAm"},      {1, 0, 1, 0, "TRCA"},     {1, 0, 1, 1, "TRCAm"},
    {1, 1, 0, 0, "TAM"},        {1, 1, 0, 1, "TRCAM"},      {1, 1, 1, 0, "TRCAM"},    {1, 1, 1, 1, "TRCAM"},
};

std::string Letters(const MenuEnabling& e) {
    std::string s;
    if (e.Start) s += 'S';
    if (e.Stop) s += 'T';
    if (e.Restart) s += 'R';
    if (e.Submenu) s += 'C';
    if (e.StartApache) s += 'a';
    if (e.StopApache) s += 'A';
    if (e.StartMySQL) s += 'm';
    if (e.StopMySQL) s += 'M';
    return s;
}

TEST(MenuRules, AllSixteenCombinations) {
    for (const auto& c : kCases) {
        MenuEnabling e = ComputeMenuEnabling(c.a, c.m, c.ae, c.me);
        EXPECT_EQ(Letters(e), c.enabled) << "A=" << c.a << " M=" << c.m << " AE=" << c.ae << " ME=" << c.me;
    }
}

TEST(MenuRules, AnyNonZeroCountsAsTrueAndTheResultIsZeroOrOne) {
    MenuEnabling e = ComputeMenuEnabling(0, 0, -7, 0);
    EXPECT_EQ(Letters(e), "SRCa");
    EXPECT_EQ(e.StartApache, 1);
    e = ComputeMenuEnabling(2, 0, 0, 5);
    EXPECT_EQ(Letters(e), "TRCAm");
    EXPECT_EQ(e.Stop, 1);
}

}  // namespace
