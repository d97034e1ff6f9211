#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file that stands in for the user's registry key: one "name=value" line per
// value, names compared without regard to case. Integers are signed decimal, strings are
// quoted bytes ("\\", "\"" and "\xHH" escapes), binary values are "hex:" and hex digits.
//
// A save merges: it re-reads the file under a lock, applies only the values changed through
// this object, and replaces the file atomically (temp file, fsync, rename), so a save never
// loses a value it did not write and a crash never leaves half a file.
namespace platform {

// One "name = value" line of an INI text, with the section it stands under ("" before the
// first "[section]"); name and value are trimmed, the value is as written.
struct IniEntry {
    std::string section;
    std::string name;
    std::string value;
};

// The entries of an INI text in their order. Blank lines, comments (';' or '#' first) and
// lines without '=' are skipped. The settings file and the game's data files are read with it.
std::vector<IniEntry> ParseIni(std::string_view text);

// The entries of an INI file (of one over 1 MiB, those in its whole lines within the first
// MiB); nothing when the file is missing or is not a readable regular file.
std::optional<std::vector<IniEntry>> ReadIniFile(const std::string& path);

// $XDG_CONFIG_HOME/korvana/0.1/settings.ini, with ~/.config when XDG_CONFIG_HOME is unset
// or not absolute.
std::string SettingsFilePath();

// $XDG_CONFIG_HOME (absolute) or ~/.config; $XDG_DATA_HOME (absolute) or ~/.local/share.
std::string ConfigHome();
std::string DataHome();

// Creates a folder and its parents, new ones with mode 0700. True when it exists afterwards.
bool MakeFolders(const std::string& path);

class SettingsFile {
public:
    enum class Kind { Int, String, Binary };
    struct Value {
        std::string name;
        Kind kind = Kind::Int;
        int32_t number = 0;
        std::string bytes; // String and Binary
    };
    enum class Status { Ok, Missing, Unreadable };

    explicit SettingsFile(std::string path = SettingsFilePath());

    const std::string& path() const { return mPath; }

    // Reads the file. Lines that do not parse are ignored; a file that cannot be read at all
    // (missing, not a regular file) leaves no values. Of a file over 1 MiB only the lines
    // within the first MiB are read (Ok), and the next save writes back only those.
    Status load();
    Status status() const { return mStatus; }

    std::optional<int32_t> getInt(std::string_view name) const;
    std::optional<std::string> getString(std::string_view name) const;
    std::optional<std::string> getBinary(std::string_view name) const;
    // Any kind; null when absent.
    const Value* find(std::string_view name) const;

    void setInt(std::string_view name, int32_t value);
    void setString(std::string_view name, std::string_view bytes);
    void setBinary(std::string_view name, std::string_view bytes);
    void remove(std::string_view name);

    // Merges the changes made since construction into the file on disk and replaces it.
    // False when the folder or the file cannot be written, or the file on disk exists but
    // cannot be read (its values would be lost); the old file is then untouched.
    bool save();

    // The text a set of values is written as, and the values a text holds (for tests).
    static std::string Format(const std::vector<Value>& values);
    static std::vector<Value> Parse(std::string_view text);

private:
    struct Change {
        bool removed = false;
        Value value;
    };
    void apply(std::vector<Value>& values, const Change& change) const;
    std::string formatWithinLimit(std::vector<Value>& values) const;
    void change(Change c);

    std::string mPath;
    Status mStatus = Status::Missing;
    std::vector<Value> mValues;
    std::vector<Change> mChanges;
};

} // namespace platform
