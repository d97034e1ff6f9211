// links: korvana_netlib
// The peer link through the lossy relay (../shared/bench/relay.cpp), beside ENet 1.3 under
// the same relay. Our side is the match link as the game sets it up: arranged from 48 bytes
// of arrangement data, sealed, one packet every 33 ms and 20000 B/s each way, keep-alive
// 5000 ms x 6. A client sends N guaranteed-ordered 64-byte events, one every PERIOD ms,
// through a relay that holds every datagram 20 ms (+0-2 ms) and drops LOSS of them; both
// ends run in this process on one clock, serviced every 0.2 ms, as the ENet side does.
// Printed per loss rate: p50/p90/p99 one-way latency, delivered in order, and the bytes the
// relay counted each way (IP and UDP headers included), medians over the seeds; then the
// time to connect through the relay at 10 % loss, arranged (the match link) and direct with
// key exchange (the lobby link), N of each at once, every one on its own relay seeded
// CONNECT_SEED + i (arranged) and CONNECT_SEED + 100 + i (direct); goal: every one within 2 s.
// --seeds 0 measures only the connects.
//
// bench_peer_link [--seeds N] [--connects N] [--connect-seed S] [--port BASE] [--no-enet]
// The relay and the ENet reference are built beside this program (bench_relay, bench_enet).

#include "netlib/TNL.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace TNL;

namespace {

using Clock = std::chrono::steady_clock;
double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

struct Receiver {
    std::vector<double> sent, latencies;
    int expect = 0;
    bool misordered = false;
};
Receiver* gReceiver = nullptr;

class LinkEvent : public NetEvent {
public:
    TNL_DECLARE_CLASS(LinkEvent);
    LinkEvent() : NetEvent(GuaranteedOrdered, DirAny) {}
    explicit LinkEvent(U32 id) : NetEvent(GuaranteedOrdered, DirAny)
    {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, &id, 4);
    }
    void pack(EventConnection*, BitStream* s) override { s->write(U32(sizeof bytes), bytes); }
    void unpack(EventConnection*, BitStream* s) override { s->read(U32(sizeof bytes), bytes); }
    void process(EventConnection*) override
    {
        if (!gReceiver)
            return;
        int id = 0;
        std::memcpy(&id, bytes, 4);
        if (id < 0 || id >= int(gReceiver->sent.size()))
            return;
        if (id != gReceiver->expect)
            gReceiver->misordered = true;
        gReceiver->latencies.push_back(nowMs() - gReceiver->sent[id]);
        gReceiver->expect = id + 1;
    }
    U8 bytes[64];
};
TNL_IMPLEMENT_NETEVENT(LinkEvent, NetClassGroupGameMask, 0);

class LinkConnection : public EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(LinkConnection);
    LinkConnection()
    {
        setPingTimeouts(5000, 6);
        setFixedRateParameters(33, 33, 20000, 20000);
    }
    void onConnectionEstablished() override { established = true; }
    void onConnectTerminated(TerminationReason, const char*) override { failed = true; }
    void onConnectionTerminated(TerminationReason, const char*) override { failed = true; }
    bool established = false;
    bool failed = false;
};
TNL_IMPLEMENT_NETCONNECTION(LinkConnection, NetClassGroupGame, true);

struct Options {
    int seeds = 9;
    int connects = 30;
    int connectSeed = 100;
    int port = 21500;
    int events = 500;
    double period = 20;
    bool enet = true;
    std::string dir;
};

