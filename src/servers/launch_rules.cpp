#include "servers/launch_rules.h"

#include "config/token_rules.h"
#include "platform/text.h"

namespace {

const wchar_t kQuote = L'"';

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// The part of the executable that needs quotes, [*first, *last) of its length units: the text
// between its leading and trailing blanks, when a blank lies inside it and the user has put no
// quote of their own anywhere. Blanks around the path stay outside the quotes, where Windows
// skips them as it would without quotes.
bool FindPathToQuote(const wchar_t* s, size_t length, size_t* first, size_t* last) {
    size_t begin = 0;
    while (begin < length && IsBlank(s[begin])) begin++;
    size_t end = length;
    while (end > begin && IsBlank(s[end - 1])) end--;
    bool blank = false;
    for (size_t i = 0; i < length; i++) {
        if (s[i] == kQuote) return false;
        if (i >= begin && i < end && IsBlank(s[i])) blank = true;
    }
    *first = begin;
    *last = end;
    return blank;
}

}  // namespace

int ComposeCommandLine(wchar_t* line, size_t capacity, const wchar_t* executable, const wchar_t* arguments,
                       const wchar_t* installDir) {
    if (capacity == 0) return 0;
    ZeroText(line, capacity);

    wchar_t joined[kJoinedCommandCapacity] = {};
    if (!CopyText(joined, CountOf(joined), executable) || !AppendText(joined, CountOf(joined), L" ") ||
        !AppendText(joined, CountOf(joined), arguments)) {
        return 0;
    }
    size_t joinedLength = TextLength(joined, CountOf(joined));
    size_t executableLength = TextLength(executable, kJoinedCommandCapacity);

    // The whole line is expanded as one text, so the executable's expansion is its beginning.
    long lineLength = ExpandTokenInto(joined, joinedLength, line, capacity, installDir);
    if (lineLength < 0) {
        ZeroText(line, capacity);
        return 0;
    }

    // Where the executable ends in the expanded line. A token that is the executable's last text
    // consumes the joining space: then the executable runs straight into the arguments, there is
    // no end to quote, and the line stays as expanded.
    size_t executableEnd = static_cast<size_t>(ExpandedTokenLength(joined, executableLength, installDir));
    size_t withSpace = static_cast<size_t>(ExpandedTokenLength(joined, executableLength + 1, installDir));
    bool spaceKept = withSpace == executableEnd + 1;
    size_t first = 0;
    size_t last = 0;
    if (!spaceKept || !FindPathToQuote(line, executableEnd, &first, &last)) return 1;

    size_t length = static_cast<size_t>(lineLength);
    if (length + 2 > capacity - 1) {
        ZeroText(line, capacity);
        return 0;
    }
    // Shift what follows the path (with the NUL) right by two and the path by one, then quote.
    for (size_t i = length + 1; i > last; i--) line[i + 1] = line[i - 1];
    for (size_t i = last; i > first; i--) line[i] = line[i - 1];
    line[first] = kQuote;
    line[last + 1] = kQuote;
    return 1;
}
