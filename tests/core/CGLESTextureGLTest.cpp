// Textures, texture units and the texture registry on llvmpipe.
#include "support/LogCapture.h"
#include "support/TextureTestSupport.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESKeptTexture.h"
#include "core/CGLESSaveRestoreBindTexture.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"
#include "core/JpegImageUtil.h"
#include "core/PngImageUtil.h"
#include "scene/GLES2Node.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

std::string textureWritePng(const ScratchFolder &folder, const std::string &name, int w, int h,
                     std::vector<unsigned char> pixel) {
    const std::string path = folder / name;
    const std::vector<unsigned char> pixels = solidPixels(w, h, pixel);
    EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), w, h, static_cast<int>(pixel.size())));
    return path;
}

// The texture drawn over the whole of a target of that size, read back.
std::string drawnOver(CGLESTexture &texture, int width, int height) {
    CGLESFrameBuffer target(width, height, 0, false);
    std::string bytes;
    // An empty string stands for a failed bind. Callers check the size of the result before they
    // look at its bytes.
    if (!texture.bindTexture(0)) return bytes;
    EXPECT_TRUE(CGLESFrameBuffer::DrawFrameBuffer(&target, GL_COLOR_BUFFER_BIT, false, 0, nullptr, false));
    texture.unBindTexture();
    int w = 0, h = 0, b = 0;
    EXPECT_TRUE(target.readFrameBuffer(&w, &h, &b, bytes));
    return bytes;
}

} // namespace

class CGLESTextureGLTest : public TextureGLTest {};

TEST_F(CGLESTextureGLTest, RGBTextureDrawnIntoAFrameBufferReadsBackItsColours) {
    ASSERT_TRUE(useMinimumShader());
    // Rows of 6 and 9 bytes: uploads must not assume 4-byte row alignment.
    for (int size : {2, 3}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> pixels;
        for (int i = 0; i < size * size; ++i) {
            // Each pixel gets its own red and green, so a flipped or shifted row cannot pass
            // unnoticed. The cast wraps large values: at size 3, pixel 8 has red 330, stored as
            // 74, green 10 and blue 0.
            pixels.insert(pixels.end(),
                          {static_cast<unsigned char>(40 * i + 10), static_cast<unsigned char>(250 - 30 * i),
                           static_cast<unsigned char>(i % 2 ? 255 : 0)});
        }
        CGLESTexture texture(size, size, 3, pixels.data());
        ASSERT_NE(texture.getTextureName(), 0u);
        EXPECT_EQ(texture.getBytesPerPixel(), 3);
        CGLESFrameBuffer target(size, size, 0, false);
        ASSERT_TRUE(texture.bindTexture(0));
        ASSERT_TRUE(CGLESFrameBuffer::DrawFrameBuffer(&target, GL_COLOR_BUFFER_BIT, false, 0, nullptr, false));
        texture.unBindTexture();

        int w = 0, h = 0, b = 0;
        std::string bytes;
        ASSERT_TRUE(target.readFrameBuffer(&w, &h, &b, bytes));
        // The whole byte strings are compared next, so the channel count has to match first.
        ASSERT_EQ(b, 3);
        // The image's top row is drawn at the top of the target.
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), pixels);
    }
}

TEST_F(CGLESTextureGLTest, ImageFilesBecomePowerOfTwoTextures) {
    ScratchFolder folder;
    // w and h are the size of the file, maxSize is the limit passed to the load, registryMax the
    // limit set on the manager, and ew and eh the expected texture size.
    struct Case {
        int w, h, maxSize, registryMax;
        int ew, eh;
    };
    // Each side is brought to a power of two on its own, so proportions may change: 300 goes down
    // to 256 while 200 goes up to 256. A limit that is not a power of two is rounded down, so 100
    // gives 64. A limit of 0 passed to the load leaves 512 x 256 as it is.
    const Case cases[] = {
        {300, 200, 0, 0, 256, 256}, {512, 256, 0, 0, 512, 256}, {512, 256, 128, 0, 128, 128},
        {300, 200, 100, 0, 64, 64}, {300, 200, -1, 32, 32, 32}, // below 0: the registry's limit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxSize);
        CGLESTextureManager::SetMaxTextureSize(c.registryMax);
        // The same path is overwritten in each round, so each round needs a new texture object to
        // read the new file.
        const std::string path = textureWritePng(folder, "image.png", c.w, c.h, {10, 20, 30});
        CGLESTexture texture;
        ASSERT_TRUE(texture.createTextureWithFile(path.c_str(), c.maxSize));
        EXPECT_EQ(texture.getWidth(), c.ew);
        EXPECT_EQ(texture.getHeight(), c.eh);
        EXPECT_EQ(texture.getBytesPerPixel(), 3);
        EXPECT_EQ(texture.getFileName(), path);
        const std::vector<unsigned char> bytes = textureBytes(&texture, GL_RGB, 3);
        // The first byte is the red of the first pixel and the last byte the blue of the last one.
        // One solid colour survives scaling unchanged, so exact values can be expected.
        EXPECT_EQ(bytes[0], 10);
        EXPECT_EQ(bytes[bytes.size() - 1], 30);
        // Made once: a second load is refused.
        EXPECT_TRUE(texture.createTextureWithFile(path.c_str(), c.maxSize));
        // The two calls answer differently on a texture that is already made: loading the file
        // again gives true, making it from pixels gives false.
        EXPECT_FALSE(texture.createTextureWithPixels(1, 1, 3, bytes.data()));
    }
}

