/*
 * Works out where a server's files are and which addresses it listens on, from its executable
 * path, its arguments and its configuration text; files and variables are reached only through the
 * TextFiles callbacks. Both WorkOut functions split the arguments first, since these can name the
 * configuration file, then pass the text through ForEachLine to a parser that takes one line at a
 * time and updates shared state. Order carries meaning: a later setting replaces an earlier one,
 * Apache's Listen lines add up, and defaults are filled in last. What cannot be resolved ends as
 * an empty path or an address left out.
 */
#include "servers/layout_rules.h"

namespace {

// A configuration line, continuation lines and expanded variables included; a longer one is
// unreadable and skipped.
constexpr size_t kLineCapacity = 1024;
constexpr size_t kNameCapacity = 64;
constexpr size_t kMaxDefines = 16;
constexpr size_t kMaxBlockDepth = 32;
constexpr unsigned long kMaxPort = 65535;
constexpr unsigned long kMySQLDefaultPort = 3306;
constexpr unsigned long kHttpPort = 80;
constexpr unsigned long kHttpsPort = 443;

// Line ends count as blanks, so the \r of a CRLF line is trimmed before ForEachLine looks for a
// continuation backslash.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

int HexValue(wchar_t c) {
    if (IsDigit(c)) return c - L'0';
    const wchar_t f = FoldAsciiCase(c);
    if (f >= L'a' && f <= L'f') return f - L'a' + 10;
    return -1;
}

// A text of known length against a NUL-terminated word, A-Z folded.
bool SameWord(const wchar_t* text, size_t length, const wchar_t* word) {
    size_t i = 0;
    for (; i < length; i++)
        if (word[i] == 0 || FoldAsciiCase(text[i]) != FoldAsciiCase(word[i])) return false;
    // The word must end here too: "port" does not match "ports", whichever of the two is the text.
    return word[i] == 0;
}

// Copies length units of text into out, NUL-terminated; false (out empty) when it does not fit.
bool CopyPart(wchar_t* out, size_t capacity, const wchar_t* text, size_t length) {
    if (capacity == 0) return false;
    // A length equal to capacity is already too long, since the NUL needs a unit. The text is
    // refused instead of cut, because a shortened path would name something else.
    if (length >= capacity) {
        out[0] = 0;
        return false;
    }
    for (size_t i = 0; i < length; i++) out[i] = text[i];
    out[length] = 0;
    return true;
}

// A port number: 1-5 digits that make 1-65535, and nothing else; 0 when it is none.
unsigned long ParsePort(const wchar_t* text, size_t length) {
    // Five digits make at most 99999, so value cannot overflow. "00080" gives 80; "65536" and "0"
    // both give 0, so a caller for whom 0 has a meaning must test the text itself.
    if (length == 0 || length > 5) return 0;
    unsigned long value = 0;
    for (size_t i = 0; i < length; i++) {
        if (!IsDigit(text[i])) return 0;
        value = value * 10 + static_cast<unsigned long>(text[i] - L'0');
    }
    return value <= kMaxPort ? value : 0;
}

// The folder of a path (without its trailing backslash), or empty when it has none.
void FolderOf(const wchar_t* path, wchar_t* out, size_t capacity) {
    const long slash = FindLastOf(path, L'\\');
    if (slash < 0 || !CopyPart(out, capacity, path, static_cast<size_t>(slash))) {
        if (capacity) out[0] = 0;
    }
}

// The folder above the executable's folder (above its bin\).
void FolderAboveBin(const wchar_t* executable, wchar_t* out, size_t capacity) {
    wchar_t folder[kTextCapacity] = {};
    wchar_t path[kTextCapacity] = {};
    // With an empty base a relative executable cannot be resolved, and the result is empty.
    // C:\Apache24\bin\httpd.exe gives C:\Apache24\bin and then C:\Apache24; the name of the folder
    // taken off is not checked.
    if (!ResolvePath(L"", executable, path, CountOf(path))) {
        out[0] = 0;
        return;
    }
    FolderOf(path, folder, CountOf(folder));
    FolderOf(folder, out, capacity);
}

// Length of the root of an absolute path with backslashes: "C:\" or "C:" (3 or 2),
// "\\server\share\" (up to and with the backslash after the share), "\" (1); 0 for a relative one.
size_t RootLength(const wchar_t* path) {
    if (path[0] != 0 && path[1] == L':') return path[2] == L'\\' ? 3 : 2;
    if (path[0] == L'\\' && path[1] == L'\\') {
        // The loop stops after the second backslash past the leading pair: \\srv\www\docs gives
        // 10, the length of \\srv\www\. When nothing follows the share, the whole text is the
        // root.
        size_t i = 2;
        int parts = 0;
        while (path[i] != 0 && parts < 2) {
            if (path[i] == L'\\') parts++;
            i++;
        }
        return i;
    }
    return path[0] == L'\\' ? 1 : 0;
}

// Resolves "." and ".." and drops empty parts and a trailing backslash, in place.
void NormalizePath(wchar_t* path) {
    // The parts are copied down within the same buffer; out never passes in, so nothing unread is
    // overwritten. starts holds, for each kept part, where out stood before it and its backslash,
    // so ".." takes off both. C:\a\b\..\c falls back from C:\a\b to C:\a and ends as C:\a\c. A
    // ".." with no part left to take off is dropped, so the path cannot climb above its root.
    const size_t root = RootLength(path);
    size_t out = root;
    size_t in = root;
    size_t starts[kTextCapacity];
    size_t depth = 0;
    while (path[in] != 0) {
        size_t end = in;
        while (path[end] != 0 && path[end] != L'\\') end++;
        const size_t length = end - in;
        if (length == 0 || (length == 1 && path[in] == L'.')) {
            // nothing
        } else if (length == 2 && path[in] == L'.' && path[in + 1] == L'.') {
            if (depth > 0) out = starts[--depth];
        } else {
            if (out > root) path[out++] = L'\\';
            if (depth < CountOf(starts)) starts[depth++] = out > root ? out - 1 : root;
            for (size_t i = in; i < end; i++) path[out++] = path[i];
        }
        in = path[end] == 0 ? end : end + 1;
    }
    path[out] = 0;
}

// --- Apache ---

struct Define {
    wchar_t Name[kNameCapacity] = {};
    wchar_t Value[kTextCapacity] = {};
};

// The state carried from line to line and into included files: the current server root, the
// defines and the stack of open blocks. VirtualHostDepth counts the virtual hosts among those
// blocks, so that a line can tell whether it belongs to the main server. The counts and flags have
// no initializer here and rely on the = {} in WorkOutApacheLayout.
struct ApacheParse {
    const TextFiles* Files;
    ApacheLayout* Layout;
    wchar_t Root[kTextCapacity] = {};  // empty: unknown
    Define Defines[kMaxDefines];
    size_t DefineCount;
    bool BlockIsVirtualHost[kMaxBlockDepth];
    size_t BlockDepth;
    size_t VirtualHostDepth;
    bool ErrorLogSeen;
    bool PhpIniDirSeen;
    // The php.ini in the folder of the PHP module last loaded; it is used only when no PHPIniDir
    // line was seen.
    wchar_t PhpIniBesideModule[kTextCapacity] = {};
};

// The next word of a directive as Apache splits it: quoted with " or ' (a backslash before the
// quote keeps it), else up to a blank. Gives false at the end of the line.
bool NextWord(const wchar_t** at, wchar_t* out, size_t capacity) {
    const wchar_t* p = *at;
    while (IsBlank(*p)) p++;
    if (*p == 0) return false;
    size_t n = 0;
    if (*p == L'"' || *p == L'\'') {
        const wchar_t quote = *p++;
        while (*p != 0 && *p != quote) {
            // Other backslashes are kept, so the separators in "C:\web\site" survive.
            if (*p == L'\\' && p[1] == quote) p++;
            // A word that does not fit is cut but still read to its end, so that the next call
            // starts at the next word and not in the rest of this one.
            if (n + 1 < capacity) out[n++] = *p;
            p++;
        }
        if (*p == quote) p++;
    } else {
        while (*p != 0 && !IsBlank(*p)) {
            if (n + 1 < capacity) out[n++] = *p;
            p++;
        }
    }
    out[n] = 0;
    *at = p;
    return true;
}

// Names are compared exactly, letter case included, unlike directive names, which go through
// SameWord.
const Define* FindDefine(const ApacheParse& parse, const wchar_t* name, size_t length) {
    for (size_t i = 0; i < parse.DefineCount; i++) {
        const wchar_t* defined = parse.Defines[i].Name;
        if (TextLength(defined, kNameCapacity) == length) {
            bool same = true;
            for (size_t k = 0; k < length && same; k++) same = defined[k] == name[k];
            if (same) return &parse.Defines[i];
        }
    }
    return nullptr;
}

// Writes line with every ${NAME} replaced by its Define, else the environment's variable.
// *unresolved tells whether a name had neither (it stays as written). False when it does not fit.
bool ExpandVariables(const ApacheParse& parse, const wchar_t* line, wchar_t* out, size_t capacity,
                     bool* unresolved) {
    *unresolved = false;
    size_t n = 0;
    // The loop has no step of its own: a replaced variable moves i past its closing brace, a plain
    // character moves it by one. A value put in is not scanned again, so a define that contains
    // its own ${NAME} cannot loop. With SRV defined as C:/w, ${SRV}/conf becomes C:/w/conf.
    for (size_t i = 0; line[i] != 0;) {
        if (line[i] == L'$' && line[i + 1] == L'{') {
            size_t end = i + 2;
            while (line[end] != 0 && line[end] != L'}') end++;
            // A "${" without a closing brace, or with a name too long to be stored, is copied as
            // plain text and does not set *unresolved.
            if (line[end] == L'}' && end - (i + 2) < kNameCapacity) {
                const wchar_t* name = line + i + 2;
                const size_t length = end - (i + 2);
                wchar_t value[kTextCapacity] = {};
                bool found = false;
                if (const Define* d = FindDefine(parse, name, length)) {
                    found = CopyText(value, CountOf(value), d->Value) != 0;
                } else if (parse.Files->Variable) {
                    wchar_t variable[kNameCapacity] = {};
                    CopyPart(variable, CountOf(variable), name, length);
                    found = parse.Files->Variable(parse.Files->Context, variable, value, CountOf(value));
                }
                if (found) {
                    for (size_t k = 0; value[k] != 0; k++) {
                        if (n + 1 >= capacity) return false;
                        out[n++] = value[k];
                    }
                    i = end + 1;
                    continue;
                }
                *unresolved = true;
            }
        }
        if (n + 1 >= capacity) return false;
        out[n++] = line[i++];
    }
    out[n] = 0;
    return true;
}

void SetDefine(ApacheParse* parse, const wchar_t* name, const wchar_t* value) {
    const size_t length = TextLength(name, kNameCapacity);
    Define* d = const_cast<Define*>(FindDefine(*parse, name, length));
    if (!d) {
        // A new name that is too long or finds the table full is dropped; ${NAME} then falls back
        // to the environment's variable. Redefining a known name needs no new slot and still
        // works.
        if (parse->DefineCount == kMaxDefines || length >= kNameCapacity) return;
        d = &parse->Defines[parse->DefineCount++];
        CopyText(d->Name, CountOf(d->Name), name);
    }
    CopyText(d->Value, CountOf(d->Value), value);
}

void RemoveDefine(ApacheParse* parse, const wchar_t* name) {
    const size_t length = TextLength(name, kNameCapacity);
    const Define* d = FindDefine(*parse, name, length);
    if (!d) return;
    const size_t i = static_cast<size_t>(d - parse->Defines);
    // The last define moves into the gap. Their order does not matter, because SetDefine keeps
    // each name once.
    parse->Defines[i] = parse->Defines[--parse->DefineCount];
}

// A path of the configuration, relative to the server root; empty when it cannot be known.
void RootRelative(const ApacheParse& parse, const wchar_t* path, bool unresolved, wchar_t* out) {
    if (unresolved || !ResolvePath(parse.Root, path, out, kTextCapacity)) out[0] = 0;
}

// "Listen [address:]port [protocol]": [::]:443, 127.0.0.1:8080, 80. A name instead of an
// address cannot be resolved here: that line does not count.
void AddListen(ApacheLayout* layout, const wchar_t* word) {
    const size_t length = TextLength(word, kTextCapacity);
    size_t colon = length;
    size_t addressStart = 0;
    size_t addressEnd = 0;
    if (word[0] == L'[') {
        size_t close = 1;
        while (close < length && word[close] != L']') close++;
        // A bracketed address must be followed by a colon and a port. In [::]:443 the bracket
        // closes at 3, so the address is [1, 3) and the port starts at 5.
        if (close + 1 >= length || word[close + 1] != L':') return;
        addressStart = 1;
        addressEnd = close;
        colon = close + 1;
    } else {
        // The last colon wins, so the colons inside an address written without brackets stay with
        // the address.
        for (size_t i = 0; i < length; i++)
            if (word[i] == L':') colon = i;
        addressEnd = colon == length ? 0 : colon;
    }
    const size_t portStart = colon == length ? 0 : colon + 1;
    ListenAddress listen = {};
    listen.Port = ParsePort(word + portStart, length - portStart);
    if (listen.Port == 0) return;
    // A port alone leaves the address zeroed, and family 0 stands for every address.
    if (addressEnd > addressStart) {
        if (!ParseIpAddress(word + addressStart, addressEnd - addressStart, &listen.Address)) return;
    }
    if (layout->ListenCount < kMaxListens) layout->Listens[layout->ListenCount++] = listen;
}

// A module file named php*apache*.dll (php8apache2_4.dll, php7apache2_4.dll).
bool IsPhpApacheModule(const wchar_t* path) {
    // FindLastOf gives -1 for a path without a backslash, and the + 1 then makes the whole path
    // the name.
    const wchar_t* name = path + FindLastOf(path, L'\\') + 1;
    const size_t length = TextLength(name, kTextCapacity);
    if (length < 4 || !SameWord(name + length - 4, 4, L".dll") || !StartsWithFoldingAscii(name, L"php", 3))
        return false;
    // The word must end before ".dll". In php8apache2_4.dll, 17 units long, i may go up to 7, and
    // "apache" is found at 4.
    for (size_t i = 3; i + 6 <= length - 4; i++)
        if (StartsWithFoldingAscii(name + i, L"apache", 6)) return true;
    return false;
}

bool HasWildcard(const wchar_t* path) {
    for (size_t i = 0; path[i] != 0; i++)
        if (path[i] == L'*' || path[i] == L'?' || path[i] == L'[') return true;
    return false;
}

// Calls each(text, length) with the text of the file at path, when it can be read.
template <typename Each>
void WithFileText(const TextFiles& files, const wchar_t* path, Each each) {
    const wchar_t* text = nullptr;
    size_t length = 0;
    if (!files.Read || !files.Read(files.Context, path, &text, &length)) return;
    // The text is valid only during this call and is released right after it, so each must copy
    // what it wants to keep.
    each(text, length);
    if (files.Release) files.Release(files.Context, text);
}

// Takes one line into the parse. Gives true when it is an Include of a file to read, then named
// in include (kTextCapacity units); whether it is read is up to the caller.
bool ApacheDirective(ApacheParse* parse, const wchar_t* line, wchar_t* include) {
    wchar_t expanded[kLineCapacity] = {};
    bool unresolved = false;
    if (!ExpandVariables(*parse, line, expanded, CountOf(expanded), &unresolved)) return false;
    const wchar_t* at = expanded;
    if (*at == L'<') {
        if (at[1] == L'/') {
            // A closing tag ends the innermost open block without comparing names; one with no
            // block open is ignored.
            if (parse->BlockDepth > 0 && parse->BlockIsVirtualHost[--parse->BlockDepth]) parse->VirtualHostDepth--;
            return false;
        }
        size_t end = 1;
        while (at[end] != 0 && !IsBlank(at[end]) && at[end] != L'>') end++;
        // Blocks of other kinds go on the stack too, so that their closing tags are not taken for
        // a virtual host's. Their conditions are not evaluated: the lines inside an IfModule or
        // IfDefine block count as if they stood outside it.
        const bool virtualHost = SameWord(at + 1, end - 1, L"VirtualHost");
        if (parse->BlockDepth < kMaxBlockDepth) parse->BlockIsVirtualHost[parse->BlockDepth++] = virtualHost;
        if (virtualHost) parse->VirtualHostDepth++;
        return false;
    }
    wchar_t name[kNameCapacity] = {};
    wchar_t first[kTextCapacity] = {};
    wchar_t second[kTextCapacity] = {};
    if (!NextWord(&at, name, CountOf(name))) return false;
    const bool hasFirst = NextWord(&at, first, CountOf(first));
    const bool hasSecond = hasFirst && NextWord(&at, second, CountOf(second));
    if (!hasFirst) return false;
    // DocumentRoot and ErrorLog count only outside virtual hosts. Listen, Define and the PHP
    // directives are taken wherever they stand.
    const bool mainServer = parse->VirtualHostDepth == 0;
    ApacheLayout* layout = parse->Layout;
    const size_t nameLength = TextLength(name, kNameCapacity);

    if (SameWord(name, nameLength, L"Define")) {
        // A define whose value holds an unknown variable is not stored, so lines that use it stay
        // unresolved themselves instead of carrying "${...}" on into a path.
        if (!unresolved) SetDefine(parse, first, hasSecond ? second : L"");
    } else if (SameWord(name, nameLength, L"UnDefine")) {
        if (!unresolved) RemoveDefine(parse, first);
    } else if (SameWord(name, nameLength, L"ServerRoot")) {
        // A buffer of its own is needed: parse->Root is the base that a relative new root is
        // resolved against, and ResolvePath empties its output before it reads the base. Lines
        // further down use the new root; paths already resolved keep the old one.
        wchar_t root[kTextCapacity] = {};
        RootRelative(*parse, first, unresolved, root);
        CopyText(parse->Root, CountOf(parse->Root), root);
        CopyText(layout->ServerRoot, CountOf(layout->ServerRoot), root);
    } else if (SameWord(name, nameLength, L"Listen")) {
        if (!unresolved) AddListen(layout, first);
    } else if (SameWord(name, nameLength, L"DocumentRoot")) {
        if (mainServer) RootRelative(*parse, first, unresolved, layout->DocumentRoot);
    } else if (SameWord(name, nameLength, L"ErrorLog")) {
        if (!mainServer) return false;
        // Set even when the target turns out to be no file or cannot be resolved: the log is then
        // unknown, and the default name must not take its place.
        parse->ErrorLogSeen = true;
        // A piped log or the system log is no file to open.
        const bool file = first[0] != L'|' && !StartsWithFoldingAscii(first, L"syslog", 6);
        RootRelative(*parse, first, unresolved || !file, layout->ErrorLog);
    } else if (SameWord(name, nameLength, L"PHPIniDir")) {
        // As with ErrorLog, a PHPIniDir that cannot be resolved leaves php.ini unknown instead of
        // falling back to the one beside the module.
        parse->PhpIniDirSeen = true;
        wchar_t folder[kTextCapacity] = {};
        RootRelative(*parse, first, unresolved, folder);
        if (folder[0] == 0 || !ResolvePath(folder, L"php.ini", layout->PhpIni, CountOf(layout->PhpIni)))
            layout->PhpIni[0] = 0;
    } else if (SameWord(name, nameLength, L"LoadModule")) {
        // The first word is the module's name and the second its file, so a line without a second
        // word says nothing about where PHP is.
        if (!hasSecond || unresolved) return false;
        wchar_t module[kTextCapacity] = {};
        RootRelative(*parse, second, false, module);
        if (module[0] == 0 || !IsPhpApacheModule(module)) return false;
        wchar_t folder[kTextCapacity] = {};
        FolderOf(module, folder, CountOf(folder));
        if (!ResolvePath(folder, L"php.ini", parse->PhpIniBesideModule, CountOf(parse->PhpIniBesideModule)))
            parse->PhpIniBesideModule[0] = 0;
    } else if (SameWord(name, nameLength, L"Include") || SameWord(name, nameLength, L"IncludeOptional")) {
        if (unresolved || HasWildcard(first)) return false;
        RootRelative(*parse, first, false, include);
        return include[0] != 0;
    }
    return false;
}

// Calls each(line) for every line of text with its continuation lines (a line that ends with a
// backslash goes on in the next), without the leading blanks; comment and empty lines are
// skipped, and so is a line too long to hold.
template <typename Each>
void ForEachLine(const wchar_t* text, size_t length, Each each) {
    wchar_t line[kLineCapacity] = {};
    size_t n = 0;
    bool tooLong = false;
    size_t i = 0;
    // The loop also runs at i == length, where the end of the text acts as a line end; a last line
    // without a newline would be lost otherwise.
    while (i <= length) {
        const bool end = i == length || text[i] == L'\n';
        if (!end) {
            // The rest of a line that is too long is read but not stored. tooLong lasts across
            // continuation lines, so the joined line is dropped as one and its tail is not taken
            // for a new line.
            if (n + 1 < kLineCapacity)
                line[n++] = text[i];
            else
                tooLong = true;
            i++;
            continue;
        }
        while (n > 0 && IsBlank(line[n - 1])) n--;
        // n is not reset here, so the next line is appended where the backslash stood. Trailing
        // blanks are already gone, so the backslash is also found before a \r. On the last line
        // there is nothing to join, and the backslash stays.
        if (n > 0 && line[n - 1] == L'\\' && i < length) {
            n--;  // continued in the next line
            i++;
            continue;
        }
        line[n] = 0;
        size_t start = 0;
        while (IsBlank(line[start])) start++;
        if (!tooLong && line[start] != 0 && line[start] != L'#') each(line + start);
        n = 0;
        tooLong = false;
        i++;
    }
}

// An included file: its own Include lines are not followed (one level deep).
void ParseIncludedApacheText(ApacheParse* parse, const wchar_t* text, size_t length) {
    // The same parse is used, so roots and defines set in the included file last after it, and a
    // file included inside a virtual host is read as part of that host.
    ForEachLine(text, length, [&](const wchar_t* line) {
        wchar_t ignored[kTextCapacity] = {};
        ApacheDirective(parse, line, ignored);
    });
}

void ParseApacheText(ApacheParse* parse, const wchar_t* text, size_t length) {
    ForEachLine(text, length, [&](const wchar_t* line) {
        wchar_t include[kTextCapacity] = {};
        if (!ApacheDirective(parse, line, include)) return;
        // The file is read at the point of its Include line, so later lines of the outer file can
        // still replace what it set.
        WithFileText(*parse->Files, include,
                     [&](const wchar_t* t, size_t n) { ParseIncludedApacheText(parse, t, n); });
    });
}

// --- MySQL ---

struct MySQLValues {
    bool PortSet;
    // 0 while PortSet is true means that the default port was asked for.
    unsigned long Port;
    bool BindSet;
    wchar_t Bind[kTextCapacity] = {};
    bool DataDirSet;
    wchar_t DataDir[kTextCapacity] = {};
    bool BaseDirSet;
    wchar_t BaseDir[kTextCapacity] = {};
    bool LogErrorSet;
    wchar_t LogError[kTextCapacity] = {};  // empty: the default name
    int SkipNetworking;  // -1: not said
};

// An option's name as MySQL compares them: '-' and '_' alike, letter case folded, "loose-" off.
void NormalizeOptionName(const wchar_t* name, size_t length, wchar_t* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < capacity; i++)
        out[n++] = name[i] == L'-' ? L'_' : FoldAsciiCase(name[i]);
    out[n] = 0;
    // The prefix is compared after '-' has become '_', so one test covers both spellings:
    // "Loose-Bind-Address" becomes "loose_bind_address" and then "bind_address".
    if (StartsWithFoldingAscii(out, L"loose_", 6)) {
        size_t k = 0;
        for (; out[k + 6] != 0; k++) out[k] = out[k + 6];
        out[k] = 0;
    }
}

