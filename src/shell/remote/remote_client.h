// A script's zorbel.exe: "zorbel.exe COMMAND [SERVER] [--no-wait]" hands the command to the
// running tray (starting one for start and restart) or, without a tray, stops or reads the
// servers itself; it prints what happened and never shows a box.
#pragma once

// Runs the command of this process's command line. Gives the process's exit code, or -1 when
// the command line holds no words (a plain start of the tray).
int RunRemoteCommand();
