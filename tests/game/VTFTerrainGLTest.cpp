#include "game/GameFacadeFixture.h"
#include "game/TerrainTestUtil.h"

#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTerrainProxy.h"
#include "game/terrain/GameAppTerrainProxyCell.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESShader.h"
#include "core/CGLESTexture.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2Shader.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2RenderIds.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeStencil.h"
#include "scene/GLES2NodeTexture.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"
#include "support/TestPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vtf_terrain_gl_test {

using namespace gamefacadetest;

namespace {

using terraintest::writeHeightPng;

void writeTargetPicture(const GLTestTarget &target, int width, int height, const char *name) {
    std::string rgba;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            std::vector<uint8_t> p = target.pixel(x, y);
            rgba.append(reinterpret_cast<const char *>(p.data()), 4);
        }
    }
    std::string png;
    PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), width, height,
                                4, png);
    std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
    CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
}

class VtfTerrain : public terraintest::VtfTerrainFacadeTest {
protected:
    // The edit buffer's channel 0 by picture row (row 0 at the largest z).
    struct Heights {
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        std::string bytes;
        int at(int column, int row) const {
            return (unsigned char)bytes[((size_t)row * width + column) * bytesPerPixel];
        }
    };
    static Heights readEditBuffer() {
        Heights h;
        CGLESFrameBuffer *buffer = terrain()->getEditFrameBuffer();
        EXPECT_NE(buffer, nullptr);
        if (buffer != nullptr) {
            EXPECT_TRUE(buffer->readFrameBuffer(&h.width, &h.height, &h.bytesPerPixel, h.bytes));
        }
        return h;
    }

    // Fills the edit buffer with one level at once.
    static void fillLevel(int byte) {
        float v = byte / 255.0f;
        const float colour[4] = {v, v, v, 1.0f};
        terrain()->fillFrameBufferColour(terrain()->getEditFrameBuffer(), colour);
    }

    void frames(int count) {
        for (int i = 0; i < count; i++) {
            frameAfter(0.02);
        }
    }

    ScratchFolder _scratch;
};

} // namespace

TEST_F(VtfTerrain, DefaultsAndSetUp) {
    GameAppVTFTerrainNode *t = terrain();
    EXPECT_EQ(t->getSize().x, 300.0f);
    EXPECT_EQ(t->getSize().y, 50.0f);
    EXPECT_EQ(t->getSize().z, 300.0f);
    EXPECT_EQ(t->getPosition().y, -10.0f);
    EXPECT_EQ(t->getColumnCount(), 60);
    EXPECT_EQ(t->getRowCount(), 60);
    EXPECT_FLOAT_EQ(t->getBaseLevel(), 0.2f);
    EXPECT_FLOAT_EQ(t->getMeshScale().x, 0.05f);
    EXPECT_FLOAT_EQ(t->getMeshScale().y, 0.05f);
    EXPECT_EQ(t->getBrushRadius(), 15.5f);
    EXPECT_FLOAT_EQ(t->getHeightStep(), 0.021568628f);
    EXPECT_EQ(t->getDrawLayer(), -1);

    CGLESFrameBuffer *edit = t->getEditFrameBuffer();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getWidth(), 256);
    EXPECT_EQ(edit->getHeight(), 256);
    EXPECT_EQ(edit->getTexture(0)->getBytesPerPixel(), 4);
    Heights h = readEditBuffer();
    EXPECT_EQ(h.at(128, 128), 51) << "cleared to the base level";
    EXPECT_EQ(h.at(0, 255), 51);

    CGLESFrameBuffer *hole = t->getHoleMaskFrameBuffer();
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->getWidth(), 512);
    CGLESTextureParams params{};
    hole->getTexture(0)->getTextureParams(params);
    EXPECT_EQ(params._internalFormat, (GLenum)GL_R16F);

    ASSERT_NE(t->getShader(), nullptr);
    EXPECT_EQ(t->getShader()->getShaderId(), GLES2ShaderId::kVertexTexture);
    ASSERT_NE(t->getStencil(), nullptr);
    EXPECT_EQ(t->getStencil()->getFunction(), GL_EQUAL);
    EXPECT_EQ(t->getStencil()->getReference(), 1);

    // Program 7 builds from its resource files.
    GLES2 *gl = GLES2::GetGLThreadInstance();
    ASSERT_NE(gl, nullptr);
    EXPECT_TRUE(gl->setCurrentShaderId(GLES2ShaderId::kVertexTexture));
}

TEST_F(VtfTerrain, HeightsFollowTheImage) {
    struct Case {
        const char *name;
        int byte;
        float height;
    };
    const Case levels[] = {{"ground level", 51, 0.0f}, {"top", 255, 40.0f}, {"bottom", 0, -10.0f}};
    for (const Case &c : levels) {
        std::string path = writeHeightPng(_scratch, (std::string(c.name) + ".png").c_str(), 256,
                                          [&](int, int) { return c.byte; });
        ASSERT_TRUE(terrain()->loadHeightImage(path.c_str())) << c.name;
        float h = -99.0f;
        EXPECT_TRUE(terrain()->getHeightAt(&h, 12.0f, -37.0f)) << c.name;
        EXPECT_NEAR(h, c.height, 1e-4f) << c.name;
    }

    // Marked corners: picture column 255 row 0 is the largest x and z,
    // column 0 row 255 the smallest.
    std::string corners = writeHeightPng(_scratch, "corners.png", 256, [](int column, int row) {
        if (column == 255 && row == 0) return 204;
        if (column == 0 && row == 255) return 102;
        if (column == 255 && row == 255) return 153;
        return 51;
    });
    ASSERT_TRUE(terrain()->loadHeightImage(corners.c_str()));
    struct Point {
        const char *name;
        float x, z, height;
    };
    const Point points[] = {
        {"far corner", 150.0f, 150.0f, 30.0f},
        {"near corner", -150.0f, -150.0f, 10.0f},
        {"beyond the far x edge, near z", 1000.0f, -1000.0f, 20.0f},
        {"middle", 0.0f, 0.0f, 0.0f},
        {"beyond the near x edge, far z", -1000.0f, 1000.0f, 0.0f},
        // Read as the corner before the first texel, like a point far off.
        {"not a number", NAN, NAN, 0.0f},
        {"x not a number", NAN, -1000.0f, 10.0f},
    };
    for (const Point &p : points) {
        float h = -99.0f;
        EXPECT_TRUE(terrain()->getHeightAt(&h, p.x, p.z)) << p.name;
        EXPECT_NEAR(h, p.height, 1e-4f) << p.name;
        GLKVector3 s = terrain()->getSurfacePosition(p.x, 77.0f, p.z);
        EXPECT_NEAR(s.y, p.height, 1e-4f) << p.name;
    }

    float h = 5.0f;
    EXPECT_FALSE(GameAppVTFTerrainNode::getTerrainHeightAt(nullptr, &h, 0.0f, 0.0f));
    EXPECT_EQ(h, 0.0f);
    EXPECT_FALSE(terrain()->loadHeightImage((_scratch / "missing.png").c_str()));
}

TEST_F(VtfTerrain, AHeightMapReachesTheEditBufferAndReadsBack) {
    std::string path;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_02.png", path);
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    const CGLESTexture::CGLESTextureImage *image = terrain()->getHeightImage();
    ASSERT_NE(image, nullptr);
    std::vector<int> expected;
    const int samples[][2] = {{10, 10}, {250, 20}, {128, 128}, {30, 200}, {240, 240}, {60, 90}};
    for (const auto &s : samples) {
        expected.push_back((int)std::lround(image->getColor(s[0], s[1]).x * 255.0f));
    }
    frames(2);
    Heights h = readEditBuffer();
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_NEAR(h.at(samples[i][0], samples[i][1]), expected[i], 1) << "sample " << i;
    }
    // A read-back gives the same heights to the queries.
    float before = 0.0f;
    terrain()->getHeightAt(&before, 100.0f, 100.0f);
    terrain()->requestReadBack(false);
    float after = 0.0f;
    ASSERT_TRUE(terrain()->getHeightAt(&after, 100.0f, 100.0f));
    EXPECT_NEAR(after, before, 50.0f / 255.0f + 1e-4f);
}

