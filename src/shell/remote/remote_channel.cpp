/*
 * Derives the pipe name from the session number and the SID in this process's token. The client
 * also reads the SID of the pipe's server process here, to compare it with its own.
 */
#include "shell/remote/remote_channel.h"

#include "platform/on_demand.h"
#include "platform/owners.h"
#include "platform/text.h"
#include "shell/remote/remote_rules.h"

bool ProcessUserSid(HANDLE process, wchar_t* sid, size_t capacity) {
    if (capacity == 0) return false;
    // Emptied before the first call that can fail, so the early returns below leave no stale SID.
    sid[0] = 0;
    AutoHandle token;
    HANDLE opened = nullptr;
    if (!OnDemand::OpenProcessToken(process, TOKEN_QUERY, &opened)) return false;
    token.Reset(opened);
    // TOKEN_USER with a SID of at most 68 bytes (SECURITY_MAX_SID_SIZE): a fixed buffer will do.
    alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + 68] = {};
    DWORD returned = 0;
    if (!OnDemand::GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &returned)) return false;
    AutoLocalMemory<wchar_t> text;
    if (!OnDemand::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, text.Out())) return false;
    // A cut SID would name a different user or none, so one that does not fit counts as a failure.
    if (!CopyText(sid, capacity, text.Get())) {
        sid[0] = 0;
        return false;
    }
    return true;
}

bool RemotePipeName(wchar_t* name, size_t capacity) {
    if (capacity == 0) return false;
    name[0] = 0;
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return false;
    wchar_t sid[kShortTextCapacity];
    if (!ProcessUserSid(GetCurrentProcess(), sid, CountOf(sid))) return false;
    return ComposeRemotePipeName(name, capacity, session, sid) != 0;
}
