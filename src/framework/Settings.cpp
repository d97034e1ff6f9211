/*
 * Keeps the options in plain globals and moves them to and from named values of the settings file.
 * One table ties an option's name, global, initial value and range together, and loading, saving
 * and resetting all walk it. The load functions that fill variables change a target only when a
 * usable value was read, so callers set their defaults first. Display mode and vertex processing
 * also have active copies that the getters read, so changing the option does not affect the
 * current run.
 */
#include "framework/Settings.h"

#include "platform/MessageBox.h"
#include "platform/ProtectedData.h"
#include "platform/SettingsFile.h"

#include <cstring>

// These initial values must agree with the initial column of kOptions, which
// ResetSettingsToDefaults uses.
int32_t gCameraMode = 0;
int32_t gBackground = 1;
int32_t gMultithreading = 0;
int32_t gShadowRing = 0;
int32_t gMotionBlur = 0;
int32_t gDisplayMode = 1;
int32_t gVertexProcessing = 0;
int32_t gBallType = 0;
int32_t gMusic = 0;
int32_t gRotationMusic = 0;
int32_t gControlQues = 0;
int32_t gNotifyPlayerEntry = 0;
int32_t gPerspective = 0;
int32_t gClientNetworkPort = 0;
int32_t gAskCameraMode = 1;

int32_t gActiveDisplayMode = 1;
int32_t gActiveVertexProcessing = 0;
int32_t gAIDifficulty = 0;

namespace {

// The run's lowering of the background (0 none); kept apart from gBackground so that a
// later save stores the player's own choice.
int32_t gBackgroundFloor = 0;
RotatingMatchQuery gRotatingMatchQuery = nullptr;

// A new option needs a row here to be loaded, saved and reset. The range protects code that relies
// on the value: a stored CameraMode of 5 fails 0 to 4 and is ignored. askCameraMode accepts the
// whole int32_t range because its getter only tests for nonzero.
struct OptionEntry {
    const char* name;
    int32_t* global;
    int32_t initial;
    int32_t lo, hi; // accepted range; a stored value outside it reads as the initial value
};

// In load and save order.
const OptionEntry kOptions[] = {
    {"CameraMode", &gCameraMode, 0, 0, 4},
    {"Background", &gBackground, 1, 0, 2},
    {"Multithreading", &gMultithreading, 0, 0, 1},
    {"ShadowRing", &gShadowRing, 0, 0, 1},
    {"MotionBlur", &gMotionBlur, 0, 0, 1},
    {"DisplayMode", &gDisplayMode, 1, 0, 1},
    {"VertexProcessing", &gVertexProcessing, 0, 0, 1},
    {"ballType", &gBallType, 0, 0, 3},
    {"music", &gMusic, 0, 0, 2},
    {"rotationMusic", &gRotationMusic, 0, 0, 1},
    {"controlQues", &gControlQues, 0, 0, 1},
    {"notifyPlayerEntry", &gNotifyPlayerEntry, 0, 0, 2},
    {"perspective", &gPerspective, 0, 0, 1},
    {"clientNetworkPort", &gClientNetworkPort, 0, 0, 65535},
    {"askCameraMode", &gAskCameraMode, 1, INT32_MIN, INT32_MAX},
};

constexpr size_t kStringBuffer = 260;

// Maps the file's status to the result codes of the load functions; a status other than Ok and
// Missing becomes 5.
long LoadStatus(platform::SettingsFile::Status s)
{
    switch (s) {
    case platform::SettingsFile::Status::Ok: return kSettingsOk;
    case platform::SettingsFile::Status::Missing: return kSettingsNotFound;
    default: return 5; // access denied
    }
}

// A stored value taken only when it is within [lo, hi].
bool ReadInt(const platform::SettingsFile& file, const char* name, int32_t lo, int32_t hi, int32_t& out)
{
    std::optional<int32_t> v = file.getInt(name);
    // out is untouched on failure, which is how callers keep their previous value.
    if (!v || *v < lo || *v > hi)
        return false;
    out = *v;
    return true;
}

// As the registry read it into a 260-byte buffer: up to 259 bytes whole, 260 bytes without a
// terminator cut to 259, anything longer not read; the text ends at its first zero byte.
bool ReadNarrow(const platform::SettingsFile& file, const char* name, std::string& out)
{
    std::optional<std::string> v = file.getString(name);
    if (!v || v->size() > kStringBuffer)
        return false;
    std::string s = *v;
    // Exactly 260 bytes lose the last one, as the buffer must also hold a terminator; 261 bytes
    // were already refused above.
    if (s.size() == kStringBuffer)
        s.resize(kStringBuffer - 1);
    size_t zero = s.find('\0');
    if (zero != std::string::npos)
        s.resize(zero);
    out = s;
    return true;
}

// The public save functions return nothing, so this message is the only sign that a write failed.
void Save(platform::SettingsFile& file)
{
    if (!file.save())
        platform::MessageBox(L"Could not create the registry key.", L"", MB_OK);
}

// False while no query is installed, so IsSoundOn works without the match layer.
bool MatchOnRotatingCourt() { return gRotatingMatchQuery && gRotatingMatchQuery(); }

} // namespace

