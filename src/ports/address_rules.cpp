#include "ports/address_rules.h"

#include "platform/text.h"

namespace {

constexpr unsigned long kMaxPort = 65535;

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

int HexValue(wchar_t c) {
    if (IsDigit(c)) return c - L'0';
    const wchar_t f = FoldAsciiCase(c);
    if (f >= L'a' && f <= L'f') return f - L'a' + 10;
    return -1;
}

bool ParseIpv4(const wchar_t* text, size_t length, unsigned char* bytes) {
    size_t i = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (i >= length || text[i] != L'.') return false;
            i++;
        }
        size_t digits = 0;
        unsigned value = 0;
        while (i < length && IsDigit(text[i]) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - L'0');
            i++;
            digits++;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        bytes[part] = static_cast<unsigned char>(value);
    }
    return i == length;
}

bool ParseIpv6(const wchar_t* text, size_t length, unsigned char* bytes) {
    unsigned groups[8] = {};
    size_t count = 0;
    long gap = -1;
    size_t i = 0;
    if (length >= 2 && text[0] == L':' && text[1] == L':') {
        gap = 0;
        i = 2;
    } else if (length >= 1 && text[0] == L':') {
        return false;
    }
    while (i < length) {
        size_t end = i;
        bool dotted = false;
        while (end < length && text[end] != L':') {
            if (text[end] == L'.') dotted = true;
            end++;
        }
        if (dotted) {
            unsigned char v4[4];
            if (end != length || count > 6 || !ParseIpv4(text + i, end - i, v4)) return false;
            groups[count++] = (static_cast<unsigned>(v4[0]) << 8) | v4[1];
            groups[count++] = (static_cast<unsigned>(v4[2]) << 8) | v4[3];
            break;
        }
        if (end == i || end - i > 4 || count == 8) return false;
        unsigned value = 0;
        for (size_t k = i; k < end; k++) {
            const int h = HexValue(text[k]);
            if (h < 0) return false;
            value = (value << 4) | static_cast<unsigned>(h);
        }
        groups[count++] = value;
        i = end;
        if (i == length) break;
        i++;  // past ':'
        if (i < length && text[i] == L':') {
            if (gap >= 0) return false;
            gap = static_cast<long>(count);
            i++;
        } else if (i == length) {
            return false;
        }
    }
    if (gap < 0 ? count != 8 : count > 7) return false;
    unsigned full[8] = {};
    if (gap < 0) {
        for (size_t k = 0; k < 8; k++) full[k] = groups[k];
    } else {
        const size_t head = static_cast<size_t>(gap);
        const size_t tail = count - head;
        for (size_t k = 0; k < head; k++) full[k] = groups[k];
        for (size_t k = 0; k < tail; k++) full[8 - tail + k] = groups[head + k];
    }
    for (size_t k = 0; k < 8; k++) {
        bytes[2 * k] = static_cast<unsigned char>(full[k] >> 8);
        bytes[2 * k + 1] = static_cast<unsigned char>(full[k] & 0xFF);
    }
    return true;
}

}  // namespace

unsigned long ParsePort(const wchar_t* text, size_t length) {
    if (length == 0 || length > 5) return 0;
    unsigned long value = 0;
    for (size_t i = 0; i < length; i++) {
        if (!IsDigit(text[i])) return 0;
        value = value * 10 + static_cast<unsigned long>(text[i] - L'0');
    }
    return value <= kMaxPort ? value : 0;
}

bool IsZero(const IpAddress& a) {
    const size_t n = a.Family == 4 ? 4 : 16;
    for (size_t i = 0; i < n; i++)
        if (a.Bytes[i] != 0) return false;
    return true;
}

bool IsLoopback(const IpAddress& a) {
    if (a.Family == 4) return a.Bytes[0] == 127;
    for (size_t i = 0; i < 15; i++)
        if (a.Bytes[i] != 0) return false;
    return a.Bytes[15] == 1;
}

bool ParseIpAddress(const wchar_t* text, size_t length, IpAddress* out) {
    if (length >= 2 && text[0] == L'[' && text[length - 1] == L']') {
        text++;
        length -= 2;
    }
    IpAddress a = {};
    if (length == 0 || EqualsPartFoldingAscii(text, length, L"*")) {
        a.Family = 0;
    } else if (EqualsPartFoldingAscii(text, length, L"localhost")) {
        a.Family = 4;
        a.Bytes[0] = 127;
        a.Bytes[3] = 1;
    } else {
        bool colon = false;
        for (size_t i = 0; i < length; i++) colon = colon || text[i] == L':';
        a.Family = colon ? 6 : 4;
        if (colon ? !ParseIpv6(text, length, a.Bytes) : !ParseIpv4(text, length, a.Bytes)) return false;
    }
    *out = a;
    return true;
}

bool AddressesOverlap(const IpAddress& a, const IpAddress& b) {
    if (a.Family == 0 || b.Family == 0) return true;
    if (a.Family != b.Family) return false;
    if (IsZero(a) || IsZero(b)) return true;
    const size_t n = a.Family == 4 ? 4 : 16;
    for (size_t i = 0; i < n; i++)
        if (a.Bytes[i] != b.Bytes[i]) return false;
    return true;
}
