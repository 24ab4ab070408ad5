// The sample layouts of the resource folder through the facade: each one is
// written back byte for byte as it was read, each one drawn in play mode
// from its default camera shows its track, its ground and its train, and by
// day and by night it is lit without washing out or going black.
#include "game/GameFacadeFixture.h"

#include "game/GameAppBlockNode.h"
#include "game/GameAppStructureNode.h"
#include "game/GameAppTextureNode.h"
#include "game/GameAppTrackNode.h"
#include "game/GameAppTrackNodeAccessory.h"
#include "game/GameAppTrainNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "scene/GLES2LightNode.h"

#include "core/CFileUtil.h"
#include "core/PngImageUtil.h"
#include "physics/BPBlock.h"
#include "railway/BPRailwayTrack.h"
#include "support/ScratchFolder.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace sample_layouts_gl_test {

using namespace gamefacadetest;

namespace {

// The layouts of the sample folder, by name without the extension.
std::vector<std::string> sampleNames() {
    std::vector<std::string> names, files;
    CFileUtil::GetDirectoryList((Platform::ResourceFolder() + "/sample/sample_data").c_str(), files);
    for (const std::string &file : files) {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".tpe") == 0) names.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string samplePath(const std::string &name) {
    return Platform::ResourceFolder() + "/sample/sample_data/" + name + ".tpe";
}

std::string readAll(const std::string &path) {
    std::string bytes;
    CFileUtil::ReadFileToString(path.c_str(), bytes);
    return bytes;
}

// The first byte offset at which two byte strings differ, for the message.
size_t firstDifference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    return i;
}

int noon() { return 12; }

class SampleLayoutTest : public GameFacadeTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        std::srand(1);
        GameAppTextureNode::setLocalHourFunction(noon);
        // The current texture names are the process's: a layout that names
        // no sky keeps the one an earlier test chose. Start from a fresh
        // process's names, as the sample tool did.
        GameAppTextureNode::clearCurrentTextureNames();
        // So is the document with its night flag, which a file with light
        // values leaves as the previous layout set it.
        document()->setNight(false);
    }
    // The renderer started and the sample opened in play mode.
    void openSampleInPlay(const std::string &name) {
        startRenderer();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath(name).c_str(), false));
        settle();
    }
    void TearDown() override {
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GLES2Node::setCameraTargetNode(nullptr);
        GameAppTextureNode::setLocalHourFunction(nullptr);
        GameFacadeTest::TearDown();
    }
};

class SampleRoundTrip : public SampleLayoutTest {};

TEST_P(SampleRoundTrip, WritesBackTheBytesItRead) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    GameAppIF::appSetRenderFlag(1, false);
    settle();
    const std::string sample = readAll(samplePath(GetParam()));
    ASSERT_GT(sample.size(), 232u);
    ScratchFolder folder;
    std::string from = samplePath(GetParam());
    for (const char *pass : {"first", "second"}) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(GameAppIF::appOpenDocument(from.c_str(), false));
        settle();
        const std::string to = folder / (std::string(pass) + ".tpe");
        ASSERT_TRUE(GameAppIF::appSaveDocument(to.c_str(), false));
        const std::string written = readAll(to);
        EXPECT_EQ(written.size(), sample.size());
        EXPECT_TRUE(written == sample) << "first difference at byte " << firstDifference(written, sample);
        from = to;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleRoundTrip, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// A picture of the play view at the size of a common window.
class SamplePictures : public SampleLayoutTest {
protected:
    static constexpr int kPictureWidth = 1280;
    static constexpr int kPictureHeight = 720;

    void frameBig(double step, bool draw) {
        _time += step;
        Platform::SetMediaTime(_time);
        _big->bind();
        GameAppIF::appUpdateGL((float)kPictureWidth, (float)kPictureHeight);
        if (draw) {
            _big->bind();
            GameAppIF::appDrawGL();
        }
    }
    void step() override { frameBig(1.0 / 30.0, false); }
    // RGBA of a pixel counted from the top left.
    const uint8_t *at(int x, int y) const { return &_rgba[((size_t)y * kPictureWidth + x) * _components]; }
    static float luminance(const uint8_t *p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }
    // Where a world point lands in the picture (from the top left); false
    // behind the camera or outside the picture.
    bool project(GLKVector3 point, int &x, int &y) const {
        const GLKVector4 clip = GLKMatrix4MultiplyVector4(_viewProjection, GLKVector4Make(point.x, point.y, point.z, 1));
        if (clip.w <= 0.0f) return false;
        x = (int)std::lround((clip.x / clip.w * 0.5f + 0.5f) * kPictureWidth);
        y = (int)std::lround((0.5f - clip.y / clip.w * 0.5f) * kPictureHeight);
        return x >= 8 && y >= 8 && x < kPictureWidth - 8 && y < kPictureHeight - 8;
    }
    // The renderer's own capture of the play view (what a screenshot saves),
    // written to the test output folder and read back.
    bool capture(const std::string &name) {
        const std::string path = std::string(TINPLATE_TEST_OUTPUT) + name + ".png";
        CFileUtil::RemoveFile(path.c_str());
        if (!GameAppIF::appSaveScreenImage(kPictureWidth, kPictureHeight, path.c_str(), 0.0)) return false;
        for (int i = 0; i < 10 && !CFileUtil::IsExistFile(path.c_str()); i++) frameBig(1.0 / 30.0, true);
        int width = 0, height = 0, components = 0;
        unsigned char *pixels = nullptr;
        if (!PngImageUtil::ReadPngFile(path.c_str(), &width, &height, &components, &pixels)) return false;
        const bool ok = width == kPictureWidth && height == kPictureHeight && components >= 3;
        if (ok) _rgba.assign(pixels, pixels + (size_t)width * height * components);
        _components = components;
        std::free(pixels);
        return ok;
    }

    std::unique_ptr<GLTestTarget> _big;
    std::vector<uint8_t> _rgba;
    int _components = 4;
    GLKMatrix4 _viewProjection = GLKMatrix4Identity;
};

TEST_P(SamplePictures, PlayViewShowsTrackGroundAndTrain) {
    _big = std::make_unique<GLTestTarget>(kPictureWidth, kPictureHeight);
    GameAppIF::appSetupRenderer((float)kPictureWidth, (float)kPictureHeight);
    frameBig(0.0, false);
    frameBig(0.0, false);
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    // The preference defaults of the game: shadows, lights and emission.
    const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
    ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath(GetParam()).c_str(), false));
    settle();
    GameAppIF::appSetRenderFlags(flags, 11);
    for (int i = 0; i < 90; i++) frameBig(1.0 / 30.0, i >= 86);
    ASSERT_TRUE(capture(GetParam()));
    {
        GameAppIF::WorldLock lock;
        GLKMatrix4 projection, view;
        const GLES2RendererCamera camera = renderer()->getCamera();
        ASSERT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        _viewProjection = GLKMatrix4Multiply(projection, view);
    }

    // Sky: where the top edge of the view looks above the horizon, the top
    // band is sky, bluer than it is red.
    {
        bool invertible = false;
        const GLKMatrix4 inverse = GLKMatrix4Invert(_viewProjection, &invertible);
        ASSERT_TRUE(invertible);
        const GLKVector4 nearTop = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(0, 1, -1, 1));
        const GLKVector4 farTop = GLKMatrix4MultiplyVector4(inverse, GLKVector4Make(0, 1, 1, 1));
        const float rise = farTop.y / farTop.w - nearTop.y / nearTop.w;
        if (rise > 0.0f) {
            int sky = 0, band = 0;
            for (int x = 0; x < kPictureWidth; x += 16) {
                for (int y = 0; y < 16; y += 4, band++) {
                    const uint8_t *p = at(x, y);
                    if (p[2] > p[0]) sky++;
                }
            }
            EXPECT_GE(sky * 10, band * 9) << "the top band is sky";
        }
    }

    // Rails: a light, grey pixel near the projected centre line along most of
    // it. The window reaches the rails on both sides of the line (the
    // sleepers between them are brown); the rails' lit tops are 135 to 180
    // bright, grass and sleepers are coloured and shadows darker.
    int visible = 0, railed = 0;
    {
        GameAppIF::WorldLock lock;
        for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
            for (int i = 0; i <= 8; i++) {
                int x = 0, y = 0;
                if (!project(track->getWorldTimePosition(track->getEndTime() * (float)i / 8.0f), x, y)) continue;
                visible++;
                bool rail = false;
                for (int dy = -12; dy <= 12 && !rail; dy++) {
                    for (int dx = -12; dx <= 12 && !rail; dx++) {
                        const uint8_t *p = at(std::clamp(x + dx, 0, kPictureWidth - 1),
                                              std::clamp(y + dy, 0, kPictureHeight - 1));
                        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
                        rail = spread < 40 && luminance(p) > 120.0f;
                    }
                }
                if (rail) railed++;
            }
        }
    }
    ASSERT_GT(visible, 20) << "the track is in view";
    EXPECT_GE(railed * 10, visible * 8) << railed << " of " << visible << " points of the centre line show rails";

    // The train: colours that are not the ground's where the locomotive stands.
    GameAppTrainNode *current = GameAppTrainNode::getCurrentTrain();
    ASSERT_NE(current, nullptr);
    EXPECT_GT(std::fabs(current->getSpeed()), 0.0f) << "the train runs";
    int tx = 0, ty = 0;
    ASSERT_TRUE(project(current->getPosition(), tx, ty)) << "the train is in view";
    int trainPixels = 0;
    for (int dy = -10; dy <= 10; dy++) {
        for (int dx = -10; dx <= 10; dx++) {
            const int x = std::clamp(tx + dx, 0, kPictureWidth - 1), y = std::clamp(ty + dy, 0, kPictureHeight - 1);
            const uint8_t *p = at(x, y);
            const bool grass = p[1] > p[0] + 20 && p[1] > p[2] + 20;
            if (!grass) trainPixels++;
        }
    }
    EXPECT_GT(trainPixels, 60) << "the train's own colours at (" << tx << ", " << ty << ")";

    // The ground in the near middle: textured, and smooth down each column
    // (depth fighting shows as stripes of sudden steps).
    double sum = 0.0, sumSquares = 0.0;
    int count = 0, steps = 0;
    for (int x = 400; x < 880; x += 8) {
        float previous = luminance(at(x, 600));
        for (int y = 600; y < 700; y++) {
            const float l = luminance(at(x, y));
            sum += l;
            sumSquares += (double)l * l;
            count++;
            if (std::fabs(l - previous) > 40.0f) steps++;
            previous = l;
        }
    }
    const double mean = sum / count;
    const double deviation = std::sqrt(std::max(0.0, sumSquares / count - mean * mean));
    EXPECT_GT(deviation, 1.5) << "the ground is textured, not one flat colour";
    EXPECT_GT(mean, 60.0) << "the ground is lit";
    EXPECT_LT(steps, count / 100) << "no stripes down the ground";
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePictures, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });


// The first sample in play mode drawn by the facade's own frames (not the
// screenshot path) with the preference defaults, which draw through the
// G-buffer, against the same frame drawn forward.
class DeferredPicture : public SampleLayoutTest {
protected:
    DeferredPicture() {
        _viewWidth = 640;
        _viewHeight = 360;
    }
    // The picture of a frame drawn with the flags at the current time, top
    // row first, also written to the test output folder.
    std::vector<uint8_t> drawWith(const bool (&flags)[11], const char *name) {
        GameAppIF::appSetRenderFlags(flags, 11);
        for (int i = 0; i < 3; i++) frameAfter(0.0, true);
        return readTargetPicture(name);
    }
    // The bridge sample opened, its trains stopped: its first piece with a
    // tunnel, and a camera 30 back from that tunnel's first mouth and 8 up,
    // looking just over the mouth. Null when the sample shows no tunnel.
    GameAppTrackNode *openBridgeSampleBeforeItsTunnel(GLES2RendererCamera &camera, GLKVector3 &mouth) {
        startRenderer();
        EXPECT_TRUE(GameAppIF::appSetEditMode(false, false));
        EXPECT_TRUE(GameAppIF::appOpenDocument(samplePath("bridge_01").c_str(), false));
        settle();
        GameAppIF::appSetTrainsActive(false);
        std::vector<GameAppTrackNode *> pieces;
        if (GameAppTrackNode::collectTracksWithTunnels(pieces) == 0 || pieces.front()->getTunnels().empty()) {
            return nullptr;
        }
        GameAppTrackNode *piece = pieces.front();
        const float start = piece->getTunnels().front()->getStartTime();
        mouth = piece->getWorldTimePosition(start);
        const GLKVector3 inward =
            GLKVector3Normalize(GLKVector3Subtract(piece->getWorldTimePosition(start + 1.0f), mouth));
        camera = renderer()->getCamera();
        camera.eye = GLKVector3Add(GLKVector3Subtract(mouth, GLKVector3MultiplyScalar(inward, 30.0f)),
                                   GLKVector3Make(0.0f, 8.0f, 0.0f));
        camera.direction =
            GLKVector3Normalize(GLKVector3Subtract(GLKVector3Add(mouth, GLKVector3Make(0, 2, 0)), camera.eye));
        camera.up = GLKVector3Make(0, 1, 0);
        renderer()->setAutoRotate(false);
        return piece;
    }
    // The same scene: the two ways of drawing light it alike, so every
    // channel differs little on average, and few pixels differ by much
    // (uncleared memory or a missing output shows as large differences over
    // whole surfaces: the ground, the water or the sky). The two drawings
    // differ by about 3.5 per channel and in about 1 % of the pixels by
    // more than 48 (shadow edges, the glow); a surface that misses the
    // G-buffer differs by 50 and more over most of the picture.
    static void compareWithForward(const std::vector<uint8_t> &picture, const std::vector<uint8_t> &reference,
                                   const char *which) {
        SCOPED_TRACE(which);
        double sum[3] = {0, 0, 0};
        size_t far = 0;
        const size_t pixels = picture.size() / 4;
        for (size_t i = 0; i < pixels; i++) {
            int worst = 0;
            for (int c = 0; c < 3; c++) {
                const int d = std::abs((int)picture[i * 4 + c] - (int)reference[i * 4 + c]);
                sum[c] += d;
                worst = std::max(worst, d);
            }
            if (worst > 48) far++;
        }
        for (int c = 0; c < 3; c++) {
            EXPECT_LT(sum[c] / (double)pixels, 6.0) << "channel " << c;
        }
        EXPECT_LT(far * 100, pixels * 2) << far << " of " << pixels << " pixels differ by more than 48";
    }
};