// A picture from a file drawn much smaller than it is shows the average of
// its pixels, not whichever pixel each point of the drawing happens to land
// on: one-pixel black and white stripes drawn 64 to 3 read grey, where single
// samples read nearly black or nearly white (bright specks on a brick wall
// seen from afar).
TEST_F(CGLESTextureGLTest, FileTexturesDrawnSmallShowTheAverageOfTheirPixels) {
    ASSERT_TRUE(useMinimumShader());
    ScratchFolder folder;
    // 64 is already a power of two, so loading does not rescale the picture and the stripes reach
    // the texture intact.
    const int size = 64;
    std::vector<unsigned char> stripes;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Even columns are black and odd ones white, for a mean of 127.5. Each of the three
            // drawn columns covers about 21 stripes.
            const unsigned char v = x % 2 ? 255 : 0;
            stripes.insert(stripes.end(), {v, v, v});
        }
    const std::string path = folder / "stripes.png";
    ASSERT_TRUE(PngImageUtil::WritePngFile(path.c_str(), stripes.data(), size, size, 3));
    CGLESTexture texture;
    ASSERT_TRUE(texture.createTextureWithFile(path.c_str(), 0));
    const std::string bytes = drawnOver(texture, 3, 3);
    // 3 x 3 pixels of 3 bytes make 27. An empty result from a failed bind stops the test here,
    // before the extremes are computed.
    ASSERT_EQ(bytes.size(), 27u);
    // The extremes start the wrong way round so that the first byte replaces both of them.
    int darkest = 255, brightest = 0;
    for (unsigned char v : bytes) {
        darkest = std::min(darkest, (int)v);
        brightest = std::max(brightest, (int)v);
    }
    // The band is 128 plus or minus 28, wide enough for filtering differences but far from the 0
    // or 255 of a single sample.
    EXPECT_TRUE(darkest >= 100 && brightest <= 156) << "from " << darkest << " to " << brightest;
}

TEST_F(CGLESTextureGLTest, JpegImagesLoadWithOpaqueAlpha) {
    ScratchFolder folder;
    const std::string path = folder / "photo.jpg";
    const std::vector<unsigned char> pixels = solidPixels(3, 2, {200, 100, 50});
    // The file is saved from three channels at quality 90. JPEG is lossy, which is why the red
    // value is compared below with a tolerance of 8 and not exactly.
    ASSERT_EQ(JpegImageUtil::SaveJpegFile(path.c_str(), 3, 2, 3, pixels.data(), 90), 1);
    int w = 0, h = 0, b = 0;
    unsigned char *data = nullptr;
    // The loader allocates the pixels and hands them to the caller, who releases them with
    // std::free, not delete.
    ASSERT_TRUE(CGLESTexture::LoadImageFile(path.c_str(), &w, &h, &b, &data, 0));
    EXPECT_EQ(b, 4);
    EXPECT_EQ(w, 2); // 3 x 2 is no power of two: 2 x 2
    EXPECT_EQ(h, 2);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(data[i * 4 + 3], 255);
        EXPECT_NEAR(data[i * 4], 200, 8);
    }
    std::free(data);

    const std::string text = folder.write("notes.txt", "neither PNG nor JPEG");
    // The pointer is cleared and w still holds 2 from the photo, so the checks show that a failed
    // load leaves no buffer and sets the width to 0.
    data = nullptr;
    EXPECT_FALSE(CGLESTexture::LoadImageFile(text.c_str(), &w, &h, &b, &data, 0));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(w, 0);
}

