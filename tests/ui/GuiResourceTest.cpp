// Colour blending, drawing elements, the shared font and texture caches with the
// device cycle, the default look and the dialog's drawing primitives.

#include "GuiTestSupport.h"
#include "platform/DataPath.h"

#include <cmath>

namespace {

// The expected values follow 1 - rate^(30 * elapsed), so the rate is the share of the distance
// still left after 1/30 second. For 0.7 over 1/60 second the exponent is 0.5 and the alpha reaches
// 1 - sqrt(0.7), about 0.163. For 0.8 over 1/30 second the exponent is 1, which gives 0.2.
TEST(BlendColorTest, BlendRates)
{
    struct Case {
        float rate, elapsed;
        float expectedAlpha;  // from 0 toward 1
    } cases[] = {
        {0.0f, 0.001f, 1.0f},                                     // rate 0 snaps
        {0.7f, 1.0f / 60.0f, 1.0f - std::pow(0.7f, 0.5f)},        // about 16 %
        {0.7f, 10.0f, 1.0f},                                      // converges
        {0.8f, 1.0f / 30.0f, 0.2f},
    };
    for (const Case& c : cases) {
        BlendColor color;
        color.init(0xffffffff);
        EXPECT_EQ(0.0f, color.current.a);  // starts at the hidden colour
        color.blend(ControlState::Normal, c.elapsed, c.rate);
        EXPECT_NEAR(c.expectedAlpha, color.current.a, 1e-4) << c.rate << " " << c.elapsed;
    }
}

// Channels are clamped to 0..1 before packing: -0.5 becomes 0 and 1.5 becomes 0xff, so neither
// spills into a neighbouring byte. The value is then scaled by 255, raised by 0.5 and truncated,
// which turns 0.5 into 128, or 0x80.
TEST(BlendColorTest, ChannelRounding)
{
    EXPECT_EQ(0xff000000u, ArgbFromColor(BlendColorF{-0.5f, 0.0f, 0.0f, 1.5f}));
    EXPECT_EQ(0x80010203u, ArgbFromColor(ColorFromArgb(0x80010203)));
    EXPECT_EQ(0x00000080u, ArgbFromColor(BlendColorF{0, 0, 0.5f, 0}));  // 127.5 + 0.5 cut
}

TEST(DrawElementTest, DefaultsAndRefresh)
{
    DrawElement e;
    EXPECT_EQ(-1, e.iTexture);
    EXPECT_EQ(-1, e.iFont);
    EXPECT_EQ(DT_CENTER | DT_VCENTER, e.dwTextFormat);
    RECT r{1, 2, 3, 4};
    e.setTexture(0, &r, 0xff112233);
    e.setFont(0, 0xff445566, DT_LEFT);
    // The disabled colour is a fixed grey that does not depend on the colour handed to setTexture.
    EXPECT_EQ(0xc8808080u, e.textureColor.states[static_cast<int>(ControlState::Disabled)]);
    EXPECT_EQ(0u, e.fontColor.states[static_cast<int>(ControlState::Hidden)]);
    // Ten seconds are enough to bring the colour to its normal state, so the zero below can come
    // only from refresh, which puts the current colour back to the hidden one.
    e.textureColor.blend(ControlState::Normal, 10.0f);
    e.refresh();
    EXPECT_EQ(0u, ArgbFromColor(e.textureColor.current));
}

class ResourceTest : public GuiTest {};

// A font node is identified by its face without regard to case, its height and its weight
// together. A difference in one of them makes a new node, and a null face is refused with -1.
TEST_F(ResourceTest, FontCacheMatchesWholeNamesAnyCase)
{
    int arialBlack = manager.addFont(L"Arial Black", 20, 400);
    int arial = manager.addFont(L"Arial", 20, 400);
    EXPECT_NE(arialBlack, arial);  // a prefix is another face
    EXPECT_EQ(arial, manager.addFont(L"ARIAL", 20, 400));
    EXPECT_NE(arial, manager.addFont(L"Arial", 20, 700));
    EXPECT_NE(arial, manager.addFont(L"Arial", 24, 400));
    EXPECT_EQ(-1, manager.addFont(nullptr, 20, 400));
    // Created at once because the device exists.
    ASSERT_NE(nullptr, manager.getFontNode(arial)->font);
    // Acquiring by the same key hands out the font the node already holds instead of making a
    // second one.
    EXPECT_EQ(manager.getFontNode(arial)->font, manager.acquireFont(L"arial", 20, 400));
}

TEST_F(ResourceTest, TextureCacheMatchesWholeNamesAndEmptyNameIsItsOwnNode)
{
    int skin = manager.addTexture(L"Art\\texDXUT_0.dds");
    EXPECT_EQ(skin, dialog->getTextureIndex(0));  // shared with the dialog's slot
    EXPECT_EQ(skin, manager.addTexture(L"art\\TEXDXUT_0.DDS"));
    int prefix = manager.addTexture(L"Art\\texDXUT");
    EXPECT_NE(skin, prefix);
    int empty = manager.addTexture(L"");
    EXPECT_NE(skin, empty);
    // The empty name gets a valid index but no texture, even though the device exists, so callers
    // must allow for a node with a null texture.
    EXPECT_EQ(nullptr, manager.getTextureNode(empty)->texture);
    // Indexes outside the list, at either end, give null rather than an out-of-range access.
    EXPECT_EQ(nullptr, manager.getTextureNode(999));
    EXPECT_EQ(nullptr, manager.getTextureNode(-1));
}

TEST_F(ResourceTest, NameWithLeadingSeparatorStillNamesADataFile)
{
    int index = manager.addTexture(L"\\Art\\trophy-gold.png");
    // The recording texture keeps the path it was loaded from. The cast is needed to read it and
    // gives null if the node holds no texture, which the assertion catches before the name is
    // used.
    auto* texture = dynamic_cast<gfx::RecordingTexture*>(manager.getTextureNode(index)->texture.get());
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(platform::DataPath("Art/trophy-gold.png"), texture->name());
}

// Indexes handed out before a device exists must stay valid across destruction and re-creation,
// because dialogs refer to fonts and textures by index.
TEST_F(ResourceTest, DeviceCycleRecreatesEveryNode)
{
    CDXUTDialogResourceManager fresh;
    int font = fresh.addFont(L"Tahoma", 16, 400);
    int tex = fresh.addTexture(L"Art\\texDXUT_1.png");
    EXPECT_EQ(nullptr, fresh.getFontNode(font)->font);  // no device yet
    gfx::RecordingDevice other;
    ASSERT_EQ(S_OK, fresh.onCreateDevice(&other));
    ASSERT_EQ(S_OK, fresh.onResetDevice());
    EXPECT_NE(nullptr, fresh.getFontNode(font)->font);
    EXPECT_NE(nullptr, fresh.getTextureNode(tex)->texture);
    EXPECT_NE(nullptr, fresh.getSprite());
    EXPECT_NE(nullptr, fresh.getStateBlock());
    // The state block exists between reset and lost, so it is already gone here, before the device
    // itself is given up.
    fresh.onLostDevice();
    EXPECT_EQ(nullptr, fresh.getStateBlock());
    fresh.onDestroyDevice();
    EXPECT_EQ(nullptr, fresh.getDevice());
    EXPECT_EQ(nullptr, fresh.getFontNode(font)->font);
    EXPECT_EQ(nullptr, fresh.getTextureNode(tex)->texture);
    // No font or texture is added again: the nodes kept their descriptions, and creating the
    // device is enough to fill them.
    ASSERT_EQ(S_OK, fresh.onCreateDevice(&other));
    EXPECT_NE(nullptr, fresh.getFontNode(font)->font);
    EXPECT_NE(nullptr, fresh.getTextureNode(tex)->texture);
}

TEST_F(ResourceTest, FailedTextureFailsDeviceCreation)
{
    CDXUTDialogResourceManager fresh;
    // Without a device this merely records the name. The load happens in onCreateDevice, and that
    // is where the error shows.
    fresh.addTexture(L"Art\\missing.png");
    gfx::RecordingDevice other;
    // The device sees resolved paths, so the failure has to be set for the data path and not for
    // the name with a backslash. It must be set before creation starts loading.
    other.failFile(platform::DataPath("Art/missing.png"));
    EXPECT_TRUE(FAILED(fresh.onCreateDevice(&other)));
}

// Passing true to Init registers the dialog at the end of the ring, giving a, b, c and back to a.
// Registering b a second time reports success without linking it twice.
TEST_F(ResourceTest, DialogRingLinksRegisteredDialogs)
{
    CDXUTDialog a, b, c;
    a.Init(&manager, true);
    b.Init(&manager, true);
    c.Init(&manager, true);
    EXPECT_TRUE(manager.registerDialog(&b));  // already there
    EXPECT_EQ(&b, a.getNextDialog());
    EXPECT_EQ(&a, c.getNextDialog());
    EXPECT_EQ(&c, a.getPrevDialog());
    // Removal joins a and c and points b back at itself. The index of c drops from 2 to 1, so an
    // index must not be kept across an unregister.
    manager.unregisterDialog(&b);
    EXPECT_EQ(&c, a.getNextDialog());
    EXPECT_EQ(&b, b.getNextDialog());
    EXPECT_EQ(1, manager.dialogIndex(&c));
    // An unregistered dialog is a ring of one.
    EXPECT_EQ(dialog.get(), dialog->getNextDialog());
}

TEST_F(ResourceTest, DialogsMayOutliveTheManager)
{
    auto plain = std::make_unique<CDXUTDialog>();
    auto listed = std::make_unique<CDXUTDialog>();
    {
        CDXUTDialogResourceManager shortLived;
        plain->Init(&shortLived, false);
        listed->Init(&shortLived, true);
    }
    // The manager cleared this pointer when it went out of scope, so destroying the registered
    // dialog does not try to leave a ring that no longer exists.
    EXPECT_EQ(nullptr, listed->getManager());
    listed.reset();
    plain.reset();  // must not reach the destroyed manager
}

TEST_F(ResourceTest, DefaultElementsSpotChecks)
{
    DrawElement* button0 = dialog->getDefaultElement(ControlType::Button, 0);
    ASSERT_NE(nullptr, button0);
    EXPECT_EQ(136, button0->rcTexture.right);
    EXPECT_EQ(0xc86496ffu, button0->textureColor.states[static_cast<int>(ControlState::Normal)]);
    EXPECT_EQ(0xff000000u, button0->fontColor.states[static_cast<int>(ControlState::MouseOver)]);
    DrawElement* edit8 = dialog->getDefaultElement(ControlType::EditBox, 8);
    ASSERT_NE(nullptr, edit8);
    // The parentheses keep the commas inside the braces from being taken as separators between
    // macro arguments.
    EXPECT_EQ((RECT{241, 113, 246, 121}).left, edit8->rcTexture.left);
    EXPECT_EQ(DT_LEFT | DT_VCENTER, edit8->dwTextFormat);
    DrawElement* staticText = dialog->getDefaultElement(ControlType::Static, 0);
    ASSERT_NE(nullptr, staticText);
    EXPECT_EQ(-1, staticText->iTexture);
    EXPECT_EQ(DT_WORDBREAK | DT_VCENTER, staticText->dwTextFormat);
    EXPECT_EQ(0xff969696u, dialog->getDefaultElement(ControlType::ScrollBar, 3)
                               ->textureColor.states[static_cast<int>(ControlState::Pressed)]);
    // An index with no default element gives null, so a caller has to check before using the
    // result.
    EXPECT_EQ(nullptr, dialog->getDefaultElement(ControlType::ListBox, 2));
    EXPECT_EQ(L"Microsoft Sans Serif", dialog->getFontNode(0)->face);
    // Replacing a default changes what new controls get.
    DrawElement custom = *button0;
    custom.rcTexture = RECT{0, 0, 5, 5};
    dialog->setDefaultElement(ControlType::Button, 0, &custom);
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"", 0, 0, 10, 10, 0, false, &b);
    EXPECT_EQ(5, b->getElement(0)->rcTexture.right);
}