TEST_F(DeferredPicture, DeferredFrameShowsTheForwardScene) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath("round_01").c_str(), false));
    settle();
    // Shadows, G-buffer, diffuse and material colour into the G-buffer, and
    // the lights drawn from it: the preference defaults.
    const bool deferred[11] = {true, false, false, true, false, true, true, false, true, false, false};
    const bool forward[11] = {true, false, false, false, false, false, false, false, false, false, false};
    GameAppIF::appSetRenderFlags(deferred, 11);
    for (int i = 0; i < 30; i++) frameAfter(1.0 / 30.0, i >= 27);
    // Both pictures at one time: the train and the water stand still between them.
    const std::vector<uint8_t> first = drawWith(deferred, "DeferredRound01");
    const std::vector<uint8_t> reference = drawWith(forward, "ForwardRound01");
    const std::vector<uint8_t> again = drawWith(deferred, "DeferredRound01Again");

    compareWithForward(first, reference, "first deferred frame");
    compareWithForward(again, reference, "deferred frame after a forward one");
    // The forward picture itself shows a scene: not one flat colour.
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < reference.size(); i += 4) {
        colours.insert((uint32_t)reference[i] << 16 | (uint32_t)reference[i + 1] << 8 | reference[i + 2]);
    }
    EXPECT_GT(colours.size(), 500u);
}

// The bridge sample seen from in front of its tunnel's mouth, looking in:
// the hill is open at the mouth and shows the tunnel's inside, drawn deferred
// as drawn forward.
TEST_F(DeferredPicture, TunnelMouthOfTheBridgeSample) {
    GLES2RendererCamera camera{};
    GLKVector3 mouth = GLKVector3Make(0, 0, 0);
    GameAppTrackNode *piece = openBridgeSampleBeforeItsTunnel(camera, mouth);
    ASSERT_NE(piece, nullptr);
    auto drawWithCamera = [&](const bool (&flags)[11], const char *name) {
        GameAppIF::appSetRenderFlags(flags, 11);
        for (int i = 0; i < 3; i++) {
            renderer()->setCamera(camera);
            frameAfter(0.0, true);
        }
        return readTargetPicture(name);
    };
    const bool deferred[11] = {true, false, false, true, false, true, true, false, true, false, false};
    const bool forward[11] = {true, false, false, false, false, false, false, false, false, false, false};
    const std::vector<uint8_t> first = drawWithCamera(deferred, "DeferredBridge01TunnelMouth");
    const std::vector<uint8_t> reference = drawWithCamera(forward, "ForwardBridge01TunnelMouth");
    compareWithForward(first, reference, "into the tunnel");
    // Where the track enters, the picture is the tunnel's inside, not the hill.
    const GLKVector2 at = drawnAt(GLKVector3Add(mouth, GLKVector3Make(0, 1, 0)));
    ASSERT_GE(at.x, 0.0f);
    ASSERT_GE(at.y, 0.0f);
    ASSERT_LT(at.x, (float)_viewWidth);
    ASSERT_LT(at.y, (float)_viewHeight);
    piece->setTunnelType(0);
    const std::vector<uint8_t> closed = drawWithCamera(deferred, "DeferredBridge01NoTunnel");
    const size_t i = ((size_t)at.y * (size_t)_viewWidth + (size_t)at.x) * 4;
    int distance = 0;
    for (int c = 0; c < 3; c++) distance += std::abs((int)first[i + c] - (int)closed[i + c]);
    EXPECT_GT(distance, 60) << "the hill is open at the mouth";
}

// A block standing between the eye and the bridge sample's tunnel mouth
// keeps its pixel: the ground's draw, which gives the opening back the far
// depth, does not take the block's place there.
class BlockAtTheMouth : public DeferredPicture {
protected:
    // The block's pixel drawn with the flags, with the tunnel and without it.
    void expectTheBlockKeepsItsPixel(const bool (&flags)[11], const std::string &name) {
        GLES2RendererCamera camera{};
        GLKVector3 mouth = GLKVector3Make(0, 0, 0);
        GameAppTrackNode *piece = openBridgeSampleBeforeItsTunnel(camera, mouth);
        ASSERT_NE(piece, nullptr);
        const int fitted = piece->getTunnelType();
        const GLKVector3 target = GLKVector3Add(mouth, GLKVector3Make(0, 2, 0));
        // Two thirds of the way from the eye to the mouth. (The tunnel as
        // the sample fitted it is drawn first: a tunnel type set again
        // covers the whole piece.)
        const GLKVector3 centre = GLKVector3Lerp(camera.eye, target, 0.67f);
        world()->addNodeNow(new BPBlock(0, centre, GLKVector3Make(3, 3, 3), GLKVector3Make(1, 0, 0), 0.0f,
                                        GLKVector2Make(0, 0)));
        auto blockPixel = [&](int tunnelType, const std::string &picture) {
            piece->setTunnelType(tunnelType);
            GameAppIF::appSetRenderFlags(flags, 11);
            for (int i = 0; i < 3; i++) {
                renderer()->setCamera(camera);
                frameAfter(0.0, true);
            }
            const std::vector<uint8_t> rgba = readTargetPicture(picture);
            const GLKVector2 at = drawnAt(centre);
            const size_t i = ((size_t)at.y * (size_t)_viewWidth + (size_t)at.x) * 4;
            return std::vector<uint8_t>(rgba.begin() + (long)i, rgba.begin() + (long)i + 4);
        };
        const std::vector<uint8_t> open = blockPixel(fitted, name + "Bridge01BlockAtMouth");
        const std::vector<uint8_t> closed = blockPixel(0, name + "Bridge01BlockNoTunnel");
        ASSERT_GT((int)closed[0], (int)closed[1] + 40) << "the red block is in sight";
        int distance = 0;
        for (int k = 0; k < 3; k++) distance += std::abs((int)open[k] - (int)closed[k]);
        EXPECT_LE(distance, 6);
    }
};

TEST_F(BlockAtTheMouth, DrawnForward) {
    const bool forward[11] = {true, false, false, false, false, false, false, false, false, false, false};
    expectTheBlockKeepsItsPixel(forward, "Forward");
}

TEST_F(BlockAtTheMouth, DrawnDeferred) {
    const bool deferred[11] = {true, false, false, true, false, true, true, false, true, false, false};
    expectTheBlockKeepsItsPixel(deferred, "Deferred");
}

// The cameras that follow the running train of the first sample: the cab
// looks ahead along the track, the chase camera from behind looks the way
// the train runs, the one from the front looks back at it.
class FollowCameras : public SampleLayoutTest {
protected:
    FollowCameras() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
    // The roll of the frame's view in degrees: how far the picture's
    // right-hand direction (the view matrix's first row) leaves the horizontal.
    static float viewRollDegrees() {
        GLKMatrix4 view;
        renderer()->getViewMatrix(renderer()->getCamera(), view);
        const GLKVector3 right = GLKVector3Normalize(GLKVector3Make(view.m[0], view.m[4], view.m[8]));
        return std::fabs(std::asin(std::clamp(right.y, -1.0f, 1.0f))) * 180.0f / (float)M_PI;
    }
    // The chase view from behind and the one from the front.
    struct ChaseView {
        const char *name;
        int view;
    };
    static constexpr ChaseView kChaseViews[] = {{"behind", 7}, {"ahead", 2}};
    // The camera is placed and the cars are moved before a frame is drawn,
    // and the shadows move neither; the shadow map, 2048 square at every
    // view, costs a small view more than its own pixels. A ride whose checks
    // read only the camera and the cars draws its frames without shadows,
    // but for those whose pictures it keeps.
    // From the next frame on, drawn with shadows or without them.
    static void drawWithShadows(bool on) { ASSERT_TRUE(GameAppIF::appSetRenderFlag(0, on)); }
    // Frames of the given length, drawn without shadows but the last, whose
    // picture is kept.
    void framesToAPicture(int count, double seconds) {
        drawWithShadows(false);
        for (int i = 1; i < count; i++) frameAfter(seconds, true);
        drawWithShadows(true);
        frameAfter(seconds, true);
    }
    // A frame updated and then drawn, with shadows only when pictured(),
    // asked between the two, says the frame's picture is kept.
    template <class Pictured> void frameShadowedIfPictured(double seconds, Pictured pictured) {
        frameAfter(seconds, false);
        renderer()->setRenderFlag(0, pictured());
        _target->bind();
        GameAppIF::appDrawGL();
    }
    // Switches to the view and lets it settle over ten drawn frames.
    void showView(int view) {
        GameAppIF::setViewType(view);
        for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), view);
    }
    // bridge_01 opened afresh in the view, shown and settled without
    // shadows; the car the view follows, or null after a failure.
    GameAppTrainNode *followedOnTheBridgeSample(int view) {
        EXPECT_TRUE(GameAppIF::appOpenDocument(samplePath("bridge_01").c_str(), false));
        settle();
        drawWithShadows(false);
        if (HasFatalFailure()) return nullptr;
        showView(view);
        if (HasFatalFailure()) return nullptr;
        auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
        EXPECT_NE(car, nullptr);
        return car;
    }
    // The same car run at full speed, its frames without shadows; null after
    // a failure.
    GameAppTrainNode *runningOnTheBridgeSample(int view) {
        GameAppTrainNode *car = followedOnTheBridgeSample(view);
        if (car == nullptr || HasFatalFailure()) return nullptr;
        runAtFullSpeed(car);
        return HasFatalFailure() ? nullptr : car;
    }
    // The layout's terrain, which the eye's ground checks read.
    static GameAppVTFTerrainNode *layoutTerrain() {
        auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
        EXPECT_NE(terrain, nullptr);
        return terrain;
    }
    // The first sample opened in play with its trains standing; the body runs
    // once in each chase view, shown and settled (without shadows when
    // shadowless), until a fatal failure.
    template <class Body> void inEachChaseViewOfTheStandingTrain(Body body, bool shadowless = false) {
        openSampleInPlay("round_01");
        if (HasFatalFailure()) return;
        GameAppIF::appSetTrainsActive(false);
        for (const ChaseView &c : kChaseViews) {
            SCOPED_TRACE(c.name);
            if (shadowless) drawWithShadows(false);
            showView(c.view);
            if (HasFatalFailure()) return;
            body(c);
            if (HasFatalFailure()) return;
        }
    }
    // A new layout made in edit mode: a straight, the piece of the given
    // type and a straight, joined in that order, with a locomotive on the
    // first straight. Returns the locomotive; the pieces go into line.
    GameAppTrainNode *layPieceBetweenStraights(int piece, std::vector<GameAppTrackNode *> &line) {
        EXPECT_TRUE(GameAppIF::appSetEditMode(true, false));
        GameAppTrainNode *car = nullptr;
        {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
            line = {GameAppTrackNode::createTrackNode(0), GameAppTrackNode::createTrackNode(piece),
                    GameAppTrackNode::createTrackNode(0)};
            BPRailwayTrack::joinLines(line[1], 0, line[0], 1);
            BPRailwayTrack::joinLines(line[2], 0, line[1], 1);
            for (GameAppTrackNode *p : line) world()->addNode(p);
            car = GLES2Object::create<GameAppTrainNode>(1, line[0], nullptr, GLKVector3Make(0, 0, 0));
            world()->addNode(car);
        }
        settle();
        return car;
    }
    // Play mode with the view following the car, drawn once.
    void followInPlay(GameAppTrainNode *car, int view) {
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        GLES2Node::setCameraTargetNode(car);
        GameAppIF::setViewType(view);
        frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), view);
    }
    // The trains started at the full speed ratio, the car at speed 10.
    void runAtFullSpeed(GameAppTrainNode *car) {
        float ratio = 1.0f;
        ASSERT_TRUE(GameAppIF::appUserControl(8, &ratio));
        ASSERT_TRUE(GameAppIF::appUserControl(5, nullptr));
        GameAppIF::WorldLock lock;
        car->setSpeed(10.0f);
    }
    // A house of the given size put at the place, set up in the world.
    GameAppStructureNode *addHouse(GLKVector3 at, float size) {
        auto *house = GLES2Object::create<GameAppStructureNode>(GameAppStructureNode::kTypeHouse, 2, false, at,
                                                                GLKVector3Make(size, size, size), 0.0f);
        {
            GameAppIF::WorldLock lock;
            world()->addNodeNow(house);
        }
        settle();
        return house;
    }
    void removeHouse(GameAppStructureNode *house) {
        {
            GameAppIF::WorldLock lock;
            world()->deleteNode(house);
        }
        settle();
    }
    // A drag's step given in the pixels of a view 480 wide, in this view's
    // pixels: a drag turns the view by its length against the view's size,
    // so the turn is the same at every size of the same shape.
    GLKVector2 dragStep(float x, float y) const {
        const float scale = (float)_viewWidth / 480.0f;
        return GLKVector2Make(x * scale, y * scale);
    }
    GLKVector2 viewMiddle() const { return GLKVector2Make((float)_viewWidth * 0.5f, (float)_viewHeight * 0.5f); }
    // A drag in the current view, pressed at from and moved by step a frame
    // at a time, then released and followed by more frames: the largest roll
    // of the view over the moves and the frames after them, in degrees. With
    // pictured, the last frame is drawn with shadows for its picture.
    float worstRollOfADrag(GLKVector2 from, GLKVector2 step, int moves, int framesAfter, bool pictured = false) {
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        GLKVector2 at = from;
        GameAppIF::appMouseDown(size, {at});
        frameAfter(1.0 / 30.0, true);
        float worst = 0.0f;
        for (int k = 0; k < moves; k++) {
            at = GLKVector2Add(at, step);
            GameAppIF::appMouseDragged(size, {at});
            frameAfter(1.0 / 30.0, true);
            worst = std::max(worst, viewRollDegrees());
        }
        GameAppIF::appMouseUp(size, {at});
        for (int k = 0; k < framesAfter; k++) {
            if (pictured && k == framesAfter - 1) drawWithShadows(true);
            frameAfter(1.0 / 30.0, true);
            worst = std::max(worst, viewRollDegrees());
        }
        return worst;
    }
};

