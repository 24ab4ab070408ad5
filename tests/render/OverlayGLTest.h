// Fixture for overlay view tests: a 64 x 64 target, a renderer of that size
// without a display buffer over the views, and the one view manager, emptied
// at tear-down together with every texture and vertex buffer.
#pragma once

#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2Renderer.h"
#include "render/GLES2ViewManager.h"
#include "support/GLTestFixture.h"
#include "support/LogCapture.h"

#include <memory>

class OverlayGLTest : public GLTest {
protected:
    static constexpr int kSize = 64;

    void SetUp() override {
        GLTest::SetUp();
        _target = std::make_unique<GLTestTarget>(kSize, kSize);
        _renderer = std::make_unique<GLES2Renderer>();
        _renderer->setDisplayQuality(-1); // no display buffer over the views
        ASSERT_TRUE(_renderer->setupGL(kSize, kSize));
        _renderer->updateViewSize(true, kSize, kSize);
        _manager = GLES2ViewManager::getInstance();
    }

    void TearDown() override {
        LogCapture::Start();
        _manager->updateGL(nullptr); // views still queued are listed, so that they are disposed too
        _manager->disposeViewAll();
        _manager->updateGL(nullptr);
        LogCapture::Stop();
        _renderer.reset();
        CGLESTextureManager::DeleteAllTextures();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        _target.reset();
        GLTest::TearDown();
    }

    // Lists the queued views and draws the overlay over black.
    void draw() {
        _manager->updateGL(_renderer.get());
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        GLES2::getInstance()->useShader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
        _manager->drawGL(_renderer.get());
        _target->bind();
    }

    std::unique_ptr<GLTestTarget> _target;
    std::unique_ptr<GLES2Renderer> _renderer;
    GLES2ViewManager *_manager = nullptr;
};
