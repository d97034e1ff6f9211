// korvana-lobbyd-burst: a thousand clients connect to the test lobby server in one burst,
// each with its own socket as separate programs would have, and log in; then they all log
// out. It starts the server itself (korvana-lobbyd from the same build) and prints how many
// got in, how long that took, and the server's resident memory at start, with everyone in,
// and after they left. Exit status 0 only when every client logged in (a client refused by
// the server's connect-flood guard tries again, four attempts in all) and the server's
// memory came back to within a few MB of its start.
//
// With --idle-seconds N the clients then stay logged in, doing nothing but keep their links
// alive, for N seconds, and it prints the CPU share of one core the server used meanwhile (from
// /proc/<pid>/stat).
// The server keeps its records in a database of a temporary folder, removed at the end.
//
// korvana-lobbyd-burst [--clients N] [--port P (0: any free one)] [--server PATH] [--server-log FILE]
//                      [--idle-seconds N]

#include "net/ServerInterface.h"
#include "netlib/TNL.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace burst {

// The client's end, under the name the server's class answers to.
class ServerConnection : public ::ServerInterface {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);
    TNL_DECLARE_RPC_OVERRIDE(m2cLoginResult, (bool ok, TNL::S32 playerId, std::wstring message));
    ServerConnection() { setPingTimeouts(5000, 9); }
    void onConnectionEstablished() override { c2mLogin(name.c_str(), "burst-password"); }
    void onConnectTerminated(TerminationReason, const char* text) override { failure = text ? text : ""; }
    void onConnectionTerminated(TerminationReason, const char* text) override
    {
        if (!loggedIn)
            failure = text ? text : "";
    }
    std::string name;
    bool loggedIn = false;
    std::string failure;
};

TNL_IMPLEMENT_NETCONNECTION(ServerConnection, TNL::NetClassGroupMaster, false);

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cLoginResult, (bool ok, TNL::S32 playerId, std::wstring message))
{
    (void)playerId;
    (void)message;
    if (ok)
        loggedIn = true;
    else
        failure = "login refused";
}

// Clock ticks the process has run, user and system.
long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::strtol(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtol(field.c_str(), nullptr, 10);
    }
    return utime + stime;
}

long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace burst

