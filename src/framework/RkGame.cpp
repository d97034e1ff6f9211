/*
 * Turns elapsed real time into fixed-length ticks and runs user commands between them, live or
 * from a script. run() collects the time passed in backlog and spends it one period at a time in
 * tickStep(), which advances the calendar engine and then executes the script commands that have
 * come due. nextCommand is the one command read ahead from the playback file; when it is null
 * during playback, the script is over. Live commands enter through postCommand(), which refuses
 * them while a playback runs and writes them to the record file when recording.
 */
#include "framework/RkGame.h"

#include "framework/TickEngine.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <SDL.h>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Seconds of unspent time that may be carried over. After a two-second stall only 0.1 s is caught
// up, so the game slows down instead of racing.
constexpr double kMaxBacklog = 0.1;

// Reads one line (without its line feed) as UTF-8; false at the end of the file.
bool ReadLine(std::FILE* f, std::wstring& out)
{
    std::string bytes;
    // An int, because EOF must stay distinct from a byte of value 0xFF.
    int c;
    // Tells an empty line, which is a success, from the end of the file; a last line without a
    // line feed is still returned.
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        bytes.push_back(static_cast<char>(c));
    }
    if (!any)
        return false;
    out = platform::FromUtf8(bytes);
    return true;
}

std::wstring FileErrorText(const std::wstring& name, int err)
{
    return fmt::format(L"{} could not be opened: {}", name, platform::FromUtf8(std::strerror(err)));
}

} // namespace

RkGame::RkGame() : lastUpdate(RkTimestamp::now())
{
    setSpeed(1);
}

RkGame::~RkGame()
{
    // With a play mode still set, postCommand would show its message and drop the closing command.
    playMode = 0;
    // A recording always ends with its end-of-recording line.
    postCommand(RkPtr<RkScript::Command>(new RkScript::EndOfRecording()));
    afterTick = nullptr;
    nextCommand = nullptr;
    if (playbackFile)
        std::fclose(playbackFile);
    if (recordFile)
        std::fclose(recordFile);
}

int32_t RkGame::engineTime() const { return TickEngine::instance ? TickEngine::instance->time() : 0; }

void RkGame::waitForMessages(int32_t ms, uint32_t)
{
    if (ms <= 0)
        return;
    // Before SDL's event system is up there is no queue to wait on, so a plain sleep keeps the
    // caller's loop from spinning.
    if (SDL_WasInit(SDL_INIT_EVENTS))
        SDL_WaitEventTimeout(nullptr, ms); // leaves the event queued for the caller
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RkGame::updateBacklog()
{
    RkTimestamp now = RkTimestamp::now();
    backlog += (now - lastUpdate).toSeconds();
    lastUpdate = now;
    if (backlog > kMaxBacklog)
        backlog = kMaxBacklog;
}

void RkGame::pause()
{
    if (paused)
        return;
    paused = true;
    backlog = 0.0;
    stateChangedEvent.fire();
}

void RkGame::resume()
{
    if (!paused)
        return;
    paused = false;
    // Restarts the clock so that the time spent paused is not counted as backlog.
    lastUpdate = RkTimestamp::now();
    stateChangedEvent.fire();
}

void RkGame::setSpeed(int32_t newLevel)
{
    if (newLevel < 1 || newLevel > 4)
        return;
    level = newLevel;
    // Each level shifts by two more bits, which is four times the rate: level 3 gives 30 << 4 =
    // 480.
    int32_t ticksPerSecond = 30 << (2 * (newLevel - 1)); // 30, 120, 480, 1920
    period = 1.0f / static_cast<float>(ticksPerSecond);
    stateChangedEvent.fire();
}

bool RkGame::run()
{
    if (paused) {
        waitForMessages(100, 0x4BF);
        return true;
    }
    updateBacklog();
    RkTimestamp start = lastUpdate;
    while (period <= backlog) {
        tickStep();
        backlog -= period;
        // Hands control back after about 42 ms even when ticks cost more time than they simulate;
        // the unspent backlog stays for the next call.
        if ((RkTimestamp::now() - start).toSeconds() > 1.0 / 24.0)
            break;
    }
    updateBacklog();
    // Sleeps for what is left of a 1/30 s frame: a backlog of 0.01 s gives 23 ms, while 0.05 s
    // gives a negative value and so no wait.
    int32_t wait = static_cast<int32_t>((1.0 / 30.0 - backlog) * 1000.0);
    waitForMessages(wait < 0 ? 0 : wait, 0x4BF);
    return true;
}

void RkGame::writeRecord(const std::wstring& text)
{
    if (!recordFile)
        return;
    std::string bytes = platform::ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), recordFile);
    // Flushed after every write so that the lines recorded so far survive if the program dies.
    std::fflush(recordFile);
}

