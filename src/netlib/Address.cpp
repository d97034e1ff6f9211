/*
 * Converts IPv4 addresses between text, host-order numbers, socket structures and bit streams, and
 * moves datagrams through a non-blocking UDP socket. Byte order changes only where an Address
 * meets the system's structures, so the rest of the code can compare and shift netNum directly. A
 * Socket takes its descriptor in the constructor and closes it in the destructor. When opening or
 * binding fails, mFd stays -1, and sending and receiving then return UnknownError without a system
 * call.
 */
#include "netlib/Address.h"

#include "netlib/BitStream.h"
#include "netlib/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TNL {

namespace {

// Port and address go to network byte order here; the memset also clears the structure's padding
// bytes.
sockaddr_in toSockAddr(const Address& a)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.netNum);
    return sa;
}

// The caller must pass an AF_INET structure, since the family is not checked here.
Address fromSockAddr(const sockaddr_in& sa)
{
    Address a;
    a.port = ntohs(sa.sin_port);
    a.netNum = ntohl(sa.sin_addr.s_addr);
    return a;
}

// Parses "a.b.c.d" strictly: four decimal octets.
bool parseDottedQuad(const char* s, U32* out)
{
    U32 value = 0;
    for (int part = 0; part < 4; ++part) {
        // Each part needs at least one digit, so "1..2.3" and the empty string fail here.
        if (*s < '0' || *s > '9')
            return false;
        U32 octet = 0;
        int digits = 0;
        while (*s >= '0' && *s <= '9') {
            octet = octet * 10 + U32(*s - '0');
            // Stopping at the fourth digit keeps octet from overflowing; it also refuses "0001",
            // although its value would fit.
            if (++digits > 3 || octet > 255)
                return false;
            ++s;
        }
        value = (value << 8) | octet;
        if (part < 3) {
            if (*s != '.')
                return false;
            ++s;
        }
    }
    if (*s)
        return false;
    *out = value;
    return true;
}

} // namespace

Address::Address(NamedAddress name, U16 p)
{
    port = p;
    switch (name) {
    case Any: netNum = 0; break;
    case Localhost: netNum = 0x7F000001; break;
    case Broadcast: netNum = 0xFFFFFFFF; break;
    }
}

// Works on local copies and assigns the members last, so a false return leaves the address as it
// was.
bool Address::set(const char* text)
{
    if (!text)
        return false;
    std::string s(text);
    // Dropping the prefix in either case lets the output of toString be parsed back:
    // "IP:Any:28000" becomes "Any" and port 28000.
    if (s.size() >= 3 && strncasecmp(s.c_str(), "ip:", 3) == 0)
        s = s.substr(3);
    U16 newPort = 0;
    size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
        std::string portText = s.substr(colon + 1);
        s = s.substr(0, colon);
        // Five digits hold pv to 99999 at most, so the sum cannot overflow before the range check.
        // A colon with nothing after it is an error, not port 0.
        if (portText.empty() || portText.size() > 5)
            return false;
        U32 pv = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return false;
            pv = pv * 10 + U32(c - '0');
        }
        if (pv > 65535)
            return false;
        newPort = U16(pv);
    }
    U32 num = 0;
    if (strcasecmp(s.c_str(), "localhost") == 0)
        num = 0x7F000001;
    else if (strcasecmp(s.c_str(), "any") == 0)
        num = 0;
    else if (strcasecmp(s.c_str(), "broadcast") == 0)
        num = 0xFFFFFFFF;
    else if (!parseDottedQuad(s.c_str(), &num)) {
        // Text that is no dotted quad falls through to the resolver, which can block the caller
        // during a lookup.
        if (s.empty())
            return false;
        addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(s.c_str(), nullptr, &hints, &res) != 0 || !res)
            return false;
        // The AF_INET hint makes this cast valid. The first result is taken, and it must be read
        // before freeaddrinfo releases the list.
        num = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(res);
    }
    transport = IPProtocol;
    netNum = num;
    port = newPort;
    return true;
}

void Address::set(const IPAddress& a)
{
    transport = IPProtocol;
    netNum = a.netNum;
    port = a.port;
}

IPAddress Address::toIPAddress() const
{
    IPAddress a;
    a.netNum = netNum;
    a.port = port;
    return a;
}

std::string Address::toString() const
{
    char buf[64];
    if (netNum == 0)
        std::snprintf(buf, sizeof buf, "IP:Any:%d", int(port));
    else if (netNum == 0xFFFFFFFF)
        std::snprintf(buf, sizeof buf, "IP:Broadcast:%d", int(port));
    else
        std::snprintf(buf, sizeof buf, "IP:%d.%d.%d.%d:%d", int(netNum >> 24), int((netNum >> 16) & 0xFF),
                      int((netNum >> 8) & 0xFF), int(netNum & 0xFF), int(port));
    return buf;
}

