#include "bundle/mysql_rules.h"

#include "bundle/argument_rules.h"
#include "bundle/path_rules.h"
#include "bundle/reading_rules.h"

namespace {

constexpr unsigned long kMySQLDefaultPort = 3306;

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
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
    return EqualsPartFoldingAscii(value, n, L"0") || EqualsPartFoldingAscii(value, n, L"off") || EqualsPartFoldingAscii(value, n, L"false");
}

// Gives the option it set (kPortOption, ...), or 0 when the line sets none of them.
unsigned ApplyMySQLOption(MySQLValues* values, const wchar_t* name, const wchar_t* value, bool hasValue) {
    const size_t length = TextLength(name, kNameCapacity);
    if (EqualsPartFoldingAscii(name, length, L"port")) {
        const unsigned long port = hasValue ? ParsePort(value, TextLength(value, kTextCapacity)) : 0;
        // 0 asks for the default port.
        if (hasValue && (port != 0 || EqualsPartFoldingAscii(value, TextLength(value, kTextCapacity), L"0"))) {
            values->PortSet = true;
            values->Port = port;
            return kPortOption;
        }
    } else if (EqualsPartFoldingAscii(name, length, L"bind_address") && hasValue) {
        values->BindSet = CopyText(values->Bind, CountOf(values->Bind), value) != 0;
        return kBindOption;
    } else if (EqualsPartFoldingAscii(name, length, L"datadir") && hasValue) {
        values->DataDirSet = CopyText(values->DataDir, CountOf(values->DataDir), value) != 0;
        return kDataDirOption;
    } else if (EqualsPartFoldingAscii(name, length, L"basedir") && hasValue) {
        values->BaseDirSet = CopyText(values->BaseDir, CountOf(values->BaseDir), value) != 0;
        return kBaseDirOption;
    } else if (EqualsPartFoldingAscii(name, length, L"log_error")) {
        values->LogErrorSet = true;
        if (!hasValue || !CopyText(values->LogError, CountOf(values->LogError), value)) values->LogError[0] = 0;
        return kLogErrorOption;
    } else if (EqualsPartFoldingAscii(name, length, L"skip_networking")) {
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
    if (EqualsPartFoldingAscii(name, length, L"mysqld") || EqualsPartFoldingAscii(name, length, L"server")) return SectionUse::Read;
    const SectionUse mariadb = flavour == Flavour::MariaDB ? SectionUse::Read
                               : flavour == Flavour::MySQL ? SectionUse::Ignored
                                                           : SectionUse::Unknown;
    if (EqualsPartFoldingAscii(name, length, L"mariadb") || EqualsPartFoldingAscii(name, length, L"mariadbd") ||
        EqualsPartFoldingAscii(name, length, L"client-server"))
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
    return EqualsPartFoldingAscii(name, n, L"port") || EqualsPartFoldingAscii(name, n, L"bind_address") || EqualsPartFoldingAscii(name, n, L"datadir") ||
           EqualsPartFoldingAscii(name, n, L"basedir");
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
            if (EqualsPartFoldingAscii(name, nameLength, L"defaults_file")) {
                if (hasValue) CopyText(out->DefaultsFile, CountOf(out->DefaultsFile), value);
            } else if (EqualsPartFoldingAscii(name, nameLength, L"defaults_extra_file")) {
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
        const bool everything = EqualsPartFoldingAscii(bind + a, b - a, L"::");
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

// MariaDB's server by its name (mariadbd.exe, from 10.5) or by its version resource.
Flavour FlavourOf(const wchar_t* executable, const ServerVersion& version) {
    const wchar_t* name = executable + (FindLastOf(executable, L'\\') + 1);
    if (EqualsPartFoldingAscii(name, TextLength(name, kTextCapacity), L"mariadbd.exe") || (version.Known && version.MariaDB))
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