bool IsFalseWord(const wchar_t* value) {
    const size_t n = TextLength(value, kTextCapacity);
    return SameWord(value, n, L"0") || SameWord(value, n, L"off") || SameWord(value, n, L"false");
}

void ApplyMySQLOption(MySQLValues* values, const wchar_t* name, const wchar_t* value, bool hasValue) {
    const size_t length = TextLength(name, kNameCapacity);
    if (SameWord(name, length, L"port")) {
        const unsigned long port = hasValue ? ParsePort(value, TextLength(value, kTextCapacity)) : 0;
        // 0 asks for the default port.
        if (hasValue && (port != 0 || SameWord(value, TextLength(value, kTextCapacity), L"0"))) {
            values->PortSet = true;
            values->Port = port;
        }
    } else if (SameWord(name, length, L"bind_address") && hasValue) {
        values->BindSet = CopyText(values->Bind, CountOf(values->Bind), value) != 0;
    } else if (SameWord(name, length, L"datadir") && hasValue) {
        values->DataDirSet = CopyText(values->DataDir, CountOf(values->DataDir), value) != 0;
    } else if (SameWord(name, length, L"basedir") && hasValue) {
        values->BaseDirSet = CopyText(values->BaseDir, CountOf(values->BaseDir), value) != 0;
    } else if (SameWord(name, length, L"log_error")) {
        // The option counts even without a value: it asks for an error log under the default name,
        // which the empty LogError stands for.
        values->LogErrorSet = true;
        if (!hasValue || !CopyText(values->LogError, CountOf(values->LogError), value)) values->LogError[0] = 0;
    } else if (SameWord(name, length, L"skip_networking")) {
        // The bare option turns networking off, and so does a value other than 0, off or false.
        values->SkipNetworking = hasValue && IsFalseWord(value) ? 0 : 1;
    }
}