// Program 7 lifts the grid by the edit buffer: a picture drawn straight
// down (orthographic) has, at nine points inside four flat quadrants, the
// depth of the height the queries answer there.
TEST_F(VtfTerrain, VtfDisplacement) {
    std::string path = writeHeightPng(_scratch, "quadrants.png", 256, [](int column, int row) {
        bool right = column >= 128;  // larger x
        bool top = row < 128;        // larger z
        return top ? (right ? 255 : 128) : (right ? 51 : 0);
    });
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frames(2);

    GLES2 *gl = GLES2::GetGLThreadInstance();
    const float eyeY = 60.0f, zNear = 1.0f, zFar = 100.0f;
    _target->bind();
    glClearColor(0, 0, 0, 1);
    glClearStencil(1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
    gl->setProjectionMatrix(GLKMatrix4MakeOrtho(-150, 150, -150, 150, zNear, zFar));
    gl->setViewMatrix(GLKMatrix4MakeLookAt(0, eyeY, 0, 0, 0, 0, 0, 0, -1));
    gl->loadIdentity(GLES2::MatrixModel);
    // Drawn without the renderer's camera, whose frustum is elsewhere.
    terrain()->drawGL(nullptr, GLKMatrix4Identity);
    glFinish();
    writeTargetPicture(*_target, kWidth, kHeight, "terrain_quadrants_from_above.png");

    struct Point {
        float x, z;
    };
    const Point points[] = {{75, 75},   {-75, 75}, {75, -75}, {-75, -75}, {40, 110},
                            {-110, 40}, {110, -40}, {-40, -110}, {120, 120}};
    for (const Point &p : points) {
        // Screen right is +x, screen up is -z: the bottom row is z = 150.
        int px = (int)((p.x + 150.0f) / 300.0f * kWidth);
        int py = (int)((150.0f - p.z) / 300.0f * kHeight);
        float depth = 1.0f;
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        float drawn = eyeY - (zNear + depth * (zFar - zNear));
        float expected = 0.0f;
        ASSERT_TRUE(terrain()->getHeightAt(&expected, p.x, p.z));
        EXPECT_NEAR(drawn, expected, 0.5f) << "at (" << p.x << ", " << p.z << ")";
    }
}

TEST_F(VtfTerrain, StrokesMoveTheEditBuffer) {
    GameAppVTFTerrainNode *t = terrain();
    t->setEditPoint(GLKVector3Make(0, 0, 0));
    // Raising: 50 strokes at one point climb and never pass the top.
    int previous = readEditBuffer().at(128, 128);
    for (int i = 0; i < 50; i++) {
        t->editHeight(2);
        frames(1);
        int now = readEditBuffer().at(128, 128);
        EXPECT_GE(now, previous) << "stroke " << i;
        EXPECT_LE(now, 255);
        previous = now;
    }
    // Each stroke moves the centre a share of the step toward the top.
    EXPECT_GT(previous, 150) << "the centre climbs toward the top";
    Heights raised = readEditBuffer();
    // The brush square is 15.5 units wide: about 13 pixels of 256.
    EXPECT_EQ(raised.at(128 + 12, 128), 51) << "outside the brush square";
    EXPECT_EQ(raised.at(128, 128 - 12), 51);

    struct Case {
        const char *name;
        int mode;
        int start;
        std::function<void(int)> check;
    };
    const Case cases[] = {
        {"lowering flat ground keeps it", 3, 51, [](int v) { EXPECT_NEAR(v, 51, 1); }},
        {"digging goes below ground", 4, 51, [](int v) { EXPECT_LT(v, 50); }},
        {"lowering a pit lifts it to ground", 3, 20, [](int v) { EXPECT_GE(v, 51); }},
    };
    for (const Case &c : cases) {
        fillLevel(c.start);
        for (int i = 0; i < 5; i++) {
            t->editHeight(c.mode);
            frames(1);
        }
        SCOPED_TRACE(c.name);
        c.check(readEditBuffer().at(128, 128));
    }
}

TEST_F(VtfTerrain, QueueKeepsOneCommandPerType) {
    GameAppVTFTerrainNode *t = terrain();
    t->setEditPoint(GLKVector3Make(-60, 0, 0));
    t->editHeight(2);
    t->setEditPoint(GLKVector3Make(60, 0, 0));
    t->editHeight(2);
    // Made in this instant: waits one update.
    GameAppVTFTerrainNode::EditCommand pending;
    ASSERT_EQ(t->getQueuedCommands().size(), 1u);
    pending = t->getQueuedCommands()[0];
    EXPECT_EQ(pending.point[0], -60.0f);
    t->processEditQueue();
    EXPECT_EQ(t->getQueuedCommands().size(), 1u) << "a command of this instant waits";
    frames(1);
    Heights h = readEditBuffer();
    // x -60 is column 128 - 60 / 300 * 256 = 76.8; x 60 is 179.
    EXPECT_GT(h.at(77, 128), 51) << "the first point was painted";
    EXPECT_EQ(h.at(179, 128), 51) << "the second stroke was dropped";
}

TEST_F(VtfTerrain, ModeRequestsSelectAndClamp) {
    GameAppVTFTerrainNode *t = terrain();
    renderer()->setEditMode(true);
    t->setEditPoint(GLKVector3Make(400, 0, -400));
    t->setEditMode(2);
    frames(1);
    EXPECT_EQ(t->getEditMode(), 2);
    EXPECT_TRUE(t->isSelected());
    EXPECT_EQ(t->getEditPoint().x, 150.0f);
    EXPECT_EQ(t->getEditPoint().z, -150.0f);
    t->setEditMode(0);
    frames(1);
    EXPECT_EQ(t->getEditMode(), 0);
    EXPECT_FALSE(t->isSelected());
    // Two tools picked before the terrain's next update (the Terrain tab
    // puts down Move, the player picks Bump at once): the last one is taken.
    t->setEditMode(1);
    t->setEditMode(2);
    EXPECT_EQ(t->getQueuedCommands().size(), 1u) << "one tool waits";
    EXPECT_EQ(t->getRequestedEditMode(), 2);
    frames(1);
    EXPECT_EQ(t->getEditMode(), 2);
    EXPECT_TRUE(t->isSelectable()) << "the Bump tool paints where the pointer goes";
    // Dent picked, then the tab left before the next update: put down.
    t->setEditMode(3);
    t->setEditMode(0);
    frames(1);
    EXPECT_EQ(t->getEditMode(), 0);
    EXPECT_FALSE(t->isSelected());
    renderer()->setEditMode(false);
}

TEST_F(VtfTerrain, FitToTracks) {
    GameAppVTFTerrainNode *t = terrain();
    GameAppTrackNode *track =
        GameAppTrackNode::createLineTrackNode(GLKVector3Make(-60, 5, 0), GLKVector3Make(60, 5, 0));
    ASSERT_NE(track, nullptr);
    world()->addNodeNow(track);
    frames(2);

    struct Case {
        const char *name;
        bool cut;
        int ground;
        int under;
        int far;
    };
    // Cut: 255 x 0.975 x (5 + 10) / 50; fill: 255 x 0.975 x (5 - 1.25 + 10) / 50,
    // and ground level (51) wherever the ground lies lower.
    const Case cases[] = {{"cut a high ground", true, 153, 75, 153}, {"fill a low ground", false, 0, 68, 51}};
    for (const Case &c : cases) {
        fillLevel(c.ground);
        t->fitToTracks(c.cut);
        frames(2);
        Heights h = readEditBuffer();
        EXPECT_NEAR(h.at(128, 128), c.under, 1) << c.name << ": under the track";
        EXPECT_EQ(h.at(128, 20), c.far) << c.name << ": far away";
        // The read-back queued by the fit answers the queries.
        float y = 0.0f;
        ASSERT_TRUE(t->getHeightAt(&y, 0.0f, 0.0f)) << c.name;
        EXPECT_NEAR(y, -10.0f + 50.0f * c.under / 255.0f, 0.3f) << c.name;
    }
    world()->removeNode(track);
    frames(1);
}

// Raising next to a track stops at the track's level; with no track the
// same strokes go on up.
TEST_F(VtfTerrain, RaisingStopsUnderATrack) {
    GameAppVTFTerrainNode *t = terrain();
    renderer()->setEditMode(true);
    struct Case {
        const char *name;
        bool track;
    };
    const Case cases[] = {{"beside a track at y 2", true}, {"no track", false}};
    for (const Case &c : cases) {
        GameAppTrackNode *track = nullptr;
        if (c.track) {
            track = GameAppTrackNode::createLineTrackNode(GLKVector3Make(-60, 2, 40), GLKVector3Make(60, 2, 40));
            world()->addNodeNow(track);
        }
        frames(2);
        fillLevel(51);
        t->setEditPoint(GLKVector3Make(0, 0, 40));
        t->setEditMode(5);
        t->invalidateTrackMasks();
        frames(2);
        ASSERT_NE(t->getRaiseLimitMask(), nullptr) << c.name;
        for (int i = 0; i < 100; i++) {
            t->editHeight(5);
            frames(1);
        }
        // z 40 is picture row 256 - 190 / 300 x 256 = 93.8.
        int centre = readEditBuffer().at(128, 94);
        if (c.track) {
            // 255 x 0.975 x (2 + 10) / 50 = 59.7
            EXPECT_LE(centre, 61) << c.name;
            EXPECT_GE(centre, 51) << c.name;
        } else {
            EXPECT_GT(centre, 61) << c.name;
        }
        if (track != nullptr) {
            world()->removeNode(track);
        }
        t->setEditMode(0);
        frames(2);
    }
    renderer()->setEditMode(false);
}

TEST_F(VtfTerrain, LayersAndTheirTable) {
    struct Case {
        const char *name;
        const char *file;
        int index;
    };
    const Case cases[] = {{"plain png", "1031.png", 10},
                          {"first", "grass_000308.jpg", 0},
                          {"last", "R0020340.jpg", 16},
                          {"unknown", "zz", 0},
                          {"empty", "", -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(GameAppVTFTerrainNode::findLayerTextureIndex(c.file), c.index) << c.name;
    }
    GameAppVTFTerrainNode *t = terrain();
    ASSERT_TRUE(t->setLayerTextureIndex(1, 16));
    EXPECT_TRUE(t->nextLayerTexture(1));
    EXPECT_EQ(t->getLayerTextureIndex(1), 0) << "after the last comes the first";
    t->setLayerTextures({"1031.png", "0002.png", "2000.png"});
    ASSERT_NE(t->getNodeTexture(), nullptr);
    const std::vector<std::string> &names = t->getNodeTexture()->getTextureNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(names[3].empty());
    EXPECT_NE(names[0].find("terrain_texture/1031.png"), std::string::npos);
    t->setDefaultLayerTextures();
    std::string file;
    ASSERT_TRUE(t->getLayerTextureFile(1, file));
    EXPECT_EQ(file, "1031.png");
}

// Each answer of the default layer files stands on its own: one asked after
// another leaves the first as it was.
TEST_F(VtfTerrain, DefaultLayerFilesEachAnswerOnItsOwn) {
    struct Case {
        const char *name;
        int index;
        const char *file; // under the texture folder; empty for none
    };
    const Case cases[] = {{"layer 0", 0, "terrain_texture/grass_000308.jpg"},
                          {"layer 1", 1, "terrain_texture/1031.png"},
                          {"layer 2", 2, "terrain_texture/R0020484.jpg"},
                          {"water", 3, "water_texture/water_texture_02.png"},
                          {"past the table", 4, ""},
                          {"below the table", -1, ""}};
    // Every answer is taken before any is looked at.
    std::vector<decltype(GameAppVTFTerrainNode::getDefaultTextureFile(0))> answers;
    for (const Case &c : cases) {
        answers.push_back(GameAppVTFTerrainNode::getDefaultTextureFile(c.index));
    }
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string expected;
        if (cases[i].file[0] != '\0') {
            GameAppResourseManager::getTextureFilePath(cases[i].file, expected);
        }
        EXPECT_EQ(std::string(answers[i]), expected) << cases[i].name;
    }
}

TEST_F(VtfTerrain, RatiosBrushAndMarker) {
    EXPECT_FLOAT_EQ(GameAppVTFTerrainNode::convertRatioToRange(0.5f, 1.0f, 30.0f), 15.5f);
    EXPECT_FLOAT_EQ(GameAppVTFTerrainNode::convertRatioToRange(0.0f, 1.0f / 255, 10.0f / 255), 1.0f / 255);
    EXPECT_FLOAT_EQ(GameAppVTFTerrainNode::convertRatioToRange(1.0f, 1.0f, 30.0f), 30.0f);

    GameAppVTFTerrainNode *t = terrain();
    renderer()->setEditMode(true);
    struct Case {
        const char *name;
        float factor;
        float radius;
        float expected;
    };
    const Case cases[] = {{"grows to the limit", 0.5f, 20.0f, 30.0f}, {"shrinks to the limit", -0.9f, 5.0f, 1.0f}};
    t->setEditMode(2);
    frames(1);
    for (const Case &c : cases) {
        t->setBrushRadius(c.radius);
        t->scaleBy(c.factor);
        EXPECT_FLOAT_EQ(t->getBrushRadius(), c.expected) << c.name;
    }

    GLES2 *gl = GLES2::GetGLThreadInstance();
    gl->setCurrentShaderId(GLES2ShaderId::kVertexTexture);
    t->setHeightStep(10.0f / 255.0f);
    t->setEditMarkerUniforms();
    float position[4], colour[4], radius = 0, lineWidth = 0;
    gl->getEditMarker(position, colour, &radius, &lineWidth);
    EXPECT_FLOAT_EQ(lineWidth, 1.0f);
    EXPECT_EQ(colour[1], 1.0f) << "the raise colour";
    t->clearEditMarkerUniforms();
    gl->getEditMarker(position, colour, &radius, &lineWidth);
    EXPECT_EQ(radius, 0.0f);
    t->setEditMode(1);
    frames(1);
    t->setEditMarkerUniforms();
    gl->getEditMarker(position, colour, &radius, &lineWidth);
    EXPECT_EQ(radius, 0.0f) << "mode 1 draws no marker";
    t->setEditMode(0);
    frames(1);
    renderer()->setEditMode(false);
}

// ---- the "vtrn" item and "VTrn" section ----

TEST_F(VtfTerrain, ItemSizesAndCache) {
    GameAppVTFTerrainNode *t = terrain();
    t->clearHeight(true, false);
    std::string item;
    ASSERT_TRUE(t->archive(item));
    ASSERT_GE(item.size(), 216u);
    EXPECT_EQ(CMisc::GetBigEndianInt(item.data() + 84), 92 + 256 * 256 * 4) << "image block";
    EXPECT_EQ(item.size(), 216u + 92 + 262144 + 1024);
    std::string again;
    ASSERT_TRUE(t->archive(again));
    EXPECT_EQ(again, item) << "from the cache";

    // A PNG image block reads as that image.
    std::string png;
    std::vector<unsigned char> pixels(16 * 16 * 3, 153);
    PngImageUtil::EncodePngData(pixels.data(), (long)pixels.size(), 16, 16, 3, png);
    std::string withPng = item.substr(0, 216);
    auto setInt = [](std::string &s, size_t at, int32_t v) {
        s[at] = (char)(v >> 24);
        s[at + 1] = (char)(v >> 16);
        s[at + 2] = (char)(v >> 8);
        s[at + 3] = (char)v;
    };
    setInt(withPng, 4, (int32_t)(216 + png.size()));
    setInt(withPng, 84, (int32_t)png.size());
    setInt(withPng, 88, (int32_t)(216 + png.size()));
    setInt(withPng, 92, 0);
    withPng += png;
    EXPECT_TRUE(t->unarchive(reinterpret_cast<const uint8_t *>(withPng.data()), (int64_t)withPng.size()));
    float h = 0.0f;
    ASSERT_TRUE(t->getHeightAt(&h, 0.0f, 0.0f));
    EXPECT_NEAR(h, 20.0f, 1e-4f);
    EXPECT_FLOAT_EQ(t->getMeshScale().x, 0.05f) << "a read terrain keeps the scale of a new one";

    // No image block: cleared, false.
    std::string noImage = item.substr(0, 216) + item.substr(item.size() - 1024);
    setInt(noImage, 4, 216 + 1024);
    setInt(noImage, 84, 0);
    setInt(noImage, 88, 216);
    noImage.replace(216, 256, std::string("2000.png") + std::string(248, '\0'));
    EXPECT_FALSE(t->unarchive(reinterpret_cast<const uint8_t *>(noImage.data()), (int64_t)noImage.size()));
    EXPECT_FALSE(t->getHeightAt(&h, 0.0f, 0.0f));
    std::string layer;
    ASSERT_TRUE(t->getLayerTextureFile(0, layer));
    EXPECT_EQ(layer, "2000.png") << "the names still applied";
    frames(2);
}

TEST_F(VtfTerrain, BrokenItemsAreRefusedOrIgnored) {
    std::string item;
    terrain()->clearArchiveCache();
    ASSERT_TRUE(terrain()->archive(item));
    auto setInt = [](std::string s, size_t at, int32_t v) {
        s[at] = (char)(v >> 24);
        s[at + 1] = (char)(v >> 16);
        s[at + 2] = (char)(v >> 8);
        s[at + 3] = (char)v;
        return s;
    };
    auto setFloat = [&](std::string s, size_t at, float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return setInt(s, at, v);
    };
    struct Case {
        const char *name;
        std::string bytes;
        bool parses;
        bool image;
        bool names;
    };
    const Case cases[] = {
        {"as written", item, true, true, true},
        {"too short", item.substr(0, 215), false, false, false},
        {"wrong tag", setInt(item, 0, 0x78787878), false, false, false},
        {"no columns", setInt(item, 52, 0), false, false, false},
        {"huge rows", setInt(item, 56, 1025), false, false, false},
        {"negative size", setFloat(item, 40, -300.0f), false, false, false},
        // Cells so narrow that the texture scale of the grid is no number.
        {"width 1e-40", setFloat(item, 40, 1e-40f), false, false, false},
        {"depth 1e-40", setFloat(item, 48, 1e-40f), false, false, false},
        {"width 1e-30", setFloat(item, 40, 1e-30f), true, true, true},
        {"not a number", setFloat(item, 8, NAN), false, false, false},
        {"rotation not a number", setFloat(item, 20, NAN), false, false, false},
        {"rotation infinite", setFloat(item, 32, INFINITY), false, false, false},
        {"image past the end", setInt(item, 84, 0x7fffffff), true, false, true},
        {"image block size lies", setInt(item, 216 + 4, 93), true, false, true},
        {"image width huge", setInt(item, 216 + 8, 4096), true, false, true},
        {"names past the end", setInt(item, 88, 0x7ffffff0), true, true, false},
        {"names of another size", setInt(item, 92, 1000), true, true, false},
    };
    for (const Case &c : cases) {
        GameAppVTFTerrainNode::ParsedItem parsed;
        bool ok = GameAppVTFTerrainNode::parseItem(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                                   (int64_t)c.bytes.size(), parsed);
        EXPECT_EQ(ok, c.parses) << c.name;
        if (ok) {
            EXPECT_EQ(parsed.image != nullptr, c.image) << c.name;
            EXPECT_EQ(parsed.hasNames, c.names) << c.name;
        }
    }
}

// The pose read is written back while the body holds it but for the last
// bits it loses through its matrix; a terrain turned further, even by a
// hundredth of a radian, is written as it stands.
TEST_F(VtfTerrain, TheReadPoseIsWrittenBackWhileTheBodyHoldsIt) {
    GameAppVTFTerrainNode *t = terrain();
    t->clearArchiveCache();
    std::string item;
    ASSERT_TRUE(t->archive(item));
    const GLKQuaternion read = GLKQuaternionMakeWithAngleAndAxis(0.3f, 0.0f, 1.0f, 0.0f);
    for (int i = 0; i < 4; i++) CMisc::PutBigEndianFloat(reinterpret_cast<uint8_t *>(item.data()) + 20 + 4 * i, read.q[i]);
    t->unarchive(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size());
    frames(2);
    auto writtenRotation = [t] {
        t->clearArchiveCache();
        std::string out;
        EXPECT_TRUE(t->archive(out));
        return out.substr(20, 16);
    };
    EXPECT_EQ(writtenRotation(), item.substr(20, 16));
    GLKQuaternion lastBitOff = read;
    lastBitOff.y = std::nextafter(read.y, 1.0f);
    lastBitOff.w = std::nextafter(read.w, 0.0f);
    t->setRotation(lastBitOff);
    EXPECT_EQ(writtenRotation(), item.substr(20, 16)) << "the body's rotation a last bit off";
    // Turned by a fifth, or by a hundredth, of a radian more.
    for (const float angle : {0.5f, 0.31f}) {
        t->setRotation(GLKQuaternionMakeWithAngleAndAxis(angle, 0.0f, 1.0f, 0.0f));
        const std::string turned = writtenRotation();
        EXPECT_NEAR(CMisc::GetBigEndianFloat(turned.data() + 4), std::sin(angle * 0.5f), 1e-6f) << angle;
    }
    t->setRotation(GLKQuaternionIdentity);
}

TEST_F(VtfTerrain, SectionRoundTrip) {
    GameAppVTFTerrainNode *t = terrain();
    std::string path;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_03.png", path);
    ASSERT_TRUE(t->loadHeightImage(path.c_str()));
    t->setLayerTextures({"R0020451.jpg", "2000.png", "R0016947.jpg"});
    frames(2);
    t->requestReadBack(false);

    std::string first;
    ASSERT_TRUE(GameAppVTFTerrainNode::archiveVTFTerrainSection(world(), first));
    EXPECT_EQ(CMisc::GetBigEndianInt(first.data() + 20), 1);

    // Another terrain state, then the section read back.
    t->clearHeight(true, false);
    t->setDefaultLayerTextures();
    ASSERT_TRUE(GameAppVTFTerrainNode::unarchiveVTFTerrainSection(
        world(), reinterpret_cast<const uint8_t *>(first.data()), (int64_t)first.size()));
    frames(2);
    std::string second;
    ASSERT_TRUE(GameAppVTFTerrainNode::archiveVTFTerrainSection(world(), second));
    EXPECT_EQ(second, first) << "saved, read, saved: the same bytes";
    std::string layer;
    ASSERT_TRUE(t->getLayerTextureFile(2, layer));
    EXPECT_EQ(layer, "R0016947.jpg");

    struct Case {
        const char *name;
        std::string bytes;
    };
    std::string countZero = first.substr(0, 88);
    countZero[23] = 0;
    countZero[19] = 0;
    countZero[18] = 0;
    std::string badHeader = first;
    badHeader[11] = 41;
    const Case refused[] = {{"count 0", countZero}, {"header 41", badHeader}, {"short", first.substr(0, 87)}};
    for (const Case &c : refused) {
        EXPECT_FALSE(GameAppVTFTerrainNode::unarchiveVTFTerrainSection(
            world(), reinterpret_cast<const uint8_t *>(c.bytes.data()), (int64_t)c.bytes.size()))
            << c.name;
    }
}

TEST_F(VtfTerrain, OlderGLMakesNoTerrainFromTheSection) {
    std::string section;
    ASSERT_TRUE(GameAppVTFTerrainNode::archiveVTFTerrainSection(world(), section));
    std::string saved = GLES2Capability::GetString(GL_VERSION);
    GLES2Capability::SetString(GL_VERSION, "2.1");
    EXPECT_FALSE(GameAppVTFTerrainNode::unarchiveVTFTerrainSection(
        world(), reinterpret_cast<const uint8_t *>(section.data()), (int64_t)section.size()));
    EXPECT_EQ(GameAppIF::appGetVTFTerrainNode(), nullptr);
    GLES2Capability::SetString(GL_VERSION, saved.c_str());
    EXPECT_NE(GameAppIF::appGetVTFTerrainNode(), nullptr);
}

// ---- presets and the facade ----

TEST_F(VtfTerrain, TerrainPresets) {
    EXPECT_EQ(GameAppTerrainNode::getHeightMapFile(true), "terrain_hightmap_02.png");
    GameAppTerrainNode::getHeightMapFile(true);
    GameAppTerrainNode::getHeightMapFile(true);
    EXPECT_EQ(GameAppTerrainNode::getHeightMapFile(true), "terrain_hightmap_01.png");

    GameAppTerrainNode::selectPresetIndex(2);
    GameAppTerrainNode::selectPresetIndex(4);
    EXPECT_EQ(GameAppTerrainNode::getPresetIndex(), 2);
    GameAppTerrainNode::PresetRecord record;
    GameAppTerrainNode::getPresetRecord(record);
    const char *expected[] = {"terrain_0002.png", "terrain_1031.png", "terrain_grass_000308.png", "1003.png"};
    ASSERT_EQ(record.paths.size(), 4u);
    for (int i = 0; i < 4; i++) {
        std::string path;
        GameAppResourseManager::getTextureFilePath(expected[i], path);
        EXPECT_EQ(record.paths[(size_t)i], path) << i;
    }
    EXPECT_EQ(record.mode, 4);
    EXPECT_EQ(record.heights[0], 1.0f);
    EXPECT_EQ(record.heights[1], 3.0f);
    EXPECT_EQ(record.heights[2], 10.0f);
    EXPECT_EQ(record.heights[3], 0.5f);
    EXPECT_EQ(GameAppTerrainNode::setPresetIndex(7), 0);
    GameAppTerrainNode::getPresetRecord(record);
    ASSERT_EQ(record.paths.size(), 5u);
    EXPECT_NE(record.paths[4].find("1032.png"), std::string::npos);

    GameAppTerrainNode::setTerrainBaseTexture("/base/p.png");
    for (int preset = 0; preset < 4; preset++) {
        GameAppTerrainNode::selectPresetIndex(preset);
        GameAppTerrainNode::getPresetRecord(record);
        EXPECT_EQ(record.paths[0], "/base/p.png") << preset;
    }
    // From here on the presets as a new process has them.
    FreshGameValues presetsAsNew;

    GameAppTerrainNode::applyTerrainPresetToSurface(terrain());
    ASSERT_NE(terrain()->getShader(), nullptr);
    EXPECT_EQ(terrain()->getShader()->getShaderId(), GLES2ShaderId::kVertexTexture);
    terrain()->setDefaultLayerTextures();
}

TEST_F(VtfTerrain, FacadeTerrainTab) {
    GameAppIF::appSetEditTab(GameAppEditTab::kTerrain, false);
    frames(2);
    GameAppIF::appSetEditTerrainMode(2);
    terrain()->setEditPoint(GLKVector3Make(0, 0, 0));
    frames(1);
    EXPECT_EQ(GameAppIF::appGetEditTerrainMode(), 2);
    GameAppIF::appEditTerrainHeight(2);
    frames(2);
    EXPECT_GT(readEditBuffer().at(128, 128), 51) << "raised";
    EXPECT_TRUE(GameAppIF::appClearEditTerrain());
    frames(2);
    EXPECT_EQ(readEditBuffer().at(128, 128), 51) << "cleared";

    // No track: fitting changes nothing.
    ASSERT_TRUE(BPRailwayTrack::getTrackList().empty());
    fillLevel(0);
    GameAppIF::appAdjustEditTerrainTrack(false);
    frames(2);
    EXPECT_EQ(readEditBuffer().at(128, 128), 0);

    // The ground button steps the presets and gives the terrain their paths,
    // from the first preset of a new process.
    FreshGameValues presetsAsNew;
    for (int expected : {1, 2, 3, 0}) {
        int index = -1;
        EXPECT_TRUE(GameAppIF::appChangeGroundTexture(&index));
        EXPECT_EQ(index, expected);
        GameAppTerrainNode::PresetRecord record;
        GameAppTerrainNode::getPresetRecord(record);
        ASSERT_NE(terrain()->getNodeTexture(), nullptr);
        EXPECT_EQ(terrain()->getNodeTexture()->getTextureNames(), record.paths) << expected;
    }
    // The water steps through the fourth slot.
    const char *before = GameAppIF::appGetEditTerrainTextureFile(3);
    std::string was = before != nullptr ? before : "";
    EXPECT_TRUE(GameAppIF::appChangeEditTerrainTexture(3));
    frameAfter(0.02, true);
    const char *after = GameAppIF::appGetEditTerrainTextureFile(3);
    EXPECT_NE(std::string(after != nullptr ? after : ""), was);

    GameAppIF::appSetEditTab(GameAppEditTab::kNone, false);
    frames(2);
    terrain()->setDefaultLayerTextures();
    terrain()->clearHeight(true, false);
}

// A terrain raised by a height map and fitted to a track across it, its
// layers painted, water around: a picture to look at.
TEST_F(VtfTerrain, PictureOfATerrainFittedToATrack) {
    std::string path;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_02.png", path);
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frames(2);
    GameAppTrackNode *track =
        GameAppTrackNode::createLineTrackNode(GLKVector3Make(-140, 3, 40), GLKVector3Make(140, 3, 40));
    ASSERT_NE(track, nullptr);
    world()->addNodeNow(track);
    frames(2);
    terrain()->fitToTracks(true);
    frames(2);
    terrain()->fitToTracks(false);
    frames(2);
    // Along the track the ground lies just under it, wherever it stood
    // before: a cut leaves 0.975 of the track's level (2.7), a fill half a
    // rail width lower (about 1.4).
    for (float x : {-100.0f, -60.0f, 0.0f, 60.0f, 100.0f, 130.0f}) {
        float y = 0.0f;
        ASSERT_TRUE(terrain()->getHeightAt(&y, x, 40.0f)) << x;
        EXPECT_GE(y, 1.2f) << "ground under the track at x " << x;
        EXPECT_LE(y, 3.0f) << "ground under the track at x " << x;
    }
    renderer()->setEditMode(false);
    renderer()->setAutoRotate(false);
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(0, 120, 260);
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -0.5f, -1));
    camera.up = GLKVector3Make(0, 1, 0);
    renderer()->setCamera(camera);
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    writeTargetPicture(*_target, kWidth, kHeight, "terrain_heightmap_02_track.png");
    world()->removeNode(track);
    frames(1);
}

