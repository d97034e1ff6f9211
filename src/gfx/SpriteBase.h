#pragma once

// What every sprite back end shares: the begin/end protocol, the transform and
// the states a sprite sets and restores around its batch.

#include "gfx/Device.h"

#include <optional>

namespace gfx {

class SpriteBase : public Sprite {
public:
    explicit SpriteBase(Device& device) : device_(device) {}

    HRESULT begin(DWORD flags) override;
    HRESULT end() override;
    HRESULT flush() override;
    HRESULT setTransform(const Matrix& transform) override
    {
        transform_ = transform;
        return S_OK;
    }
    Matrix getTransform() const override { return transform_; }
    bool inBatch() const override { return inBatch_; }
    DWORD beginFlags() const { return flags_; }
    Device& device() const { return device_; }

    // The states a sprite batch draws with (applied by begin unless SPRITE_DONOTMODIFY_RENDERSTATE).
    static void ApplyStates(Device& device, DWORD flags);

protected:
    // Draws what is queued; called by flush and end.
    virtual HRESULT drawQueued() = 0;

    Device& device_;
    Matrix transform_;
    DWORD flags_ = 0;
    bool inBatch_ = false;
    std::optional<DeviceState> saved_;
};

} // namespace gfx
