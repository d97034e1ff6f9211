// The warning that the game plays without sound, and the start-up warnings held until the
// program has drawn its first picture.

#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "platform/MessageBox.h"
#include "platform/SettingsFile.h"
#include "platform/TestTempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::optional<int32_t> Stored(const char* key)
{
    platform::SettingsFile file;
    file.load();
    return file.getInt(key);
}

// One start of the program as far as the warning goes: a fresh kit state, the warning asked for twice.
size_t SoundWarningsInOneRun(platform::ScriptedMessageBoxes& boxes)
{
    kit::ResetStateForTest();
    boxes.clear();
    ShellWarnNoSound();
    ShellWarnNoSound();
    const size_t shown = boxes.shown().size();
    kit::ResetStateForTest();
    return shown;
}

}  // namespace

TEST(SoundWarning, SaysItInThisPlatformsWordsAndAsksWhetherToWarnAgain)
{
    TestTempHome home;
    platform::ScriptedMessageBoxes boxes;
    boxes.push(IDYES);
    ASSERT_EQ(SoundWarningsInOneRun(boxes), 1u);
    const platform::MessageBoxRequest& box = boxes.shown()[0];
    EXPECT_EQ(box.caption, L"Korvana");
    EXPECT_EQ(box.text,
              L"The sound output could not be opened. No sound will play.\n\nDo you want to see this warning again?");
    EXPECT_EQ(box.type & 0xF, MB_YESNO);
    EXPECT_EQ(box.type & 0xF0, MB_ICONWARNING);
    EXPECT_EQ(box.text.find(L"DirectSound"), std::wstring::npos);
    EXPECT_FALSE(Stored(kSkipSoundWarning).has_value()) << "\"yes\" stores nothing";
    EXPECT_EQ(SoundWarningsInOneRun(boxes), 1u);

    boxes.push(IDNO);
    ASSERT_EQ(SoundWarningsInOneRun(boxes), 1u);
    EXPECT_EQ(Stored(kSkipSoundWarning), 1);
    EXPECT_FALSE(Stored(kSkipReferenceWarning).has_value()) << "each warning has its own setting";
    EXPECT_EQ(SoundWarningsInOneRun(boxes), 0u);

    platform::SettingsFile file;
    file.load();
    file.setInt(kSkipSoundWarning, 0);
    ASSERT_TRUE(file.save());
    EXPECT_EQ(SoundWarningsInOneRun(boxes), 1u) << "SkipSoundWarning=0 warns again";
}

TEST(StartupWarnings, HeldWarningsWaitAndComeInStartUpOrderOrNotAtAll)
{
    TestTempHome home;
    platform::ScriptedMessageBoxes boxes;
    for (bool show : {true, false}) {
        SCOPED_TRACE(show);
        kit::ResetStateForTest();
        boxes.clear();
        ShellHoldWarnings();
        ShellWarnNoSound();
        ShellWarnSwitchingToReference();
        EXPECT_TRUE(boxes.shown().empty());
        std::vector<size_t> drawnAfter;  // the boxes shown when each drawing was asked for
        ShellEndWarningHold(show, [&] { drawnAfter.push_back(boxes.shown().size()); });
        if (show) {
            EXPECT_EQ(drawnAfter, (std::vector<size_t>{0, 1}));
            ASSERT_EQ(boxes.shown().size(), 2u);
            EXPECT_EQ(boxes.shown()[0].caption, L"Warning");  // the drawing device's comes first
            EXPECT_EQ(boxes.shown()[1].caption, L"Korvana");
        } else {
            EXPECT_TRUE(boxes.shown().empty());
            EXPECT_TRUE(drawnAfter.empty());
        }
        // Once a run: the hold is over and the warnings were given (or dropped).
        ShellWarnNoSound();
        ShellWarnSwitchingToReference();
        ShellEndWarningHold(true);
        EXPECT_EQ(boxes.shown().size(), show ? 2u : 0u);
    }
    kit::ResetStateForTest();
}
