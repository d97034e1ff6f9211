#include "ui/DXUTElement.h"

#include "platform/DataPath.h"
#include "platform/Text.h"
#include "ui/DXUTDialog.h"
#include "ui/GuiServices.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <new>

// ===========================================================================
// Colours
// ===========================================================================

BlendColorF ColorFromArgb(DWORD argb)
{
    // Each byte is divided by 255, so 0xff becomes exactly 1. For 0xc8808080 alpha is 200 / 255,
    // about 0.78, and the three colours are 128 / 255, about 0.50.
    return BlendColorF{((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f, (argb & 0xff) / 255.0f,
                       ((argb >> 24) & 0xff) / 255.0f};
}

DWORD ArgbFromColor(const BlendColorF& c)
{
    // The rounding in ChannelToByte makes this the inverse of ColorFromArgb for unblended colours:
    // 128 / 255 comes back as 128.
    return gfx::D3DCOLOR_ARGB(gfx::ChannelToByte(c.a), gfx::ChannelToByte(c.r), gfx::ChannelToByte(c.g),
                              gfx::ChannelToByte(c.b));
}

void BlendColor::init(DWORD defaultColor, DWORD disabledColor, DWORD hiddenColor)
{
    // The loop writes all six states, so the two special ones have to be set after it.
    for (DWORD& s : states)
        s = defaultColor;
    states[static_cast<int>(ControlState::Disabled)] = disabledColor;
    states[static_cast<int>(ControlState::Hidden)] = hiddenColor;
    // Starting at the hidden colour makes the first blend fade in from there instead of showing
    // the target at once.
    current = ColorFromArgb(hiddenColor);
}

void BlendColor::blend(ControlState state, float elapsed, float rate)
{
    BlendColorF target = ColorFromArgb(states[static_cast<int>(state)]);
    float t = 1.0f - std::pow(rate, 30.0f * elapsed);
    current.r += (target.r - current.r) * t;
    current.g += (target.g - current.g) * t;
    current.b += (target.b - current.b) * t;
    current.a += (target.a - current.a) * t;
    if (ArgbFromColor(current) != ArgbFromColor(target))
        GuiRequestFrame();  // still on its way: the fade goes on in the next frame
}

void BlendColor::blendLinear(ControlState state, float elapsed, float duration)
{
    if (duration <= 0.0f) {
        current = ColorFromArgb(states[static_cast<int>(state)]);
        return;
    }
    BlendColorF target = ColorFromArgb(states[static_cast<int>(state)]);
    float t = elapsed / duration;
    current.r += (target.r - current.r) * t;
    current.g += (target.g - current.g) * t;
    current.b += (target.b - current.b) * t;
    current.a += (target.a - current.a) * t;
    if (ArgbFromColor(current) != ArgbFromColor(target))
        GuiRequestFrame();
}

void DrawElement::setTexture(int textureSlot, const RECT* rect, DWORD defaultColor)
{
    iTexture = textureSlot;
    rcTexture = rect ? *rect : RECT{};
    // Resets every state colour and the current colour as well, so colours for single states must
    // be set after this call. setFont does the same to fontColor.
    textureColor.init(defaultColor);
}

void DrawElement::setFont(int fontSlot, DWORD defaultColor, DWORD format)
{
    iFont = fontSlot;
    dwTextFormat = format;
    fontColor.init(defaultColor);
}

void DrawElement::refresh()
{
    // Snaps both colours back to hidden without touching the state table, so the next blend fades
    // in afresh.
    textureColor.current = ColorFromArgb(textureColor.states[static_cast<int>(ControlState::Hidden)]);
    fontColor.current = ColorFromArgb(fontColor.states[static_cast<int>(ControlState::Hidden)]);
}

// ===========================================================================
// CDXUTDialogResourceManager
// ===========================================================================

namespace {

bool sameName(const std::wstring& a, const wchar_t* b)
{
    // b must not be null; addFont and addTexture check that before they search. Comparing lengths
    // first rules out prefix matches and keeps the loop inside both strings.
    size_t n = std::wcslen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

} // namespace

CDXUTDialogResourceManager::CDXUTDialogResourceManager() = default;

CDXUTDialogResourceManager::~CDXUTDialogResourceManager()
{
    // The dialogs are not owned and may outlive the manager. Each becomes a ring of one, the same
    // state unregisterDialog leaves, and drops its pointer to the manager.
    for (CDXUTDialog* d : m_dialogs) {
        d->setNextDialog(d);
        d->setPrevDialog(d);
        d->m_pManager = nullptr;
        d->m_registered = false;
    }
}

int CDXUTDialogResourceManager::addFont(const wchar_t* face, LONG height, LONG weight)
{
    if (!face)
        return -1;
    for (size_t i = 0; i < m_fontCache.size(); ++i) {
        const FontNode& n = *m_fontCache[i];
        if (sameName(n.face, face) && n.height == height && n.weight == weight)
            return static_cast<int>(i);
    }
    // The nothrow form turns a failed node allocation into the -1 result instead of an exception.
    auto node = std::unique_ptr<FontNode>(new (std::nothrow) FontNode);
    if (!node)
        return -1;
    node->face = face;
    if (node->face.size() > 259)
        node->face.resize(259);
    node->height = height;
    node->weight = weight;
    // Without a device the node is stored with no font, and onCreateDevice makes it later. The
    // result is not checked here, so a valid index does not promise a font.
    if (m_pDevice)
        createFont(node.get());
    // The vector holds pointers to nodes, so a FontNode* handed out earlier stays valid when the
    // vector grows. Nodes are appended and not removed, which keeps indices stable too.
    m_fontCache.push_back(std::move(node));
    return static_cast<int>(m_fontCache.size() - 1);
}

int CDXUTDialogResourceManager::addTexture(const wchar_t* file)
{
    if (!file)
        return -1;
    for (size_t i = 0; i < m_textureCache.size(); ++i) {
        const TextureNode& n = *m_textureCache[i];
        // A node that does not come from a file is passed over, even if its name matches.
        if (n.fileSource && sameName(n.fileName, file))
            return static_cast<int>(i);
    }
    auto node = std::unique_ptr<TextureNode>(new (std::nothrow) TextureNode);
    if (!node)
        return -1;
    node->fileSource = true;
    node->fileName = file;
    if (node->fileName.size() > 259)
        node->fileName.resize(259);
    if (m_pDevice)
        createTexture(node.get());
    m_textureCache.push_back(std::move(node));
    return static_cast<int>(m_textureCache.size() - 1);
}

gfx::FontPtr CDXUTDialogResourceManager::acquireFont(const wchar_t* face, LONG height, LONG weight)
{
    // A failed addFont gives -1, which getFontNode turns into null, so one test below covers both.
    // The result is also null while the node has no font.
    int index = addFont(face, height, weight);
    FontNode* node = getFontNode(index);
    return node ? node->font : nullptr;
}

FontNode* CDXUTDialogResourceManager::getFontNode(int index)
{
    if (index < 0 || index >= static_cast<int>(m_fontCache.size()))
        return nullptr;
    return m_fontCache[static_cast<size_t>(index)].get();
}

TextureNode* CDXUTDialogResourceManager::getTextureNode(int index)
{
    if (index < 0 || index >= static_cast<int>(m_textureCache.size()))
        return nullptr;
    return m_textureCache[static_cast<size_t>(index)].get();
}

bool CDXUTDialogResourceManager::registerDialog(CDXUTDialog* dialog)
{
    if (!dialog)
        return false;
    // Registering twice succeeds and leaves the ring as it is; linking a dialog again would
    // corrupt it.
    if (std::find(m_dialogs.begin(), m_dialogs.end(), dialog) != m_dialogs.end())
        return true;
    try {
        // Runs before any link changes, so running out of memory leaves the ring and the dialog
        // untouched.
        m_dialogs.push_back(dialog);
    } catch (const std::bad_alloc&) {
        return false;
    }
    dialog->m_registered = true;
    CDXUTDialog* first = m_dialogs.front();
    // The new dialog is already at the back, so its predecessor is at size - 2. Adding C to A, B
    // links B to C and C to A, and back again from A to C to B. A first dialog is its own
    // predecessor and ends up linked to itself.
    CDXUTDialog* last = m_dialogs.size() > 1 ? m_dialogs[m_dialogs.size() - 2] : dialog;
    last->setNextDialog(dialog);
    dialog->setPrevDialog(last);
    dialog->setNextDialog(first);
    first->setPrevDialog(dialog);
    return true;
}

void CDXUTDialogResourceManager::unregisterDialog(CDXUTDialog* dialog)
{
    auto it = std::find(m_dialogs.begin(), m_dialogs.end(), dialog);
    if (it == m_dialogs.end())
        return;
    // Both neighbours are read before any link is rewritten. For a sole dialog both are the dialog
    // itself, and the same steps still work.
    CDXUTDialog* prev = dialog->getPrevDialog();
    CDXUTDialog* next = dialog->getNextDialog();
    prev->setNextDialog(next);
    next->setPrevDialog(prev);
    dialog->setNextDialog(dialog);
    dialog->setPrevDialog(dialog);
    dialog->m_registered = false;
    // Later dialogs move down one place, so their dialogIndex changes: removing B from A, B, C
    // takes C from 2 to 1.
    m_dialogs.erase(it);
}

int CDXUTDialogResourceManager::dialogIndex(const CDXUTDialog* dialog) const
{
    if (!dialog)
        return -1;
    auto it = std::find(m_dialogs.begin(), m_dialogs.end(), dialog);
    return it == m_dialogs.end() ? -1 : static_cast<int>(it - m_dialogs.begin());
}

HRESULT CDXUTDialogResourceManager::createFont(FontNode* node)
{
    if (!m_pDevice)
        return E_FAIL;
    gfx::FontDesc desc;
    desc.face = node->face;
    desc.height = node->height;
    desc.weight = node->weight;
    // Releases the old font before asking for the new one, so a repeated onCreateDevice replaces
    // it.
    node->font.reset();
    return m_pDevice->createFont(desc, &node->font);
}

HRESULT CDXUTDialogResourceManager::createTexture(TextureNode* node)
{
    if (!m_pDevice)
        return E_FAIL;
    node->texture.reset();
    // A node without a file name counts as success and simply has no texture, so it does not stop
    // onCreateDevice.
    if (node->fileName.empty())
        return S_OK;
    // Some names start with a separator ("\Art\x.png"); they still name a data file.
    std::wstring name = node->fileName;
    size_t start = name.find_first_not_of(L"\\/");
    // A name made up of separators alone gives npos, and substr would throw on that, so it becomes
    // an empty name instead.
    name = start == std::wstring::npos ? std::wstring() : name.substr(start);
    std::string path = platform::DataPath(platform::ToUtf8(name));
    gfx::ImageInfo info;
    HRESULT hr = m_pDevice->createTextureFromFile(path, &node->texture, &info);
    if (FAILED(hr)) {
        node->texture.reset();
        return hr;
    }
    // Written after a successful load; a failure returns earlier and leaves the previous size in
    // place.
    node->width = info.width;
    node->height = info.height;
    return S_OK;
}

HRESULT CDXUTDialogResourceManager::onCreateDevice(GuiDevice* device)
{
    // Stored before the loops because createFont and createTexture read m_pDevice. A null device
    // is stored too, so the manager then has none.
    m_pDevice = device;
    if (!device)
        return E_INVALIDARG;
    for (auto& node : m_fontCache) {
        HRESULT hr = createFont(node.get());
        // The first failure ends the whole call: later nodes are not created and the sprite is not
        // renewed.
        if (FAILED(hr))
            return hr;
    }
    for (auto& node : m_textureCache) {
        HRESULT hr = createTexture(node.get());
        if (FAILED(hr))
            return hr;
    }
    m_pSprite.reset();
    return device->createSprite(&m_pSprite);
}

HRESULT CDXUTDialogResourceManager::onResetDevice()
{
    if (!m_pDevice)
        return E_FAIL;
    // Fonts and the sprite survive a lost device and are only notified, in the same order as in
    // onLostDevice. Textures take no part in either call.
    for (auto& node : m_fontCache)
        if (node->font)
            node->font->onResetDevice();
    if (m_pSprite)
        m_pSprite->onResetDevice();
    // Unlike the sprite, the state block is made anew on each reset; onLostDevice has already
    // released it when the device was lost.
    m_pStateBlock.reset();
    return m_pDevice->createStateBlock(&m_pStateBlock);
}

void CDXUTDialogResourceManager::onLostDevice()
{
    for (auto& node : m_fontCache)
        if (node->font)
            node->font->onLostDevice();
    if (m_pSprite)
        m_pSprite->onLostDevice();
    m_pStateBlock.reset();
}

void CDXUTDialogResourceManager::onDestroyDevice()
{
    m_pDevice = nullptr;
    // Only the device objects go. The nodes keep their names, sizes and indices, so a later
    // onCreateDevice can load everything again under the same numbers.
    for (auto& node : m_fontCache)
        node->font.reset();
    for (auto& node : m_textureCache)
        node->texture.reset();
    m_pSprite.reset();
    m_pStateBlock.reset();
}

// ===========================================================================
// The default look of every control type
// ===========================================================================

namespace {

// One row per drawing element: index tells apart the elements of one control type, and rect is the
// area within texture slot 0, used when hasTexture is set.
struct DefaultLook {
    ControlType type;
    UINT index;
    RECT rect;
    bool hasTexture;
    // Normal, Disabled, Focus, MouseOver, Pressed
    DWORD tex[5];
    // Same column order as tex. It differs from the order of ControlState, which has Hidden in
    // third place, so applyStates maps the columns by name.
    DWORD font[5];
    DWORD format;
};

constexpr DWORD W = 0xffffffff;
constexpr DWORD B = 0xff000000;
// Half grey at alpha 200, the same value BlendColor::init uses as its default disabled colour.
constexpr DWORD G = 0xc8808080;

// The nine EditBox rows cut one frame into pieces: 0 is the middle, 1 to 3 the top edge, 4 and 5
// the sides, 6 to 8 the bottom edge. They share the cuts x = 8, 14, 241, 246 and y = 82, 90, 113,
// 121, so moving one cut means changing every piece that touches it.
const DefaultLook kDefaults[] = {
    {ControlType::Static, 0, {0, 0, 0, 0}, false, {0, 0, 0, 0, 0}, {B, 0xc8c8c8c8, B, B, B}, DT_WORDBREAK | DT_VCENTER},
    {ControlType::Button, 0, {0, 0, 136, 54}, true, {0xc86496ff, G, W, W, 0xe6ffffff}, {W, G, W, B, W},
     DT_CENTER | DT_VCENTER},
    {ControlType::Button, 1, {136, 0, 252, 54}, true, {0x00000000, G, 0x1effffff, 0xa0ffffff, 0x3c000000},
     {W, G, 0x00000000, B, 0x00000000}, DT_CENTER | DT_VCENTER},
    {ControlType::CheckBox, 0, {0, 54, 27, 81}, true, {0x96ffffff, G, 0xc8ffffff, W, W}, {W, 0xc8c8c8c8, W, W, W},
     DT_LEFT | DT_VCENTER},
    {ControlType::CheckBox, 1, {27, 54, 54, 81}, true, {W, G, W, W, W}, {W, 0xc8c8c8c8, W, W, W},
     DT_LEFT | DT_VCENTER},
    {ControlType::RadioButton, 0, {54, 54, 81, 81}, true, {0x96ffffff, G, 0xc8ffffff, W, W},
     {W, 0xc8c8c8c8, W, W, W}, DT_LEFT | DT_VCENTER},
    {ControlType::RadioButton, 1, {81, 54, 108, 81}, true, {W, G, W, W, W}, {W, 0xc8c8c8c8, W, W, W},
     DT_LEFT | DT_VCENTER},
    {ControlType::ComboBox, 0, {7, 81, 247, 123}, true, {0x96c8c8c8, 0x46c8c8c8, 0xaae6e6e6, W, W},
     {W, 0xc8c8c8c8, W, B, B}, DT_CENTER | DT_VCENTER},
    {ControlType::ComboBox, 1, {98, 189, 151, 238}, true, {0x96ffffff, 0x46ffffff, 0xc8ffffff, W, 0xff969696},
     {W, 0xc8c8c8c8, W, B, B}, DT_CENTER | DT_VCENTER},
    {ControlType::ComboBox, 2, {13, 123, 241, 160}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_TOP},
    {ControlType::ComboBox, 3, {12, 163, 239, 183}, true, {W, G, W, W, W}, {W, G, W, W, W}, DT_LEFT | DT_TOP},
    {ControlType::Slider, 0, {1, 187, 93, 228}, true, {0x96ffffff, 0x46ffffff, 0xc8ffffff, W, W}, {W, G, W, W, W},
     DT_LEFT | DT_TOP},
    {ControlType::Slider, 1, {151, 193, 192, 234}, true, {W, G, W, W, W}, {W, G, W, W, W}, DT_LEFT | DT_TOP},
    {ControlType::ScrollBar, 0, {196, 212, 218, 223}, true, {W, 0xffc8c8c8, W, W, W}, {W, G, W, W, W},
     DT_LEFT | DT_TOP},
    {ControlType::ScrollBar, 1, {196, 192, 218, 212}, true, {0xffc8c8c8, 0x64ffffff, 0xf0ffffff, W, 0xff969696},
     {W, G, W, W, W}, DT_LEFT | DT_TOP},
    {ControlType::ScrollBar, 2, {196, 223, 218, 244}, true, {0xffc8c8c8, 0x64ffffff, 0xf0ffffff, W, 0xff969696},
     {W, G, W, W, W}, DT_LEFT | DT_TOP},
    {ControlType::ScrollBar, 3, {220, 192, 238, 234}, true, {0xffc8c8c8, 0x64ffffff, 0xf0ffffff, W, 0xff969696},
     {W, G, W, W, W}, DT_LEFT | DT_TOP},
    {ControlType::EditBox, 0, {14, 90, 241, 113}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 1, {8, 82, 14, 90}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 2, {14, 82, 241, 90}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 3, {241, 82, 246, 90}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 4, {8, 90, 14, 113}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 5, {241, 90, 246, 113}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 6, {8, 113, 14, 121}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 7, {14, 113, 241, 121}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::EditBox, 8, {241, 113, 246, 121}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_VCENTER},
    {ControlType::ListBox, 0, {13, 123, 241, 160}, true, {W, G, W, W, W}, {B, G, B, B, B}, DT_LEFT | DT_TOP},
    {ControlType::ListBox, 1, {16, 166, 240, 183}, true, {W, G, W, W, W}, {W, G, W, W, W}, DT_LEFT | DT_TOP},
};

void applyStates(BlendColor& color, const DWORD (&s)[5])
{
    // Has to come first, since init fills all states with the normal colour and would wipe the
    // three set below. Hidden is 0, so the element starts out fully transparent.
    color.init(s[0], s[1], 0);
    color.states[static_cast<int>(ControlState::Focus)] = s[2];
    color.states[static_cast<int>(ControlState::MouseOver)] = s[3];
    color.states[static_cast<int>(ControlState::Pressed)] = s[4];
}

} // namespace

void CDXUTDialog::initDefaultElements()
{
    // Slot 0 is the font that the caption and every row of the table refer to.
    setFont(0, L"Microsoft Sans Serif", 20, 400);

    RECT capRect{17, 269, 241, 287};
    m_capElement.setTexture(0, &capRect, 0xffffffff);
    m_capElement.setFont(0, 0xffffffff, DT_LEFT | DT_VCENTER);
    // With elapsed 10 the share left is 0.7^300, too small for a float, so t is 1 and the caption
    // has its full colour from the start instead of fading in.
    m_capElement.textureColor.blend(ControlState::Normal, 10.0f, 0.7f);
    m_capElement.fontColor.blend(ControlState::Normal, 10.0f, 0.7f);

    for (const DefaultLook& look : kDefaults) {
        // A fresh element for each row, so one without a texture keeps iTexture at -1 rather than
        // inheriting the previous row's.
        DrawElement e;
        if (look.hasTexture)
            e.setTexture(0, &look.rect);
        // Follows setTexture because that call resets the state colours; the font pair below keeps
        // the same order.
        applyStates(e.textureColor, look.tex);
        e.setFont(0, look.font[0], look.format);
        applyStates(e.fontColor, look.font);
        setDefaultElement(look.type, look.index, &e);
    }
}