// The globals are not reset first: a missing or refused value leaves whatever the global holds,
// which is the initial value only if nothing changed it before this call.
long LoadSettings()
{
    platform::SettingsFile file;
    long rc = LoadStatus(file.load());
    if (rc == kSettingsOk) {
        for (const OptionEntry& o : kOptions)
            ReadInt(file, o.name, o.lo, o.hi, *o.global);
    }
    // Outside the check above, so the active copies are also set when no file could be read.
    gActiveDisplayMode = gDisplayMode;
    gActiveVertexProcessing = gVertexProcessing;
    return rc;
}

void SaveSettings()
{
    platform::SettingsFile file;
    for (const OptionEntry& o : kOptions)
        file.setInt(o.name, *o.global);
    Save(file);
}

long LoadGameSetup(GameSetupValues& setup)
{
    platform::SettingsFile file;
    long rc = LoadStatus(file.load());
    if (rc != kSettingsOk)
        return rc;
    // Scratch value, read only after ReadInt has returned true and so has set it.
    int32_t v;
    if (ReadInt(file, "MyWager", 0, INT32_MAX, v))
        setup.myWager = v;
    if (ReadInt(file, "OppWager", 0, INT32_MAX, v))
        setup.oppWager = v;
    struct ByteEntry {
        const char* name;
        uint8_t* target;
        int32_t hi;
    } bytes[] = {
        {"Court", &setup.court, 5},   {"Drag", &setup.drag, 2},         {"Rules", &setup.rules, 1},
        {"Gravity", &setup.gravity, 1}, {"Rotation", &setup.rotation, 1}, {"MaxScore", &setup.maxScore, 2},
        {"GameWait", &setup.gameWait, 3},
    };
    // The upper bounds are at most 5, so the cast to a byte loses nothing.
    for (const ByteEntry& b : bytes)
        if (ReadInt(file, b.name, 0, b.hi, v))
            *b.target = static_cast<uint8_t>(v);
    // Read straight into the global: a missing or refused level keeps the current one.
    ReadInt(file, "AIDifficulty", 0, 2, gAIDifficulty);
    return kSettingsOk;
}

void SaveGameSetup(const GameSetupValues& setup, bool saveWagers)
{
    platform::SettingsFile file;
    // Without saveWagers neither wager is set here. A negative wager is skipped too, in line with
    // the lower bound of 0 that LoadGameSetup accepts.
    if (saveWagers) {
        if (setup.myWager >= 0)
            file.setInt("MyWager", setup.myWager);
        if (setup.oppWager >= 0)
            file.setInt("OppWager", setup.oppWager);
    }
    file.setInt("Court", setup.court);
    file.setInt("Drag", setup.drag);
    file.setInt("Rules", setup.rules);
    file.setInt("Gravity", setup.gravity);
    file.setInt("Rotation", setup.rotation);
    file.setInt("MaxScore", setup.maxScore);
    file.setInt("GameWait", setup.gameWait);
    file.setInt("AIDifficulty", gAIDifficulty);
    Save(file);
}

