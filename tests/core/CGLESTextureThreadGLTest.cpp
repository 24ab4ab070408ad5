// Textures destroyed on the main thread while the GL thread binds others: the
// texture-unit table stays the GL thread's alone, a texture on its way out is
// never touched, and no unit keeps a destroyed texture.
#include "support/TextureTestSupport.h"

#include "core/CGLESTexture.h"

#include "support/TwoThreadStress.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CGLESTextureThreadGLTest : public TextureGLTest {};

TEST_F(CGLESTextureThreadGLTest, TexturesDestroyedOffTheGLThreadWhileBinding) {
    const unsigned char px[4] = {9, 8, 7, 6};
    std::mutex handOverLock;
    std::vector<CGLESTexture *> handedOver;
    // Looked up while the other thread destroys textures (the sanitizers
    // catch a lookup that touches one).
    auto lookUpUnits = [] {
        for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; ++unit) {
            CGLESTexture::GetBindTexture(unit);
        }
    };
    // The destroying thread keeps going for as long as the binding does.
    runAlongside(
        400,
        [&](int round) {
            auto *texture = new CGLESTexture(1, 1, 4, px);
            texture->bindTexture(round % 4 == 0 ? 1 : -1);
            lookUpUnits();
            std::lock_guard<std::mutex> guard(handOverLock);
            handedOver.push_back(texture);
        },
        [&](int) {
            std::vector<CGLESTexture *> batch;
            {
                std::lock_guard<std::mutex> guard(handOverLock);
                batch.swap(handedOver);
            }
            if (batch.empty()) std::this_thread::yield();
            for (CGLESTexture *texture : batch) delete texture;
        });
    for (CGLESTexture *texture : handedOver) delete texture;
    // Every texture is gone: no unit holds one any more, in GL or in the
    // table (fresh textures find units 1 to 7 free, in order).
    CGLESTexture::ReleasePendingGLWork();
    std::vector<std::unique_ptr<CGLESTexture>> fresh;
    for (int unit = 1; unit < CGLESTexture::kTextureUnitCount; ++unit) {
        GLint name = -1;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        EXPECT_EQ(name, 0) << "unit " << unit;
        fresh.push_back(std::make_unique<CGLESTexture>(1, 1, 4, px));
        ASSERT_TRUE(fresh.back()->bindTexture(-1));
        EXPECT_EQ(fresh.back()->getBindTextureUnit(), unit);
    }
}
