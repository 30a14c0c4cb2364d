// A critical section and its scoped hold, for the few records that two threads share.
#pragma once

#include "platform/win.h"

class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds the section from its construction to the end of its scope.
class Hold {
public:
    explicit Hold(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~Hold() { section_.Leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CriticalSection& section_;
};