struct Relay {
    pid_t pid = -1;
    int out = -1;
    void start(const Options& o, int listen, int target, double loss, int seed, double seconds)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            std::string exe = o.dir + "/bench_relay";
            std::string args[] = {std::to_string(listen), std::to_string(target), std::to_string(loss), "20",
                                  std::to_string(seed), std::to_string(seconds)};
            execl(exe.c_str(), exe.c_str(), args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                  args[4].c_str(), args[5].c_str(), (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it bind
    }
    // Waits for the relay's end and returns its counts line.
    std::string finish()
    {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(out, buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
        close(out);
        int status = 0;
        waitpid(pid, &status, 0);
        return text;
    }
};

struct Counts {
    double upBytes = 0, downBytes = 0, upGrams = 0, downGrams = 0;
};
Counts parseRelay(const std::string& line)
{
    Counts c;
    long long ug = 0, ub = 0, ud = 0, dg = 0, db = 0, dd = 0;
    if (std::sscanf(line.c_str(), "relay up: %lld datagrams %lld bytes (%lld dropped); down: %lld datagrams %lld bytes (%lld dropped)",
                    &ug, &ub, &ud, &dg, &db, &dd) == 6) {
        c.upBytes = double(ub);
        c.downBytes = double(db);
        c.upGrams = double(ug);
        c.downGrams = double(dg);
    }
    return c;
}

struct RunResult {
    bool ok = false;
    double p50 = -1, p90 = -1, p99 = -1, max = -1;
    int delivered = 0;
    bool inOrder = true;
    double connectMs = -1;
    Counts counts;
};

double pct(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

void service(NetInterface& a, NetInterface& b)
{
    a.checkIncomingPackets();
    a.processConnections();
    b.checkIncomingPackets();
    b.processConnections();
}

void napShort()
{
    timespec ts{0, 200000};
    nanosleep(&ts, nullptr);
}

// The match link: arranged, both ends in this process, the client sends the events.
RunResult runOurs(const Options& o, int listen, int target, int events, double timeLimitMs)
{
    RunResult r;
    NetInterface server(Address(("127.0.0.1:" + std::to_string(target)).c_str()));
    NetInterface client(Address("127.0.0.1:0"));
    if (!server.isValid() || !client.isValid())
        return r;
    Address relay(("127.0.0.1:" + std::to_string(listen)).c_str());
    Vector<Address> viaRelay;
    viaRelay.push_back(relay);
    U8 data[48];
    Random::read(data, sizeof data);
    Nonce a(data), b(data + 8);
    ByteBufferPtr secret = new ByteBuffer(data + 16, 32);
    RefPtr<LinkConnection> c = new LinkConnection, s = new LinkConnection;
    double start = nowMs();
    c->connectArranged(&client, viaRelay, a, b, secret, true);
    s->connectArranged(&server, viaRelay, a, b, secret, false);

    Receiver rx;
    rx.sent.assign(size_t(events), 0);
    gReceiver = &rx;
    int next = 0;
    double lastSend = 0;
    while (nowMs() - start < timeLimitMs && (events ? rx.expect < events : r.connectMs < 0) && !c->failed && !s->failed) {
        service(client, server);
        if (r.connectMs < 0 && c->established && s->established)
            r.connectMs = nowMs() - start;
        if (c->established && next < events && nowMs() - lastSend >= o.period) {
            rx.sent[size_t(next)] = nowMs();
            c->postNetEvent(new LinkEvent(U32(next)));
            client.processConnections();
            ++next;
            lastSend = nowMs();
        }
        napShort();
    }
    gReceiver = nullptr;
    std::sort(rx.latencies.begin(), rx.latencies.end());
    r.ok = r.connectMs >= 0;
    r.delivered = int(rx.latencies.size());
    r.inOrder = !rx.misordered;
    r.p50 = pct(rx.latencies, 0.5);
    r.p90 = pct(rx.latencies, 0.9);
    r.p99 = pct(rx.latencies, 0.99);
    r.max = rx.latencies.empty() ? -1 : rx.latencies.back();
    c->disconnect("");
    return r;
}

// The lobby link's handshake: direct, with key exchange and a puzzle of difficulty 2.
double connectDirect(int listen, int target, double timeLimitMs)
{
    NetInterface server(Address(("127.0.0.1:" + std::to_string(target)).c_str()));
    NetInterface client(Address("127.0.0.1:0"));
    server.setRequiresKeyExchange(true);
    server.setPrivateKey(new AsymmetricKey(20));
    server.setPuzzleDifficulty(2);
    RefPtr<LinkConnection> c = new LinkConnection;
    double start = nowMs();
    c->connect(&client, Address(("127.0.0.1:" + std::to_string(listen)).c_str()), true);
    while (nowMs() - start < timeLimitMs && !c->established && !c->failed) {
        service(client, server);
        napShort();
    }
    return c->established ? nowMs() - start : -1;
}

RunResult runEnet(const Options& o, int listen, int target)
{
    RunResult r;
    std::string cmd = o.dir + "/bench_enet " + std::to_string(target) + " " + std::to_string(listen) + " " +
                      std::to_string(o.events) + " " + std::to_string(int(o.period));
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char line[512] = {};
    std::string text;
    while (fgets(line, sizeof line, p))
        text += line;
    pclose(p);
    int delivered = 0, n = 0;
    char order[8] = {};
    if (std::sscanf(text.c_str(), "enet delivered %d/%d in order=%3s p50=%lfms p90=%lfms p99=%lfms max=%lfms", &delivered,
                    &n, order, &r.p50, &r.p90, &r.p99, &r.max) == 7) {
        r.ok = true;
        r.delivered = delivered;
        r.inOrder = !std::strcmp(order, "yes");
    }
    return r;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Summary {
    double p50, p90, p99, p99min, p99max, up, down;
    int worstDelivered;
    bool allInOrder;
};
Summary summarize(const std::vector<RunResult>& runs)
{
    std::vector<double> p50, p90, p99, up, down;
    Summary s{};
    s.worstDelivered = 1 << 30;
    s.allInOrder = true;
    for (const RunResult& r : runs) {
        p50.push_back(r.p50);
        p90.push_back(r.p90);
        p99.push_back(r.p99);
        up.push_back(r.counts.upBytes);
        down.push_back(r.counts.downBytes);
        s.worstDelivered = std::min(s.worstDelivered, r.delivered);
        s.allInOrder = s.allInOrder && r.inOrder;
    }
    s.p50 = median(p50);
    s.p90 = median(p90);
    s.p99 = median(p99);
    s.p99min = p99.empty() ? -1 : *std::min_element(p99.begin(), p99.end());
    s.p99max = p99.empty() ? -1 : *std::max_element(p99.begin(), p99.end());
    s.up = median(up);
    s.down = median(down);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        bool v = i + 1 < argc;
        if (!std::strcmp(argv[i], "--seeds") && v)
            o.seeds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--connects") && v)
            o.connects = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--connect-seed") && v)
            o.connectSeed = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--port") && v)
            o.port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-enet"))
            o.enet = false;
        else {
            std::fprintf(stderr, "usage: bench_peer_link [--seeds N] [--connects N] [--connect-seed S] [--port BASE] "
                                 "[--no-enet]\n");
            return 2;
        }
    }
    {
        std::string self = argv[0];
        size_t slash = self.rfind('/');
        o.dir = slash == std::string::npos ? "." : self.substr(0, slash);
    }
    if (access((o.dir + "/bench_relay").c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_peer_link: %s/bench_relay is missing\n", o.dir.c_str());
        return 1;
    }
    bool enet = o.enet && access((o.dir + "/bench_enet").c_str(), X_OK) == 0;
    const int listen = o.port, target = o.port + 1;
    const double relaySeconds = (o.events * o.period) / 1000.0 + 3.5;

    std::printf("peer link: %d guaranteed-ordered 64-byte events, one every %.0f ms, relay 20 ms (+0-2), seeds 1-%d\n",
                o.events, o.period, o.seeds);
    Summary ours[2], theirs[2];
    const double losses[2] = {0, 0.1};
    for (int l = 0; l < 2; ++l) {
        std::vector<RunResult> runs, enetRuns;
        for (int seed = 1; seed <= o.seeds; ++seed) {
            Relay relay;
            relay.start(o, listen, target, losses[l], seed, relaySeconds);
            RunResult r = runOurs(o, listen, target, o.events, (relaySeconds - 0.5) * 1000);
            r.counts = parseRelay(relay.finish());
            std::printf("  ours loss %2.0f%% seed %d: %d/%d in order=%s p50=%.1f p90=%.1f p99=%.1f max=%.1f ms, up %.1f KB "
                        "(%.0f dgrams), down %.1f KB (%.0f dgrams)\n",
                        losses[l] * 100, seed, r.delivered, o.events, r.inOrder ? "yes" : "no", r.p50, r.p90, r.p99, r.max,
                        r.counts.upBytes / 1000, r.counts.upGrams, r.counts.downBytes / 1000, r.counts.downGrams);
            std::fflush(stdout);
            runs.push_back(r);
            if (enet) {
                Relay er;
                er.start(o, listen, target, losses[l], seed, relaySeconds);
                RunResult e = runEnet(o, listen, target);
                e.counts = parseRelay(er.finish());
                std::printf("  enet loss %2.0f%% seed %d: %d/%d in order=%s p50=%.1f p90=%.1f p99=%.1f max=%.1f ms, up %.1f KB "
                            "(%.0f dgrams), down %.1f KB (%.0f dgrams)\n",
                            losses[l] * 100, seed, e.delivered, o.events, e.inOrder ? "yes" : "no", e.p50, e.p90, e.p99,
                            e.max, e.counts.upBytes / 1000, e.counts.upGrams, e.counts.downBytes / 1000,
                            e.counts.downGrams);
                std::fflush(stdout);
                enetRuns.push_back(e);
            }
        }
        ours[l] = summarize(runs);
        if (enet)
            theirs[l] = summarize(enetRuns);
    }

    // Connects at 10 % loss, several at once on their own ports, each in its own process.
    std::vector<double> arranged(size_t(o.connects), -1), direct(size_t(o.connects), -1);
    {
        // Other programs' sockets may hold a port of ours: such a block is passed over.
        auto portsFree = [](int first) {
            for (int port = first; port < first + 4; ++port)
                if (!Socket(Address(("127.0.0.1:" + std::to_string(port)).c_str())).isValid())
                    return false;
            return true;
        };
        std::vector<std::pair<pid_t, int>> children;
        for (int i = 0; i < o.connects; ++i) {
            int fds[2];
            if (pipe(fds) != 0)
                break;
            pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                int base = o.port + 10 + 4 * i;
                for (int tries = 0; tries < 4 && !portsFree(base); ++tries)
                    base += 4 * o.connects;
                Relay r1;
                r1.start(o, base, base + 1, 0.1, o.connectSeed + i, 5);
                double times[2];
                times[0] = runOurs(o, base, base + 1, 0, 4500).connectMs;
                r1.finish();
                Relay r2;
                r2.start(o, base + 2, base + 3, 0.1, o.connectSeed + 100 + i, 5);
                times[1] = connectDirect(base + 2, base + 3, 4500);
                r2.finish();
                if (write(fds[1], times, sizeof times) != ssize_t(sizeof times))
                    _exit(1);
                _exit(0);
            }
            close(fds[1]);
            children.push_back({pid, fds[0]});
        }
        for (size_t i = 0; i < children.size(); ++i) {
            double times[2] = {-1, -1};
            if (read(children[i].second, times, sizeof times) != ssize_t(sizeof times))
                times[0] = times[1] = -1;
            close(children[i].second);
            waitpid(children[i].first, nullptr, 0);
            arranged[i] = times[0];
            direct[i] = times[1];
        }
    }
    auto within2s = [](const std::vector<double>& v) {
        return int(std::count_if(v.begin(), v.end(), [](double x) { return x >= 0 && x <= 2000; }));
    };
    auto worst = [](const std::vector<double>& v) {
        double w = 0;
        for (double x : v) {
            if (x < 0)
                return std::string("not connected in 4.5 s");
            w = std::max(w, x);
        }
        return std::to_string(int(w)) + " ms";
    };

    std::printf("\n| figure | ours | goal | ENet |\n|---|---|---|---|\n");
    for (int l = 0; l < 2; ++l) {
        const Summary& s = ours[l];
        const Summary& e = theirs[l];
        std::printf("| %2.0f %% loss: p50 / p90 / p99 (ms) | %.1f / %.1f / %.1f (p99 %.0f-%.0f) | %s | ", losses[l] * 100,
                    s.p50, s.p90, s.p99, s.p99min, s.p99max, l == 0 ? "p50 <= 30" : "p99 <= 150");
        if (enet)
            std::printf("%.1f / %.1f / %.1f (p99 %.0f-%.0f) |\n", e.p50, e.p90, e.p99, e.p99min, e.p99max);
        else
            std::printf("- |\n");
        std::printf("| %2.0f %% loss: delivered in order (worst seed) | %d/%d %s | all | ", losses[l] * 100, s.worstDelivered,
                    o.events, s.allInOrder ? "in order" : "OUT OF ORDER");
        if (enet)
            std::printf("%d/%d %s |\n", e.worstDelivered, o.events, e.allInOrder ? "in order" : "OUT OF ORDER");
        else
            std::printf("- |\n");
        std::printf("| %2.0f %% loss: KB up + down (relay-counted) | %.1f + %.1f = %.1f", losses[l] * 100, s.up / 1000,
                    s.down / 1000, (s.up + s.down) / 1000);
        if (enet)
            std::printf(" (%.2fx ENet) | <= 0.8x ENet | %.1f + %.1f = %.1f |\n", (s.up + s.down) / (e.up + e.down), e.up / 1000,
                        e.down / 1000, (e.up + e.down) / 1000);
        else
            std::printf(" | <= 0.8x ENet | - |\n");
    }
    std::printf("| connect at 10 %% loss, arranged: within 2 s | %d of %d (worst %s) | all | - |\n", within2s(arranged),
                o.connects, worst(arranged).c_str());
    std::printf("| connect at 10 %% loss, direct with key exchange: within 2 s | %d of %d (worst %s) | all | - |\n",
                within2s(direct), o.connects, worst(direct).c_str());
    return 0;
}