// The 100x50 source fills a 200x25 target, so the scale is 2 across and 0.5 down. The scale also
// applies to the position, which is therefore divided by it: (50 + 10) / 2 = 30 and (60 + 20) /
// 0.5 = 160.
TEST_F(ResourceTest, SpriteIsScaledAndTinted)
{
    dialog->setLocation(50, 60);
    DrawElement e;
    RECT src{0, 0, 100, 50};
    e.setTexture(0, &src, 0x80ff8000);
    // Rate 0 jumps straight to the normal colour. Without this the element would still have alpha
    // 0 and drawSprite would draw nothing.
    e.textureColor.blend(ControlState::Normal, 10.0f, 0.0f);
    device.clearCalls();
    manager.getSprite()->begin(gfx::SPRITE_DONOTSAVESTATE);
    EXPECT_EQ(S_OK, dialog->drawSprite(&e, RECT{10, 20, 210, 45}));
    manager.getSprite()->end();
    auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    ASSERT_EQ(1u, sprites.size());
    EXPECT_FLOAT_EQ(2.0f, sprites[0].transform.m[0][0]);
    EXPECT_FLOAT_EQ(0.5f, sprites[0].transform.m[1][1]);
    EXPECT_FLOAT_EQ(30.0f, sprites[0].position.x);   // 60 / 2
    EXPECT_FLOAT_EQ(160.0f, sprites[0].position.y);  // 80 / 0.5
    EXPECT_EQ(0x80ff8000u, sprites[0].color);
}

