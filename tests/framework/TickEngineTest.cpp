/*
 * Checks the calendar arithmetic of a simulated clock and the scheduler that runs on it. Time
 * counts minutes: 20 make a slot, 72 slots a day, 31 days a month and 12 months a year, with days
 * and months counted from 0. The tests hand Recorder listeners to a TickEngine, step it slot by
 * slot with advance, and compare what the callbacks noted with the expected dates. The engine
 * holds a reference to a scheduled listener, so reference and deletion counts show when it lets
 * go.
 */
#include "framework/TickEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// log, deletions and engine may each be null. A test sets engine when it wants times in the log,
// and passes deletions when it must see the object die.
struct Recorder : TickListener {
    explicit Recorder(std::vector<std::string>* log, int* deletions = nullptr) : log(log), deletions(deletions) {}
    ~Recorder() override
    {
        if (deletions)
            ++*deletions;
    }
    void note(const char* what)
    {
        // Entries read like "date@20", with -1 as the time when no engine is set.
        if (log)
            log->push_back(std::string(what) + "@" + std::to_string(engine ? engine->time() : -1));
    }
    // The hook runs inside the callback, so a test can call back into the engine while it is still
    // working through the slot.
    void onDate() override { note("date"); if (hook) hook(); }
    void onDay() override { ++days; note("day"); if (hook) hook(); }
    // Stores how many times the listener had fired when the week turned, which lets a test check
    // on which firing that happened.
    void onWeek() override { ++weeks; weekFires.push_back(fireCount()); }
    void onMonth() override { ++months; monthFires.push_back(fireCount()); }

    std::vector<std::string>* log;
    int* deletions;
    TickEngine* engine = nullptr;
    std::function<void()> hook;
    int days = 0, weeks = 0, months = 0;
    std::vector<int> weekFires, monthFires;
};

// The first advance of a new engine handles slot 0 of day 0, so after one whole day the next call
// handles slot 0 of day 1.
void AdvanceDays(TickEngine& e, int days)
{
    for (int i = 0; i < days * kSlotsPerDay; ++i)
        e.advance();
}

} // namespace

