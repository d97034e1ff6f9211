#include "kit/ModelViewerCamera.h"

CModelViewerCamera gCamera;

CBaseCamera::CBaseCamera()
{
    mView = gfx::MatrixLookAtLH(mEye, mLookAt, gfx::Vec3{0, 1, 0});
    mProj = gfx::MatrixPerspectiveFovLH(mFov, mAspect, mNear, mFar);
}

void CBaseCamera::setViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt)
{
    // A zero viewing direction has no view matrix; keep the last one rather than fill it with NaN.
    if (gfx::Vec3LengthSq(lookAt - eye) <= 0.0f)
        return;
    mEye = eye;
    mLookAt = lookAt;
    mView = gfx::MatrixLookAtLH(eye, lookAt, gfx::Vec3{0, 1, 0});
}

void CBaseCamera::setProjParams(float fov, float aspect, float nearPlane, float farPlane)
{
    mFov = fov;
    mAspect = aspect;
    mNear = nearPlane;
    mFar = farPlane;
    mProj = gfx::MatrixPerspectiveFovLH(fov, aspect, nearPlane, farPlane);
}

void CModelViewerCamera::setWindow(int width, int height, float arcBallRadius)
{
    mWidth = width;
    mHeight = height;
    mRadius = arcBallRadius;
}
