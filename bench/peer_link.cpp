// links: korvana_netlib korvana_match
// The peer link through the lossy relay (../shared/bench/relay.cpp), beside ENet 1.3 under
// the same relay. Our side is the match link as the game sets it up: arranged from 48 bytes
// of arrangement data, sealed, one packet every 33 ms and 20000 B/s each way, keep-alive
// 5000 ms x 6. A client sends N guaranteed-ordered 64-byte events, one every PERIOD ms,
// through a relay that holds every datagram 20 ms (+0-2 ms) and drops LOSS of them; both
// ends run in this process on one clock, serviced every 0.2 ms, as the ENet side does. ENet
// runs at the same moment through a relay of its own (other ports), so that a swing of the
// machine's load hits both.
// Streams: 500 events one every 20 ms at 0 % and 10 % loss; sparse: 100 events one every
// 300 ms at 10 % loss. Printed per seed: p50/p90/p99/largest one-way latency, delivered in
// order, and the bytes the relay counted each way (IP and UDP headers included); then the
// figures beside their goals. Then a match: two peers' traffic (15 control events a second
// each way, a ball event about once a second from alternating sides, the game's own event
// classes) through a relay holding 100 ms each way and dropping 5 %: the extra delay of each
// ball event over the relay's 100 ms. Last, the time to connect through the relay at 10 %
// loss, arranged (the match link) and direct with key exchange (the lobby link), N of each at
// once, every one on its own relay seeded CONNECT_SEED + i (arranged) and CONNECT_SEED + 100 + i
// (direct); goal: every one within 2 s. --seeds 0 measures only the connects.
//
// bench_peer_link [--seeds N] [--connects N] [--connect-seed S] [--port BASE] [--no-enet]
//                 [--only stream|sparse|match|connect]
// The relay and the ENet reference are built beside this program (bench_relay, bench_enet).

#include "match/GameEventsNet.h"
#include "netlib/TNL.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace TNL;

namespace {

using Clock = std::chrono::steady_clock;
// Milliseconds on the monotonic clock, so setting the wall clock during a run cannot bend a
// latency. The origin is arbitrary: only the difference of two readings means anything.
double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// What one run of runOurs() collects. sent is indexed by event id and holds send times, latencies
// grows in order of arrival, and expect is one past the id that arrived last, which is also how
// runOurs() knows that the stream is complete.
struct Receiver {
    std::vector<double> sent, latencies;
    int expect = 0;
    bool misordered = false;
};
// process() is handed nothing but the connection, so the run's results reach it through this
// pointer. runOurs() points it at a local object and has to clear it before that object goes;
// while it is null, arriving events are ignored.
Receiver* gReceiver = nullptr;

// The measured payload: the event id in the first four bytes and zeros behind it, sent raw as 64
// bytes. TNL creates the receiving copy with the default constructor, which leaves bytes unset
// until unpack() fills them.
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
        // The id comes off the wire and is used as an index into sent, so it is checked against
        // the size of the run first.
        std::memcpy(&id, bytes, 4);
        if (id < 0 || id >= int(gReceiver->sent.size()))
            return;
        // A gap shows when the next event arrives: with expect at 3, the arrival of id 5 sets
        // misordered and moves expect to 6. A repeated id is caught in the same way. Events
        // missing at the very end set no flag and show only as a low delivered count.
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
        // The rate limits work together: 20000 B/s over a 33 ms period is about 660 bytes a
        // packet, room for several 64-byte events. Changing either one changes how events queue up
        // behind a lost packet, and so the latencies.
        setPingTimeouts(5000, 6);
        setFixedRateParameters(33, 33, 20000, 20000);
    }
    void onConnectionEstablished() override { established = true; }
    void onConnectTerminated(TerminationReason, const char*) override { failed = true; }
    void onConnectionTerminated(TerminationReason, const char*) override { failed = true; }
    // The callbacks only set these flags. The service loops poll them and decide when to stop, so
    // no connection is torn down from inside its own callback.
    bool established = false;
    bool failed = false;
};
// The last argument lets a remote host cause a connection of this class to be created.
// connectDirect() depends on it: it makes only the client's object and leaves the server's to TNL.
TNL_IMPLEMENT_NETCONNECTION(LinkConnection, NetClassGroupGame, true);