// The rides that check only the camera's matrices and the cars' poses, over
// the hundreds of frames a run takes, draw their frames at a quarter of the
// pixels with the same shape (and so the same projection); the pictures they
// keep are for looking at.
class FollowCamerasSmall : public FollowCameras {
protected:
    FollowCamerasSmall() {
        _viewWidth = 240;
        _viewHeight = 135;
    }
};

TEST_F(FollowCameras, EachViewLooksTheWayItsNameSays) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath("round_01").c_str(), false));
    settle();
    for (int i = 0; i < 30; i++) step();
    ASSERT_NE(GameAppTrainNode::getCurrentTrain(), nullptr);

    struct Case {
        const char *name;
        int view;
        float lowest;  // of the cosine between the view and the motion
        float highest;
    };
    const Case cases[] = {{"FollowCameraCab", 3, 0.9f, 1.0f},
                          {"FollowCameraBehind", 7, 0.9f, 1.0f},
                          {"FollowCameraAhead", 2, -1.0f, -0.9f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::setViewType(c.view);
        // The renderer takes its frame time from the frames it draws.
        for (int i = 0; i < 20; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), c.view);
        GLES2Node *followed = GLES2Node::getCameraTargetNode();
        ASSERT_NE(followed, nullptr);
        const GLKVector3 before = followed->getPosition();
        frameAfter(1.0 / 30.0, true);
        const GLKVector3 motion = GLKVector3Subtract(followed->getPosition(), before);
        ASSERT_GT(GLKVector3Length(motion), 0.01f) << "the train runs";
        const GLES2RendererCamera camera = renderer()->getCamera();
        const float cosine =
            GLKVector3DotProduct(GLKVector3Normalize(camera.direction), GLKVector3Normalize(motion));
        EXPECT_GE(cosine, c.lowest);
        EXPECT_LE(cosine, c.highest);
        readTargetPicture(c.name);
    }
}

// The cab view rides over the locomotive's cab: the eye is above the car's
// body, not inside it, and over the car rather than beside it.
TEST_F(FollowCameras, CabEyeRidesAboveTheBody) {
    openSampleInPlay("round_01");
    if (HasFatalFailure()) return;
    GameAppIF::setViewType(3);
    for (int i = 0; i < 20; i++) frameAfter(1.0 / 30.0, true);
    ASSERT_EQ(renderer()->getViewType(), 3);
    GLES2Node *car = GLES2Node::getCameraTargetNode();
    ASSERT_NE(car, nullptr);
    GLKVector3 centre, size;
    ASSERT_TRUE(car->getWorldBoundingBox(&centre, &size));
    const GLKVector3 eye = renderer()->getCamera().eye;
    EXPECT_GT(eye.y, centre.y + size.y * 0.5f) << "eye " << eye.y << ", roof " << centre.y + size.y * 0.5f;
    EXPECT_LT(std::hypot(eye.x - centre.x, eye.z - centre.z), 0.5f * std::max(size.x, size.z));
    readTargetPicture("FollowCameraCabEye");
}

// Dragging in a view that follows the running train turns the view: up or
// down it tilts, one stroke to the right and up turns it sideways and tilts
// it. The horizon stays level (the picture's right-hand direction stays
// horizontal) during the stroke and in the frames after it, while the train
// runs round its curves.
TEST_F(FollowCamerasSmall, DraggingTiltsTheViewWithoutRollingTheHorizon) {
    openSampleInPlay("round_01");
    if (HasFatalFailure()) return;
    const float w = (float)_viewWidth;
    const float h = (float)_viewHeight;
    struct Case {
        const char *name;
        int view;
        GLKVector2 from, step;
        int moves, framesAfter;
    };
    const GLKVector2 middle = GLKVector2Make(w * 0.5f, h * 0.5f);
    const GLKVector2 lowerLeft = GLKVector2Make(w * 0.3f, h * 0.6f);
    const GLKVector2 up = dragStep(0.0f, -6.0f);
    const GLKVector2 rightAndUp = dragStep(8.0f, -3.0f);
    const Case cases[] = {{"behind", 7, middle, up, 12, 1},
                          {"ahead", 2, middle, up, 12, 1},
                          {"cab", 3, middle, up, 12, 1},
                          {"DiagonalDrag_behind", 7, lowerLeft, rightAndUp, 10, 60},
                          {"DiagonalDrag_ahead", 2, lowerLeft, rightAndUp, 10, 60},
                          {"DiagonalDrag_cab", 3, lowerLeft, rightAndUp, 10, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::setViewType(c.view);
        drawWithShadows(false);
        for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), c.view);
        GLES2Node *car = GLES2Node::getCameraTargetNode();
        ASSERT_NE(car, nullptr);
        const GLKVector3 start = car->getPosition();
        const float worst = worstRollOfADrag(c.from, c.step, c.moves, c.framesAfter, true);
        ASSERT_GT(GLKVector3Distance(car->getPosition(), start), 0.2f) << "the train runs";
        EXPECT_LT(renderer()->getUserRotation().w, 0.9999f) << "the drag turned the view";
        EXPECT_LT(worst, 1.0f) << "degrees of roll";
        readTargetPicture(std::string("FollowCameraDragged_") + c.name);
    }
}

// On a new layout with one house, every drag in the overviews the View
// button reaches (edit: the overview and the top view, which turns with
// Hand off; play: the overview) turns the camera about the vertical and
// tilts it about its own level right-hand side: the picture's right-hand
// side stays level while the drag moves and after it, whatever the order of
// the strokes. The pictures are kept for looking at; the low view turned
// sideways shows the far edge of the ground level across the picture.
TEST_F(FollowCameras, DraggingTheOverviewsNeverRollsTheHorizon) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle();
    addHouse(GLKVector3Make(25.0f, 0.0f, -20.0f), 8.0f);
    drawWithShadows(false);
    // |right.y| below 1e-3, in degrees of roll.
    const float levelDegrees = std::asin(1.0e-3f) * 180.0f / (float)M_PI;
    struct Stroke {
        GLKVector2 step;
        int moves;
    };
    struct Case {
        const char *name;
        bool edit;
        int view;
        std::vector<Stroke> strokes;
    };
    const Stroke up{dragStep(0.0f, -8.0f), 20};
    const Stroke sideways{dragStep(9.0f, 0.0f), 12};
    const Stroke back{dragStep(-7.0f, 2.0f), 10};
    const Stroke diagonal{dragStep(2.0f, -1.0f), 40};
    const std::vector<Stroke> upThenSideways = {up, sideways};
    const std::vector<Stroke> sidewaysThenUp = {sideways, up};
    const std::vector<Stroke> manySmall = {diagonal, back, diagonal};
    const Case cases[] = {{"EditOverview_UpThenSideways", true, 0, upThenSideways},
                          {"EditOverview_SidewaysThenUp", true, 0, sidewaysThenUp},
                          {"EditOverview_ManySmallDiagonalSteps", true, 0, manySmall},
                          {"EditTop_UpThenSideways", true, 1, upThenSideways},
                          {"EditTop_SidewaysThenUp", true, 1, sidewaysThenUp},
                          {"EditTop_ManySmallDiagonalSteps", true, 1, manySmall},
                          {"PlayOverview_UpThenSideways", false, 0, upThenSideways},
                          {"PlayOverview_SidewaysThenUp", false, 0, sidewaysThenUp},
                          {"PlayOverview_ManySmallDiagonalSteps", false, 0, manySmall}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appSetEditMode(c.edit, false));
        std::vector<int> reached;
        renderer()->getViewTypeList(reached);
        ASSERT_NE(std::find(reached.begin(), reached.end(), c.view), reached.end()) << "the View button reaches it";
        showView(c.view);
        if (HasFatalFailure()) return;
        if (c.view == 1) {
            // The top view pans with Hand on, as it comes.
            GameAppIF::WorldLock lock;
            renderer()->setTouchMoveMode(false);
        }
        // Each stroke starts off the house, in the lower left of the view.
        float worst = 0.0f;
        for (size_t i = 0; i < c.strokes.size(); i++) {
            const bool last = i + 1 == c.strokes.size();
            const GLKVector2 from = GLKVector2Make((float)_viewWidth * 0.25f, (float)_viewHeight * 0.75f);
            worst = std::max(worst, worstRollOfADrag(from, c.strokes[i].step, c.strokes[i].moves, last ? 40 : 5, last));
        }
        EXPECT_LT(renderer()->getUserRotation().w, 0.999f) << "the drags turned the view";
        EXPECT_LT(worst, levelDegrees) << "degrees of roll";
        const std::vector<uint8_t> picture = readTargetPicture(std::string("OverviewDragged_") + c.name);
        if (std::string(c.name) == "EditOverview_UpThenSideways") {
            // The far edge of the ground against the background: as high in
            // the picture at its left side as at its right.
            const auto edgeRow = [&](int x) {
                for (int y = 0; y < _viewHeight; y++) {
                    const uint8_t *p = &picture[((size_t)y * _viewWidth + x) * 4];
                    if (p[1] > p[0] + 40 && p[1] > p[2] + 40) return y; // the green ground
                }
                return -1;
            };
            const int left = edgeRow(_viewWidth / 10);
            const int right = edgeRow(_viewWidth * 9 / 10);
            ASSERT_GT(left, 0) << "the ground's far edge shows";
            ASSERT_GT(right, 0) << "the ground's far edge shows";
            EXPECT_LE(std::abs(left - right), 2) << "rows " << left << " and " << right;
        }
    }
}

// The bridge sample's track falls steeply into its tunnel, its sides level:
// the cab view looks down the slope with the horizon level. The picture of
// the steepest frame is kept for looking at.
TEST_F(FollowCamerasSmall, TheCabViewDownASteepSlopeKeepsTheHorizonLevel) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    GameAppIF::setViewType(3);
    drawWithShadows(false);
    for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
    ASSERT_EQ(renderer()->getViewType(), 3);
    auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
    ASSERT_NE(car, nullptr);
    float steepest = 0.0f; // degrees the car's up leans
    float worst = 0.0f;
    float bank = 0.0f;
    float lean = 0.0f;
    const auto carLean = [&] {
        const GLKVector3 up = GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f));
        return std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / (float)M_PI;
    };
    // Until the car is down the slope and level again.
    for (int i = 0; i < 1800 && !(steepest > 25.0f && lean < 5.0f); i++) {
        // The camera follows the car on the frames drawn.
        frameShadowedIfPictured(1.0 / 30.0, [&] { return carLean() > steepest; });
        const GLKQuaternion q = car->getOrientation(false);
        const GLKVector3 side = GLKQuaternionRotateVector3(
            q, GLKVector3CrossProduct(car->getForwardAxis(), GLKVector3Make(0.0f, 1.0f, 0.0f)));
        lean = carLean();
        bank = std::max(bank, std::fabs(std::asin(std::clamp(side.y, -1.0f, 1.0f))) * 180.0f / (float)M_PI);
        worst = std::max(worst, viewRollDegrees());
        if (lean > steepest) {
            steepest = lean;
            readTargetPicture("FollowCameraCabDownTheSlope");
        }
    }
    ASSERT_GT(steepest, 25.0f) << "the car ran down the slope";
    ASSERT_LT(bank, 0.5f) << "the track is laid level across";
    EXPECT_LT(worst, 1.0f) << "degrees of roll";
}

// A house put where the chase and front cameras have their eyes: each eye
// comes in to the house's near side, between it and the car, and still
// looks at the car.
TEST_F(FollowCameras, AHouseBetweenTheCarAndTheEyeKeepsTheEyeOutside) {
    inEachChaseViewOfTheStandingTrain([&](const ChaseView &c) {
        const GLKVector3 before = renderer()->getWorldEyePosition().eye;
        GameAppStructureNode *house = addHouse(before, 8.0f);
        framesToAPicture(10, 1.0 / 30.0);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        const GLES2RendererCamera camera = renderer()->getCamera();
        const GLKVector3 car = GLKVector3Add(camera.eye, camera.direction);
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        const GLKVector3 toEye = GLKVector3Subtract(eye, car);
        // Sampled along the line from the car to the eye: no point inside the house.
        int inside = 0;
        for (int k = 1; k <= 100; k++) {
            const GLKVector3 p = GLKVector3Add(car, GLKVector3MultiplyScalar(toEye, (float)k / 100.0f));
            bool in = true;
            for (int a = 0; a < 3; a++) in = in && std::fabs(p.v[a] - centre.v[a]) < size.v[a] * 0.5f;
            if (in) inside++;
        }
        EXPECT_EQ(inside, 0) << "eye " << eye.x << " " << eye.y << " " << eye.z;
        EXPECT_GT(GLKVector3Length(toEye), 0.9f) << "the eye stays off the car";
        readTargetPicture(std::string("FollowCameraHouseAtTheEye_") + c.name);
        removeHouse(house);
    }, true);
}

