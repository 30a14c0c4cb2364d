#include <gtest/gtest.h>

#include "shell/tray/menu_rules.h"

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

// While commands run or wait: the items of a server they touch are grey, and so are the commands
// of both and the forced termination; Options and Exit stay. While the program exits, all but
// Exit are grey (Exit is never changed, so it is not among the letters).
std::string BusyLetters(const MenuEnabling& e) {
    return Letters(e) + (e.Kill ? "K" : "") + (e.Options ? "O" : "");
}

TEST(MenuRules, BusyCommandsGreyWhatCollidesWithThem) {
    const struct {
        bool busy, apache, mysql, exiting;
        const char* enabled;  // from the idle state "both configured, nothing running": SRCamKO
    } kBusy[] = {
        {false, false, false, false, "SRCamKO"},
        {true, true, false, false, "CmO"},  // Apache alone under way: MySQL's own start stays
        {true, false, true, false, "CaO"},
        {true, true, true, false, "CO"},
        {true, true, true, true, ""},
        {false, false, false, true, ""},
    };
    const MenuEnabling idle = ComputeMenuEnabling(0, 0, 1, 1);
    ASSERT_EQ(BusyLetters(idle), "SRCamKO");
    for (const auto& c : kBusy) {
        EXPECT_EQ(BusyLetters(ComputeBusyMenuEnabling(idle, c.busy, c.apache, c.mysql, c.exiting)), c.enabled)
            << c.busy << c.apache << c.mysql << c.exiting;
    }
    // Running servers under way: their stops are grey too.
    EXPECT_EQ(BusyLetters(ComputeBusyMenuEnabling(ComputeMenuEnabling(1, 1, 1, 1), true, false, true, false)),
              "CAO");
}

}  // namespace
