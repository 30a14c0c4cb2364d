/*
 * Decides what the remote control accepts and prints, without touching the system. Command words
 * become a verb, a server set and a flag; records are checked field by field; the rest composes
 * bounded text for the pipe name and the printed lines. The output functions with a capacity check
 * it for zero before they first write, because even an empty result needs room for its NUL.
 */
#include "shell/remote/remote_rules.h"

#include "platform/text.h"

namespace {

// The word without its one leading "--" or "/", as Windows programs take their options.
const wchar_t* WithoutPrefix(const wchar_t* word) {
    if (word[0] == L'-' && word[1] == L'-') return word + 2;
    if (word[0] == L'/') return word + 1;
    return word;
}

// Value must not be 0, since FindWord gives 0 for a word that is not in the table.
struct Word {
    const wchar_t* Text;
    uint32_t Value;
};

const Word kVerbs[] = {{L"start", RemoteStart},
                       {L"stop", RemoteStop},
                       {L"restart", RemoteRestart},
                       {L"status", RemoteStatus},
                       {L"exit", RemoteExit}};
const Word kServers[] = {{L"apache", kRemoteApache}, {L"mysql", kRemoteMySQL}};
const wchar_t kNoWait[] = L"no-wait";

uint32_t FindWord(const Word* words, size_t count, const wchar_t* text) {
    for (size_t i = 0; i < count; i++) {
        if (EqualsFoldingAscii(text, words[i].Text)) return words[i].Value;
    }
    return 0;
}

}  // namespace

bool ParseRemoteArguments(const wchar_t* const* words, size_t count, RemoteArguments* out) {
    // With no server word the command is for both servers, and parsing fills this local copy so
    // that a failure leaves out untouched.
    RemoteArguments parsed = {RemoteNone, kRemoteBoth, false};
    if (count == 0) {
        *out = parsed;
        return true;
    }
    if (!words || !words[0]) return false;
    parsed.Verb = FindWord(kVerbs, CountOf(kVerbs), WithoutPrefix(words[0]));
    if (parsed.Verb == RemoteNone) return false;
    bool server = false;
    for (size_t i = 1; i < count; i++) {
        if (!words[i]) return false;
        // The pointer moves only when a prefix was cut. The flag's test below uses that:
        // "--no-wait" and "/no-wait" pass, a bare "no-wait" is refused.
        const wchar_t* word = WithoutPrefix(words[i]);
        if (const uint32_t servers = FindWord(kServers, CountOf(kServers), word)) {
            // A second server word is refused even if it repeats the first; both servers are asked
            // for by naming neither.
            if (server) return false;
            server = true;
            parsed.Servers = servers;
        } else if (EqualsFoldingAscii(word, kNoWait) && words[i] != word) {
            if (parsed.NoWait) return false;
            parsed.NoWait = true;
        } else {
            return false;
        }
    }
    *out = parsed;
    return true;
}

bool IsValidRemoteRequest(const RemoteRequest& request, size_t bytes) {
    // The byte count is tested first, so the fields of a short read are not judged. Servers from 1
    // to 3 are exactly the non-empty sets of the two bits.
    return bytes == sizeof(RemoteRequest) && request.Size == sizeof(RemoteRequest) &&
           request.Version == kRemoteVersion && request.Verb >= RemoteStart && request.Verb <= RemoteExit &&
           request.Servers >= kRemoteApache && request.Servers <= kRemoteBoth && request.NoWait <= 1;
}

bool IsValidRemoteAnswer(const RemoteAnswer& answer, size_t bytes) {
    return bytes == sizeof(RemoteAnswer) && answer.Size == sizeof(RemoteAnswer) && answer.Version == kRemoteVersion &&
           answer.ExitCode <= static_cast<uint32_t>(kRemoteNotAllRunning) &&
           TextLength(answer.Text, kRemoteTextCapacity) < kRemoteTextCapacity;
}

int ComposeRemotePipeName(wchar_t* name, size_t capacity, unsigned long sessionId, const wchar_t* sid) {
    wchar_t session[12];
    FormatUnsigned(session, CountOf(session), sessionId);
    if (capacity == 0) return 0;
    name[0] = 0;
    // The chain stops at the first part that does not fit or a missing SID; the partial name is
    // then cleared, as it could belong to another channel.
    const int fit = AppendText(name, capacity, L"\\\\.\\pipe\\ZORBL_Remote_") && AppendText(name, capacity, session) &&
                    AppendText(name, capacity, L"_") && sid && sid[0] && AppendText(name, capacity, sid);
    if (!fit) name[0] = 0;
    return fit;
}

void FormatPortList(wchar_t* out, size_t capacity, const unsigned long* ports, size_t count) {
    if (capacity == 0) return;
    out[0] = 0;
    for (size_t i = 0; i < count; i++) {
        bool seen = false;
        for (size_t j = 0; j < i; j++) seen = seen || ports[j] == ports[i];
        if (seen) continue;
        // Holds ", ", ten digits and the NUL, 13 units at most.
        wchar_t item[16] = {};
        if (out[0]) CopyText(item, CountOf(item), L", ");
        wchar_t number[12];
        FormatUnsigned(number, CountOf(number), ports[i]);
        AppendText(item, CountOf(item), number);
        // Ports 80, 80, 443 need 8 units: 2 for "80" plus 5 for ", 443" is 7, which leaves one for
        // the NUL. With a capacity of 7 the list stays "80".
        if (TextLength(out, capacity) + TextLength(item, CountOf(item)) >= capacity) return;
        AppendText(out, capacity, item);
    }
}

void NoticeLineOf(wchar_t* out, size_t capacity, const wchar_t* notice, const wchar_t* name) {
    if (capacity == 0) return;
    out[0] = 0;
    if (!notice || !name || !name[0]) return;
    const size_t nameLength = TextLength(name, kTextCapacity);
    const wchar_t* from = nullptr;
    for (const wchar_t* line = notice; line; ) {
        // The search goes on after a match, so when joined notices name the server twice the later
        // one wins.
        if (StartsWithFoldingAscii(line, name, nameLength)) from = line;
        const wchar_t* next = line;
        while (*next && *next != L'\n') next++;
        line = *next ? next + 1 : nullptr;
    }
    if (from) FlattenLines(out, capacity, from);
}

void FlattenLines(wchar_t* out, size_t capacity, const wchar_t* text) {
    if (capacity == 0) return;
    size_t at = 0;
    bool broken = false;
    for (const wchar_t* c = text ? text : L""; *c && at + 1 < capacity; c++) {
        if (*c == L'\n' || *c == L'\r') {
            broken = true;
            continue;
        }
        // The space is written only once a further character follows, so breaks at either end
        // vanish: "\na\r\n\nb\n" becomes "a b".
        if (broken && at > 0) {
            out[at++] = L' ';
            if (at + 1 >= capacity) break;
        }
        broken = false;
        out[at++] = *c;
    }
    out[at] = 0;
}

void AppendRemoteLine(wchar_t* lines, size_t capacity, const wchar_t* line) {
    AppendText(lines, capacity, line);
    AppendText(lines, capacity, L"\n");
}

int StatusExitCode(size_t configured, size_t running) {
    // With nothing configured 0 equals 0, so the first test is needed to give 3 there.
    return configured > 0 && running == configured ? kRemoteHolds : kRemoteNotAllRunning;
}
