// Composite textures of several image files, shared by name.
#include "support/LogCapture.h"
#include "support/TextureTestSupport.h"

#include "core/CGLESMultiTexture.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"
#include "core/PngImageUtil.h"
#include "support/ScratchFolder.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// The length of the pixel list sets the channel count, so three values write an RGB file and four
// an RGBA one. A failed write is recorded as a test failure, but the path is still returned and
// the caller carries on.
std::string writePng(const std::string &path, int w, int h, std::vector<unsigned char> pixel) {
    const std::vector<unsigned char> pixels = solidPixels(w, h, pixel);
    EXPECT_TRUE(PngImageUtil::WritePngFile(path.c_str(), pixels.data(), w, h, static_cast<int>(pixel.size())));
    return path;
}

// The colour of strip k of a composite, sampled in its middle.
std::vector<int> stripColour(const CGLESTexture *composite, int k) {
    const std::vector<unsigned char> bytes = textureBytes(composite, GL_RGB, 3);
    // Strips are squares whose side is the composite's width, so strip k starts at row k * a. With
    // a width of 256, strip 1 is sampled at row 256 + 128 = 384, column 128.
    const int a = composite->getWidth();
    // GL rows run bottom first; the composite's memory row 0 is its top.
    const size_t row = static_cast<size_t>(k * a + a / 2);
    // Three bytes per pixel, matching the GL_RGB readback above: row 384, column 128 of a 256 wide
    // composite lies at byte (384 * 256 + 128) * 3 = 295296.
    const unsigned char *p = bytes.data() + (row * a + a / 2) * 3;
    return {p[0], p[1], p[2]};
}

} // namespace

// The three source files differ in size, shape and channel count, so a composite of them shows
// that sources are scaled to the strip and reduced to RGB.
class CGLESMultiTextureGLTest : public TextureGLTest {
protected:
    void SetUp() override {
        TextureGLTest::SetUp();
        _sand = writePng(_folder / "sand.png", 8, 8, {255, 0, 0});
        // The subfolder has to exist before grass.png is written into it. Placing that file one
        // level down also shows that folders are left out of composite names.
        CFileUtil::MakeDirectories((_folder / "more").c_str());
        _grass = writePng(_folder / "more/grass.png", 16, 32, {0, 255, 0, 255});
        _rock = writePng(_folder / "rock.png", 4, 4, {0, 0, 255});
    }
    void TearDown() override {
        // The multi texture binding is reached through static calls and is not a member of this
        // fixture, so it is given back here, before the base class tears down.
        CGLESTextureManager::UnBindMultiTexture();
        TextureGLTest::TearDown();
    }

    ScratchFolder _folder;
    std::string _sand, _grass, _rock;
};