// A car runs through a vertical loop and through a twist in the cab and
// chase views, with the view as it comes and tilted by a drag: the picture
// turns over with the car a little each frame, never at once; in one frame
// it rolls little more than the car itself turns.
TEST_F(FollowCamerasSmall, ALoopAndATwistTurnThePictureOverGradually) {
    startRenderer();
    drawWithShadows(false);
    struct Case {
        const char *name;
        int piece; // 2 a loop, 3 a twist
        int view;
        bool tilted;
    };
    const Case cases[] = {{"loop_cab", 2, 3, false},        {"loop_behind", 2, 7, false},
                          {"twist_cab", 3, 3, false},       {"twist_behind", 3, 7, false},
                          {"loop_cab_tilted", 2, 3, true},  {"loop_behind_tilted", 2, 7, true},
                          {"twist_cab_tilted", 3, 3, true}, {"twist_behind_tilted", 3, 7, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(c.piece, line);
        followInPlay(car, c.view);
        if (HasFatalFailure()) return;
        if (c.tilted) {
            worstRollOfADrag(viewMiddle(), dragStep(4.0f, -5.0f), 6, 10);
            ASSERT_LT(renderer()->getUserRotation().w, 0.9999f) << "the drag turned the view";
        }
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        GLKVector3 lastRight = GLKVector3Make(0, 0, 0), lastCarUp = lastRight, lastLength = lastRight;
        GLKVector3 lastLookRight = lastRight;
        float worst = 0.0f;  // degrees the picture rolled in one frame beyond the car's own turn
        float worstLook = 0.0f; // the same of the car's own camera, before the user's turn
        float lowest = 1.0f; // the car's up, its lowest height: -1 upside down
        bool pictured = false;
        const auto degreesBetween = [](GLKVector3 a, GLKVector3 b) {
            return std::acos(std::clamp(GLKVector3DotProduct(a, b), -1.0f, 1.0f)) * 180.0f / (float)M_PI;
        };
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            // The car's turn reaches its node, which the cameras follow, on the frames drawn.
            frameShadowedIfPictured(1.0 / 60.0, [&] {
                return !pictured &&
                       GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f)).y < -0.5f;
            });
            GLKMatrix4 view;
            renderer()->getViewMatrix(renderer()->getCamera(), view);
            const GLKVector3 right = GLKVector3Normalize(GLKVector3Make(view.m[0], view.m[4], view.m[8]));
            const GLKVector3 up = GLKVector3Normalize(GLKVector3Make(view.m[1], view.m[5], view.m[9]));
            const GLKQuaternion orientation = car->getOrientation(false);
            const GLKVector3 carUp = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f));
            const GLKVector3 length = GLKQuaternionRotateVector3(orientation, car->getForwardAxis());
            // The picture of the car's own camera: its right-hand side and up.
            const GLES2RendererCameraPosition look = car->getCameraLookAt(renderer());
            const GLKVector3 lookRight =
                GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Normalize(look.direction), look.up));
            const GLKVector3 lookUp = GLKVector3Normalize(GLKVector3CrossProduct(lookRight, look.direction));
            if (i > 0) {
                // Last frame's right-hand side seen in this frame's picture:
                // its angle from this right-hand side is the roll between.
                const float roll =
                    std::fabs(std::atan2(GLKVector3DotProduct(lastRight, up), GLKVector3DotProduct(lastRight, right))) *
                    180.0f / (float)M_PI;
                const float carTurn = std::max(degreesBetween(carUp, lastCarUp), degreesBetween(length, lastLength));
                worst = std::max(worst, roll - carTurn);
                const float lookRoll = std::fabs(std::atan2(GLKVector3DotProduct(lastLookRight, lookUp),
                                                            GLKVector3DotProduct(lastLookRight, lookRight))) *
                                       180.0f / (float)M_PI;
                worstLook = std::max(worstLook, lookRoll - carTurn);
            }
            lastRight = right;
            lastLookRight = lookRight;
            lastCarUp = carUp;
            lastLength = length;
            lowest = std::min(lowest, carUp.y);
            if (!pictured && carUp.y < -0.5f) {
                readTargetPicture(std::string("FollowCameraOverTurned_") + c.name);
                pictured = true;
            }
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the piece";
        ASSERT_LT(lowest, -0.95f) << "the car ran upside down";
        // Turned over at once it rolls half a turn. The car's own camera
        // rolls no faster than the car, and the picture, tilted or not, no
        // more than 2 degrees a frame beyond the car's turn: past that it
        // jerks round the car instead of turning over with it.
        EXPECT_LT(worstLook, 1.0f) << "degrees the car's own camera rolled in one frame beyond the car's turn";
        EXPECT_LT(worst, 2.0f) << "degrees the picture rolled in one frame beyond the car's turn";
    }
}

// A car climbs the twist's steep stretch (some 67 degrees) while it rolls
// over, followed by the chase cameras, behind it as it comes and tilted by a
// drag, and ahead of it. The eye behind the car sinks towards the ground
// there, and the lowest eye height tilts the view up. Through the whole
// piece the picture rolls with the car, and in one frame no more than 2
// degrees beyond the car's own turn (the car itself turns some 4 degrees a
// frame there): past that the picture jerks round the car instead of
// turning over with it, and while the car is upside down it must not stand
// still and then catch up at once. The tilt, the user's and the one the
// lowest eye height adds, stays within the eighth of a turn each way that a
// drag is held to.
TEST_F(FollowCamerasSmall, TheChaseViewClimbingATwistRollsWithTheCar) {
    startRenderer();
    drawWithShadows(false);
    struct Case {
        const char *name;
        int view;
        bool tilted;
    };
    const Case cases[] = {{"behind", 7, false}, {"behind_tilted", 7, true}, {"ahead", 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(3, line);
        followInPlay(car, c.view);
        if (HasFatalFailure()) return;
        if (c.tilted) {
            worstRollOfADrag(viewMiddle(), dragStep(4.0f, -5.0f), 6, 10);
            ASSERT_LT(renderer()->getUserRotation().w, 0.9999f) << "the drag turned the view";
        }
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        const auto degreesBetween = [](GLKVector3 a, GLKVector3 b) {
            return std::acos(std::clamp(GLKVector3DotProduct(a, b), -1.0f, 1.0f)) * 180.0f / (float)M_PI;
        };
        GLKVector3 lastRight = GLKVector3Make(0, 0, 0), lastCarUp = lastRight, lastLength = lastRight;
        bool wasSteep = false;
        int steepFrames = 0;
        int pictures = 0;
        float worst = 0.0f;     // degrees the picture rolled in one frame beyond the car's turn
        float steepest = 0.0f;  // degrees of the car's climb
        float carRoll = 0.0f;   // degrees the car's up turned over the steep stretch
        float widestTilt = 0.0f;
        const auto carLength = [&] {
            return GLKVector3Normalize(GLKQuaternionRotateVector3(car->getOrientation(false), car->getForwardAxis()));
        };
        const auto climbOf = [](GLKVector3 length) {
            return std::asin(std::clamp(std::fabs(length.y), 0.0f, 1.0f)) * 180.0f / (float)M_PI;
        };
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            frameShadowedIfPictured(1.0 / 60.0, [&] {
                return climbOf(carLength()) > 55.0f && wasSteep && (steepFrames + 1) % 4 == 0 && pictures < 4;
            });
            GLKMatrix4 view;
            renderer()->getViewMatrix(renderer()->getCamera(), view);
            const GLKVector3 right = GLKVector3Normalize(GLKVector3Make(view.m[0], view.m[4], view.m[8]));
            const GLKVector3 up = GLKVector3Normalize(GLKVector3Make(view.m[1], view.m[5], view.m[9]));
            const GLKQuaternion orientation = car->getOrientation(false);
            const GLKVector3 carUp = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f));
            const GLKVector3 length = carLength();
            const float climb = climbOf(length);
            const bool steep = climb > 55.0f;
            steepest = std::max(steepest, climb);
            widestTilt = std::max(widestTilt, std::fabs(renderer()->getCameraPitchOffset()));
            if (i > 0) {
                // Last frame's right-hand side seen in this frame's picture:
                // its angle from this right-hand side is the roll between.
                const float roll =
                    std::fabs(std::atan2(GLKVector3DotProduct(lastRight, up), GLKVector3DotProduct(lastRight, right))) *
                    180.0f / (float)M_PI;
                const float carTurn = std::max(degreesBetween(carUp, lastCarUp), degreesBetween(length, lastLength));
                worst = std::max(worst, roll - carTurn);
            }
            if (steep && wasSteep) {
                carRoll += degreesBetween(carUp, lastCarUp);
                steepFrames++;
                if (steepFrames % 4 == 0 && pictures < 4) {
                    readTargetPicture(std::string("FollowCameraTwistClimb_") + c.name + "_" +
                                      std::to_string(pictures++));
                }
            }
            wasSteep = steep;
            lastRight = right;
            lastCarUp = carUp;
            lastLength = length;
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the piece";
        ASSERT_GT(steepest, 60.0f) << "the car climbed the steep stretch";
        ASSERT_GT(carRoll, 20.0f) << "the car rolled on it";
        EXPECT_LT(worst, 2.0f) << "degrees the picture rolled in one frame beyond the car's turn";
        EXPECT_LE(widestTilt, (float)M_PI / 4.0f + 1e-4f) << "radians of tilt";
    }
}

// A locomotive with wagons behind it on a long straight laid 10 units over
// the ground (as on a viaduct, so the lowest eye height over the ground does
// not lift the eye), seen by the chase camera from behind, the train
// standing: with five wagons the eye's place is among the wagons; with two
// and a house just behind the last wagon the house brings the eye in to the
// last one. The eye stands neither inside one of the train's cars nor on
// it: it keeps the clearance from each car's sides or over its roof, and
// still looks at the locomotive.
TEST_F(FollowCameras, TheChaseEyeStandsClearOfTheTrainsOwnCars) {
    startRenderer();
    const struct {
        const char *name;
        int wagons;
        bool house;
    } cases[] = {{"five wagons", 5, false}, {"two wagons and a house behind them", 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        std::vector<GameAppTrainNode *> cars;
        {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
            std::vector<GameAppTrackNode *> line;
            const float h = BPRailwayTrack::getMinimumHeight() + 10.0f;
            for (int i = 0; i < 6; i++) {
                line.push_back(GameAppTrackNode::createBezierTrackNode(
                    false, GLKVector3Make(-14.142136f, h, 0.0f), GLKVector3Make(-7.071068f, h, 0.0f),
                    GLKVector3Make(7.071068f, h, 0.0f), GLKVector3Make(14.142136f, h, 0.0f)));
                if (i > 0) BPRailwayTrack::joinLines(line[i], 0, line[i - 1], 1);
                world()->addNode(line.back());
            }
            cars.push_back(GLES2Object::create<GameAppTrainNode>(1, line[4], nullptr, GLKVector3Make(0, 0, 0)));
            for (int i = 0; i < c.wagons; i++) {
                cars.push_back(
                    GLES2Object::create<GameAppTrainNode>(4, static_cast<BPRailwayTrain *>(cars.back()), nullptr,
                                                      GLKVector3Make(0, 0, 0)));
            }
            for (GameAppTrainNode *car : cars) world()->addNode(car);
        }
        settle();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        GameAppIF::appSetTrainsActive(false);
        GLES2Node::setCameraTargetNode(cars[0]);
        showView(7);
        if (HasFatalFailure()) return;
        std::vector<BPRailwayTrain *> consist;
        ASSERT_TRUE(BPRailwayTrain::collectConsist(cars[0], consist));
        ASSERT_EQ(consist.size(), cars.size()) << "the wagons are coupled";
        GameAppStructureNode *house = nullptr;
        if (c.house) {
            // On the line from the locomotive to the eye, its near side 0.3
            // beyond the last wagon's end.
            const GLES2RendererCamera camera = renderer()->getCamera();
            const GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
            const GLKVector3 toEye = GLKVector3Normalize(GLKVector3Subtract(renderer()->getWorldEyePosition().eye, target));
            GameAppTrainNode *last = cars.back();
            const float tail = GLKVector3DotProduct(GLKVector3Subtract(last->getPosition(), target), toEye) +
                               0.5f * last->getWorldBoundsSize().x;
            const float full = GLKVector3Distance(renderer()->getWorldEyePosition().eye, target);
            house = addHouse(GLKVector3Add(target, GLKVector3MultiplyScalar(toEye, tail + 10.0f)), 10.0f);
            GLKVector3 centre, size;
            ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
            {
                // Its near side where it should be, whatever the model's own proportions.
                GameAppIF::WorldLock lock;
                const float nearSide = GLKVector3DotProduct(GLKVector3Subtract(centre, target), toEye) -
                                       0.5f * (std::fabs(toEye.x) * size.x + std::fabs(toEye.z) * size.z);
                house->setPosition(
                    GLKVector3Add(house->getPosition(), GLKVector3MultiplyScalar(toEye, tail + 0.3f - nearSide)));
            }
            for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
            ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
            ASSERT_LT(GLKVector3Distance(eye, target), full - 2.0f) << "the house brought the eye in";
            ASSERT_FALSE(std::fabs(eye.x - centre.x) < 0.5f * size.x && std::fabs(eye.y - centre.y) < 0.5f * size.y &&
                         std::fabs(eye.z - centre.z) < 0.5f * size.z)
                << "the eye came in out of the house";
        }
        // The eye in each car's own frame: outside the car's box widened by
        // a quarter of a unit, or at least that far over its roof.
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        int holding = 0;
        for (GameAppTrainNode *car : cars) {
            const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(car->getOrientation(false)),
                                                                GLKVector3Subtract(eye, car->getPosition()));
            const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
            if (std::fabs(local.x) < half.x + 0.25f && std::fabs(local.z) < half.z + 0.25f &&
                std::fabs(local.y) < half.y + 0.25f) {
                holding++;
                ADD_FAILURE() << "eye at " << local.x << " " << local.y << " " << local.z << " in the frame of a car of "
                              << 2.0f * half.x << " x " << 2.0f * half.y << " x " << 2.0f * half.z;
            }
        }
        EXPECT_EQ(holding, 0);
        const GLES2RendererCamera camera = renderer()->getCamera();
        EXPECT_LT(GLKVector3Distance(GLKVector3Add(camera.eye, camera.direction), cars[0]->getPosition()), 1.0f)
            << "the camera looks at the locomotive";
        readTargetPicture(std::string("FollowCameraOverTheWagons_") + (c.house ? "house" : "open"));
        if (house != nullptr) removeHouse(house);
    }
}

// The chase eye and the train's cars: how far the eye stands under the roof
// of a car whose footprint (widened by a quarter of a unit) holds it, the
// deepest of them, 0 when none; and how much of the line from the eye to the
// middle of the followed car's roof runs inside the other cars, sampled
// along the line, 0 when the roof is in sight.
struct EyeAmongCars {
    float underRoof = 0.0f;
    float lineInCars = 0.0f;
};
EyeAmongCars eyeAmongCars(GLKVector3 eye, BPRailwayTrain *followed) {
    EyeAmongCars found;
    std::vector<BPRailwayTrain *> consist;
    if (!BPRailwayTrain::collectConsist(followed, consist)) return found;
    const GLKVector3 roof = GLKVector3Add(
        followed->getPosition(), GLKQuaternionRotateVector3(followed->getOrientation(false),
                                                            GLKVector3Make(0.0f, 0.5f * followed->getWorldBoundsSize().y, 0.0f)));
    const float length = GLKVector3Distance(eye, roof);
    constexpr int kSamples = 400;
    for (BPRailwayTrain *car : consist) {
        const GLKQuaternion inverse = GLKQuaternionInvert(car->getOrientation(false));
        const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
        const auto local = [&](GLKVector3 p) {
            return GLKQuaternionRotateVector3(inverse, GLKVector3Subtract(p, car->getPosition()));
        };
        const GLKVector3 e = local(eye);
        if (std::fabs(e.x) < half.x + 0.25f && std::fabs(e.z) < half.z + 0.25f && e.y < half.y + 0.25f) {
            found.underRoof = std::max(found.underRoof, half.y + 0.25f - e.y);
        }
        if (car == followed) continue;
        // The samples can lie in the car's box only where the line passes
        // within the sphere round the box.
        const GLKVector3 r = local(roof);
        const GLKVector3 line = GLKVector3Subtract(r, e);
        const float along = GLKVector3DotProduct(line, line) > 0.0f
                                ? std::clamp(-GLKVector3DotProduct(e, line) / GLKVector3DotProduct(line, line), 0.0f, 1.0f)
                                : 0.0f;
        const float reach = 1.001f * GLKVector3Length(half) + 1e-3f;
        if (GLKVector3Length(GLKVector3Add(e, GLKVector3MultiplyScalar(line, along))) > reach) continue;
        for (int k = 0; k < kSamples; k++) {
            const GLKVector3 p = local(GLKVector3Lerp(eye, roof, ((float)k + 0.5f) / (float)kSamples));
            if (std::fabs(p.x) < half.x && std::fabs(p.y) < half.y && std::fabs(p.z) < half.z) {
                found.lineInCars += length / (float)kSamples;
            }
        }
    }
    return found;
}