// The older terrain draws (with its layer program) in edit mode only, so the
// deferred passes of play mode never meet it: with an older terrain in the
// world the deferred play picture is the forward one.
TEST_F(VtfTerrain, TheOlderTerrainStaysOutOfTheDeferredPasses) {
    renderer()->setAutoRotate(false);
    std::string path;
    GameAppResourseManager::getTextureFilePath(GameAppTerrainNode::getHeightMapFile(false).c_str(), path);
    auto *older = GLES2Object::create<GameAppTerrainNode>(path.c_str(), BPRailwayTerrain::kModeFollowTracks,
                                                          GLKVector3Make(0.0f, 0.01f, 0.0f),
                                                          GLKVector3Make(100.0f, 50.0f, 100.0f));
    GameAppTerrainNode::applyTerrainPresetToSurface(older);
    ASSERT_NE(older->getShader(), nullptr);
    EXPECT_EQ(older->getShader()->getShaderId(), GLES2ShaderId::kMultiTextureRGB);
    world()->addNodeNow(older);
    frames(2);
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(0, 80, 160);
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -0.5f, -1));
    camera.up = GLKVector3Make(0, 1, 0);
    // The G-buffer with diffuse and material colour, and the lights drawn from it.
    const GLES2RenderFlag deferredFlags[] = {GLES2RenderFlag::kDeferred, GLES2RenderFlag::kDeferredDiffuse,
                                             GLES2RenderFlag::kDeferredAlbedo, GLES2RenderFlag::kDeferredLighting};
    auto shoot = [&](bool edit, bool deferred, const char *name) {
        renderer()->setEditMode(edit);
        for (GLES2RenderFlag flag : deferredFlags) renderer()->setRenderFlag(flag, deferred);
        renderer()->setCamera(camera);
        frameAfter(0.0, true);
        frameAfter(0.0, true);
        writeTargetPicture(*_target, kWidth, kHeight, name);
        std::vector<std::vector<uint8_t>> pixels;
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) pixels.push_back(_target->pixel(x, y));
        }
        return pixels;
    };
    const auto edit = shoot(true, false, "older_terrain_edit.png");
    // Below the horizon the ground is grass, where the terrain's gravel and
    // sand do not cover it.
    int covered = 0;
    for (int y = 0; y < kHeight * 3 / 5; y++) {
        for (int x = 0; x < kWidth; x++) {
            const std::vector<uint8_t> &p = edit[(size_t)y * kWidth + x];
            covered += !(p[1] > p[0] + 40 && p[1] > p[2] + 40);
        }
    }
    EXPECT_GT(covered, kWidth * kHeight / 20) << "the older terrain is drawn in edit mode";

    const auto forward = shoot(false, false, "older_terrain_forward.png");
    const auto deferred = shoot(false, true, "older_terrain_deferred.png");
    int far = 0;
    for (size_t i = 0; i < forward.size(); i++) {
        for (int c = 0; c < 3; c++) far += std::abs(forward[i][c] - deferred[i][c]) > 48 ? 1 : 0;
    }
    EXPECT_LT(far, kWidth * kHeight * 3 / 20) << "the deferred picture is the forward one";
    world()->removeNode(older);
    frames(1);
}

// ---- the older terrain's "Trrn" section ----

namespace {

struct TrrnBuilder {
    std::string bytes;
    void word(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back((char)(uint8_t)(v >> (24 - 8 * i)));
    }
    void real(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        word(v);
    }
};

// A 2 x 2 item: a saddle of heights r * c, normals up.
std::string trrnItem(int columns = 2, int rows = 2) {
    const int points = (columns + 1) * (rows + 1);
    TrrnBuilder b;
    b.word(0x7472726E);
    b.word((uint32_t)(172 + 24 * points));
    for (float v : {5.0f, 0.5f, -5.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}) b.real(v);
    b.word(1);
    for (float v : {100.0f, 50.0f, 100.0f}) b.real(v);
    b.word((uint32_t)columns);
    b.word((uint32_t)rows);
    for (float v : {-50.0f, 0.0f, -50.0f, 1.0f, 1.0f}) b.real(v);
    b.word(172);
    b.word((uint32_t)(12 * points));
    b.word((uint32_t)points);
    b.word((uint32_t)(172 + 12 * points));
    b.word((uint32_t)(12 * points));
    b.word((uint32_t)points);
    b.bytes.append(64, '\0');
    for (int r = 0; r <= rows; r++) {
        for (int c = 0; c <= columns; c++) {
            b.real(-50.0f + 100.0f * c / columns);
            b.real((float)(r * c));
            b.real(-50.0f + 100.0f * r / rows);
        }
    }
    for (int i = 0; i < points; i++) {
        b.real(0.0f);
        b.real(1.0f);
        b.real(0.0f);
    }
    return b.bytes;
}

std::string trrnSection(const std::string &items, int count, int preset) {
    TrrnBuilder b;
    b.word(0x5472726E);
    b.word((uint32_t)(88 + items.size()));
    b.word(88);
    b.word(88);
    b.word((uint32_t)items.size());
    b.word((uint32_t)count);
    b.word((uint32_t)preset);
    b.bytes.append(60, '\0');
    return b.bytes + items;
}

std::string withWord(std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(uint8_t)(v >> (24 - 8 * i));
    return s;
}

} // namespace

