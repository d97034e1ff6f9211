// Drawing of dialogs: the frame set-up, the background and caption, and the
// primitives the controls draw with. Every rectangle given to a primitive is in
// dialog coordinates.

#include "ui/DXUTDialog.h"
#include "ui/GuiServices.h"

#include <cassert>
#include <cmath>

namespace {

// The half is added on the side away from zero and the cast then drops the fraction, so 2.5 gives
// 3 and -2.5 gives -3.
int roundHalfAway(float v)
{
    return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f);
}

RECT moved(const RECT& r, POINT d)
{
    return RECT{r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y};
}

// Scales the source rectangle of the texture onto the screen rectangle; an empty one draws nothing.
HRESULT drawStretched(gfx::Sprite* sprite, const gfx::TexturePtr& texture, const RECT& src, const RECT& screen,
                      gfx::D3DCOLOR color)
{
    // Both sizes are divisors below, so a source without width or height has to leave first.
    int srcW = src.right - src.left, srcH = src.bottom - src.top;
    if (srcW == 0 || srcH == 0)
        return S_OK;
    float sx = static_cast<float>(screen.right - screen.left) / static_cast<float>(srcW);
    float sy = static_cast<float>(screen.bottom - screen.top) / static_cast<float>(srcH);
    // The scales divide the position below, so a screen rectangle without width or height leaves
    // here.
    if (sx == 0.0f || sy == 0.0f)
        return S_OK;
    sprite->setTransform(gfx::MatrixScaling(sx, sy, 1.0f));
    // The transform scales the position as well as the image, so the position is divided by the
    // scale beforehand: a left edge of 100 with a scale of 2 is passed as 50 and lands on 100
    // again.
    gfx::Vec3 pos(static_cast<float>(screen.left) / sx, static_cast<float>(screen.top) / sy, 0.0f);
    return sprite->draw(texture, &src, nullptr, &pos, color);
}

} // namespace