// The bridge sample's train, with four wagons more (seven cars), runs down
// its slope followed by the chase camera from behind and from the front: the
// cars up the slope behind the locomotive stand higher than it. The eye
// stays over the cars it passes, and none of the train's other cars stands
// between it and the locomotive's roof. The frame where most of that line
// ran inside the cars (or the eye stood deepest under a roof) is kept.
TEST_F(FollowCamerasSmall, TheChaseEyeDownASlopeStaysOverTheCarsItPasses) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = followedOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        std::vector<BPRailwayTrain *> consist;
        ASSERT_TRUE(BPRailwayTrain::collectConsist(car, consist));
        ASSERT_EQ(consist.size(), 3u) << "the sample's train";
        // Four wagons more behind its last car, coupled as the player adds them.
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        {
            GameAppIF::WorldLock lock;
            BPRailwayTrain *last = consist.back();
            for (int i = 0; i < 4; i++) {
                auto *wagon = GLES2Object::create<GameAppTrainNode>(4, last, nullptr, GLKVector3Make(0, 0, 0));
                world()->addNode(wagon);
                last = wagon;
            }
        }
        settle();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        GLES2Node::setCameraTargetNode(car);
        showView(c.view);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BPRailwayTrain::collectConsist(car, consist));
        ASSERT_EQ(consist.size(), 7u) << "the wagons are coupled";
        drawWithShadows(false);
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        const std::string picture = std::string("FollowCameraDownTheSlopeAmongTheCars_") + c.name;
        float steepest = 0.0f, lean = 0.0f, deepest = 0.0f, worstLine = 0.0f;
        int framesUnder = 0, framesHidden = 0;
        for (int i = 0; i < 1800 && !(steepest > 25.0f && lean < 5.0f); i++) {
            frameAfter(1.0 / 30.0, true);
            const GLKVector3 up = GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f));
            lean = std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / (float)M_PI;
            if (lean > steepest) readTargetPicture(picture + "_steepest");
            steepest = std::max(steepest, lean);
            const EyeAmongCars e = eyeAmongCars(renderer()->getWorldEyePosition().eye, car);
            if (e.underRoof > 0.0f) framesUnder++;
            if (e.lineInCars > 0.0f) framesHidden++;
            if (e.underRoof > deepest || e.lineInCars > worstLine || i == 0) {
                deepest = std::max(deepest, e.underRoof);
                worstLine = std::max(worstLine, e.lineInCars);
                readTargetPicture(picture);
            }
        }
        ASSERT_GT(steepest, 25.0f) << "the train ran down the slope";
        EXPECT_EQ(framesUnder, 0) << "frames with the eye under a car's roof, at worst " << deepest << " under";
        EXPECT_EQ(framesHidden, 0) << "frames with a car between the eye and the locomotive's roof, at worst "
                                   << worstLine << " of the line inside cars";
    }
}

// The chase eye and the track pieces: how near the eye comes to a piece's
// deck (the band of the track's width and of its rails' and sleepers' depth
// along its middle line, in the track's own frame, sampled every 0.1 of its
// length), and whether the line from the eye to the followed car goes
// through a deck farther than awayFromCar from the car (the car stands on
// one).
struct EyeAndTrack {
    float nearestDeck = FLT_MAX;
    bool deckOnTheLine = false;
};
// One sample's stretch of deck: its middle and its own frame, and the
// radius of a sphere round the middle that holds the whole stretch (none
// when the frame is too far from square for the bound to hold).
struct DeckStretch {
    GLKVector3 at, along, side, up;
    float reach = FLT_MAX;
};
constexpr float kDeckHalfWidth = 1.25f; // of the track's 2.5
constexpr float kDeckDepth = 0.3f;      // rails and sleepers over and under the middle line
constexpr float kDeckSpacing = 0.1f;
// The stretches of the pieces' decks. The pieces stand still while a car
// rides them, so a ride works them out once.
std::vector<DeckStretch> deckOf(const std::vector<GameAppTrackNode *> &pieces) {
    std::vector<DeckStretch> deck;
    for (GameAppTrackNode *piece : pieces) {
        const GLKQuaternion turn = piece->getRotation();
        const float end = piece->getEndTime();
        const int samples = (int)std::ceil(piece->getPathLength() / kDeckSpacing);
        for (int j = 0; j <= samples; j++) {
            const float t = end * (float)j / (float)samples;
            DeckStretch s;
            s.at = piece->getWorldTimePosition(t);
            s.along = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, piece->getTimeTangent(t)));
            s.side = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, piece->getTimeBinormal(t)));
            s.up = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, piece->getTimeNormal(t)));
            // A point of the stretch is held by |d.along|, |d.side| and
            // |d.up|; with the three directions square to a thousandth its
            // distance from the middle is at most a five-hundredth more
            // than the box's half diagonal.
            const float skew = std::max({std::fabs(GLKVector3DotProduct(s.along, s.side)),
                                         std::fabs(GLKVector3DotProduct(s.along, s.up)),
                                         std::fabs(GLKVector3DotProduct(s.side, s.up))});
            if (skew < 1e-3f) {
                s.reach = 1.01f * std::sqrt(kDeckSpacing * kDeckSpacing + kDeckHalfWidth * kDeckHalfWidth +
                                            kDeckDepth * kDeckDepth) +
                          1e-3f;
            }
            deck.push_back(s);
        }
    }
    return deck;
}
EyeAndTrack eyeAndTrack(GLKVector3 eye, GLKVector3 target, float awayFromCar, const std::vector<DeckStretch> &deck) {
    constexpr int kLineSamples = 200;
    EyeAndTrack found;
    const float length = GLKVector3Distance(eye, target);
    const GLKVector3 line = GLKVector3Subtract(target, eye);
    for (const DeckStretch &s : deck) {
        // Distance to this stretch of deck, 0 inside it.
        const auto deckDistance = [&](GLKVector3 p) {
            const GLKVector3 d = GLKVector3Subtract(p, s.at);
            const float ahead = std::max(0.0f, std::fabs(GLKVector3DotProduct(d, s.along)) - kDeckSpacing);
            const float across = std::max(0.0f, std::fabs(GLKVector3DotProduct(d, s.side)) - kDeckHalfWidth);
            const float over = std::max(0.0f, std::fabs(GLKVector3DotProduct(d, s.up)) - kDeckDepth);
            return std::sqrt(ahead * ahead + across * across + over * over);
        };
        found.nearestDeck = std::min(found.nearestDeck, deckDistance(eye));
        if (found.deckOnTheLine) continue;
        // The samples of the line that can lie in the stretch: those in the
        // sphere that holds it, found from where the line passes nearest
        // its middle; none when the line passes outside the sphere.
        int first = 0, last = kLineSamples;
        if (s.reach < FLT_MAX && length > 1e-4f) {
            const GLKVector3 toMiddle = GLKVector3Subtract(s.at, eye);
            const float nearestAt = GLKVector3DotProduct(toMiddle, line) / (length * length);
            const GLKVector3 off = GLKVector3Subtract(toMiddle, GLKVector3MultiplyScalar(line, nearestAt));
            const float off2 = GLKVector3DotProduct(off, off);
            if (off2 > s.reach * s.reach) continue;
            const float half = std::sqrt(std::max(0.0f, s.reach * s.reach - off2)) / length;
            first = std::max(0, (int)std::floor((nearestAt - half) * (float)kLineSamples) - 1);
            last = std::min(kLineSamples, (int)std::ceil((nearestAt + half) * (float)kLineSamples) + 1);
        }
        for (int k = first; k <= last && !found.deckOnTheLine; k++) {
            const float f = (float)k / (float)kLineSamples;
            if (length * (1.0f - f) > awayFromCar && deckDistance(GLKVector3Lerp(eye, target, f)) == 0.0f) {
                found.deckOnTheLine = true;
            }
        }
    }
    return found;
}

// A car runs through a vertical loop followed by the chase camera from
// behind and from the front: where the car turns over, the eye keeps off
// the track, and no stretch of track stands between it and the car. The
// frame with the eye nearest the track is kept.
TEST_F(FollowCamerasSmall, TheChaseEyeInALoopKeepsOffTheTrack) {
    startRenderer();
    drawWithShadows(false);
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(2, line);
        followInPlay(car, c.view);
        if (HasFatalFailure()) return;
        drawWithShadows(false);
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        const GLKVector3 carSize = car->getWorldBoundsSize();
        const float awayFromCar = 0.5f * std::max(carSize.x, carSize.z);
        const std::vector<DeckStretch> deck = deckOf(line);
        float nearest = FLT_MAX;
        float lowest = 1.0f;
        int framesOnTrack = 0, framesHidden = 0;
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            frameAfter(1.0 / 60.0, true);
            const GLES2RendererCamera camera = renderer()->getCamera();
            const EyeAndTrack e = eyeAndTrack(renderer()->getWorldEyePosition().eye,
                                              GLKVector3Add(camera.eye, camera.direction), awayFromCar, deck);
            const float carUp =
                GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f)).y;
            lowest = std::min(lowest, carUp);
            if (e.nearestDeck < 1.0f) framesOnTrack++;
            if (e.deckOnTheLine) framesHidden++;
            if (e.nearestDeck < nearest) {
                nearest = e.nearestDeck;
                readTargetPicture(std::string("FollowCameraLoopNearestTheTrack_") + c.name);
            }
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the piece";
        ASSERT_LT(lowest, -0.95f) << "the car ran upside down";
        EXPECT_EQ(framesOnTrack, 0) << "frames with the eye within 1 of the track, at worst " << nearest;
        EXPECT_EQ(framesHidden, 0) << "frames with track between the eye and the car";
    }
}

// The bridge sample's train runs down its slope and through the hill,
// followed by the chase camera from behind and from the front. Where the
// ground under the eye comes up, the lowest eye height over it tilts the
// view up; once the ground lets the eye down again, the tilt goes back, a
// degree a frame at most, and is gone within ten seconds of the car being
// level at the foot of the slope (the player did not drag). The frames of
// the largest tilt and of its end are kept.
TEST_F(FollowCamerasSmall, PastTheHillTheChaseEyeSettlesBackToItsHeight) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = runningOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        float steepest = 0.0f, lean = 0.0f;
        for (int i = 0; i < 1800 && !(steepest > 25.0f && lean < 5.0f); i++) {
            frameAfter(1.0 / 30.0, true);
            const GLKVector3 up = GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f));
            lean = std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / (float)M_PI;
            steepest = std::max(steepest, lean);
        }
        ASSERT_GT(steepest, 25.0f) << "the train ran down the slope";
        const std::string picture = std::string("FollowCameraPastTheHill_") + c.name;
        float last = renderer()->getCameraPitchOffset(), highest = last, largestFall = 0.0f;
        bool settled = false;
        for (int i = 0; i < 300 && !settled; i++) {
            frameAfter(1.0 / 30.0, true);
            const float now = renderer()->getCameraPitchOffset();
            largestFall = std::max(largestFall, last - now);
            last = now;
            if (now > highest) {
                highest = now;
                readTargetPicture(picture + "_tilted");
            }
            settled = highest > 0.1f && std::fabs(now) < 1e-4f;
        }
        ASSERT_GT(highest, 0.1f) << "radians the ground tilted the view up";
        readTargetPicture(picture);
        EXPECT_TRUE(settled) << "the tilt ten seconds past the slope: " << last << " radians";
        EXPECT_LE(largestFall, (float)M_PI / 180.0f + 1e-4f) << "radians the tilt fell in one frame";
    }
}

// The bridge sample's train runs down its slope, through the tunnel in the
// hill and out of it, followed by the chase camera from behind and from the
// front. On every frame the eye stands over the ground where it is, except
// inside the tunnel's tube, where the tube is drawn and the ground is not:
// under the hill's top the picture was the gravel seen from below and the
// tunnel's walls cut open. The frame with the eye deepest under the ground,
// or nearest over it, is kept, and the one with the eye deepest under the
// hill inside the tube.
TEST_F(FollowCamerasSmall, TheChaseEyeThroughTheHillStaysOverTheGround) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = runningOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        GameAppVTFTerrainNode *terrain = layoutTerrain();
        ASSERT_NE(terrain, nullptr);
        const std::string picture = std::string("FollowCameraThroughTheHill_") + c.name;
        // In the tube the eye stands clear of its walls, inside the flat
        // faces they are drawn with, by more than the near plane's reach.
        constexpr float kInTheTube = 0.4f;
        // The ride ends three seconds after the car left the tube.
        int framesInTube = 0, framesOut = 0, framesUnder = 0;
        float worst = FLT_MAX, deepestInTube = 0.0f;
        for (int i = 0; i < 1800 && framesOut < 90; i++) {
            frameAfter(1.0 / 30.0, true);
            if (world()->isWithinATube(car->getPosition(), 0.0f)) {
                framesInTube++;
            } else if (framesInTube > 0) {
                framesOut++;
            }
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
            float ground = 0.0f;
            if (!GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, eye.x, eye.z)) continue;
            const float over = eye.y - ground;
            if (world()->isWithinATube(eye, kInTheTube)) {
                if (over < deepestInTube) {
                    deepestInTube = over;
                    readTargetPicture(picture + "_inTheTube");
                }
                continue;
            }
            if (!(over > 0.0f)) framesUnder++;
            if (over < worst) {
                worst = over;
                readTargetPicture(picture);
            }
        }
        ASSERT_GT(framesInTube, 0) << "the car went through the tunnel";
        ASSERT_EQ(framesOut, 90) << "the car came out of it";
        EXPECT_EQ(framesUnder, 0) << "frames with the eye under the ground outside the tube, at worst " << -worst
                                  << " under";
    }
}

