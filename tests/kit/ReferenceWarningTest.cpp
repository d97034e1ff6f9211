// The software-drawing warning: once per run, and never again once the player says so.

#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "platform/MessageBox.h"
#include "platform/SettingsFile.h"
#include "platform/TestTempHome.h"

#include <gtest/gtest.h>

namespace {

// One start of the program as far as the warning goes: a fresh kit state, the warning asked for twice.
int WarningsShownInOneRun(platform::ScriptedMessageBoxes& boxes, bool showMessageBoxes = true)
{
    kit::ResetStateForTest();
    kit::State().showMessageBoxes = showMessageBoxes;
    boxes.clear();
    ShellWarnSwitchingToReference();
    ShellWarnSwitchingToReference();
    const int shown = static_cast<int>(boxes.shown().size());
    kit::ResetStateForTest();
    return shown;
}

std::optional<int32_t> StoredSkip()
{
    platform::SettingsFile file;
    file.load();
    return file.getInt(kSkipReferenceWarning);
}

}  // namespace

TEST(ReferenceWarning, AsksWhetherToWarnAgainAndRemembersANo)
{
    TestTempHome home;
    platform::ScriptedMessageBoxes boxes;

    boxes.push(IDYES);
    EXPECT_EQ(WarningsShownInOneRun(boxes), 1);
    EXPECT_FALSE(StoredSkip().has_value());
    boxes.push(IDYES);
    EXPECT_EQ(WarningsShownInOneRun(boxes), 1);  // "yes": the next run warns again

    boxes.push(IDNO);
    ASSERT_EQ(WarningsShownInOneRun(boxes), 1);
    EXPECT_EQ(StoredSkip(), 1);
    EXPECT_EQ(WarningsShownInOneRun(boxes), 0);  // "no": later runs start without a box
    EXPECT_EQ(WarningsShownInOneRun(boxes), 0);
}

TEST(ReferenceWarning, BoxAsksAYesNoQuestion)
{
    TestTempHome home;
    platform::ScriptedMessageBoxes boxes;
    kit::ResetStateForTest();
    kit::State().showMessageBoxes = true;
    ShellWarnSwitchingToReference();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, L"Warning");
    EXPECT_EQ(boxes.shown()[0].type & 0xF, MB_YESNO);
    EXPECT_NE(boxes.shown()[0].text.find(L"Do you want to see this warning again?"), std::wstring::npos);
    kit::ResetStateForTest();
}

TEST(ReferenceWarning, SettingTurnedBackOnWarnsAgain)
{
    TestTempHome home;
    platform::ScriptedMessageBoxes boxes;
    for (int value : {1, 0}) {
        platform::SettingsFile file;
        file.load();
        file.setInt(kSkipReferenceWarning, value);
        ASSERT_TRUE(file.save());
        EXPECT_EQ(WarningsShownInOneRun(boxes), value ? 0 : 1) << "SkipReferenceWarning=" << value;
    }
    // Without message boxes (the kit told not to show them) nothing is asked or stored.
    platform::SettingsFile file;
    file.load();
    file.remove(kSkipReferenceWarning);
    ASSERT_TRUE(file.save());
    EXPECT_EQ(WarningsShownInOneRun(boxes, false), 0);
    EXPECT_FALSE(StoredSkip().has_value());
}
