// korvana-lobbyd: the stand-in lobby server for development, on 127.0.0.1 unless told
// otherwise.  korvana-lobbyd [--port N] [--host ADDRESS] [--seconds N] [--key-file PATH]
//                             [--state-log FILE] [--tournaments PATH]
// Its key pair lives in a file (default ~/.local/share/korvana/lobbyd.key), made at the first
// run, so clients that pinned its public key still know it after a restart.
// The state log gets one line per log-in, game report received, settled game and bet, skill
// assignment and top score.

#include "LobbyServer.h"

#include "netlib/Log.h"
#include "KeyFile.h"
#include "platform/SettingsFile.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        else if (!std::strcmp(argv[i], "--state-log") && hasValue)
            stateLog = argv[++i];
        else if (!std::strcmp(argv[i], "--tournaments") && hasValue)
            tournaments = argv[++i];
        else {
            std::fprintf(stderr, "usage: korvana-lobbyd [--port N] [--host ADDRESS] [--seconds N] [--key-file PATH]"
                                 " [--state-log FILE] [--tournaments PATH]\n");
            return 2;
        }
    }
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "korvana-lobbyd: port %ld is out of range\n", port);
        return 2;
    }
    StdoutLog log;
    TNL::Address bind;
    if (!bind.set((host + ":" + std::to_string(port)).c_str())) {
        std::fprintf(stderr, "korvana-lobbyd: cannot resolve %s\n", host.c_str());
        return 2;
    }
    lobbyd::LobbyOptions options;
    if (!lobbyd::LoadOrCreateKey(keyFile, &options.key)) {
        std::fprintf(stderr, "korvana-lobbyd: %s holds no usable key (remove it to make a new one)\n", keyFile.c_str());
        return 1;
    }
    lobbyd::LobbyServer server(bind, options);
    if (!server.isValid()) {
        std::fprintf(stderr, "korvana-lobbyd: cannot bind %s\n", bind.toString().c_str());
        return 1;
    }
    if (!tournaments.empty()) {
        std::string error;
        if (!server.tournaments().load(tournaments, &error)) {
            std::fprintf(stderr, "korvana-lobbyd: %s\n", error.c_str());
            return 1;
        }
        TNL::logprintf("korvana-lobbyd: %d tournaments from %s", int(server.tournaments().all().size()),
                       tournaments.c_str());
    }
    std::FILE* stateFile = nullptr;
    if (!stateLog.empty()) {
        stateFile = std::fopen(stateLog.c_str(), "a");
        if (!stateFile) {
            std::fprintf(stderr, "korvana-lobbyd: cannot open %s\n", stateLog.c_str());
            return 1;
        }
        server.setRecorder([stateFile](const std::string& line) {
            std::fprintf(stateFile, "%s\n", line.c_str());
            std::fflush(stateFile);
        });
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    TNL::logprintf("korvana-lobbyd listening on %s", server.address().toString().c_str());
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
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!gStop && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
        server.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server.setRecorder(nullptr);
    if (stateFile)
        std::fclose(stateFile);
    return 0;
}
