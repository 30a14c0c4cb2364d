// The creation of a server's process: what it inherits from Zorbel, and nothing more.
#pragma once

#include "platform/win.h"

// Starts commandLine (writable: CreateProcessW may write into it) as a windowless process whose
// current folder is currentFolder, whatever Zorbel's own is. The standard handles are startup's
// (with STARTF_USESTDHANDLES; each inheritable), and they are all the child inherits: no other
// inheritable handle of Zorbel reaches it (the other server's pipe, a handle another thread has
// just made). Its environment is Zorbel's less AP_PARENT_PID and MYSQLD_PARENT_PID, with which
// httpd takes itself for a child and exits and mysqld 8 names its event after another process;
// Zorbel's own environment stays as it is. Its first thread starts suspended: the caller resumes
// it (ResumeThread) once it owns and watches the process, or ends the process when it cannot, so
// that nothing of a server runs unknown. Gives 0 with *launched filled (both handles the caller's
// to close), or the Windows error code with *launched untouched.
unsigned long StartChildProcess(wchar_t* commandLine, const wchar_t* currentFolder, const STARTUPINFOW& startup,
                                PROCESS_INFORMATION* launched);
