#pragma once

#include "framework/RefCounter.h"

#include <cstdint>
#include <string>
#include <string_view>

// Script commands of the recording game: each user command is a small object stamped with
// the calendar time at which it ran, written as one text line "tick:ClassName:args".
namespace RkScript {

class Command : public RefCounter {
public:
    int32_t tick = 0;

    // The run-time class name commands are created by.
    virtual const char* className() const = 0;
    // Reads the arguments from the line, starting at pos (which it moves on).
    virtual void parseArgs(const std::wstring& line, size_t& pos) = 0;
    // "%d:%s:" with the calendar engine's current time and the class name.
    virtual std::wstring headerText() const;
    virtual void execute() = 0;
    virtual std::wstring toText() const = 0;
};

// Seeds the framework's generator.
class RandomSeed : public Command {
public:
    int32_t seed = -1;

    RandomSeed() = default;
    explicit RandomSeed(int32_t s) : seed(s) {}
    const char* className() const override { return "RandomSeed"; }
    void parseArgs(const std::wstring& line, size_t& pos) override;
    void execute() override;
    std::wstring toText() const override;
};

// Closes a recording.
class EndOfRecording : public Command {
public:
    const char* className() const override { return "EndOfRecording"; }
    void parseArgs(const std::wstring&, size_t&) override {}
    void execute() override {}
    std::wstring toText() const override;
};

// Run-time class list of the commands ("RandomSeed" and "EndOfRecording" are built in).
using CommandFactory = Command* (*)();
void RegisterCommandClass(const char* name, CommandFactory factory);
// A new command of the named class, or null when no such command class is registered.
Command* CreateCommand(std::wstring_view className);

// The next token of a script line (tokens are separated by any of ":();, "), from pos on.
std::wstring NextToken(const std::wstring& line, size_t& pos);
// Strips a "//" comment and white space at both ends.
std::wstring CleanScriptLine(const std::wstring& line);

// The platform's command-line information: what a parameter that is not ours does.
class CommandLineInfo {
public:
    virtual ~CommandLineInfo() = default;
    // isSwitch: the parameter had a leading '-', which is not part of param.
    virtual void parseParam(const std::wstring& param, bool isSwitch, bool isLast);

    // The first plain parameter nobody else took (the document to open, on the platform).
    std::wstring fileName;
};

// Feeds argv[1..] to the info. Only '-' marks a switch, so absolute paths stay plain.
void ParseCommandLine(int argc, const char* const* argv, CommandLineInfo& info);

// "record <file>", "play <file>", "fastplay <file>".
class CommandLineParser : public CommandLineInfo {
public:
    void parseParam(const std::wstring& param, bool isSwitch, bool isLast) override;
    void reset();

    bool pendingPlay = false;
    bool pendingFastPlay = false;
    bool pendingRecord = false;
    int32_t playMode = 0; // 0 none, 1 play, 2 fast play
    bool recording = false;
    std::wstring recordFile;
    std::wstring playbackFile;
};

} // namespace RkScript

// One command from a script line: tick, class name, then the class's own arguments.
// Null for a line whose class is not a registered command class or whose tick is not a number.
RkPtr<RkScript::Command> ParseScriptLine(const std::wstring& line);
