#include "bundle/website_rules.h"

namespace {

constexpr unsigned long kHttpPort = 80;
constexpr unsigned long kHttpsPort = 443;

void AppendHex(wchar_t* out, size_t capacity, unsigned value) {
    wchar_t digits[5] = {};
    size_t n = 0;
    do {
        digits[n++] = L"0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0 && n < 4);
    wchar_t text[5] = {};
    for (size_t i = 0; i < n; i++) text[i] = digits[n - 1 - i];
    text[n] = 0;
    AppendText(out, capacity, text);
}

void AppendNumber(wchar_t* out, size_t capacity, unsigned long value) {
    wchar_t text[12] = {};
    FormatUnsigned(text, CountOf(text), value);
    AppendText(out, capacity, text);
}

}  // namespace

bool ComposeWebsiteAddress(const wchar_t* autoOpen, const ApacheLayout& apache, wchar_t* out, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    if (autoOpen[0] != 0) return CopyText(out, capacity, autoOpen) != 0;
    if (apache.ListenCount == 0) return false;
    const ListenAddress& first = apache.Listens[0];
    const IpAddress& a = first.Address;
    const bool https = first.Port == kHttpsPort;
    CopyText(out, capacity, https ? L"https://" : L"http://");
    if (a.Family == 0 || IsZero(a) || IsLoopback(a)) {
        AppendText(out, capacity, L"localhost");
    } else if (a.Family == 4) {
        for (int i = 0; i < 4; i++) {
            if (i) AppendText(out, capacity, L".");
            AppendNumber(out, capacity, a.Bytes[i]);
        }
    } else {
        AppendText(out, capacity, L"[");
        for (int i = 0; i < 8; i++) {
            if (i) AppendText(out, capacity, L":");
            AppendHex(out, capacity, (static_cast<unsigned>(a.Bytes[2 * i]) << 8) | a.Bytes[2 * i + 1]);
        }
        AppendText(out, capacity, L"]");
    }
    if (first.Port != (https ? kHttpsPort : kHttpPort)) {
        AppendText(out, capacity, L":");
        AppendNumber(out, capacity, first.Port);
    }
    if (!AppendText(out, capacity, L"/")) {
        out[0] = 0;
        return false;
    }
    return true;
}