// Command-line values win over the file's: each that the command line set replaces the other.
void MergeMySQLValues(MySQLValues* into, const MySQLValues& over) {
    if (over.PortSet) {
        into->PortSet = true;
        into->Port = over.Port;
    }
    if (over.BindSet) into->BindSet = CopyText(into->Bind, CountOf(into->Bind), over.Bind) != 0;
    if (over.DataDirSet) into->DataDirSet = CopyText(into->DataDir, CountOf(into->DataDir), over.DataDir) != 0;
    if (over.BaseDirSet) into->BaseDirSet = CopyText(into->BaseDir, CountOf(into->BaseDir), over.BaseDir) != 0;
    // An empty name is copied too: a bare --log-error on the command line must replace a name from
    // the options file with the default one.
    if (over.LogErrorSet) {
        into->LogErrorSet = true;
        CopyText(into->LogError, CountOf(into->LogError), over.LogError);
    }
    if (over.SkipNetworking >= 0) into->SkipNetworking = over.SkipNetworking;
}

// An option file's value: quoted (' or "), or up to a '#' comment; with the escapes \\ \s \t \n
// \r \b \" \' (a backslash before any other character stays, so C:\x\y is read as written).
void ParseOptionValue(const wchar_t* text, wchar_t* out, size_t capacity) {
    const wchar_t* p = text;
    while (IsBlank(*p)) p++;
    wchar_t quote = 0;
    if (*p == L'"' || *p == L'\'') quote = *p++;
    size_t n = 0;
    for (; *p != 0; p++) {
        // Inside quotes a '#' is part of the value and only the same quote ends it; what follows
        // the closing quote is ignored. Thus "C:/a#b" # note gives C:/a#b.
        if (quote ? *p == quote : *p == L'#') break;
        wchar_t c = *p;
        // The extra p++ in each case, together with the loop's own, passes over both characters,
        // so an escaped quote does not end the value. C:\\data gives C:\data.
        if (c == L'\\' && p[1] != 0) {
            switch (p[1]) {
            case L'\\': c = L'\\'; p++; break;
            case L's': c = L' '; p++; break;
            case L't': c = L'\t'; p++; break;
            case L'n': c = L'\n'; p++; break;
            case L'r': c = L'\r'; p++; break;
            case L'b': c = L'\b'; p++; break;
            case L'"': c = L'"'; p++; break;
            case L'\'': c = L'\''; p++; break;
            default: break;
            }
        }
        if (n + 1 < capacity) out[n++] = c;
    }
    // Blanks before a comment or the end of the line are not part of an unquoted value; inside
    // quotes they were written on purpose and stay.
    if (!quote)
        while (n > 0 && IsBlank(out[n - 1])) n--;
    out[n] = 0;
}