TEST(GameDates, ConversionsAndSteps)
{
    // A time inside a slot rounds down: 1439 / 20 gives slot 71. The month runs on across years,
    // so the last case, one year and two months in, has month 14.
    struct Case {
        int32_t t;
        TickDate date;
    } cases[] = {
        {0, {0, 0, 0}}, {19, {0, 0, 0}}, {20, {1, 0, 0}}, {1439, {71, 0, 0}}, {1440, {0, 1, 0}},
        {44639, {71, 30, 0}}, {44640, {0, 0, 1}}, {535680 + 44640 * 2 + 1440 * 5 + 60, {3, 5, 14}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TickDate::FromTime(c.t), c.date) << c.t;

    // A week is 8 days and four weeks make a month, although a month has 31 days. Landing on day
    // 31 is pulled back to 30 (23 + 8), and from 32 on 32 is subtracted: 24 + 8 gives day 0 and 30
    // + 8 day 6 of the next month.
    struct Week {
        int32_t day, month, toDay, toMonth;
    } weeks[] = {{0, 0, 8, 0}, {22, 0, 30, 0}, {23, 0, 30, 0}, {24, 0, 0, 1}, {30, 2, 6, 3}};
    for (const Week& w : weeks) {
        TickDate d{5, w.day, w.month};
        d.weekOn();
        EXPECT_EQ(d, (TickDate{5, w.toDay, w.toMonth})) << w.day;
    }
    TickDate d{71, 30, 4};
    d.nextSlot();
    EXPECT_EQ(d, (TickDate{0, 0, 5}));

    // The last minute of year 1, where an error in the carry of a field would show. The fourth
    // field is the minute of the day, not the slot.
    GameDate g = GameTime(535680 + 44640 * 11 + 1440 * 30 + 1439).toDate();
    EXPECT_EQ(g, (GameDate{1, 11, 30, 1439}));
    EXPECT_EQ(g.toTime(), GameTime(535680 + 44640 * 11 + 1440 * 30 + 1439));
    EXPECT_FLOAT_EQ(GameTime(44640 * 3).months(), 3.0f);
    EXPECT_FLOAT_EQ(GameTime(535680 / 2).years(), 0.5f);
    EXPECT_EQ(GameTime(10).plusMinutes(5), GameTime(15));

    EXPECT_EQ((GameDate{0, 0, 3, 0}).toText(), L"Day 3, Jan 1950");
    EXPECT_EQ((GameDate{12, 11, 30, 5}).toText(), L"Day 30, Dec 1962");
    EXPECT_EQ(MonthName(12), L"");
    EXPECT_EQ(MonthName(-1), L"");
    EXPECT_EQ(MonthName(8), L"September");
    EXPECT_EQ(MonthShortName(4), L"May");
    EXPECT_EQ((YearMonth{3, 0}).previous(), (YearMonth{2, 11}));
    EXPECT_EQ((YearMonth{3, 11}).next(), (YearMonth{4, 0}));
    EXPECT_EQ((YearMonth{3, 5}).next().previous(), (YearMonth{3, 5}));
}

TEST(TickEngine, OnceListenersFireInTheirSlotNeverTheCurrentOne)
{
    std::vector<std::string> log;
    TickEngine e;
    RkPtr<Recorder> a(new Recorder(&log));
    a->engine = &e;
    EXPECT_EQ(e.scheduleAtTime(a.get(), GameTime(0)), GameTime(20)); // now: the next slot
    EXPECT_EQ(a->scheduledDate(), (TickDate{1, 0, 0}));
    RkPtr<Recorder> b(new Recorder(&log));
    b->engine = &e;
    EXPECT_EQ(e.scheduleIn(b.get(), 100), GameTime(100));
    RkPtr<Recorder> c(new Recorder(&log));
    c->engine = &e;
    EXPECT_EQ(e.scheduleAtTime(c.get(), GameTime(44640 + 25)), GameTime(44640 + 20)); // next month, its slot start

    AdvanceDays(e, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"date@20", "date@100"}));
    EXPECT_TRUE(a->scheduledDate().isNone());
    EXPECT_EQ(e.countInSlot(0, 1), 1); // c waits for its month in slot 1 of day 0
    // 32 days in all, which reach day 0 of month 1, where c fires.
    AdvanceDays(e, 31);
    EXPECT_EQ(log.back(), "date@44660");
    EXPECT_EQ(e.countInSlot(0, 1), 0);

    EXPECT_THROW(e.scheduleAt(a.get(), TickDate{72, 0, 0}), std::invalid_argument);
    EXPECT_THROW(e.scheduleAt(a.get(), TickDate{0, 31, 0}), std::invalid_argument);
    EXPECT_THROW(e.scheduleEvery(a.get(), 4), std::invalid_argument);
}

TEST(TickEngine, DailyListenerKeepsItsSlotAndCountsWeeksAndMonths)
{
    TickEngine e;
    RkPtr<Recorder> warm(new Recorder(nullptr));
    e.scheduleEvery(warm.get(), TickListener::EveryDay); // takes slot 0 of day 1
    RkPtr<Recorder> l(new Recorder(nullptr));
    e.scheduleEvery(l.get(), TickListener::EveryDay);
    EXPECT_EQ(l->scheduledDate(), (TickDate{1, 1, 0})); // the rotor's next slot, day 1
    AdvanceDays(e, 1);
    EXPECT_EQ(l->days, 0);
    e.advance(); // day 1 slot 0
    e.advance(); // day 1 slot 1
    EXPECT_EQ(l->days, 1);
    EXPECT_EQ(l->scheduledDate(), (TickDate{1, 2, 0}));
    AdvanceDays(e, 40);
    EXPECT_EQ(l->days, 41);
    // The week turns on days 0, 8, 16 and 24 of a month. Firing n falls on day n, so firing 31 is
    // day 0 of month 1: the last week has only 7 days.
    EXPECT_EQ(l->weekFires, (std::vector<int>{8, 16, 24, 31, 39}));
    EXPECT_EQ(l->monthFires, (std::vector<int>{31}));
    EXPECT_EQ(l->scheduledDate().slot, 1);
}

