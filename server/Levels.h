#pragma once
// Levels and coins: the experience a player needs for each level, what a game gives, and the
// daily coins. The whole economy in one place so the README and the server say the same.

#include "match/Records.h"

#include <cstdint>

namespace lobbyd {

// Experience needed to reach level n + 1 (index n): level 1 from 0, level 2 from 100, ...
constexpr int32_t LevelThresholds[] = {0,    100,  250,  450,  700,  1000, 1350, 1750, 2200, 2700,
                                       3250, 3850, 4500, 5200, 5950, 6750, 7600, 8500, 9450, 10450};
constexpr int MaxLevel = int(sizeof LevelThresholds / sizeof LevelThresholds[0]);

// Experience for each settled game, and the winner's extra.
constexpr int32_t BattleExperience = 5;
constexpr int32_t VictoryExperience = 10;
// Skill points granted for each level reached.
constexpr int SkillPointsPerLevel = 2;

// Coins a new account starts with (stored), and the daily coins given at the first log-in
// of each day (UTC); what is left of the day before does not carry over. The day's coins are
// spent last, so a player whose stored coins are gone can still play.
const Coin StartingCoins = Coin::fromWhole(100);
const Coin DailyAllowance = Coin::fromWhole(10);

// The level that an amount of experience reaches, 1..MaxLevel.
int LevelFor(int32_t experience);
// Experience still needed for the next level; 0 at the top level.
int32_t ToNextLevel(int32_t experience);

// Adds experience and raises level, toNextLevel and the unassigned skill points to match.
// Returns the number of levels gained.
int AddExperience(PlayerData& player, int32_t experience);
// Level and toNextLevel brought in line with the experience (a record made or loaded).
void SetLevelFields(PlayerData& player);

// At a log-in on day `day` (days since 1970, UTC): the day's coins when the last grant was on
// another day. Returns true when granted.
bool GrantDailyCoins(PlayerData& player, int64_t& lastGrantDay, int64_t day);
// A loss: the stored coins go first, then the day's; never below zero. Returns what was taken.
Coin TakeCoins(PlayerData& player, Coin amount);
// A win: to the stored coins.
void GiveCoins(PlayerData& player, Coin amount);

} // namespace lobbyd