bool IsServerSection(const wchar_t* name, size_t length) {
    return SameWord(name, length, L"mysqld") || SameWord(name, length, L"server") ||
           SameWord(name, length, L"mariadb") || SameWord(name, length, L"mariadbd");
}

struct OptionsParse {
    const TextFiles* Files;
    MySQLValues* Values;
    bool* Read;  // set once an options file has been read
};

// Takes one line of an options file at path into the parse. Gives true for an !include line,
// with the file it names in include (kTextCapacity units); whether it is read is up to the caller.
bool OptionLine(const OptionsParse& parse, const wchar_t* path, const wchar_t* line, bool* inServerSection,
                wchar_t* include) {
    if (line[0] == L';') return false;
    if (line[0] == L'[') {
        size_t end = 1;
        while (line[end] != 0 && line[end] != L']') end++;
        // Blanks inside the brackets are ignored, so [ mysqld ] is the server's section. A header
        // without its closing bracket belongs to no known section, and the options below it are
        // skipped.
        size_t start = 1;
        while (IsBlank(line[start])) start++;
        size_t stop = end;
        while (stop > start && IsBlank(line[stop - 1])) stop--;
        *inServerSection = line[end] == L']' && IsServerSection(line + start, stop - start);
        return false;
    }
    // The blank after the word keeps !includedir out; such a line is dropped further down by its
    // '!'. An include is honoured in whatever section it stands.
    if (StartsWithFoldingAscii(line, L"!include", 8) && IsBlank(line[8])) {
        wchar_t named[kTextCapacity] = {};
        ParseOptionValue(line + 8, named, CountOf(named));
        wchar_t folder[kTextCapacity] = {};
        // A relative name is taken from the folder of the file that holds the line, not from the
        // server's folder.
        FolderOf(path, folder, CountOf(folder));
        return named[0] != 0 && ResolvePath(folder, named, include, kTextCapacity);
    }
    if (!*inServerSection || line[0] == L'!') return false;
    size_t equals = 0;
    while (line[equals] != 0 && line[equals] != L'=') equals++;
    size_t nameEnd = equals;
    while (nameEnd > 0 && IsBlank(line[nameEnd - 1])) nameEnd--;
    wchar_t name[kNameCapacity] = {};
    NormalizeOptionName(line, nameEnd, name, CountOf(name));
    wchar_t value[kTextCapacity] = {};
    // "name=" has a value, an empty one, while "name" alone has none; ApplyMySQLOption treats the
    // two differently.
    const bool hasValue = line[equals] == L'=';
    if (hasValue) ParseOptionValue(line + equals + 1, value, CountOf(value));
    ApplyMySQLOption(parse.Values, name, value, hasValue);
    return false;
}

