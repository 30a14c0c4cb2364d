#include "servers/output_rules.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool HasText(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (!IsBlank(bytes[i])) return true;
    return false;
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// A character that an address before its ":port" may hold.
bool IsAddressChar(wchar_t c) {
    return IsDigit(c) || IsLetter(c) || c == L'.' || c == L'-' || c == L'[' || c == L']' || c == L':' ||
           c == L'*' || c == L'_';
}

// The number of 1-5 digits at text, not followed by another digit or a letter; 0 when there is
// none or it lies outside 1-65535.
unsigned long PortAt(const wchar_t* text) {
    unsigned long value = 0;
    size_t n = 0;
    while (IsDigit(text[n])) {
        if (n == 5) return 0;
        value = value * 10 + static_cast<unsigned long>(text[n] - L'0');
        n++;
    }
    if (n == 0 || IsLetter(text[n]) || value > 65535) return 0;
    return value;
}

// Whether line[0..colon) ends with an address: a run of address characters that holds a dot, a
// letter, a ']' or a '*' (a run of digits and colons alone is a time).
bool AddressEndsAt(const wchar_t* line, size_t colon) {
    bool marked = false;
    size_t i = colon;
    while (i > 0 && IsAddressChar(line[i - 1])) {
        const wchar_t c = line[i - 1];
        if (c == L'.' || c == L']' || c == L'*' || IsLetter(c)) marked = true;
        i--;
    }
    return i < colon && marked;
}

// The port after the word "port" that starts at line[i], or 0.
unsigned long PortAfterWord(const wchar_t* line, size_t i) {
    const wchar_t word[] = L"port";
    for (size_t k = 0; k < 4; k++) {
        wchar_t c = line[i + k];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != word[k]) return 0;
    }
    if (i > 0 && IsLetter(line[i - 1])) return 0;  // "report", "support"
    size_t at = i + 4;
    while (line[at] == L' ' || line[at] == L':' || line[at] == L'=' || line[at] == L'#') at++;
    return PortAt(line + at);  // "ports", "port: Address ..." name none
}

}  // namespace

void FeedOutput(OutputTail* tail, const char* bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const char c = bytes[i];
        if (c == '\n') {
            if (HasText(tail->Current, tail->CurrentLength)) {
                for (size_t k = 0; k < tail->CurrentLength; k++) tail->Last[k] = tail->Current[k];
                tail->LastLength = tail->CurrentLength;
            }
            tail->CurrentLength = 0;
        } else if (c == '\0') {
            // No text; dropped, which also makes a line written in UTF-16 readable when ASCII.
        } else if (tail->CurrentLength < kOutputLineCapacity) {
            tail->Current[tail->CurrentLength++] = c;
        }
    }
}

void LastOutputLine(const OutputTail* tail, wchar_t* out, size_t capacity) {
    if (capacity == 0) return;
    const bool current = HasText(tail->Current, tail->CurrentLength);
    const char* line = current ? tail->Current : tail->Last;
    size_t end = current ? tail->CurrentLength : tail->LastLength;
    size_t start = 0;
    while (start < end && IsBlank(line[start])) start++;
    while (end > start && IsBlank(line[end - 1])) end--;
    size_t n = 0;
    for (size_t i = start; i < end && n + 1 < capacity; i++) {
        out[n++] = static_cast<wchar_t>(static_cast<unsigned char>(line[i]));  // Latin-1
    }
    out[n] = 0;
}

unsigned long FindPortInLine(const wchar_t* line) {
    for (size_t i = 0; line[i] != 0; i++) {
        unsigned long port = PortAfterWord(line, i);
        if (port == 0 && line[i] == L':' && AddressEndsAt(line, i)) port = PortAt(line + i + 1);
        if (port != 0) return port;
    }
    return 0;
}

size_t PortsToCheck(const wchar_t* line, int apache, unsigned long* ports) {
    const unsigned long named = FindPortInLine(line);
    if (named != 0) {
        ports[0] = named;
        return 1;
    }
    if (apache) {
        ports[0] = 80;
        ports[1] = 443;
        return 2;
    }
    ports[0] = 3306;
    return 1;
}

void TellingLine(const char* bytes, size_t count, wchar_t* out, size_t capacity) {
    OutputTail tail = {};
    FeedOutput(&tail, bytes, count);
    LastOutputLine(&tail, out, capacity);
}
