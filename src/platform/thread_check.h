// Which thread may call what. The window's thread and the worker's take their role once, when
// they begin; a function that only one of them may call says so on entry with ExpectThread. The
// check is one comparison and is compiled where ZORBEL_THREAD_CHECKS is defined (debug builds and
// the build that carries the tests): a call from the wrong thread then ends the program at once,
// naming the function on standard error and to the debugger, so that the test that made it fails
// loudly instead of racing on state that has no lock. A role that no thread has taken checks
// nothing (an in-process test that calls a function from its only thread).
#pragma once

enum class ThreadRole { Window = 0, Worker = 1 };

// The calling thread is from now on the one of role (a later call moves the role).
void TakeThreadRole(ThreadRole role);
// Gives up role when the calling thread holds it: nothing is checked for it afterwards.
void DropThreadRole(ThreadRole role);

// The exit code of a program that a thread check ended.
constexpr unsigned int kThreadCheckExitCode = 0x7A7B;

#if defined(ZORBEL_THREAD_CHECKS)
void CheckThread(ThreadRole role, const char* function);
#define ExpectThread(role) CheckThread(role, __func__)
#else
#define ExpectThread(role) ((void)0)
#endif
