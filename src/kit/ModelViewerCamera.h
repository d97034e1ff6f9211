#pragma once

// The kit's cameras. The match scene places the game camera through its view parameters
// (eye and look-at) and its projection parameters, and reads the two matrices back.

#include "gfx/Math3D.h"

class CBaseCamera {
public:
    CBaseCamera();
    virtual ~CBaseCamera() = default;

    // Eye and look-at point; the up direction is +y. An eye on the look-at point keeps the last view.
    virtual void setViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt);
    // Vertical field of view in radians, aspect (width / height), near and far planes.
    virtual void setProjParams(float fov, float aspect, float nearPlane = 0.1f, float farPlane = 1000.0f);

    const gfx::Matrix& getViewMatrix() const { return mView; }
    const gfx::Matrix& getProjMatrix() const { return mProj; }
    const gfx::Vec3& getEyePt() const { return mEye; }
    const gfx::Vec3& getLookAtPt() const { return mLookAt; }
    float getFov() const { return mFov; }
    float getAspect() const { return mAspect; }
    float getNearClip() const { return mNear; }
    float getFarClip() const { return mFar; }

protected:
    gfx::Vec3 mEye{0, 0, 0};
    gfx::Vec3 mLookAt{0, 0, 1};
    gfx::Matrix mView;
    gfx::Matrix mProj;
    float mFov = 3.14159265f / 4, mAspect = 1, mNear = 0.1f, mFar = 1000.0f;
};

class CModelViewerCamera : public CBaseCamera {
public:
    // The window the camera's arc ball works in: its size in pixels and the ball's radius
    // as a share of the smaller side.
    void setWindow(int width, int height, float arcBallRadius = 0.9f);
    int getWindowWidth() const { return mWidth; }
    int getWindowHeight() const { return mHeight; }
    float getArcBallRadius() const { return mRadius; }

private:
    int mWidth = 0, mHeight = 0;
    float mRadius = 0.9f;
};

// The game camera of the match scene.
extern CModelViewerCamera gCamera;
