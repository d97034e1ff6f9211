/*
 * Checks and encodes web addresses and starts programs without waiting for them to end.
 * OpenWebAddress() hands an accepted address to SpawnDetached(), which calls the installed handler
 * if there is one and otherwise spawns a process. gMutex guards the handler, which is shared by
 * all callers.
 */
#include "platform/Browser.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::mutex gMutex;
SpawnHandler gHandler;

// Only s is lowered, so prefix must already be lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool IsWebAddress(std::string_view url)
{
    size_t rest;
    if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else
        return false;
    if (rest >= url.size() || url[rest] == '/' || url[rest] == '?' || url[rest] == '#')
        return false;
    for (char c : url) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

std::string UrlEncode(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || b == '-' || b == '_' || b == '.' || b == '~') {
            out.push_back(c);
        } else {
            // Works byte by byte: a space (0x20) becomes %20, and a two-byte UTF-8 letter becomes
            // two escapes.
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

SpawnHandler SetSpawnHandler(SpawnHandler handler)
{
    std::lock_guard<std::mutex> lock(gMutex);
    SpawnHandler old = std::move(gHandler);
    gHandler = std::move(handler);
    return old;
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args)
{
    SpawnHandler handler;
    {
        // Copied under the lock but called after its release, so a handler may itself call
        // SetSpawnHandler() without deadlock.
        std::lock_guard<std::mutex> lock(gMutex);
        handler = gHandler;
    }
    if (handler)
        return handler(program, args);
    if (program.empty())
        return false;

    // The entries point into program and args, which must stay unchanged until the spawn returns.
    // The list starts with the program name and must end with a null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        std::fprintf(stderr, "could not start %s\n", program.c_str());
        return false;
    }
    // Reap it without blocking the caller, so no zombie is left behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool OpenWebAddress(std::string_view url)
{
    if (!IsWebAddress(url))
        return false;
    return SpawnDetached("xdg-open", {std::string(url)});
}

} // namespace platform
