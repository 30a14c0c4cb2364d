#include "output/output_rules.h"

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r';
}

// Whether text holds part (lower case ASCII) anywhere, A-Z folded.
bool ContainsFolded(const wchar_t* text, const wchar_t* part) {
    for (const wchar_t* s = text; *s != 0; s++) {
        size_t i = 0;
        while (part[i] != 0 && FoldAsciiCase(s[i]) == part[i]) i++;
        if (part[i] == 0) return true;
    }
    return false;
}

// Whether text holds word (lower case ASCII), A-Z folded, with no letter right before or after.
bool ContainsWord(const wchar_t* text, const wchar_t* word) {
    for (size_t at = 0; text[at] != 0; at++) {
        if (at > 0 && IsLetter(text[at - 1])) continue;
        size_t i = 0;
        while (word[i] != 0 && FoldAsciiCase(text[at + i]) == word[i]) i++;
        if (word[i] == 0 && !IsLetter(text[at + i])) return true;
    }
    return false;
}

// Whether the line holds an Apache message id: "AH" and five digits.
bool HoldsApacheMessage(const wchar_t* line) {
    for (size_t at = 0; line[at] != 0; at++) {
        if (line[at] != L'A' || line[at + 1] != L'H') continue;
        size_t digits = 0;
        while (digits < 5 && IsDigit(line[at + 2 + digits])) digits++;
        if (digits == 5) return true;
    }
    return false;
}

