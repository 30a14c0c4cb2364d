/*
 * Sorts the items into address, folder and file, and the other two rules build on that sorting.
 */
#include "shell/open_menu_rules.h"

namespace {

// ShellExecuteW's results for a file type without a program (SE_ERR_NOASSOC) and with an
// incomplete one (SE_ERR_ASSOCINCOMPLETE).
const uintptr_t kShellNoAssociation = 31;
const uintptr_t kShellAssociationIncomplete = 27;

}  // namespace

OpenTargetKind OpenItemTarget(int item) {
    switch (item) {
    case OpenWebsite:
        return OpenTargetAddress;
    case OpenDocumentRoot:
    case OpenInstallFolder:
        return OpenTargetFolder;
    default:
        return OpenTargetFile;
    }
}

// The range is checked first, since OpenItemTarget would take an unknown item for a file. A folder
// found where a file is expected leaves the item grey.
bool IsOpenItemEnabled(int item, const wchar_t* target, int found) {
    if (item < 0 || item >= kOpenItemCount || target[0] == 0) return false;
    switch (OpenItemTarget(item)) {
    case OpenTargetAddress:
        return true;
    case OpenTargetFolder:
        return found == FoundFolder;
    default:
        return found == FoundFile;
    }
}

bool OpensInNotepad(int item, uintptr_t shellResult) {
    return OpenItemTarget(item) == OpenTargetFile &&
           (shellResult == kShellNoAssociation || shellResult == kShellAssociationIncomplete);
}