TEST_F(CGLESTextureGLTest, MakingTexturesReportsWhatItCannotDo) {
    CGLESTexture texture;
    // Eight bytes are enough for 2 x 2 pixels of 2 bytes, so the refusal is due to the pixel size
    // and not to a short buffer.
    const unsigned char two[8] = {};
    EXPECT_FALSE(texture.createTextureWithFormat(2, 2, 2, two));
    EXPECT_EQ(texture.getTextureName(), 0u);

    LogCapture::Start();
    bool made = true;
    {
        // The guard covers just the call that is meant to raise a GL error, and its count is read
        // before it goes out of scope. The width asked for is 1 << 20 = 1048576.
        GLExpectedErrors refused; // the driver refuses the width
        made = texture.createTexture(1 << 20, 1, CGLESTextureParams::RGBA(), nullptr);
        EXPECT_GE(refused.count(), 1);
    }
    const std::string err = LogCapture::Stop();
    EXPECT_FALSE(made);
    // After a refused upload the object must be left without a GL name, as if nothing had been
    // made.
    EXPECT_EQ(texture.getTextureName(), 0u);
    EXPECT_NE(err.find("==internalformat=0x1908, format=0x1908, type=0x1401"), std::string::npos) << err;

    // The depth preset's format is GL_DEPTH_COMPONENT: no compare mode is set.
    CGLESTexture depth;
    ASSERT_TRUE(depth.createDepthTexture(4, 4));
    EXPECT_EQ(depth.getBytesPerPixel(), 2);
    // Texture parameters are queried from whatever is bound to the active unit, so the texture is
    // bound with a plain GL call, outside the unit records of CGLESTexture, and taken off again
    // afterwards.
    glBindTexture(GL_TEXTURE_2D, depth.getTextureName());
    // -1 is not a compare mode, so reading GL_NONE proves that the query filled the variable.
    GLint mode = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &mode);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(mode, GL_NONE);

    CGLESTexture floats;
    // One channel is stored as a 16-bit float, hence GL_R16F and 2 bytes per pixel.
    ASSERT_TRUE(floats.createFloatTexture(2, 2, 1, nullptr));
    CGLESTextureParams params;
    floats.getTextureParams(params);
    EXPECT_EQ(params._internalFormat, static_cast<GLenum>(GL_R16F));
    EXPECT_EQ(floats.getBytesPerPixel(), 2);

    // The name is saved first because deleteTexture sets the object's own copy to 0, and GL must
    // still be asked about the old one.
    const GLuint name = floats.getTextureName();
    floats.deleteTexture();
    EXPECT_EQ(floats.getTextureName(), 0u);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(CGLESTextureGLTest, TexturesTakeFreeUnitsAndEvictEachOther) {
    GLES2 *gl = GLES2::getInstance();
    const unsigned char px[4] = {1, 2, 3, 4};
    std::vector<std::unique_ptr<CGLESTexture>> textures;
    // Nine textures are one more than the eight units, 0 to 7, that this test uses. Seven fill
    // units 1 to 7, one is left without a free unit, and one is evicted on the way.
    for (int i = 0; i < 9; ++i) {
        textures.emplace_back(new CGLESTexture(1, 1, 4, px));
    }
    CGLESTexture &a = *textures[0];
    CGLESTexture &b = *textures[1];

    ASSERT_TRUE(a.bindTexture(-1));
    EXPECT_EQ(a.getBindTextureUnit(), 1); // unit 0 is never handed out
    // Asking again for a free unit leaves a bound texture where it is. An explicit unit moves it,
    // and the unit it leaves becomes empty, as the next lines show.
    EXPECT_TRUE(a.bindTexture(-1));
    EXPECT_EQ(a.getBindTextureUnit(), 1);
    ASSERT_TRUE(a.bindTexture(3));
    EXPECT_EQ(a.getBindTextureUnit(), 3);
    EXPECT_EQ(CGLESTexture::GetBindTexture(1), nullptr);
    EXPECT_TRUE(a.isBoundToTextureUnit(3));

    ASSERT_TRUE(b.bindTexture(3));
    // Taking an occupied unit pushes its holder out, and the evicted texture must know that it has
    // no unit any more.
    EXPECT_EQ(a.getBindTextureUnit(), -1);
    EXPECT_EQ(CGLESTexture::GetBindTexture(3), &b);
    // GL itself is asked here, so the class's records and the real binding are shown to agree. The
    // active unit is put back to 0 afterwards.
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(bound), b.getTextureName());

    // Units 1 to 7 taken: no free unit is left.
    for (int i = 2; i < 8; ++i) {
        // The first texture was evicted and the second holds unit 3, so these six take units 1, 2,
        // 4, 5, 6 and 7.
        ASSERT_TRUE(textures[i]->bindTexture(-1)) << i;
    }
    // Unit 0 is still empty at this point, yet it does not count as free. It has to be asked for
    // by number, as the bind after the refused one does.
    EXPECT_EQ(CGLESTexture::FindFreeTextureUnit(), -1);
    EXPECT_FALSE(textures[8]->bindTexture(-1));
    EXPECT_TRUE(textures[8]->bindTexture(0));

    // Slot 4 gets a value other than 0, so the check below shows that binding to unit 0 is what
    // resets it.
    gl->setIntnum4(5);
    CGLESTexture zero(1, 1, 4, px);
    ASSERT_TRUE(zero.bindTexture(0));
    EXPECT_EQ(gl->getIntnum(4), 0);
    EXPECT_EQ(textures[8]->getBindTextureUnit(), -1);

    // Unbinding also switches blending off.
    gl->glEnable(GL_BLEND);
    EXPECT_TRUE(zero.unBindTexture());
    EXPECT_FALSE(gl->glIsEnabled(GL_BLEND));
    // The return value tells whether the texture was bound, so a second unbind gives false.
    EXPECT_FALSE(zero.unBindTexture());

    // A destroyed texture leaves its unit.
    const int unit = textures[4]->getBindTextureUnit();
    textures[4].reset();
    EXPECT_EQ(CGLESTexture::GetBindTexture(unit), nullptr);
    EXPECT_TRUE(CGLESTexture::UnBindTextureUnit(3));
    EXPECT_FALSE(CGLESTexture::UnBindTextureUnit(3));

    // Units have been freed by the lines above, so this refusal is due to the texture having no GL
    // name and not to a lack of units.
    CGLESTexture unmade;
    EXPECT_FALSE(unmade.bindTexture(-1));
}

