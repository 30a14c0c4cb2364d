#include "bundle/layout_rules.h"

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
    return word[i] == 0;
}

// Copies length units of text into out, NUL-terminated; false (out empty) when it does not fit.
bool CopyPart(wchar_t* out, size_t capacity, const wchar_t* text, size_t length) {
    if (capacity == 0) return false;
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

// The lines of one text, one after the other.
struct LineReader {
    const wchar_t* Text;
    size_t Length;
    size_t At;
};

// The next line of the text with its continuation lines (a line that ends with a backslash goes
// on in the next), in line (kLineCapacity units), *start past its leading blanks; comment and
// empty lines are skipped, and so is a line too long to hold. False at the end.
bool NextLine(LineReader* reader, wchar_t* line, const wchar_t** start) {
    size_t n = 0;
    bool tooLong = false;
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
        if (n > 0 && line[n - 1] == L'\\' && i < reader->Length) {
            n--;  // continued in the next line
            continue;
        }
        line[n] = 0;
        size_t first = 0;
        while (IsBlank(line[first])) first++;
        if (!tooLong && line[first] != 0 && line[first] != L'#') {
            *start = line + first;
            return true;
        }
        n = 0;
        tooLong = false;
    }
    return false;
}

// --- One reading ---

// Includes inside includes go this deep (httpd allows 128, real bundles use two or three); a
// deeper one is left unread, and the reading is then incomplete.
constexpr size_t kMaxIncludeDepth = 16;

// A text's units with A-Z folded, hashed (FNV-1a): the reading's memory of the paths it has
// asked for, and of the modules loaded.
unsigned long long FoldedHash(const wchar_t* text) {
    unsigned long long hash = 14695981039346656037ull;
    for (size_t i = 0; text[i] != 0; i++) {
        hash ^= static_cast<unsigned long long>(FoldAsciiCase(text[i]));
        hash *= 1099511628211ull;
    }
    return hash;
}

// What one reading of a server's files has had so far. All on the caller's stack: readings on
// several threads share nothing.
struct Reading {
    const TextFiles* Files;
    unsigned long long Tried[kMaxReadingFiles];  // every path asked for, found or not
    size_t TriedCount;
    size_t Bytes;
    bool Incomplete;  // something that may count was left unread
};

// Gives the text of the file at path (to be given back with CloseText), unless this reading has
// asked for it before; depth is the number of files open around it. A file that is there but is
// not read (too large for what is left of the budget, a folder, an error) and any file past the
// reading's bounds leave the reading incomplete.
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
    reading->Tried[reading->TriedCount++] = hash;
    const size_t left = kMaxReadingBytes - reading->Bytes;
    const size_t maxBytes = left < kMaxConfigurationBytes ? left : kMaxConfigurationBytes;
    size_t bytes = 0;
    const FileRead got = files.Read(files.Context, path, maxBytes, text, length, &bytes);
    if (got == FileRead::Unread) reading->Incomplete = true;
    if (got != FileRead::Read) return false;
    reading->Bytes += bytes < maxBytes ? bytes : maxBytes;
    return true;
}

void CloseText(const Reading& reading, const wchar_t* text) {
    if (reading.Files->Release) reading.Files->Release(reading.Files->Context, text);
}

// --- Apache ---

constexpr size_t kMaxModules = 160;

// Whether the lines of a block count: every block in force, one not in force (its lines are
// skipped as httpd skips them), or one whose condition cannot be decided here.
enum class Force : unsigned char { InForce, NotInForce, Unknown };

struct Define {
    wchar_t Name[kNameCapacity] = {};
    wchar_t Value[kTextCapacity] = {};
    bool Variable;  // Define with a value: a ${NAME} too
    bool Unknown;   // defined or undefined in a block that cannot be decided
};

// A module that a LoadModule line loaded: its identifier and the source name httpd knows it by
// ("ssl_module", mod_ssl.c), hashed as they are written (httpd does not fold their case).
struct Module {
    unsigned long long Identifier;
    unsigned long long SourceFromIdentifier;  // X_module: mod_X.c
    unsigned long long SourceFromFile;        // mod_X.so: mod_X.c
    bool Unknown;  // loaded in a block that cannot be decided
};

struct Block {
    Force State;  // of the block and every block around it
    bool VirtualHost;
};

struct ApacheParse {
    Reading Files;
    ApacheLayout* Layout;
    const wchar_t* CurrentFolder;
    wchar_t Root[kTextCapacity] = {};  // empty: unknown
    Define Defines[kMaxDefines];
    size_t DefineCount;
    bool DefinesOverflowed;  // more names than kMaxDefines: a missing one is unknown
    Module Modules[kMaxModules];
    size_t ModuleCount;
    bool ModulesUnsure;  // one whose source name cannot be told, or more than kMaxModules
    Block Blocks[kMaxBlockDepth];
    size_t BlockDepth;
    size_t DeeperBlocks;  // blocks past kMaxBlockDepth: their lines are unknown
    size_t VirtualHostDepth;
    bool TooManyListens;
    bool ErrorLogSeen;
    bool PhpIniDirSeen;
    wchar_t PhpIniBesideModule[kTextCapacity] = {};
};

// The modules built into httpd for Windows, by identifier and by source name.
const wchar_t* const kBuiltInModules[][2] = {
    {L"core_module", L"core.c"},      {L"so_module", L"mod_so.c"},           {L"http_module", L"http_core.c"},
    {L"win32_module", L"mod_win32.c"}, {L"mpm_winnt_module", L"mpm_winnt.c"},
};