// Refreshes if needed, captures the device state, draws background, caption and controls in that
// order, and puts the state back. The results of the single draw calls are not passed on, so S_OK
// means only that the frame was set up.
HRESULT CDXUTDialog::onRender(float elapsed)
{
    assert(m_pManager && m_pManager->getDevice() && m_pManager->getStateBlock() &&
           "the device hooks of the resource manager must run first");
    if (!m_pManager || !m_pManager->getDevice() || !m_pManager->getStateBlock())
        return E_FAIL;

    // This stands before the visibility test, so a hidden dialog is refreshed too. The time is
    // stored first, which marks the request as served.
    if (getRefreshTime() > m_fTimeLastRefresh) {
        auto& s = GuiGetServices();
        m_fTimeLastRefresh = s.appTime ? s.appTime() : 0.0;
        refresh();
    }

    // A minimized dialog shows nothing but its caption, so without one there is nothing to draw.
    // Leaving before the capture means no state has to be put back.
    if (!m_bVisible || (m_bMinimized && !m_bCaption))
        return S_OK;

    gfx::Device* device = m_pManager->getDevice();
    gfx::StateBlock* saved = m_pManager->getStateBlock();
    // Pairs with the apply at the end. A new return between the two would leak the states set here
    // into whatever is drawn next.
    saved->capture();

    using gfx::RenderState;
    using gfx::TextureStageState;
    // These blend settings mix by source alpha: a pixel with alpha 0.25 contributes a quarter of
    // its colour and keeps three quarters of what is already there.
    device->setRenderState(RenderState::AlphaBlendEnable, 1);
    device->setRenderState(RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    device->setRenderState(RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    device->setRenderState(RenderState::BlendOp, gfx::BLENDOP_ADD);
    device->setRenderState(RenderState::AlphaTestEnable, 0);
    device->setRenderState(RenderState::SeparateAlphaBlendEnable, 0);
    device->setRenderState(RenderState::ColorWriteEnable, 0xf);
    device->setRenderState(RenderState::ShadeMode, gfx::SHADE_GOURAUD);
    device->setRenderState(RenderState::FogEnable, 0);
    device->setRenderState(RenderState::ZWriteEnable, 0);
    device->setRenderState(RenderState::FillMode, gfx::FILL_SOLID);
    device->setRenderState(RenderState::CullMode, gfx::CULL_CCW);
    device->setRenderState(RenderState::Lighting, 0);
    device->setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_MODULATE);
    device->setTextureStageState(1, TextureStageState::ColorOp, gfx::TOP_DISABLE);
    device->setTextureStageState(1, TextureStageState::AlphaOp, gfx::TOP_DISABLE);

    if (!m_bMinimized) {
        RECT box{m_x, m_y, m_x + m_width, m_y + m_height};
        // A texture in slot 2 takes precedence; the four corner colours are used only when it is
        // absent.
        TextureNode* background = getTextureNode(2);
        if (background && background->texture) {
            float l = static_cast<float>(box.left), t = static_cast<float>(box.top);
            float r = static_cast<float>(box.right), b = static_cast<float>(box.bottom);
            // The corners run clockwise from the top left, as the fan and the cull mode set above
            // require. The positions are already in screen pixels, so no dialog offset is added
            // later.
            gfx::VertexScreenColorTex quad[4] = {
                {l, t, 0.5f, 1.0f, 0xffffffff, 0.0f, 0.0f},
                {r, t, 0.5f, 1.0f, 0xffffffff, 1.0f, 0.0f},
                {r, b, 0.5f, 1.0f, 0xffffffff, 1.0f, 1.0f},
                {l, b, 0.5f, 1.0f, 0xffffffff, 0.0f, 1.0f},
            };
            DWORD oldFvf = device->getFVF();
            device->setRenderState(RenderState::ZEnable, 0);
            // Selecting the first argument takes colour and alpha from the texture alone, so the
            // vertex colour has no effect on the background.
            device->setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_SELECTARG1);
            device->setTextureStageState(0, TextureStageState::ColorArg1, gfx::TA_TEXTURE);
            device->setTextureStageState(0, TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
            device->setTextureStageState(0, TextureStageState::AlphaArg1, gfx::TA_TEXTURE);
            device->setTexture(0, background->texture);
            device->setFVF(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
            device->drawPrimitiveUP(gfx::PrimitiveType::TriangleFan, 2, quad, sizeof(gfx::VertexScreenColorTex));
            device->setFVF(oldFvf);
        } else if ((m_colorTopLeft | m_colorTopRight | m_colorBottomLeft | m_colorBottomRight) & 0xff000000) {
            // Reached when at least one corner has a non-zero alpha; four fully transparent
            // corners leave the background undrawn.
            device->setRenderState(RenderState::ZEnable, 0);
            device->fillGradientRect(box, m_colorTopLeft, m_colorTopRight, m_colorBottomLeft, m_colorBottomRight);
        }
    }

    // The textured background switched stage 0 to the plain texture. Modulating again lets the
    // element colours tint the skin and the font.
    device->setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_MODULATE);
    device->setTextureStageState(0, TextureStageState::ColorArg1, gfx::TA_TEXTURE);
    device->setTextureStageState(0, TextureStageState::ColorArg2, gfx::TA_DIFFUSE);
    device->setTextureStageState(0, TextureStageState::AlphaOp, gfx::TOP_MODULATE);
    device->setTextureStageState(0, TextureStageState::AlphaArg1, gfx::TA_TEXTURE);
    device->setTextureStageState(0, TextureStageState::AlphaArg2, gfx::TA_DIFFUSE);
    device->setSamplerState(gfx::SamplerState::MinFilter, gfx::TEXF_LINEAR);
    if (TextureNode* skin = getTextureNode(0))
        device->setTexture(0, skin->texture);

    gfx::Sprite* sprite = m_pManager->getSprite();
    // The sprite need not save device state itself, because the state block captured above already
    // covers the frame.
    if (sprite)
        sprite->begin(gfx::SPRITE_DONOTSAVESTATE);

    if (m_bCaption) {
        // The caption lies above the dialog's origin, hence the negative top: a height of 18 spans
        // -18 to 0.
        RECT rc{0, -m_nCaptionHeight, m_width, 0};
        drawSprite(&m_capElement, rc);
        // Only the text is indented; the caption element has already been drawn over the full
        // width.
        rc.left += 5;
        std::wstring text = m_captionText;
        if (m_bMinimized)
            text += L" (Minimized)";
        // The limit applies after the suffix is added, so a long caption can lose part or all of
        // it.
        if (text.size() > 255)
            text.resize(255);
        drawText(text.c_str(), &m_capElement, rc, true);
    }

    if (!m_bMinimized) {
        CDXUTControl* focus = getFocusedControl();
        for (CDXUTControl* c : m_controls) {
            if (c != focus)
                c->render(elapsed);
        }
        // The focused control is drawn last, above the others (a focused sub-control
        // is drawn by its owner only).
        if (focus && focus->getDialog() == this && !focus->isSubControl())
            focus->render(elapsed);
    }

    // The sprite batch is ended before the captured state returns, so that it is still drawn with
    // the states of this frame.
    if (sprite)
        sprite->end();
    saved->apply();
    return S_OK;
}

HRESULT CDXUTDialog::drawRect(const RECT& rect, DWORD color)
{
    if (!m_pManager || !m_pManager->getDevice())
        return E_FAIL;
    // The fill goes straight to the device while sprites are batched. Flushing first keeps sprites
    // drawn earlier underneath the rectangle.
    if (gfx::Sprite* sprite = m_pManager->getSprite())
        sprite->flush();
    return m_pManager->getDevice()->fillRect(moved(rect, screenOffset()), color);
}

// Scales the element's part of its texture to the rectangle, tinted with the current blended
// colour. A fully transparent element returns S_OK before the texture is looked up, so it succeeds
// even without one.
HRESULT CDXUTDialog::drawSprite(DrawElement* element, const RECT& rect)
{
    if (!element)
        return E_INVALIDARG;
    if (element->textureColor.current.a == 0.0f)
        return S_OK;
    TextureNode* node = getTextureNode(element->iTexture < 0 ? ~0u : static_cast<UINT>(element->iTexture));
    if (!node)
        return E_FAIL;
    gfx::Sprite* sprite = m_pManager->getSprite();
    if (!node->texture || !sprite)
        return E_FAIL;

    RECT screen = moved(rect, screenOffset());
    const RECT& src = element->rcTexture;
    return drawStretched(sprite, node->texture, src, screen, ArgbFromColor(element->textureColor.current));
}

// Unlike drawSprite, this takes an index into the manager's own textures, not a dialog slot, and
// offsets by the dialog's position directly. A null source means the whole texture, and white
// leaves it untinted.
HRESULT CDXUTDialog::drawTexture(int textureIndex, const RECT& rect, const RECT* source)
{
    if (!m_pManager)
        return E_FAIL;
    TextureNode* node = m_pManager->getTextureNode(textureIndex);
    gfx::Sprite* sprite = m_pManager->getSprite();
    if (!node || !node->texture || !sprite)
        return E_FAIL;
    RECT screen = moved(rect, POINT{m_x, m_y});
    RECT src = source ? *source : RECT{0, 0, static_cast<LONG>(node->texture->width()),
                                       static_cast<LONG>(node->texture->height())};
    return drawStretched(sprite, node->texture, src, screen, 0xffffffff);
}

// The matrix does the whole placement: no dialog offset is added and the source keeps its size, so
// the caller has to include both the screen position and any scaling.
HRESULT CDXUTDialog::drawSpriteTransformed(int textureSlot, const RECT& source, const gfx::Matrix& transform,
                                           DWORD color)
{
    TextureNode* node = getTextureNode(textureSlot < 0 ? ~0u : static_cast<UINT>(textureSlot));
    gfx::Sprite* sprite = m_pManager ? m_pManager->getSprite() : nullptr;
    if (!node || !node->texture || !sprite)
        return E_FAIL;
    sprite->setTransform(transform);
    gfx::Vec3 pos(0.0f, 0.0f, 0.0f);
    return sprite->draw(node->texture, &source, nullptr, &pos, color);
}

HRESULT CDXUTDialog::drawText(const wchar_t* text, DrawElement* element, const RECT& rect, bool shadow, int count)
{
    if (!element || !text)
        return E_INVALIDARG;
    if (element->fontColor.current.a == 0.0f)
        return S_OK;
    FontNode* node = getFontNode(element->iFont < 0 ? ~0u : static_cast<UINT>(element->iFont));
    if (!node || !node->font)
        return E_FAIL;
    gfx::Sprite* sprite = m_pManager->getSprite();
    // The transform of the last stretched sprite is still set; without this reset the text would
    // be scaled and shifted by it.
    if (sprite)
        sprite->setTransform(gfx::MatrixIdentity());

    RECT screen = moved(rect, screenOffset());
    if (shadow) {
        // The shadow moves by a twentieth of the font height, but at least one pixel: height 12
        // gives 1 and height 50 gives 3.
        int offset = std::max(1, roundHalfAway(static_cast<float>(node->height) / 20.0f));
        RECT shadowRect = moved(screen, POINT{offset, offset});
        // The shadow is black and takes only the alpha of the font colour, so it fades with the
        // text: 0.5 becomes 127. It is drawn first so that the text covers it.
        DWORD alpha = static_cast<DWORD>(element->fontColor.current.a * 255.0f);
        node->font->drawText(sprite, text, count, &shadowRect, element->dwTextFormat, alpha << 24);
    }
    node->font->drawText(sprite, text, count, &screen, element->dwTextFormat,
                         ArgbFromColor(element->fontColor.current));
    return S_OK;
}

// DT_CALCRECT makes the font write the measured size into the rectangle instead of drawing, so
// neither sprite nor colour is needed. The rectangle stays in the caller's coordinates.
HRESULT CDXUTDialog::calcTextRect(const wchar_t* text, DrawElement* element, RECT* rect, int count)
{
    if (!element || !text || !rect)
        return E_INVALIDARG;
    FontNode* node = getFontNode(element->iFont < 0 ? ~0u : static_cast<UINT>(element->iFont));
    if (!node || !node->font)
        return E_FAIL;
    node->font->drawText(nullptr, text, count, rect, element->dwTextFormat | DT_CALCRECT, 0);
    return S_OK;
}
