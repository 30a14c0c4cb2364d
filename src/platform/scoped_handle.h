// A kernel handle closed when it goes out of scope. Valid when neither null nor
// INVALID_HANDLE_VALUE, so it serves OpenProcess (null on failure) as well as CreateFileW and
// Toolhelp (INVALID_HANDLE_VALUE on failure).
#pragma once

#include "platform/win.h"

class AutoCloseHandle {
public:
    explicit AutoCloseHandle(HANDLE h = nullptr) : handle_(h) {}
    ~AutoCloseHandle() { Close(); }
    AutoCloseHandle(const AutoCloseHandle&) = delete;
    AutoCloseHandle& operator=(const AutoCloseHandle&) = delete;

    bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    void Close() {
        if (IsValid()) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// A FindFirstFileW search handle, ended with FindClose.
class AutoFindHandle {
public:
    explicit AutoFindHandle(HANDLE h) : handle_(h) {}
    ~AutoFindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    AutoFindHandle(const AutoFindHandle&) = delete;
    AutoFindHandle& operator=(const AutoFindHandle&) = delete;

    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};