TEST_F(VtfTerrain, OlderTerrainSection) {
    struct PresetCase {
        const char *name;
        int stored;
        int preset;
    };
    const PresetCase presets[] = {{"preset 2", 2, 2}, {"out of range", 9, 0}};
    for (const PresetCase &c : presets) {
        GameAppTerrainNode::selectPresetIndex(1);
        std::string empty = trrnSection("", 0, c.stored);
        EXPECT_TRUE(GameAppTerrainNode::unarchiveTerrainSection(
            world(), reinterpret_cast<const uint8_t *>(empty.data()), (int64_t)empty.size()))
            << c.name;
        EXPECT_EQ(GameAppTerrainNode::getPresetIndex(), c.preset) << c.name;
    }
    // From here on the presets as a new process has them.
    FreshGameValues presetsAsNew;

    // A 2 x 2 item makes a terrain that writes the same grid and points.
    std::string item = trrnItem();
    auto *node = GLES2Object::create<GameAppTerrainNode>(reinterpret_cast<const uint8_t *>(item.data()),
                                                         (int64_t)item.size());
    world()->addNodeNow(node);
    frames(2);
    ASSERT_TRUE(node->isSetUp());
    EXPECT_EQ(node->getPosition().x, 5.0f);
    std::string written;
    ASSERT_TRUE(node->archive(written));
    GameAppTerrainNode::ParsedItem a, b;
    ASSERT_TRUE(GameAppTerrainNode::parseItem(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size(), a));
    ASSERT_TRUE(
        GameAppTerrainNode::parseItem(reinterpret_cast<const uint8_t *>(written.data()), (int64_t)written.size(), b));
    EXPECT_EQ(b.columns, 2);
    EXPECT_EQ(b.rows, 2);
    ASSERT_EQ(b.vertices.size(), a.vertices.size());
    for (size_t i = 0; i < a.vertices.size(); i++) {
        EXPECT_EQ(b.vertices[i].y, a.vertices[i].y) << i;
    }
    EXPECT_EQ(b.position.z, -5.0f);
    world()->removeNode(node);
    frames(1);

    // A terrain without points writes nothing.
    GameAppTerrainNode::ParsedItem none;
    std::string broken = withWord(item, 56, 0);
    auto *empty = GLES2Object::create<GameAppTerrainNode>(reinterpret_cast<const uint8_t *>(broken.data()),
                                                          (int64_t)broken.size());
    std::string nothing;
    EXPECT_FALSE(empty->archive(nothing));
    delete empty;

    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"grid of 0 columns", withWord(item, 56, 0)},
        {"grid too large", withWord(item, 60, 4096)},
        {"first count short", withWord(item, 92, 8)},
        {"second block past the end", withWord(item, 96, 0x7FFFFF00u)},
        {"item size past the end", withWord(item, 4, 0x7FFFFFFFu)},
        {"cut short", item.substr(0, item.size() - 4)},
    };
    for (const Case &c : cases) {
        GameAppTerrainNode::ParsedItem parsed;
        EXPECT_FALSE(GameAppTerrainNode::parseItem(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                                   (int64_t)c.bytes.size(), parsed))
            << c.name;
        std::string section = trrnSection(c.bytes, 1, 0);
        EXPECT_FALSE(GameAppTerrainNode::unarchiveTerrainSection(
            world(), reinterpret_cast<const uint8_t *>(section.data()), (int64_t)section.size()))
            << c.name;
    }
    std::string many = trrnSection(item, 0x7FFFFFFF, 0);
    EXPECT_FALSE(GameAppTerrainNode::unarchiveTerrainSection(
        world(), reinterpret_cast<const uint8_t *>(many.data()), (int64_t)many.size()));
    frames(1);
    std::vector<BPRailwayTerrain *> left;
    BPRailwayTerrain::getTerrainList(left);
    for (BPRailwayTerrain *t : left) {
        world()->removeNode(t);
    }
    frames(1);
}

// An item of another kind in the list ends the reading: the terrain before
// it is made, the one after it is not.
TEST_F(VtfTerrain, OlderTerrainSectionStopsAtAForeignItem) {
    TrrnBuilder foreign;
    foreign.word(0x78787878); // "xxxx"
    foreign.word(16);
    foreign.word(0);
    foreign.word(0);
    const std::string item = trrnItem();
    const std::string section = trrnSection(item + foreign.bytes + item, 3, 0);
    std::vector<BPRailwayTerrain *> before;
    BPRailwayTerrain::getTerrainList(before);
    LogCapture::Start();
    EXPECT_TRUE(GameAppTerrainNode::unarchiveTerrainSection(
        world(), reinterpret_cast<const uint8_t *>(section.data()), (int64_t)section.size()));
    const std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("==CMisc::Assert failed src/game/terrain/GameAppTerrainNode.cpp"), std::string::npos) << log;
    frames(2);
    std::vector<BPRailwayTerrain *> after;
    BPRailwayTerrain::getTerrainList(after);
    EXPECT_EQ(after.size(), before.size() + 1);
    for (BPRailwayTerrain *t : after) {
        if (std::find(before.begin(), before.end(), t) == before.end()) {
            world()->removeNode(t);
        }
    }
    frames(1);
}

// A terrain item refused for what its bytes say names the reason in the
// log: a tag of another kind, or blocks that do not hold one entry per grid
// point; a "VTrn" section that counts more than one item says that only the
// first is read, and reads it.
TEST_F(VtfTerrain, ARefusedTerrainItemSaysWhy) {
    GameAppVTFTerrainNode *terrain = GameAppIF::appGetVTFTerrainNode();
    ASSERT_NE(terrain, nullptr);
    std::string vtrn;
    ASSERT_TRUE(terrain->archive(vtrn));
    const std::string trrn = trrnItem();
    struct Case {
        const char *name;
        bool older;
        std::string bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"older item tagged xxxx", true, withWord(trrn, 0, 0x78787878), "the terrain item is not tagged \"trrn\""},
        {"older item's first count short", true, withWord(trrn, 92, 8),
         "the terrain item's blocks do not hold one entry per grid point"},
        {"older item's second size short", true, withWord(trrn, 100, 12),
         "the terrain item's blocks do not hold one entry per grid point"},
        {"item tagged trrn", false, withWord(vtrn, 0, 0x7472726E), "the terrain item is not tagged \"vtrn\""},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.bytes.data());
        LogCapture::Start();
        GameAppTerrainNode::ParsedItem older;
        GameAppVTFTerrainNode::ParsedItem item;
        EXPECT_FALSE(c.older ? GameAppTerrainNode::parseItem(bytes, (int64_t)c.bytes.size(), older)
                             : GameAppVTFTerrainNode::parseItem(bytes, (int64_t)c.bytes.size(), item))
            << c.name;
        const std::string log = LogCapture::Stop();
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << ": " << log;
    }

    // Items and a section that are read say nothing.
    {
        LogCapture::Start();
        GameAppTerrainNode::ParsedItem older;
        GameAppVTFTerrainNode::ParsedItem item;
        EXPECT_TRUE(GameAppTerrainNode::parseItem(reinterpret_cast<const uint8_t *>(trrn.data()),
                                                  (int64_t)trrn.size(), older));
        EXPECT_TRUE(GameAppVTFTerrainNode::parseItem(reinterpret_cast<const uint8_t *>(vtrn.data()),
                                                     (int64_t)vtrn.size(), item));
        EXPECT_EQ(LogCapture::Stop(), "");
    }
    std::string section;
    ASSERT_TRUE(GameAppVTFTerrainNode::archiveVTFTerrainSection(world(), section));
    LogCapture::Start();
    EXPECT_TRUE(GameAppVTFTerrainNode::unarchiveVTFTerrainSection(
        world(), reinterpret_cast<const uint8_t *>(section.data()), (int64_t)section.size()));
    EXPECT_EQ(LogCapture::Stop(), "");
    frames(1);

    // A section counting two items reads the first and says so once.
    const std::string two = withWord(section, 20, 2);
    LogCapture::Start();
    EXPECT_TRUE(GameAppVTFTerrainNode::unarchiveVTFTerrainSection(
        world(), reinterpret_cast<const uint8_t *>(two.data()), (int64_t)two.size()));
    const std::string log = LogCapture::Stop();
    const std::string said = "only the first \"vtrn\" item is read";
    const size_t first = log.find(said);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
    frames(1);
}

// A proxy made by hand over an older terrain cuts it into cells that wear
// the terrain preset, and draws them only outside edit mode, where the older
// terrain itself is not drawn. The first proxy made is the current one.
TEST_F(VtfTerrain, AnOlderTerrainsProxyDrawsItsCellsOutsideEditMode) {
    const std::string item = trrnItem();
    auto *older = GLES2Object::create<GameAppTerrainNode>(reinterpret_cast<const uint8_t *>(item.data()),
                                                          (int64_t)item.size());
    world()->addNodeNow(older);
    frames(2);
    ASSERT_TRUE(older->isSetUp());

    ASSERT_EQ(GameAppTerrainProxy::getCurrentProxy(), nullptr);
    auto *proxy =
        GLES2Object::create<GameAppTerrainProxy>(4, GLKVector2Make(30.0f, 1.0f), 30.0f, GLKVector2Make(1.0f, 1.0f));
    EXPECT_EQ(GameAppTerrainProxy::getCurrentProxy(), proxy);
    {
        std::unique_ptr<GameAppTerrainProxy> second(GLES2Object::create<GameAppTerrainProxy>(
            4, GLKVector2Make(30.0f, 1.0f), 30.0f, GLKVector2Make(1.0f, 1.0f)));
        EXPECT_EQ(GameAppTerrainProxy::getCurrentProxy(), proxy) << "a later proxy is not the current one";
    }
    EXPECT_EQ(GameAppTerrainProxy::getCurrentProxy(), proxy);
    // In the world, so that it draws its cells itself.
    world()->addNodeNow(proxy);
    proxy->rebuildCells();
    ASSERT_FALSE(proxy->getChildren().empty());
    for (GLES2Node *child : proxy->getChildren()) {
        ASSERT_NE(dynamic_cast<GameAppTerrainProxyCell *>(child), nullptr);
        ASSERT_NE(child->getShader(), nullptr);
        EXPECT_EQ(child->getShader()->getShaderId(), GLES2ShaderId::kMultiTextureRGB) << "the older terrain's program";
        EXPECT_EQ(child->getDrawLayer(), -1);
        child->setupOnGLThread();
        child->setFrustumCullingDisabled(true);
    }

    // Looking down at the terrain from above its middle, into a target
    // cleared to magenta.
    constexpr int kSide = 128;
    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(target.isComplete());
    const bool sorted = world()->isSortedDrawEnabled();
    world()->setSortedDrawEnabled(false);
    auto draw = [&](bool editing) {
        renderer()->setEditMode(editing);
        GLES2 *gl = GLES2::getInstance();
        target.bind();
        glViewport(0, 0, kSide, kSide);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glEnable(GL_DEPTH_TEST);
        gl->setProjectionMatrix(GLKMatrix4MakePerspective(1.2f, 1.0f, 1.0f, 1000.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(5.0f, 60.0f, -5.0f, 5.0f, 0.0f, -5.0f, 0, 0, -1));
        gl->loadIdentity(GLES2::MatrixModel);
        proxy->drawGL(renderer(), GLKMatrix4Identity);
        return readPixels(0, 0, kSide, kSide);
    };
    const std::vector<uint8_t> playing = draw(false);
    const std::vector<uint8_t> editing = draw(true);
    renderer()->setEditMode(false);
    world()->setSortedDrawEnabled(sorted);
    WriteTestPicture("older_terrain_proxy.png", playing, kSide, kSide);
    auto covered = [&](const std::vector<uint8_t> &pixels) {
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            n += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255 ? 0 : 1;
        }
        return n;
    };
    // The terrain's 100 x 100 square fills the view from 60 above it.
    EXPECT_EQ(covered(playing), kSide * kSide);
    EXPECT_EQ(covered(editing), 0) << "the proxy draws nothing while editing";

    world()->removeNode(proxy);
    world()->removeNode(older);
    frames(1);
    EXPECT_EQ(GameAppTerrainProxy::getCurrentProxy(), nullptr);
    expectNoGLError();
}

// ---- a whole layout with an edited terrain, saved and opened ----

namespace {

class VtfSectionRoundTrip : public VtfTerrain {
protected:
    void TearDown() override {
        GameAppIF::appSetPause(false);
        if (auto *water = dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(world()->getWaterNode())) {
            water->setWaterTexture("water_texture_00.png");
        }
        VtfTerrain::TearDown();
    }

    // The terrain alone drawn straight down into a 64 x 64 target, as RGBA rows.
    static std::string terrainFrame() {
        GLTestTarget target(64, 64);
        GLES2 *gl = GLES2::GetGLThreadInstance();
        target.bind();
        glClearColor(0, 0, 0, 1);
        glClearStencil(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
        gl->setProjectionMatrix(GLKMatrix4MakeOrtho(-150, 150, -150, 150, 1, 100));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 60, 0, 0, 0, 0, 0, 0, -1));
        gl->loadIdentity(GLES2::MatrixModel);
        terrain()->drawGL(nullptr, GLKMatrix4Identity);
        glFinish();
        std::string rgba;
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                std::vector<uint8_t> p = target.pixel(x, y);
                rgba.append(reinterpret_cast<const char *>(p.data()), p.size());
            }
        }
        return rgba;
    }
};

} // namespace

TEST_F(VtfSectionRoundTrip, AnEditedTerrainSavesAgainByteForByteAndDrawsTheSame) {
    GameAppVTFTerrainNode *t = terrain();
    std::string path;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_03.png", path);
    ASSERT_TRUE(t->loadHeightImage(path.c_str()));
    frames(2);
    t->setEditPoint(GLKVector3Make(-40, 0, 30));
    for (int i = 0; i < 5; i++) {
        t->editHeight(2);
        frames(1);
    }
    t->requestReadBack(false);
    t->setLayerTextures({"R0020451.jpg", "2000.png", "R0016947.jpg"});
    auto *water = dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(world()->getWaterNode());
    ASSERT_NE(water, nullptr);
    ASSERT_TRUE(water->setWaterTexture("water_texture_02.png"));
    frames(2);
    const std::string before = terrainFrame();
    std::set<std::string> colours;
    for (size_t i = 0; i + 4 <= before.size(); i += 4) {
        colours.insert(before.substr(i, 4));
    }
    ASSERT_GT(colours.size(), 16u) << "a drawn, textured terrain";

    std::string first = _scratch / "edited.tpe";
    std::string second = _scratch / "again.tpe";
    ASSERT_TRUE(document()->saveDocument(first.c_str()));
    GameAppIF::appSetPause(true);
    ASSERT_TRUE(document()->loadDocument(first.c_str()));
    ASSERT_TRUE(document()->saveDocument(second.c_str()));
    std::string a, b;
    CFileUtil::ReadFileToString(first.c_str(), a);
    CFileUtil::ReadFileToString(second.c_str(), b);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "saved, opened and saved while paused: the same bytes (" << a.size() << " and "
                        << b.size() << ")";

    GameAppIF::appSetPause(false);
    frames(3);
    ASSERT_NE(terrain(), nullptr);
    ASSERT_TRUE(terrain()->isSetUp());
    std::string layer;
    ASSERT_TRUE(terrain()->getLayerTextureFile(2, layer));
    EXPECT_EQ(layer, "R0016947.jpg");
    water = dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(world()->getWaterNode());
    ASSERT_NE(water, nullptr);
    ASSERT_NE(water->getTextureFileName(), nullptr);
    EXPECT_NE(std::string(water->getTextureFileName()).find("water_texture_02.png"), std::string::npos);
    EXPECT_TRUE(terrainFrame() == before) << "the opened terrain draws as the saved one did";
}