// One set of run parameters. main() copies it for the stream and sparse parts and changes events
// and period in the copy. dir is the folder in which the relay and the ENet reference are looked
// up.
struct Options {
    int seeds = 9;
    int connects = 30;
    int connectSeed = 100;
    int port = 21500;
    int events = 500;
    double period = 20;
    bool enet = true;
    std::string only;
    std::string dir;
};

// A relay process and the read end of a pipe from its standard output. Call start() once and then
// finish() once: finish() is what closes the pipe and reaps the child.
struct Relay {
    pid_t pid = -1;
    int out = -1;
    void start(const Options& o, int listen, int target, double loss, int seed, double seconds, int delayMs = 20)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            // The relay prints its counts to standard output, so descriptor 1 becomes the pipe's
            // write end before exec.
            dup2(fds[1], 1);
            close(fds[0]);
            std::string exe = o.dir + "/bench_relay";
            std::string args[] = {std::to_string(listen), std::to_string(target), std::to_string(loss), std::to_string(delayMs),
                                  std::to_string(seed), std::to_string(seconds)};
            execl(exe.c_str(), exe.c_str(), args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                  args[4].c_str(), args[5].c_str(), (char*)nullptr);
            // Reached only when exec failed. _exit leaves without flushing the stdio buffers
            // copied from the parent, which would otherwise print their text twice.
            _exit(127);
        }
        // The parent has to drop its own copy of the write end, or the read loop in finish() would
        // never see end of file.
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
        // Reads until the relay closes its output, so this blocks for as long as the relay runs.
        // Draining the pipe before waitpid also means that the relay cannot hang on a full pipe
        // while the parent waits for its exit.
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
// Every one of the six numbers must match, the dropped counts included, although those are not
// passed on. For any other text, such as the empty output of a relay that did not start, the
// counts stay zero.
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

// The outcome of one run on one link. A time of -1 means that it was not measured: no connection,
// or no event delivered.
struct RunResult {
    bool ok = false;
    double p50 = -1, p90 = -1, p99 = -1, max = -1;
    int delivered = 0;
    bool inOrder = true;
    double connectMs = -1;
    Counts counts;
};

