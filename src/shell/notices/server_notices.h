// The notices of servers that end by themselves, and of templates that a start skipped. The
// window's thread's: the worker and the watches post, the window shows these.
#pragma once

#include "config/server_id.h"
#include "config/templates.h"
#include "servers/readiness_rules.h"
#include "servers/server.h"

// The notice of a template that a start command skipped (one per command, the first one).
void ShowTemplateSkipNotice(const TemplateSkip& skip);

// The notice of a server that ended without being asked to: its exit code, and for one that
// ended during its start why it failed as far as it said so, and who holds a port it needs.
void ShowServerEndNotice(ServerId server, const ServerEnd& end);

// The notice of a server that runs but does not serve a minute after its launch, and why as far
// as the look knows it.
void ShowNotReadyNotice(ServerId server, const Readiness& why);