TEST_F(CGLESMultiTextureGLTest, TwoFilesMakeOneStackedRGBTexture) {
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(CGLESTextureManager::BindMultiTexture({_sand, _grass}, 3));
    // The composite's name joins the base names in list order with an underscore. The full paths
    // in _sand and _grass do not appear in it.
    CGLESTexture *composite = CGLESTextureManager::FindNameTexture("sand.png_grass.png");
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->getWidth(), 256);
    // Three strips of 256 rows make 768, although the list has two files. The strip without a file
    // is the black one checked below.
    EXPECT_EQ(composite->getHeight(), 768);
    EXPECT_EQ(composite->getBytesPerPixel(), 3);
    EXPECT_EQ(stripColour(composite, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(stripColour(composite, 1), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(stripColour(composite, 2), (std::vector<int>{0, 0, 0}));

    const int unit = composite->getBindTextureUnit();
    EXPECT_GE(unit, 1);
    // Slot 4 carries the composite's unit to the shader, and the unused slots 5 to 7 hold -1. The
    // unit is at least 1 because automatic binding leaves unit 0 alone.
    EXPECT_EQ(gl->getIntnum(4), unit);
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(gl->getIntnum(i), -1) << i;
    }
    EXPECT_EQ(gl->getIntnum(1), 2);
    EXPECT_EQ(gl->getIntnum(2), 3);
    EXPECT_EQ(gl->getIntnum(3), 2);
}

TEST_F(CGLESMultiTextureGLTest, AMissingFileGivesABlackStrip) {
    // The missing file keeps its place in both the name and the stack, so rock.png stays in strip
    // 2 instead of moving up, and the bind still succeeds.
    ASSERT_TRUE(CGLESTextureManager::BindMultiTexture({_sand, _folder / "gone.png", _rock}, 3));
    CGLESTexture *composite = CGLESTextureManager::FindNameTexture("sand.png_gone.png_rock.png");
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(stripColour(composite, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(stripColour(composite, 1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(stripColour(composite, 2), (std::vector<int>{0, 0, 255}));
}

TEST_F(CGLESMultiTextureGLTest, CompositesAreSharedAndReleasedWithTheirList) {
    CGLESMultiTexture multi;
    CGLESMultiTexture other;
    ASSERT_TRUE(multi.bindMultiTexture({_sand, _grass}));
    CGLESTexture *first = multi.getFirstComposite();
    ASSERT_NE(first, nullptr);

    // The same list again only rebinds.
    ASSERT_TRUE(multi.bindMultiTexture({_sand, _grass}));
    EXPECT_EQ(multi.getFirstComposite(), first);

    // Another owner of the same file names shares the composite.
    ASSERT_TRUE(other.bindMultiTexture({_sand, _grass}));
    EXPECT_EQ(other.getFirstComposite(), first);

    // A different list releases the old composite; it lives while shared.
    ASSERT_TRUE(multi.bindMultiTexture({_rock}));
    // multi has given up its hold here, but other still has one, which keeps the old composite
    // valid. Once other changes its list too, the last hold is gone: the composite is destroyed
    // and its name leaves the registry.
    EXPECT_NE(multi.getFirstComposite(), first);
    EXPECT_TRUE(CGLESTexture::IsValidTexture(first));
    ASSERT_TRUE(other.bindMultiTexture({_rock}));
    EXPECT_FALSE(CGLESTexture::IsValidTexture(first));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("sand.png_grass.png"), nullptr);
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("rock.png"), multi.getFirstComposite());

    // Retaining twice and releasing what is not held are reported.
    CGLESTexture *rock = multi.getFirstComposite();
    LogCapture::Start();
    EXPECT_TRUE(CGLESMultiTexture::RetainSharedCompositeTexture(rock, &multi));
    // The release call gets a copy of the pointer, so rock itself is sure to be unchanged for the
    // validity check at the end.
    CGLESTexture *notHeld = rock;
    CGLESMultiTexture stranger;
    // Both misuses return true and show up only in the log. The stranger holds nothing, so its
    // release must not use up the hold that multi or other has on the composite.
    EXPECT_TRUE(CGLESMultiTexture::ReleaseSharedCompositeTexture(notHeld, &stranger));
    const std::string err = LogCapture::Stop();
    EXPECT_NE(err.find("==Error CGLESMultiTexture::RetainSharedCompositeTexture : name[rock.png]"), std::string::npos);
    EXPECT_NE(err.find("==Error CGLESMultiTexture::ReleaseSharedCompositeTexture : name[rock.png]"), std::string::npos);
    EXPECT_TRUE(CGLESTexture::IsValidTexture(rock));
}

TEST_F(CGLESMultiTextureGLTest, UnbindingRestoresTheShaderEntries) {
    GLES2 *gl = GLES2::getInstance();
    // Four distinct values are set before binding, so the final check can tell restored parameters
    // from defaults.
    gl->setTextureUnitParams(3, 4, 5, 6);
    ASSERT_TRUE(CGLESTextureManager::BindMultiTexture({_sand, _grass}, 3));
    ASSERT_TRUE(CGLESTextureManager::BindSecondMultiTexture({_rock}));
    CGLESTexture *second = CGLESTextureManager::FindNameTexture("rock.png");
    ASSERT_NE(second, nullptr);
    // The second list has slots of its own: its unit goes to slot 8, apart from the first list's
    // slot 4, and slot 9 reads -1 as there is one composite.
    EXPECT_EQ(gl->getIntnum(8), second->getBindTextureUnit());
    EXPECT_EQ(gl->getIntnum(9), -1);

    CGLESTextureManager::UnBindSecondMultiTexture();
    EXPECT_EQ(gl->getIntnum(8), -1);
    // Unbinding the second list puts slot 3 to 0 even though the first list is still bound.
    EXPECT_EQ(gl->getIntnum(3), 0);

    CGLESTextureManager::UnBindMultiTexture();
    EXPECT_EQ(gl->getIntnum(1), 0);
    EXPECT_EQ(gl->getIntnum(2), 1);
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(gl->getIntnum(i), -1) << i;
    }
    int units[4] = {};
    gl->getTextureUnitParams(units);
    EXPECT_EQ(std::vector<int>(units, units + 4), (std::vector<int>{3, 4, 5, 6}));
    // The composites stay made and registered for the next bind.
    CGLESTexture *composite = CGLESTextureManager::FindNameTexture("sand.png_grass.png");
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->getBindTextureUnit(), -1);
}

TEST_F(CGLESMultiTextureGLTest, StripsFollowTheMaximumTextureSize) {
    // The limit becomes the side of a strip: 64 wide and 3 * 64 = 192 high. One file with a count
    // argument of 1 still gives three strips.
    CGLESTextureManager::SetMaxTextureSize(64);
    ASSERT_TRUE(CGLESTextureManager::BindMultiTexture({_sand}, 1));
    CGLESTexture *composite = CGLESTextureManager::FindNameTexture("sand.png");
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->getWidth(), 64);
    EXPECT_EQ(composite->getHeight(), 192);
}