TEST_F(ResourceTest, TransparentElementDrawsNothingAndUnsetSlotFails)
{
    DrawElement e;
    RECT src{0, 0, 10, 10};
    e.setTexture(0, &src);
    e.setFont(0);
    // Fresh colours are the hidden ones: alpha 0.
    device.clearCalls();
    EXPECT_EQ(S_OK, dialog->drawSprite(&e, RECT{0, 0, 10, 10}));
    EXPECT_EQ(S_OK, dialog->drawText(L"x", &e, RECT{0, 0, 10, 10}, true));
    EXPECT_TRUE(device.calls().empty());
    // The element has to be visible here, or the early success for transparent elements could hide
    // the failure of the unset slot.
    e.textureColor.blend(ControlState::Normal, 10.0f);
    e.iTexture = 7;
    EXPECT_EQ(E_FAIL, dialog->drawSprite(&e, RECT{0, 0, 10, 10}));
}

// The measured size replaces the 1x1 rectangle passed in, so its right and bottom edges need not
// be large enough beforehand. A font slot that was not set fails the call.
TEST_F(ResourceTest, CalcTextRectMeasuresWithTheElementsFont)
{
    DrawElement e;
    e.setFont(0, 0xffffffff, DT_LEFT);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(S_OK, dialog->calcTextRect(L"abcd", &e, &r));
    EXPECT_EQ(40, r.right);  // 4 characters of 10 pixels
    EXPECT_EQ(20, r.bottom);
    e.iFont = 5;
    EXPECT_EQ(E_FAIL, dialog->calcTextRect(L"abcd", &e, &r));
}

} // namespace
