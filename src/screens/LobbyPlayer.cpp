/*
 * Turns a lobby player's record into the text of the players list and keeps a running average of
 * the player's ping.
 */
#include "screens/LobbyPlayer.h"

#include "platform/Text.h"

#include <vector>

std::wstring LobbyPlayer::nameText() const { return platform::FromWindows1252(name); }

std::wstring LobbyPlayer::displayLine() const
{
    // Tags collect in a fixed order, so an away player with a minimised window reads
    // "Ann(away,zz..)".
    std::vector<const wchar_t*> tags;
    switch (playerData.state) {
    case InGame: tags.push_back(L"in game"); break;
    case Practicing: tags.push_back(L"practicing"); break;
    case InChallenge: tags.push_back(L"challenge"); break;
    case InLobby:
        switch (playerData.status) {
        case NotAvailable: tags.push_back(L"n/a"); break;
        case LevelOne: tags.push_back(L"L1"); break;
        case Away: tags.push_back(L"away"); break;
        default: break;
        }
        break;
    default: break;
    }
    if (playerData.window == Minimized)
        tags.push_back(L"zz..");

    std::wstring line = nameText();
    if (!tags.empty()) {
        line += L'(';
        for (size_t i = 0; i < tags.size(); ++i) {
            if (i)
                line += L',';
            line += tags[i];
        }
        line += L')';
    }
    return line;
}

void LobbyPlayer::addPingSample(uint32_t sampleMs)
{
    const float sample = static_cast<float>(sampleMs);
    // After 100 ms, a sample of 200 gives 0.3 * 200 + 0.7 * 100 = 130, so one outlier moves the
    // value by less than a third.
    ping = ping == 0.0f ? sample : 0.3f * sample + 0.7f * ping;
}