long LoadLogin(std::string& name, std::string& password)
{
    platform::SettingsFile file;
    long rc = LoadStatus(file.load());
    if (rc != kSettingsOk)
        return rc;
    ReadNarrow(file, "username", name);
    // The clear-text branch runs only when there is no binary value; a sealed password that cannot
    // be opened does not fall through to it.
    if (std::optional<std::string> sealed = file.getBinary("password")) {
        // Sealed with another key or altered: no password, the player types it again.
        if (std::optional<std::string> plain = platform::UnprotectData(*sealed)) {
            // Cut at the first zero byte, as ReadNarrow does for stored text.
            size_t zero = plain->find('\0');
            password = zero == std::string::npos ? *plain : plain->substr(0, zero);
        }
    } else {
        std::string plain;
        if (ReadNarrow(file, "password", plain)) {
            // A password found in the clear is taken once and replaced by its sealed form.
            password = plain;
            // A separate object carries just this one change. If sealing fails the stored password
            // is removed, yet this call still hands it to the caller.
            platform::SettingsFile update;
            if (std::optional<std::string> sealedNow = platform::ProtectData(plain))
                update.setBinary("password", *sealedNow);
            else
                update.remove("password");
            // Calls save() directly rather than Save, so a failed rewrite shows no message box
            // during log-in.
            update.save();
        }
    }
    return kSettingsOk;
}

void SaveLogin(const std::string& name, const std::string& password)
{
    platform::SettingsFile file;
    file.setString("username", name);
    // Never in the clear: without a usable key the password is not remembered.
    if (std::optional<std::string> sealed = platform::ProtectData(password))
        file.setBinary("password", *sealed);
    else
        file.remove("password");
    Save(file);
}

namespace {

// The address becomes part of the value name: "host:5000" gives "lobbyServerKey:host:5000",
// distinct from the plain "lobbyServerKey" that applies to every address.
std::string ServerKeyName(const std::string& address) { return "lobbyServerKey:" + address; }

} // namespace

std::string LoadServerKey(const std::string& address)
{
    platform::SettingsFile file;
    // The status is not checked: a missing key simply ends in the empty result.
    file.load();
    std::string expected = file.getBinary("lobbyServerKey").value_or("");
    if (!expected.empty())
        return expected;
    return file.getBinary(ServerKeyName(address)).value_or("");
}

void SaveServerKey(const std::string& address, const std::string& key)
{
    platform::SettingsFile file;
    file.setBinary(ServerKeyName(address), key);
    Save(file);
}

long LoadTopScore(std::string& name, int32_t& score)
{
    platform::SettingsFile file;
    long rc = LoadStatus(file.load());
    if (rc != kSettingsOk)
        return rc;
    ReadNarrow(file, "topscoreName", name);
    ReadInt(file, "topscoreScore", INT32_MIN, INT32_MAX, score);
    return kSettingsOk;
}

void SaveTopScore(const std::string& name, int32_t score)
{
    platform::SettingsFile file;
    // Loaded first because the new score is compared with the stored one.
    file.load();
    int32_t stored = file.getInt("topscoreScore").value_or(0);
    file.setString("topscoreName", name);
    // A missing score counts as 0, so a first score of 0 is not written while a first score of 1
    // is.
    if (score > stored && score >= 0)
        file.setInt("topscoreScore", score);
    Save(file);
}

// Changes only the global; SaveGameSetup stores it. LoadGameSetup takes back only levels 0 to 2.
void SetAIDifficulty(int32_t level) { gAIDifficulty = level; }
int32_t GetAIDifficulty() { return gAIDifficulty; }

void SetBackgroundNone() { gBackgroundFloor = 2; }
// Only raises the floor from 0 to 1, so it cannot undo an earlier SetBackgroundNone.
void SetBackgroundMediumDetail()
{
    if (gBackgroundFloor < 1)
        gBackgroundFloor = 1;
}

