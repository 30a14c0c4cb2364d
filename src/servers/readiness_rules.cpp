#include "servers/readiness_rules.h"

bool ListenerCounts(ListenerOwner owner) {
    return owner == ListenerOwner::Unnamed || owner == ListenerOwner::Server;
}

Readiness JudgeReadiness(bool eventExists, const unsigned long* ports, const ListenerOwner* owners, size_t count) {
    if (!eventExists) return {ReadinessGap::NoEvent, 0};
    for (size_t i = 0; i < count; i++) {
        if (!ListenerCounts(owners[i])) return {ReadinessGap::PortNotListened, ports[i]};
    }
    return {ReadinessGap::None, 0};
}

size_t UniquePorts(const unsigned long* ports, size_t count, unsigned long* unique, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < count && n < capacity; i++) {
        if (ports[i] == 0) continue;
        bool seen = false;
        for (size_t k = 0; k < n && !seen; k++) seen = unique[k] == ports[i];
        if (!seen) unique[n++] = ports[i];
    }
    return n;
}

LookStep NextLookStep(unsigned long sinceLaunchMs, bool noticed) {
    LookStep step = {false, false};
    step.Notice = !noticed && sinceLaunchMs >= kNotReadyNoticeMs;
    step.End = sinceLaunchMs >= kReadyLookLimitMs;
    return step;
}

unsigned long StopEventLookMs(bool startingLaunch, unsigned long sinceLaunchMs, bool sessionEnd,
                              unsigned long sessionUsedMs) {
    if (!startingLaunch) return kStopEventLookMs;
    unsigned long look = sinceLaunchMs < kStartingStopLimitMs ? kStartingStopLimitMs - sinceLaunchMs : 0;
    if (sessionEnd) {
        const unsigned long left = sessionUsedMs < kSessionStopsBudgetMs ? kSessionStopsBudgetMs - sessionUsedMs : 0;
        if (look > left) look = left;
    }
    return look > kStopEventLookMs ? look : kStopEventLookMs;
}

namespace {

// -1: ready; else -(2 + gap * 65536 + port) for a notice (ports are 16-bit).
constexpr long kReadyNews = -1;
constexpr long kNoticeBase = 2;
constexpr long kGapUnit = 65536;

}  // namespace

long PackReadinessNews(const ReadinessNews& news) {
    if (news.Ready) return kReadyNews;
    const long gap = news.Why.Gap == ReadinessGap::NoEvent ? 1 : news.Why.Gap == ReadinessGap::PortNotListened ? 2 : 0;
    return -(kNoticeBase + gap * kGapUnit + static_cast<long>(news.Why.Port & 0xFFFF));
}

bool UnpackReadinessNews(long value, ReadinessNews* news) {
    if (value >= 0) return false;
    if (value == kReadyNews) {
        *news = {true, {ReadinessGap::None, 0}};
        return true;
    }
    // Beyond every news (and never negated: -LONG_MIN does not exist).
    if (value < -(kNoticeBase + 3 * kGapUnit)) return false;
    const long code = -value - kNoticeBase;
    const long gap = code / kGapUnit;
    if (gap < 1 || gap > 2) return false;
    *news = {false, {gap == 1 ? ReadinessGap::NoEvent : ReadinessGap::PortNotListened,
                     static_cast<unsigned long>(code % kGapUnit)}};
    return true;
}
