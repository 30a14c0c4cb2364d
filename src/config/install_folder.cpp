#include "config/install_folder.h"

#include "platform/text.h"

namespace {

wchar_t gInstallDir[kTextCapacity] = {};
wchar_t gSettingsPath[kTextCapacity] = {};

}  // namespace

const wchar_t* InstallDir() {
    return gInstallDir;
}

const wchar_t* SettingsPath() {
    return gSettingsPath;
}

void SetInstallDir(const wchar_t* installDir) {
    CopyText(gInstallDir, CountOf(gInstallDir), installDir ? installDir : L"");
    // An empty folder must fail here, or the path would be a bare, relative options.ini.
    if (gInstallDir[0] == 0 || !CopyText(gSettingsPath, CountOf(gSettingsPath), gInstallDir) ||
        !AppendText(gSettingsPath, CountOf(gSettingsPath), kSettingsFileName)) {
        ZeroText(gSettingsPath, CountOf(gSettingsPath));
    }
}

void SetSettingsPath(const wchar_t* settingsPath) {
    CopyText(gSettingsPath, CountOf(gSettingsPath), settingsPath ? settingsPath : L"");
}