// A terrain without a height image writes no image block and its names at
// 216; one without a node texture writes no names block (and says so), and
// reads back with the default layers; a section read into a world without a
// terrain makes one and fills it.
TEST_F(VtfTerrain, ItemsWithoutImageOrNamesAndAWorldWithoutTerrain) {
    auto word = [](const std::string &s, size_t at) { return CMisc::GetBigEndianInt(s.data() + at); };
    GameAppVTFTerrainNode fresh;
    std::string item;
    ASSERT_TRUE(fresh.archive(item));
    EXPECT_EQ(word(item, 84), 0) << "no image block";
    EXPECT_EQ(word(item, 88), 216) << "names right after the header";
    EXPECT_EQ(word(item, 92), 1024);
    ASSERT_EQ(item.size(), 216u + 1024u);
    EXPECT_EQ(item.substr(216, 16).c_str(), std::string("grass_000308.jpg"));

    GameAppVTFTerrainNode bare;
    bare.setNodeTexture(nullptr);
    std::string nameless;
    LogCapture::Start();
    ASSERT_TRUE(bare.archive(nameless));
    EXPECT_NE(LogCapture::Stop().find("!!Error GameAppVTFTerrainNode::archive : No nodeTexture\n"), std::string::npos);
    EXPECT_EQ(word(nameless, 92), 0) << "no names block";
    EXPECT_EQ(nameless.size(), 216u);
    GameAppVTFTerrainNode reader;
    reader.setLayerTextures({"2000.png", "2000.png", "2000.png"});
    EXPECT_FALSE(reader.unarchive(reinterpret_cast<const uint8_t *>(nameless.data()), (int64_t)nameless.size()))
        << "no height image came out of it";
    for (int layer = 0; layer < 3; layer++) {
        std::string file, expected;
        ASSERT_TRUE(reader.getLayerTextureFile(layer, file)) << layer;
        expected = GameAppVTFTerrainNode::getDefaultTextureFile(layer);
        EXPECT_EQ(file, expected.substr(expected.find_last_of('/') + 1)) << "default layer " << layer;
    }

    // The facade's terrain raised, its section read into a world that has none.
    std::string heights;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_02.png", heights);
    ASSERT_TRUE(terrain()->loadHeightImage(heights.c_str()));
    frames(2);
    std::string section;
    ASSERT_TRUE(GameAppVTFTerrainNode::archiveVTFTerrainSection(world(), section));
    GameAppBPWorld other;
    other.initialize();
    ASSERT_EQ(other.getTerrainNode(), nullptr);
    EXPECT_TRUE(GameAppVTFTerrainNode::unarchiveVTFTerrainSection(
        &other, reinterpret_cast<const uint8_t *>(section.data()), (int64_t)section.size()));
    auto *made = dynamic_cast<GameAppVTFTerrainNode *>(other.getTerrainNode());
    ASSERT_NE(made, nullptr) << "a terrain made for the section";
    for (float x : {-120.0f, 0.0f, 130.0f}) {
        float expected = 0.0f, got = 0.0f;
        ASSERT_TRUE(terrain()->getHeightAt(&expected, x, 20.0f));
        ASSERT_TRUE(made->getHeightAt(&got, x, 20.0f)) << x;
        EXPECT_EQ(got, expected) << "filled from the item at x " << x;
    }
}

// ---- the presets on both kinds of terrain ----

namespace {

using TerrainPresets = VtfTerrain;

// A child that notes the layer heights in force while its parent draws.
class BoundaryProbe : public GLES2Node {
public:
    BoundaryProbe() : GLES2Node(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f) {}
    void drawGL(GLES2Renderer *, GLKMatrix4) override {
        GLES2::GetGLThreadInstance()->getMultiTextureHeightBoundary(seen);
        drawn = true;
    }
    float seen[4] = {0, 0, 0, 0};
    bool drawn = false;
};

} // namespace

TEST_F(TerrainPresets, EachKindOfTerrainGetsItsProgramAndAScaledTerrainItsHeights) {
    GameAppTerrainNode::applyTerrainPresetToSurface(terrain());
    ASSERT_NE(terrain()->getShader(), nullptr);
    EXPECT_EQ(terrain()->getShader()->getShaderId(), GLES2ShaderId::kVertexTexture) << "the editable terrain";
    terrain()->setDefaultLayerTextures();

    std::string item = trrnItem();
    auto *older = GLES2Object::create<GameAppTerrainNode>(reinterpret_cast<const uint8_t *>(item.data()),
                                                          (int64_t)item.size());
    world()->addNodeNow(older);
    frames(2);
    ASSERT_TRUE(older->isSetUp());
    GameAppTerrainNode::applyTerrainPresetToSurface(older);
    ASSERT_NE(older->getShader(), nullptr);
    EXPECT_EQ(older->getShader()->getShaderId(), GLES2ShaderId::kMultiTextureRGB) << "the older terrain";

    // Scale 2: the layer heights of the preset (1, 3, 10, band 0.5) halve
    // while it draws, the band stays, and the heights before come back.
    auto *probe = new BoundaryProbe();
    ASSERT_TRUE(older->addChild(probe));
    older->setScale(2.0f);
    renderer()->setEditMode(true);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    gl->setMultiTextureHeightBoundary(7, 8, 9, 0.25f);
    // The game world draws its nodes sorted; here the parent draws its child.
    const bool sorted = world()->isSortedDrawEnabled();
    world()->setSortedDrawEnabled(false);
    older->setAlwaysDrawn(true);
    older->drawGL(renderer(), GLKMatrix4Identity);
    world()->setSortedDrawEnabled(sorted);
    ASSERT_TRUE(probe->drawn);
    const float expected[4] = {0.5f, 1.5f, 5.0f, 0.5f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(probe->seen[i], expected[i]) << i;
    }
    float after[4];
    gl->getMultiTextureHeightBoundary(after);
    EXPECT_EQ(after[0], 7.0f);
    EXPECT_EQ(after[3], 0.25f);
    renderer()->setEditMode(false);
    world()->removeNode(older);
    frames(1);
}

namespace {

int gTerrainEvents = 0;
int countTerrainEvent(unsigned int code, GLES2Node *, void *) {
    if (code == 4) {
        gTerrainEvents++;
    }
    return 0;
}

} // namespace

// Selection tells the shell once; a terrain standing at or above y 0 has base
// level 0 and leaves the layer heights alone; a mode request run before the
// set-up does nothing; in mode 1 the pinch scales the node itself.
TEST_F(VtfTerrain, SelectionBaseLevelModeBeforeSetUpAndScaling) {
    GameAppVTFTerrainNode *t = terrain();
    t->deselect();
    gTerrainEvents = 0;
    GameAppIF::appSetEventCallback(countTerrainEvent);
    t->setSelectable(true);
    t->select();
    t->select();
    EXPECT_EQ(gTerrainEvents, 1) << "selected twice, told once";
    t->deselect();
    t->deselect();
    EXPECT_EQ(gTerrainEvents, 2) << "deselected twice, told once";
    EXPECT_EQ(t->getEditMode(), 0);
    GameAppIF::appSetEventCallback(nullptr);
    t->setSelectable(false);

    GameAppVTFTerrainNode raised(10, 10, GLKVector3Make(0, 5, 0), GLKVector3Make(100, 20, 100),
                                 GLKVector2Make(1, 1));
    EXPECT_EQ(raised.getBaseLevel(), 0.0f);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    ASSERT_TRUE(gl->setCurrentShaderId(GLES2ShaderId::kVertexTexture));
    gl->setMultiTextureHeightBoundary(7, 8, 9, 0.25f);
    raised.setTerrainUniforms(renderer());
    float boundary[4];
    gl->getMultiTextureHeightBoundary(boundary);
    EXPECT_EQ(boundary[0], 7.0f) << "no layer heights from a terrain without base level";
    EXPECT_EQ(boundary[3], 0.25f);
    t->setTerrainUniforms(renderer());
    gl->getMultiTextureHeightBoundary(boundary);
    EXPECT_FLOAT_EQ(boundary[0], 0.2f * 50.0f + 0.05f) << "the default terrain sets them";
    t->resetTerrainUniforms();

    GameAppVTFTerrainNode::EditCommand mode;
    mode.type = GameAppVTFTerrainNode::kCommandEditMode;
    mode.argument = 2;
    EXPECT_FALSE(raised.runEditMode(mode));
    EXPECT_EQ(raised.getEditMode(), 0) << "consumed without effect";

    renderer()->setEditMode(true);
    t->setEditMode(1);
    frames(1);
    ASSERT_EQ(t->getEditMode(), 1);
    const float radius = t->getBrushRadius();
    const float scale = t->getScale();
    t->scaleBy(0.5f);
    EXPECT_NE(t->getScale(), scale) << "mode 1 scales the node";
    EXPECT_EQ(t->getBrushRadius(), radius);
    t->setScale(scale);
    t->setEditMode(0);
    frames(1);
    renderer()->setEditMode(false);
}

// The brush ring: in mode 2 program 7 draws the mode colour on a circle of
// half the brush radius around the edit point (the square a stroke paints
// is the brush radius wide), and nothing of it elsewhere.
TEST_F(VtfTerrain, VtfDisplacementDrawsTheBrushRing) {
    GameAppVTFTerrainNode *t = terrain();
    renderer()->setEditMode(true);
    t->setEditPoint(GLKVector3Make(0, 0, 0));
    t->setHeightStep(10.0f / 255.0f);
    ASSERT_EQ(t->getBrushRadius(), 15.5f);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    const float half = 20.0f;
    auto draw = [&]() {
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClearStencil(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
        gl->setProjectionMatrix(GLKMatrix4MakeOrtho(-half, half, -half, half, 1, 100));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 60, 0, 0, 0, 0, 0, 0, -1));
        gl->loadIdentity(GLES2::MatrixModel);
        t->setAlwaysDrawn(true);
        t->drawGL(renderer(), GLKMatrix4Identity);
        t->setAlwaysDrawn(false);
        glFinish();
    };
    // Screen right is +x, screen up is -z.
    auto at = [&](float x, float z) {
        return _target->pixel((int)((x + half) / (2 * half) * kWidth), (int)((half - z) / (2 * half) * kHeight));
    };
    struct Point {
        const char *name;
        float x, z;
        bool ring;
    } points[] = {
        {"on the ring", 7.75f * 0.8660254f, 7.75f * 0.5f, true},
        {"on the ring, other side", -7.75f * 0.8660254f, -7.75f * 0.5f, true},
        {"inside", 2.5f, 2.5f, false},
        {"outside", 12.5f, 2.5f, false},
    };
    t->setEditMode(1);
    frames(1);
    draw();
    std::vector<std::vector<uint8_t>> plain;
    for (const Point &p : points) {
        plain.push_back(at(p.x, p.z));
    }
    t->setEditMode(2);
    frames(1);
    ASSERT_EQ(t->getEditMode(), 2);
    draw();
    writeTargetPicture(*_target, kWidth, kHeight, "terrain_brush_ring.png");
    for (size_t i = 0; i < std::size(points); i++) {
        const Point &p = points[i];
        std::vector<uint8_t> now = at(p.x, p.z);
        if (p.ring) {
            EXPECT_LT(now[0], 40) << p.name;
            EXPECT_GT(now[1], 200) << p.name;
            EXPECT_LT(now[2], 40) << p.name;
        } else {
            EXPECT_EQ(now, plain[i]) << p.name;
        }
    }
    t->setHeightStep(5.5f / 255.0f);
    t->setEditMode(0);
    frames(1);
    renderer()->setEditMode(false);
}

// Ground that shows no grid line, marker ring nor tube cut is drawn by a
// program that leaves them out: it must draw the very pixels the whole
// program draws. A marker ring far off the picture makes the whole program
// draw the same view.
TEST_F(VtfTerrain, ThePlainGroundProgramDrawsWhatTheWholeOneDraws) {
    GameAppVTFTerrainNode *t = terrain();
    std::string path;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_02.png", path);
    ASSERT_TRUE(t->loadHeightImage(path.c_str()));
    frames(2);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    auto draw = [&](float markerRadius) {
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
        gl->setProjectionMatrix(GLKMatrix4MakePerspective(1.0f, (float)kWidth / (float)kHeight, 1.0f, 1000.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 90, 160, 0, 0, 0, 0, 1, 0));
        gl->loadIdentity(GLES2::MatrixModel);
        gl->setEditMarker(5000.0f, 0.0f, 5000.0f, 1.0f, 0.0f, 0.0f, 1.0f, markerRadius, 1.0f);
        t->setAlwaysDrawn(true);
        t->drawGL(renderer(), GLKMatrix4Identity);
        t->setAlwaysDrawn(false);
        gl->setEditMarker(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        glFinish();
        std::vector<std::vector<uint8_t>> pixels;
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) pixels.push_back(_target->pixel(x, y));
        }
        return pixels;
    };
    renderer()->setEditMode(false);
    t->setEditMode(0);
    frames(1);
    const auto plain = draw(0.0f);
    writeTargetPicture(*_target, kWidth, kHeight, "terrain_plain_program.png");
    const auto whole = draw(10.0f);
    int ground = 0;
    int differing = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        ground += plain[i][0] + plain[i][1] + plain[i][2] > 0 ? 1 : 0;
        differing += plain[i] != whole[i] ? 1 : 0;
    }
    EXPECT_GT(ground, kWidth * kHeight / 4) << "the ground fills much of the picture";
    EXPECT_EQ(differing, 0) << "pixels the two programs draw differently";
}

namespace {

using TerrainStrokeReadback = VtfTerrain;

} // namespace

// A drag paints strokes into the edit buffer; the heights the queries answer
// stay those of the old image until the read-back queued at the drag's end ran.
TEST_F(TerrainStrokeReadback, HeightsFollowADragOnlyAfterItsReadBack) {
    GameAppVTFTerrainNode *t = terrain();
    std::string flat = writeHeightPng(_scratch, "flat.png", 256, [](int, int) { return 51; });
    ASSERT_TRUE(t->loadHeightImage(flat.c_str()));
    frames(2);
    renderer()->setEditMode(true);
    t->setEditMode(2);
    frames(1);
    ASSERT_EQ(t->getEditMode(), 2);

    t->dragBegin(renderer(), GLKVector3Make(20, 0, -20));
    EXPECT_FALSE(t->isEditedByDrag());
    GLKVector3 from = GLKVector3Make(20, 0, -20);
    for (int i = 0; i < 10; i++) {
        GLKVector3 to = GLKVector3Make(20.0f + 0.1f * (float)((i % 2) * 2 - 1), 0, -20);
        t->dragMove(renderer(), from, to);
        from = to;
        frames(1);
    }
    EXPECT_TRUE(t->isEditedByDrag());
    // x 20, z -20: column and picture row 128 + 20 / 300 x 256 = 145.
    EXPECT_GT(readEditBuffer().at(145, 145), 51) << "the strokes reached the edit buffer";
    t->dragEnd(renderer(), from);
    float h = -1.0f;
    ASSERT_TRUE(t->getHeightAt(&h, 20.0f, -20.0f));
    EXPECT_NEAR(h, 0.0f, 1e-4f) << "the old image until the read-back ran";
    frames(2);
    ASSERT_TRUE(t->getHeightAt(&h, 20.0f, -20.0f));
    EXPECT_GT(h, 0.5f) << "the painted heights after it";

    t->setEditMode(0);
    frames(1);
    renderer()->setEditMode(false);
}

