#pragma once

#include <cstdint>
#include <string>

// The settings store: the player's options, the last game setup, the last login and the
// best local challenge score, kept in the settings file (platform/SettingsFile.h) under the
// value names below. Main thread only; the render thread only reads option globals, which
// change only on the start screen where no match runs.

// Options, with their initial values when nothing is stored.
extern int32_t gCameraMode;        // CameraMode 0: 0 normal, 1 close up, 2 selective A, 3 selective B, 4 beginner
extern int32_t gBackground;        // Background 1: 0 full detail, 1 medium detail, 2 none
extern int32_t gMultithreading;    // Multithreading 0: 0 off, 1 on
extern int32_t gShadowRing;        // ShadowRing 0: 0 on, 1 off
extern int32_t gMotionBlur;        // MotionBlur 0: 0 on, 1 off
extern int32_t gDisplayMode;       // DisplayMode 1: 0 windowed, 1 full screen (next start)
extern int32_t gVertexProcessing;  // VertexProcessing 0: 0 hardware, 1 software (next start)
extern int32_t gBallType;          // ballType 0: 0 orbisk, 1 blue, 2 soccer, 3 melon
extern int32_t gMusic;             // music 0: 0 both on, 1 no music, 2 no sounds or music
extern int32_t gRotationMusic;     // rotationMusic 0: 0 on, 1 off
extern int32_t gControlQues;       // controlQues 0: 0 on, 1 off
extern int32_t gNotifyPlayerEntry; // notifyPlayerEntry 0: 0 none, 1 received invite, 2 player entered
extern int32_t gPerspective;       // perspective 0: 0 normal, 1 telescopic
extern int32_t gClientNetworkPort; // clientNetworkPort 0: local UDP port, 0 = any
extern int32_t gAskCameraMode;     // askCameraMode 1: not 0 = ask before a challenge

// The display mode and vertex processing in effect for this run (copied by LoadSettings).
extern int32_t gActiveDisplayMode;
extern int32_t gActiveVertexProcessing;

// The computer opponent's level: 0 Novice, 1 Intermediate, 2 Ace. Saved with the game setup.
extern int32_t gAIDifficulty;

// Result codes of the load functions (the registry's): 0 success, 2 nothing stored.
constexpr long kSettingsOk = 0;
constexpr long kSettingsNotFound = 2;

// Reads the fifteen options; a missing, unreadable or out-of-range value leaves its initial
// value. Then copies the active display mode and vertex processing.
long LoadSettings();
// Writes the fifteen options (stored display mode and vertex processing, not the active copies).
void SaveSettings();

// The game setup as stored: the two parties' wagers and the seven setting bytes of an
// invitation. The game setup dialog copies these to and from its InviteData.
struct GameSetupValues {
    int32_t myWager = 0;  // the sender party's wager
    int32_t oppWager = 0; // the receiver party's wager
    uint8_t court = 0;
    uint8_t drag = 0;
    uint8_t rules = 0;
    uint8_t gravity = 0;
    uint8_t rotation = 0;
    uint8_t maxScore = 0;
    uint8_t gameWait = 1;
};
// Reads what is stored into the setup (and gAIDifficulty); a missing value leaves its target.
long LoadGameSetup(GameSetupValues& setup);
// Writes the setup: the wagers only with saveWagers and each only when 0 or more.
void SaveGameSetup(const GameSetupValues& setup, bool saveWagers);

// The same on an invitation (the match layer's InviteData: sender/receiver wagers in
// hundredths and the seven setting bytes), so the game setup dialog passes its own record.
template <class Invite>
GameSetupValues GameSetupOf(const Invite& invite)
{
    GameSetupValues v;
    v.myWager = invite.sender.wager.amount;
    v.oppWager = invite.receiver.wager.amount;
    v.court = invite.court;
    v.drag = invite.drag;
    v.rules = invite.rules;
    v.gravity = invite.gravity;
    v.rotation = invite.rotation;
    v.maxScore = invite.maxScore;
    v.gameWait = invite.gameWait;
    return v;
}

template <class Invite>
long LoadGameSetup(Invite& invite)
{
    GameSetupValues v = GameSetupOf(invite);
    long rc = LoadGameSetup(v);
    invite.sender.wager.amount = v.myWager;
    invite.receiver.wager.amount = v.oppWager;
    invite.court = v.court;
    invite.drag = v.drag;
    invite.rules = v.rules;
    invite.gravity = v.gravity;
    invite.rotation = v.rotation;
    invite.maxScore = v.maxScore;
    invite.gameWait = v.gameWait;
    return rc;
}

template <class Invite>
void SaveGameSetup(const Invite& invite, bool saveWagers)
{
    SaveGameSetup(GameSetupOf(invite), saveWagers);
}

// The last login: the name (narrow, Windows-1252) and the password, which is stored only in
// protected form. Each is left unchanged when nothing usable is stored.
long LoadLogin(std::string& name, std::string& password);
void SaveLogin(const std::string& name, const std::string& password);

// The lobby server's public key for a server address ("host:port" as given): the
// "lobbyServerKey" setting when it holds a key (expected ahead of time; empty by default),
// else the key remembered at the first log-in to that address; empty when neither.
std::string LoadServerKey(const std::string& address);
// Remembers the key for the address (after the first successful log-in there).
void SaveServerKey(const std::string& address, const std::string& key);

// The best local challenge score and the name last submitted.
long LoadTopScore(std::string& name, int32_t& score);
// Writes the name always, the score only when higher than the stored one and not negative.
void SaveTopScore(const std::string& name, int32_t score);

// Setters used outside the options dialog.
void SetAIDifficulty(int32_t level);
int32_t GetAIDifficulty();
// Lower the background for this run only, when the arena's background meshes fail to load.
// Never saved: the stored choice stays what the player picked.
void SetBackgroundNone();
void SetBackgroundMediumDetail();
// The camera chooser's choices; each saves the options.
void SetCameraModeNormal();
void SetCameraModeSelectiveA();
void DisableAskCameraMode();

// Getters.
bool IsCameraModeNormalOrCloseUp();
bool IsCameraModeCloseUp();
bool IsCameraModeSelectiveA();
bool IsCameraModeSelectiveB();
bool IsCameraModeSelective();
bool IsCameraModeBeginner();
bool IsBackgroundShown();
bool IsBackgroundFullDetail();
bool IsMultithreadingOn();
bool IsShadowRingOn();
bool IsMotionBlurOn();
bool IsFullScreen();
bool IsSoftwareVertexProcessing();
int32_t GetBallType();
bool IsMusicOn();
bool IsRotationMusicOn();
bool IsControlQuesOn();
bool IsNotifyOnInvite();
bool IsNotifyOnPlayerEntry();
bool IsPerspectiveTelescopic();
int32_t GetClientNetworkPort();
bool IsAskCameraModeOn();
float GetFieldOfView();
float GetCameraDistance();
// Whether sound effects may play now (see SetRotatingMatchQuery).
bool IsSoundOn();

// The background level in effect this run: the stored one, or the run's lowering.
int32_t GetEffectiveBackground();

// IsSoundOn asks the match engine, a higher layer, whether a match runs on a rotating
// court; the match layer installs the query. Without one, no match is running.
using RotatingMatchQuery = bool (*)();
void SetRotatingMatchQuery(RotatingMatchQuery query);

// Puts every value of this store back to its initial value (start of a test).
void ResetSettingsToDefaults();