// How well a line tells why a start failed: 2 an error, 1 an Apache message, 0 anything else.
// MySQL and MariaDB mark each line with its level, and a warning that names an error option
// ("--log-error") is no error.
int TellingWeight(const wchar_t* line) {
    const wchar_t* const marked[] = {L"[warning]", L"[warn]", L"[note]", L"[system]", L"[info]"};
    for (const wchar_t* mark : marked)
        if (ContainsFolded(line, mark)) return 0;
    if (ContainsFolded(line, L"[error]") || ContainsFolded(line, L"(os ") || ContainsWord(line, L"error") ||
        ContainsWord(line, L"fatal"))
        return 2;
    return HoldsApacheMessage(line) ? 1 : 0;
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

// A character that an address before its ":port" may hold.
bool IsAddressChar(wchar_t c) {
    return IsDigit(c) || IsLetter(c) || c == L'.' || c == L'-' || c == L'[' || c == L']' || c == L':' ||
           c == L'*' || c == L'_';
}

// Whether line[from..colon) ends with an address: a run of address characters that holds a dot,
// a letter, a ']' or a '*' (a run of digits and colons alone is a time). An address with colons
// of its own is IPv6, which names a port only in brackets ([::1]:80; fe80::1 is no port 1).
bool AddressEndsAt(const wchar_t* line, size_t from, size_t colon) {
    bool marked = false;
    bool colons = false;
    size_t i = colon;
    while (i > from && IsAddressChar(line[i - 1])) {
        const wchar_t c = line[i - 1];
        if (c == L'.' || c == L']' || c == L'*' || IsLetter(c)) marked = true;
        if (c == L':') colons = true;
        i--;
    }
    if (colons && line[colon - 1] != L']') return false;
    return i < colon && marked;
}

// The port after the word "port" that starts at line[i], or 0.
unsigned long PortAfterWord(const wchar_t* line, size_t i) {
    const wchar_t word[] = L"port";
    for (size_t k = 0; k < 4; k++)
        if (FoldAsciiCase(line[i + k]) != word[k]) return 0;
    if (i > 0 && IsLetter(line[i - 1])) return 0;  // "report", "support"
    size_t at = i + 4;
    while (line[at] == L' ' || line[at] == L':' || line[at] == L'=' || line[at] == L'#') at++;
    return PortAt(line + at);  // "ports", "port: Address ..." name none
}

// The count of digits at text, up to most.
size_t DigitsAt(const wchar_t* text, size_t most) {
    size_t n = 0;
    while (n < most && IsDigit(text[n])) n++;
    return n;
}

// The length of a timestamp that starts at text (2024-01-01T10:05:33.123456Z, 2024-01-01
// 10:05:33, with or without seconds, fraction, Z or an offset such as +08:00), or 0.
size_t TimestampAt(const wchar_t* text) {
    if (DigitsAt(text, 4) != 4 || text[4] != L'-' || DigitsAt(text + 5, 2) != 2 || text[7] != L'-' ||
        DigitsAt(text + 8, 2) != 2 || (text[10] != L'T' && text[10] != L' '))
        return 0;
    size_t at = 11;
    const size_t hours = DigitsAt(text + at, 2);
    if (hours == 0 || text[at + hours] != L':' || DigitsAt(text + at + hours + 1, 2) != 2) return 0;
    at += hours + 3;
    if (text[at] == L':' && DigitsAt(text + at + 1, 2) == 2) at += 3;
    if (text[at] == L'.' && IsDigit(text[at + 1])) {
        at++;
        while (IsDigit(text[at])) at++;
    }
    if (text[at] == L'Z') {
        at++;
    } else if ((text[at] == L'+' || text[at] == L'-') && DigitsAt(text + at + 1, 2) == 2) {
        at += 3;
        if (text[at] == L':' && DigitsAt(text + at + 1, 2) == 2) {
            at += 3;
        } else if (DigitsAt(text + at, 2) == 2) {
            at += 2;
        }
    }
    return at;
}

// The length of a system error code such as "(OS 10048)" at text, or 0.
size_t SystemCodeAt(const wchar_t* text) {
    if (text[0] != L'(' || text[1] != L'O' || text[2] != L'S' || text[3] != L' ') return 0;
    const size_t digits = DigitsAt(text + 4, 10);
    return digits > 0 && text[4 + digits] == L')' ? 5 + digits : 0;
}

// One line of the output, decoded and cleaned: control characters as spaces, without its leading
// and trailing blanks.
struct Line {
    wchar_t Text[kOutputLineUnits];
    size_t Length;
};

void CleanLine(Line* line) {
    size_t start = 0;
    size_t end = line->Length;
    for (size_t i = 0; i < end; i++) {
        const wchar_t c = line->Text[i];
        if (c < 0x20 || c == 0x7F || c == 0xFEFF) line->Text[i] = L' ';
    }
    while (start < end && IsBlank(line->Text[start])) start++;
    while (end > start && IsBlank(line->Text[end - 1])) end--;
    for (size_t i = start; i < end; i++) line->Text[i - start] = line->Text[i];
    line->Length = end - start;
    line->Text[line->Length] = 0;
}

// The length of the valid UTF-8 sequence at bytes (of count), 0 when none starts there; *value
// its code point. A sequence cut by the end of the bytes gives 0 with *cut set.
size_t Utf8SequenceAt(const unsigned char* bytes, size_t count, unsigned long* value, bool* cut) {
    *cut = false;
    const unsigned char b = bytes[0];
    if (b < 0x80) {
        *value = b;
        return 1;
    }
    size_t length = 0;
    unsigned long least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        least = 0x80;
        *value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        least = 0x800;
        *value = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        least = 0x10000;
        *value = b & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; i++) {
        if (i >= count) {
            *cut = true;
            return 0;
        }
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        *value = (*value << 6) | (bytes[i] & 0x3F);
    }
    if (*value < least || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return 0;
    return length;
}

// Decodes a line of valid UTF-8 into line (cut to its room).
void DecodeUtf8(const unsigned char* bytes, size_t count, Line* line) {
    size_t n = 0;
    size_t at = 0;
    while (at < count) {
        unsigned long value = 0;
        bool cut = false;
        size_t length = Utf8SequenceAt(bytes + at, count - at, &value, &cut);
        if (length == 0) {
            value = 0xFFFD;  // only where the capture cut a sequence
            length = count - at;
        }
        at += length;
        const size_t units = value >= 0x10000 ? 2 : 1;
        if (n + units >= kOutputLineUnits) break;
        if (units == 2) {
            line->Text[n++] = static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
            line->Text[n++] = static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            line->Text[n++] = static_cast<wchar_t>(value);
        }
    }
    line->Length = n;
}

void DecodeAnsi(const unsigned char* bytes, size_t count, unsigned int codePage, AnsiDecoder decode,
                Line* line) {
    // One byte gives at most one unit in every ANSI code page: what fits the room is handed in.
    if (count > kOutputLineUnits - 1) count = kOutputLineUnits - 1;
    size_t n = 0;
    if (decode && count > 0) {
        n = decode(codePage, reinterpret_cast<const char*>(bytes), count, line->Text, kOutputLineUnits - 1);
        if (n > kOutputLineUnits - 1) n = 0;
    }
    if (n == 0) {
        for (size_t i = 0; i < count; i++) line->Text[i] = static_cast<wchar_t>(bytes[i]);  // Latin-1
        n = count;
    }
    line->Length = n;
}

void DecodeUtf16(const unsigned char* bytes, size_t count, Line* line) {
    size_t n = 0;
    for (size_t at = 0; at + 1 < count && n + 1 < kOutputLineUnits; at += 2)
        line->Text[n++] = static_cast<wchar_t>(bytes[at] | (bytes[at + 1] << 8));
    line->Length = n;
}

// What the reading of the lines gathers.
struct Reading {
    StartOutput* Out;
    int BestWeight;  // of the telling line so far; -1 before the first line
};

void TakeLine(Line* line, Reading* reading) {
    CleanLine(line);
    if (line->Length == 0) return;
    StartOutput* out = reading->Out;
    out->PortCount = FindPortsInLine(line->Text, out->Ports, kMaxNamedPorts, out->PortCount);
    const int weight = TellingWeight(line->Text);
    // The first line of the best weight; at weight 0 every line replaces the last.
    if (weight > reading->BestWeight || (weight == 0 && reading->BestWeight <= 0)) {
        CopyCut(out->TellingLine, CountOf(out->TellingLine), line->Text, line->Length);
        // A cut may end on a blank.
        size_t length = TextLength(out->TellingLine, CountOf(out->TellingLine));
        while (length > 0 && IsBlank(out->TellingLine[length - 1])) out->TellingLine[--length] = 0;
        reading->BestWeight = weight;
    }
}

}  // namespace

