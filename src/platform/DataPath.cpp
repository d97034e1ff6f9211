/*
 * Turns data names written with either slash and in any letter case into paths on a case-sensitive
 * file system, and collects the names of files that failed to load. DataPath takes the base folder
 * from DataDir and hands the name to DataPathUnder, which checks the whole name first and then
 * resolves it folder by folder against the disk. The list of failed files is separate state,
 * shared between threads under its own mutex.
 */
#include "platform/DataPath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::mutex gUnreadableMutex;
std::vector<std::string> gUnreadable;

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name ignoring ASCII case, or empty.
std::string FindCaseBlind(const std::string& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

std::string DataDir()
{
    const char* env = std::getenv("KORVANA_DATA_DIR");
    if (env && *env) {
        std::string dir(env);
        // The size test keeps the root folder "/" from shrinking to an empty string.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir;
    }
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string exe(buf.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string DataPathUnder(const std::string& base, std::string_view relative)
{
    std::vector<std::string> parts;
    std::string cur;
    if (relative.empty())
        return {};
    if (relative[0] == '\\' || relative[0] == '/' || (relative.size() > 1 && relative[1] == ':'))
        return {};
    for (char c : relative) {
        // The path later goes through c_str, where a zero byte would cut it short.
        if (c == '\0')
            return {};
        if (c == '\\' || c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    if (parts.empty())
        return {};
    // Only a whole part equal to ".." is refused; a name like "a..b" passes. This runs before the
    // disk is touched.
    for (const std::string& p : parts)
        if (p == "..")
            return {};

    std::string path = base;
    for (const std::string& p : parts) {
        if (p == ".")
            continue;
        std::string next = path + "/" + p;
        if (!Exists(next)) {
            // A part with no match keeps its given spelling, so a missing file still yields a path
            // that can be reported.
            std::string other = FindCaseBlind(path, p);
            if (!other.empty())
                next = path + "/" + other;
        }
        path = next;
    }
    return path;
}

std::string DataPath(std::string_view relative) { return DataPathUnder(DataDir(), relative); }

void NoteUnreadableFile(const std::string& file)
{
    // Normalising makes "a/./b" and "a/b" one entry. Once 64 are held, further files are dropped
    // until the list is taken.
    const std::string path = std::filesystem::path(file).lexically_normal().string();
    std::lock_guard<std::mutex> lock(gUnreadableMutex);
    if (gUnreadable.size() < 64 && std::find(gUnreadable.begin(), gUnreadable.end(), path) == gUnreadable.end())
        gUnreadable.push_back(path);
}

std::vector<std::string> TakeUnreadableFiles()
{
    std::lock_guard<std::mutex> lock(gUnreadableMutex);
    return std::exchange(gUnreadable, {});
}

} // namespace platform
