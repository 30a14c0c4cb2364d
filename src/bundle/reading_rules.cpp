/*
 * Splits a configuration text into logical lines and limits which files one reading may open. A
 * caller opens a text with OpenOnce, draws lines with NextLine until it gives false, then hands
 * the text to CloseText. The Reading carries the paths tried, the bytes used and the Incomplete
 * mark across all its files.
 */
#include "bundle/reading_rules.h"

namespace {

// A path's units with A-Z folded, hashed (FNV-1a): the reading's memory of the paths it has
// asked for.
unsigned long long FoldedHash(const wchar_t* text) {
    unsigned long long hash = 14695981039346656037ull;
    for (size_t i = 0; text[i] != 0; i++) {
        hash ^= static_cast<unsigned long long>(FoldAsciiCase(text[i]));
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

bool NextLine(LineReader* reader, wchar_t* line, const wchar_t** start) {
    size_t n = 0;
    bool tooLong = false;
    // At may equal Length for one more round, which ends a last line that has no newline.
    while (reader->At <= reader->Length) {
        const size_t i = reader->At;
        const bool end = i == reader->Length || reader->Text[i] == L'\n';
        reader->At++;
        if (!end) {
            if (n + 1 < kLineCapacity)
                line[n++] = reader->Text[i];
            else
                tooLong = true;
            continue;
        }
        while (n > 0 && IsBlank(line[n - 1])) n--;
        // The joined text is judged as one line, so a '#' line ending in a backslash takes the
        // next line with it.
        if (n > 0 && line[n - 1] == L'\\' && i < reader->Length) {
            n--;  // continued in the next line
            continue;
        }
        line[n] = 0;
        size_t first = 0;
        while (IsBlank(line[first])) first++;
        // A line that did not fit is skipped whole, never given cut.
        if (!tooLong && line[first] != 0 && line[first] != L'#') {
            *start = line + first;
            return true;
        }
        n = 0;
        tooLong = false;
    }
    return false;
}

bool OpenOnce(Reading* reading, const wchar_t* path, size_t depth, const wchar_t** text, size_t* length) {
    const TextFiles& files = *reading->Files;
    if (!files.Read) return false;
    const unsigned long long hash = FoldedHash(path);
    for (size_t i = 0; i < reading->TriedCount; i++)
        if (reading->Tried[i] == hash) return false;
    if (reading->TriedCount == kMaxReadingFiles || reading->Bytes >= kMaxReadingBytes || depth >= kMaxIncludeDepth) {
        reading->Incomplete = true;
        return false;
    }
    // Noted before the read, so a failed path is not tried again and files that include each other
    // cannot loop.
    reading->Tried[reading->TriedCount++] = hash;
    const size_t left = kMaxReadingBytes - reading->Bytes;
    const size_t maxBytes = left < kMaxConfigurationBytes ? left : kMaxConfigurationBytes;
    size_t bytes = 0;
    const FileRead got = files.Read(files.Context, path, maxBytes, text, length, &bytes);
    if (got == FileRead::Unread) reading->Incomplete = true;
    if (got != FileRead::Read) return false;
    // Capped at maxBytes, so Bytes never passes kMaxReadingBytes and the subtraction above cannot
    // wrap.
    reading->Bytes += bytes < maxBytes ? bytes : maxBytes;
    return true;
}

void CloseText(const Reading& reading, const wchar_t* text) {
    if (reading.Files->Release) reading.Files->Release(reading.Files->Context, text);
}
