/*
 * Opens a hidden SDL window with an OpenGL 3.3 core context, for rendering without anything on
 * screen. Construction either yields both or undoes its steps and keeps the error text;
 * destruction undoes them in reverse.
 */
#include "gfx/OffscreenContext.h"

#include <SDL.h>

namespace gfx {

OffscreenContext::OffscreenContext(int width, int height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = SDL_GetError();
        return;
    }
    // SDL applies these to windows and contexts created afterwards, so they must come first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window_ = SDL_CreateWindow("korvana-offscreen", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) {
        error_ = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        // Read before the cleanup calls, which could replace the message. The null window_ then
        // keeps the destructor from cleaning up twice.
        error_ = SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

OffscreenContext::~OffscreenContext()
{
    if (context_) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

// Without a context this is false and SDL is not called.
bool OffscreenContext::makeCurrent() { return context_ && SDL_GL_MakeCurrent(window_, context_) == 0; }

void OffscreenContext::releaseCurrent()
{
    if (window_) SDL_GL_MakeCurrent(window_, nullptr);
}

} // namespace gfx
