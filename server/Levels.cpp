/*
 * Turns experience into levels and skill points, and moves coins between a player's stored and
 * daily amounts. The functions change only the records passed in; storing them is up to the
 * caller.
 */
#include "Levels.h"

#include <algorithm>

namespace lobbyd {

int LevelFor(int32_t experience)
{
    // With 260 experience the loop passes 100 and 250 and stops at 450: level 3, and ToNextLevel
    // gives 450 - 260 = 190.
    int level = 1;
    while (level < MaxLevel && experience >= LevelThresholds[level])
        ++level;
    return level;
}

int32_t ToNextLevel(int32_t experience)
{
    const int level = LevelFor(experience);
    return level >= MaxLevel ? 0 : LevelThresholds[level] - experience;
}

void SetLevelFields(PlayerData& player)
{
    player.level = uint8_t(std::max<int>(player.level, LevelFor(player.experience)));
    player.toNextLevel = ToNextLevel(player.experience);
}

int AddExperience(PlayerData& player, int32_t experience)
{
    const int before = LevelFor(player.experience);
    player.experience = std::max<int32_t>(0, player.experience + experience);
    const int after = LevelFor(player.experience);
    const int gained = std::max(0, after - before);
    if (gained > 0) {
        player.level = uint8_t(after);
        // A jump over several levels pays for each: from level 1 to 3 gives 2 * 2 = 4 points. The
        // cap of 255 keeps the sum within uint8_t.
        player.unassignedPoints = uint8_t(std::min(255, player.unassignedPoints + gained * SkillPointsPerLevel));
    }
    player.toNextLevel = ToNextLevel(player.experience);
    return gained;
}

bool GrantDailyCoins(PlayerData& player, int64_t& lastGrantDay, int64_t day)
{
    if (lastGrantDay == day)
        return false;
    lastGrantDay = day;
    player.dailyCoins = DailyAllowance;
    return true;
}

Coin TakeCoins(PlayerData& player, Coin amount)
{
    // A negative amount or balance counts as zero, so taking never adds coins.
    int32_t left = std::max(0, amount.amount);
    const int32_t fromStored = std::min(left, std::max(0, player.storedCoins.amount));
    player.storedCoins.amount -= fromStored;
    left -= fromStored;
    const int32_t fromDaily = std::min(left, std::max(0, player.dailyCoins.amount));
    player.dailyCoins.amount -= fromDaily;
    return Coin(fromStored + fromDaily);
}

void GiveCoins(PlayerData& player, Coin amount)
{
    if (amount.amount > 0)
        player.storedCoins += amount;
}

} // namespace lobbyd
