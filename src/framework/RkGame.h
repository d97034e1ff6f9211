#pragma once

#include "framework/RkDelegate.h"
#include "framework/RkEvent.h"
#include "framework/RkScript.h"
#include "framework/RkTimestamp.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A game loop whose user commands can be recorded to a script file and replayed from one.
// Commands run at the calendar engine's times (TickEngine::instance); a recording replays
// exactly when its random numbers come from the framework's seeded generator.
//
// Calling order: startSession executes the first command (the seed, or the first line of
// the playback); stepPlayback then moves past it and, in fast play, runs the whole script.
class RkGame {
public:
    RkGame();
    virtual ~RkGame();
    RkGame(const RkGame&) = delete;
    RkGame& operator=(const RkGame&) = delete;

    virtual void tick() = 0;
    // One iteration of the caller's loop.
    virtual bool run();

    bool isPlaying() const { return playMode == 1 || playMode == 2; }
    bool isRecording() const { return recording; }
    bool isPaused() const { return paused; }
    int32_t speedLevel() const { return level; }
    float getPeriod() const { return period; }
    int32_t getProgress() const { return progress; }
    int32_t getPlayMode() const { return playMode; }
    int32_t getLastPlaybackTick() const { return lastPlaybackTick; }
    const RkPtr<RkScript::Command>& getNextCommand() const { return nextCommand; }

    void updateBacklog();
    void pause();
    void resume();
    void setSpeed(int32_t newLevel);
    void tickStep();
    void postCommand(RkPtr<RkScript::Command> command);
    void writeComment(const std::wstring& text);
    void readNextCommand();
    bool startSession(RkScript::CommandLineParser& parser);
    void stepPlayback();
    std::wstring windowTitle();

    RkEvent& stateChanged() { return stateChangedEvent; }
    void setAfterTick(RkPtr<RkDelegate> callback) { afterTick = callback; }

protected:
    // Waits for input messages up to ms milliseconds (the main loop's wait).
    virtual void waitForMessages(int32_t ms, uint32_t wakeMask);

private:
    void writeRecord(const std::wstring& text);
    int32_t engineTime() const;

    bool paused = true;
    int32_t level = 1;
    float period = 1.0f / 30.0f;
    RkTimestamp lastUpdate;
    double backlog = 0.0;
    int32_t playMode = 0;
    bool recording = false;
    std::FILE* playbackFile = nullptr;
    std::FILE* recordFile = nullptr;
    std::wstring playbackName;
    std::wstring recordName;
    int32_t progress = 0;
    bool progressStarted = false;
    int32_t progressFirstTime = 0;
    int32_t lastPlaybackTick = 0;
    RkPtr<RkScript::Command> nextCommand;
    RkEvent stateChangedEvent;
    RkPtr<RkDelegate> afterTick;
    bool titleNamesTaken = false;
    std::wstring titlePlaybackName;
    std::wstring titleRecordName;
};