TEST(TickEngine, FreshSlotWeeklyAndMonthlyKinds)
{
    TickEngine e;
    RkPtr<Recorder> fresh(new Recorder(nullptr));
    e.scheduleEvery(fresh.get(), TickListener::EveryDayFreshSlot);
    EXPECT_EQ(fresh->scheduledDate(), (TickDate{0, 1, 0}));
    RkPtr<Recorder> weekly(new Recorder(nullptr));
    e.scheduleEvery(weekly.get(), TickListener::EveryWeek);
    EXPECT_EQ(weekly->scheduledDate(), (TickDate{0, 8, 0}));
    RkPtr<Recorder> monthly(new Recorder(nullptr));
    e.scheduleEvery(monthly.get(), TickListener::EveryMonth);
    EXPECT_EQ(monthly->scheduledDate(), (TickDate{0, 0, 1}));
    RkPtr<Recorder> monthly2(new Recorder(nullptr));
    e.scheduleEvery(monthly2.get(), TickListener::EveryMonth);
    EXPECT_EQ(monthly2->scheduledDate(), (TickDate{1, 8, 1})); // the month rotor moved on by 8

    AdvanceDays(e, 2);
    // Kind 0 takes the day's next rotor slot each time: day 2's rotor was untouched.
    EXPECT_EQ(fresh->scheduledDate(), (TickDate{0, 2, 0}));
    AdvanceDays(e, 31 * 4);
    // The 126 days run up to day 1 of month 4: three firings in month 0, four in each of months 1
    // to 3, and one on day 0 of month 4.
    EXPECT_EQ(weekly->weeks, 16);
    EXPECT_EQ(weekly->monthFires, (std::vector<int>{4, 8, 12, 16}));
    EXPECT_EQ(monthly->months, 4);
    EXPECT_EQ(monthly->scheduledDate(), (TickDate{0, 0, 5}));
}

TEST(TickEngine, CancelledAndUnscheduledListenersAreDroppedSilently)
{
    std::vector<std::string> log;
    int deleted = 0;
    TickEngine e;
    RkPtr<Recorder> kept(new Recorder(&log, &deleted));
    kept->engine = &e;
    RkPtr<Recorder> first(new Recorder(&log, &deleted));
    first->engine = &e;
    RkPtr<Recorder> victim(new Recorder(&log, &deleted));

    // Slot 1: a cancelled listener that only the engine holds, then one that fires.
    Recorder* cancelled = new Recorder(&log, &deleted);
    e.scheduleAt(cancelled, TickDate{1, 0, 0});
    // The flag does not remove the listener from its slot. The engine drops it when it gets there,
    // and as it held the sole reference, the object is deleted.
    cancelled->setFlagBit();
    e.scheduleAt(kept.get(), TickDate{1, 0, 0});
    // Slot 2: one for a later month (the scan's cursor when the next one fires), one that
    // fires and unschedules both the cursor and the listener behind it.
    Recorder* later = new Recorder(&log, &deleted);
    e.scheduleAt(later, TickDate{2, 0, 3});
    e.scheduleAt(first.get(), TickDate{2, 0, 0});
    e.scheduleAt(victim.get(), TickDate{2, 0, 0});
    first->hook = [&] {
        // The engine held the only reference, so this deletes the object and the pointer must not
        // be used afterwards. The scan has to go on without touching it.
        e.unschedule(later);
        e.unschedule(victim.get());
    };

    e.advance();
    e.advance();
    EXPECT_EQ(deleted, 1); // the cancelled one, without a notification
    e.advance();
    EXPECT_EQ(log, (std::vector<std::string>{"date@20", "date@40"}));
    EXPECT_TRUE(victim->scheduledDate().isNone());
    EXPECT_EQ(e.countInSlot(0, 2), 0);
    EXPECT_EQ(deleted, 2); // 'later' went with its last reference
    e.unschedule(victim.get()); // not scheduled: nothing
    // Only the test's own pointer is left, so unscheduling twice has not released a reference too
    // many.
    EXPECT_EQ(victim->refCount(), 1u);
}

TEST(TickEngine, DestructionReleasesEveryScheduledListener)
{
    int deleted = 0;
    RkPtr<Recorder> held(new Recorder(nullptr, &deleted));
    {
        TickEngine e;
        // i % 4 covers the four kinds, with kind 0 used twice. The engine alone owns these
        // objects.
        for (int i = 0; i < 5; ++i)
            e.scheduleEvery(new Recorder(nullptr, &deleted), i % 4);
        e.scheduleAt(new Recorder(nullptr, &deleted), TickDate{3, 3, 3});
        e.scheduleEvery(held.get(), TickListener::EveryWeek);
        AdvanceDays(e, 3);
        EXPECT_EQ(deleted, 0);
    }
    // Five repeating listeners and the one-off are deleted; held survives through its own pointer,
    // with its date reset.
    EXPECT_EQ(deleted, 6);
    EXPECT_EQ(held->refCount(), 1u);
    EXPECT_TRUE(held->scheduledDate().isNone());
}