OutputEncoding DetectOutputEncoding(const unsigned char* bytes, size_t count) {
    // Only a capture that the bound cut short may end inside a character.
    const bool full = count >= kStartOutputCapacity;
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return OutputEncoding::Utf16Le;
    size_t oddZeros = 0;
    size_t evenZeros = 0;
    for (size_t i = 0; i + 1 < count; i += 2) {
        if (bytes[i] == 0) evenZeros++;
        if (bytes[i + 1] == 0) oddZeros++;
    }
    // ASCII in UTF-16LE has a zero in every odd position, and text in it at least in most.
    if (oddZeros > 0 && oddZeros * 2 >= count / 2 && evenZeros < oddZeros) return OutputEncoding::Utf16Le;
    for (size_t at = 0; at < count;) {
        unsigned long value = 0;
        bool cut = false;
        const size_t length = Utf8SequenceAt(bytes + at, count - at, &value, &cut);
        if (length == 0) return cut && full ? OutputEncoding::Utf8 : OutputEncoding::Ansi;
        at += length;
    }
    return OutputEncoding::Utf8;
}

void ReadStartOutput(const unsigned char* bytes, size_t count, unsigned int codePage, AnsiDecoder decode,
                     StartOutput* out) {
    out->TellingLine[0] = 0;
    out->PortCount = 0;
    Reading reading = {out, -1};
    Line line;
    const OutputEncoding encoding = DetectOutputEncoding(bytes, count);
    if (encoding == OutputEncoding::Utf16Le) {
        size_t at = count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
        while (at + 1 < count) {
            size_t end = at;
            while (end + 1 < count && !(bytes[end] == '\n' && bytes[end + 1] == 0)) end += 2;
            DecodeUtf16(bytes + at, end - at, &line);
            TakeLine(&line, &reading);
            at = end + 2;
        }
        return;
    }
    size_t at = encoding == OutputEncoding::Utf8 && count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB &&
                        bytes[2] == 0xBF
                    ? 3
                    : 0;
    while (at < count) {
        size_t end = at;
        while (end < count && bytes[end] != '\n') end++;
        if (encoding == OutputEncoding::Utf8)
            DecodeUtf8(bytes + at, end - at, &line);
        else
            DecodeAnsi(bytes + at, end - at, codePage, decode, &line);
        TakeLine(&line, &reading);
        at = end + 1;
    }
}

size_t FindPortsInLine(const wchar_t* line, unsigned long* ports, size_t capacity, size_t count) {
    size_t from = 0;  // where an address may begin: never inside a skipped time or code
    for (size_t i = 0; line[i] != 0 && count < capacity; i++) {
        if (i == 0 || !IsDigit(line[i - 1])) {
            size_t skip = TimestampAt(line + i);
            if (skip == 0) skip = SystemCodeAt(line + i);
            if (skip > 0) {
                i += skip - 1;
                from = i + 1;
                continue;
            }
        }
        unsigned long port = PortAfterWord(line, i);
        if (port == 0 && line[i] == L':' && AddressEndsAt(line, from, i)) port = PortAt(line + i + 1);
        if (port == 0) continue;
        bool known = false;
        for (size_t k = 0; k < count && !known; k++) known = ports[k] == port;
        if (!known) ports[count++] = port;
    }
    return count;
}

unsigned long FindPortInLine(const wchar_t* line) {
    unsigned long port = 0;
    return FindPortsInLine(line, &port, 1, 0) == 1 ? port : 0;
}

size_t PortsToCheck(const StartOutput& output, bool apache, unsigned long* ports) {
    if (output.PortCount > 0) {
        const size_t count = output.PortCount < kMaxPortsToCheck ? output.PortCount : kMaxPortsToCheck;
        for (size_t i = 0; i < count; i++) ports[i] = output.Ports[i];
        return count;
    }
    if (apache) {
        ports[0] = 80;
        ports[1] = 443;
        return 2;
    }
    ports[0] = 3306;
    return 1;
}