// Takes the value at index floor(p * n), without interpolation, so the input must be sorted in
// ascending order. With 500 latencies, p = 0.9 gives index 450, the 451st smallest. The min keeps
// p = 1 on the last element.
double pct(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

// One turn for both ends on the calling thread: packets are read first, so that what they cause
// can be sent in the same turn. Nothing moves on either link unless this is called, so every wait
// loop has to call it.
void service(NetInterface& a, NetInterface& b)
{
    a.checkIncomingPackets();
    a.processConnections();
    b.checkIncomingPackets();
    b.processConnections();
}

// Sleeps 0.2 ms between turns. This leaves the processor to the relay processes, and it is also
// the grain of the measurement: an arrival may be noticed about that much late.
void napShort()
{
    timespec ts{0, 200000};
    nanosleep(&ts, nullptr);
}

// The match link: arranged, both ends in this process, the client sends the events.
RunResult runOurs(const Options& o, int listen, int target, int events, double timeLimitMs)
{
    RunResult r;
    // The server binds the port to which the relay forwards, while the client takes any free port.
    // The client is given only the relay's address, so its traffic has to pass through the relay.
    NetInterface server(Address(("127.0.0.1:" + std::to_string(target)).c_str()));
    NetInterface client(Address("127.0.0.1:0"));
    if (!server.isValid() || !client.isValid())
        return r;
    Address relay(("127.0.0.1:" + std::to_string(listen)).c_str());
    Vector<Address> viaRelay;
    viaRelay.push_back(relay);
    U8 data[48];
    Random::read(data, sizeof data);
    // The 48 random bytes split into two 8-byte nonces and a 32-byte shared secret. Both ends must
    // get the same three values in the same order, or the arranged handshake cannot match them up.
    Nonce a(data), b(data + 8);
    ByteBufferPtr secret = new ByteBuffer(data + 16, 32);
    RefPtr<LinkConnection> c = new LinkConnection, s = new LinkConnection;
    double start = nowMs();
    // The final argument names the initiator: exactly one of the two ends passes true.
    c->connectArranged(&client, viaRelay, a, b, secret, true);
    s->connectArranged(&server, viaRelay, a, b, secret, false);

    Receiver rx;
    rx.sent.assign(size_t(events), 0);
    gReceiver = &rx;
    int next = 0;
    double lastSend = 0;
    // With events at 0 the loop measures the connection alone and ends as soon as both ends are
    // established; main() uses it that way for the connect figures. Otherwise it runs until the
    // last event has arrived. A failed end or the time limit stops both kinds.
    while (nowMs() - start < timeLimitMs && (events ? rx.expect < events : r.connectMs < 0) && !c->failed && !s->failed) {
        service(client, server);
        if (r.connectMs < 0 && c->established && s->established)
            r.connectMs = nowMs() - start;
        // lastSend starts at 0, so the first event goes out as soon as the client is established.
        // Later ones are timed from the previous actual send, so the gap is at least the period
        // and a late turn causes no burst.
        if (c->established && next < events && nowMs() - lastSend >= o.period) {
            // Stamped before the event is posted, so time spent queued behind the packet rate
            // limit counts as latency.
            rx.sent[size_t(next)] = nowMs();
            c->postNetEvent(new LinkEvent(U32(next)));
            // Gives the link a chance to send the new event now, not after the next nap.
            client.processConnections();
            ++next;
            lastSend = nowMs();
        }
        napShort();
    }
    // rx is about to go out of scope, and an event processed later must not write into it.
    gReceiver = nullptr;
    std::sort(rx.latencies.begin(), rx.latencies.end());
    // ok says only that the link came up. Whether everything arrived is read from delivered and
    // inOrder.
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
    // The key is generated before the clock starts, so the figure covers the handshake and not the
    // making of the server's key.
    server.setPrivateKey(new AsymmetricKey(20));
    server.setPuzzleDifficulty(2);
    RefPtr<LinkConnection> c = new LinkConnection;
    double start = nowMs();
    // The true asks for a key exchange, matching what the server requires above. Only the client's
    // state is watched: the time ends when the client counts itself established.
    c->connect(&client, Address(("127.0.0.1:" + std::to_string(listen)).c_str()), true);
    while (nowMs() - start < timeLimitMs && !c->established && !c->failed) {
        service(client, server);
        napShort();
    }
    return c->established ? nowMs() - start : -1;
}

// Starts the ENet reference; finishEnet reads its result.
FILE* startEnet(const Options& o, int listen, int target)
{
    std::string cmd = o.dir + "/bench_enet " + std::to_string(target) + " " + std::to_string(listen) + " " +
                      std::to_string(o.events) + " " + std::to_string(int(o.period));
    // popen returns at once, so the ENet run goes on in its own process while runOurs() is busy
    // here. Its output waits in the pipe until finishEnet() reads it.
    return popen(cmd.c_str(), "r");
}

RunResult finishEnet(FILE* p)
{
    RunResult r;
    if (!p)
        return r;
    char line[512] = {};
    std::string text;
    while (fgets(line, sizeof line, p))
        text += line;
    pclose(p);
    int delivered = 0, n = 0;
    char order[8] = {};
    // The run counts as ok only if all seven fields are read. The width in %3s keeps the order
    // word within its 8-byte buffer.
    if (std::sscanf(text.c_str(), "enet delivered %d/%d in order=%3s p50=%lfms p90=%lfms p99=%lfms max=%lfms", &delivered,
                    &n, order, &r.p50, &r.p90, &r.p99, &r.max) == 7) {
        r.ok = true;
        r.delivered = delivered;
        r.inOrder = !std::strcmp(order, "yes");
    }
    return r;
}

// Works on a copy, so the caller's order is kept. An even count averages the middle two: 10, 20,
// 30, 40 gives 25. Returns -1 when empty.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct SeedPair {
    RunResult ours, enet;
};