// An included file: its own !include lines are not followed (one level deep).
void ParseIncludedOptions(const OptionsParse& parse, const wchar_t* path, const wchar_t* text, size_t length) {
    // The included file starts outside the server's section and needs a header of its own. The
    // outer file keeps its own flag, so its section goes on after the include.
    bool inServerSection = false;
    ForEachLine(text, length, [&](const wchar_t* line) {
        wchar_t ignored[kTextCapacity] = {};
        OptionLine(parse, path, line, &inServerSection, ignored);
    });
}

void ParseOptionsFile(const OptionsParse& parse, const wchar_t* path) {
    WithFileText(*parse.Files, path, [&](const wchar_t* text, size_t length) {
        *parse.Read = true;
        bool inServerSection = false;
        ForEachLine(text, length, [&](const wchar_t* line) {
            wchar_t include[kTextCapacity] = {};
            if (!OptionLine(parse, path, line, &inServerSection, include)) return;
            WithFileText(*parse.Files, include,
                         [&](const wchar_t* t, size_t n) { ParseIncludedOptions(parse, include, t, n); });
        });
    });
}

// The short options that take a value, attached (-P3307) or as the next argument, and the
// option each stands for.
const wchar_t* LongNameOfShort(wchar_t letter) {
    switch (letter) {
    case L'P': return L"port";
    case L'h': return L"datadir";
    case L'b': return L"basedir";
    default: return nullptr;
    }
}

