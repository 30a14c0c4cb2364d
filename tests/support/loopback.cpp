#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/loopback.h"

#include <stdlib.h>

#include "support/fixture.h"

namespace loopback {

namespace {

const DWORD kReceiveTimeoutMs = 5000;

// Winsock for the life of the program: never cleaned up, as the process ends with it.
bool UseWinsock() {
    // A static local is initialised once even when several threads arrive together, and a failed
    // start is remembered, not retried.
    static const bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return started;
}

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET Connect(unsigned short port) {
    if (!UseWinsock()) return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    DWORD timeout = kReceiveTimeoutMs;
    // Limits each recv, not the whole answer, so a silent server cannot block a test for good.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool SendAll(SOCKET s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take fewer bytes than offered, so the rest is offered again from done.
        int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Makes a real connection and drops it at once, so the server sees a client that sends nothing.
bool IsListenedOn(unsigned short port) {
    if (!UseWinsock()) return false;
    SOCKET s = Connect(port);
    if (s == INVALID_SOCKET) return false;
    closesocket(s);
    return true;
}

unsigned short FreeLoopbackPort() {
    if (!UseWinsock()) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    // Port 0 asks the system to choose; getsockname then reads the choice back. Closing the socket
    // frees the port without reserving it, so use it soon.
    sockaddr_in address = Loopback(0);
    int size = sizeof(address);
    unsigned short port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    closesocket(s);
    return port;
}

Response HttpGet(unsigned short port, const char* path) {
    Response response;
    SOCKET s = Connect(port);
    if (s == INVALID_SOCKET) return response;
    std::string raw;
    // Under HTTP/1.0 the server closes after its answer, which ends the recv loop below with 0.
    if (SendAll(s, std::string("GET ") + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n")) {
        char buffer[4096];
        int n;
        while ((n = recv(s, buffer, sizeof(buffer), 0)) > 0) raw.append(buffer, static_cast<size_t>(n));
    }
    closesocket(s);
    // "HTTP/1.1 200 OK\r\n...\r\n\r\n<body>"
    const size_t end = raw.find("\r\n\r\n");
    // Without a status line and the blank line after the headers, the status stays 0.
    if (raw.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return response;
    const size_t space = raw.find(' ');
    // In "HTTP/1.1 200 OK" the space is at index 8; atoi reads from index 9 and stops after 200.
    response.status = atoi(raw.c_str() + space + 1);
    response.body = raw.substr(end + 4);
    return response;
}

bool TricklingPost::Start(unsigned short port, const char* path) {
    SOCKET s = Connect(port);
    if (s == INVALID_SOCKET) {
        error_ = "cannot connect to 127.0.0.1:" + std::to_string(port);
        return false;
    }
    // Stored before the headers are sent, so that Stop closes the connection even when Start fails
    // further on.
    socket_ = s;
    if (!SendAll(s, std::string("POST ") + path +
                        " HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n")) {
        error_ = "the headers could not be sent";
        return false;
    }
    // Created before the thread, which waits on it from its first step.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (!thread_) error_ = fixture::CallFailed("CreateThread", GetLastError());
    return thread_ != nullptr;
}

DWORD WINAPI TricklingPost::Run(void* self) {
    auto* post = static_cast<TricklingPost*>(self);
    const SOCKET s = static_cast<SOCKET>(post->socket_);
    // At most the 100 bytes announced, one a second: the request stays in progress for 100 s.
    for (int i = 0; i < 100; i++) {
        // One wait both sets the pace and lets Stop interrupt it at once.
        if (WaitForSingleObject(post->stop_, 1000) == WAIT_OBJECT_0) break;
        if (send(s, "x", 1, 0) != 1) break;
        InterlockedIncrement(&post->sent_);
    }
    return 0;
}

void TricklingPost::Stop() {
    if (thread_) {
        // The thread must be over before the event and the socket are closed, because Run uses
        // both. Resetting each field makes a second Stop, such as the destructor's, do nothing.
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (stop_) {
        CloseHandle(stop_);
        stop_ = nullptr;
    }
    if (static_cast<SOCKET>(socket_) != INVALID_SOCKET) {
        closesocket(static_cast<SOCKET>(socket_));
        socket_ = static_cast<uintptr_t>(INVALID_SOCKET);
    }
}

}  // namespace loopback