// Figures over all seeds of one series. The plain percentiles are medians of the per-seed
// percentiles, not percentiles of the pooled events; the min and max fields give the spread
// between seeds.
struct Summary {
    double p50, p90, p99, p90min, p90max, p99min, p99max, maxMedian, maxWorst, up, down;
    int worstDelivered;
    bool allInOrder;
};
Summary summarize(const std::vector<SeedPair>& pairs, bool enetSide)
{
    std::vector<double> p50, p90, p99, max, up, down;
    Summary s{};
    // A start value above any real count, so that the first seed replaces it.
    s.worstDelivered = 1 << 30;
    s.allInOrder = true;
    for (const SeedPair& pair : pairs) {
        const RunResult& r = enetSide ? pair.enet : pair.ours;
        p50.push_back(r.p50);
        p90.push_back(r.p90);
        p99.push_back(r.p99);
        max.push_back(r.max);
        up.push_back(r.counts.upBytes);
        down.push_back(r.counts.downBytes);
        s.worstDelivered = std::min(s.worstDelivered, r.delivered);
        s.allInOrder = s.allInOrder && r.inOrder;
    }
    auto lo = [](const std::vector<double>& v) { return v.empty() ? -1 : *std::min_element(v.begin(), v.end()); };
    auto hi = [](const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); };
    s.p50 = median(p50);
    s.p90 = median(p90);
    s.p99 = median(p99);
    s.p90min = lo(p90);
    s.p90max = hi(p90);
    s.p99min = lo(p99);
    s.p99max = hi(p99);
    s.maxMedian = median(max);
    s.maxWorst = hi(max);
    s.up = median(up);
    s.down = median(down);
    return s;
}

void printRun(const char* who, double loss, int seed, int events, const RunResult& r)
{
    std::printf("  %s loss %2.0f%% seed %d: %d/%d in order=%s p50=%.1f p90=%.1f p99=%.1f max=%.1f ms, up %.1f KB "
                "(%.0f dgrams), down %.1f KB (%.0f dgrams)\n",
                who, loss * 100, seed, r.delivered, events, r.inOrder ? "yes" : "no", r.p50, r.p90, r.p99, r.max,
                r.counts.upBytes / 1000, r.counts.upGrams, r.counts.downBytes / 1000, r.counts.downGrams);
}

// One run per seed: our link and ENet at the same moment, each through its own relay.
std::vector<SeedPair> runSeries(const Options& o, double loss, int seeds, bool enet)
{
    std::vector<SeedPair> runs;
    // The relay gets the length of the stream plus 3.5 s for connecting and late resends: 500
    // events at 20 ms give 13.5 s. Our run is stopped half a second earlier, at 13.0 s, so that it
    // does not outlast its relay.
    const double relaySeconds = (o.events * o.period) / 1000.0 + 3.5;
    for (int seed = 1; seed <= seeds; ++seed) {
        SeedPair pair;
        Relay relay, enetRelay;
        // Four ports in a row: the relay's listening port and the server behind it, first for our
        // link and then for ENet. Both relays get the same loss and seed.
        relay.start(o, o.port, o.port + 1, loss, seed, relaySeconds);
        FILE* enetRun = nullptr;
        if (enet) {
            enetRelay.start(o, o.port + 2, o.port + 3, loss, seed, relaySeconds);
            enetRun = startEnet(o, o.port + 2, o.port + 3);
        }
        pair.ours = runOurs(o, o.port, o.port + 1, o.events, (relaySeconds - 0.5) * 1000);
        // finish() blocks until the relay has ended, so it must come after runOurs(): nothing
        // would service our link while it waits.
        pair.ours.counts = parseRelay(relay.finish());
        if (enet) {
            pair.enet = finishEnet(enetRun);
            pair.enet.counts = parseRelay(enetRelay.finish());
        }
        printRun("ours", loss, seed, o.events, pair.ours);
        if (enet)
            printRun("enet", loss, seed, o.events, pair.enet);
        std::fflush(stdout);
        runs.push_back(pair);
    }
    return runs;
}

// Closes a table row whose earlier cells are already printed, so the format has to end with the
// bar and newline. Without ENet the cell is a dash and the arguments go unused.
template <class... A>
void printEnet(bool enet, const char* format, A... args)
{
    if (enet)
        std::printf(format, args...);
    else
        std::printf("- |\n");
}

void printBytes(bool enet, const char* mode, double loss, const Summary& s, const Summary& e, double goal)
{
    std::printf("| %s %2.0f %% loss: KB up + down (relay-counted, median of seeds) | %.1f + %.1f = %.1f", mode, loss * 100,
                s.up / 1000, s.down / 1000, (s.up + s.down) / 1000);
    if (enet) {
        // Both directions are summed before dividing. Ours at 40 + 20 KB against 50 + 30 KB gives
        // 0.75, which meets a goal of 0.8.
        double ratio = (s.up + s.down) / (e.up + e.down);
        std::printf(" (%.2fx ENet) | <= %.1fx ENet: %s | %.1f + %.1f = %.1f |\n", ratio, goal, ratio <= goal ? "met" : "MISSED",
                    e.up / 1000, e.down / 1000, (e.up + e.down) / 1000);
    } else {
        std::printf(" | <= %.1fx ENet | - |\n", goal);
    }
}

