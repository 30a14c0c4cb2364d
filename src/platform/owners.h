// One owner type per kind of resource the program holds. Each knows the value its creating call
// returns on failure, frees its resource once when it goes out of scope, and offers Reset (free
// now, optionally taking a new value) and Release (give the value up without freeing it).
#pragma once

#include "platform/win.h"

// After <windows.h>: CoTaskMemFree, CoUninitialize and IUnknown.
#include <objbase.h>

#include "platform/on_demand.h"

// The owner of one value of a kind described by Traits: Traits::Invalid() is the failure value
// of the calls that create it, Traits::Free(value) frees a valid one.
template <typename Traits>
class AutoResource {
public:
    using Type = typename Traits::Type;

    explicit AutoResource(Type value = Traits::Invalid()) : value_(value) {}
    ~AutoResource() { Reset(); }
    AutoResource(const AutoResource&) = delete;
    AutoResource& operator=(const AutoResource&) = delete;

    bool IsValid() const { return value_ != Traits::Invalid(); }
    Type Get() const { return value_; }
    // Frees the value held, if any, and takes the new one.
    void Reset(Type value = Traits::Invalid()) {
        if (IsValid()) Traits::Free(value_);
        value_ = value;
    }
    // Gives the value to the caller, who frees it from now on.
    Type Release() {
        Type value = value_;
        value_ = Traits::Invalid();
        return value;
    }
    // For a call that writes the value through a pointer: frees the value held first.
    Type* Out() {
        Reset();
        return &value_;
    }

private:
    Type value_;
};

struct KernelHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static void Free(HANDLE handle) { CloseHandle(handle); }
};

struct FileHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Free(HANDLE handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Free(HANDLE handle) { FindClose(handle); }
};

struct WaitRegistrationTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    // INVALID_HANDLE_VALUE: returns only once a callback under way has finished, so that what the
    // callback reads never goes away under it.
    static void Free(HANDLE wait) { UnregisterWaitEx(wait, INVALID_HANDLE_VALUE); }
};

struct MappedViewTraits {
    using Type = const void*;
    static const void* Invalid() { return nullptr; }
    static void Free(const void* view) { UnmapViewOfFile(view); }
};

template <typename T>
struct LocalMemoryTraits {
    using Type = T*;
    static T* Invalid() { return nullptr; }
    static void Free(T* memory) { LocalFree(memory); }
};

template <typename T>
struct CoTaskMemoryTraits {
    using Type = T*;
    static T* Invalid() { return nullptr; }
    static void Free(T* memory) { OnDemand::CoTaskMemFree(memory); }
};

template <typename T>
struct HeapMemoryTraits {
    using Type = T*;
    static T* Invalid() { return nullptr; }
    static void Free(T* memory) { HeapFree(GetProcessHeap(), 0, memory); }
};

// A kernel handle whose creating call returns null on failure: OpenProcess, OpenEventW,
// CreateEventW, CreateMutexW, CreateProcessW's two handles.
using AutoHandle = AutoResource<KernelHandleTraits>;

// A handle whose creating call returns INVALID_HANDLE_VALUE on failure: CreateFileW and
// CreateToolhelp32Snapshot.
using AutoFileHandle = AutoResource<FileHandleTraits>;

// A wait registered with RegisterWaitForSingleObject, unregistered (and waited for) on release.
using AutoWaitRegistration = AutoResource<WaitRegistrationTraits>;

// A FindFirstFileW search, ended with FindClose.
using AutoFindHandle = AutoResource<FindHandleTraits>;

// A view of a file mapping (MapViewOfFile), unmapped with UnmapViewOfFile. It stays readable
// after the file's and the mapping's handles are closed.
using AutoMappedView = AutoResource<MappedViewTraits>;

// Memory the system allocated for the caller with LocalAlloc (FormatMessageW's
// FORMAT_MESSAGE_ALLOCATE_BUFFER), freed with LocalFree.
template <typename T>
using AutoLocalMemory = AutoResource<LocalMemoryTraits<T>>;

// Memory a COM-style call allocated with CoTaskMemAlloc (SHGetKnownFolderPath), freed with
// CoTaskMemFree.
template <typename T>
using AutoCoTaskMemory = AutoResource<CoTaskMemoryTraits<T>>;

// Memory of the process heap, the program's only allocator: AllocateFromHeap gives it, the owner
// frees it. A block handed to another thread (a record posted with a message) is Released by
// the sender once the post succeeded and taken over by the receiver with a new owner.
template <typename T>
using AutoHeapMemory = AutoResource<HeapMemoryTraits<T>>;

// count elements of T from the process heap, uninitialised (zeroed with HEAP_ZERO_MEMORY as flags);
// null when there is no room or count * sizeof(T) does not fit a size_t. At least one byte is
// asked for, so that a count of 0 still gives a block to own.
template <typename T>
T* AllocateFromHeap(size_t count, DWORD flags = 0) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) return nullptr;
    const size_t bytes = count ? count * sizeof(T) : 1;
    return static_cast<T*>(HeapAlloc(GetProcessHeap(), flags, bytes));
}

// A mutex handle: released, then closed, when this thread owns it; only closed otherwise.
// CreateMutexW with initial ownership gives ownership only when it created the mutex (it opens
// an existing one without), so the caller says which it got.
class AutoMutex {
public:
    AutoMutex(HANDLE mutex, bool owned) : mutex_(mutex), owned_(mutex != nullptr && owned) {}
    ~AutoMutex() { Reset(); }
    AutoMutex(const AutoMutex&) = delete;
    AutoMutex& operator=(const AutoMutex&) = delete;

    bool IsValid() const { return mutex_.IsValid(); }
    bool IsOwned() const { return owned_; }
    HANDLE Get() const { return mutex_.Get(); }
    // Gives up ownership and closes the handle.
    void Reset() {
        if (owned_) ReleaseMutex(mutex_.Get());
        owned_ = false;
        mutex_.Reset();
    }
    // Gives the handle, and its ownership, to the caller.
    HANDLE Release() {
        owned_ = false;
        return mutex_.Release();
    }

private:
    AutoHandle mutex_;
    bool owned_;
};

// A COM interface pointer, released when it goes out of scope. Out() is for the creating call
// (CoCreateInstance, QueryInterface), which leaves null on failure.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    bool IsValid() const { return pointer_ != nullptr; }
    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    // Drops the reference held, if any.
    void Reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }
    // Gives the reference to the caller, who releases it from now on.
    T* Release() {
        T* pointer = pointer_;
        pointer_ = nullptr;
        return pointer;
    }
    // The address the creating call writes to, as void** (what those calls take).
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&pointer_);
    }

private:
    T* pointer_ = nullptr;
};

// COM on this thread for the owner's lifetime. CoUninitialize is called only when the
// initialisation succeeded (S_FALSE included: every success is counted); a failure, such as
// RPC_E_CHANGED_MODE when the thread already runs another apartment, is not ours to end.
class ComInitialization {
public:
    explicit ComInitialization(DWORD apartment) : result_(OnDemand::CoInitializeEx(nullptr, apartment)) {}
    ~ComInitialization() { Reset(); }
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;

    HRESULT Result() const { return result_; }
    // Ends the initialisation now, when it succeeded.
    void Reset() {
        if (SUCCEEDED(result_)) OnDemand::CoUninitialize();
        result_ = E_FAIL;
    }
    // Keeps COM initialised past the owner; the caller ends it.
    void Release() { result_ = E_FAIL; }

private:
    HRESULT result_;
};