TEST_F(CGLESTextureGLTest, MakingATextureLeavesUnitZeroAsItWas) {
    const unsigned char px[4] = {9, 9, 9, 9};
    CGLESTexture bound(1, 1, 4, px);
    ASSERT_TRUE(bound.bindTexture(0));
    // The active unit is moved with a plain GL call, so making the next texture has two things to
    // preserve: the active unit and the texture bound to unit 0.
    glActiveTexture(GL_TEXTURE2);
    CGLESTexture later(1, 1, 4, px);
    ASSERT_NE(later.getTextureName(), 0u);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    // GL_TEXTURE_BINDING_2D answers for the active unit, so unit 0 has to be selected before it is
    // asked about.
    glActiveTexture(GL_TEXTURE0);
    GLint onZero = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &onZero);
    EXPECT_EQ(static_cast<GLuint>(onZero), bound.getTextureName());
}

namespace {

// Asks GL for the name bound to a unit, whatever CGLESTexture has recorded. It leaves unit 0
// active, so a caller that needs another active unit must select it again.
GLuint textureOnUnit(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    glActiveTexture(GL_TEXTURE0);
    return static_cast<GLuint>(name);
}

} // namespace

TEST_F(CGLESTextureGLTest, UnbindingOffTheGLThreadClearsTheUnitAtTheNextGLMoment) {
    const unsigned char px[4] = {9, 9, 9, 9};
    CGLESTexture texture(1, 1, 4, px);
    ASSERT_TRUE(texture.bindTexture(2));
    // The flags start opposite to the expected results, so a call that did not run could not pass
    // for one that did.
    bool unbound = false;
    bool bindElsewhere = true;
    std::thread other([&] {
        // No context is current here: nothing may reach GL.
        bindElsewhere = texture.bindTexture(3);
        unbound = texture.unBindTexture();
    });
    other.join();
    EXPECT_FALSE(bindElsewhere);
    EXPECT_TRUE(unbound);
    // The class's record changes at once, but GL still has the texture on unit 2. The two differ
    // until ReleasePendingGLWork runs on the thread with the context.
    EXPECT_EQ(texture.getBindTextureUnit(), -1);
    EXPECT_EQ(textureOnUnit(2), texture.getTextureName()); // GL has not been told yet
    CGLESTexture::ReleasePendingGLWork();
    EXPECT_EQ(textureOnUnit(2), 0u);

    // A texture that takes the unit before the GL thread gets round to it keeps it.
    ASSERT_TRUE(texture.bindTexture(2));
    // This leaves a clearing of unit 2 pending again. The next texture takes the unit first, and
    // the late clearing must not remove it.
    std::thread([&] { texture.unBindTexture(); }).join();
    CGLESTexture next(1, 1, 4, px);
    ASSERT_TRUE(next.bindTexture(2));
    CGLESTexture::ReleasePendingGLWork();
    EXPECT_EQ(textureOnUnit(2), next.getTextureName());
}