// ---- tunnels cut the terrain ----

namespace {

// A straight piece under a raised quadrant: the ground at x -75 is -10 for
// z < 0 and about 15 beyond, so the piece runs from the low ground into the
// cliff and the tunnel fitted to it opens just before the cliff.
class TunnelCut : public VtfTerrain {
protected:
    void SetUp() override {
        VtfTerrain::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string path = writeHeightPng(_scratch, "quadrants.png", 256, [](int column, int row) {
            bool right = column >= 128;
            bool top = row < 128;
            return top ? (right ? 255 : 128) : (right ? 51 : 0);
        });
        ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
        frames(2);
        _piece = GameAppTrackNode::createLineTrackNode(GLKVector3Make(-75, -9, -100), GLKVector3Make(-75, -9, 140));
        ASSERT_NE(_piece, nullptr);
        world()->addNodeNow(_piece);
        frames(2);
        _piece->fitTunnelsToTerrain();
        ASSERT_TRUE(_piece->hasTunnels());
        renderer()->setEditMode(false);
        renderer()->setAutoRotate(false);
    }

    void TearDown() override {
        if (_piece != nullptr) {
            world()->removeNode(_piece);
            frames(1);
        }
        VtfTerrain::TearDown();
    }

    // Two frames seen from in front of the mouth, looking into the cliff.
    void drawFrames(GLKVector3 eye = GLKVector3Make(-75, 14, -45), GLKVector3 direction = GLKVector3Make(0, -10, 45)) {
        for (int i = 0; i < 2; i++) {
            GLES2RendererCamera camera = renderer()->getCamera();
            camera.eye = eye;
            camera.direction = GLKVector3Normalize(direction);
            camera.up = GLKVector3Make(0, 1, 0);
            frameAfter(0.02);
            renderer()->setCamera(camera);
            _target->bind();
            GameAppIF::appDrawGL();
        }
    }

    // Where a world point lies in the last frame: the hole mask keeps the
    // frame's projection and view. Answers (u, v) in 0..1.
    static GLKVector2 screenPoint(GLKVector3 p) {
        GLKMatrix4 projectionView;
        terrain()->getHoleMaskFrameBuffer()->getProjectionViewMatrix(projectionView);
        GLKVector4 c = GLKMatrix4MultiplyVector4(projectionView, GLKVector4Make(p.x, p.y, p.z, 1));
        return GLKVector2Make(c.x / c.w * 0.5f + 0.5f, c.y / c.w * 0.5f + 0.5f);
    }

    std::vector<uint8_t> pixelAt(GLKVector3 p) const {
        GLKVector2 s = screenPoint(p);
        return _target->pixel((int)(s.x * _viewWidth), (int)(s.y * _viewHeight));
    }

    static float holeMaskAt(GLKVector3 p) {
        CGLESFrameBuffer *mask = terrain()->getHoleMaskFrameBuffer();
        GLKVector2 s = screenPoint(p);
        float texel[4] = {0, 0, 0, 0};
        CGLESSaveRestoreFrameBuffer scope(mask);
        glReadPixels((int)(s.x * mask->getWidth()), (int)(s.y * mask->getHeight()), 1, 1, GL_RGBA, GL_FLOAT, texel);
        return texel[0];
    }

    static void writeMask(const char *name) {
        CGLESFrameBuffer *mask = terrain()->getHoleMaskFrameBuffer();
        int w = mask->getWidth(), h = mask->getHeight();
        std::vector<float> f((size_t)w * h * 4);
        {
            CGLESSaveRestoreFrameBuffer scope(mask);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, f.data());
        }
        std::string rgba;
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) {
                unsigned char v = (unsigned char)(std::min(std::max(f[((size_t)y * w + x) * 4], 0.0f), 1.0f) * 255);
                rgba += (char)v; rgba += (char)v; rgba += (char)v; rgba += (char)255;
            }
        }
        std::string png;
        PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(), w, h, 4, png);
        std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
        CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
    }

    GameAppTrackNode *_piece = nullptr;
};

int colourDistance(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int d = 0;
    for (int i = 0; i < 3; i++) {
        d += std::abs((int)a[i] - (int)b[i]);
    }
    return d;
}

} // namespace

// For an eye outside the tubes the debug views show the mask.
TEST_F(TunnelCut, TheWorldRecordsTunnelMouthsInTheHoleMask) {
    const GLKVector3 mouth = GLKVector3Make(-75, 4, -1);
    const GLKVector3 hillside = GLKVector3Make(-60, 10, 5);
    const GLKVector3 lowGround = GLKVector3Make(-75, -10, -15);
    renderer()->setRenderFlag(GLES2RenderFlag::kDebugViews, true);
    drawFrames();
    writeMask("mask_tunnel.png");
    writePicture("mask_tunnel_frame.png");
    EXPECT_LT(holeMaskAt(mouth), 0.999f) << "the mouth is recorded";
    EXPECT_GE(holeMaskAt(hillside), 0.999f) << "the hill beside it is not";
    EXPECT_GE(holeMaskAt(lowGround), 0.999f) << "nor the ground in front";
    // Without the tunnel the mask stays empty.
    _piece->setTunnelType(0);
    ASSERT_FALSE(_piece->hasTunnels());
    drawFrames();
    writeMask("mask_none.png");
    EXPECT_GE(holeMaskAt(mouth), 0.999f);
    renderer()->setRenderFlag(GLES2RenderFlag::kDebugViews, false);
}

// The mask is drawn only while something reads it: the ground, for an eye
// inside a tube, or the debug views. For an eye outside every tube without
// them it keeps what it held, and the frame shades none of it.
TEST_F(TunnelCut, TheHoleMaskIsDrawnOnlyWhileSomethingReadsIt) {
    struct Case {
        const char *name;
        GLKVector3 eye;
        GLKVector3 direction;
        bool debugViews;
        bool drawn;
    };
    const Case cases[] = {
        {"outside", GLKVector3Make(-75, 14, -45), GLKVector3Make(0, -10, 45), false, false},
        {"outside, debug views", GLKVector3Make(-75, 14, -45), GLKVector3Make(0, -10, 45), true, true},
        {"in the tube", GLKVector3Make(-75, 4, 20), GLKVector3Make(0, 0, 1), false, true},
    };
    CGLESFrameBuffer *mask = terrain()->getHoleMaskFrameBuffer();
    ASSERT_NE(mask, nullptr);
    // A value the pass never writes: it clears to 1 and writes depths.
    const float kUntouched = 0.25f;
    auto maskTexels = [&]() {
        std::vector<float> texels((size_t)mask->getWidth() * mask->getHeight() * 4);
        CGLESSaveRestoreFrameBuffer scope(mask);
        glReadPixels(0, 0, mask->getWidth(), mask->getHeight(), GL_RGBA, GL_FLOAT, texels.data());
        return texels;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        renderer()->setRenderFlag(GLES2RenderFlag::kDebugViews, c.debugViews);
        drawFrames(c.eye, c.direction);
        {
            CGLESSaveRestoreFrameBuffer scope(mask);
            glClearColor(kUntouched, kUntouched, kUntouched, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        drawFrames(c.eye, c.direction);
        int untouched = 0;
        const std::vector<float> texels = maskTexels();
        for (size_t i = 0; i < texels.size(); i += 4) {
            untouched += texels[i] == kUntouched ? 1 : 0;
        }
        EXPECT_EQ(untouched, c.drawn ? 0 : mask->getWidth() * mask->getHeight()) << "texels left untouched";
        // Its camera is the frame's either way.
        GLKMatrix4 kept = GLKMatrix4Identity;
        mask->getProjectionViewMatrix(kept);
        GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
        ASSERT_TRUE(renderer()->getProjectionMatrix(renderer()->getCamera(), projection));
        renderer()->getViewMatrix(renderer()->getCamera(), view);
        const GLKMatrix4 frame = GLKMatrix4Multiply(projection, view);
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(kept.m[i], frame.m[i], 1e-4f * (1.0f + std::fabs(frame.m[i]))) << "element " << i;
        }
    }
    renderer()->setRenderFlag(GLES2RenderFlag::kDebugViews, false);
}

// The very first frame whose eye is inside a tube, after frames seen from
// outside (the mask left undrawn then), draws the mask through that frame's
// camera and lets the ground read it: the ground is cut from that frame on,
// not a frame late.
TEST_F(TunnelCut, TheFirstFrameInsideATubeHasItsMask) {
    const GLKVector3 insideEye = GLKVector3Make(-75, 4, 20), insideDirection = GLKVector3Make(0, 0, 1);
    CGLESFrameBuffer *mask = terrain()->getHoleMaskFrameBuffer();
    ASSERT_NE(mask, nullptr);
    auto maskAtMiddle = [&] {
        float texel[4] = {0, 0, 0, 0};
        CGLESSaveRestoreFrameBuffer scope(mask);
        glReadPixels(mask->getWidth() / 2, mask->getHeight() / 2, 1, 1, GL_RGBA, GL_FLOAT, texel);
        return texel[0];
    };
    drawFrames();
    ASSERT_FALSE(terrain()->hasTubeInsideInMask());
    // A mark the pass never writes (it clears to 1 and writes depths).
    {
        CGLESSaveRestoreFrameBuffer scope(mask);
        glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // One frame from inside.
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = insideEye;
    camera.direction = GLKVector3Normalize(insideDirection);
    camera.up = GLKVector3Make(0, 1, 0);
    frameAfter(0.02);
    renderer()->setCamera(camera);
    _target->bind();
    GameAppIF::appDrawGL();
    EXPECT_TRUE(terrain()->hasTubeInsideInMask()) << "the ground reads the mask in the first frame inside";
    const float drawn = maskAtMiddle();
    EXPECT_LT(drawn, 0.999f) << "the ray runs inside the tube";
    EXPECT_NE(drawn, 0.25f) << "the mask was drawn in that frame";
    GLKMatrix4 kept = GLKMatrix4Identity, projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
    mask->getProjectionViewMatrix(kept);
    ASSERT_TRUE(renderer()->getProjectionMatrix(renderer()->getCamera(), projection));
    renderer()->getViewMatrix(renderer()->getCamera(), view);
    const GLKMatrix4 frame = GLKMatrix4Multiply(projection, view);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(kept.m[i], frame.m[i], 1e-4f * (1.0f + std::fabs(frame.m[i]))) << "element " << i;
    }
}

// For an eye inside the tube the mask holds how far the rays run inside it,
// and the ground is drawn leaving that out; for an eye outside it holds the
// mouths, and the ground is drawn as before.
TEST_F(TunnelCut, TheHoleMaskHoldsTheTubesInsideOnlyForAnEyeInIt) {
    struct Case {
        const char *name;
        GLKVector3 eye;
        GLKVector3 direction;
        bool inside;
    };
    const Case cases[] = {{"in front of the mouth", GLKVector3Make(-75, 14, -45), GLKVector3Make(0, -10, 45), false},
                          {"in the tube, under the cliff", GLKVector3Make(-75, 4, 20), GLKVector3Make(0, 0, 1), true},
                          {"above the tube", GLKVector3Make(-75, 30, 20), GLKVector3Make(0, 0, 1), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawFrames(c.eye, c.direction);
        CGLESFrameBuffer *mask = terrain()->getHoleMaskFrameBuffer();
        float texel[4] = {0, 0, 0, 0};
        {
            CGLESSaveRestoreFrameBuffer scope(mask);
            glReadPixels(mask->getWidth() / 2, mask->getHeight() / 2, 1, 1, GL_RGBA, GL_FLOAT, texel);
        }
        EXPECT_EQ(terrain()->hasTubeInsideInMask() && texel[0] < 0.999f, c.inside) << "mask " << texel[0];
    }
}

TEST_F(TunnelCut, VtfDisplacementTunnelMouthShowsItsInside) {
    const GLKVector3 mouth = GLKVector3Make(-75, 4, -1);
    const GLKVector3 hillside = GLKVector3Make(-55, 12, 10);
    drawFrames();
    writePicture("terrain_tunnel_mouth.png");
    const std::vector<uint8_t> mouthWithTunnel = pixelAt(mouth);
    const std::vector<uint8_t> hillWithTunnel = pixelAt(hillside);
    _piece->setTunnelType(0);
    drawFrames();
    writePicture("terrain_tunnel_mouth_none.png");
    const std::vector<uint8_t> mouthWithout = pixelAt(mouth);
    const std::vector<uint8_t> hillWithout = pixelAt(hillside);
    EXPECT_GT(colourDistance(mouthWithTunnel, mouthWithout), 60) << "the cliff is open at the mouth";
    EXPECT_LE(colourDistance(hillWithTunnel, hillWithout), 6) << "and closed beside it";
}

// The fragments a whole frame shades, counted by GL.
static GLuint64 fragmentsOfAFrame(const std::function<void()> &drawFrame) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    drawFrame();
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 fragments = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &fragments);
    glDeleteQueries(1, &query);
    return fragments;
}

// Ground with a tunnel opening is shaded once a frame, as ground without
// one is: what the ground adds to a frame (the frame less the same frame with
// the ground hidden) grows hardly at all with the tunnel, seen into the mouth
// or down on the whole tunnel.
TEST_F(TunnelCut, GroundWithAnOpeningIsShadedOnce) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count fragments with";
    }
    struct Case {
        const char *name;
        GLKVector3 eye;
        GLKVector3 direction;
    };
    const Case cases[] = {{"into the mouth", GLKVector3Make(-75, 14, -45), GLKVector3Make(0, -10, 45)},
                          {"down on the tunnel", GLKVector3Make(-75, 120, -60), GLKVector3Make(0, -100, 80)}};
    const int fitted = _piece->getTunnelType();
    auto fragments = [&](const Case &c, bool groundShown) {
        terrain()->setVisible(groundShown);
        drawFrames(c.eye, c.direction);
        const GLuint64 counted = fragmentsOfAFrame([&] { drawFrames(c.eye, c.direction); });
        terrain()->setVisible(true);
        return (double)counted;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double ground[2] = {0, 0};
        for (int withTunnel = 0; withTunnel < 2; withTunnel++) {
            _piece->setTunnelType(withTunnel != 0 ? fitted : 0);
            ground[withTunnel] = fragments(c, true) - fragments(c, false);
        }
        ASSERT_GT(ground[0], 0.0);
        EXPECT_LT(ground[1], ground[0] * 1.2) << ground[1] << " against " << ground[0];
    }
}