// The bridge sample's train runs through the tunnel in the hill, followed by
// the chase camera from behind and from the front. While the car is within
// 40 units of the tube, no frame's step of the eye is more than three times
// the car's own: on the ride away from the tunnel the eye, 28 units from the
// car, swings about it by up to 2.4 times the car's step where a curve
// starts; let out of the tube at once, the eye jumped some ten units and
// more. While the car is in the tube, the line from the eye to the car runs
// through no ground outside the tube: with the eye over the hill the picture
// was the hill's gravel, the car hidden. The frame of the largest step is
// kept, and one with the car halfway through the tube.
TEST_F(FollowCamerasSmall, TheChaseEyeThroughTheHillMovesOnWithTheCarInSight) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    constexpr float kNearTheTube = 40.0f;
    constexpr float kMostStep = 3.0f;   // times the car's
    constexpr float kStepNoise = 0.05f; // units
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = runningOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        GameAppVTFTerrainNode *terrain = layoutTerrain();
        ASSERT_NE(terrain, nullptr);
        const std::string picture = std::string("FollowCameraCarInSight_") + c.name;
        // A point the eye sees the car past: in the tube, or over the ground.
        const auto open = [&](GLKVector3 p) {
            float ground = 0.0f;
            return world()->isWithinATube(p, 0.0f) ||
                   !GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, p.x, p.z) || p.y > ground;
        };
        GLKVector3 lastEye = renderer()->getWorldEyePosition().eye, lastCar = car->getPosition();
        int framesNear = 0, framesInTube = 0, framesOut = 0, framesHidden = 0, framesJumped = 0;
        float largest = 0.0f; // of the eye's step against the car's
        for (int i = 0; i < 1800 && framesOut < 30; i++) {
            frameAfter(1.0 / 30.0, true);
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye, at = car->getPosition();
            const float eyeStep = GLKVector3Distance(eye, lastEye), carStep = GLKVector3Distance(at, lastCar);
            lastEye = eye;
            lastCar = at;
            if (world()->distanceToATube(at) < kNearTheTube) {
                framesNear++;
                if (eyeStep > kMostStep * carStep + kStepNoise) framesJumped++;
                const float ratio = eyeStep / std::max(carStep, kStepNoise);
                if (ratio > largest) {
                    largest = ratio;
                    readTargetPicture(picture + "_largestStep");
                }
            }
            if (!world()->isWithinATube(at, 0.0f)) {
                if (framesInTube > 0) framesOut++;
                continue;
            }
            framesInTube++;
            bool seen = true;
            for (int k = 1; k < 64 && seen; k++) seen = open(GLKVector3Lerp(eye, at, (float)k / 64.0f));
            if (!seen) framesHidden++;
            if (framesInTube == 24) readTargetPicture(picture + "_inTheTube");
        }
        ASSERT_GT(framesInTube, 24) << "the car went through the tunnel";
        ASSERT_EQ(framesOut, 30) << "the car came out of it";
        ASSERT_GT(framesNear, framesInTube + 30) << "frames with the car near the tube";
        EXPECT_EQ(framesJumped, 0) << "of " << framesNear << " frames near the tube, with the eye's step over "
                                   << kMostStep << " times the car's; at most " << largest << " times";
        EXPECT_EQ(framesHidden, 0) << "of " << framesInTube << " frames with the car in the tube, with the ground "
                                   << "between the eye and the car";
    }
}

// Driven backward past the tunnel, the places the car passed lie ahead of
// it: the chase eye went over to one of them, ahead of the car, along a line
// through the car, and the picture went black with the eye inside it.
TEST_F(FollowCamerasSmall, TheChaseEyeDrivenBackwardPastTheTunnelStaysBehindTheCar) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    GameAppTrainNode *car = followedOnTheBridgeSample(7);
    ASSERT_NE(car, nullptr);
    float ratio = 1.0f;
    ASSERT_TRUE(GameAppIF::appUserControl(8, &ratio));
    ASSERT_TRUE(GameAppIF::appUserControl(6, nullptr));
    const auto insideACar = [&](GLKVector3 eye) {
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            auto *other = dynamic_cast<GameAppTrainNode *>(child);
            if (other == nullptr) continue;
            const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(other->getOrientation(false)),
                                                                GLKVector3Subtract(eye, other->getPosition()));
            const GLKVector3 size = other->getWorldBoundsSize();
            if (std::fabs(local.x) < 0.5f * size.x && std::fabs(local.y) < 0.5f * size.y &&
                std::fabs(local.z) < 0.5f * size.z)
                return true;
        }
        return false;
    };
    int framesNear = 0, framesInTube = 0, framesOut = 0, framesAhead = 0, framesInACar = 0;
    for (int i = 0; i < 3000 && framesOut < 30; i++) {
        frameAfter(1.0 / 30.0, true);
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye, at = car->getPosition();
        if (world()->isWithinATube(at, 0.0f)) {
            framesInTube++;
        } else if (framesInTube > 0) {
            framesOut++;
        }
        if (!(world()->distanceToATube(at) < 30.0f)) continue;
        framesNear++;
        // The normal chase eye's side of the car, level.
        const GLES2RendererCameraPosition pose = car->getCameraLookAt(renderer());
        const GLKVector3 centre = GLKVector3Add(pose.eye, pose.direction);
        GLKVector3 shown = GLKVector3Subtract(eye, centre), behind = GLKVector3Subtract(pose.eye, centre);
        shown.y = behind.y = 0.0f;
        const bool ahead = GLKVector3DotProduct(shown, behind) < 0.0f, inside = insideACar(eye);
        if (ahead && framesAhead == 0) readTargetPicture("FollowCameraBackward_eyeAhead");
        if (inside && framesInACar == 0) readTargetPicture("FollowCameraBackward_eyeInACar");
        if (framesInTube == 24) readTargetPicture("FollowCameraBackward_inTheTube");
        framesAhead += ahead;
        framesInACar += inside;
    }
    ASSERT_GT(framesInTube, 24) << "the car went back through the tunnel";
    ASSERT_EQ(framesOut, 30) << "the car came out of it";
    EXPECT_EQ(framesAhead, 0) << "of " << framesNear << " frames near the tube, with the eye ahead of the car";
    EXPECT_EQ(framesInACar, 0) << "of " << framesNear << " frames near the tube, with the eye inside a car";
}

// Houses right beside a quarter circle of track, outside the curve (where
// the car's ends swing out) and inside it, each as near as the car's body
// allows: the cab view rides through the curve with its eye never inside a
// house.
TEST_F(FollowCamerasSmall, TheCabEyePassesHousesBesideACurveOutsideThem) {
    startRenderer();
    const struct {
        const char *name;
        float side; // 1 outside the curve, -1 inside
    } cases[] = {{"outside", 1.0f}, {"inside", -1.0f}};
    drawWithShadows(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(13, line);
        // The curve's middle and the way out of the curve there, level.
        const GLKVector3 start = line[1]->getWorldTimePosition(0.0f);
        const GLKVector3 end = line[1]->getWorldTimePosition(line[1]->getEndTime());
        const GLKVector3 middle = line[1]->getWorldTimePosition(0.5f * line[1]->getEndTime());
        GLKVector3 out = GLKVector3Subtract(middle, GLKVector3Lerp(start, end, 0.5f));
        out.y = 0.0f;
        out = GLKVector3MultiplyScalar(GLKVector3Normalize(out), c.side);
        const float radius = 0.5f * GLKVector3Distance(start, end) / std::sin((float)M_PI / 4.0f);
        const GLKVector3 carSize = car->getWorldBoundsSize(); // length, height, width
        // How far the body reaches from the track's middle line: half its
        // width, and outside the curve the swing of its ends.
        const float reach = 0.5f * carSize.z + (c.side > 0.0f ? 0.125f * carSize.x * carSize.x / radius : 0.0f);
        // A house of 6 units, moved so that its box's nearest edge or corner
        // stands 0.3 beyond that reach.
        GameAppStructureNode *house = addHouse(GLKVector3Add(middle, GLKVector3MultiplyScalar(out, 40.0f)), 6.0f);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        GLKVector3 halfSize = GLKVector3MultiplyScalar(size, 0.5f);
        const float apart = reach + 0.3f + halfSize.x * std::fabs(out.x) + halfSize.z * std::fabs(out.z);
        {
            GameAppIF::WorldLock lock;
            const GLKVector3 offset = GLKVector3Subtract(house->getPosition(), centre);
            GLKVector3 at = GLKVector3Add(middle, GLKVector3MultiplyScalar(out, apart));
            at.y = centre.y;
            house->setPosition(GLKVector3Add(at, offset));
        }
        settle();
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        halfSize = GLKVector3MultiplyScalar(size, 0.5f);
        const auto inHouse = [&](GLKVector3 p) {
            return std::fabs(p.x - centre.x) < halfSize.x && std::fabs(p.y - centre.y) < halfSize.y &&
                   std::fabs(p.z - centre.z) < halfSize.z;
        };
        followInPlay(car, 3);
        if (HasFatalFailure()) return;
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        int eyeInside = 0;
        float nearest = FLT_MAX; // of the eye to the house's box
        bool pictured = false;
        const auto atTheMiddle = [&] {
            return std::hypot(car->getPosition().x - middle.x, car->getPosition().z - middle.z) < 2.0f;
        };
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            frameShadowedIfPictured(1.0 / 30.0, [&] { return !pictured && atTheMiddle(); });
            ASSERT_FALSE(inHouse(car->getPosition())) << "the house stands clear of the track";
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
            if (inHouse(eye)) eyeInside++;
            GLKVector3 gap;
            for (int a = 0; a < 3; a++) gap.v[a] = std::max(0.0f, std::fabs(eye.v[a] - centre.v[a]) - halfSize.v[a]);
            const float distance = GLKVector3Length(gap);
            if (distance < nearest) nearest = distance;
            if (!pictured && atTheMiddle()) {
                readTargetPicture(std::string("FollowCameraCabBesideAHouse_") + c.name);
                pictured = true;
            }
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the curve";
        ASSERT_LT(nearest, 3.0f) << "the eye came close to the house";
        EXPECT_EQ(eyeInside, 0) << "frames with the cab eye inside the house";
    }
}

// A house moved across the line between the car and the chase or front
// camera's eye, a step each frame: the eye comes in when the house gets in
// the way and goes back out over a few frames when it leaves, so the largest
// one-frame lengthening is a part of the way back.
TEST_F(FollowCameras, AHouseLeavingTheLineLetsTheEyeOutGradually) {
    inEachChaseViewOfTheStandingTrain([&](const ChaseView &) {
        const GLES2RendererCamera camera = renderer()->getCamera();
        const GLKVector3 car = GLKVector3Add(camera.eye, camera.direction);
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        const float full = GLKVector3Distance(eye, car);
        // Half way along the line, a house reaching 2 units either side of
        // it, started 4 units aside and moved across in steps of 0.25.
        const GLKVector3 middle = GLKVector3Lerp(car, eye, 0.5f);
        const GLKVector3 line = GLKVector3Subtract(eye, car);
        const GLKVector3 across = GLKVector3Normalize(GLKVector3CrossProduct(line, GLKVector3Make(0.0f, 1.0f, 0.0f)));
        GameAppStructureNode *house = addHouse(GLKVector3Add(middle, GLKVector3MultiplyScalar(across, -4.0f)), 4.0f);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        const float halfAcross = 0.5f * std::max(size.x, size.z);
        float last = GLKVector3Distance(renderer()->getWorldEyePosition().eye, car);
        float nearest = last;
        float longestStep = 0.0f;
        for (float offset = -4.0f; offset <= 4.0f + halfAcross; offset += 0.25f) {
            {
                GameAppIF::WorldLock lock;
                house->setPosition(GLKVector3Add(centre, GLKVector3MultiplyScalar(across, offset + 4.0f)));
            }
            frameAfter(1.0 / 30.0, true);
            const float now = GLKVector3Distance(renderer()->getWorldEyePosition().eye, car);
            nearest = std::min(nearest, now);
            longestStep = std::max(longestStep, now - last);
            last = now;
        }
        for (int i = 0; i < 30; i++) frameAfter(1.0 / 30.0, true);
        const float back = GLKVector3Distance(renderer()->getWorldEyePosition().eye, car);
        ASSERT_LT(nearest, full - 2.0f) << "the house pulled the eye in";
        EXPECT_NEAR(back, full, 0.01f) << "the eye went back out";
        EXPECT_LT(longestStep, 0.6f * (full - nearest)) << "the eye went out at once";
        removeHouse(house);
    }, true);
}

// A house whose box comes to 3 units from the followed car on the line to
// the chase or front camera's eye: bringing the eye in front of it would put
// the eye in the car; the eye stays outside the car's box.
TEST_F(FollowCameras, AHouseCloseBehindTheCarLeavesTheEyeOutsideTheCar) {
    inEachChaseViewOfTheStandingTrain([&](const ChaseView &c) {
        auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
        ASSERT_NE(car, nullptr);
        const GLES2RendererCamera camera = renderer()->getCamera();
        const GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
        const GLKVector3 toEye = GLKVector3Normalize(GLKVector3Subtract(renderer()->getWorldEyePosition().eye, target));
        // A house of 4 units: its centre 5 units out, its near side about 3.
        GameAppStructureNode *house = addHouse(GLKVector3Add(target, GLKVector3MultiplyScalar(toEye, 5.0f)), 4.0f);
        for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        ASSERT_FALSE(std::fabs(target.x - centre.x) < 0.5f * size.x && std::fabs(target.z - centre.z) < 0.5f * size.z &&
                     std::fabs(target.y - centre.y) < 0.5f * size.y)
            << "the car stands outside the house";
        // The eye in the car's own frame, against the car's half size.
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(car->getOrientation(false)),
                                                            GLKVector3Subtract(eye, car->getPosition()));
        const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
        const bool inCar = std::fabs(local.x) < half.x && std::fabs(local.y) < half.y && std::fabs(local.z) < half.z;
        EXPECT_FALSE(inCar) << "eye at " << local.x << " " << local.y << " " << local.z << " in the car's frame";
        readTargetPicture(std::string("FollowCameraHouseCloseBehind_") + c.name);
        removeHouse(house);
    });
}