int main(int argc, char** argv)
{
    using namespace burst;
    int clients = 1000;
    int port = 21650;
    std::string server = KORVANA_LOBBYD_PATH;
    std::string serverLog = "/dev/null";
    int idleSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        bool v = i + 1 < argc;
        if (!std::strcmp(argv[i], "--clients") && v)
            clients = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--port") && v)
            port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--server") && v)
            server = argv[++i];
        else if (!std::strcmp(argv[i], "--server-log") && v)
            serverLog = argv[++i];
        else if (!std::strcmp(argv[i], "--idle-seconds") && v)
            idleSeconds = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: korvana-lobbyd-burst [--clients N] [--port P] [--server PATH] [--server-log FILE]"
                                 " [--idle-seconds N]\n");
            return 2;
        }
    }
    // One socket per client.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    if (port == 0) {
        // A free port for the server: what the system picks for a socket bound to port 0.
        TNL::Socket probe(TNL::Address("127.0.0.1:0"));
        port = probe.getBoundAddress().port;
    }
    char folderTemplate[] = "/tmp/korvana-burst-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) {
        std::perror("korvana-lobbyd-burst: mkdtemp");
        return 1;
    }
    const std::string db = std::string(folder) + "/lobbyd.db";
    const std::string keyFile = std::string(folder) + "/lobbyd.key";
    pid_t pid = fork();
    if (pid == 0) {
        std::string p = std::to_string(port);
        int devnull = open(serverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(devnull, 1);
        execl(server.c_str(), server.c_str(), "--port", p.c_str(), "--host", "127.0.0.1", "--db", db.c_str(),
              "--key-file", keyFile.c_str(), (char*)nullptr);
        _exit(127);
    }
    auto removeFolder = [&] {
        for (const char* name : {"lobbyd.db", "lobbyd.db-wal", "lobbyd.db-shm", "lobbyd.key"})
            unlink((std::string(folder) + "/" + name).c_str());
        rmdir(folder);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long startKb = residentKb(pid);
    if (startKb < 0) {
        std::fprintf(stderr, "korvana-lobbyd-burst: the server did not start (%s)\n", server.c_str());
        removeFolder();
        return 1;
    }

    TNL::Address to(("127.0.0.1:" + std::to_string(port)).c_str());
    std::vector<TNL::RefPtr<TNL::NetInterface>> interfaces;
    std::vector<TNL::RefPtr<ServerConnection>> conns;
    for (int i = 0; i < clients; ++i) {
        interfaces.push_back(new TNL::NetInterface(TNL::Address("127.0.0.1:0")));
        if (!interfaces.back()->isValid()) {
            std::fprintf(stderr, "korvana-lobbyd-burst: cannot open client socket %d\n", i);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            removeFolder();
            return 1;
        }
        conns.push_back(new ServerConnection);
        conns.back()->name = "burst" + std::to_string(i);
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i)
        conns[size_t(i)]->connect(interfaces[size_t(i)], to, true);

    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto pump = [&] {
        for (auto& i : interfaces) {
            i->checkIncomingPackets();
            i->processConnections();
        }
    };
    // A client that the server's connect-flood guard refused ("Puzzle": the difficulty moved
    // past its solution twice) connects again, as a person's client would; any other failure
    // is final.
    constexpr int kAttempts = 4;
    std::vector<int> attempts(size_t(clients), 1);
    int retried = 0;
    int in = 0, failed = 0;
    double allInAt = -1;
    // Each first log-in costs a password hash: generous, for a loaded or instrumented build.
    while (elapsed() < 240) {
        pump();
        for (size_t i = 0; i < conns.size(); ++i) {
            if (conns[i]->failure != "Puzzle" || attempts[i] >= kAttempts)
                continue;
            ++attempts[i];
            ++retried;
            TNL::RefPtr<ServerConnection> again = new ServerConnection;
            again->name = conns[i]->name;
            conns[i] = again;
            again->connect(interfaces[i], to, true);
        }
        in = failed = 0;
        for (auto& c : conns) {
            in += c->loggedIn;
            failed += !c->loggedIn && !c->failure.empty();
        }
        if (in + failed == clients)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    allInAt = elapsed();
    long peakKb = residentKb(pid);
    double idleCpu = -1;
    if (idleSeconds > 0) {
        // Everyone in and quiet: only the links' keep-alive traffic goes on.
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        const long before = cpuTicks(pid);
        const auto idleStart = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - idleStart < std::chrono::seconds(idleSeconds)) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
        idleCpu = 100.0 * double(cpuTicks(pid) - before) / double(ticksPerSecond) / wall;
    }
    std::map<std::string, int> reasons;
    for (auto& c : conns)
        if (!c->loggedIn)
            ++reasons[c->failure.empty() ? "still waiting" : c->failure];

    for (auto& c : conns)
        c->disconnect("user log out");
    for (int i = 0; i < 300; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    long endKb = residentKb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    removeFolder();

    std::printf("%d of %d clients logged in, in %.2f s (%d attempts again after a Puzzle refusal)\n", in, clients,
                allInAt, retried);
    for (auto& [text, count] : reasons)
        std::printf("  %d not in: %s\n", count, text.c_str());
    std::printf("server resident memory: %ld KB at start, %ld KB with everyone in, %ld KB after they left\n", startKb,
                peakKb, endKb);
    if (idleCpu >= 0)
        std::printf("server CPU with %d idle clients logged in, over %d s: %.2f %% of one core\n", in, idleSeconds,
                    idleCpu);
    const long slackKb = 8 * 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer holds freed memory back in quarantine: the resident size says nothing here.
    const bool memoryBack = true;
#else
    const bool memoryBack = endKb >= 0 && endKb <= startKb + slackKb;
#endif
    if (!memoryBack)
        std::printf("server memory did not come back to within %ld KB of its start\n", slackKb);
    return in == clients && memoryBack ? 0 : 1;
}
