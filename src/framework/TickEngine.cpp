/*
 * Runs a calendar of game time and a timing wheel that calls listeners when their slot comes up.
 * The wheel holds one month, a list for each slot of each day, so entries for different months
 * share a list and are told apart by the month in their date. Scheduling computes a date and links
 * the listener at the tail of that list; advance works through the current list, puts periodic
 * listeners back for their next turn before calling them, then moves the clock one slot. Lists and
 * cursor hold counted references, and callbacks may schedule or unschedule while a list is being
 * run.
 */
#include "framework/TickEngine.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <stdexcept>

TickEngine* TickEngine::instance = nullptr;

// Minute 46120 is slot 2306 from the start; modulo the 2232 slots of a month that leaves 74, so
// slot 2 of day 1, and 46120 / 44640 gives month 1.
TickDate TickDate::FromTime(int32_t t)
{
    int32_t inMonth = (t / kMinutesPerSlot) % (kSlotsPerDay * kDaysPerMonth);
    return TickDate{inMonth % kSlotsPerDay, inMonth / kSlotsPerDay, t / kMinutesPerMonth};
}

void TickDate::nextSlot()
{
    if (++slot >= kSlotsPerDay) {
        slot = 0;
        nextDay();
    }
}

void TickDate::nextDay()
{
    if (++day >= kDaysPerMonth) {
        day = 0;
        ++month;
    }
}

// From day 0 this gives 8, 16, 24 and then (24 + 7) % 31 = 0 of the next month. Day 23 is the case
// between: 8 more would leave the month but 7 still fits, so it lands on day 30.
void TickDate::weekOn()
{
    if (day + 8 <= kDaysPerMonth - 1) {
        day += 8;
    } else if (day + 7 > kDaysPerMonth - 1) {
        day = (day + 7) % kDaysPerMonth;
        ++month;
    } else {
        day += 7;
    }
}

GameDate GameTime::toDate() const { return GameDate::FromTime(*this); }

GameTime GameTime::FromDate(const GameDate& d)
{
    return GameTime(d.minute + d.day * kMinutesPerDay + d.month * kMinutesPerMonth + d.year * kMinutesPerYear);
}

GameDate GameDate::FromTime(GameTime t)
{
    int32_t m = t.minutes;
    return GameDate{m / kMinutesPerYear, m % kMinutesPerYear / kMinutesPerMonth, m % kMinutesPerMonth / kMinutesPerDay,
                    m % kMinutesPerDay};
}

// The year is stored from 0, hence the added first year; the day is printed as stored, so minute 0
// reads "Day 0, Jan 1950".
std::wstring GameDate::toText() const
{
    return fmt::format(L"Day {}, {} {}", day, MonthShortName(month), year + kFirstYear);
}

