/*
 * Translates between script text and command objects, and reads the command line that selects
 * recording or playback. A script line has the form time:class:arguments. headerText() writes the
 * first two parts and toText() adds the rest, while ParseScriptLine() takes them off again with
 * NextToken(), passing along one position that moves through the line. Class names are looked up
 * in a registry of factories, so a command class must be registered before a script naming it is
 * parsed.
 */
#include "framework/RkScript.h"

#include "framework/RkRandom.h"
#include "framework/TickEngine.h"
#include "platform/Text.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cwchar>
#include <map>
#include <string>

namespace RkScript {

namespace {

// Built on the first call, so that classes can register from static initialisers in other source
// files, whatever order those run in.
std::map<std::string, CommandFactory>& Registry()
{
    static std::map<std::string, CommandFactory> registry = {
        {"RandomSeed", []() -> Command* { return new RandomSeed(); }},
        {"EndOfRecording", []() -> Command* { return new EndOfRecording(); }},
    };
    return registry;
}

bool IsSeparator(wchar_t c) { return c == L':' || c == L'(' || c == L')' || c == L';' || c == L',' || c == L' '; }

bool ParseDecimal(const std::wstring& token, int32_t& out)
{
    // Eleven characters hold a sign and ten digits, as in -2147483648; the limit also keeps the
    // 64-bit sum below from overflowing.
    if (token.empty() || token.size() > 11)
        return false;
    size_t i = 0;
    bool neg = false;
    if (token[0] == L'-' || token[0] == L'+') {
        neg = token[0] == L'-';
        i = 1;
    }
    if (i >= token.size())
        return false;
    int64_t v = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < L'0' || token[i] > L'9')
            return false;
        v = v * 10 + (token[i] - L'0');
    }
    v = neg ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

} // namespace

std::wstring Command::headerText() const
{
    // Without a calendar engine the time is 0.
    int32_t now = TickEngine::instance ? TickEngine::instance->time() : 0;
    return fmt::format(L"{}:{}:", now, platform::FromWindows1252(className()));
}

void RandomSeed::parseArgs(const std::wstring& line, size_t& pos)
{
    int32_t v;
    // A missing or malformed number leaves the seed as it was.
    if (ParseDecimal(NextToken(line, pos), v))
        seed = v;
}

void RandomSeed::execute() { SeedRandom(seed); }

std::wstring RandomSeed::toText() const { return headerText() + fmt::format(L"{}\n", seed); }

std::wstring EndOfRecording::toText() const { return headerText() + L"()\n"; }

void RegisterCommandClass(const char* name, CommandFactory factory)
{
    if (name && factory)
        Registry()[name] = factory;
}

Command* CreateCommand(std::wstring_view className)
{
    std::string narrow = platform::ToWindows1252(className);
    auto it = Registry().find(narrow);
    return it == Registry().end() ? nullptr : it->second();
}

std::wstring NextToken(const std::wstring& line, size_t& pos)
{
    // A run of separators counts as one, so "120:RandomSeed:42" yields 120, RandomSeed and 42, and
    // the "()" of an end line yields an empty token.
    while (pos < line.size() && IsSeparator(line[pos]))
        ++pos;
    size_t start = pos;
    while (pos < line.size() && !IsSeparator(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

std::wstring CleanScriptLine(const std::wstring& line)
{
    std::wstring s = line.substr(0, line.find(L"//"));
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void CommandLineInfo::parseParam(const std::wstring& param, bool isSwitch, bool)
{
    if (!isSwitch && fileName.empty())
        fileName = param;
}

void ParseCommandLine(int argc, const char* const* argv, CommandLineInfo& info)
{
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = platform::FromUtf8(argv[i] ? argv[i] : "");
        // A lone "-" has no switch name and is passed on as an ordinary parameter.
        bool isSwitch = arg.size() > 1 && arg[0] == L'-';
        info.parseParam(isSwitch ? arg.substr(1) : arg, isSwitch, i == argc - 1);
    }
}

void CommandLineParser::parseParam(const std::wstring& param, bool isSwitch, bool isLast)
{
    // The switch only notes what the next parameter means: "-play a.txt" sets playMode to 1 when
    // a.txt arrives. Of two switches in a row the later one counts, but "-record a -play b" sets
    // both files.
    if (isSwitch && (param == L"record" || param == L"play" || param == L"fastplay")) {
        pendingRecord = param == L"record";
        pendingPlay = param == L"play";
        pendingFastPlay = param == L"fastplay";
        return;
    }
    if (!isSwitch && (pendingRecord || pendingPlay || pendingFastPlay)) {
        if (pendingRecord) {
            recordFile = param;
            recording = true;
        } else {
            playbackFile = param;
            playMode = pendingPlay ? 1 : 2;
        }
        pendingRecord = pendingPlay = pendingFastPlay = false;
        return;
    }
    // A switch not followed directly by a file name is forgotten here.
    pendingRecord = pendingPlay = pendingFastPlay = false;
    CommandLineInfo::parseParam(param, isSwitch, isLast);
}

void CommandLineParser::reset()
{
    pendingRecord = pendingPlay = pendingFastPlay = false;
    playMode = 0;
    recording = false;
    recordFile.clear();
    playbackFile.clear();
}

} // namespace RkScript

RkPtr<RkScript::Command> ParseScriptLine(const std::wstring& line)
{
    size_t pos = 0;
    int32_t tick;
    // Null is returned for a bad time or an unregistered class, and RkGame ends the playback
    // there.
    if (!RkScript::ParseDecimal(RkScript::NextToken(line, pos), tick))
        return nullptr;
    std::wstring name = RkScript::NextToken(line, pos);
    RkPtr<RkScript::Command> command(RkScript::CreateCommand(name));
    if (!command)
        return nullptr;
    command->tick = tick;
    command->parseArgs(line, pos);
    return command;
}
