/*
 * Stores typed settings (integers, byte strings, binary) in an INI-style text file that several
 * running copies may share. Reading goes from ReadFile through ParseIni, which splits the lines,
 * to Parse, which types the values and drops broken ones. Setters alter the values in memory and
 * also queue a Change. A save does not write the memory copy: under a lock it reads the file
 * again, applies the queued changes to it and replaces the file by a rename. Names compare without
 * regard to ASCII case throughout, and a list of values holds each name once.
 */
#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

// 1 MiB, shared by reading and saving: ReadFile cuts only what is larger, so a file of exactly
// this size loads whole.
constexpr size_t kMaxFileSize = 1 << 20;

// A HOME that is unset or not absolute is passed over for the user database, and /tmp is the last
// resort, so the result is never empty because of a missing variable.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// A relative value in the variable is ignored like an unset one; otherwise the folder would depend
// on the directory the program was started in.
std::string XdgFolder(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    if (v && v[0] == '/')
        return v;
    return HomeFolder() + fallback;
}

// Folds only A to Z, so the result does not depend on the locale. LowerName must fold in the same
// way, because Parse and formatWithinLimit use its result as a key for the names that are compared
// here.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string LowerName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// Refuses what would not survive a trip through the file: '=' would end the name early, a leading
// ';', '#' or '[' would turn the line into a comment or a section, and blanks at the ends would be
// trimmed. Control characters, including the line break, and bytes from 0x7F up are refused as
// well.
bool ValidName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == '=' || b == ';' || b == '#' || b == '[' || b >= 0x7F)
            return false;
    }
    return true;
}