std::wstring MonthShortName(int32_t month)
{
    static const wchar_t* const kNames[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                            L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    return month >= 0 && month < 12 ? kNames[month] : L"";
}

std::wstring MonthName(int32_t month)
{
    static const wchar_t* const kNames[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                            L"July",    L"August",   L"September", L"October", L"November", L"December"};
    return month >= 0 && month < 12 ? kNames[month] : L"";
}

TickEngine::TickEngine() : mWheel(std::make_unique<Wheel>()) {}

TickEngine::~TickEngine()
{
    mCursor = nullptr;
    // Emptying the lists releases the wheel's references.
    for (Day& d : mWheel->days) {
        for (SlotList& list : d.slots) {
            // The local reference keeps the listener alive past the unlink, so its date can still
            // be reset.
            while (Link l = list.head()) {
                list.unlink(l);
                l->mDate = TickDate::None();
            }
        }
    }
    if (instance == this)
        instance = nullptr;
}

// Hands out the day's slots in turn, 0 to 71 and round again, so that listeners without a wanted
// time spread over the day instead of piling up in one slot.
int32_t TickEngine::takeSlot(int32_t day)
{
    Day& d = mWheel->days[day];
    int32_t slot = d.slotRotor;
    d.slotRotor = (d.slotRotor + 1) % kSlotsPerDay;
    return slot;
}

void TickEngine::link(const Link& listener, const TickDate& date)
{
    SlotList& list = mWheel->days[date.day].slots[date.slot];
    listener->mDate = date;
    list.insertAfter(listener, list.tail());
}

// The first time counts from the current date and picks a slot by rotor; later turns count from
// the listener's own last date, so day and slot stay steady except where the kind asks for a fresh
// slot.
void TickEngine::schedulePeriodic(const Link& l, bool first)
{
    TickDate date = first ? mCurrent : l->mDate;
    switch (l->mKind) {
    case TickListener::EveryWeek:
        date.weekOn();
        if (first)
            date.slot = takeSlot(date.day);
        break;
    case TickListener::EveryMonth:
        ++date.month;
        if (first) {
            date.day = mWheel->monthRotor;
            // Steps of 8 modulo 31 give days 0, 8, 16, 24, 1, 9 and so on, reaching all 31 days
            // before one repeats.
            mWheel->monthRotor = (mWheel->monthRotor + 8) % kDaysPerMonth;
            date.slot = takeSlot(date.day);
        }
        break;
    case TickListener::EveryDay:
        date.nextDay();
        if (first)
            date.slot = takeSlot(date.day);
        break;
    default: // EveryDayFreshSlot
        date.nextDay();
        date.slot = takeSlot(date.day);
        break;
    }
    link(l, date);
}

void TickEngine::scheduleEvery(TickListener* listener, int32_t kind)
{
    // Once is refused too, since it has no period to compute a next date from.
    if (!listener || kind < 0 || kind > TickListener::EveryMonth)
        throw std::invalid_argument("TickEngine::scheduleEvery: bad listener or kind");
    // Taken before unschedule, because the list may hold the last reference and unlinking would
    // then free the listener.
    Link l(listener);
    unschedule(listener);
    l->mKind = kind;
    l->mFireCount = 0;
    schedulePeriodic(l, true);
}

void TickEngine::scheduleAt(TickListener* listener, const TickDate& date)
{
    if (!listener || !date.isValid())
        throw std::invalid_argument("TickEngine::scheduleAt: bad listener or date");
    Link l(listener);
    unschedule(listener);
    l->mKind = TickListener::Once;
    l->mFireCount = 0;
    link(l, date);
}

GameTime TickEngine::scheduleAtTime(TickListener* listener, GameTime time)
{
    // At time 40 a request for minute 30 becomes 41, which still lies in current slot 2, so it
    // moves to slot 3 and 60 is returned.
    int32_t t = time.minutes > mTime + 1 ? time.minutes : mTime + 1;
    TickDate date = TickDate::FromTime(t);
    if (date == mCurrent)
        date.nextSlot();
    scheduleAt(listener, date);
    return GameTime(date.startTime());
}

GameTime TickEngine::scheduleIn(TickListener* listener, int32_t minutes)
{
    return scheduleAtTime(listener, GameTime(mTime + minutes));
}

void TickEngine::unschedule(TickListener* listener)
{
    if (!listener || listener->mDate.isNone())
        return;
    Link l(listener);
    // If advance is resting on this entry, step the cursor back so that its next() still leads to
    // the entries not yet visited; a null cursor makes it start again from the head.
    if (mCursor == l)
        mCursor = l->previous();
    if (RkList<Link>* owner = l->owner())
        owner->unlink(l);
    l->mDate = TickDate::None();
}

// Counts whatever is linked in the list, including entries for later months and cancelled ones not
// yet dropped.
int32_t TickEngine::countInSlot(int32_t day, int32_t slot) const
{
    int32_t n = 0;
    for (Link l = mWheel->days[day].slots[slot].head(); l; l = l->next())
        ++n;
    return n;
}

void TickEngine::advance()
{
    SlotList& list = mWheel->days[mCurrent.day].slots[mCurrent.slot];
    mCursor = nullptr;
    for (;;) {
        // The cursor marks the last entry left in place; everything after it is still to be
        // handled. Looking up the next entry afresh on each round lets callbacks change the list.
        Link l = mCursor ? mCursor->next() : list.head();
        if (!l)
            break;
        if (l->isCancelled()) {
            list.unlink(l);
            l->mDate = TickDate::None();
            continue;
        }
        if (l->mDate.month != mCurrent.month) {
            mCursor = l; // a later month: it waits here
            continue;
        }
        list.unlink(l);
        if (l->mKind == TickListener::Once) {
            l->mDate = TickDate::None();
            l->onDate();
            continue;
        }
        // Linked again before the callbacks, so a callback that unschedules or reschedules its
        // listener has the last word. The date still holds the turn being run and serves as the
        // base for the next.
        schedulePeriodic(l, false);
        ++l->mFireCount;
        switch (l->mKind) {
        case TickListener::EveryWeek:
            l->onWeek();
            if (!l->isCancelled() && l->mFireCount % 4 == 0)
                l->onMonth();
            break;
        case TickListener::EveryMonth:
            l->onMonth();
            break;
        default: {
            l->onDay();
            // Daily kinds derive weeks and months from the count: firings 8, 16, 24 and 31 bring
            // onWeek, and the 31st also onMonth. The flag is tested between calls because a
            // callback may cancel the listener.
            int32_t r = l->mFireCount % 31;
            if (!l->isCancelled()) {
                if (r == 0) {
                    l->onWeek();
                    if (!l->isCancelled())
                        l->onMonth();
                } else if (r == 8 || r == 16 || r == 24) {
                    l->onWeek();
                }
            }
            break;
        }
        }
    }
    mCursor = nullptr;
    // Date and time move together and only after the list is done, so callbacks still see the slot
    // they were scheduled for.
    mCurrent.nextSlot();
    mTime += kMinutesPerSlot;
}