TEST_F(CGLESTextureGLTest, TexturesGoneOffTheGLThreadFreeTheirNamesOnIt) {
    const unsigned char px[4] = {1, 2, 3, 4};
    // giveUp runs on a thread without a context, and nextGLMoment runs on the GL thread and must
    // carry out the postponed deletion. The lambdas capture nothing, which lets them be stored as
    // plain function pointers.
    struct Case {
        const char *how;
        void (*giveUp)(std::unique_ptr<CGLESTexture> &);
        void (*nextGLMoment)();
    } cases[] = {
        {"destroyed, then another texture is made", [](std::unique_ptr<CGLESTexture> &t) { t.reset(); },
         [] {
             const unsigned char one[4] = {0, 0, 0, 0};
             // The new texture dies when the lambda ends. Even if GL gives it the number just
             // freed, that number is no texture again by the time the test asks.
             CGLESTexture made(1, 1, 4, one);
         }},
        {"deleted, then the scene sets up its nodes", [](std::unique_ptr<CGLESTexture> &t) { t->deleteTexture(); },
         [] { GLES2Node::setupPendingNodes(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        auto texture = std::make_unique<CGLESTexture>(1, 1, 4, px);
        // The name is copied because the object may be gone, or may have forgotten it, when GL is
        // asked about it.
        const GLuint name = texture->getTextureName();
        ASSERT_NE(name, 0u);
        ASSERT_TRUE(texture->bindTexture(1));
        std::thread([&] { c.giveUp(texture); }).join();
        EXPECT_EQ(glIsTexture(name), GL_TRUE); // still held: only the GL thread may delete it
        c.nextGLMoment();
        EXPECT_EQ(glIsTexture(name), GL_FALSE);
        // Besides the name, the unit it was bound to must be empty as well.
        EXPECT_EQ(textureOnUnit(1), 0u);
    }
}

TEST_F(CGLESTextureGLTest, SaveRestoreBindTexturePutsTheUnitsBack) {
    const unsigned char px[4] = {1, 2, 3, 4};
    CGLESTexture a(1, 1, 4, px), b(1, 1, 4, px), c(1, 1, 4, px);
    ASSERT_TRUE(a.bindTexture(1));
    ASSERT_TRUE(b.bindTexture(2));
    // Allocated by hand so that it can be destroyed inside the block, while the saved state still
    // refers to it.
    auto *gone = new CGLESTexture(1, 1, 4, px);
    ASSERT_TRUE(gone->bindTexture(5));
    {
        // The constructor records which texture is on which unit, and the destructor puts them
        // back at the closing brace. The changes therefore have to stay inside the block, and the
        // checks outside it.
        CGLESSaveRestoreBindTexture saved;
        a.unBindTexture();
        // This evicts b from unit 2, and b then moves to unit 4. Restoring has to bring b back
        // from 4 to 2 and push c out again.
        ASSERT_TRUE(c.bindTexture(2));
        ASSERT_TRUE(b.bindTexture(4));
        delete gone; // destroyed while recorded: not bound again
    }
    EXPECT_EQ(a.getBindTextureUnit(), 1);
    EXPECT_EQ(b.getBindTextureUnit(), 2);
    // c had no unit when the state was recorded, so it ends without one.
    EXPECT_EQ(c.getBindTextureUnit(), -1);
    EXPECT_EQ(CGLESTexture::GetBindTexture(4), nullptr);
    EXPECT_EQ(CGLESTexture::GetBindTexture(5), nullptr);
}

TEST_F(CGLESTextureGLTest, RegistryMapsNamesBothWays) {
    CGLESTextureManager *manager = CGLESTextureManager::getInstance();
    auto *first = new CGLESTexture();
    auto *second = new CGLESTexture();
    ASSERT_TRUE(manager->registerNameTexture("ground", first));
    // A name that is taken keeps its first texture. An empty name and a null texture are refused
    // too, and none of these refusals enters second into the registry.
    EXPECT_FALSE(manager->registerNameTexture("ground", second));
    EXPECT_FALSE(manager->registerNameTexture("", second));
    EXPECT_FALSE(manager->registerNameTexture("none", nullptr));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("ground"), first);

    // A second name for the same texture is entered and reported.
    LogCapture::Start();
    EXPECT_TRUE(manager->registerNameTexture("alias", first));
    EXPECT_EQ(LogCapture::Stop(), "Error CGLESTextureManager::registerNameTexture reverse_nam_it\n");
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("alias"), first);
    std::string name;
    ASSERT_TRUE(CGLESTextureManager::FindTextureName(first, name));
    // The way back from texture to name keeps the first name given, even though both names lead to
    // the texture.
    EXPECT_EQ(name, "ground");
    EXPECT_FALSE(CGLESTextureManager::FindTextureName(second, name));

    // Destroying it removes every name that pointed at it.
    delete first;
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("ground"), nullptr);
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("alias"), nullptr);

    // A texture under two names is destroyed once by DeleteAllTextures.
    ASSERT_TRUE(manager->registerNameTexture("one", second));
    // The second name logs the same kind of message as before. It is captured to keep it out of
    // the test output, and its text is not checked again.
    LogCapture::Start();
    ASSERT_TRUE(manager->registerNameTexture("two", second));
    LogCapture::Stop();
    CGLESTextureManager::DeleteAllTextures();
    // second points to a destroyed object now, so it may be used as an address to look up but not
    // dereferenced.
    EXPECT_FALSE(CGLESTexture::IsValidTexture(second));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("one"), nullptr);

    EXPECT_EQ(manager->findOrCreateNameTexture(""), nullptr);
    CGLESTexture *made = manager->findOrCreateNameTexture("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(manager->findOrCreateNameTexture("made"), made);
    // Unregistering drops the name but leaves the object alive, so the test deletes it itself at
    // the end.
    EXPECT_TRUE(manager->unregisterNameTexture("made"));
    EXPECT_FALSE(manager->unregisterNameTexture("made"));
    EXPECT_FALSE(CGLESTextureManager::FindTextureName(made, name));
    delete made;
}

