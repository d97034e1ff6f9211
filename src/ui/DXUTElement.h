#pragma once

// The look of the GUI toolkit: state colours that fade as a control changes state,
// the drawing element every control draws with, and the shared cache of fonts and
// textures that all dialogs use.

#include "platform/WinTypes.h"
#include "ui/GuiGfx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDXUTDialog;

enum class ControlState : int32_t {
    Normal = 0,
    Disabled = 1,
    Hidden = 2,
    Focus = 3,
    MouseOver = 4,
    Pressed = 5,
};
constexpr int kMaxControlStates = 6;

struct BlendColorF {
    float r = 0, g = 0, b = 0, a = 0;
};

BlendColorF ColorFromArgb(DWORD argb);
// Each channel: 255 at 1 or more, 0 at 0 or less, else channel x 255 + 0.5 cut.
DWORD ArgbFromColor(const BlendColorF& c);

struct BlendColor {
    void init(DWORD defaultColor, DWORD disabledColor = 0xc8808080, DWORD hiddenColor = 0);
    // current += (state colour - current) x (1 - rate^(elapsed x 30)).
    void blend(ControlState state, float elapsed, float rate = 0.7f);
    // current += (state colour - current) x elapsed / duration.
    void blendLinear(ControlState state, float elapsed, float duration);

    DWORD states[kMaxControlStates] = {};
    BlendColorF current;
};

struct DrawElement {
    void setTexture(int textureSlot, const RECT* rect, DWORD defaultColor = 0xffffffff);
    void setFont(int fontSlot, DWORD defaultColor = 0xffffffff, DWORD format = DT_CENTER | DT_VCENTER);
    void refresh();

    int iTexture = -1;
    RECT rcTexture{};
    BlendColor textureColor;
    int iFont = -1;
    DWORD dwTextFormat = DT_CENTER | DT_VCENTER;
    BlendColor fontColor;
    float fadeTime = 0.0f;
};

struct FontNode {
    std::wstring face;
    gfx::FontPtr font;  // null while there is no device
    LONG height = 0;
    LONG weight = 0;
};

struct TextureNode {
    bool fileSource = true;
    std::wstring fileName;
    gfx::TexturePtr texture;  // null while there is no device
    UINT width = 0;
    UINT height = 0;
};

// One instance for the whole program, shared by every dialog.
class CDXUTDialogResourceManager {
public:
    CDXUTDialogResourceManager();
    virtual ~CDXUTDialogResourceManager();
    CDXUTDialogResourceManager(const CDXUTDialogResourceManager&) = delete;
    CDXUTDialogResourceManager& operator=(const CDXUTDialogResourceManager&) = delete;

    virtual HRESULT onCreateDevice(GuiDevice* device);
    virtual HRESULT onResetDevice();
    virtual void onLostDevice();
    virtual void onDestroyDevice();

    // Index of the cached font with that face (whole name, any case), height and
    // weight, else a new node; -1 when none can be added.
    int addFont(const wchar_t* face, LONG height, LONG weight);
    // Index of the cached texture of that file (whole name, any case), else a new node.
    int addTexture(const wchar_t* file);
    gfx::FontPtr acquireFont(const wchar_t* face, LONG height, LONG weight);

    FontNode* getFontNode(int index);
    TextureNode* getTextureNode(int index);
    int getFontCount() const { return static_cast<int>(m_fontCache.size()); }
    int getTextureCount() const { return static_cast<int>(m_textureCache.size()); }

    bool registerDialog(CDXUTDialog* dialog);
    void unregisterDialog(CDXUTDialog* dialog);
    const std::vector<CDXUTDialog*>& getDialogs() const { return m_dialogs; }
    int dialogIndex(const CDXUTDialog* dialog) const;

    GuiDevice* getDevice() const { return m_pDevice; }
    gfx::Sprite* getSprite() const { return m_pSprite.get(); }
    gfx::StateBlock* getStateBlock() const { return m_pStateBlock.get(); }

protected:
    HRESULT createFont(FontNode* node);
    HRESULT createTexture(TextureNode* node);

    gfx::StateBlockPtr m_pStateBlock;
    gfx::SpritePtr m_pSprite;
    std::vector<CDXUTDialog*> m_dialogs;
    std::vector<std::unique_ptr<TextureNode>> m_textureCache;
    std::vector<std::unique_ptr<FontNode>> m_fontCache;
    GuiDevice* m_pDevice = nullptr;
};