// A brick tunnel seen close up (the bridge sample's, and one put on a
// straight of the first sample), as opened and again after the window's
// save, its thumbnail and a reopen: the two pictures match.
class TunnelReopened : public SampleLayoutTest {
protected:
    TunnelReopened() {
        _viewWidth = 640;
        _viewHeight = 360;
    }
    // The picture of the first tunnel piece's mouth from in front and above.
    std::vector<uint8_t> tunnelPicture(const std::string &name) {
        GLES2Node *tunnel = nullptr;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            auto *track = dynamic_cast<GameAppTrackNode *>(child);
            if (track != nullptr && track->getTunnelType() != 0 && tunnel == nullptr) tunnel = track;
        }
        EXPECT_NE(tunnel, nullptr);
        if (tunnel == nullptr) return {};
        GLKVector3 centre, size;
        tunnel->getWorldBoundingBox(&centre, &size);
        GLES2RendererCamera camera = renderer()->getCamera();
        camera.eye = GLKVector3Add(centre, GLKVector3Make(0.0f, 12.0f, 40.0f));
        camera.direction = GLKVector3Subtract(centre, camera.eye);
        camera.up = GLKVector3Make(0.0f, 1.0f, 0.0f);
        renderer()->setCamera(camera);
        for (int i = 0; i < 3; i++) frameAfter(0.0, true);
        return readTargetPicture(name);
    }
};

// A straight piece of the layout (its bounds thin across), or null.
GameAppTrackNode *firstStraight() {
    for (GLES2Node *child : GameAppIF::getWorld()->getRootNode()->getChildren()) {
        auto *track = dynamic_cast<GameAppTrackNode *>(child);
        GLKVector3 centre, size;
        if (track != nullptr && track->getWorldBoundingBox(&centre, &size) && std::min(size.x, size.z) < 6.0f) {
            return track;
        }
    }
    return nullptr;
}

TEST_F(TunnelReopened, LooksAsBeforeTheSave) {
    struct Case {
        const char *name;
        const char *sample;
        bool addTunnel; // a brick tunnel put on a straight first
    };
    const Case cases[] = {{"bridge_01", "bridge_01", false}, {"round_01", "round_01", true}};
    startRenderer();
    const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath(c.sample).c_str(), false));
        settle();
        if (c.addTunnel) {
            ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
            settle();
            GameAppTrackNode *straight = firstStraight();
            ASSERT_NE(straight, nullptr);
            for (int press = 0; press < 4 && straight->getTunnelType() != 1; press++) {
                {
                    GameAppIF::WorldLock lock;
                    GLES2Node::deselectAll();
                    renderer()->setSelectedNode(straight);
                }
                ASSERT_TRUE(GameAppIF::appAddTunnel());
                settle();
            }
            ASSERT_EQ(straight->getTunnelType(), 1);
            {
                GameAppIF::WorldLock lock;
                GLES2Node::deselectAll();
            }
            ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
            settle();
        }
        GameAppIF::appSetRenderFlags(flags, 11);
        GameAppIF::appSetTrainsActive(false);
        const std::vector<uint8_t> before = tunnelPicture(std::string("TunnelOpened_") + c.name);
        ScratchFolder folder;
        const std::string path = folder / "tunnel.tpe";
        // As the window does it: a queued save, then a queued open.
        const int saved = GameAppIF::appQueueSaveDocument(path.c_str());
        for (int i = 0; i < 200 && GameAppIF::appGetSaveDocumentResult(saved) == 0; i++) {
            frameAfter(1.0 / 30.0, true);
            document()->waitForSaves();
        }
        ASSERT_EQ(GameAppIF::appGetSaveDocumentResult(saved), 1);
        // Then its thumbnail, drawn off screen at 256 x 256.
        const int thumbnail = GameAppIF::appQueueSaveThumbnail(path.c_str(), true, 0.0);
        ASSERT_NE(thumbnail, 0);
        for (int i = 0; i < 100 && GameAppIF::appGetScreenImageResult(thumbnail) == 0; i++) frameAfter(1.0 / 30.0, true);
        EXPECT_EQ(GameAppIF::appGetScreenImageResult(thumbnail), 1);
        const int opened = GameAppIF::appQueueOpenDocument(path.c_str());
        for (int i = 0; i < 200 && GameAppIF::appGetOpenDocumentResult(opened) == 0; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(GameAppIF::appGetOpenDocumentResult(opened), 1);
        settle();
        GameAppIF::appSetRenderFlags(flags, 11);
        GameAppIF::appSetTrainsActive(false);
        const std::vector<uint8_t> after = tunnelPicture(std::string("TunnelReopened_") + c.name);
        ASSERT_EQ(before.size(), after.size());
        size_t far = 0;
        for (size_t i = 0; i + 3 < before.size(); i += 4) {
            int worst = 0;
            for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs((int)before[i + k] - (int)after[i + k]));
            if (worst > 60) far++;
        }
        EXPECT_LT(far, before.size() / 4 / 200) << far << " pixels differ by more than 60";
    }
}

// Each sample in play mode with the preference defaults, by day and by night
// as the lighting panel makes it: neither blown out nor black, and the toy
// blocks show the colours of their faces (lit once, not washed out to white).
class SampleLighting : public SampleLayoutTest {
protected:
    SampleLighting() {
        _viewWidth = 960;
        _viewHeight = 540;
    }
    static constexpr int kWindow = 5;
    // Where the blocks' centres land in the view (from the top left), at
    // least the window's half width inside it.
    std::vector<std::pair<int, int>> blockPixels() {
        GameAppIF::WorldLock lock;
        GLKMatrix4 projection, view;
        const GLES2RendererCamera camera = renderer()->getCamera();
        renderer()->getProjectionMatrix(camera, projection);
        renderer()->getViewMatrix(camera, view);
        const GLKMatrix4 viewProjection = GLKMatrix4Multiply(projection, view);
        std::vector<std::pair<int, int>> at;
        std::function<void(GLES2Node *)> visit = [&](GLES2Node *node) {
            if (dynamic_cast<GameAppBlockNode *>(node) != nullptr) {
                const GLKVector3 p = node->getPosition();
                const GLKVector4 clip = GLKMatrix4MultiplyVector4(viewProjection, GLKVector4Make(p.x, p.y, p.z, 1));
                const int x = (int)((clip.x / clip.w * 0.5f + 0.5f) * _viewWidth);
                const int y = (int)((0.5f - clip.y / clip.w * 0.5f) * _viewHeight);
                if (clip.w > 0.0f && x >= kWindow && y >= kWindow && x < _viewWidth - kWindow &&
                    y < _viewHeight - kWindow) {
                    at.emplace_back(x, y);
                }
            }
            for (GLES2Node *child : node->getChildren()) {
                if (child != nullptr) visit(child);
            }
        };
        visit(world()->getRootNode());
        return at;
    }
};

int lateEvening() { return 22; }

TEST_P(SampleLighting, NeitherBlownOutNorBlackAndBlocksShowTheirColours) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    for (bool night : {false, true}) {
        const std::string name = "Lighting_" + GetParam() + (night ? "_night" : "_day");
        SCOPED_TRACE(name);
        GameAppTextureNode::setLocalHourFunction(night ? lateEvening : noon);
        GameAppTextureNode::clearCurrentTextureNames();
        ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath(GetParam()).c_str(), false));
        settle();
        // The preference defaults: shadows, the G-buffer with diffuse and
        // material colour, and the lights drawn from it.
        const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
        GameAppIF::appSetRenderFlags(flags, 11);
        GameAppIF::appSetLightParameter(3, night ? 0.1f : 0.9f);
        for (int i = 0; i < 40; i++) frameAfter(1.0 / 30.0, i >= 37);
        ASSERT_EQ(renderer()->isMaterialEmission(), night);
        const std::vector<uint8_t> rgba = readTargetPicture(name);

        double sum = 0.0;
        size_t white = 0;
        const size_t pixels = rgba.size() / 4;
        for (size_t i = 0; i < pixels; i++) {
            const uint8_t *p = &rgba[i * 4];
            sum += (p[0] + p[1] + p[2]) / 3.0;
            if (std::min({p[0], p[1], p[2]}) >= 250) white++;
        }
        const double mean = sum / (double)pixels;
        EXPECT_LT(white * 100, pixels * 2) << white << " of " << pixels << " pixels are blown out";
        EXPECT_GT(mean, night ? 15.0 : 60.0);
        EXPECT_LT(mean, 200.0);

        int coloured = 0, counted = 0;
        for (const auto &[bx, by] : blockPixels()) {
            for (int y = by - kWindow; y <= by + kWindow; y++) {
                for (int x = bx - kWindow; x <= bx + kWindow; x++) {
                    const uint8_t *p = &rgba[((size_t)y * _viewWidth + x) * 4];
                    // Saturated: a face's colour, dim at night, not grey or white.
                    const int top = std::max({p[0], p[1], p[2]});
                    const int spread = top - std::min({p[0], p[1], p[2]});
                    if (top > 30 && spread * 100 > top * 35) coloured++;
                    counted++;
                }
            }
        }
        if (GetParam() == "station_01") {
            ASSERT_GT(counted, 0) << "the station's toy blocks are in view";
        }
        if (counted > 0) {
            EXPECT_GT(coloured * 100, counted * 30) << coloured << " of " << counted << " block pixels are coloured";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleLighting, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// The toy blocks of each sample as the game opens it: each stands upright
// with its foot on the drawn ground, none inside another.
class SampleBlocks : public SampleLayoutTest {
protected:
    SampleBlocks() {
        _viewWidth = 960;
        _viewHeight = 540;
    }
};

TEST_P(SampleBlocks, StandOnTheGroundApart) {
    openSampleInPlay(GetParam());
    if (HasFatalFailure()) return;
    struct Box {
        GLKVector3 centre, size;
    };
    std::vector<Box> boxes;
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    ASSERT_NE(terrain, nullptr);
    for (GLES2Node *child : world()->getRootNode()->getChildren()) {
        auto *block = dynamic_cast<GameAppBlockNode *>(child);
        if (block == nullptr) continue;
        Box box;
        ASSERT_TRUE(block->getWorldBoundingBox(&box.centre, &box.size));
        const float ground = terrain->getDrawnHeightAt(box.centre.x, box.centre.z, 0.0f);
        EXPECT_NEAR(box.centre.y - box.size.y * 0.5f, ground, 0.25f) << "foot of the block of kind " << block->getKind();
        boxes.push_back(box);
    }
    for (size_t i = 0; i < boxes.size(); i++) {
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const GLKVector3 d = GLKVector3Subtract(boxes[i].centre, boxes[j].centre);
            const bool apartX = std::fabs(d.x) >= (boxes[i].size.x + boxes[j].size.x) * 0.5f;
            const bool apartZ = std::fabs(d.z) >= (boxes[i].size.z + boxes[j].size.z) * 0.5f;
            EXPECT_TRUE(apartX || apartZ) << "blocks " << i << " and " << j << " overlap";
        }
    }
    if (boxes.empty()) return;
    const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
    GameAppIF::appSetRenderFlags(flags, 11);
    for (int i = 0; i < 4; i++) frameAfter(1.0 / 30.0, true);
    readTargetPicture("Blocks_" + GetParam());
}

// With the physics step switched on the samples' blocks stay where they
// stand: the ground holds them up where it is drawn.
TEST_P(SampleBlocks, RestWhenThePhysicsRuns) {
    openSampleInPlay(GetParam());
    if (HasFatalFailure()) return;
    auto blocks = [&] {
        std::vector<GameAppBlockNode *> found;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (auto *block = dynamic_cast<GameAppBlockNode *>(child)) found.push_back(block);
        }
        return found;
    };
    std::vector<GLKVector3> start;
    for (GameAppBlockNode *block : blocks()) start.push_back(block->getPosition());
    bool flags[11] = {};
    flags[1] = true; // the physics step
    GameAppIF::appSetRenderFlags(flags, 11);
    // Sixty frames of a 36th of a second: about 1.7 seconds of game time.
    for (int i = 0; i < 60; i++) frameAfter(1.0 / 36.0, false);
    const std::vector<GameAppBlockNode *> after = blocks();
    ASSERT_EQ(after.size(), start.size());
    for (size_t i = 0; i < after.size(); i++) {
        const float moved = GLKVector3Distance(after[i]->getPosition(), start[i]);
        // A tenth of a block's size: settling on a face, not falling or tumbling.
        EXPECT_LT(moved, 1.0f) << "block " << i << " of kind " << after[i]->getKind();
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleBlocks, ::testing::ValuesIn(sampleNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// The bridge sample edited the way a player does it: in the train tab a
// click on a track piece, then the red locomotive's thumbnail, then play.
// The click ends as a drag of the piece, which rebuilds the line drawn in
// play at once; the rails are drawn in play afterwards as before.
class BridgeLocomotiveAdd : public SampleLayoutTest {
protected:
    BridgeLocomotiveAdd() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
    void frames(int count) {
        for (int i = 0; i < count; i++) frameAfter(1.0 / 30.0, true);
    }
    // The first point on a grid over the view whose pick is a track piece.
    GLKVector2 trackPoint() {
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        GameAppIF::WorldLock lock;
        for (int y = 8; y < _viewHeight; y += 4) {
            for (int x = 8; x < _viewWidth; x += 4) {
                GLES2Node *node = nullptr;
                GLKVector3 point;
                const GLKVector2 at = GLKVector2Make((float)x, (float)y);
                if (renderer()->hitTest(size, at, world(), &node, &point) &&
                    dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
                    return at;
                }
            }
        }
        return GLKVector2Make(-1, -1);
    }
};

TEST_F(BridgeLocomotiveAdd, RailsStayInPlay) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath("bridge_01").c_str(), false));
    settle();
    // The preference defaults of the game; the trains stand still, so that
    // the two play pictures differ only by what the edit changed.
    const bool flags[11] = {true, false, false, true, false, true, true, false, true, false, false};
    GameAppIF::appSetRenderFlags(flags, 11);
    GameAppIF::appSetTrainsActive(false);
    frames(4);
    const std::vector<uint8_t> before = readTargetPicture("BridgeLocomotivePlayBefore");

    // Edit, the train tab (as the window's tab switch sets it), a click on a
    // piece, the thumbnail's model added on the selected piece.
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    GameAppIF::appSetEditTab(4, false);
    frames(4);
    const GLKVector2 click = trackPoint();
    ASSERT_GE(click.x, 0.0f);
    const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
    GameAppIF::appMouseDown(size, {click});
    frames(1);
    GameAppIF::appMouseUp(size, {click});
    frames(2);
    ASSERT_NE(dynamic_cast<GameAppTrackNode *>(GameAppIF::appGetSelectedNode()), nullptr);
    std::string model;
    GameAppResourseManager::getModelFilePath(2, "steam_saddle_01.dae", model);
    ASSERT_TRUE(GameAppIF::appAddModelItem(2, model.c_str()));
    frames(4);
    readTargetPicture("BridgeLocomotiveEdit");

    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    GameAppIF::appSetTrainsActive(false);
    frames(4);
    const std::vector<uint8_t> after = readTargetPicture("BridgeLocomotivePlayAfter");
    // The new locomotive and its shadow change about 700 pixels; the rails
    // gone change about 4500 (of 129600).
    EXPECT_LT(changedPixels(before, after), 2000u);
}