TEST_F(CGLESTextureGLTest, BindingByNameLoadsOnFirstUse) {
    GLES2 *gl = GLES2::getInstance();
    ScratchFolder folder;
    const std::string path = textureWritePng(folder, "stone.png", 4, 4, {90, 80, 70, 255});

    // Both slots are set to 7, so the 0 and 1 expected below must have been written by the bind.
    gl->setIntnum1(7);
    gl->setIntnum2(7);
    ASSERT_TRUE(CGLESTextureManager::BindFileTexture(path.c_str()));
    CGLESTexture *texture = CGLESTextureManager::FindNameTexture(path.c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getBindTextureUnit(), 0);
    EXPECT_EQ(gl->getIntnum(1), 0);
    EXPECT_EQ(gl->getIntnum(2), 1);
    // A name that is already registered gives back the same object, so the file does not become a
    // second texture.
    EXPECT_EQ(CGLESTextureManager::LoadNameTexture(path.c_str(), 0), texture);
    EXPECT_TRUE(CGLESTextureManager::UnBindNameTexture(path.c_str()));
    EXPECT_EQ(texture->getBindTextureUnit(), -1);
    EXPECT_TRUE(CGLESTextureManager::BindNameTexture(path));

    // A second texture on a unit of its own, passed to the shader.
    const std::string detail = textureWritePng(folder, "detail.png", 2, 2, {1, 2, 3});
    // Unlike BindFileTexture, this picks a unit above 0 and tells the shader through slot 8, so it
    // can be used beside the texture on unit 0.
    ASSERT_TRUE(CGLESTextureManager::BindNameTextureUnit(detail.c_str()));
    CGLESTexture *second = CGLESTextureManager::FindNameTexture(detail.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_GT(second->getBindTextureUnit(), 0);
    EXPECT_EQ(gl->getIntnum(8), second->getBindTextureUnit());
    LogCapture::Start();
    CGLESTexture::debugBindTextureUnit();
    // The whole text is compared, with its spelling as logged. It shows base names although the
    // textures are registered under full paths, and the second unit is filled in because it is
    // chosen at run time.
    EXPECT_EQ(LogCapture::Stop(),
              "==CGLESTexture::debugBindTextureUnit()\n  buinfd unit [0] fileName[stone.png]\n  buinfd unit [" +
                  std::to_string(second->getBindTextureUnit()) + "] fileName[detail.png]\n");
    CGLESTextureManager::UnBindNameTextureUnit(detail.c_str());
    EXPECT_EQ(second->getBindTextureUnit(), -1);
    // Slot 8 goes back to 0 here, while UnBindSecondMultiTexture leaves -1 in it.
    EXPECT_EQ(gl->getIntnum(8), 0);

    CGLESTextureManager::UnBindAllTextures();
    EXPECT_EQ(texture->getBindTextureUnit(), -1);
    EXPECT_TRUE(CGLESTextureManager::DeleteNameTexture(path.c_str()));
    EXPECT_FALSE(CGLESTextureManager::DeleteNameTexture(path.c_str()));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture(path.c_str()), nullptr);
}