// Seen from above, the ground fills the whole picture but the tunnel's
// opening: the sky is drawn only within the bounds of the mouths, and not
// at all without a tunnel.
TEST_F(TunnelCut, TheSkyIsDrawnOnlyWhereAnOpeningCanShowIt) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count fragments with";
    }
    const GLKVector3 eye = GLKVector3Make(-75, 50, 40);
    const GLKVector3 direction = GLKVector3Make(0, -100, 10);
    struct Case {
        const char *name;
        int tunnelType;
        double mostFragments;
    };
    const double pixels = (double)_viewWidth * (double)_viewHeight;
    const Case cases[] = {{"with a tunnel", _piece->getTunnelType(), pixels / 4}, {"without one", 0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _piece->setTunnelType(c.tunnelType);
        drawFrames(eye, direction);
        CGLESFrameBuffer target(_viewWidth, _viewHeight, 0, true);
        CGLESSaveRestoreFrameBuffer scope(&target);
        GLES2 *gl = GLES2::getInstance();
        const GLES2RendererCamera camera = renderer()->getCamera();
        GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
        ASSERT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        gl->setProjectionMatrix(projection);
        gl->setViewMatrix(view);
        ASSERT_TRUE(terrain()->isDrawnWhole());
        ASSERT_TRUE(terrain()->coversView(GLKMatrix4Multiply(projection, view)));
        ASSERT_TRUE(world()->isViewFilledByGround());
        const GLuint64 fragments = fragmentsOfAFrame([] { world()->drawSkyWhereItShows(); });
        EXPECT_LE((double)fragments, c.mostFragments) << fragments << " of " << pixels;
    }
}

// The shadow pass draws no sky, and a deleted tunnel piece is not looked
// at again: with the ground filling the picture, neither draws a fragment.
TEST_F(TunnelCut, NoSkyInTheShadowPassNorThroughADeletedTunnel) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count fragments with";
    }
    const GLKVector3 eye = GLKVector3Make(-75, 50, 40);
    const GLKVector3 direction = GLKVector3Make(0, -100, 10);
    GLES2 *gl = GLES2::getInstance();
    if (GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth) == nullptr) {
        GLES2ShaderManager::getInstance()->loadShaders({GLES2ShaderId::kShadowDepth});
    }
    struct Case {
        const char *name;
        bool shadowPass;
        bool pieceDeleted;
    };
    const Case cases[] = {{"in the shadow pass", true, false}, {"after the piece is deleted", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawFrames(eye, direction);
        if (c.pieceDeleted) {
            ASSERT_TRUE(world()->deleteNode(_piece));
            _piece = nullptr;
        }
        CGLESFrameBuffer target(_viewWidth, _viewHeight, 0, true);
        CGLESSaveRestoreFrameBuffer scope(&target);
        const GLES2ShaderId shader = gl->getCurrentShaderId();
        const GLES2RendererCamera camera = renderer()->getCamera();
        GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
        ASSERT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        if (c.shadowPass) {
            ASSERT_TRUE(gl->setCurrentShaderId(GLES2ShaderId::kShadowDepth));
        }
        gl->setProjectionMatrix(projection);
        gl->setViewMatrix(view);
        const GLuint64 fragments = fragmentsOfAFrame([] { world()->drawSkyWhereItShows(); });
        gl->setCurrentShaderId(shader);
        EXPECT_EQ(fragments, 0u);
    }
}

// The sky's bound from the tunnel mouths: each mouth in view adds its part
// of the picture, one partly off the picture adds the part within it, one
// off it adds nothing, and a mouth reaching behind the eye adds the part of
// it beyond the near plane (the eye in one mouth sees that mouth's far side
// from the picture's top to its bottom).
TEST_F(TunnelCut, TheMouthsBoundTheSky) {
    drawFrames();
    const GLKVector3 mouth = GLKVector3Make(-75, 4, -1);
    const GLKVector3 eye = GLKVector3Make(-75, 14, -45);
    const GLKVector3 look = GLKVector3Make(0, -10, 45);
    auto projectionView = [&](GLKVector3 from, GLKVector3 direction) {
        GLES2RendererCamera camera = renderer()->getCamera();
        camera.eye = from;
        camera.direction = GLKVector3Normalize(direction);
        camera.up = GLKVector3Make(0, 1, 0);
        GLKMatrix4 projection = GLKMatrix4Identity, view = GLKMatrix4Identity;
        EXPECT_TRUE(renderer()->getProjectionMatrix(camera, projection));
        renderer()->getViewMatrix(camera, view);
        return GLKMatrix4Multiply(projection, view);
    };
    auto screenX = [&](GLKVector3 from) {
        const GLKVector4 c = GLKMatrix4MultiplyVector4(projectionView(from, look), GLKVector4MakeWithVector3(mouth, 1));
        return c.x / c.w * 0.5f + 0.5f;
    };
    // The eye moved sideways until the near mouth's middle is at the left edge.
    const float perUnit = screenX(eye) - screenX(GLKVector3Add(eye, GLKVector3Make(1, 0, 0)));
    const float shift = screenX(eye) / perUnit;
    enum class Bound { inside, clamped, empty, unknown };
    struct Case {
        const char *name;
        GLKVector3 eye, direction;
        Bound bound;
    };
    const Case cases[] = {
        {"mouths in view", eye, look, Bound::inside},
        {"near mouth across the left edge", GLKVector3Add(eye, GLKVector3Make(shift, 0, 0)), look, Bound::clamped},
        {"mouths off the picture", eye, GLKVector3Make(1, 0, 0.5f), Bound::empty},
        {"eye in the mouth, looking across", mouth, GLKVector3Make(1, 0, 0), Bound::clamped},
    };
    for (const Case &c : cases) {
        GLKVector4 rect = GLKVector4Make(1, 1, 0, 0);
        Bound bound = Bound::unknown;
        if (world()->addTunnelMouthsToScreenRect(projectionView(c.eye, c.direction), rect)) {
            if (!(rect.x < rect.z && rect.y < rect.w)) {
                bound = Bound::empty;
            } else if (rect.x > 0 && rect.y > 0 && rect.z < 1 && rect.w < 1) {
                bound = Bound::inside;
            } else {
                bound = Bound::clamped;
            }
        }
        EXPECT_EQ(bound, c.bound) << c.name << ": " << rect.x << " " << rect.y << " " << rect.z << " " << rect.w;
    }
}

// The far end of the tunnel lies under the hill: the ground in front of
// that mouth stays closed, seen from above it.
TEST_F(TunnelCut, AMouthUnderTheGroundLeavesTheGroundClosed) {
    const GLKVector3 eye = GLKVector3Make(-75, 70, 90);
    const GLKVector3 direction = GLKVector3Make(0, -55, 50);
    const GLKVector3 overTheEnd = GLKVector3Make(-75, 15, 140);
    drawFrames(eye, direction);
    writePicture("terrain_tunnel_buried_end.png");
    const std::vector<uint8_t> withTunnel = pixelAt(overTheEnd);
    _piece->setTunnelType(0);
    drawFrames(eye, direction);
    EXPECT_LE(colourDistance(withTunnel, pixelAt(overTheEnd)), 6);
}

// A terrain read with cells far narrower than anything on it (the tunnel's
// piece, the water's cells) sets up its ground beside the tunnel, and the
// water over it finds no ground under any cell.
TEST_F(TunnelCut, VeryNarrowCellsSetUpTheirGroundBesideATunnel) {
    GameAppVTFTerrainNode *t = terrain();
    t->clearArchiveCache();
    std::string item;
    ASSERT_TRUE(t->archive(item));
    struct Case {
        const char *name;
        size_t at;
    };
    const Case cases[] = {{"width", 40}, {"depth", 48}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string narrow = item;
        CMisc::PutBigEndianFloat(reinterpret_cast<uint8_t *>(narrow.data()) + c.at, 1e-30f);
        ASSERT_TRUE(t->unarchive(reinterpret_cast<const uint8_t *>(narrow.data()), (int64_t)narrow.size()));
        frames(2);
        EXPECT_NE(t->getBPObject(), nullptr);
        std::vector<uint8_t> open;
        ASSERT_TRUE(t->getGroundBelowLevelCells(5.0f, GLKVector4Make(-100, -100, 100, 100), 8, 8, open));
        EXPECT_EQ(open, std::vector<uint8_t>(64, 1));
    }
    ASSERT_TRUE(t->unarchive(reinterpret_cast<const uint8_t *>(item.data()), (int64_t)item.size()));
    frames(2);
}

// A toy hill with steep sides and a flat top; a straight line runs through
// it, in at one mouth and out at the other.
TEST_F(VtfTerrain, PictureOfATrackRunningIntoAHillTunnel) {
    std::string path = writeHeightPng(_scratch, "hill.png", 256, [](int column, int row) {
        float x = -150.0f + 300.0f * ((float)column + 0.5f) / 256.0f;
        float z = 150.0f - 300.0f * ((float)row + 0.5f) / 256.0f;
        float r = std::sqrt(x * x + z * z);
        float t = std::min(std::max((60.0f - r) / 15.0f, 0.0f), 1.0f);
        return 51 + (int)(200.0f * t * t * (3.0f - 2.0f * t));
    });
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frames(2);
    GameAppTrackNode *piece =
        GameAppTrackNode::createLineTrackNode(GLKVector3Make(-140, 1, 0), GLKVector3Make(140, 1, 0));
    ASSERT_NE(piece, nullptr);
    world()->addNodeNow(piece);
    frames(2);
    piece->fitTunnelsToTerrain();
    ASSERT_TRUE(piece->hasTunnels());
    renderer()->setEditMode(false);
    renderer()->setAutoRotate(false);
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(-120, 28, 45);
    camera.direction = GLKVector3Normalize(GLKVector3Make(62, -24, -45));
    camera.up = GLKVector3Make(0, 1, 0);
    renderer()->setCamera(camera);
    for (int i = 0; i < 2; i++) {
        frameAfter(0.02);
        renderer()->setCamera(camera);
        _target->bind();
        GameAppIF::appDrawGL();
    }
    writePicture("terrain_track_into_hill_tunnel.png");
    world()->removeNode(piece);
    frames(1);
}

// The stencil pass draws (the tunnel's tubes and mouths) only while a
// tunnel opening is there to mark; without one it draws nothing and the
// terrain draws itself plain.
TEST_F(TunnelCut, TheStencilPassDrawsOnlyForTunnelOpenings) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count vertices with";
    }
    struct Case {
        const char *name;
        int tunnelType;
        bool drawsVertices;
        bool opensTheTerrain;
    };
    const int fitted = _piece->getTunnelType();
    const Case cases[] = {{"with a tunnel", fitted, true, true}, {"without one", 0, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _piece->setTunnelType(c.tunnelType);
        drawFrames();
        GLuint query = 0;
        glGenQueries(1, &query);
        _target->bind();
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        renderer()->drawStencilPass(world(), nullptr);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        GLuint64 vertices = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &vertices);
        glDeleteQueries(1, &query);
        EXPECT_EQ(vertices > 0, c.drawsVertices);
        EXPECT_EQ(terrain()->hasOpeningsInStencil(), c.opensTheTerrain);
    }
}

// The stencil pass draws the tubes and mouths only within each mouth's part
// of the picture, and marks the very pixels that drawing them whole marks,
// shading no more fragments than that whole draw.
TEST_F(TunnelCut, TheStencilPassMarksTheMouthsWithinTheirBoundsOnly) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count fragments with";
    }
    struct Case {
        const char *name;
        GLKVector3 eye;
        GLKVector3 direction;
    };
    const Case cases[] = {{"into the mouth", GLKVector3Make(-75, 14, -45), GLKVector3Make(0, -10, 45)},
                          {"from high beside it", GLKVector3Make(-20, 45, -70), GLKVector3Make(-55, -45, 110)}};
    const size_t pixels = (size_t)_viewWidth * (size_t)_viewHeight;
    // A frame buffer of the engine's own with a stencil, as the passes draw into.
    CGLESFrameBuffer target(_viewWidth, _viewHeight, true, CGLESTextureParams::RGBA());
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&target));
    auto marks = [&](GLuint64 &fragments, const std::function<void()> &draw) {
        CGLESSaveRestoreFrameBuffer scope(&target);
        GLuint query = 0;
        glGenQueries(1, &query);
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        draw();
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &fragments);
        glDeleteQueries(1, &query);
        std::vector<uint8_t> stencil(pixels);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, _viewWidth, _viewHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return stencil;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        drawFrames(c.eye, c.direction);
        GLuint64 bounded = 0, whole = 0;
        const std::vector<uint8_t> passMarks = marks(bounded, [&] { renderer()->drawStencilPass(world(), &target); });
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the pass leaves no scissor behind";
        // The same tubes and mouths drawn whole, in the pass's camera and program.
        const std::vector<uint8_t> wholeMarks = marks(whole, [&] {
            GLES2 *gl = GLES2::getInstance();
            GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor));
            gl->loadIdentity(GLES2::MatrixModel);
            gl->uploadPendingUniforms();
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glClearDepth(1.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
            gl->setStencilWriteMask(0);
            gl->glDisable(GL_STENCIL_TEST);
            _piece->drawTunnelsForPass(renderer(), 1);
            gl->glEnable(GL_STENCIL_TEST);
            gl->setStencilWriteMask(0xFF);
            glStencilFunc(GL_ALWAYS, 2, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glDepthMask(GL_FALSE);
            _piece->drawTunnelsForPass(renderer(), 2);
            gl->glDisable(GL_STENCIL_TEST);
            gl->setStencilWriteMask(0);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDepthMask(GL_TRUE);
        });
        const size_t marked = (size_t)std::count(wholeMarks.begin(), wholeMarks.end(), 2);
        EXPECT_GT(marked, pixels / 200) << "the mouth is on the picture";
        size_t differ = 0;
        for (size_t i = 0; i < pixels; i++) {
            differ += passMarks[i] != wholeMarks[i] ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u) << "of " << marked << " marked pixels";
        EXPECT_LE(bounded, whole);
    }
}

// The sky is left out only when the terrain, drawn whole, fills the whole
// picture: seen from close above it does; from far above its edges show, as
// does the horizon, and from under the ground nothing is assumed.
TEST_F(VtfTerrain, TheGroundFillsThePictureOnlyFromCloseAbove) {
    frames(2);
    // One draw of the world, as a pass draws it: the terrain is drawn whole.
    renderer()->drawWorldToFrameBuffer(world(), nullptr, renderer()->getCamera(), 0);
    ASSERT_TRUE(terrain()->isDrawnWhole());
    struct Case {
        const char *name;
        GLKVector3 eye, target, up;
        bool fills;
    };
    const Case cases[] = {
        {"straight down from 60 over the middle", GLKVector3Make(0, 60, 0), GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, -1), true},
        {"down from 60 over a corner", GLKVector3Make(-140, 60, -140), GLKVector3Make(-140, 0, -140), GLKVector3Make(0, 0, -1), false},
        {"straight down from 600", GLKVector3Make(0, 600, 0), GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, -1), false},
        {"toward the horizon", GLKVector3Make(0, 30, 100), GLKVector3Make(0, 30, -100), GLKVector3Make(0, 1, 0), false},
        {"from under the ground", GLKVector3Make(0, -30, 0), GLKVector3Make(0, -100, 0), GLKVector3Make(0, 0, -1), false},
    };
    for (const Case &c : cases) {
        const GLKMatrix4 projectionView =
            GLKMatrix4Multiply(GLKMatrix4MakePerspective(1.0f, 16.0f / 9.0f, 0.1f, 1000.0f),
                               GLKMatrix4MakeLookAt(c.eye.x, c.eye.y, c.eye.z, c.target.x, c.target.y, c.target.z,
                                                    c.up.x, c.up.y, c.up.z));
        EXPECT_EQ(terrain()->coversView(projectionView), c.fills) << c.name;
    }
    terrain()->setWireframe(true);
    EXPECT_FALSE(terrain()->coversView(GLKMatrix4Multiply(GLKMatrix4MakePerspective(1.0f, 1.0f, 0.1f, 1000.0f),
                                                          GLKMatrix4MakeLookAt(0, 60, 0, 0, 0, 0, 0, 0, -1))))
        << "a wireframe lets the picture through";
    terrain()->setWireframe(false);
}

