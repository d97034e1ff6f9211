// korvana-lobbyd: the lobby server, on 127.0.0.1 unless told otherwise.
//   korvana-lobbyd [--port N] [--host ADDRESS] [--seconds N] [--key-file PATH] [--db PATH]
//                  [--state-log FILE] [--tournaments PATH]
// Its key pair lives in a file (default ~/.local/share/korvana/lobbyd.key), made at the first
// run, so clients that pinned its public key still know it after a restart; its records in a
// database beside it (default ~/.local/share/korvana/lobbyd.db).
// The state log gets one JSON object per line for each log-in, game report received or
// refused, settled, disputed or void game, bet, level reached, skill assignment, top score,
// trophy and tournament end.

#include "LobbyServer.h"

#include "netlib/Log.h"
#include "KeyFile.h"
#include "StateLog.h"
#include "platform/SettingsFile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int)
{
    gStop = 1;
}

class StdoutLog : public TNL::LogConsumer {
public:
    void logString(const char* line) override { std::printf("%s\n", line); std::fflush(stdout); }
};
} // namespace

int main(int argc, char** argv)
{
    long port = 20074;
    std::string host = "127.0.0.1";
    long seconds = 0; // 0: until stopped
    std::string keyFile = platform::DataHome() + "/korvana/lobbyd.key";
    std::string database = platform::DataHome() + "/korvana/lobbyd.db";
    std::string stateLog;
    std::string tournaments;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--port") && hasValue)
            port = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--host") && hasValue)
            host = argv[++i];
        else if (!std::strcmp(argv[i], "--seconds") && hasValue)
            seconds = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--key-file") && hasValue)
            keyFile = argv[++i];
        else if (!std::strcmp(argv[i], "--db") && hasValue)
            database = argv[++i];
        else if (!std::strcmp(argv[i], "--state-log") && hasValue)
            stateLog = argv[++i];
        else if (!std::strcmp(argv[i], "--tournaments") && hasValue)
            tournaments = argv[++i];
        else {
            std::fprintf(stderr, "usage: korvana-lobbyd [--port N] [--host ADDRESS] [--seconds N] [--key-file PATH]"
                                 " [--db PATH] [--state-log FILE] [--tournaments PATH]\n");
            return 2;
        }
    }
    if (port < 0 || port > 65535) { // 0: any free port, told in the log
        std::fprintf(stderr, "korvana-lobbyd: port %ld is out of range\n", port);
        return 2;
    }
    if (database.empty() || database == ":memory:") {
        std::fprintf(stderr, "korvana-lobbyd: --db needs a file\n");
        return 2;
    }
    // From here a stop request lets the key file be written whole.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    StdoutLog log;
    TNL::Address bind;
    if (!bind.set((host + ":" + std::to_string(port)).c_str())) {
        std::fprintf(stderr, "korvana-lobbyd: cannot resolve %s\n", host.c_str());
        return 2;
    }
    lobbyd::LobbyOptions options;
    std::string error;
    if (!lobbyd::LoadOrCreateKey(keyFile, &options.key, &error)) {
        std::fprintf(stderr, "korvana-lobbyd: %s\n", error.c_str());
        return 1;
    }
    lobbyd::StateLogFile stateFile;
    if (!stateLog.empty() && !stateFile.open(stateLog, &error)) {
        std::fprintf(stderr, "korvana-lobbyd: %s\n", error.c_str());
        return 1;
    }
    options.databasePath = database;
    options.passwordThreads = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
    lobbyd::LobbyServer server(bind, options);
    if (!server.store().isOpen()) {
        std::fprintf(stderr, "korvana-lobbyd: %s\n", server.store().error().c_str());
        return 1;
    }
    if (!server.isValid()) {
        std::fprintf(stderr, "korvana-lobbyd: cannot bind %s\n", bind.toString().c_str());
        return 1;
    }
    if (!tournaments.empty()) {
        if (!server.loadTournaments(tournaments, &error)) {
            std::fprintf(stderr, "korvana-lobbyd: %s\n", error.c_str());
            return 1;
        }
        TNL::logprintf("korvana-lobbyd: %d tournaments from %s", int(server.tournaments().all().size()),
                       tournaments.c_str());
    }
    if (!stateLog.empty())
        server.setRecorder([&stateFile](const std::string& line) { stateFile.write(line); });
    TNL::logprintf("korvana-lobbyd listening on %s", server.address().toString().c_str());
    TNL::logprintf("korvana-lobbyd database: %s", database.c_str());
    {
        // What a client's "lobbyServerKey" setting holds to expect this server ahead of time.
        TNL::ByteBufferPtr key = options.key->getPublicKey();
        std::string hex;
        char digits[3];
        for (TNL::U32 i = 0; i < key->getBufferSize(); ++i) {
            std::snprintf(digits, sizeof digits, "%02x", key->getBuffer()[i]);
            hex += digits;
        }
        TNL::logprintf("korvana-lobbyd public key: lobbyServerKey=hex:%s", hex.c_str());
    }
    // The loop sleeps in poll until a packet or a finished password check arrives, or the
    // next timer of the server or its connections is due: a quiet server costs next to nothing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pollfd waits[2] = {{server.netInterface().getSocket().getDescriptor(), POLLIN, 0},
                       {server.wakeDescriptor(), POLLIN, 0}};
    const nfds_t waitCount = server.wakeDescriptor() >= 0 ? 2 : 1;
    while (!gStop) {
        const auto now = std::chrono::steady_clock::now();
        if (seconds != 0 && now >= end)
            break;
        TNL::U32 wait = std::min<TNL::U32>(server.idleWait(), 1000);
        if (seconds != 0)
            wait = std::min<TNL::U32>(
                wait, TNL::U32(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
        ::poll(waits, waitCount, int(wait));
        server.tick();
    }
    server.setRecorder(nullptr);
    return 0;
}
