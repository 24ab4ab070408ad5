// Textures destroyed on the main thread while the GL thread binds others: the
// texture-unit table stays the GL thread's alone, and no unit keeps a
// destroyed texture.
#include "TextureTestSupport.h"

#include "core/CGLESTexture.h"

#include "TwoThreadStress.h"

#include <mutex>
#include <vector>

class CGLESTextureThreadGLTest : public TextureGLTest {};

TEST_F(CGLESTextureThreadGLTest, TexturesDestroyedOffTheGLThreadWhileBinding) {
    const unsigned char px[4] = {9, 8, 7, 6};
    std::mutex handOverLock;
    std::vector<CGLESTexture *> handedOver;
    int stale = 0;
    auto checkUnits = [&stale] {
        for (int unit = 0; unit < 8; ++unit) {
            CGLESTexture *texture = CGLESTexture::GetBindTexture(unit);
            if (texture != nullptr && !CGLESTexture::IsValidTexture(texture)) {
                stale++;
            }
        }
    };
    runTwoThreads(
        400,
        [&](int round) {
            auto *texture = new CGLESTexture(1, 1, 4, px);
            texture->bindTexture(round % 4 == 0 ? 1 : -1);
            checkUnits();
            std::lock_guard<std::mutex> guard(handOverLock);
            handedOver.push_back(texture);
        },
        [&](int) {
            std::vector<CGLESTexture *> batch;
            {
                std::lock_guard<std::mutex> guard(handOverLock);
                batch.swap(handedOver);
            }
            for (CGLESTexture *texture : batch) delete texture;
        });
    for (CGLESTexture *texture : handedOver) delete texture;
    checkUnits();
    EXPECT_EQ(stale, 0);
}
