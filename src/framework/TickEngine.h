#pragma once

#include "framework/RefCounter.h"
#include "framework/RkList.h"

#include <cstdint>
#include <memory>
#include <string>

// The framework's calendar: game time in minutes, a day of 72 slots of 20 minutes, a month of
// 31 days, a year of 12 months from 1950; a scheduler that advances one slot per step and
// notifies listeners on their slots. Main thread only.

constexpr int32_t kMinutesPerSlot = 20;
constexpr int32_t kSlotsPerDay = 72;
constexpr int32_t kDaysPerMonth = 31;
constexpr int32_t kMonthsPerYear = 12;
constexpr int32_t kMinutesPerDay = kMinutesPerSlot * kSlotsPerDay;     // 1440
constexpr int32_t kMinutesPerMonth = kMinutesPerDay * kDaysPerMonth;   // 44640
constexpr int32_t kMinutesPerYear = kMinutesPerMonth * kMonthsPerYear; // 535680
constexpr int32_t kFirstYear = 1950;

// A slot of the scheduler: slot of the day, day of the month, months since the start.
struct TickDate {
    int32_t slot = -1;
    int32_t day = -1;
    int32_t month = -1;

    static TickDate None() { return {-1, -1, -1}; }
    static TickDate FromTime(int32_t minutes);
    bool isNone() const { return slot == -1 && day == -1 && month == -1; }
    bool isValid() const { return slot >= 0 && slot < kSlotsPerDay && day >= 0 && day < kDaysPerMonth && month >= 0; }
    // Start of the slot, in game minutes.
    int32_t startTime() const { return month * kMinutesPerMonth + day * kMinutesPerDay + slot * kMinutesPerSlot; }

    void nextSlot();
    void nextDay();
    // Eight days on, one day fewer across the end of a month: four weeks to a month.
    void weekOn();

    bool operator==(const TickDate& o) const { return slot == o.slot && day == o.day && month == o.month; }
};

struct GameDate;

struct GameTime {
    int32_t minutes = 0;

    GameTime() = default;
    explicit GameTime(int32_t m) : minutes(m) {}
    GameTime plusMinutes(int32_t m) const { return GameTime(minutes + m); }
    float months() const { return static_cast<float>(minutes) / kMinutesPerMonth; }
    float years() const { return static_cast<float>(minutes) / kMinutesPerYear; }
    GameDate toDate() const;
    static GameTime FromDate(const GameDate& d);
    bool operator==(const GameTime& o) const { return minutes == o.minutes; }
};

struct GameDate {
    int32_t year = 0;
    int32_t month = 0;  // 0..11
    int32_t day = 0;    // 0..30
    int32_t minute = 0; // minute of the day, 0..1439

    static GameDate FromTime(GameTime t);
    GameTime toTime() const { return GameTime::FromDate(*this); }
    // "Day 3, Jan 1950"
    std::wstring toText() const;
    bool operator==(const GameDate& o) const
    {
        return year == o.year && month == o.month && day == o.day && minute == o.minute;
    }
};

struct YearMonth {
    int32_t year = 0;
    int32_t month = 0; // 0..11

    YearMonth next() const { return month >= 11 ? YearMonth{year + 1, 0} : YearMonth{year, month + 1}; }
    YearMonth previous() const { return month <= 0 ? YearMonth{year - 1, 11} : YearMonth{year, month - 1}; }
    bool operator==(const YearMonth& o) const { return year == o.year && month == o.month; }
};

std::wstring MonthShortName(int32_t month);
std::wstring MonthName(int32_t month);

class TickEngine;

// Notified by the engine on its scheduled slots. Setting the count's marker bit
// (setFlagBit) cancels it: the engine drops it silently the next time it meets it.
class TickListener : public RkListItem<RkPtr<TickListener>>, public virtual RefCounter {
public:
    enum Kind : int32_t { EveryDayFreshSlot = 0, EveryDay = 1, EveryWeek = 2, EveryMonth = 3, Once = 4 };

    virtual void onDate() {}
    virtual void onDay() {}
    virtual void onWeek() {}
    virtual void onMonth() {}

    const TickDate& scheduledDate() const { return mDate; }
    int32_t kind() const { return mKind; }
    int32_t fireCount() const { return mFireCount; }
    bool isCancelled() const { return isFlagBitSet(); }

private:
    friend class TickEngine;
    TickDate mDate = TickDate::None();
    int32_t mKind = Once;
    int32_t mFireCount = 0;
};

class TickEngine {
public:
    TickEngine();
    ~TickEngine();
    TickEngine(const TickEngine&) = delete;
    TickEngine& operator=(const TickEngine&) = delete;

    // The engine the recording game and the command headers use (null when there is none).
    static TickEngine* instance;

    int32_t time() const { return mTime; }
    TickDate currentDate() const { return mCurrent; }

    // Runs the current slot's listeners, then moves one slot on (20 minutes).
    void advance();

    // Schedules a periodic listener (kinds 0..3). An invalid kind is an invalid argument.
    void scheduleEvery(TickListener* listener, int32_t kind);
    // Schedules a listener once, at the tail of the date's slot. A date outside the wheel is
    // an invalid argument.
    void scheduleAt(TickListener* listener, const TickDate& date);
    // Once, in the slot holding max(time, engine time + 1) (never the current slot);
    // returns the start of that slot.
    GameTime scheduleAtTime(TickListener* listener, GameTime time);
    GameTime scheduleIn(TickListener* listener, int32_t minutes);
    void unschedule(TickListener* listener);

    // Listeners waiting in one slot (tests and diagnostics).
    int32_t countInSlot(int32_t day, int32_t slot) const;

private:
    using Link = RkPtr<TickListener>;
    using SlotList = RkList<Link>;
    struct Day {
        int32_t slotRotor = 0;
        SlotList slots[kSlotsPerDay];
    };
    struct Wheel {
        int32_t monthRotor = 0;
        Day days[kDaysPerMonth];
    };

    int32_t takeSlot(int32_t day);
    void schedulePeriodic(const Link& listener, bool first);
    void link(const Link& listener, const TickDate& date);

    int32_t mTime = 0;
    TickDate mCurrent{0, 0, 0};
    std::unique_ptr<Wheel> mWheel;
    Link mCursor;
};
