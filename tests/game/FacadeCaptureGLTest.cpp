/*
 * Takes screen captures through the facade and reads the files back. A request is accepted at once
 * but finishes over later frames: a prepare switches edit mode off when the delay is over, a drawn
 * frame supplies the picture, and a later frame writes the file and brings edit mode back. The
 * tests step the clock by hand with frameAt and frameAfter, whose second argument asks for a drawn
 * frame, so each stage can be checked alone. Leaving out the drawn frame leaves the write waiting.
 */
#include "core/CFileUtil.h"
#include "core/JpegImageUtil.h"
#include "core/PngImageUtil.h"
#include "game/GameFacadeFixture.h"
#include "scene/GLES2GeometryNode.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace facade_capture_gl_test {

using namespace gamefacadetest;

namespace {

class FacadeCapture : public StartedFacadeTest {
protected:
    // gtest builds a new fixture for each test, so no two tests share this member. The
    // refused-extension test lists the folder and expects it empty.
    ScratchFolder _folder;
};

} // namespace

TEST_F(FacadeCapture, DelayedJpegCaptureWaitsForADrawAndRestoresEditMode) {
    std::string path = _folder / "c.jpg";
    renderer()->setEditMode(true);
    // Taken before the request, so the frame times count from it: 0.5 falls short of the 1.0 s
    // delay, 1.1 is past it.
    double t = _time;
    ASSERT_TRUE(GameAppIF::appSaveScreenImage(256, 256, path.c_str(), 1.0));
    frameAt(t + 0.5);
    EXPECT_TRUE(renderer()->isEditMode()) << "nothing runs before the delay";
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str()));

    frameAt(t + 1.1);
    EXPECT_FALSE(renderer()->isEditMode()) << "the prepare request ran: captures are drawn outside edit mode";
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str())) << "the write waits for a drawn capture";

    frameAfter(0.02, true); // draws the capture
    frameAfter(0.02);       // the write finds it
    ASSERT_TRUE(CFileUtil::IsExistFile(path.c_str()));
    int width = 0, height = 0, bytesPerPixel = 0;
    unsigned char *pixels = nullptr;
    // An ASSERT, so the buffer is freed and the sizes are compared only after a successful load.
    ASSERT_EQ(JpegImageUtil::LoadJpegFile(path.c_str(), &width, &height, &bytesPerPixel, &pixels), 1);
    std::free(pixels);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    EXPECT_TRUE(renderer()->isEditMode()) << "edit mode is back";
}

