// Generation of configuration files from the templates in the install folder's "etc\".
#pragma once

#include "platform/text.h"

// Why a template was not generated. Its output then keeps what it held, or stays absent.
enum TemplateSkipReason {
    TemplateSkipNone = 0,  // every template was generated
    // It cannot be read: held by another program, not readable, a folder, a path beyond 259
    // characters, no disk file, or named after a device (COM1.template).
    TemplateSkipUnreadable = 1,
    // The template, or its text with the token expanded, is too large to be held.
    TemplateSkipTooLarge = 2,
    // The install folder holds a character above U+00FF, which the output's Latin-1 bytes cannot
    // carry, and the template holds the token.
    TemplateSkipInstallDirNotLatin1 = 3,
    // The output cannot be replaced: read-only, held by another program, a folder, or its new
    // bytes do not all reach the disk (a full disk, a quota).
    TemplateSkipOutputLocked = 4,
    // The output would be the settings file itself (an etc\ that is a link to the install folder,
    // holding options.ini.template), which a template never replaces.
    TemplateSkipOutputIsSettings = 5,
};

// The first template that one generation skipped.
struct TemplateSkip {
    int Reason;  // a TemplateSkipReason; TemplateSkipNone when none was skipped
    wchar_t Name[kTextCapacity];  // the template's file name in etc\ ("my.ini.template"); empty with none
};

// Rewrites every etc\*.template as the same name without ".template", with the install-folder
// token expanded. Shows nothing; a template that cannot be used is skipped, and the walk goes on.
// When firstSkip is given it gets the first template skipped and why (all zero: none was).
void PrepareConfigFiles(TemplateSkip* firstSkip = nullptr);
