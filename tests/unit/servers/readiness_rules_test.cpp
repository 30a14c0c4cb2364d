#include "servers/readiness_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using O = ListenerOwner;

struct JudgeCase {
    const char* name;
    bool event;
    std::vector<unsigned long> ports;
    std::vector<ListenerOwner> owners;
    ReadinessGap gap;
    unsigned long port;
};

TEST(ReadinessRules, JudgesEventFirstThenEachPortInOrder) {
    const JudgeCase cases[] = {
        {"no ports known: the event alone", true, {}, {}, ReadinessGap::None, 0},
        {"no ports known, no event", false, {}, {}, ReadinessGap::NoEvent, 0},
        {"event missing although it listens", false, {3306}, {O::Server}, ReadinessGap::NoEvent, 0},
        {"event, own listener", true, {3306}, {O::Server}, ReadinessGap::None, 0},
        {"event, unnamed listener (Wine, Apache's child)", true, {80}, {O::Unnamed}, ReadinessGap::None, 0},
        {"event, nobody listens", true, {3306}, {O::None}, ReadinessGap::PortNotListened, 3306},
        {"another program's listener is not ours", true, {80}, {O::Other}, ReadinessGap::PortNotListened, 80},
        {"the first port missing is named", true, {80, 443, 8080}, {O::Unnamed, O::None, O::None},
         ReadinessGap::PortNotListened, 443},
        {"every port listened", true, {80, 443}, {O::Server, O::Unnamed}, ReadinessGap::None, 0},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.ports.size(), c.owners.size());
        const Readiness r = JudgeReadiness(c.event, c.ports.data(), c.owners.data(), c.ports.size());
        EXPECT_EQ(r.Gap, c.gap);
        EXPECT_EQ(r.Port, c.port);
    }
}

TEST(ReadinessRules, ListenerCountsOnlyForTheServerOrAnUnnamedOwner) {
    EXPECT_FALSE(ListenerCounts(O::None));
    EXPECT_TRUE(ListenerCounts(O::Unnamed));
    EXPECT_TRUE(ListenerCounts(O::Server));
    EXPECT_FALSE(ListenerCounts(O::Other));
}

TEST(ReadinessRules, UniquePortsDropsRepeatsAndZerosAndKeepsOrder) {
    const unsigned long ports[] = {80, 0, 443, 80, 8080, 443};
    unsigned long unique[8] = {};
    ASSERT_EQ(UniquePorts(ports, 6, unique, 8), 3u);
    EXPECT_EQ(unique[0], 80u);
    EXPECT_EQ(unique[1], 443u);
    EXPECT_EQ(unique[2], 8080u);
    unsigned long small[2] = {};
    EXPECT_EQ(UniquePorts(ports, 6, small, 2), 2u);
    EXPECT_EQ(small[1], 443u);
    EXPECT_EQ(UniquePorts(ports, 0, unique, 8), 0u);
}

struct LookCase {
    unsigned long since;
    bool noticed;
    bool notice;
    bool end;
};

TEST(ReadinessRules, LookGivesOneNoticeAtSixtySecondsAndEndsAtTenMinutes) {
    const LookCase cases[] = {
        {0, false, false, false},
        {59999, false, false, false},
        {60000, false, true, false},
        {60100, true, false, false},
        {599999, true, false, false},
        {600000, true, false, true},
        // A look that fell behind (a busy machine) still gives its one notice before it ends.
        {700000, false, true, true},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.since);
        const LookStep step = NextLookStep(c.since, c.noticed);
        EXPECT_EQ(step.Notice, c.notice);
        EXPECT_EQ(step.End, c.end);
    }
}

struct WaitCase {
    const char* name;
    bool starting;
    unsigned long since;
    bool session;
    unsigned long used;
    unsigned long expected;
};

TEST(ReadinessRules, StopWaitsForAStartingServerUntilSixtySecondsAfterItsLaunch) {
    const WaitCase cases[] = {
        {"not starting: 5 s as always", false, 1000, false, 0, 5000},
        {"not starting at the session's end: 5 s", false, 1000, true, 19000, 5000},
        {"starting, stopped at 5 s", true, 5000, false, 0, 55000},
        {"starting, stopped at once", true, 0, false, 0, 60000},
        {"starting, late: never under 5 s", true, 58000, false, 0, 5000},
        {"starting past its minute", true, 90000, false, 0, 5000},
        {"session end: its 20 s", true, 5000, true, 0, 20000},
        {"session end, 12 s used", true, 5000, true, 12000, 8000},
        {"session end, budget used: ended as any", true, 5000, true, 20000, 5000},
        {"session end, the minute nearer than the budget", true, 50000, true, 0, 10000},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StopEventLookMs(c.starting, c.since, c.session, c.used), c.expected);
    }
}

}  // namespace

namespace {

TEST(ReadinessRules, NewsRoundTripsAndNeverLooksLikeASerial) {
    const ReadinessNews cases[] = {
        {true, {ReadinessGap::None, 0}},
        {false, {ReadinessGap::NoEvent, 0}},
        {false, {ReadinessGap::PortNotListened, 3306}},
        {false, {ReadinessGap::PortNotListened, 65535}},
        {false, {ReadinessGap::PortNotListened, 1}},
    };
    for (const ReadinessNews& news : cases) {
        const long packed = PackReadinessNews(news);
        EXPECT_LT(packed, 0);
        ReadinessNews back = {};
        ASSERT_TRUE(UnpackReadinessNews(packed, &back));
        EXPECT_EQ(back.Ready, news.Ready);
        if (!news.Ready) {
            EXPECT_EQ(back.Why.Gap, news.Why.Gap);
            EXPECT_EQ(back.Why.Port, news.Why.Port);
        }
    }
    ReadinessNews untouched = {true, {ReadinessGap::None, 7}};
    for (long serial : {0L, 1L, 0x3FFFFFFFL, -2L, -65537L, -(2L + 3 * 65536), -0x7FFFFFFFL - 1}) {
        EXPECT_FALSE(UnpackReadinessNews(serial, &untouched)) << serial;
        EXPECT_EQ(untouched.Why.Port, 7u);
    }
}

}  // namespace