void RkGame::tickStep()
{
    tick();
    if (TickEngine::instance)
        TickEngine::instance->advance();

    // Remembered before the commands run, because playback may end in this very step and the
    // progress still needs its final update.
    bool wasPlaying = isPlaying();
    if (wasPlaying) {
        // A loop, since several commands can share one tick; those with an earlier tick are caught
        // up here too.
        while (nextCommand && nextCommand->tick <= engineTime()) {
            // This reference keeps the command alive when readNextCommand replaces nextCommand.
            RkPtr<RkScript::Command> command = nextCommand;
            // The script's own end line is not copied, because the destructor writes one for the
            // new recording.
            if (recording && !dynamic_cast<RkScript::EndOfRecording*>(command.get()))
                writeRecord(command->toText());
            command->execute();
            readNextCommand();
        }
        if (!nextCommand) {
            playMode = 0;
            platform::MessageBox(L"Playback complete. You're now in control of the game!", L"", MB_OK);
            pause();
        }
    }
    if (wasPlaying) {
        int32_t now = engineTime();
        if (!progressStarted) {
            progressStarted = true;
            progressFirstTime = now;
        }
        // Unsigned subtraction avoids signed overflow. With a first time of 10, a last tick of 90
        // and the time now 50, this is 40 of 80, or 50 percent.
        uint32_t done = static_cast<uint32_t>(now) - static_cast<uint32_t>(progressFirstTime);
        uint32_t total = static_cast<uint32_t>(lastPlaybackTick) - static_cast<uint32_t>(progressFirstTime);
        // A script that ends where the progress began is all done (and must not divide by 0).
        uint64_t percent = total == 0 ? 100 : static_cast<uint64_t>(done) * 100 / total;
        progress = static_cast<int32_t>(percent > 100 ? 100 : percent);
    }
}

void RkGame::postCommand(RkPtr<RkScript::Command> command)
{
    if (!command)
        return;
    if (isPlaying()) {
        platform::MessageBox(L"Please wait for the playback to finish!", L"", MB_OK);
        return;
    }
    // Written before execution, so the line holds the command's time and arguments as they were
    // when it was posted.
    if (recording)
        writeRecord(command->toText());
    command->execute();
}

void RkGame::writeComment(const std::wstring& text)
{
    if (recording)
        writeRecord(L"//" + text + L"\n");
}

// Leaves nextCommand null at the end of the file and also when a line does not parse; tickStep
// takes both as the end of the playback.
void RkGame::readNextCommand()
{
    nextCommand = nullptr;
    if (!playbackFile)
        return;
    std::wstring line;
    while (ReadLine(playbackFile, line)) {
        std::wstring clean = RkScript::CleanScriptLine(line);
        if (clean.empty())
            continue;
        nextCommand = ParseScriptLine(clean);
        return;
    }
}

bool RkGame::startSession(RkScript::CommandLineParser& parser)
{
    playMode = parser.playMode;
    recording = parser.recording;
    lastPlaybackTick = -1;

    if (!isPlaying()) {
        // A live session takes its seed from the clock, as a command, so that a recording starts
        // with the seed its replay needs.
        int32_t seconds = static_cast<int32_t>(RkTimestamp::now().toSeconds());
        nextCommand = new RkScript::RandomSeed(seconds);
        pause();
    } else {
        playbackName = parser.playbackFile;
        playbackFile = std::fopen(platform::ToUtf8(playbackName).c_str(), "rb");
        if (!playbackFile) {
            int err = errno;
            platform::MessageBox(FileErrorText(playbackName, err), L"", MB_OK | MB_ICONERROR);
            playMode = 0;
            recording = false;
            return false;
        }
        std::wstring line;
        // First pass over the script, only to learn the tick of its last command, against which
        // tickStep measures progress.
        while (ReadLine(playbackFile, line)) {
            std::wstring clean = RkScript::CleanScriptLine(line);
            if (clean.empty())
                continue;
            RkPtr<RkScript::Command> c = ParseScriptLine(clean);
            if (!c)
                break; // playback ends here too
            lastPlaybackTick = c->tick;
        }
        std::rewind(playbackFile);
        readNextCommand();
        resume();
    }

    if (recording) {
        recordName = parser.recordFile;
        recordFile = std::fopen(platform::ToUtf8(recordName).c_str(), "wb");
        if (!recordFile) {
            int err = errno;
            platform::MessageBox(FileErrorText(recordName, err), L"", MB_OK | MB_ICONERROR);
            recording = false;
            playMode = 0;
            return false;
        }
        // The first command is executed below and not by tickStep, so it has to be recorded here.
        if (nextCommand)
            writeRecord(nextCommand->toText());
    }

    if (nextCommand)
        nextCommand->execute();
    parser.reset();
    return true;
}

void RkGame::stepPlayback()
{
    if (!isPlaying()) {
        nextCommand = nullptr;
        return;
    }
    // Moves past the command startSession has already executed; otherwise it would run twice.
    readNextCommand();
    if (playMode == 2) {
        while (isPlaying()) {
            int32_t before = engineTime();
            RkScript::Command* waiting = nextCommand.get();
            tickStep();
            if (afterTick)
                afterTick->invoke();
            // Without a calendar the time never reaches a later command: stop rather than spin.
            if (isPlaying() && engineTime() == before && nextCommand.get() == waiting)
                break;
        }
        // Does nothing if tickStep already paused at the end of the script; it matters when the
        // loop was left by the break.
        pause();
    }
}

std::wstring RkGame::windowTitle()
{
    std::wstring title = L"Gleamtown";
    // The names are copied once, at the first title built while playing or recording, and later
    // titles keep them.
    if ((isPlaying() || recording) && !titleNamesTaken) {
        titleNamesTaken = true;
        titlePlaybackName = playbackName;
        titleRecordName = recordName;
    }
    if (isPlaying())
        title += fmt::format(L" - playing \"{}\" ({}%)", titlePlaybackName, progress);
    if (recording)
        title += fmt::format(L" - recording \"{}\"", titleRecordName);
    return title;
}