// The water shows only where the ground lies below it: a pond in the
// quadrant of negative x and z bounds it to that part of the picture, ground above it all
// hides it, and while the ground is being edited nothing is assumed.
TEST_F(VtfTerrain, WaterIsBoundToTheGroundBelowIt) {
    using Water = GameAppTextureNode::GameAppTextureWater;
    auto *water = dynamic_cast<Water *>(world()->getWaterNode());
    ASSERT_NE(water, nullptr);
    // Looking straight down on the whole terrain; x to the right, -z up.
    const GLKMatrix4 projectionView = GLKMatrix4Multiply(GLKMatrix4MakePerspective(1.0f, 1.0f, 1.0f, 1000.0f),
                                                         GLKMatrix4MakeLookAt(0, 400, 0, 0, 0, 0, 0, 0, -1));
    auto screen = [&](float x, float z) {
        GLKVector4 c = GLKMatrix4MultiplyVector4(projectionView, GLKVector4Make(x, -1, z, 1));
        return GLKVector2Make(c.x / c.w * 0.5f + 0.5f, c.y / c.w * 0.5f + 0.5f);
    };
    auto inside = [](GLKVector4 rect, GLKVector2 p) {
        return p.x >= rect.x && p.x <= rect.z && p.y >= rect.y && p.y <= rect.w;
    };
    struct Case {
        const char *name;
        int pond; // the height value of the pond's quadrant (0 is 10 under the water)
        int editMode;
        Water::Shows shows;
    };
    const Case cases[] = {
        {"a pond", 0, 0, Water::Shows::within},
        {"ground above the water", 51, 0, Water::Shows::nowhere},
        {"while editing", 0, 2, Water::Shows::everywhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".png";
        std::string path = writeHeightPng(_scratch, name.c_str(), 256, [&](int column, int row) {
            return column < 128 && row >= 128 ? c.pond : 128;
        });
        ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
        frames(2);
        renderer()->setEditMode(c.editMode != 0);
        terrain()->setEditMode(c.editMode);
        frames(1);
        GLKVector4 rect = GLKVector4Make(0, 0, 0, 0);
        ASSERT_EQ(water->getScreenBound(projectionView, rect), c.shows);
        if (c.shows == Water::Shows::within) {
            EXPECT_TRUE(inside(rect, screen(-75, -75)) && !inside(rect, screen(75, 75)))
                << rect.x << " " << rect.y << " " << rect.z << " " << rect.w;
        }
        terrain()->setEditMode(0);
        frames(1);
        renderer()->setEditMode(false);
    }
}

// Two ponds in opposite corners put the whole terrain in the water's screen
// bound; the water is drawn only in the cells over the ponds, not over the
// dry corners between them.
TEST_F(VtfTerrain, WaterIsDrawnOnlyOverTheGroundBelowIt) {
    using Water = GameAppTextureNode::GameAppTextureWater;
    auto *water = dynamic_cast<Water *>(world()->getWaterNode());
    ASSERT_NE(water, nullptr);
    std::string path = writeHeightPng(_scratch, "two_ponds.png", 256, [](int column, int row) {
        const bool west = column < 128, south = row >= 128;
        return west == south ? 0 : 128;
    });
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frames(3);
    const std::vector<std::pair<int64_t, int64_t>> *runs = nullptr;
    ASSERT_TRUE(water->getOpenCellRuns(runs));
    ASSERT_NE(runs, nullptr);
    const GLKVector3 size = water->getDrawSize().x > 0.0f ? water->getDrawSize() : water->getSize();
    const GLKVector3 position = water->getPosition();
    auto drawnAt = [&](float x, float z) {
        const int column = (int)((x - position.x + size.x * 0.5f) / size.x * (float)water->getColumnCount());
        const int row = (int)((z - position.z + size.z * 0.5f) / size.z * (float)water->getRowCount());
        const int64_t vertex = ((int64_t)row * water->getColumnCount() + column) * 6;
        return std::any_of(runs->begin(), runs->end(), [&](const std::pair<int64_t, int64_t> &run) {
            return vertex >= run.first && vertex < run.first + run.second;
        });
    };
    struct Case {
        const char *name;
        float x, z;
        bool drawn;
    };
    // The ground runs straight between its mesh's corners: a cell whose
    // corners all stand above the water is dry, however near the pond.
    const Case cases[] = {{"pond at -x -z", -75, -75, true},
                          {"pond at +x +z", 75, 75, true},
                          {"dry at +x -z", 75, -75, false},
                          {"dry at -x +z", -75, 75, false},
                          {"dry one cell off the shore at x = 0", 7.5f, -72.5f, false},
                          {"dry one cell off the shore at z = 0", -72.5f, 7.5f, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(drawnAt(c.x, c.z), c.drawn) << c.name;
    }
}

// Pictures of the terrain and its water, and the pixels two of them differ in.
class WaterOverGround : public VtfTerrain {
protected:
    using Water = GameAppTextureNode::GameAppTextureWater;
    void SetUp() override {
        VtfTerrain::SetUp();
        _water = dynamic_cast<Water *>(world()->getWaterNode());
        ASSERT_NE(_water, nullptr);
        renderer()->setEditMode(false);
        renderer()->setAutoRotate(false);
        _camera = renderer()->getCamera();
        _camera.up = GLKVector3Make(0, 1, 0);
    }
    void TearDown() override {
        if (_water != nullptr) {
            _water->setOpenCellsOnly(true);
            _water->setCutByGround(true);
        }
        VtfTerrain::TearDown();
    }
    void look(GLKVector3 eye, GLKVector3 at) {
        _camera.eye = eye;
        _camera.direction = GLKVector3Normalize(GLKVector3Subtract(at, eye));
    }
    void drawFrames() {
        for (int i = 0; i < 2; i++) {
            renderer()->setCamera(_camera);
            frameAt(_time);
            renderer()->setCamera(_camera);
            _target->bind();
            GameAppIF::appDrawGL();
        }
    }
    std::vector<uint8_t> picture(bool openCellsOnly, bool cut, const std::string &name) {
        _water->setOpenCellsOnly(openCellsOnly);
        _water->setCutByGround(cut);
        drawFrames();
        return readTargetPicture(name);
    }
    static size_t differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        EXPECT_EQ(a.size(), b.size());
        size_t count = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
            count += std::memcmp(&a[i], &b[i], 3) != 0 ? 1 : 0;
        }
        return count;
    }
    // Where ground and water meet at one depth a pixel may go either way as
    // the water's triangles are cut or not: a few along each shore, far
    // fewer than any water left out would take.
    static constexpr size_t kShorePixels = kWidth * kHeight / 100;
    Water *_water = nullptr;
    GLES2RendererCamera _camera;
};

// A trench one texel wide under a row of the mesh's corners that lie on
// the edge between two texel rows: the vertex program takes one of the two
// rows (water shows in the trench then), the height queries may take the
// other. Whichever row the trench is in, the cells beside that row of
// corners are drawn, and only those, and neither they nor their cut
// triangles leave out any of the water the whole grid shows.
TEST_F(WaterOverGround, WaterShowsInATrenchUnderCornersOnATexelEdge) {
    // 256 texels over 60 cells: every fifteenth corner on a texel edge; the
    // corners' row 30 (z = 0) between picture rows 127 and 128.
    ASSERT_EQ(terrain()->getColumnCount(), 60);
    ASSERT_EQ(terrain()->getRowCount(), 60);
    ASSERT_EQ(_water->getColumnCount(), 60);
    ASSERT_EQ(_water->getRowCount(), 60);
    look(GLKVector3Make(0, 90, 10), GLKVector3Make(0, 0, 0));
    struct Case {
        const char *name;
        int trenchRow;
    };
    const Case cases[] = {{"trench in picture row 127", 127}, {"trench in picture row 128", 128}};
    int showing = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("trench_") + std::to_string(c.trenchRow);
        std::string path = writeHeightPng(_scratch, (file + ".png").c_str(), 256,
                                          [&](int, int row) { return row == c.trenchRow ? 0 : 52; });
        ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
        frames(3);
        const std::vector<std::pair<int64_t, int64_t>> *runs = nullptr;
        ASSERT_TRUE(_water->getOpenCellRuns(runs));
        ASSERT_NE(runs, nullptr);
        // The two rows of cells on either side of the corners' row 30.
        ASSERT_EQ(runs->size(), 1u);
        EXPECT_EQ(runs->front().first, (int64_t)29 * 60 * 6);
        EXPECT_EQ(runs->front().second, (int64_t)2 * 60 * 6);
        const std::vector<uint8_t> kept = picture(true, true, "water_" + file);
        const std::vector<uint8_t> whole = picture(false, false, "water_" + file + "_whole");
        const std::vector<uint8_t> dry = [&] {
            _water->setVisible(false);
            std::vector<uint8_t> p = picture(false, false, "water_" + file + "_none");
            _water->setVisible(true);
            return p;
        }();
        // Where the trench's water shows, it is there to be left out: many pixels.
        const size_t water = differing(whole, dry);
        EXPECT_TRUE(water == 0 || water > 4 * kShorePixels) << water;
        showing += water > 0 ? 1 : 0;
        EXPECT_LE(differing(kept, whole), kShorePixels);
    }
    EXPECT_EQ(showing, 1);
}

// Ground a little under the water's level in the west half and a little
// above it in the east: the water's cells over the east half are cut where
// the ground stands above the water, so the frame shades fewer fragments,
// and shows the picture the uncut cells draw.
TEST_F(WaterOverGround, WaterCutByTheGroundShadesFewerFragments) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count fragments with";
    }
    // The water lies at -1 and waves a tenth up and down; 46 is ground at
    // -0.98, 48 at -0.59.
    std::string path = writeHeightPng(_scratch, "shallow_shore.png", 256,
                                      [](int column, int) { return column < 128 ? 46 : 48; });
    ASSERT_TRUE(terrain()->loadHeightImage(path.c_str()));
    frames(3);
    look(GLKVector3Make(0, 90, 30), GLKVector3Make(0, 0, 0));
    auto fragments = [&](bool cut) {
        _water->setCutByGround(cut);
        drawFrames();
        const GLuint64 counted = fragmentsOfAFrame([&] { drawFrames(); });
        _water->setCutByGround(true);
        return (double)counted / 2.0;
    };
    const double uncut = fragments(false);
    const double cut = fragments(true);
    const double dry = [&] {
        _water->setVisible(false);
        const double counted = fragments(false);
        _water->setVisible(true);
        return counted;
    }();
    // What the water adds to a frame, cut and uncut.
    EXPECT_LT(cut - dry, 0.9 * (uncut - dry)) << "cut " << cut << " uncut " << uncut << " without water " << dry;
    const std::vector<uint8_t> kept = picture(true, true, "water_shallow_shore");
    const std::vector<uint8_t> whole = picture(false, false, "water_shallow_shore_whole");
    EXPECT_LE(differing(kept, whole), kShorePixels);
}

} // namespace vtf_terrain_gl_test

namespace vtf_terrain_gl_test {

// The water kept to its open cells draws the very picture of its whole grid
// after each change of where the ground lies: the terrain lowered, scaled
// (as edit mode drags and scales it, heights unchanged), given new heights,
// and the water raised; and seen from where its bound is the whole picture.
TEST_F(VtfTerrain, WaterRunsFollowTheTerrainAndTheLevel) {
    using Water = GameAppTextureNode::GameAppTextureWater;
    auto *water = dynamic_cast<Water *>(world()->getWaterNode());
    ASSERT_NE(water, nullptr);
    // A slope down to the west: the shore runs north to south, and moves
    // with any change of the ground's height.
    std::string east = writeHeightPng(_scratch, "slope_east.png", 256, [](int column, int) { return column / 2; });
    std::string west = writeHeightPng(_scratch, "slope_west.png", 256, [](int column, int) { return (255 - column) / 2; });
    ASSERT_TRUE(terrain()->loadHeightImage(east.c_str()));
    frames(2);
    renderer()->setEditMode(false);
    renderer()->setAutoRotate(false);
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(0, 260, 120);
    camera.direction = GLKVector3Normalize(GLKVector3Make(0, -260, -120));
    camera.up = GLKVector3Make(0, 1, 0);
    auto picture = [&](bool openCellsOnly, const std::string &name) {
        water->setOpenCellsOnly(openCellsOnly);
        for (int i = 0; i < 2; i++) {
            renderer()->setCamera(camera);
            frameAt(_time);
            renderer()->setCamera(camera);
            _target->bind();
            GameAppIF::appDrawGL();
        }
        water->setOpenCellsOnly(true);
        return readTargetPicture(name);
    };
    auto differing = [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        size_t count = 0;
        for (size_t i = 0; i + 3 < a.size(); i += 4) {
            count += std::memcmp(&a[i], &b[i], 3) != 0 ? 1 : 0;
        }
        return count;
    };
    const GLKVector3 waterPosition = water->getPosition();
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"as loaded", [] {}},
        {"terrain lowered", [] { terrain()->translate(GLKVector3Make(0, -6, 0)); }},
        {"terrain scaled", [] { terrain()->setScale(1.25f); }},
        {"terrain back at scale 1", [] { terrain()->setScale(1.0f); }},
        {"new heights", [&] { ASSERT_TRUE(terrain()->loadHeightImage(west.c_str())); }},
        {"water raised", [&] { water->setPosition(GLKVector3Add(waterPosition, GLKVector3Make(0, 4, 0))); }},
        // The water reaches behind the eye: the runs still draw all of it
        // that shows.
        {"eye low over the water", [&] {
             camera.eye = GLKVector3Make(-100, waterPosition.y + 8, 100);
             camera.direction = GLKVector3Normalize(GLKVector3Make(1, -0.3f, -1));
         }},
    };
    // Each case starts from the runs the one before it left.
    picture(true, "water_runs_start");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const std::string name = std::string("water_runs_") + c.name;
        const std::vector<uint8_t> runs = picture(true, name);
        const std::vector<uint8_t> whole = picture(false, name + "_whole");
        EXPECT_EQ(differing(runs, whole), 0u);
    }
    terrain()->translate(GLKVector3Make(0, 6, 0));
    water->setPosition(waterPosition);
    frames(1);
}

} // namespace vtf_terrain_gl_test