// Two saves in quick succession each ask for a thumbnail: the second capture
// is asked for while the first one still waits to be written, with edit
// mode already off. Once both are written the player is back in edit mode.
TEST_F(FacadeCapture, OverlappingCapturesGiveEditModeBack) {
    struct Case {
        const char *name;
        // With the frames below, 1.0 is prepared at 1.01 along with the first, 1.03 at 1.04 before
        // the draw at 1.06, and 1.1 at 1.11, after the write at 1.08.
        double secondDelay; // the first is due after 1.0 s
    } const cases[] = {
        {"both due in one frame", 1.0},
        {"second asked before the first is drawn", 1.03},
        {"second asked once the first is written", 1.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = _folder / "first.jpg";
        const std::string second = _folder / "second.jpg";
        renderer()->setEditMode(true);
        const double t = _time;
        const int firstTicket = GameAppIF::appQueueScreenImage(256, 256, first.c_str(), 1.0);
        const int secondTicket = GameAppIF::appQueueScreenImage(256, 256, second.c_str(), c.secondDelay);
        ASSERT_NE(firstTicket, 0);
        ASSERT_NE(secondTicket, 0);
        frameAt(t + 1.01);       // the first prepare
        frameAt(t + 1.04);       // the second, when asked before the first is drawn
        frameAfter(0.02, true);  // draws a capture
        frameAfter(0.02, true);  // the writes that have one
        frameAt(t + 1.11, true); // the last prepare, drawn
        frameAfter(0.02, true);  // its write
        // Results are asked for by ticket because the rounds reuse both file names: a file from
        // the round before would prove nothing.
        ASSERT_EQ(GameAppIF::appGetScreenImageResult(firstTicket), 1);
        ASSERT_EQ(GameAppIF::appGetScreenImageResult(secondTicket), 1);
        EXPECT_TRUE(renderer()->isEditMode());
    }
}

TEST_F(FacadeCapture, PlayChosenWhileACaptureWaitsStaysPlay) {
    const std::string path = _folder / "play.jpg";
    renderer()->setEditMode(true);
    const int ticket = GameAppIF::appQueueScreenImage(256, 256, path.c_str(), 0.0);
    ASSERT_NE(ticket, 0);
    frameAfter(0.02); // the prepare; the write waits for a drawn capture
    // The prepare has already switched edit mode off, so the renderer's flag looks the same before
    // and after this call. The write still has to respect the choice and not restore edit mode
    // over it.
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    ASSERT_EQ(GameAppIF::appGetScreenImageResult(ticket), 1);
    EXPECT_FALSE(renderer()->isEditMode());
}

TEST_F(FacadeCapture, PngCaptureAndRefusedExtensions) {
    std::string png = std::string(TINPLATE_TEST_OUTPUT) + "facade_capture.png";
    // A file left by an earlier run would satisfy the existence check below.
    CFileUtil::RemoveFile(png.c_str());
    // Unequal sides, so a swapped width and height would show.
    ASSERT_TRUE(GameAppIF::appSaveScreenImage(128, 96, png.c_str(), 0.0));
    frameAfter(0.02);
    frameAfter(0.02, true);
    frameAfter(0.02);
    int width = 0, height = 0, bytesPerPixel = 0;
    unsigned char *pixels = nullptr;
    ASSERT_TRUE(CFileUtil::IsExistFile(png.c_str()));
    ASSERT_NE(PngImageUtil::ReadPngFile(png.c_str(), &width, &height, &bytesPerPixel, &pixels), 0);
    std::free(pixels);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 96);

    struct Case {
        const char *name;
        const char *file;
    };
    // The extension match is case-sensitive: "c.Png" and "c.Jpg" are refused although .png and
    // .jpg are accepted.
    const Case cases[] = {{"mixed case", "c.Png"}, {"other", "c.bmp"}, {"no extension", "c"}, {"mixed jpeg", "c.Jpg"}};
    for (const Case &c : cases) {
        std::string path = _folder / c.file;
        EXPECT_FALSE(GameAppIF::appSaveScreenImage(256, 256, path.c_str(), 0.0)) << c.name;
    }
    EXPECT_FALSE(GameAppIF::appSaveScreenImage(0, 256, (_folder / "d.png").c_str(), 0.0));
    EXPECT_FALSE(GameAppIF::appSaveScreenImage(256, 256, nullptr, 0.0));
    // Gives a wrongly accepted request the frames to prepare, draw and write, so that its file
    // would turn up in the listing.
    frameAfter(0.02, true);
    frameAfter(0.02);
    std::vector<std::string> files;
    CFileUtil::GetDirectoryList(_folder.path().c_str(), files);
    for (const std::string &file : files) {
        EXPECT_TRUE(file == "." || file == "..") << "written: " << file;
    }
}

TEST_F(FacadeCapture, CapturedImageIsUprightAsThePlayerSeesIt) {
    // A red box beyond the origin: the overview camera sees it above the middle.
    auto *box = new GLES2GeometryNode(0, 1, false, 0, GLKVector3Make(0, 0, -60), GLKVector3Make(30, 30, 30),
                                      GLKVector3Make(1, 0, 0), GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity);
    world()->addNodeNow(box);
    frameAfter(0.02);
    std::string png = std::string(TINPLATE_TEST_OUTPUT) + "facade_capture_box.png";
    CFileUtil::RemoveFile(png.c_str());
    ASSERT_TRUE(GameAppIF::appSaveScreenImage(64, 64, png.c_str(), 0.0));
    frameAfter(0.02);
    frameAfter(0.02, true);
    frameAfter(0.02);
    int width = 0, height = 0, bytesPerPixel = 0;
    unsigned char *pixels = nullptr;
    ASSERT_NE(PngImageUtil::ReadPngFile(png.c_str(), &width, &height, &bytesPerPixel, &pixels), 0);
    ASSERT_EQ(width, 64);
    int redTop = 0, redBottom = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are packed without padding: with 3 bytes per pixel, x 2 in row 1 of a 64-wide
            // image starts at byte (64 + 2) * 3 = 198.
            const unsigned char *p = pixels + ((size_t)y * width + x) * bytesPerPixel;
            // The limits leave room for shading: (180, 40, 40) counts as red, (180, 90, 40) does
            // not.
            bool red = p[0] > 100 && p[1] < 60 && p[2] < 60;
            (y < height / 2 ? redTop : redBottom) += red ? 1 : 0;
        }
    }
    std::free(pixels);
    EXPECT_GT(redTop, 20) << "the box lies in the upper half of the file (rows top first)";
    // An upside-down file would put the box's pixels here.
    EXPECT_EQ(redBottom, 0);
    world()->deleteNode(box);
}

} // namespace facade_capture_gl_test