// The match: both ends send the game's control events 15 times a second, and a ball event
// (a strike) about once a second from alternating sides. The sink takes the ball events as
// the game would and notes how long past the relay's delay each came.
class BallDelaySink : public RemoteEventSink {
public:
    EventConnection* client = nullptr;
    // Send times of ball events still under way, one queue for each sending end. Events on a link
    // arrive in the order sent, so each arrival belongs to the front entry.
    std::deque<double> sentByServer, sentByClient;
    std::vector<double> extra;
    double delayMs = 100;
    bool inOrder = true;
    void onRemoteBallEvent(EventConnection* from, const BallEvent&) override
    {
        // The event is reported with the connection that received it, so one arriving at the
        // client was sent by the server. An event sent at 1000 ms and received at 1125 ms over a
        // 100 ms relay adds 25 to extra.
        std::deque<double>& sent = from == client ? sentByServer : sentByClient;
        if (sent.empty()) {
            inOrder = false;
            return;
        }
        extra.push_back(nowMs() - sent.front() - delayMs);
        sent.pop_front();
    }
    void onRemoteControlEvent(EventConnection*, const ControlEvent&) override {}
};

struct MatchResult {
    std::vector<double> extra;
    double median = -1, worst = -1;
    bool inOrder = true;
};

// One match on its own relay; the ball events' extra delays, -1 first when it failed.
std::vector<double> runMatch(const Options& o, int listen, int target, int seed, double seconds)
{
    const int delayMs = 100;
    Relay relay;
    relay.start(o, listen, target, 0.05, seed, seconds + 3, delayMs);
    std::vector<double> result;
    {
        // This block ends before relay.finish(), so both connections and their sockets are gone by
        // the time that call waits for the relay.
        NetInterface server(Address(("127.0.0.1:" + std::to_string(target)).c_str()));
        NetInterface client(Address("127.0.0.1:0"));
        Vector<Address> viaRelay;
        viaRelay.push_back(Address(("127.0.0.1:" + std::to_string(listen)).c_str()));
        U8 data[48];
        Random::read(data, sizeof data);
        Nonce a(data), b(data + 8);
        ByteBufferPtr secret = new ByteBuffer(data + 16, 32);
        RefPtr<LinkConnection> c = new LinkConnection, s = new LinkConnection;
        c->connectArranged(&client, viaRelay, a, b, secret, true);
        s->connectArranged(&server, viaRelay, a, b, secret, false);
        BallDelaySink sink;
        sink.client = c.getPointer();
        sink.delayMs = delayMs;
        // The sink is set for the whole process and is a local object here, so it is taken out
        // again before the block ends.
        SetRemoteEventSink(&sink);
        double start = nowMs();
        while (nowMs() - start < 5000 && !(c->established && s->established) && !c->failed && !s->failed) {
            service(client, server);
            napShort();
        }
        if (c->established && s->established) {
            // Seeded from the run's seed, so the gaps between ball events are drawn from the same
            // sequence each time that seed is run.
            std::mt19937 rng{U32(seed)};
            std::uniform_real_distribution<double> jitter(-250, 250);
            double begin = nowMs(), nextControl = begin, nextBall = begin + 1000;
            U32 tick = 0;
            bool fromClient = true;
            while (nowMs() - begin < seconds * 1000 && !c->failed && !s->failed) {
                service(client, server);
                double now = nowMs();
                if (now >= nextControl) {
                    ControlEvent ce(EventTime(1, tick));
                    ce.type = ControlEventType::Move;
                    c->postNetEvent(new NetControlEvent(ce));
                    s->postNetEvent(new NetControlEvent(ce));
                    // Advances from the planned time and not from now, so a late turn is caught up
                    // and the average stays at 15 a second, one every 66.7 ms.
                    nextControl += 1000.0 / 15;
                }
                if (now >= nextBall) {
                    BallEvent be(EventTime(1, tick));
                    be.type = BallEventType::Strike;
                    be.velocity = gfx::Vec3(1, 2, 3);
                    LinkConnection* from = fromClient ? c.getPointer() : s.getPointer();
                    (fromClient ? sink.sentByClient : sink.sentByServer).push_back(now);
                    from->postNetEvent(new NetBallEvent(be));
                    fromClient = !fromClient;
                    // The gap varies between 750 and 1250 ms, so ball events do not keep a fixed
                    // position relative to the control events or the packet period.
                    nextBall += 1000 + jitter(rng);
                }
                ++tick;
                client.processConnections();
                server.processConnections();
                napShort();
            }
            // The last ones in flight.
            double end = nowMs();
            while (nowMs() - end < 2000 && (!sink.sentByClient.empty() || !sink.sentByServer.empty())) {
                service(client, server);
                napShort();
            }
            // The marker goes in ahead of the delays because runMatches() looks only at the first
            // element: -2 for a match with lost events, -1 for one that never connected.
            if (!sink.inOrder || !sink.sentByClient.empty() || !sink.sentByServer.empty())
                result.push_back(-2); // lost or out of order
            result.insert(result.end(), sink.extra.begin(), sink.extra.end());
        } else {
            result.push_back(-1);
        }
        SetRemoteEventSink(nullptr);
        c->disconnect("");
    }
    relay.finish();
    return result;
}