// Higher numbers mean less detail, so the larger value wins: stored 0 with floor 1 gives 1, stored
// 2 with floor 1 stays 2.
int32_t GetEffectiveBackground() { return gBackground > gBackgroundFloor ? gBackground : gBackgroundFloor; }

void SetCameraModeNormal()
{
    // SaveSettings writes the whole option table, so other option globals changed in the meantime
    // are stored along with this one.
    gCameraMode = 0;
    SaveSettings();
}

void SetCameraModeSelectiveA()
{
    gCameraMode = 2;
    SaveSettings();
}

void DisableAskCameraMode()
{
    gAskCameraMode = 0;
    SaveSettings();
}

bool IsCameraModeNormalOrCloseUp() { return gCameraMode == 0 || gCameraMode == 1; }
bool IsCameraModeCloseUp() { return gCameraMode == 1; }
bool IsCameraModeSelectiveA() { return gCameraMode == 2; }
bool IsCameraModeSelectiveB() { return gCameraMode == 3; }
bool IsCameraModeSelective() { return gCameraMode == 2 || gCameraMode == 3; }
bool IsCameraModeBeginner() { return gCameraMode == 4; }
bool IsBackgroundShown() { return GetEffectiveBackground() != 2; }
bool IsBackgroundFullDetail() { return GetEffectiveBackground() == 0; }
bool IsMultithreadingOn() { return gMultithreading == 1; }
// Several options store 0 for on, so the comparison with 0 is intended here and in the getters for
// motion blur, music, rotation music and control ques.
bool IsShadowRingOn() { return gShadowRing == 0; }
bool IsMotionBlurOn() { return gMotionBlur == 0; }
bool IsFullScreen() { return gActiveDisplayMode == 1; }
bool IsSoftwareVertexProcessing() { return gActiveVertexProcessing == 1; }
int32_t GetBallType() { return gBallType; }
bool IsMusicOn() { return gMusic == 0; }
bool IsRotationMusicOn() { return gRotationMusic == 0; }
bool IsControlQuesOn() { return gControlQues == 0; }
// Level 2 includes level 1: a player who asks to hear of entries is also told of invites.
bool IsNotifyOnInvite() { return gNotifyPlayerEntry != 0; }
bool IsNotifyOnPlayerEntry() { return gNotifyPlayerEntry == 2; }
bool IsPerspectiveTelescopic() { return gPerspective != 0; }
int32_t GetClientNetworkPort() { return gClientNetworkPort; }
bool IsAskCameraModeOn() { return gAskCameraMode != 0; }

// Vertical or horizontal is up to the caller; the angles are in radians, 36 degrees telescopic and
// 45 degrees normal.
float GetFieldOfView() { return IsPerspectiveTelescopic() ? 0.62831855f : 0.7853982f; }

// The telescopic distances are 1.25 times the normal ones (2.0 to 1.6, 2.8 to 2.24), which offsets
// the narrower field of view.
float GetCameraDistance()
{
    if (IsPerspectiveTelescopic())
        return gCameraMode == 1 ? 2.0f : 2.8f;
    return gCameraMode == 1 ? 1.6f : 2.24f;
}

bool IsSoundOn()
{
    // With rotation music on, a match on a rotating court silences everything that asks IsSoundOn,
    // whatever gMusic says. Otherwise only gMusic 2 does; 1 turns off music but leaves effects.
    if (gRotationMusic == 0 && MatchOnRotatingCourt())
        return false;
    return gMusic != 2;
}

void SetRotatingMatchQuery(RotatingMatchQuery query) { gRotatingMatchQuery = query; }

void ResetSettingsToDefaults()
{
    for (const OptionEntry& o : kOptions)
        *o.global = o.initial;
    // Must follow the loop, since the active copies take the values just reset. The installed
    // rotating match query is left in place.
    gActiveDisplayMode = gDisplayMode;
    gActiveVertexProcessing = gVertexProcessing;
    gAIDifficulty = 0;
    gBackgroundFloor = 0;
}