// The cab view of the bridge sample rides down into the hill: the eye is
// inside the tunnel's tube at each point of the stretch where the hill's
// surface runs through the tube (the eye above it), and past it (the eye
// below). The centre of the picture and the train are what the tube shows
// without the ground, drawn forward and through the G-buffer.
TEST_F(FollowCameras, FromInsideTheTunnelTheGroundInTheTubeIsNotDrawn) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    std::vector<GameAppTrackNode *> pieces;
    ASSERT_GT(GameAppTrackNode::collectTracksWithTunnels(pieces), 0u);
    GameAppTrackNode *piece = pieces.front();
    ASSERT_FALSE(piece->getTunnels().empty());
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    ASSERT_NE(terrain, nullptr);
    GameAppIF::setViewType(3);
    // Without shadows: the hill's shadow on the tube would differ with the
    // ground hidden.
    const bool forward[11] = {false, false, false, false, false, false, false, false, false, false, false};
    const bool deferred[11] = {false, false, false, true, false, true, true, false, true, false, false};
    struct Case {
        const char *name;
        float eyeX; // the first frame with the eye at or past it
        bool eyeAboveGround;
    };
    const Case cases[] = {{"at the mouth", -6.6f, true},
                          {"a quarter in", -7.4f, true},
                          {"half way", -8.2f, true},
                          {"where the ground reaches the eye", -9.0f, true},
                          {"under the hill", -10.0f, false}};
    // The middle third of the picture each way.
    auto changedInTheMiddle = [&](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        size_t changed = 0;
        for (int y = _viewHeight / 3; y < _viewHeight * 2 / 3; y++) {
            const size_t row = (size_t)y * (size_t)_viewWidth * 4;
            changed += changedPixels(std::vector<uint8_t>(&a[row + (size_t)_viewWidth / 3 * 4], &a[row + (size_t)_viewWidth * 2 / 3 * 4]),
                                     std::vector<uint8_t>(&b[row + (size_t)_viewWidth / 3 * 4], &b[row + (size_t)_viewWidth * 2 / 3 * 4]));
        }
        return changed;
    };
    const size_t middle = (size_t)(_viewWidth / 3) * (size_t)(_viewHeight / 3);
    int frames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::appSetTrainsActive(true);
        GameAppIF::appSetRenderFlags(forward, 11);
        // The camera follows the car on the frames drawn.
        while (frames < 1800 && renderer()->getCamera().eye.x > c.eyeX) {
            frameAfter(1.0 / 30.0, true);
            frames++;
        }
        GameAppIF::appSetTrainsActive(false);
        frameAfter(1.0 / 30.0, true);
        const GLKVector3 eye = renderer()->getCamera().eye;
        ASSERT_LE(eye.x, c.eyeX) << "the train reached the tunnel";
        ASSERT_GT(eye.x, c.eyeX - 1.0f);
        float ground = 0.0f;
        ASSERT_TRUE(GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, eye.x, eye.z));
        ASSERT_EQ(eye.y > ground, c.eyeAboveGround) << "eye " << eye.y << " ground " << ground;
        auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
        ASSERT_NE(car, nullptr);
        // The locomotive's chimney, ahead of the cab.
        const GLKQuaternion q = car->getOrientation(false);
        const GLKVector3 chimney = GLKVector3Add(
            car->getPosition(), GLKVector3Add(GLKQuaternionRotateVector3(q, GLKVector3Make(2.5f, 0.0f, 0.0f)),
                                              GLKQuaternionRotateVector3(q, GLKVector3Make(0.0f, 1.2f, 0.0f))));
        const GLKVector2 train = drawnAt(chimney);
        ASSERT_TRUE(train.x >= 0 && train.y >= 0 && train.x < (float)_viewWidth && train.y < (float)_viewHeight)
            << "the car is in the picture";
        const size_t trainPixel = ((size_t)train.y * (size_t)_viewWidth + (size_t)train.x) * 4;
        const std::string picture = std::string("CabInTheTunnel") + std::to_string(&c - cases);
        for (const auto *flags : {&forward, &deferred}) {
            const char *path = flags == &forward ? "Forward" : "Deferred";
            SCOPED_TRACE(path);
            GameAppIF::appSetRenderFlags(*flags, 11);
            for (int i = 0; i < 3; i++) frameAfter(0.0, true);
            const std::vector<uint8_t> shown = readTargetPicture(picture + path);
            terrain->setVisible(false);
            for (int i = 0; i < 3; i++) frameAfter(0.0, true);
            const std::vector<uint8_t> hidden = readTargetPicture(picture + path + "NoGround");
            terrain->setVisible(true);
            EXPECT_LE(changedInTheMiddle(shown, hidden) * 200, middle) << "no ground in the middle of the tube";
            EXPECT_EQ(changedPixels(std::vector<uint8_t>(&shown[trainPixel], &shown[trainPixel + 4]),
                                    std::vector<uint8_t>(&hidden[trainPixel], &hidden[trainPixel + 4])),
                      0u)
                << "the train shows";
        }
    }
}

} // namespace

} // namespace sample_layouts_gl_test

namespace sample_layouts_gl_test {
namespace {

// The cab of the bridge sample's train stopped under the hill, looking along
// the tunnel's tube.
class InsideTheTunnel : public SampleLayoutTest {
protected:
    InsideTheTunnel() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
    // Runs the train until the cab's eye is at or past x (the train enters
    // the bridge sample's tunnel running towards -x) and stops it there. The
    // ride is drawn without shadows: they move neither the train nor the
    // camera, and the pictures set their own flags.
    bool rideTo(float x) {
        openSampleInPlay("bridge_01");
        if (HasFatalFailure()) return false;
        if (!GameAppIF::appSetRenderFlag(0, false)) return false;
        GameAppIF::setViewType(3);
        GameAppIF::appSetTrainsActive(true);
        for (int frames = 0; frames < 1800 && renderer()->getCamera().eye.x > x; frames++) frameAfter(1.0 / 30.0, true);
        GameAppIF::appSetTrainsActive(false);
        frameAfter(1.0 / 30.0, true);
        return renderer()->getCamera().eye.x <= x;
    }
    std::vector<uint8_t> draw(const bool (&flags)[11], const std::string &name) {
        GameAppIF::appSetRenderFlags(flags, 11);
        for (int i = 0; i < 3; i++) frameAfter(0.0, true);
        return readTargetPicture(name);
    }
};

// From the cab half way through the tunnel, the tube's walls lie in the
// tube's own shadow: with shadows on, every pixel of the inside is as dark as
// it is with the sun giving no direct light at all (what a shadowed point
// keeps). The sun comes from behind the train, so none shines in through the
// mouth ahead; that mouth and what shows through it are left out.
TEST_F(InsideTheTunnel, TheWallsLieInTheTubesShadow) {
    ASSERT_TRUE(rideTo(-30.0f));
    std::vector<GameAppTrackNode *> pieces;
    ASSERT_GT(GameAppTrackNode::collectTracksWithTunnels(pieces), 0u);
    // The screen box of each mouth in front of the eye (a tube is built in
    // its piece's own frame).
    std::vector<std::array<int, 4>> mouths;
    for (GameAppTrackNode *piece : pieces) {
        for (const GameAppTrackNode::GameAppTrackTunnel *tunnel : piece->getTunnels()) {
            for (int end = 0; end < 2; end++) {
                GLKVector3 low, high;
                ASSERT_TRUE(tunnel->getMouthBounds(end, low, high));
                std::array<int, 4> box = {_viewWidth, _viewHeight, -1, -1};
                bool inFront = true;
                for (int corner = 0; corner < 8; corner++) {
                    const GLKVector3 p = GLKMatrix4MultiplyVector3WithTranslation(
                        piece->getModelMatrix(), GLKVector3Make(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                                                corner & 4 ? high.z : low.z));
                    const GLKVector2 at = drawnAt(p);
                    if (at.x < -1.0e5f) inFront = false;
                    box = {std::min(box[0], (int)at.x - 4), std::min(box[1], (int)at.y - 4),
                           std::max(box[2], (int)at.x + 4), std::max(box[3], (int)at.y + 4)};
                }
                if (inFront && box[2] >= 0 && box[3] >= 0 && box[0] < _viewWidth && box[1] < _viewHeight) {
                    mouths.push_back(box);
                }
            }
        }
    }
    ASSERT_FALSE(mouths.empty()) << "the mouth ahead is in the picture";
    GLES2LightNode *sun = world()->getRootNode()->getLight(0);
    ASSERT_NE(sun, nullptr);
    const GLKVector3 diffuse = sun->getDiffuse();
    struct Case {
        const char *name;
        bool flags[11];
    };
    const Case cases[] = {
        {"Forward", {true, false, false, false, false, false, false, false, false, false, false}},
        {"Deferred", {true, false, false, true, false, true, true, false, true, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> shaded = draw(c.flags, std::string("CabInTheBridgeTunnel") + c.name);
        sun->setDiffuse(0.0f, 0.0f, 0.0f);
        const std::vector<uint8_t> unlit = draw(c.flags, std::string("CabInTheBridgeTunnelNoSun") + c.name);
        sun->setDiffuse(diffuse.x, diffuse.y, diffuse.z);
        size_t sunlit = 0, counted = 0;
        for (int y = 0; y < _viewHeight; y++) {
            for (int x = 0; x < _viewWidth; x++) {
                if (std::any_of(mouths.begin(), mouths.end(), [&](const std::array<int, 4> &m) {
                        return x >= m[0] && x <= m[2] && y >= m[1] && y <= m[3];
                    })) {
                    continue;
                }
                const size_t i = ((size_t)y * (size_t)_viewWidth + (size_t)x) * 4;
                int brighter = 0;
                for (int k = 0; k < 3; k++) brighter = std::max(brighter, (int)shaded[i + k] - (int)unlit[i + k]);
                if (brighter > 24) sunlit++;
                counted++;
            }
        }
        ASSERT_GT(counted, (size_t)(_viewWidth * _viewHeight / 2));
        // A seam along the tube lights some hundreds of pixels.
        EXPECT_LT(sunlit, 50u) << sunlit << " pixels of the inside are sunlit";
    }
}

// A block pushed along the track into the bridge sample's tunnel goes in:
// the ground's body is open at the mouth as its drawing is, and the block
// ends up in the tube under the hill, not up on the hill's slope.
TEST_F(InsideTheTunnel, ABlockPushedIntoTheMouthEntersTheTube) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    GameAppIF::appSetTrainsActive(false);
    std::vector<GameAppTrackNode *> pieces;
    ASSERT_GT(GameAppTrackNode::collectTracksWithTunnels(pieces), 0u);
    GameAppTrackNode *piece = pieces.front();
    const float start = piece->getTunnels().front()->getStartTime();
    const GLKVector3 mouth = piece->getWorldTimePosition(start);
    GLKVector3 inward = GLKVector3Subtract(piece->getWorldTimePosition(start + 1.0f), mouth);
    inward.y = 0.0f;
    inward = GLKVector3Normalize(inward);
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    ASSERT_NE(terrain, nullptr);
    // Six back from the mouth, standing on the rails.
    const GLKVector3 from = GLKVector3Add(GLKVector3Subtract(mouth, GLKVector3MultiplyScalar(inward, 6.0f)),
                                          GLKVector3Make(0.0f, 1.0f, 0.0f));
    auto *block = new BPBlock(0, from, GLKVector3Make(1.5f, 1.5f, 1.5f), GLKVector3Make(1, 0, 0), 1.0f,
                              GLKVector2Make(0, 0));
    world()->addNodeNow(block);
    bool flags[11] = {};
    flags[1] = true; // the physics step
    GameAppIF::appSetRenderFlags(flags, 11);
    // Set up (its body made) on a frame without a step.
    frameAfter(0.0, false);
    // A steady push along the track, as a hand would give it, until the
    // block is well past the mouth or the push has run for long.
    float travelled = 0.0f;
    for (int i = 0; i < 600 && travelled < 8.0f; i++) {
        btRigidBody *body = block->getRigidBody();
        ASSERT_NE(body, nullptr);
        const btVector3 v = body->getLinearVelocity();
        body->activate(true);
        body->setLinearVelocity(btVector3(inward.x * 2.0f, v.y(), inward.z * 2.0f));
        frameAfter(1.0 / 60.0, false);
        travelled = GLKVector3DotProduct(GLKVector3Subtract(block->getPosition(), mouth), inward);
    }
    const GLKVector3 at = block->getPosition();
    EXPECT_GE(travelled, 8.0f) << "the block went into the mouth";
    float ground = 0.0f;
    ASSERT_TRUE(GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, at.x, at.z));
    EXPECT_GT(ground, at.y + 1.0f) << "the block is under the hill, at " << at.y << " with the ground at " << ground;
    EXPECT_LT(at.y, mouth.y + 3.0f) << "the block is down in the tube";
}

} // namespace
} // namespace sample_layouts_gl_test