unsigned long long ExactHash(const wchar_t* text) {
    unsigned long long hash = 14695981039346656037ull;
    for (size_t i = 0; text[i] != 0; i++) {
        hash ^= static_cast<unsigned long long>(text[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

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
            if (*p == L'\\' && p[1] == quote) p++;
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

// httpd compares define names and module names unit by unit.
bool SameText(const wchar_t* a, size_t length, const wchar_t* b) {
    size_t i = 0;
    for (; i < length; i++)
        if (b[i] == 0 || a[i] != b[i]) return false;
    return b[i] == 0;
}

const Define* FindDefine(const ApacheParse& parse, const wchar_t* name, size_t length) {
    for (size_t i = 0; i < parse.DefineCount; i++)
        if (SameText(name, length, parse.Defines[i].Name)) return &parse.Defines[i];
    return nullptr;
}

// Writes line with every ${NAME} replaced by its Define, else the environment's variable.
// *unresolved tells whether a name had neither, or one that cannot be known (it stays as
// written). False when it does not fit.
bool ExpandVariables(const ApacheParse& parse, const wchar_t* line, wchar_t* out, size_t capacity,
                     bool* unresolved) {
    *unresolved = false;
    const TextFiles& files = *parse.Files.Files;
    size_t n = 0;
    for (size_t i = 0; line[i] != 0;) {
        if (line[i] == L'$' && line[i + 1] == L'{') {
            size_t end = i + 2;
            while (line[end] != 0 && line[end] != L'}') end++;
            if (line[end] == L'}' && end - (i + 2) < kNameCapacity) {
                const wchar_t* name = line + i + 2;
                const size_t length = end - (i + 2);
                wchar_t value[kTextCapacity] = {};
                bool found = false;
                const Define* d = FindDefine(parse, name, length);
                if (d && (d->Unknown || d->Variable)) {
                    found = !d->Unknown && CopyText(value, CountOf(value), d->Value) != 0;
                } else if (!parse.DefinesOverflowed && files.Variable) {
                    wchar_t variable[kNameCapacity] = {};
                    CopyPart(variable, CountOf(variable), name, length);
                    found = files.Variable(files.Context, variable, value, CountOf(value));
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

// Define, with value null for a name alone (as -D gives it); unknown when its block cannot be
// decided.
void SetDefine(ApacheParse* parse, const wchar_t* name, const wchar_t* value, bool unknown) {
    const size_t length = TextLength(name, kNameCapacity);
    Define* d = const_cast<Define*>(FindDefine(*parse, name, length));
    if (!d) {
        if (parse->DefineCount == kMaxDefines || length + 1 >= kNameCapacity) {
            parse->DefinesOverflowed = true;
            return;
        }
        d = &parse->Defines[parse->DefineCount++];
        *d = Define{};
        CopyText(d->Name, CountOf(d->Name), name);
    }
    d->Unknown = unknown;
    if (value) {
        d->Variable = true;
        CopyText(d->Value, CountOf(d->Value), value);
    }
}

void RemoveDefine(ApacheParse* parse, const wchar_t* name, bool unknown) {
    if (unknown) {
        // Whether it is still there cannot be known.
        SetDefine(parse, name, nullptr, true);
        return;
    }
    const Define* d = FindDefine(*parse, name, TextLength(name, kNameCapacity));
    if (!d) return;
    const size_t i = static_cast<size_t>(d - parse->Defines);
    parse->Defines[i] = parse->Defines[--parse->DefineCount];
}

// "modules/mod_ssl.so" gives "mod_ssl.c", and "ssl_module" gives "mod_ssl.c"; false when the
// name has no such form.
bool SourceFromFile(const wchar_t* file, wchar_t* out, size_t capacity) {
    size_t start = 0;
    for (size_t i = 0; file[i] != 0; i++)
        if (file[i] == L'\\' || file[i] == L'/') start = i + 1;
    const wchar_t* name = file + start;
    const long dot = FindLastOf(name, L'.');
    if (dot <= 0 || !CopyPart(out, capacity, name, static_cast<size_t>(dot))) return false;
    return AppendText(out, capacity, L".c") != 0;
}

bool SourceFromIdentifier(const wchar_t* identifier, wchar_t* out, size_t capacity) {
    const size_t length = TextLength(identifier, kNameCapacity);
    const size_t suffix = 7;  // "_module"
    if (length <= suffix || !SameText(identifier + length - suffix, suffix, L"_module")) return false;
    wchar_t stem[kNameCapacity] = {};
    return CopyPart(stem, CountOf(stem), identifier, length - suffix) && CopyText(out, capacity, L"mod_") &&
           AppendText(out, capacity, stem) && AppendText(out, capacity, L".c");
}

void AddModule(ApacheParse* parse, const wchar_t* identifier, const wchar_t* file, bool unknown) {
    if (parse->ModuleCount == kMaxModules) {
        parse->ModulesUnsure = true;
        return;
    }
    Module& m = parse->Modules[parse->ModuleCount++];
    m = Module{};
    m.Identifier = ExactHash(identifier);
    m.Unknown = unknown;
    wchar_t source[kNameCapacity] = {};
    if (SourceFromIdentifier(identifier, source, CountOf(source)))
        m.SourceFromIdentifier = ExactHash(source);
    else
        parse->ModulesUnsure = true;
    if (SourceFromFile(file, source, CountOf(source))) m.SourceFromFile = ExactHash(source);
}

// <IfModule name>: whether httpd has that module now, by identifier (ssl_module) or by source
// name (mod_ssl.c).
Force ModuleLoaded(const ApacheParse& parse, const wchar_t* name) {
    const size_t length = TextLength(name, kNameCapacity);
    const bool source = length > 2 && name[length - 2] == L'.' && name[length - 1] == L'c';
    for (const auto& builtIn : kBuiltInModules)
        if (SameText(name, length, builtIn[source ? 1 : 0])) return Force::InForce;
    const unsigned long long hash = ExactHash(name);
    // A module past the bound, or (for a source name) one whose source name cannot be told,
    // may be this one.
    bool unknown = parse.ModuleCount == kMaxModules || (source && parse.ModulesUnsure);
    for (size_t i = 0; i < parse.ModuleCount; i++) {
        const Module& m = parse.Modules[i];
        const bool same = source ? (m.SourceFromIdentifier == hash || m.SourceFromFile == hash) : m.Identifier == hash;
        if (!same) continue;
        if (!m.Unknown) return Force::InForce;
        unknown = true;
    }
    return unknown ? Force::Unknown : Force::NotInForce;
}

// <IfDefine name>: whether a -D argument or a Define line has defined the name.
Force NameDefined(const ApacheParse& parse, const wchar_t* name) {
    const Define* d = FindDefine(parse, name, TextLength(name, kNameCapacity));
    if (d) return d->Unknown ? Force::Unknown : Force::InForce;
    return parse.DefinesOverflowed ? Force::Unknown : Force::NotInForce;
}

Force CurrentForce(const ApacheParse& parse) {
    const Force top = parse.BlockDepth == 0 ? Force::InForce : parse.Blocks[parse.BlockDepth - 1].State;
    if (top == Force::NotInForce) return top;
    return parse.DeeperBlocks > 0 ? Force::Unknown : top;
}

// Blocks that only group lines (their Listen, where httpd allows it, still counts); every other
// block that is not a condition decided here cannot be decided (<If>, <IfVersion>, <IfFile>,
// <IfDirective>, <IfSection>, <Macro>, ...).
bool IsGroupingBlock(const wchar_t* name, size_t length) {
    static const wchar_t* const kGrouping[] = {
        L"VirtualHost", L"Directory",  L"DirectoryMatch", L"Files",       L"FilesMatch",
        L"Location",    L"LocationMatch", L"Proxy",       L"ProxyMatch",  L"Limit",
        L"LimitExcept", L"RequireAll", L"RequireAny",     L"RequireNone", L"AuthnProviderAlias",
        L"AuthzProviderAlias",
    };
    for (const wchar_t* grouping : kGrouping)
        if (SameWord(name, length, grouping)) return true;
    return false;
}

// A block's opening line: what it says of the lines up to its end.
void OpenBlock(ApacheParse* parse, const wchar_t* line, bool unresolved) {
    size_t end = 1;
    while (line[end] != 0 && !IsBlank(line[end]) && line[end] != L'>') end++;
    const wchar_t* name = line + 1;
    const size_t nameLength = end - 1;
    const bool virtualHost = SameWord(name, nameLength, L"VirtualHost");
    const Force around = CurrentForce(*parse);
    Force own = Force::Unknown;
    if (around == Force::NotInForce) {
        own = Force::NotInForce;  // httpd skips what it holds, unread
    } else if (IsGroupingBlock(name, nameLength)) {
        own = Force::InForce;
    } else {
        const bool ifModule = SameWord(name, nameLength, L"IfModule");
        const bool ifDefine = SameWord(name, nameLength, L"IfDefine");
        // The argument up to the last '>', its '!' first, as httpd takes it.
        wchar_t argument[kTextCapacity] = {};
        const long close = FindLastOf(line + end, L'>');
        if ((ifModule || ifDefine) && !unresolved && close >= 0 &&
            CopyPart(argument, CountOf(argument), line + end, static_cast<size_t>(close))) {
            const wchar_t* at = argument;
            while (IsBlank(*at)) at++;
            const bool negated = *at == L'!';
            if (negated) at++;
            wchar_t word[kNameCapacity] = {};
            if (NextWord(&at, word, CountOf(word)) && TextLength(word, kNameCapacity) + 1 < kNameCapacity) {
                own = ifModule ? ModuleLoaded(*parse, word) : NameDefined(*parse, word);
                if (negated && own != Force::Unknown)
                    own = own == Force::InForce ? Force::NotInForce : Force::InForce;
            }
        }
    }
    const Force state = around == Force::Unknown && own == Force::InForce ? Force::Unknown : own;
    if (parse->BlockDepth < kMaxBlockDepth) {
        parse->Blocks[parse->BlockDepth++] = {state, virtualHost};
        if (virtualHost) parse->VirtualHostDepth++;
    } else {
        parse->DeeperBlocks++;
    }
}

void CloseBlock(ApacheParse* parse) {
    if (parse->DeeperBlocks > 0) {
        parse->DeeperBlocks--;
    } else if (parse->BlockDepth > 0 && parse->Blocks[--parse->BlockDepth].VirtualHost) {
        parse->VirtualHostDepth--;
    }
}

// A path of the configuration relative to base; empty when it cannot be known.
void Relative(const wchar_t* base, const wchar_t* path, bool unresolved, wchar_t* out) {
    if (unresolved || !ResolvePath(base, path, out, kTextCapacity)) out[0] = 0;
}

// A path of the configuration, relative to the server root; empty when it cannot be known.
void RootRelative(const ApacheParse& parse, const wchar_t* path, bool unresolved, wchar_t* out) {
    Relative(parse.Root, path, unresolved, out);
}

// "Listen [address:]port [protocol]": [::]:443, 127.0.0.1:8080, 80. A name instead of an
// address cannot be resolved here: that line does not count.
void AddListen(ApacheParse* parse, const wchar_t* word) {
    ApacheLayout* layout = parse->Layout;
    const size_t length = TextLength(word, kTextCapacity);
    size_t colon = length;
    size_t addressStart = 0;
    size_t addressEnd = 0;
    if (word[0] == L'[') {
        size_t close = 1;
        while (close < length && word[close] != L']') close++;
        if (close + 1 >= length || word[close + 1] != L':') return;
        addressStart = 1;
        addressEnd = close;
        colon = close + 1;
    } else {
        for (size_t i = 0; i < length; i++)
            if (word[i] == L':') colon = i;
        addressEnd = colon == length ? 0 : colon;
    }
    const size_t portStart = colon == length ? 0 : colon + 1;
    ListenAddress listen = {};
    listen.Port = ParsePort(word + portStart, length - portStart);
    if (listen.Port == 0) return;
    if (addressEnd > addressStart) {
        if (!ParseIpAddress(word + addressStart, addressEnd - addressStart, &listen.Address)) return;
    }
    if (layout->ListenCount < kMaxListens)
        layout->Listens[layout->ListenCount++] = listen;
    else
        parse->TooManyListens = true;
}

// A module file named php*apache*.dll (php8apache2_4.dll, php7apache2_4.dll).
bool IsPhpApacheModule(const wchar_t* path) {
    const wchar_t* name = path + FindLastOf(path, L'\\') + 1;
    const size_t length = TextLength(name, kTextCapacity);
    if (length < 4 || !SameWord(name + length - 4, 4, L".dll") || !StartsWithFoldingAscii(name, L"php", 3))
        return false;
    for (size_t i = 3; i + 6 <= length - 4; i++)
        if (StartsWithFoldingAscii(name + i, L"apache", 6)) return true;
    return false;
}

bool HasWildcard(const wchar_t* path) {
    for (size_t i = 0; path[i] != 0; i++)
        if (path[i] == L'*' || path[i] == L'?' || path[i] == L'[') return true;
    return false;
}

// Takes one line into the parse. Gives true when it is an Include of a file to read, then named
// in include (kTextCapacity units); whether it is read is up to the caller.
bool ApacheDirective(ApacheParse* parse, const wchar_t* line, wchar_t* include) {
    wchar_t expanded[kLineCapacity] = {};
    bool unresolved = false;
    const Force force = CurrentForce(*parse);
    // The lines of a block not in force are not even expanded by httpd: only blocks count there.
    if (force == Force::NotInForce || !ExpandVariables(*parse, line, expanded, CountOf(expanded), &unresolved)) {
        if (line[0] != L'<') return false;
        unresolved = force != Force::NotInForce;
        CopyText(expanded, CountOf(expanded), line);
    }
    const wchar_t* at = expanded;
    if (*at == L'<') {
        if (at[1] == L'/')
            CloseBlock(parse);
        else
            OpenBlock(parse, expanded, unresolved);
        return false;
    }
    const bool unknown = force == Force::Unknown;
    wchar_t name[kNameCapacity] = {};
    wchar_t first[kTextCapacity] = {};
    wchar_t second[kTextCapacity] = {};
    if (!NextWord(&at, name, CountOf(name))) return false;
    const bool hasFirst = NextWord(&at, first, CountOf(first));
    const bool hasSecond = hasFirst && NextWord(&at, second, CountOf(second));
    if (!hasFirst) return false;
    const bool mainServer = parse->VirtualHostDepth == 0;
    ApacheLayout* layout = parse->Layout;
    const size_t nameLength = TextLength(name, kNameCapacity);

    if (SameWord(name, nameLength, L"Define")) {
        SetDefine(parse, first, hasSecond ? second : nullptr, unknown || unresolved);
    } else if (SameWord(name, nameLength, L"UnDefine")) {
        RemoveDefine(parse, first, unknown || unresolved);
    } else if (SameWord(name, nameLength, L"ServerRoot")) {
        // httpd takes a relative ServerRoot from its current folder.
        Relative(parse->CurrentFolder, first, unresolved || unknown, parse->Root);
        CopyText(layout->ServerRoot, CountOf(layout->ServerRoot), parse->Root);
    } else if (SameWord(name, nameLength, L"Listen")) {
        // One that cannot be known is left out: it is judged by nobody.
        if (!unresolved && !unknown) AddListen(parse, first);
    } else if (SameWord(name, nameLength, L"DocumentRoot")) {
        if (mainServer) RootRelative(*parse, first, unresolved || unknown, layout->DocumentRoot);
    } else if (SameWord(name, nameLength, L"ErrorLog")) {
        if (!mainServer) return false;
        parse->ErrorLogSeen = true;
        // A piped log or the system log is no file to open.
        const bool file = first[0] != L'|' && !StartsWithFoldingAscii(first, L"syslog", 6);
        RootRelative(*parse, first, unresolved || unknown || !file, layout->ErrorLog);
    } else if (SameWord(name, nameLength, L"PHPIniDir")) {
        parse->PhpIniDirSeen = true;
        wchar_t folder[kTextCapacity] = {};
        RootRelative(*parse, first, unresolved || unknown, folder);
        if (folder[0] == 0 || !ResolvePath(folder, L"php.ini", layout->PhpIni, CountOf(layout->PhpIni)))
            layout->PhpIni[0] = 0;
    } else if (SameWord(name, nameLength, L"LoadModule")) {
        if (!hasSecond) return false;
        AddModule(parse, first, second, unknown || unresolved);
        wchar_t module[kTextCapacity] = {};
        RootRelative(*parse, second, unresolved, module);
        if (module[0] == 0 || !IsPhpApacheModule(module)) return false;
        wchar_t folder[kTextCapacity] = {};
        FolderOf(module, folder, CountOf(folder));
        if (unknown || !ResolvePath(folder, L"php.ini", parse->PhpIniBesideModule, CountOf(parse->PhpIniBesideModule)))
            parse->PhpIniBesideModule[0] = 0;
    } else if (SameWord(name, nameLength, L"Include") || SameWord(name, nameLength, L"IncludeOptional")) {
        // Files that cannot be listed or named here: what they hold is unknown.
        if (unresolved || HasWildcard(first)) {
            parse->Files.Incomplete = true;
            return false;
        }
        RootRelative(*parse, first, false, include);
        if (include[0] == 0) parse->Files.Incomplete = true;
        return include[0] != 0;
    }
    return false;
}

// A text of the configuration with the files it includes, each read where its Include stands,
// inside the blocks around it (one in a block not in force is never read); blocks that a file
// leaves open end with it. The text is the reading's own (given back at its end) when owned.
struct ApacheFile {
    LineReader Lines;
    bool Owned;
    size_t BlockDepth;
    size_t DeeperBlocks;
    size_t VirtualHostDepth;
};

void ParseApacheText(ApacheParse* parse, const wchar_t* text, size_t length, bool owned) {
    ApacheFile open[kMaxIncludeDepth + 1];
    size_t depth = 0;
    open[depth++] = {{text, length, 0}, owned, parse->BlockDepth, parse->DeeperBlocks, parse->VirtualHostDepth};
    wchar_t line[kLineCapacity] = {};
    while (depth > 0) {
        ApacheFile& top = open[depth - 1];
        const wchar_t* start = nullptr;
        if (!NextLine(&top.Lines, line, &start)) {
            parse->BlockDepth = top.BlockDepth;
            parse->DeeperBlocks = top.DeeperBlocks;
            parse->VirtualHostDepth = top.VirtualHostDepth;
            if (top.Owned) CloseText(parse->Files, top.Lines.Text);
            depth--;
            continue;
        }
        wchar_t include[kTextCapacity] = {};
        if (!ApacheDirective(parse, start, include)) continue;
        const wchar_t* included = nullptr;
        size_t includedLength = 0;
        if (OpenOnce(&parse->Files, include, depth, &included, &includedLength))
            open[depth++] = {{included, includedLength, 0}, true, parse->BlockDepth, parse->DeeperBlocks,
                             parse->VirtualHostDepth};
    }
}

// --- MySQL ---

struct MySQLValues {
    bool PortSet;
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
    unsigned Unknown;  // the options (kPortOption, ...) last set where it cannot be known
};

// The options that MySQLValues holds, as bits of its Unknown.
constexpr unsigned kPortOption = 1;
constexpr unsigned kBindOption = 2;
constexpr unsigned kDataDirOption = 4;
constexpr unsigned kBaseDirOption = 8;
constexpr unsigned kLogErrorOption = 16;
constexpr unsigned kSkipNetworkingOption = 32;
constexpr unsigned kListenOptions = kPortOption | kBindOption | kSkipNetworkingOption;

// An option's name as MySQL compares them: '-' and '_' alike, letter case folded, "loose-" off.
void NormalizeOptionName(const wchar_t* name, size_t length, wchar_t* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < capacity; i++)
        out[n++] = name[i] == L'-' ? L'_' : FoldAsciiCase(name[i]);
    out[n] = 0;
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

// Gives the option it set (kPortOption, ...), or 0 when the line sets none of them.
unsigned ApplyMySQLOption(MySQLValues* values, const wchar_t* name, const wchar_t* value, bool hasValue) {
    const size_t length = TextLength(name, kNameCapacity);
    if (SameWord(name, length, L"port")) {
        const unsigned long port = hasValue ? ParsePort(value, TextLength(value, kTextCapacity)) : 0;
        // 0 asks for the default port.
        if (hasValue && (port != 0 || SameWord(value, TextLength(value, kTextCapacity), L"0"))) {
            values->PortSet = true;
            values->Port = port;
            return kPortOption;
        }
    } else if (SameWord(name, length, L"bind_address") && hasValue) {
        values->BindSet = CopyText(values->Bind, CountOf(values->Bind), value) != 0;
        return kBindOption;
    } else if (SameWord(name, length, L"datadir") && hasValue) {
        values->DataDirSet = CopyText(values->DataDir, CountOf(values->DataDir), value) != 0;
        return kDataDirOption;
    } else if (SameWord(name, length, L"basedir") && hasValue) {
        values->BaseDirSet = CopyText(values->BaseDir, CountOf(values->BaseDir), value) != 0;
        return kBaseDirOption;
    } else if (SameWord(name, length, L"log_error")) {
        values->LogErrorSet = true;
        if (!hasValue || !CopyText(values->LogError, CountOf(values->LogError), value)) values->LogError[0] = 0;
        return kLogErrorOption;
    } else if (SameWord(name, length, L"skip_networking")) {
        values->SkipNetworking = hasValue && IsFalseWord(value) ? 0 : 1;
        return kSkipNetworkingOption;
    }
    return 0;
}

// An option of a section that cannot be decided: whatever it sets is unknown from here on.
void ApplyUnknownOption(MySQLValues* values, const wchar_t* name, const wchar_t* value, bool hasValue) {
    MySQLValues ignored = {};
    ignored.SkipNetworking = -1;
    values->Unknown |= ApplyMySQLOption(&ignored, name, value, hasValue);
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
    if (over.LogErrorSet) {
        into->LogErrorSet = true;
        CopyText(into->LogError, CountOf(into->LogError), over.LogError);
    }
    if (over.SkipNetworking >= 0) into->SkipNetworking = over.SkipNetworking;
    into->Unknown &= ~((over.PortSet ? kPortOption : 0) | (over.BindSet ? kBindOption : 0) |
                       (over.DataDirSet ? kDataDirOption : 0) | (over.BaseDirSet ? kBaseDirOption : 0) |
                       (over.LogErrorSet ? kLogErrorOption : 0) | (over.SkipNetworking >= 0 ? kSkipNetworkingOption : 0));
}

// An option file's value: quoted (' or "), or up to a '#' comment; with the escapes \\ \s \t \n
// \r \b \" \' (a backslash before any other character stays, so C:\x\y is read as written).
// Gives false when it was cut to fit.
bool ParseOptionValue(const wchar_t* text, wchar_t* out, size_t capacity) {
    const wchar_t* p = text;
    while (IsBlank(*p)) p++;
    wchar_t quote = 0;
    if (*p == L'"' || *p == L'\'') quote = *p++;
    size_t n = 0;
    bool cut = false;
    for (; *p != 0; p++) {
        if (quote ? *p == quote : *p == L'#') break;
        wchar_t c = *p;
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
        if (n + 1 < capacity)
            out[n++] = c;
        else if (!IsBlank(c))
            cut = true;
    }
    if (!quote)
        while (n > 0 && IsBlank(out[n - 1])) n--;
    out[n] = 0;
    return !cut;
}

// Which server reads the options: MySQL's, MariaDB's (which reads more sections), or one that
// cannot be told.
enum class Flavour { MySQL, MariaDB, Unknown };

// Whether a section's options count for the server: always, never, or cannot be told.
enum class SectionUse { Ignored, Read, Unknown };

// "mysqld-8.0" against prefix "mysqld-": whether it names a version X.Y, and which.
bool VersionSection(const wchar_t* name, size_t length, const wchar_t* prefix, unsigned* major, unsigned* minor) {
    const size_t prefixLength = TextLength(prefix, kNameCapacity);
    if (length <= prefixLength || !StartsWithFoldingAscii(name, prefix, prefixLength)) return false;
    size_t i = prefixLength;
    unsigned numbers[2] = {};
    for (int part = 0; part < 2; part++) {
        if (part == 1) {
            if (i >= length || name[i] != L'.') return false;
            i++;
        }
        const size_t start = i;
        while (i < length && IsDigit(name[i]) && i - start < 5) numbers[part] = numbers[part] * 10 + (name[i++] - L'0');
        if (i == start) return false;
    }
    *major = numbers[0];
    *minor = numbers[1];
    return i == length;
}

SectionUse ServerSection(const wchar_t* name, size_t length, Flavour flavour, const ServerVersion& version) {
    if (SameWord(name, length, L"mysqld") || SameWord(name, length, L"server")) return SectionUse::Read;
    const SectionUse mariadb = flavour == Flavour::MariaDB ? SectionUse::Read
                               : flavour == Flavour::MySQL ? SectionUse::Ignored
                                                           : SectionUse::Unknown;
    if (SameWord(name, length, L"mariadb") || SameWord(name, length, L"mariadbd") ||
        SameWord(name, length, L"client-server"))
        return mariadb;
    unsigned major = 0;
    unsigned minor = 0;
    const bool mysqldVersion = VersionSection(name, length, L"mysqld-", &major, &minor);
    const bool mariadbVersion = !mysqldVersion && (VersionSection(name, length, L"mariadb-", &major, &minor) ||
                                                   VersionSection(name, length, L"mariadbd-", &major, &minor));
    if (!mysqldVersion && !mariadbVersion) return SectionUse::Ignored;
    if (mariadbVersion && mariadb != SectionUse::Read) return mariadb;
    if (!version.Known) return SectionUse::Unknown;
    return version.Major == major && version.Minor == minor ? SectionUse::Read : SectionUse::Ignored;
}

struct OptionsParse {
    Reading* Files;
    MySQLValues* Values;
    bool* Read;  // set once an options file has been read
    Flavour Server;
    const ServerVersion* Version;
};

// Takes one line of an options file at path into the parse. Gives true for an !include line,
// with the file it names in include (kTextCapacity units); whether it is read is up to the caller.
bool OptionLine(const OptionsParse& parse, const wchar_t* path, const wchar_t* line, SectionUse* section,
                wchar_t* include) {
    if (line[0] == L';') return false;
    if (line[0] == L'[') {
        size_t end = 1;
        while (line[end] != 0 && line[end] != L']') end++;
        size_t start = 1;
        while (IsBlank(line[start])) start++;
        size_t stop = end;
        while (stop > start && IsBlank(line[stop - 1])) stop--;
        *section = line[end] == L']' ? ServerSection(line + start, stop - start, parse.Server, *parse.Version)
                                     : SectionUse::Ignored;
        return false;
    }
    if (StartsWithFoldingAscii(line, L"!includedir", 11) && IsBlank(line[11])) {
        // A folder's files cannot be listed here: what they set is unknown.
        parse.Files->Incomplete = true;
        return false;
    }
    if (StartsWithFoldingAscii(line, L"!include", 8) && IsBlank(line[8])) {
        wchar_t named[kTextCapacity] = {};
        ParseOptionValue(line + 8, named, CountOf(named));
        wchar_t folder[kTextCapacity] = {};
        FolderOf(path, folder, CountOf(folder));
        return named[0] != 0 && ResolvePath(folder, named, include, kTextCapacity);
    }
    if (*section == SectionUse::Ignored || line[0] == L'!') return false;
    size_t equals = 0;
    while (line[equals] != 0 && line[equals] != L'=') equals++;
    size_t nameEnd = equals;
    while (nameEnd > 0 && IsBlank(line[nameEnd - 1])) nameEnd--;
    wchar_t name[kNameCapacity] = {};
    NormalizeOptionName(line, nameEnd, name, CountOf(name));
    wchar_t value[kTextCapacity] = {};
    const bool hasValue = line[equals] == L'=';
    // A value too long to hold is no value to judge by.
    const bool whole = !hasValue || ParseOptionValue(line + equals + 1, value, CountOf(value));
    if (*section == SectionUse::Unknown || !whole)
        ApplyUnknownOption(parse.Values, name, value, hasValue);
    else
        parse.Values->Unknown &= ~ApplyMySQLOption(parse.Values, name, value, hasValue);
    return false;
}

// An options file with the files it includes, each read where its !include stands (each file
// once); an included file starts outside every section.
struct OptionsFile {
    LineReader Lines;
    SectionUse Section;
    wchar_t Path[kTextCapacity];
};

void ParseOptionsFile(const OptionsParse& parse, const wchar_t* path) {
    OptionsFile open[kMaxIncludeDepth];
    size_t depth = 0;
    const wchar_t* text = nullptr;
    size_t length = 0;
    if (!OpenOnce(parse.Files, path, depth, &text, &length)) return;
    open[depth] = {{text, length, 0}, SectionUse::Ignored, {}};
    CopyText(open[depth++].Path, kTextCapacity, path);
    *parse.Read = true;
    wchar_t line[kLineCapacity] = {};
    while (depth > 0) {
        OptionsFile& top = open[depth - 1];
        const wchar_t* start = nullptr;
        if (!NextLine(&top.Lines, line, &start)) {
            CloseText(*parse.Files, top.Lines.Text);
            depth--;
            continue;
        }
        wchar_t include[kTextCapacity] = {};
        if (!OptionLine(parse, top.Path, start, &top.Section, include)) continue;
        if (!OpenOnce(parse.Files, include, depth, &text, &length)) continue;
        open[depth] = {{text, length, 0}, SectionUse::Ignored, {}};
        CopyText(open[depth++].Path, kTextCapacity, include);
    }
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
                CopyText(value, CountOf(value), body + equals + 1);
            } else if (TakesNextArgument(name)) {
                hasValue = NextArgument(&at, value, CountOf(value));
            }
            if (SameWord(name, nameLength, L"defaults_file")) {
                if (hasValue) CopyText(out->DefaultsFile, CountOf(out->DefaultsFile), value);
            } else if (SameWord(name, nameLength, L"defaults_extra_file")) {
                if (hasValue) CopyText(out->ExtraFile, CountOf(out->ExtraFile), value);
            } else {
                ApplyMySQLOption(&out->Values, name, value, hasValue);
            }
        } else if (word[0] == L'-' && word[1] != 0) {
            const wchar_t* longName = LongNameOfShort(word[1]);
            if (!longName) continue;
            wchar_t value[kTextCapacity] = {};
            const bool hasValue = word[2] != 0 ? CopyText(value, CountOf(value), word + 2) != 0
                                               : NextArgument(&at, value, CountOf(value));
            ApplyMySQLOption(&out->Values, longName, value, hasValue);
        }
    }
}

// The addresses of bind-address: a comma-separated list (MySQL 8); "*" and "::" are every
// address of both families. A host name cannot be resolved here and does not count. Gives false
// when there are more than kMaxListens.
bool AddBindAddresses(MySQLLayout* layout, const wchar_t* bind, bool set, unsigned long port) {
    if (!set) {
        ListenAddress all = {};
        all.Port = port;
        layout->Listens[layout->ListenCount++] = all;
        return true;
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
        if (everything || ParseIpAddress(bind + a, b - a, &listen.Address)) {
            if (layout->ListenCount == kMaxListens) return false;
            if (everything) listen.Address.Family = 0;
            layout->Listens[layout->ListenCount++] = listen;
        }
        if (bind[end] == 0) break;
        start = end + 1;
    }
    return true;
}

bool HasExtension(const wchar_t* path) {
    const long slash = FindLastOf(path, L'\\');
    const long forward = FindLastOf(path, L'/');
    const long dot = FindLastOf(path, L'.');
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

// httpd's default root: the folder of its executable, or the one above it when that is bin\.
void DefaultApacheRoot(const wchar_t* executable, wchar_t* out, size_t capacity) {
    wchar_t path[kTextCapacity] = {};
    wchar_t folder[kTextCapacity] = {};
    if (!ResolvePath(L"", executable, path, CountOf(path))) {
        out[0] = 0;
        return;
    }
    FolderOf(path, folder, CountOf(folder));
    const wchar_t* last = folder + (FindLastOf(folder, L'\\') + 1);
    if (SameWord(last, TextLength(last, kTextCapacity), L"bin"))
        FolderOf(folder, out, capacity);
    else
        CopyText(out, capacity, folder);
}

// MariaDB's server by its name (mariadbd.exe, from 10.5) or by its version resource.
Flavour FlavourOf(const wchar_t* executable, const ServerVersion& version) {
    const wchar_t* name = executable + (FindLastOf(executable, L'\\') + 1);
    if (SameWord(name, TextLength(name, kTextCapacity), L"mariadbd.exe") || (version.Known && version.MariaDB))
        return Flavour::MariaDB;
    return version.Known ? Flavour::MySQL : Flavour::Unknown;
}

constexpr unsigned long kFixedInfoSignature = 0xFEEF04BDul;

unsigned ReadWord(const unsigned char* data, size_t at) {
    return static_cast<unsigned>(data[at]) | (static_cast<unsigned>(data[at + 1]) << 8);
}

unsigned long ReadDoubleWord(const unsigned char* data, size_t at) {
    return static_cast<unsigned long>(ReadWord(data, at)) | (static_cast<unsigned long>(ReadWord(data, at + 2)) << 16);
}

// Whether the UTF-16LE units from start to end hold "MariaDB" (A-Z folded): the version
// resource's texts (ProductName, CompanyName, FileDescription, ...) past its fixed part.
bool NamesMariaDB(const unsigned char* data, size_t start, size_t end) {
    static const wchar_t kName[] = L"mariadb";
    const size_t units = CountOf(kName) - 1;
    for (size_t at = start; at + 2 * units <= end; at += 2) {
        size_t k = 0;
        while (k < units && FoldAsciiCase(static_cast<wchar_t>(ReadWord(data, at + 2 * k))) == kName[k]) k++;
        if (k == units) return true;
    }
    return false;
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
        if (n + 1 < capacity) out[n++] = c;
    };
    while (*p != 0 && (quoted || (*p != L' ' && *p != L'\t'))) {
        if (*p == L'\\') {
            size_t slashes = 0;
            while (*p == L'\\') {
                slashes++;
                p++;
            }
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
    if (capacity) out[n] = 0;
    *at = p;
    return true;
}

bool ResolvePath(const wchar_t* base, const wchar_t* path, wchar_t* out, size_t capacity) {
    wchar_t joined[2 * kTextCapacity] = {};
    wchar_t converted[kTextCapacity] = {};
    if (capacity == 0) return false;
    out[0] = 0;
    if (!CopyText(converted, CountOf(converted), path)) return false;
    for (size_t i = 0; converted[i] != 0; i++)
        if (converted[i] == L'/') converted[i] = L'\\';
    const size_t root = RootLength(converted);
    bool fits = true;
    if (root >= 2 || (root == 1 && base[0] == 0)) {
        fits = CopyText(joined, CountOf(joined), converted) != 0;
    } else if (root == 1) {
        // "\x": the root of base's drive.
        const size_t baseRoot = RootLength(base);
        wchar_t drive[kTextCapacity] = {};
        CopyPart(drive, CountOf(drive), base, baseRoot >= 2 && base[1] == L':' ? 2 : 0);
        fits = CopyText(joined, CountOf(joined), drive) && AppendText(joined, CountOf(joined), converted);
    } else {
        if (base[0] == 0 && converted[0] != 0) return false;
        fits = CopyText(joined, CountOf(joined), base) && AppendText(joined, CountOf(joined), L"\\") &&
               AppendText(joined, CountOf(joined), converted);
    }
    if (!fits) return false;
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

void WorkOutApacheLayout(const wchar_t* executable, const wchar_t* arguments, const wchar_t* currentFolder,
                         const TextFiles& files, ApacheLayout* layout) {
    *layout = ApacheLayout{};
    ApacheParse parse = {};
    parse.Files.Files = &files;
    parse.Layout = layout;
    parse.CurrentFolder = currentFolder;

    wchar_t defaultRoot[kTextCapacity] = {};
    DefaultApacheRoot(executable, defaultRoot, CountOf(defaultRoot));
    wchar_t rootArgument[kTextCapacity] = {};
    wchar_t configArgument[kTextCapacity] = {};
    wchar_t word[kTextCapacity] = {};
    const wchar_t* at = arguments;
    // -C directives come before the configuration, -c ones after it; -d, -f and -D with their
    // value attached or next.
    wchar_t before[4][kTextCapacity] = {};
    wchar_t after[4][kTextCapacity] = {};
    size_t beforeCount = 0;
    size_t afterCount = 0;
    while (NextArgument(&at, word, CountOf(word))) {
        if (word[0] != L'-' || word[1] == 0) continue;
        const wchar_t option = word[1];
        if (option != L'd' && option != L'f' && option != L'C' && option != L'c' && option != L'D') continue;
        wchar_t value[kTextCapacity] = {};
        if (word[2] != 0)
            CopyText(value, CountOf(value), word + 2);
        else if (!NextArgument(&at, value, CountOf(value)))
            break;
        if (option == L'd') CopyText(rootArgument, CountOf(rootArgument), value);
        if (option == L'f') CopyText(configArgument, CountOf(configArgument), value);
        if (option == L'D') SetDefine(&parse, value, nullptr, false);
        if (option == L'C' && beforeCount < CountOf(before)) CopyText(before[beforeCount++], kTextCapacity, value);
        if (option == L'c' && afterCount < CountOf(after)) CopyText(after[afterCount++], kTextCapacity, value);
    }
    // httpd takes a relative -d from its current folder.
    if (rootArgument[0] != 0)
        Relative(currentFolder, rootArgument, false, parse.Root);
    else
        CopyText(parse.Root, CountOf(parse.Root), defaultRoot);
    CopyText(layout->ServerRoot, CountOf(layout->ServerRoot), parse.Root);
    if (!ResolvePath(parse.Root, configArgument[0] ? configArgument : L"conf\\httpd.conf", layout->ConfigFile,
                     CountOf(layout->ConfigFile)))
        layout->ConfigFile[0] = 0;

    for (size_t i = 0; i < beforeCount; i++)
        ParseApacheText(&parse, before[i], TextLength(before[i], kTextCapacity), false);
    const wchar_t* text = nullptr;
    size_t length = 0;
    if (layout->ConfigFile[0] != 0 && OpenOnce(&parse.Files, layout->ConfigFile, 0, &text, &length))
        ParseApacheText(&parse, text, length, true);
    for (size_t i = 0; i < afterCount; i++)
        ParseApacheText(&parse, after[i], TextLength(after[i], kTextCapacity), false);

    // After an incomplete reading what was not found may be in what was left.
    const bool complete = !parse.Files.Incomplete;
    if (!parse.ErrorLogSeen && complete) RootRelative(parse, L"logs\\error.log", false, layout->ErrorLog);
    if (!parse.PhpIniDirSeen && complete) CopyText(layout->PhpIni, CountOf(layout->PhpIni), parse.PhpIniBesideModule);
    layout->ListensKnown = complete && !parse.TooManyListens;
}

bool ParseVersionResource(const unsigned char* data, size_t size, ServerVersion* out) {
    // VS_VERSIONINFO: length, value length, type, "VS_VERSION_INFO", padding to 4 bytes, then
    // VS_FIXEDFILEINFO (its signature, then the file version's high and low double words).
    const size_t kKeyStart = 6;
    const size_t kKeyUnits = 16;  // "VS_VERSION_INFO" and its NUL
    const size_t fixed = (kKeyStart + 2 * kKeyUnits + 3) & ~static_cast<size_t>(3);
    const size_t kFixedSize = 52;
    if (!data || size < fixed + kFixedSize) return false;
    const size_t total = ReadWord(data, 0);
    const size_t valueLength = ReadWord(data, 2);
    if (total > size || total < fixed + kFixedSize || valueLength < kFixedSize) return false;
    if (ReadDoubleWord(data, fixed) != kFixedInfoSignature) return false;
    const unsigned long fileVersionHigh = ReadDoubleWord(data, fixed + 8);
    ServerVersion version = {};
    version.Known = true;
    version.Major = static_cast<unsigned>(fileVersionHigh >> 16);
    version.Minor = static_cast<unsigned>(fileVersionHigh & 0xFFFF);
    version.MariaDB = NamesMariaDB(data, (fixed + valueLength + 3) & ~static_cast<size_t>(3), total);
    *out = version;
    return true;
}

void WorkOutMySQLLayout(const wchar_t* executable, const wchar_t* arguments, const wchar_t* currentFolder,
                        const wchar_t* computerName, const ServerVersion& version, const TextFiles& files,
                        MySQLLayout* layout) {
    *layout = MySQLLayout{};
    MySQLArguments command = {};
    command.Values.SkipNetworking = -1;
    MySQLValues values = {};
    values.SkipNetworking = -1;
    ParseMySQLArguments(arguments, &command);

    wchar_t aboveBin[kTextCapacity] = {};
    FolderAboveBin(executable, aboveBin, CountOf(aboveBin));
    Reading reading = {};
    reading.Files = &files;
    bool read = false;
    const OptionsParse parse = {&reading, &values, &read, FlavourOf(executable, version), &version};
    // The server takes a relative defaults file from its current folder.
    if (command.DefaultsFile[0] != 0) {
        if (ResolvePath(currentFolder, command.DefaultsFile, layout->OptionsFile, CountOf(layout->OptionsFile)))
            ParseOptionsFile(parse, layout->OptionsFile);
    } else {
        if (ResolvePath(aboveBin, L"my.ini", layout->OptionsFile, CountOf(layout->OptionsFile)))
            ParseOptionsFile(parse, layout->OptionsFile);
        if (command.ExtraFile[0] != 0) {
            if (ResolvePath(currentFolder, command.ExtraFile, layout->OptionsFile, CountOf(layout->OptionsFile)))
                ParseOptionsFile(parse, layout->OptionsFile);
            else
                layout->OptionsFile[0] = 0;
        }
    }
    // After an incomplete reading every option not found may be in what was left.
    if (reading.Incomplete) {
        values.Unknown |= (values.PortSet ? 0 : kPortOption) | (values.BindSet ? 0 : kBindOption) |
                          (values.DataDirSet ? 0 : kDataDirOption) | (values.BaseDirSet ? 0 : kBaseDirOption) |
                          (values.LogErrorSet ? 0 : kLogErrorOption) |
                          (values.SkipNetworking >= 0 ? 0 : kSkipNetworkingOption);
    }
    MergeMySQLValues(&values, command.Values);

    wchar_t dataParent[kTextCapacity] = {};
    if (!values.BaseDirSet || !ResolvePath(aboveBin, values.BaseDir, dataParent, CountOf(dataParent)))
        CopyText(dataParent, CountOf(dataParent), aboveBin);
    // An unknown base folder matters only to a relative data folder.
    wchar_t absolute[kTextCapacity] = {};
    const bool dataDirAbsolute = values.DataDirSet && ResolvePath(L"", values.DataDir, absolute, CountOf(absolute));
    const bool dataDirUnknown =
        (values.Unknown & kDataDirOption) != 0 || ((values.Unknown & kBaseDirOption) != 0 && !dataDirAbsolute);
    if (dataDirUnknown || !ResolvePath(dataParent, values.DataDirSet ? values.DataDir : L"data", layout->DataDir,
                                       CountOf(layout->DataDir)))
        layout->DataDir[0] = 0;

    wchar_t logName[kTextCapacity] = {};
    if (values.LogErrorSet && values.LogError[0] != 0) {
        CopyText(logName, CountOf(logName), values.LogError);
    } else if (computerName[0] != 0) {
        CopyText(logName, CountOf(logName), computerName);
    }
    if (logName[0] != 0 && !HasExtension(logName)) AppendText(logName, CountOf(logName), L".err");
    if ((values.Unknown & kLogErrorOption) != 0 || logName[0] == 0 || layout->DataDir[0] == 0 ||
        !ResolvePath(layout->DataDir, logName, layout->ErrorLog, CountOf(layout->ErrorLog)))
        layout->ErrorLog[0] = 0;

    // Without an options file the port is unknown, unless the command line names it.
    layout->ListensKnown = (values.Unknown & kListenOptions) == 0 && (read || command.Values.PortSet);
    if (!layout->ListensKnown) return;
    if (values.SkipNetworking == 1) return;
    const unsigned long port = values.PortSet && values.Port != 0 ? values.Port : kMySQLDefaultPort;
    if (!AddBindAddresses(layout, values.Bind, values.BindSet, port)) layout->ListensKnown = false;
}