// Options of the command line that take a value when none is attached with '='.
bool TakesNextArgument(const wchar_t* name) {
    const size_t n = TextLength(name, kNameCapacity);
    // log_error is missing because its value is optional: "--log-error --console" must not take
    // "--console" for the file name.
    return SameWord(name, n, L"port") || SameWord(name, n, L"bind_address") || SameWord(name, n, L"datadir") ||
           SameWord(name, n, L"basedir");
}

struct MySQLArguments {
    MySQLValues Values;
    wchar_t DefaultsFile[kTextCapacity] = {};
    wchar_t ExtraFile[kTextCapacity] = {};
};

void ParseMySQLArguments(const wchar_t* arguments, MySQLArguments* out) {
    const wchar_t* at = arguments;
    wchar_t word[kTextCapacity] = {};
    wchar_t name[kNameCapacity] = {};
    while (NextArgument(&at, word, CountOf(word))) {
        if (word[0] == L'-' && word[1] == L'-') {
            const wchar_t* body = word + 2;
            size_t equals = 0;
            while (body[equals] != 0 && body[equals] != L'=') equals++;
            NormalizeOptionName(body, equals, name, CountOf(name));
            const size_t nameLength = TextLength(name, kNameCapacity);
            wchar_t value[kTextCapacity] = {};
            bool hasValue = body[equals] == L'=';
            if (hasValue) {
                // An attached value ends with its argument: --port=3307 gives "port" and "3307",
                // and the next argument is left for the next round.
                CopyText(value, CountOf(value), body + equals + 1);
            } else if (TakesNextArgument(name)) {
                hasValue = NextArgument(&at, value, CountOf(value));
            }
            if (SameWord(name, nameLength, L"defaults_file")) {
                // These two name the files to read, so they are kept apart from the values;
                // without an attached value they are ignored.
                if (hasValue) CopyText(out->DefaultsFile, CountOf(out->DefaultsFile), value);
            } else if (SameWord(name, nameLength, L"defaults_extra_file")) {
                if (hasValue) CopyText(out->ExtraFile, CountOf(out->ExtraFile), value);
            } else {
                ApplyMySQLOption(&out->Values, name, value, hasValue);
            }
        } else if (word[0] == L'-' && word[1] != 0) {
            const wchar_t* longName = LongNameOfShort(word[1]);
            // The letter's own argument is skipped, but nothing after it is, as it is not known to
            // take a value.
            if (!longName) continue;
            wchar_t value[kTextCapacity] = {};
            // -P3307 carries its value from the third character on; for a lone -P the next
            // argument is consumed as the value.
            const bool hasValue = word[2] != 0 ? CopyText(value, CountOf(value), word + 2) != 0
                                               : NextArgument(&at, value, CountOf(value));
            ApplyMySQLOption(&out->Values, longName, value, hasValue);
        }
    }
}

// The addresses of bind-address: a comma-separated list (MySQL 8); "*" and "::" are every
// address of both families. A host name cannot be resolved here and does not count.
void AddBindAddresses(MySQLLayout* layout, const wchar_t* bind, bool set, unsigned long port) {
    // Without the option the server listens everywhere, which one entry of family 0 expresses. It
    // needs no room check, because the layout's list is still empty when this is called.
    if (!set) {
        ListenAddress all = {};
        all.Port = port;
        layout->Listens[layout->ListenCount++] = all;
        return;
    }
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (bind[end] != 0 && bind[end] != L',') end++;
        size_t a = start;
        size_t b = end;
        while (a < b && IsBlank(bind[a])) a++;
        while (b > a && IsBlank(bind[b - 1])) b--;
        ListenAddress listen = {};
        listen.Port = port;
        const bool everything = SameWord(bind + a, b - a, L"::");
        // "::" is tested first because ParseIpAddress would make it an IPv6 address, which
        // overlaps no IPv4 one. "*" and an empty value come back from it as family 0 already.
        // Entries beyond kMaxListens are left out.
        if ((everything || ParseIpAddress(bind + a, b - a, &listen.Address)) && layout->ListenCount < kMaxListens) {
            if (everything) listen.Address.Family = 0;
            layout->Listens[layout->ListenCount++] = listen;
        }
        if (bind[end] == 0) break;
        start = end + 1;
    }
}

