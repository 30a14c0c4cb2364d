// The files of a bundle as the layout rules read them, in memory, for the tests of the Apache and
// MySQL rules: every read is counted, and the listens they find are written out for comparing.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <string>
#include <vector>

#include "bundle/apache_rules.h"

namespace {

// Texts by name, the last one set winning.
struct Texts {
    std::vector<std::pair<std::wstring, std::wstring>> items;
    std::wstring& operator[](const std::wstring& name) {
        for (auto& item : items)
            if (item.first == name) return item.second;
        items.emplace_back(name, L"");
        return items.back().second;
    }
    const std::wstring* Find(const std::wstring& name) const {
        for (const auto& item : items)
            if (item.first == name) return &item.second;
        return nullptr;
    }
};

// Files by path, as the rules read them; every read is counted.
struct Bundle {
    Texts files;
    Texts variables;
    // Sizes on disk other than a byte a unit, for the reading's budget.
    std::vector<std::pair<std::wstring, size_t>> sizes;
    std::vector<std::wstring> reads;

    TextFiles Files() {
        TextFiles f = {};
        f.Context = this;
        f.Read = [](void* context, const wchar_t* path, size_t maxBytes, const wchar_t** text, size_t* length,
                    size_t* bytes) {
            Bundle* b = static_cast<Bundle*>(context);
            b->reads.push_back(path);
            const std::wstring* found = b->files.Find(path);
            if (!found) return FileRead::Missing;
            // A unit a byte, as an ASCII file has it, unless it is said otherwise.
            size_t size = found->size();
            for (const auto& s : b->sizes)
                if (s.first == path) size = s.second;
            if (size > maxBytes) return FileRead::Unread;
            *text = found->data();
            *length = found->size();
            *bytes = size;
            return FileRead::Read;
        };
        f.Release = [](void*, const wchar_t*) {};
        f.Variable = [](void* context, const wchar_t* name, wchar_t* value, size_t capacity) {
            Bundle* b = static_cast<Bundle*>(context);
            const std::wstring* found = b->variables.Find(name);
            return found && CopyText(value, capacity, found->c_str()) != 0;
        };
        return f;
    }
};

const wchar_t kHttpd[] = L"D:\\Web\\apache\\bin\\httpd.exe";
const wchar_t kConf[] = L"D:\\Web\\apache\\conf\\httpd.conf";
// Where the servers are started: the install folder, above apache\ and mysql\.
const wchar_t kStartFolder[] = L"D:\\Web\\";

ApacheLayout Apache(Bundle& bundle, const wchar_t* arguments = L"") {
    ApacheLayout layout;
    WorkOutApacheLayout(kHttpd, arguments, kStartFolder, bundle.Files(), &layout);
    return layout;
}

// "127.0.0.1:8080" and the like, as the layouts list them, for comparing.
std::wstring Listens(const ListenAddress* listens, size_t count) {
    std::wstring out;
    for (size_t i = 0; i < count; i++) {
        const IpAddress& a = listens[i].Address;
        if (!out.empty()) out += L" ";
        if (a.Family == 0) out += L"*";
        if (a.Family == 4) {
            for (int k = 0; k < 4; k++) out += (k ? L"." : L"") + std::to_wstring(a.Bytes[k]);
        }
        if (a.Family == 6) {
            out += L"[";
            for (int k = 0; k < 16; k += 2) out += (k ? L":" : L"") + std::to_wstring(a.Bytes[k] * 256 + a.Bytes[k + 1]);
            out += L"]";
        }
        out += L":" + std::to_wstring(listens[i].Port);
    }
    return out;
}

// "unknown" for a list that cannot be judged, else the list.
std::wstring ListensOrUnknown(const ListenAddress* listens, size_t count, bool known) {
    return known ? Listens(listens, count) : L"unknown";
}

}  // namespace
