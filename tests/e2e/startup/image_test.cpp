// What the built zorbel.exe carries for Windows itself, read from the file: its manifest and the
// DLLs it imports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

std::wstring ProgramPath() {
    return fixture::BinDir() + L"zorbel.exe";
}

// The RT_MANIFEST resource 1 of the exe as its UTF-8 text; empty when it has none.
std::string ManifestOf(const std::wstring& exe) {
    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return std::string();
    std::string text;
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (bytes) text.assign(bytes, SizeofResource(image, found));
    FreeLibrary(image);
    return text;
}

// The text of every element of that name ("<name .../>" or "<name ...>...</name>").
std::vector<std::string> Elements(const std::string& xml, const std::string& name) {
    std::vector<std::string> found;
    for (size_t at = xml.find("<" + name); at != std::string::npos; at = xml.find("<" + name, at + 1)) {
        const char after = xml[at + 1 + name.size()];
        if (after != ' ' && after != '>' && after != '/' && after != '\n' && after != '\r') continue;
        const size_t selfClosed = xml.find("/>", at);
        const size_t closing = xml.find("</" + name + ">", at);
        const size_t tagEnd = xml.find('>', at);
        size_t end = xml.size();
        if (tagEnd != std::string::npos && xml[tagEnd - 1] == '/')
            end = selfClosed + 2;
        else if (closing != std::string::npos)
            end = closing + name.size() + 3;
        found.push_back(xml.substr(at, end - at));
    }
    return found;
}

// The value of an attribute within an element's text; empty when it has none.
std::string Attribute(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return std::string();
    const size_t end = element.find('"', at + key.size());
    return element.substr(at + key.size(), end - at - key.size());
}

// The element's text between its tags.
std::string Content(const std::string& element) {
    const size_t start = element.find('>');
    const size_t end = element.rfind("</");
    if (start == std::string::npos || end == std::string::npos || end < start) return std::string();
    return element.substr(start + 1, end - start - 1);
}

// asInvoker: without a requested level Windows virtualises the writes of a program it takes for
// an old one, and options.ini saved under C:\Program Files would land in the VirtualStore. The
// supported systems are listed, so that none runs it in a compatibility mode; per-monitor v2 DPI
// awareness without the per-monitor v1 fallback.
TEST(ProgramImage, TheManifestRunsAsInvokerOnEverySupportedWindowsPerMonitorAware) {
    const std::string manifest = ManifestOf(ProgramPath());
    ASSERT_FALSE(manifest.empty()) << "no manifest resource in " << fixture::Narrow(ProgramPath());

    const std::vector<std::string> levels = Elements(manifest, "requestedExecutionLevel");
    ASSERT_EQ(levels.size(), 1u) << manifest;
    EXPECT_EQ(Attribute(levels[0], "level"), "asInvoker");
    EXPECT_EQ(Attribute(levels[0], "uiAccess"), "false");

    std::vector<std::string> systems;
    for (const std::string& os : Elements(manifest, "supportedOS")) systems.push_back(Attribute(os, "Id"));
    std::sort(systems.begin(), systems.end());
    const std::vector<std::string> expected = {
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    EXPECT_EQ(systems, expected);

    const std::vector<std::string> dpiAware = Elements(manifest, "dpiAware");
    const std::vector<std::string> dpiAwareness = Elements(manifest, "dpiAwareness");
    ASSERT_EQ(dpiAware.size(), 1u);
    ASSERT_EQ(dpiAwareness.size(), 1u);
    EXPECT_EQ(Content(dpiAware[0]), "true") << "system-aware where per-monitor v2 is not there";
    EXPECT_EQ(Content(dpiAwareness[0]), "PerMonitorV2");

    // Still bound to version 6 of the common controls.
    bool commonControls = false;
    for (const std::string& identity : Elements(manifest, "assemblyIdentity"))
        commonControls = commonControls || (Attribute(identity, "name") == "Microsoft.Windows.Common-Controls" &&
                                            Attribute(identity, "version") == "6.0.0.0");
    EXPECT_TRUE(commonControls) << manifest;
}

// The names of the DLLs in the exe's import directory, upper-cased, sorted.
std::vector<std::string> ImportsOf(const std::wstring& exe) {
    std::vector<std::string> names;
    std::string bytes;
    if (!fixture::ReadBytes(exe, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER)) return names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    if (static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > bytes.size()) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    // A relative address as an offset in the file, through the section that holds it.
    auto offsetOf = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; i++) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return bytes.size();
    };
    const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (size_t at = offsetOf(importRva); at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= bytes.size();
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(bytes.data() + at);
        if (entry->Name == 0) break;
        const size_t name = offsetOf(entry->Name);
        if (name >= bytes.size()) break;
        std::string dll(bytes.c_str() + name);
        for (char& c : dll) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        names.push_back(dll);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// COMDLG32 (Browse), ole32 (the logon shortcut) and IPHLPAPI (the holder of a port) are loaded
// when first used: imported, they and what they import would be loaded at every start.
TEST(ProgramImage, ImportsOnlyTheDllsEveryStartNeeds) {
    EXPECT_EQ(ImportsOf(ProgramPath()),
              (std::vector<std::string>{"KERNEL32.DLL", "MSVCRT.DLL", "SHELL32.DLL", "USER32.DLL"}));
}

}  // namespace