bool HasExtension(const wchar_t* path) {
    const long slash = FindLastOf(path, L'\\');
    const long forward = FindLastOf(path, L'/');
    const long dot = FindLastOf(path, L'.');
    // A dot in a folder name does not count: in C:\my.data\error the last dot comes before the
    // last backslash. With no dot at all, -1 is not greater than -1, which gives false.
    return dot > slash && dot > forward;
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
        // Up to four digits are read so that a part with too many is seen and refused below; the
        // limit also keeps value small.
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
    // gap is the number of groups before "::", or -1 while none was seen. "::1" starts with gap 0,
    // "fe80::1" gets gap 1.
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
        // An empty group, one of more than four digits or a ninth one is refused; this keeps value
        // within 16 bits and count within the array.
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
            // A second "::" would leave open how many zero groups each of them stands for.
            if (gap >= 0) return false;
            gap = static_cast<long>(count);
            i++;
        } else if (i == length) {
            return false;
        }
    }
    // Without "::" all eight groups must be written; with it at most seven, since it has to stand
    // for at least one.
    if (gap < 0 ? count != 8 : count > 7) return false;
    unsigned full[8] = {};
    if (gap < 0) {
        for (size_t k = 0; k < 8; k++) full[k] = groups[k];
    } else {
        // The groups after the gap move to the end and those between stay zero: fe80::1 has head 1
        // and tail 1, so full[0] is fe80 and full[7] is 1.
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

bool IsZero(const IpAddress& a) {
    // An IPv4 address uses only the first 4 of the bytes; the comparison in AddressesOverlap goes
    // by the same rule.
    const size_t n = a.Family == 4 ? 4 : 16;
    for (size_t i = 0; i < n; i++)
        if (a.Bytes[i] != 0) return false;
    return true;
}

bool IsLoopback(const IpAddress& a) {
    // The whole range 127.x.x.x is loopback, while IPv6 has the single address ::1.
    if (a.Family == 4) return a.Bytes[0] == 127;
    for (size_t i = 0; i < 15; i++)
        if (a.Bytes[i] != 0) return false;
    return a.Bytes[15] == 1;
}

void AppendHex(wchar_t* out, size_t capacity, unsigned value) {
    wchar_t digits[5] = {};
    size_t n = 0;
    // The digits come out lowest first and are turned round below. The body runs once even for 0,
    // which gives "0"; 0x0db8 gives "db8", without leading zeros.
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

bool NextArgument(const wchar_t** at, wchar_t* out, size_t capacity) {
    const wchar_t* p = *at;
    while (*p == L' ' || *p == L'\t') p++;
    if (*p == 0) {
        *at = p;
        return false;
    }
    size_t n = 0;
    bool quoted = false;
    auto put = [&](wchar_t c) {
        // A word that does not fit is cut, but p still moves to its end, so the following
        // arguments keep their places.
        if (n + 1 < capacity) out[n++] = c;
    };
    while (*p != 0 && (quoted || (*p != L' ' && *p != L'\t'))) {
        if (*p == L'\\') {
            size_t slashes = 0;
            while (*p == L'\\') {
                slashes++;
                p++;
            }
            // Backslashes are special only before a quote: each pair gives one, and an odd one
            // left over makes the quote a plain character. Three and a quote give \" in the word.
            // Two and a quote give one backslash, and the quote is left for the next round, where
            // it opens or closes quoting. In C:\web\site they stay as written.
            if (*p == L'"') {
                for (size_t i = 0; i < slashes / 2; i++) put(L'\\');
                if (slashes % 2) {
                    put(L'"');
                    p++;
                }
            } else {
                for (size_t i = 0; i < slashes; i++) put(L'\\');
            }
        } else if (*p == L'"') {
            // A doubled quote inside quotes gives one quote character, and the quoting goes on.
            if (quoted && p[1] == L'"') {
                put(L'"');
                p += 2;
            } else {
                quoted = !quoted;
                p++;
            }
        } else {
            put(*p++);
        }
    }
    // An empty pair of quotes is an argument too: out is then empty, but the result is true.
    if (capacity) out[n] = 0;
    *at = p;
    return true;
}

bool ResolvePath(const wchar_t* base, const wchar_t* path, wchar_t* out, size_t capacity) {
    // Room for base and path together: a joined text longer than out may still fit once its ".."
    // parts are resolved.
    wchar_t joined[2 * kTextCapacity] = {};
    wchar_t converted[kTextCapacity] = {};
    if (capacity == 0) return false;
    // Done before base and path are read, so out must not be the same buffer as either of them.
    out[0] = 0;
    if (!CopyText(converted, CountOf(converted), path)) return false;
    for (size_t i = 0; converted[i] != 0; i++)
        if (converted[i] == L'/') converted[i] = L'\\';
    const size_t root = RootLength(converted);
    bool fits = true;
    // A path with a drive or a network share ignores base. One that starts with a single backslash
    // is kept as it is only when there is no base to take a drive from.
    if (root >= 2 || (root == 1 && base[0] == 0)) {
        fits = CopyText(joined, CountOf(joined), converted) != 0;
    } else if (root == 1) {
        // "\x": the root of base's drive.
        const size_t baseRoot = RootLength(base);
        wchar_t drive[kTextCapacity] = {};
        // With base D:\www, \logs becomes D:\logs. A base without a drive letter adds nothing in
        // front.
        CopyPart(drive, CountOf(drive), base, baseRoot >= 2 && base[1] == L':' ? 2 : 0);
        fits = CopyText(joined, CountOf(joined), drive) && AppendText(joined, CountOf(joined), converted);
    } else {
        // A relative path without a base is unknown. It must not be left relative, since it would
        // then be looked up in this program's current folder.
        if (base[0] == 0 && converted[0] != 0) return false;
        fits = CopyText(joined, CountOf(joined), base) && AppendText(joined, CountOf(joined), L"\\") &&
               AppendText(joined, CountOf(joined), converted);
    }
    if (!fits) return false;
    // path was converted above, but base may still hold forward slashes, which NormalizePath would
    // not see as separators.
    for (size_t i = 0; joined[i] != 0; i++)
        if (joined[i] == L'/') joined[i] = L'\\';
    NormalizePath(joined);
    if (!CopyText(out, capacity, joined)) {
        out[0] = 0;
        return false;
    }
    return out[0] != 0;
}

bool ParseIpAddress(const wchar_t* text, size_t length, IpAddress* out) {
    if (length >= 2 && text[0] == L'[' && text[length - 1] == L']') {
        text++;
        length -= 2;
    }
    IpAddress a = {};
    // An empty text and "*" are both every address, which family 0 stands for.
    if (length == 0 || SameWord(text, length, L"*")) {
        a.Family = 0;
    } else if (SameWord(text, length, L"localhost")) {
        a.Family = 4;
        a.Bytes[0] = 127;
        a.Bytes[3] = 1;
    } else {
        bool colon = false;
        for (size_t i = 0; i < length; i++) colon = colon || text[i] == L':';
        a.Family = colon ? 6 : 4;
        // *out is written only after this succeeds, so a caller's address stays as it was when the
        // text is no address.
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

bool ComposeWebsiteAddress(const wchar_t* autoOpen, const ApacheLayout& apache, wchar_t* out, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    // An address from the settings wins and is copied as written, even when no listen address is
    // known.
    if (autoOpen[0] != 0) return CopyText(out, capacity, autoOpen) != 0;
    if (apache.ListenCount == 0) return false;
    const ListenAddress& first = apache.Listens[0];
    const IpAddress& a = first.Address;
    // The port alone decides the scheme: 443 gives https, any other http. Whether the server
    // really uses TLS there is not looked at.
    const bool https = first.Port == kHttpsPort;
    CopyText(out, capacity, https ? L"https://" : L"http://");
    // An address that stands for every interface cannot be browsed to, so these become localhost,
    // as loopback does.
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

void WorkOutApacheLayout(const wchar_t* executable, const wchar_t* arguments, const TextFiles& files,
                         ApacheLayout* layout) {
    *layout = ApacheLayout{};
    // The = {} is needed: the counts, flags and block depth have no initializers of their own.
    ApacheParse parse = {};
    parse.Files = &files;
    parse.Layout = layout;

    wchar_t aboveBin[kTextCapacity] = {};
    FolderAboveBin(executable, aboveBin, CountOf(aboveBin));
    wchar_t rootArgument[kTextCapacity] = {};
    wchar_t configArgument[kTextCapacity] = {};
    wchar_t word[kTextCapacity] = {};
    const wchar_t* at = arguments;
    // -C directives come before the configuration, -c ones after it; -d and -f with their
    // value attached or next.
    wchar_t before[4][kTextCapacity] = {};
    wchar_t after[4][kTextCapacity] = {};
    size_t beforeCount = 0;
    size_t afterCount = 0;
    while (NextArgument(&at, word, CountOf(word))) {
        // Words that are no option are passed over, and so are options not handled here. With "-k
        // start" both words are skipped, the second because it has no leading '-'.
        if (word[0] != L'-' || word[1] == 0) continue;
        const wchar_t option = word[1];
        if (option != L'd' && option != L'f' && option != L'C' && option != L'c') continue;
        wchar_t value[kTextCapacity] = {};
        if (word[2] != 0)
            CopyText(value, CountOf(value), word + 2);
        else if (!NextArgument(&at, value, CountOf(value)))
            break;
        // A repeated -d or -f replaces the one before, while -C and -c add up, to four of each;
        // more are dropped.
        if (option == L'd') CopyText(rootArgument, CountOf(rootArgument), value);
        if (option == L'f') CopyText(configArgument, CountOf(configArgument), value);
        if (option == L'C' && beforeCount < CountOf(before)) CopyText(before[beforeCount++], kTextCapacity, value);
        if (option == L'c' && afterCount < CountOf(after)) CopyText(after[afterCount++], kTextCapacity, value);
    }
    if (rootArgument[0] != 0) {
        if (!ResolvePath(aboveBin, rootArgument, parse.Root, CountOf(parse.Root))) parse.Root[0] = 0;
    } else {
        CopyText(parse.Root, CountOf(parse.Root), aboveBin);
    }
    CopyText(layout->ServerRoot, CountOf(layout->ServerRoot), parse.Root);
    // Resolved before any directive is read, so a ServerRoot line in the configuration cannot
    // change which file is opened.
    if (!ResolvePath(parse.Root, configArgument[0] ? configArgument : L"conf\\httpd.conf", layout->ConfigFile,
                     CountOf(layout->ConfigFile)))
        layout->ConfigFile[0] = 0;

    // All three steps share one parse, so a Define given with -C is known in the file, and a -c
    // directive replaces what the file said.
    for (size_t i = 0; i < beforeCount; i++)
        ParseApacheText(&parse, before[i], TextLength(before[i], kTextCapacity));
    if (layout->ConfigFile[0] != 0)
        WithFileText(files, layout->ConfigFile, [&](const wchar_t* t, size_t n) { ParseApacheText(&parse, t, n); });
    for (size_t i = 0; i < afterCount; i++)
        ParseApacheText(&parse, after[i], TextLength(after[i], kTextCapacity));

    // Filled in only now, because it depends on the last ServerRoot that was read.
    if (!parse.ErrorLogSeen) RootRelative(parse, L"logs\\error.log", false, layout->ErrorLog);
    if (!parse.PhpIniDirSeen) CopyText(layout->PhpIni, CountOf(layout->PhpIni), parse.PhpIniBesideModule);
}

void WorkOutMySQLLayout(const wchar_t* executable, const wchar_t* arguments, const wchar_t* computerName,
                        const TextFiles& files, MySQLLayout* layout) {
    *layout = MySQLLayout{};
    MySQLArguments command = {};
    // Zero would mean that networking was explicitly left on, and merging would then override
    // skip-networking from the file. -1 means that nothing was said.
    command.Values.SkipNetworking = -1;
    MySQLValues values = {};
    values.SkipNetworking = -1;
    // Parsed first because the arguments name the options files, yet merged only after those are
    // read, so that the command line wins.
    ParseMySQLArguments(arguments, &command);

    wchar_t aboveBin[kTextCapacity] = {};
    FolderAboveBin(executable, aboveBin, CountOf(aboveBin));
    bool read = false;
    const OptionsParse parse = {&files, &values, &read};
    // A defaults file replaces the other two: neither my.ini nor the extra file is read then.
    if (command.DefaultsFile[0] != 0) {
        if (ResolvePath(aboveBin, command.DefaultsFile, layout->OptionsFile, CountOf(layout->OptionsFile)))
            ParseOptionsFile(parse, layout->OptionsFile);
    } else {
        if (ResolvePath(aboveBin, L"my.ini", layout->OptionsFile, CountOf(layout->OptionsFile)))
            ParseOptionsFile(parse, layout->OptionsFile);
        // Read after my.ini into the same values, so its settings win. OptionsFile then names the
        // extra file, while read stays true if either of them could be read.
        if (command.ExtraFile[0] != 0) {
            if (ResolvePath(aboveBin, command.ExtraFile, layout->OptionsFile, CountOf(layout->OptionsFile)))
                ParseOptionsFile(parse, layout->OptionsFile);
            else
                layout->OptionsFile[0] = 0;
        }
    }
    MergeMySQLValues(&values, command.Values);

    wchar_t dataParent[kTextCapacity] = {};
    // A relative basedir is taken from the folder above the executable's, and that folder itself
    // stands in when there is no usable basedir.
    if (!values.BaseDirSet || !ResolvePath(aboveBin, values.BaseDir, dataParent, CountOf(dataParent)))
        CopyText(dataParent, CountOf(dataParent), aboveBin);
    // With base C:\mysql and no datadir this gives C:\mysql\data; an absolute datadir ignores the
    // base.
    if (!ResolvePath(dataParent, values.DataDirSet ? values.DataDir : L"data", layout->DataDir,
                     CountOf(layout->DataDir)))
        layout->DataDir[0] = 0;

    wchar_t logName[kTextCapacity] = {};
    if (values.LogErrorSet && values.LogError[0] != 0) {
        CopyText(logName, CountOf(logName), values.LogError);
    } else if (computerName[0] != 0) {
        CopyText(logName, CountOf(logName), computerName);
    }
    // The host name web1 gives web1.err, and a log_error of "errors" gives errors.err. A name that
    // has an extension is kept.
    if (logName[0] != 0 && !HasExtension(logName)) AppendText(logName, CountOf(logName), L".err");
    if (logName[0] == 0 || layout->DataDir[0] == 0 ||
        !ResolvePath(layout->DataDir, logName, layout->ErrorLog, CountOf(layout->ErrorLog)))
        layout->ErrorLog[0] = 0;

    // Without an options file the port is unknown, unless the command line names it.
    if (values.SkipNetworking == 1 || (!read && !command.Values.PortSet)) return;
    // A port of 0 is an explicit request for the default, so PortSet with 0 gives 3306 as well.
    const unsigned long port = values.PortSet && values.Port != 0 ? values.Port : kMySQLDefaultPort;
    AddBindAddresses(layout, values.Bind, values.BindSet, port);
}