TEST_F(CGLESMultiTextureGLTest, CompositesDestroyedElsewhereAreMadeAgain) {
    CGLESMultiTexture multi;
    ASSERT_TRUE(multi.bindMultiTexture({_sand}));
    // This destroys the composite while multi still remembers it. Binding the same list again must
    // therefore notice that the pointer is dead and not merely rebind it.
    CGLESTextureManager::DeleteAllTextures();
    ASSERT_TRUE(multi.bindMultiTexture({_sand}));
    ASSERT_NE(multi.getFirstComposite(), nullptr);
    // Validity and registration are checked, not a changed address, since a new composite may be
    // allocated where the old one was.
    EXPECT_TRUE(CGLESTexture::IsValidTexture(multi.getFirstComposite()));
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("sand.png"), multi.getFirstComposite());

    // An empty list makes no composite.
    ASSERT_TRUE(multi.bindMultiTexture({}));
    EXPECT_EQ(multi.getFirstComposite(), nullptr);
    EXPECT_EQ(GLES2::getInstance()->getIntnum(4), -1);
    EXPECT_EQ(GLES2::getInstance()->getIntnum(3), 0);
}

TEST_F(CGLESMultiTextureGLTest, BindingOffTheGLThreadChangesNothing) {
    // Both flags start as true, so a false afterwards must come from the calls. The join below
    // makes them readable here without a race.
    bool bound = true;
    bool second = true;
    std::thread other([&] {
        bound = CGLESTextureManager::BindMultiTexture({_sand}, 1);
        second = CGLESTextureManager::BindSecondMultiTexture({_rock});
    });
    other.join();
    EXPECT_FALSE(bound);
    EXPECT_FALSE(second);
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("sand.png"), nullptr);
}

TEST_F(CGLESMultiTextureGLTest, TextureListsBindEachReadableFile) {
    CGLESMultiTexture multi;
    // The filler 7 shows which entries are written. All four are: the unreadable file gets -1, and
    // so does the entry beyond the end of the three-file list.
    int units[4] = {7, 7, 7, 7};
    LogCapture::Start();
    multi.bindTextureList({_sand, _folder / "gone.png", _rock}, units);
    const std::string err = LogCapture::Stop();
    EXPECT_NE(err.find("Error CGLESMultiTexture::bindTextureList"), std::string::npos) << err;
    EXPECT_GE(units[0], 1);
    EXPECT_EQ(units[1], -1);
    EXPECT_GE(units[2], 1);
    EXPECT_EQ(units[3], -1);
    // The lookup goes by path and not by the list that was bound, so a shorter list finds the same
    // unit.
    EXPECT_EQ(multi.getListTextureUnit({_sand}, 0), units[0]);
    multi.unBindTextureList({_sand, _rock});
    EXPECT_EQ(multi.getListTextureUnit({_sand}, 0), -1);
    // Textures of a list are registered one by one under their full paths, unlike composites, so
    // the full path is what has to be gone after the deletion.
    multi.deleteTextureList({_sand, _rock});
    EXPECT_EQ(CGLESTextureManager::FindNameTexture(_sand.c_str()), nullptr);
}
