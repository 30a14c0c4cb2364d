// The shortcut "Zorbel.lnk" in the current user's Startup folder, through which the shell starts
// this exe when the user logs on. It is the only trace of the AutoRun flag outside options.ini:
// no registry, no administrator rights. Every failure shows the error box of IDS_ERR_AUTORUN and
// changes nothing else.
#pragma once

// After the options have been saved. With Settings.AutoRun set: creates the shortcut, or
// rewrites the one there, to start this exe with its own folder as working folder. Clear:
// removes the shortcut when it starts this exe; one of the same name that starts anything else
// is left alone.
void UpdateLogonShortcut();

// At start-up. With Settings.AutoRun set and a shortcut that starts another path (the bundle
// was moved or copied): points it at this exe. A missing shortcut is not created again, since
// the user may have removed it; nothing is done when AutoRun is clear.
void RepairLogonShortcut();
