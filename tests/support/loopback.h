// Loopback TCP for the tests and the tour: a port that is free now, an HTTP GET, and a client
// that keeps a request in progress. Winsock is started once for the life of the program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win.h"

namespace loopback {

// A loopback port that nobody listened on when the system picked it; 0 when none could be had.
unsigned short FreeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:port now.
bool IsListenedOn(unsigned short port);

// One HTTP/1.0 GET of the path from 127.0.0.1:port: the status code (0 when no answer came) and
// the body.
struct Response {
    int status = 0;
    std::string body;
};
Response HttpGet(unsigned short port, const char* path = "/");

// A client that sends the headers of a POST with a body of 100 bytes and then one byte of it a
// second, on a thread of its own, until the server closes the connection or Stop: a request in
// progress for as long as a server lets it run.
class TricklingPost {
public:
    TricklingPost() = default;
    ~TricklingPost() { Stop(); }
    TricklingPost(const TricklingPost&) = delete;
    TricklingPost& operator=(const TricklingPost&) = delete;
    // Connects and sends the headers; false (with the reason in Error()) when that failed.
    bool Start(unsigned short port, const char* path);
    // Ends the thread and closes the connection.
    void Stop();
    // Bytes of the body sent so far.
    LONG Sent() const { return sent_; }
    const std::string& Error() const { return error_; }

private:
    static DWORD WINAPI Run(void* self);
    uintptr_t socket_ = ~static_cast<uintptr_t>(0);
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
    volatile LONG sent_ = 0;
    std::string error_;
};

}  // namespace loopback
