/*
 * Runs the batch protocol that concrete sprites build on. begin opens a batch, saves the device
 * state and sets the sprite states; flush and end pass the actual drawing to the derived class
 * through drawQueued, and end then restores what was saved. Batches do not nest, and flush or end
 * outside one fails.
 */
#include "gfx/SpriteBase.h"

namespace gfx {

void SpriteBase::ApplyStates(Device& d, DWORD flags)
{
    d.setRenderState(RenderState::CullMode, CULL_NONE);
    d.setRenderState(RenderState::Lighting, 0);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::FogEnable, 0);
    d.setRenderState(RenderState::FillMode, FILL_SOLID);
    d.setRenderState(RenderState::AlphaTestEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xf);
    // Without this flag the blend settings stay as the device had them.
    if (flags & SPRITE_ALPHABLEND) {
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        d.setRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
        d.setRenderState(RenderState::DestBlend, BLEND_INVSRCALPHA);
        d.setRenderState(RenderState::BlendOp, BLENDOP_ADD);
    }
    d.setTextureStageState(0, TextureStageState::ColorOp, TOP_MODULATE);
    d.setTextureStageState(0, TextureStageState::ColorArg1, TA_TEXTURE);
    d.setTextureStageState(0, TextureStageState::ColorArg2, TA_DIFFUSE);
    d.setTextureStageState(0, TextureStageState::AlphaOp, TOP_MODULATE);
    d.setTextureStageState(0, TextureStageState::AlphaArg1, TA_TEXTURE);
    d.setTextureStageState(0, TextureStageState::AlphaArg2, TA_DIFFUSE);
    d.setTextureStageState(1, TextureStageState::ColorOp, TOP_DISABLE);
    d.setTextureStageState(1, TextureStageState::AlphaOp, TOP_DISABLE);
    d.setSamplerState(SamplerState::AddressU, TADDRESS_CLAMP);
    d.setSamplerState(SamplerState::AddressV, TADDRESS_CLAMP);
    d.setSamplerState(SamplerState::MagFilter, TEXF_LINEAR);
    d.setSamplerState(SamplerState::MinFilter, TEXF_LINEAR);
    d.setSamplerState(SamplerState::MipFilter, TEXF_NONE);
}

HRESULT SpriteBase::begin(DWORD flags)
{
    if (inBatch_) return E_FAIL;
    flags_ = flags;
    inBatch_ = true;
    saved_.reset();
    // Saved before ApplyStates, since a later copy would hold the sprite's states and end would
    // restore those.
    if (!(flags & SPRITE_DONOTSAVESTATE)) saved_ = device_.state();
    if (!(flags & SPRITE_DONOTMODIFY_RENDERSTATE)) ApplyStates(device_, flags);
    return S_OK;
}

HRESULT SpriteBase::flush()
{
    if (!inBatch_) return E_FAIL;
    return drawQueued();
}

HRESULT SpriteBase::end()
{
    if (!inBatch_) return E_FAIL;
    // Draws while the sprite states are still set and the batch is still open. A failure is
    // returned only after the batch is closed and the saved state restored.
    HRESULT hr = drawQueued();
    inBatch_ = false;
    if (saved_) {
        device_.setState(*saved_);
        saved_.reset();
    }
    return hr;
}

} // namespace gfx