// Matches for seeds 1-N at once, each in its own process on its own ports.
MatchResult runMatches(const Options& o, int seeds)
{
    const double seconds = 30;
    std::printf("match: 15 control events a second each way, a ball event about once a second, relay 100 ms (+0-2) "
                "each way, 5 %% loss, %.0f s, seeds 1-%d\n",
                seconds, seeds);
    std::fflush(stdout);
    std::vector<std::pair<pid_t, int>> children;
    for (int seed = 1; seed <= seeds; ++seed) {
        int fds[2];
        if (pipe(fds) != 0)
            break;
        // A process for each match, since the event sink is shared by a whole process and two
        // matches in one would mix their ball events.
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Clear of the four stream ports: with the base at 21500, seed 1 gets 21604 and 21605,
            // and seed 6 gets 21624 and 21625.
            int base = o.port + 100 + 4 * seed;
            std::vector<double> extra = runMatch(o, base, base + 1, seed, seconds);
            // The result crosses the pipe as a count followed by raw doubles, which the same
            // program reads back on the other side.
            U32 n = U32(extra.size());
            if (write(fds[1], &n, sizeof n) != ssize_t(sizeof n) ||
                write(fds[1], extra.data(), n * sizeof(double)) != ssize_t(n * sizeof(double)))
                _exit(1);
            _exit(0);
        }
        close(fds[1]);
        children.push_back({pid, fds[0]});
    }
    MatchResult m;
    for (size_t i = 0; i < children.size(); ++i) {
        U32 n = 0;
        std::vector<double> extra;
        // If the count is missing or implausibly large, extra stays empty and the match is
        // reported as not connected.
        if (read(children[i].second, &n, sizeof n) == ssize_t(sizeof n) && n < 100000) {
            extra.resize(n);
            size_t got = 0;
            // A pipe may hand over less than was asked for, so reading goes on until all the
            // doubles are in or the child has closed its end.
            while (got < n * sizeof(double)) {
                ssize_t k = read(children[i].second, reinterpret_cast<char*>(extra.data()) + got, n * sizeof(double) - got);
                if (k <= 0)
                    break;
                got += size_t(k);
            }
            extra.resize(got / sizeof(double));
        }
        close(children[i].second);
        waitpid(children[i].first, nullptr, 0);
        // Decodes the marker: {-2, 12, 30} is a connected match that is not whole. The marker is
        // erased and the two delays still count in the pooled figures.
        bool ok = !extra.empty() && extra.front() != -1;
        bool whole = ok && extra.front() != -2;
        if (ok && !whole)
            extra.erase(extra.begin());
        m.inOrder = m.inOrder && whole;
        std::vector<double> sorted = extra;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  match seed %zu: %s, %zu ball events, extra delay median %.1f worst %.1f ms\n", i + 1,
                    !ok ? "NOT CONNECTED" : (whole ? "all in order" : "LOST OR OUT OF ORDER"), sorted.size(),
                    ok ? median(sorted) : -1, ok && !sorted.empty() ? sorted.back() : -1);
        if (ok)
            m.extra.insert(m.extra.end(), extra.begin(), extra.end());
    }
    std::sort(m.extra.begin(), m.extra.end());
    m.median = median(m.extra);
    m.worst = m.extra.empty() ? -1 : m.extra.back();
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        // True when another argument follows. An option that needs a value but stands last matches
        // no branch and ends in the usage text.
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
        else if (!std::strcmp(argv[i], "--only") && v)
            o.only = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_peer_link [--seeds N] [--connects N] [--connect-seed S] [--port BASE] "
                                 "[--no-enet] [--only stream|sparse|match|connect]\n");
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
    // The relay is required, but ENet is optional: without its program the runs go ahead and its
    // column shows dashes.
    bool enet = o.enet && access((o.dir + "/bench_enet").c_str(), X_OK) == 0;
    // The connects have no wanted() test of their own. Choosing another part sets their number to
    // zero, which leaves the loops below with nothing to do.
    if (!o.only.empty() && o.only != "connect")
        o.connects = 0;
    auto wanted = [&](const char* part) { return o.only.empty() || o.only == part; };

    Options stream = o, sparse = o;
    sparse.events = 100;
    sparse.period = 300;
    // A sparse run keeps its relay for 33.5 s per seed, so six seeds already take well over three
    // minutes.
    const int sparseSeeds = std::min(o.seeds, 6);
    std::vector<SeedPair> streamRuns[2], sparseRuns;
    const double losses[2] = {0, 0.1};
    if (wanted("stream")) {
        std::printf("peer link: %d guaranteed-ordered 64-byte events, one every %.0f ms, relay 20 ms (+0-2), seeds 1-%d\n",
                    stream.events, stream.period, o.seeds);
        for (int l = 0; l < 2; ++l)
            streamRuns[l] = runSeries(stream, losses[l], o.seeds, enet);
    }
    if (wanted("sparse")) {
        std::printf("sparse: %d events, one every %.0f ms, relay 20 ms (+0-2), 10 %% loss, seeds 1-%d\n", sparse.events,
                    sparse.period, sparseSeeds);
        sparseRuns = runSeries(sparse, 0.1, sparseSeeds, enet);
    }
    MatchResult match;
    if (wanted("match"))
        match = runMatches(o, std::min(o.seeds, 6));

    // Connects at 10 % loss, several at once on their own ports, each in its own process.
    std::vector<double> arranged(size_t(o.connects), -1), direct(size_t(o.connects), -1);
    {
        // Other programs' sockets may hold a port of ours: such a block is passed over.
        auto portsFree = [](int first) {
            // Tests each port of the block by binding a socket to it; the temporary socket is
            // closed again straight away.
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
                // Moves on by the width of all the blocks together, 120 ports for 30 connects.
                // Child i therefore keeps its own offset and cannot land on a block that another
                // child moves to.
                for (int tries = 0; tries < 4 && !portsFree(base); ++tries)
                    base += 4 * o.connects;
                Relay r1;
                r1.start(o, base, base + 1, 0.1, o.connectSeed + i, 5);
                double times[2];
                // Zero events: only the connect time is wanted. The 4.5 s limit ends the attempt
                // before the relay's 5 s are up.
                times[0] = runOurs(o, base, base + 1, 0, 4500).connectMs;
                r1.finish();
                Relay r2;
                r2.start(o, base + 2, base + 3, 0.1, o.connectSeed + 100 + i, 5);
                // The direct connect follows the arranged one, on the block's other two ports and
                // through a second relay with its own seed.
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
            // One read is enough here, unlike for the matches: a 16-byte write to a pipe arrives
            // in one piece. Anything else means that the child failed, and both connects count as
            // not made.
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
    // A single failed connect outweighs every time: 300, 1200 and -1 give the text, not 1200 ms.
    // The 4.5 s in it is the limit passed to both connect runs above and has to change with it.
    auto worst = [](const std::vector<double>& v) {
        double w = 0;
        for (double x : v) {
            if (x < 0)
                return std::string("not connected in 4.5 s");
            w = std::max(w, x);
        }
        return std::to_string(int(w)) + " ms";
    };

    // The rows below are printed in pieces: the first printf leaves the row open after the goal,
    // and printEnet() or printBytes() adds the last cell.
    std::printf("\n| figure | ours | goal | ENet |\n|---|---|---|---|\n");
    if (wanted("stream")) {
        for (int l = 0; l < 2; ++l) {
            const std::vector<SeedPair>& runs = streamRuns[l];
            Summary s = summarize(runs, false), e = summarize(runs, true);
            std::printf("| stream %2.0f %% loss: p50 / p90 / p99 / largest, median of seeds (ms) | %.1f / %.1f / %.1f / %.1f | %s | ",
                        losses[l] * 100, s.p50, s.p90, s.p99, s.maxMedian, l == 0 ? "p50 <= 30" : "-");
            printEnet(enet, "%.1f / %.1f / %.1f / %.1f |\n", e.p50, e.p90, e.p99, e.maxMedian);
            if (l == 1) {
                std::printf("| stream 10 %% loss: p99, worst seed (ms) | %.1f (seeds %.0f-%.0f) | <= 150 every seed: %s | ", s.p99max,
                            s.p99min, s.p99max, s.p99max <= 150 ? "met" : "MISSED");
                printEnet(enet, "%.1f (seeds %.0f-%.0f) |\n", e.p99max, e.p99min, e.p99max);
                std::printf("| stream 10 %% loss: largest latency of any event in any seed (ms) | %.1f | <= 300: %s | ", s.maxWorst,
                            s.maxWorst <= 300 ? "met" : "MISSED");
                printEnet(enet, "%.1f |\n", e.maxWorst);
            }
            std::printf("| stream %2.0f %% loss: delivered in order (worst seed) | %d/%d %s | all | ", losses[l] * 100,
                        s.worstDelivered, stream.events, s.allInOrder ? "in order" : "OUT OF ORDER");
            printEnet(enet, "%d/%d %s |\n", e.worstDelivered, stream.events, e.allInOrder ? "in order" : "OUT OF ORDER");
            printBytes(enet, "stream", losses[l], s, e, 0.8);
        }
    }
    if (wanted("sparse")) {
        Summary s = summarize(sparseRuns, false), e = summarize(sparseRuns, true);
        int p90Met = 0;
        for (const SeedPair& r : sparseRuns)
            p90Met += r.ours.p90 <= r.enet.p90 ? 1 : 0;
        std::printf("| sparse 10 %% loss: p50 / p90 / p99, median of seeds (ms) | %.1f / %.1f / %.1f | - | ", s.p50, s.p90, s.p99);
        printEnet(enet, "%.1f / %.1f / %.1f |\n", e.p50, e.p90, e.p99);
        std::printf("| sparse 10 %% loss: p90, seeds (ms) | %.0f-%.0f | <= ENet's in the same run: %d of %d seeds | ", s.p90min,
                    s.p90max, p90Met, int(sparseRuns.size()));
        printEnet(enet, "%.0f-%.0f |\n", e.p90min, e.p90max);
        std::printf("| sparse 10 %% loss: p99, worst seed (ms) | %.1f (seeds %.0f-%.0f) | <= 250: %s | ", s.p99max, s.p99min,
                    s.p99max, s.p99max <= 250 ? "met" : "MISSED");
        printEnet(enet, "%.1f (seeds %.0f-%.0f) |\n", e.p99max, e.p99min, e.p99max);
        std::printf("| sparse 10 %% loss: delivered in order (worst seed) | %d/%d %s | all | ", s.worstDelivered, sparse.events,
                    s.allInOrder ? "in order" : "OUT OF ORDER");
        printEnet(enet, "%d/%d %s |\n", e.worstDelivered, sparse.events, e.allInOrder ? "in order" : "OUT OF ORDER");
        printBytes(enet, "sparse", 0.1, s, e, 1.0);
    }
    if (wanted("match")) {
        std::printf("| match, 100 ms each way, 5 %% loss: ball event's extra delay, median / worst (ms; %d events, %s) | %.1f / "
                    "%.1f | worst <= 150: %s | - |\n",
                    int(match.extra.size()), match.inOrder ? "in order" : "OUT OF ORDER", match.median, match.worst,
                    match.worst <= 150 ? "met" : "MISSED");
    }
    // These two rows are printed whichever part was chosen; when the connects were left out they
    // read 0 of 0.
    std::printf("| connect at 10 %% loss, arranged: within 2 s | %d of %d (worst %s) | all | - |\n", within2s(arranged),
                o.connects, worst(arranged).c_str());
    std::printf("| connect at 10 %% loss, direct with key exchange: within 2 s | %d of %d (worst %s) | all | - |\n",
                within2s(direct), o.connects, worst(direct).c_str());
    return 0;
}