TEST_F(CGLESTextureGLTest, BindingAndEnablingLoadsOnFirstUseOnTheGivenOrAFreeUnit) {
    GLES2 *gl = GLES2::getInstance();
    ScratchFolder folder;
    const std::string path = textureWritePng(folder, "girder.png", 4, 4, {40, 50, 60, 255});

    // Texturing is switched off first, so finding it enabled below is the work of the bind.
    gl->glDisable(GL_TEXTURE_2D);
    gl->setIntnum1(7);
    gl->setIntnum2(7);
    ASSERT_TRUE(CGLESTextureManager::BindNameTextureAndEnable(path.c_str(), 2));
    CGLESTexture *texture = CGLESTextureManager::FindNameTexture(path.c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getBindTextureUnit(), 2);
    EXPECT_TRUE(gl->glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gl->getIntnum(1), 0);
    EXPECT_EQ(gl->getIntnum(2), 1);
    // Later binds reuse the loaded texture; -1 keeps the unit it holds.
    ASSERT_TRUE(CGLESTextureManager::BindNameTextureAndEnable(path.c_str(), -1));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture(path.c_str()), texture);
    EXPECT_EQ(texture->getBindTextureUnit(), 2);
    EXPECT_TRUE(CGLESTextureManager::UnBindNameTexture(path.c_str()));
    EXPECT_EQ(texture->getBindTextureUnit(), -1);
    ASSERT_TRUE(CGLESTextureManager::BindNameTextureAndEnable(path.c_str(), -1));
    EXPECT_GE(texture->getBindTextureUnit(), 0);
    CGLESTextureManager::UnBindAllTextures();

    // Files that cannot be loaded fail and register nothing.
    const std::string broken = folder.write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "no");
    EXPECT_FALSE(CGLESTextureManager::BindNameTextureAndEnable(broken.c_str(), 0));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture(broken.c_str()), nullptr);
    EXPECT_FALSE(CGLESTextureManager::BindNameTextureAndEnable((folder / "missing.png").c_str(), 0));
    EXPECT_FALSE(CGLESTextureManager::BindNameTextureAndEnable(nullptr, 0));

    // Off the GL thread nothing is loaded.
    bool offThread = true;
    std::thread([&] { offThread = CGLESTextureManager::BindNameTextureAndEnable(path.c_str(), 0); }).join();
    EXPECT_FALSE(offThread);
    EXPECT_TRUE(CGLESTextureManager::DeleteNameTexture(path.c_str()));
}

TEST_F(CGLESTextureGLTest, UnreadableFilesFailWithoutLosingTrack) {
    ScratchFolder folder;
    const std::string broken = folder.write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really");
    // This path is built but no file is written to it.
    const std::string missing = folder / "missing.png";

    // Loading registers nothing when the file cannot be read.
    EXPECT_EQ(CGLESTextureManager::LoadNameTexture(broken.c_str(), 0), nullptr);
    EXPECT_EQ(CGLESTextureManager::FindNameTexture(broken.c_str()), nullptr);
    EXPECT_EQ(CGLESTextureManager::LoadNameTexture(missing.c_str(), 0), nullptr);

    // Binding by name keeps the name registered without a GL texture, and
    // every later bind of the name fails until it is deleted.
    EXPECT_FALSE(CGLESTextureManager::BindNameTextureWithFile(broken.c_str(), "rock", 0));
    CGLESTexture *kept = CGLESTextureManager::FindNameTexture("rock");
    ASSERT_NE(kept, nullptr);
    // The registered object exists but has no GL name, which is why binding it by name fails
    // below.
    EXPECT_EQ(kept->getTextureName(), 0u);
    EXPECT_FALSE(CGLESTextureManager::BindNameTexture("rock"));
    EXPECT_TRUE(CGLESTextureManager::DeleteNameTexture("rock"));
    EXPECT_FALSE(CGLESTextureManager::BindNameTexture("rock"));
    EXPECT_FALSE(CGLESTextureManager::BindNameTexture(nullptr));

    LogCapture::Start();
    EXPECT_EQ(CGLESTexture::CGLESTextureImage::NewImageWithFile(missing.c_str(), 256), nullptr);
    // The log line is compared whole, with the path in it. For a missing file the function reports
    // the error and returns null.
    EXPECT_EQ(LogCapture::Stop(), "CGLESTexture::CGLESTextureImage Error " + missing + "\n");
}

