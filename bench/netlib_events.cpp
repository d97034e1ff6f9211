// links: korvana_netlib
// Ordered events through two interfaces on 127.0.0.1 with the library's simulated loss:
// events per second, bytes on the wire per event (both directions, acknowledgements
// included), and the median delivery latency of an ordered event. The library's clock is
// driven by the benchmark, 1 ms per pump, so rates and latencies are in simulated ms;
// events_per_s is real processing speed.

#include "netlib/TNL.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace TNL;

// Sends ordered remote calls from a client to a server interface in one process and reports
// throughput, wire bytes and latency. Link connects the pair, and its pump is what moves gNow, so
// simulated time stands still unless a loop pumps. Each call carries its posting time; the
// receiving connection counts it and stores the difference. ClockScope has to come before Link, so
// that the handshake and the closing of connections run on the same clock as the events.
static U32 gNow = 1000;

class BenchConnection : public EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(BenchConnection);
    TNL_DECLARE_RPC(rpcValue, (U32 n, U32 postedAt));

    U32 receivedCount = 0;
    std::vector<U32> latencies;
};

// The true lets the library create this class for an incoming connection, which is how the
// server's end comes to exist.
TNL_IMPLEMENT_NETCONNECTION(BenchConnection, NetClassGroupCommunity, true);

TNL_IMPLEMENT_RPC(BenchConnection, rpcValue, (U32 n, U32 postedAt), (n, postedAt), NetClassGroupCommunityMask,
                  RPCGuaranteedOrdered, RPCDirAny, 0)
{
    (void)n;
    ++receivedCount;
    // Both times come from the one clock: posted at 1500 and handled at 1514 stores 14. The
    // unsigned subtraction stays right even if gNow wraps between them.
    latencies.push_back(gNow - postedAt);
}

namespace {

class CountingInterface : public NetInterface {
public:
    CountingInterface() : NetInterface(Address("127.0.0.1:0")) {}
    U64 wireBytes = 0;

protected:
    NetError sendDatagram(const Address& to, const U8* data, U32 size) override
    {
        // Counts the datagram's own bytes, without IP and UDP headers, whatever the send then
        // returns.
        wireBytes += size;
        return NetInterface::sendDatagram(to, data, size);
    }
};

struct Link {
    CountingInterface server;
    CountingInterface client;
    // Declared after the interfaces, so this reference is released before they are destroyed.
    RefPtr<BenchConnection> conn = new BenchConnection;

    explicit Link(F32 loss)
    {
        server.setPuzzleDifficulty(0);
        server.setRequiresKeyExchange(true);
        conn->connect(&client, server.getBoundAddress(), true);
        // Waits for both ends, for at most 2000 pumps, which is 2 simulated seconds. On failure
        // serverConn() stays null, and the callers test for that.
        for (int i = 0; i < 2000 && !(conn->isEstablished() && serverConn()); ++i)
            pump();
        if (!serverConn())
            return;
        // Set after the handshake, so connecting is free of simulated loss, and on both ends, so
        // events and acknowledgements both suffer it. The 1 ms send period allows a packet per
        // pump.
        for (BenchConnection* c : {conn.getPointer(), serverConn()}) {
            c->setFixedRateParameters(1, 1, 65535, 65535);
            c->setSimulatedNetParams(loss, 10);
        }
    }
    ~Link()
    {
        client.closeAllConnections();
        server.closeAllConnections();
    }
    BenchConnection* serverConn()
    {
        auto& l = server.getConnectionList();
        return l.empty() ? nullptr : static_cast<BenchConnection*>(l[0].getPointer());
    }
    void pump()
    {
        // Both ends read before either one processes its connections, so what processConnections
        // sends is read in the next pump at the earliest.
        ++gNow;
        client.checkIncomingPackets();
        server.checkIncomingPackets();
        client.processConnections();
        server.processConnections();
    }
    U64 wireBytes() const { return server.wireBytes + client.wireBytes; }
};

struct ClockScope {
    ClockScope() { Platform::setRealMillisecondsSource([] { return gNow; }); }
    ~ClockScope() { Platform::setRealMillisecondsSource(nullptr); }
};

// Batches of 2000 ordered events posted at once: throughput and bytes per event.
void runThroughput(benchmark::State& state, F32 loss)
{
    ClockScope clock;
    Link link(loss);
    BenchConnection* s = link.serverConn();
    if (!s) {
        state.SkipWithError("no connection");
        return;
    }
    const U32 batch = 2000;
    U64 events = 0, simMs = 0;
    U64 bytesBefore = link.wireBytes();
    for (auto _ : state) {
        U32 start = gNow;
        // receivedCount runs on across iterations, so a batch is complete when the difference
        // reaches 2000.
        U32 before = s->receivedCount;
        for (U32 i = 0; i < batch; ++i)
            link.conn->rpcValue(i, gNow);
        while (s->receivedCount - before < batch)
            link.pump();
        events += batch;
        simMs += gNow - start;
        s->latencies.clear();
    }
    state.counters["events_per_s"] = benchmark::Counter(F64(events), benchmark::Counter::kIsRate);
    // Simulated rate: 2000 events in 50 ms give 40000 per second. The 1 stands in for a zero
    // divisor.
    state.counters["sim_events_per_s"] = F64(events) * 1000.0 / F64(simMs ? simMs : 1);
    state.counters["wire_bytes_per_event"] = F64(link.wireBytes() - bytesBefore) / F64(events ? events : 1);
}

// One ordered event every 20 ms under 10 % loss and 10 ms one-way delay: median and
// 90th-percentile time from posting to processing.
void runLatency(benchmark::State& state, F32 loss)
{
    ClockScope clock;
    Link link(loss);
    BenchConnection* s = link.serverConn();
    if (!s) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        for (U32 i = 0; i < 200; ++i) {
            link.conn->rpcValue(i, gNow);
            for (int t = 0; t < 20; ++t)
                link.pump();
        }
        // Drains the client's pending events before the next iteration, so that one round's
        // backlog does not delay the next.
        while (link.conn->getPendingEventCount())
            link.pump();
    }
    std::vector<U32> l = s->latencies;
    std::sort(l.begin(), l.end());
    // Takes the upper middle element without averaging. Three iterations of 200 events give 600
    // samples, so the indexes are 300 here and 540 for the 90th percentile.
    state.counters["median_latency_ms"] = l.empty() ? 0 : F64(l[l.size() / 2]);
    state.counters["p90_latency_ms"] = l.empty() ? 0 : F64(l[l.size() * 9 / 10]);
}

void BM_OrderedEvents_NoLoss(benchmark::State& state) { runThroughput(state, 0.0f); }
void BM_OrderedEvents_TenPercentLoss(benchmark::State& state) { runThroughput(state, 0.1f); }
void BM_OrderedLatency_TenPercentLoss(benchmark::State& state) { runLatency(state, 0.1f); }

} // namespace

BENCHMARK(BM_OrderedEvents_NoLoss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedEvents_TenPercentLoss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedLatency_TenPercentLoss)->Unit(benchmark::kMillisecond)->Iterations(3);
