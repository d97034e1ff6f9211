#pragma once
// IPv4 addresses and the non-blocking UDP socket.

#include "netlib/Types.h"

#include <string>

namespace TNL {

class BitStream;

enum TransportProtocol { IPProtocol };

enum NetError {
    NoError,
    InvalidPacketProtocol,
    WouldBlock,
    UnknownError,
};

// An address as it travels inside the program's calls: 32-bit address, then 16-bit port.
struct IPAddress {
    U32 netNum = 0; // host order, first octet in the top byte: 127.0.0.1 is 0x7F000001
    U16 port = 0;
    bool operator==(const IPAddress& o) const { return netNum == o.netNum && port == o.port; }
    bool operator!=(const IPAddress& o) const { return !(*this == o); }
};

class Address {
public:
    enum NamedAddress { Any, Localhost, Broadcast };

    TransportProtocol transport = IPProtocol;
    U16 port = 0;
    U32 netNum = 0;

    Address() = default;
    Address(NamedAddress name, U16 port);
    Address(TransportProtocol, NamedAddress name, U16 port) : Address(name, port) {}
    explicit Address(const char* text) { set(text); }
    explicit Address(const IPAddress& a) { set(a); }

    // "[ip:]host[:port]": a dotted quad, "localhost", "any", "broadcast" or a name that
    // resolves to IPv4. A missing port is 0. False when the host does not resolve.
    bool set(const char* text);
    void set(const IPAddress& a);
    IPAddress toIPAddress() const;

    // "IP:%d.%d.%d.%d:%d", "IP:Any:%d" or "IP:Broadcast:%d".
    std::string toString() const;

    bool operator==(const Address& o) const { return netNum == o.netNum && port == o.port && transport == o.transport; }
    bool operator!=(const Address& o) const { return !(*this == o); }
    bool isEqualAddress(const Address& o) const { return netNum == o.netNum && transport == o.transport; }
    bool isLoopback() const { return (netNum >> 24) == 127; }
    U32 hash() const { return netNum ^ (U32(port) << 8) ^ (netNum >> 16); }

    void write(BitStream* s) const;
    void read(BitStream* s);
};

class Socket {
public:
    // The receive buffer asked for; the system's default is kept when it is larger.
    static constexpr int ReceiveBufferBytes = 4 << 20;

    // Binds a non-blocking UDP socket with a large receive buffer and broadcast allowed.
    // A failure is logged ("socket bind failed: ...") and leaves the socket invalid.
    explicit Socket(const Address& bindAddress);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isValid() const { return mFd >= 0; }
    int getDescriptor() const { return mFd; }
    // The real bound address (port 0 at bind time becomes the chosen port).
    Address getBoundAddress() const;

    NetError sendto(const Address& address, const U8* buffer, S32 bufferSize);
    // At most MaxPacketDataSize bytes.
    NetError recvfrom(Address* address, U8* buffer, S32 bufferSize, S32* bytesRead);

    // The IPv4 addresses of the host's interfaces, without 0.0.0.0 and 127.0.0.1.
    static void getInterfaceAddresses(Vector<Address>* addressVector);

private:
    int mFd = -1;
};

// The socket's IP time-to-live. A failure logs "socket error: %d"; Get returns -1 then.
bool SetSocketTTL(const Socket& socket, S32 ttl);
S32 GetSocketTTL(const Socket& socket);

} // namespace TNL