TEST_F(CGLESTextureGLTest, ImagesFromFilesAreKeptForReading) {
    ScratchFolder folder;
    const std::string path = textureWritePng(folder, "height.png", 300, 200, {0, 128, 255, 64});
    // The image belongs to the caller, so it is put into a unique_ptr straight away.
    std::unique_ptr<CGLESTexture::CGLESTextureImage> image(
        CGLESTexture::CGLESTextureImage::NewImageWithFile(path.c_str(), 128));
    ASSERT_NE(image, nullptr);
    // 300 x 200 under a limit of 128 becomes 128 x 128, by the same rule as for textures. All four
    // channels are kept.
    EXPECT_EQ(image->getWidth(), 128);
    EXPECT_EQ(image->getHeight(), 128);
    EXPECT_EQ(image->getBytesPerPixel(), 4);
    EXPECT_EQ(image->getFileName(), path);
    // Colours are returned in the range 0 to 1, so a green byte of 128 reads as about 0.502. The
    // picture is one solid colour, so the choice of pixel does not matter.
    EXPECT_FLOAT_EQ(image->getColor(5, 5).y, 128.0f / 255.0f);

    CGLESTexture texture;
    ASSERT_TRUE(texture.createTextureWithPixels(image->getWidth(), image->getHeight(), image->getBytesPerPixel(),
                                                image->getData()));
    EXPECT_EQ(texture.getWidth(), 128);
}

// A kept texture is the one it kept, not whatever lives at its address later:
// a texture destroyed and another made in the same storage is not handed out,
// and a path that failed to load is not tried again until forgotten.
TEST_F(CGLESTextureGLTest, KeptTextureTellsANewTextureAtTheSameAddressFromTheKeptOne) {
    // Raw storage, sized and aligned for one texture, lets two be built in turn at exactly the
    // same address. Objects made this way are ended by calling the destructor by hand, not with
    // delete.
    alignas(CGLESTexture) unsigned char storage[sizeof(CGLESTexture)];
    const unsigned char white[4] = {255, 255, 255, 255};
    CGLESTexture *first = new (storage) CGLESTexture(1, 1, 4, white);
    ASSERT_NE(first->getTextureName(), 0u);
    CGLESKeptTexture kept;
    kept.keep(first);
    EXPECT_EQ(kept.kept(), first);

    first->~CGLESTexture();
    EXPECT_EQ(kept.kept(), nullptr) << "destroyed";
    CGLESTexture *second = new (storage) CGLESTexture(1, 1, 4, white);
    // Without equal addresses the next check would prove nothing, so this precondition is
    // asserted.
    ASSERT_EQ(static_cast<void *>(second), static_cast<void *>(first));
    // Both the address and the validity of the object there fit the kept texture, so the answer
    // must rest on something that tells one texture from the next.
    EXPECT_EQ(kept.kept(), nullptr) << "a new texture at the kept address";
    kept.keep(second);
    EXPECT_EQ(kept.kept(), second);
    // The storage has no destructor call of its own for the texture, so it has to be ended here.
    second->~CGLESTexture();

    ScratchFolder folder;
    const std::string missing = folder / "missing.png";
    // The failed load writes to the log, which is captured to keep the test output quiet.
    LogCapture::Start();
    EXPECT_EQ(kept.find(missing, 0), nullptr);
    LogCapture::Stop();
    EXPECT_TRUE(kept.hasFailed());
    // The file is written while the argument is evaluated, so it exists before find runs. The
    // remembered failure still decides the answer, not what is on disk.
    EXPECT_EQ(kept.find(textureWritePng(folder, "missing.png", 2, 2, {0, 255, 0, 255}), 0), nullptr) << "not tried again";
    kept.forget();
    CGLESTexture *found = kept.find(missing, 0);
    ASSERT_NE(found, nullptr) << "tried again after forget";
    // The width of 2 is that of the file written after the first failure, so the picture was
    // really loaded this time.
    EXPECT_EQ(found->getWidth(), 2);
}
