// The sample layouts of the resource folder through the facade: each one is
// written back byte for byte as it was read, each one drawn in play mode
// from its default camera shows its track, its ground and its train, and by
// day and by night it is lit without washing out or going black.
#include "game/SampleLayoutFixture.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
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

class SampleRoundTrip : public SampleLayoutTest {};

TEST_P(SampleRoundTrip, WritesBackTheBytesItRead) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kPhysics, false);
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
    GameAppIF::appSetEditTab(GameAppEditTab::kTrains, false);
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
        if (!GameAppIF::appSetRenderFlag(GLES2RenderFlag::kShadows, false)) return false;
        GameAppIF::setViewType(GLES2ViewType::kCabFront);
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
