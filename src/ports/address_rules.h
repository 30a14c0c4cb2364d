// The addresses a server listens on and whether two of them take each other's place, as the TCP
// listener table and Windows see them, read from the text a server's configuration writes.
// Pure: no <windows.h>.
#pragma once

#include <stddef.h>

// An IP address as the TCP listener table holds it. Family 0 stands for every address of both
// families (Apache's "Listen 80", MySQL's "bind-address=*").
struct IpAddress {
    int Family;  // 0, 4 or 6
    unsigned char Bytes[16];  // 4 bytes for IPv4, 16 for IPv6, in network order
};

struct ListenAddress {
    IpAddress Address;
    unsigned long Port;
};

// Far above what real files hold; a server with more Listen lines has an unknown list.
constexpr size_t kMaxListens = 64;

// A port number as a configuration writes it: 1-5 digits that make 1-65535, and nothing else.
// Gives 0 when it is none.
unsigned long ParsePort(const wchar_t* text, size_t length);

// An address as a server's configuration writes it: "" and "*" are every address, "0.0.0.0" and
// "::" the wildcards of their family, "localhost" is 127.0.0.1; IPv6 in brackets or without,
// with "::" and a trailing IPv4 part. Gives false (out untouched) for anything else.
bool ParseIpAddress(const wchar_t* text, size_t length, IpAddress* out);

// Whether a listener on a and one on b of the same port take each other's place as Windows sees
// it: the same address, or a wildcard and any address of its family, or family 0 and any address.
bool AddressesOverlap(const IpAddress& a, const IpAddress& b);

// Whether a's bytes are all zero: the wildcard of its family (0.0.0.0, ::).
bool IsZero(const IpAddress& a);

// Whether a is a loopback address (127.x.x.x, ::1).
bool IsLoopback(const IpAddress& a);