// Carriage return counts as a blank, so files with CR LF line ends read the same as those with LF
// alone.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts an optional sign and decimal digits, nothing else; out is written only on success.
bool ParseInt(std::string_view s, int32_t& out)
{
    if (s.empty())
        return false;
    bool neg = false;
    size_t i = 0;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    // Up to 11 digits after the sign always fit in 64 bits, so the sum below cannot overflow
    // before the range check.
    if (i >= s.size() || s.size() - i > 11)
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    // The sign is applied before the range check, so -2147483648 is accepted while 2147483648 is
    // refused.
    if (neg)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Undoes the escaping done by Format. On failure out may hold the part decoded so far, so callers
// must drop it, as Parse does.
bool ParseQuoted(std::string_view s, std::string& out)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    s = s.substr(1, s.size() - 2);
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A bare quote inside the text means the line is broken, since Format writes each inner
        // quote with a backslash before it.
        if (c == '"')
            return false;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // Reached with nothing left when the closing quote was itself escaped, as in "abc\" with
        // no further quote.
        if (++i >= s.size())
            return false;
        char e = s[i];
        if (e == '\\' || e == '"') {
            out.push_back(e);
        } else if (e == 'x' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            // For \x41 this gives 4 * 16 + 1 = 65, the letter A. The index then skips both digits,
            // and the loop steps on from there.
            out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Two digits make one byte, so an odd length is refused. Empty input is valid and gives an empty
// value, which is how "hex:" reads back.
bool ParseHex(std::string_view s, std::string& out)
{
    if (s.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadResult { Ok, Missing, TooLarge, Failed };

// Reads a regular file of at most kMaxFileSize bytes; of a larger one, the whole lines within
// the limit (TooLarge). A symbolic link is followed (the folder is the user's own); anything
// that is not a regular file is never opened for long, so a FIFO planted there cannot hang
// the game.
ReadResult ReadFile(const std::string& path, std::string& out)
{
    // Drops the line the limit falls in, so that a "volume=75" cut in the middle is not taken for
    // "volume=7". With no line break within the limit nothing is kept.
    auto cut = [&out] {
        out.resize(kMaxFileSize);
        const size_t lastLine = out.rfind('\n');
        out.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
        return ReadResult::TooLarge;
    };
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. The type
    // is then checked on the open descriptor, so it holds for the very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        // Checked after each block, so memory use stays within the limit plus one 8192-byte
        // buffer.
        if (out.size() > kMaxFileSize) {
            ::close(fd);
            return cut();
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

// A file that was cut counts as Ok, because its remaining lines are whole and usable.
SettingsFile::Status ToStatus(ReadResult r)
{
    switch (r) {
    case ReadResult::Ok:
    case ReadResult::TooLarge: return SettingsFile::Status::Ok;
    case ReadResult::Missing: return SettingsFile::Status::Missing;
    default: return SettingsFile::Status::Unreadable;
    }
}

// "/" and a name without a slash lead to "/" and ".", which are their own parents. MakeFolders
// relies on that to end its recursion.
std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::vector<IniEntry> ParseIni(std::string_view text)
{
    std::vector<IniEntry> entries;
    std::string section;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a line break; text then becomes empty and the loop ends after
        // this line.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[Video]" the bracket is found at 6 and five characters are taken from 1, giving
            // "Video". Without a closing bracket the rest of the line is the name.
            section = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // Splits at the first '=', so a value may contain more of them. Repeated names are all
        // kept, in file order; choosing between them is left to the caller.
        entries.push_back(IniEntry{section, std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1)))});
    }
    return entries;
}

std::optional<std::vector<IniEntry>> ReadIniFile(const std::string& path)
{
    std::string text;
    const ReadResult r = ReadFile(path, text);
    if (r != ReadResult::Ok && r != ReadResult::TooLarge)
        return std::nullopt;
    return ParseIni(text);
}

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string DataHome() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }
std::string SettingsFilePath() { return ConfigHome() + "/korvana/0.1/settings.ini"; }

// Creates missing parents first, each with access for the owner only. True means that the path is
// a directory at the end, whether or not this call made it.
bool MakeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent = ParentOf(path);
    if (parent != path && !MakeFolders(parent))
        return false;
    // EEXIST is accepted because another process may create the folder between the two calls; the
    // stat below then makes sure it is a directory.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SettingsFile::SettingsFile(std::string path) : mPath(std::move(path)) {}

// Discards the values held so far and reads the file afresh. When the file is missing or
// unreadable only the unsaved changes remain, and the status tells which case it was.
SettingsFile::Status SettingsFile::load()
{
    std::string text;
    mValues.clear();
    mStatus = ToStatus(ReadFile(mPath, text));
    if (mStatus == Status::Ok)
        mValues = Parse(text);
    // Changes not yet saved stay visible to this object.
    for (const Change& c : mChanges)
        apply(mValues, c);
    return mStatus;
}

// The pointer leads into mValues, so it holds only until the next load, change or save.
const SettingsFile::Value* SettingsFile::find(std::string_view name) const
{
    for (const Value& v : mValues)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

// The kind must match: a value stored as a string gives null here even if its text is a number.
// The other getters follow the same rule.
std::optional<int32_t> SettingsFile::getInt(std::string_view name) const
{
    const Value* v = find(name);
    if (!v || v->kind != Kind::Int)
        return std::nullopt;
    return v->number;
}

std::optional<std::string> SettingsFile::getString(std::string_view name) const
{
    const Value* v = find(name);
    if (!v || v->kind != Kind::String)
        return std::nullopt;
    return v->bytes;
}

std::optional<std::string> SettingsFile::getBinary(std::string_view name) const
{
    const Value* v = find(name);
    if (!v || v->kind != Kind::Binary)
        return std::nullopt;
    return v->bytes;
}

// Removes the name in whatever case it is spelled, then appends the new value, so a changed value
// moves to the end of the list and takes the new spelling. Works on the list passed in, because
// save applies the same changes to the list read from disk.
void SettingsFile::apply(std::vector<Value>& values, const Change& c) const
{
    for (auto it = values.begin(); it != values.end();) {
        if (SameName(it->name, c.value.name))
            it = values.erase(it);
        else
            ++it;
    }
    if (!c.removed)
        values.push_back(c.value);
}

// The one way in for all setters and remove. A name that ValidName refuses changes nothing.
// Changes are queued in call order, and the replay in load and save depends on it: a set followed
// by a remove must end as removed.
void SettingsFile::change(Change c)
{
    if (!ValidName(c.value.name))
        return;
    // Must come before the next line, which moves the contents out of c.
    apply(mValues, c);
    mChanges.push_back(std::move(c));
}

void SettingsFile::setInt(std::string_view name, int32_t value)
{
    Change c;
    c.value.name = std::string(name);
    c.value.kind = Kind::Int;
    c.value.number = value;
    change(std::move(c));
}

void SettingsFile::setString(std::string_view name, std::string_view bytes)
{
    Change c;
    c.value.name = std::string(name);
    c.value.kind = Kind::String;
    c.value.bytes = std::string(bytes);
    change(std::move(c));
}

void SettingsFile::setBinary(std::string_view name, std::string_view bytes)
{
    Change c;
    c.value.name = std::string(name);
    c.value.kind = Kind::Binary;
    c.value.bytes = std::string(bytes);
    change(std::move(c));
}

// Queued even when the name is not in memory, since the file may have gained it from another copy
// by the time of the save.
void SettingsFile::remove(std::string_view name)
{
    Change c;
    c.removed = true;
    c.value.name = std::string(name);
    change(std::move(c));
}

// Writes the header and one line for each value, in the form Parse reads back. The prefix carries
// the kind: a quote for strings, "hex:" for binary, bare digits for integers.
std::string SettingsFile::Format(const std::vector<Value>& values)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = "; Korvana settings. Saved by the game; unknown or broken lines are dropped.\n"
                      "[Software\\Korvana\\0.1]\n";
    for (const Value& v : values) {
        out += v.name;
        out += '=';
        switch (v.kind) {
        case Kind::Int:
            out += std::to_string(v.number);
            break;
        case Kind::String:
            out += '"';
            for (char c : v.bytes) {
                unsigned char b = static_cast<unsigned char>(c);
                if (c == '\\' || c == '"') {
                    out += '\\';
                    // Backslash and quote get a backslash before them, so ParseQuoted can tell
                    // them from an escape or the end of the string.
                    out += c;
                } else if (b < 0x20 || b >= 0x7F) {
                    // Control characters and bytes from 0x7F up become hex, so a line break in a
                    // value is written as \x0a and the value stays on one line.
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += c;
                }
            }
            out += '"';
            break;
        case Kind::Binary:
            out += "hex:";
            for (char c : v.bytes) {
                unsigned char b = static_cast<unsigned char>(c);
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
            }
            break;
        }
        out += '\n';
    }
    return out;
}

// A broken line is skipped before it reaches the index, so it does not displace an earlier good
// one: "a=1" followed by "a=x" leaves 1.
std::vector<SettingsFile::Value> SettingsFile::Parse(std::string_view text)
{
    std::vector<Value> values;
    std::unordered_map<std::string, size_t> index;
    // The section line is the registry key's name; every value of the file is ours.
    for (const IniEntry& entry : ParseIni(text)) {
        Value v;
        std::string_view name = entry.name;
        std::string_view raw = entry.value;
        if (!ValidName(name))
            continue;
        v.name = std::string(name);
        if (!raw.empty() && raw[0] == '"') {
            v.kind = Kind::String;
            if (!ParseQuoted(raw, v.bytes))
                continue;
        } else if (raw.size() >= 4 && raw.substr(0, 4) == "hex:") {
            v.kind = Kind::Binary;
            if (!ParseHex(raw.substr(4), v.bytes))
                continue;
        } else {
            v.kind = Kind::Int;
            if (!ParseInt(raw, v.number))
                continue;
        }
        // The last line of a name wins, as a later write would. Indexed, so a huge
        // hand-made file stays linear.
        std::string key = LowerName(v.name);
        // The index maps a folded name to its position in values, which stays valid because the
        // list only grows here. A=1, b=2, a=3 gives a=3 at position 0 and b=2 at 1.
        auto [it, added] = index.emplace(key, values.size());
        if (added)
            values.push_back(std::move(v));
        else
            values[it->second] = std::move(v);
    }
    return values;
}

// A file cut at the limit is saved within it, or the next load would cut again and lose
// what was written last: values read from the file go from the end until the rest fits;
// this object's own changes stay.
std::string SettingsFile::formatWithinLimit(std::vector<Value>& values) const
{
    std::unordered_map<std::string, bool> changed;
    for (const Change& c : mChanges)
        changed[LowerName(c.value.name)] = true;
    size_t size = Format({}).size();
    std::vector<size_t> lineSizes;
    for (const Value& v : values) {
        // The cost of a line is the text with this one value less the bare header, so the sum
        // equals the size Format would give for the full list.
        lineSizes.push_back(Format({v}).size() - Format({}).size());
        size += lineSizes.back();
    }
    // Going from the end down keeps lineSizes aligned: erasing entry i moves only entries after
    // it, which have already been visited.
    for (size_t i = values.size(); i-- > 0 && size > kMaxFileSize;) {
        if (changed.count(LowerName(values[i].name)))
            continue;
        size -= lineSizes[i];
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return Format(values);
}

// Returns false with the queued changes kept, so a later call can try again.
bool SettingsFile::save()
{
    std::string folder = ParentOf(mPath);
    if (!MakeFolders(folder))
        return false;

    // One writer at a time: two running copies of the game must not lose each other's values.
    std::string lockPath = mPath + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_EX);

    bool ok = false;
    std::string text;
    std::vector<Value> merged;
    // Read again under the lock instead of using mValues: if another copy saved "b" since our
    // load, "b" is kept and only the names changed here are overwritten. A missing file simply
    // starts from an empty list.
    ReadResult disk = ReadFile(mPath, text);
    if (disk == ReadResult::Ok || disk == ReadResult::TooLarge)
        merged = Parse(text);
    // A file that exists but cannot be read may hold values we would wipe out: leave it.
    // Of one too large to be ours, what lies beyond the limit is dropped.
    if (disk == ReadResult::Failed) {
        if (lockFd >= 0)
            ::close(lockFd);
        return false;
    }
    for (const Change& c : mChanges)
        apply(merged, c);
    std::string data = Format(merged);
    if (data.size() > kMaxFileSize)
        data = formatWithinLimit(merged);

    std::string tmpPath = mPath + ".tmp";
    ::unlink(tmpPath.c_str()); // a stale one from an interrupted save, or a planted link
    // O_EXCL makes the open fail if the name has come back since the unlink, so only a newly
    // created file is written. Mode 0600 keeps the settings readable by the owner alone.
    int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        // The data must be on disk before the rename; otherwise a crash could leave the new name
        // pointing at an incomplete file.
        bool written = WriteAll(fd, data) && ::fsync(fd) == 0;
        // close stands first so that it runs even after a failed write, and its own error also
        // counts as a failed save.
        written = (::close(fd) == 0) && written;
        // rename swaps the file in one step, so a reader sees the old contents or the new, never a
        // mixture.
        if (written && ::rename(tmpPath.c_str(), mPath.c_str()) == 0) {
            // Syncing the folder makes the rename itself last through a crash. The save counts as
            // done even if the folder cannot be opened.
            int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd >= 0) {
                ::fsync(dirFd);
                ::close(dirFd);
            }
            ok = true;
        } else {
            ::unlink(tmpPath.c_str());
        }
    }

    if (lockFd >= 0) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
    }
    if (ok) {
        // Memory takes over the merged list, so values saved by other copies become visible here
        // too. The queue is emptied only now, when its changes are in the file.
        mValues = std::move(merged);
        mStatus = Status::Ok;
        mChanges.clear();
    }
    return ok;
}

} // namespace platform
