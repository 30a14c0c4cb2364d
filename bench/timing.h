// What the benchmarks share: a high-resolution clock, the floor walk of the process list, and
// the summaries of repeated rounds. Header-only.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/win.h"

// After <windows.h>, which it needs.
#include <tlhelp32.h>

namespace bench {

// Milliseconds on the performance counter: the one unit every benchmark measures in.
inline double Milliseconds() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The floor of every walk: the snapshot and its entries, nothing per entry. Gives the number of
// entries.
inline int BareWalk() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) count++;
    CloseHandle(snapshot);
    return count;
}

inline double Best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