// Sends 48 bits, netNum before port; read must keep the same order. The transport is not sent, so
// read sets it itself.
void Address::write(BitStream* s) const
{
    s->write(netNum);
    s->write(port);
}

void Address::read(BitStream* s)
{
    transport = IPProtocol;
    s->read(&netNum);
    s->read(&port);
}

Socket::Socket(const Address& bindAddress)
{
    // The descriptor stays in a local until bind succeeds, so the early returns leave mFd at -1
    // and isValid false.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logprintf("socket open failed: %s", std::strerror(errno));
        return;
    }
    // A server takes bursts of handshakes from many clients at once: ask for a large receive
    // buffer (the kernel caps it at its maximum) and never go below the system's default.
    int current = 0;
    socklen_t len = sizeof current;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &len) == 0 && current < ReceiveBufferBytes) {
        int wanted = ReceiveBufferBytes;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
        int after = 0;
        len = sizeof after;
        // Asks for the earlier size again if the request made the buffer smaller, as a kernel cap
        // below the default could.
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &after, &len) == 0 && after < current)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, sizeof current);
    }
    int yes = 1;
    // Without this option the kernel refuses sends to the broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    sockaddr_in sa = toSockAddr(bindAddress);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        logprintf("socket bind failed: %s (%s)", std::strerror(errno), bindAddress.toString().c_str());
        ::close(fd);
        return;
    }
    mFd = fd;
}

Socket::~Socket()
{
    if (mFd >= 0)
        ::close(mFd);
}

Address Socket::getBoundAddress() const
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    if (mFd < 0 || getsockname(mFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return Address();
    return fromSockAddr(sa);
}

NetError Socket::sendto(const Address& address, const U8* buffer, S32 bufferSize)
{
    // Oversized data is refused rather than cut. A size of 0 passes and sends an empty datagram.
    if (mFd < 0 || bufferSize < 0 || bufferSize > S32(MaxPacketDataSize))
        return UnknownError;
    sockaddr_in sa = toSockAddr(address);
    ssize_t r = ::sendto(mFd, buffer, size_t(bufferSize), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // WouldBlock means the datagram was not queued, so the caller may try again later.
    if (r < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? WouldBlock : UnknownError;
    return NoError;
}

NetError Socket::recvfrom(Address* address, U8* buffer, S32 bufferSize, S32* bytesRead)
{
    *bytesRead = 0;
    if (mFd < 0)
        return UnknownError;
    // If a datagram is longer than the limit, the socket discards the rest; it does not appear in
    // the next call.
    if (bufferSize > S32(MaxPacketDataSize))
        bufferSize = S32(MaxPacketDataSize);
    // Loops past interruptions and skipped results until there is a datagram or a real error. The
    // socket is non-blocking, so an empty queue ends the loop with WouldBlock instead of waiting.
    for (;;) {
        sockaddr_in sa;
        socklen_t len = sizeof sa;
        ssize_t r = ::recvfrom(mFd, buffer, size_t(bufferSize), 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // An ICMP "port unreachable" from an earlier send shows up here; skip it.
            if (errno == ECONNREFUSED)
                continue;
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? WouldBlock : UnknownError;
        }
        if (sa.sin_family != AF_INET)
            continue;
        *address = fromSockAddr(sa);
        *bytesRead = S32(r);
        return NoError;
    }
}

// Appends to the vector without clearing it, and leaves it untouched when the interface list
// cannot be fetched.
void Socket::getInterfaceAddresses(Vector<Address>* addressVector)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        Address a = fromSockAddr(*reinterpret_cast<sockaddr_in*>(i->ifa_addr));
        a.port = 0;
        if (a.netNum == 0 || a.netNum == 0x7F000001)
            continue;
        addressVector->push_back(a);
    }
    freeifaddrs(list);
}

bool SetSocketTTL(const Socket& socket, S32 ttl)
{
    int value = ttl;
    // An invalid socket passes descriptor -1, so the call fails and takes the logging path.
    if (setsockopt(socket.getDescriptor(), IPPROTO_IP, IP_TTL, &value, sizeof value) != 0) {
        logprintf("socket error: %d", errno);
        return false;
    }
    return true;
}

S32 GetSocketTTL(const Socket& socket)
{
    int value = 0;
    socklen_t len = sizeof value;
    if (getsockopt(socket.getDescriptor(), IPPROTO_IP, IP_TTL, &value, &len) != 0) {
        logprintf("socket error: %d", errno);
        return -1;
    }
    return value;
}

} // namespace TNL
