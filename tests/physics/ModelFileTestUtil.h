#pragma once

#include "physics/PhysicsTestUtil.h"

#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "formats/GLModelCache.h"

#include "support/ScratchFolder.h"

#include <string>

// A physics GL test whose models are files it writes into a scratch folder;
// the models, their buffers and textures go with the world after each test.
class ModelFileGLTest : public PhysicsGLTest {
protected:
    void TearDown() override {
        _world.reset();
        GLModelCache::destroyAllModels();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        PhysicsGLTest::TearDown();
    }

    std::string write(const std::string &name, const std::string &xml) { return _scratch.write(name, xml); }

    ScratchFolder _scratch;
};
