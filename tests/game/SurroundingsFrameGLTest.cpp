#include "game/GameFacadeFixture.h"

#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/PngImageUtil.h"
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESVertexBuffer.h"
#include "core/GLES2.h"
#include "geometry/CGLESSphere.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2NodeShader.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace surroundings_frame_gl_test {

using namespace gamefacadetest;

namespace {

int sHour = 12;
int testHour() { return sHour; }

class SurroundingsFrame : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        GameAppTextureNode::setLocalHourFunction(testHour);
        startRenderer();
    }
    void TearDown() override {
        GameAppTextureNode::setLocalHourFunction(nullptr);
        // The world lives on: its terrain goes back to flat ground.
        if (auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode())) {
            terrain->setVisible(true);
            terrain->clearHeight(true, false);
        }
        GameFacadeTest::TearDown();
    }

    // A camera 20 units above the water looking at the horizon.
    void lookAtHorizon() {
        GLES2RendererCamera camera = renderer()->getCamera();
        camera.eye = GLKVector3Make(0, 20, 100);
        camera.direction = GLKVector3Normalize(GLKVector3Make(0, -0.15f, -1));
        camera.up = GLKVector3Make(0, 1, 0);
        renderer()->setCamera(camera);
    }

    // The sky alone drawn into the cleared target, looking up a little from
    // 20 units above the water.
    void drawSkyAlone() {
        GLES2 *gl = GLES2::GetGLThreadInstance();
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        gl->setCurrentShaderId(GLES2ShaderId::kGouraud);
        gl->setProjectionMatrix(GLKMatrix4MakePerspective(GLKMathDegreesToRadians(65.0f), 1.0f, 1.0f, 5000.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 20, 100, 0, 20 + 0.7f, 100 - 1.0f, 0, 1, 0));
        gl->loadIdentity(GLES2::MatrixModel);
        GameAppTextureNode::drawSky(world());
        glFinish();
        glEnable(GL_DEPTH_TEST);
    }
};

} // namespace

TEST_F(SurroundingsFrame, SkyAndWaterOutsideEditModeOnly) {
    sHour = 12;
    renderer()->setEditMode(false);
    // The water and the sky alone: the terrain, which covers the water
    // where it stands at ground level, is hidden here.
    if (GLES2Node *terrain = world()->getTerrainNode()) {
        terrain->setVisible(false);
    }
    lookAtHorizon();
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    writePicture("surroundings_noon.png");
    std::vector<uint8_t> skyNoon = _target->pixel(kWidth / 2, kHeight - 4);
    std::vector<uint8_t> water = _target->pixel(kWidth / 2, 4);

    sHour = 21;
    frameAfter(0.02, true);
    writePicture("surroundings_night.png");
    std::vector<uint8_t> skyNight = _target->pixel(kWidth / 2, kHeight - 4);
    int noon = skyNoon[0] + skyNoon[1] + skyNoon[2];
    int night = skyNight[0] + skyNight[1] + skyNight[2];
    EXPECT_GT(noon, night + 60) << "the noon sky is brighter than the night sky";
    EXPECT_GT(water[2], water[0]) << "blue water below the horizon";

    renderer()->setEditMode(true);
    frameAfter(0.02, true);
    writePicture("surroundings_edit.png");
    std::vector<uint8_t> skyEdit = _target->pixel(kWidth / 2, kHeight - 4);
    EXPECT_NE(skyEdit, skyNight) << "no sky in edit mode";
    renderer()->setEditMode(false);

    // No texture of the water keeps a unit after the frame.
    for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; unit++) {
        CGLESTexture *held = CGLESTexture::GetBindTexture(unit);
        std::string name;
        if (held != nullptr && CGLESTextureManager::FindTextureName(held, name)) {
            EXPECT_EQ(name.find("water_texture/"), std::string::npos) << name << " holds unit " << unit;
        }
    }
}

namespace {

// A sphere that lives in a block the test owns: deleting it runs its
// destructor and leaves the block where it was, so that the test can make
// another geometry at exactly that address.
alignas(CGLESSphere) unsigned char sSphereBlock[sizeof(CGLESSphere)];

class BlockSphere : public CGLESSphere {
public:
    using CGLESSphere::CGLESSphere;
    static void *operator new(size_t) { return sSphereBlock; }
    static void operator delete(void *) {}
};
static_assert(sizeof(BlockSphere) == sizeof(CGLESSphere), "the block holds either sphere");

} // namespace

// The sky sphere is remembered with its liveness number: after a GL teardown
// and set-up in one process, a geometry made where the destroyed sphere lived
// is not drawn as the sky.
TEST_F(SurroundingsFrame, SkyAfterTeardown) {
    sHour = 12;
    renderer()->setEditMode(false);
    world()->getTerrainNode()->setVisible(false);
    lookAtHorizon();
    // The sky's sphere is made in the test's block (the sky takes a sphere of
    // its name that exists already).
    const GLKVector2 scale = GameAppTextureNode::getSkySphereTextureScale();
    const std::string skyName = GameAppTextureNode::getSkySphereGeometryName(scale);
    delete CGLESGeometry::findNameGeometry(skyName);
    auto *sphere = new BlockSphere(skyName, 36, false, 1.0f, 0.9f, scale);
    ASSERT_EQ(static_cast<void *>(sphere), static_cast<void *>(sSphereBlock));
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    const std::vector<uint8_t> skyBefore = _target->pixel(kWidth / 2, kHeight - 4);
    ASSERT_EQ(CGLESGeometry::findNameGeometry(skyName), sphere) << "the sky draws the sphere in the block";

    GameAppIF::appTearDownGL();
    ASSERT_EQ(CGLESGeometry::findNameGeometry(skyName), nullptr);
    // A tiny sphere of another name where the sky's sphere lived.
    auto *impostor = new (sSphereBlock)
        CGLESSphere("SkyAfterTeardown_impostor", 4, false, 0.001f, 0.9f, GameAppTextureNode::getSkySphereTextureScale());

    GameAppIF::appSetupGL();
    startRenderer();
    renderer()->setEditMode(false);
    world()->getTerrainNode()->setVisible(false);
    lookAtHorizon();
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    writePicture("sky_after_teardown.png");
    CGLESVertexBuffer *sky = GameAppTextureNode::getSkySphereVertexBuffer();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->getName(), skyName) << "the sky's own sphere, not the geometry at its old address";
    EXPECT_EQ(_target->pixel(kWidth / 2, kHeight - 4), skyBefore) << "the same sky as before the teardown";
    impostor->~CGLESSphere();
}

namespace {

// The water drawn alone from straight above into the test target, with the
// reflection frame buffer cleared to one colour first.
class WaterDraw : public SurroundingsFrame {
protected:
    GameAppTextureNode::GameAppTextureWater *water() {
        return dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(world()->getWaterNode());
    }

    // Noon in play mode, two frames drawn.
    void startAtNoonInPlay() {
        sHour = 12;
        renderer()->setEditMode(false);
        frameAfter(0.02, true);
        frameAfter(0.02, true);
    }

    // Drawn over a square of 2 x half units around the origin; answers the centre pixel.
    std::vector<uint8_t> drawWater(float r, float g, float b, double time,
                                   GLES2ShaderId shaderId = GLES2ShaderId::kGouraud, float half = 20) {
        return drawWaterOver({GLKVector3Make(r, g, b)}, false, time, shaderId, half);
    }
    // The same with the reflection cleared in one colour for each part: the
    // first (left, or bottom when across) and the second.
    std::vector<uint8_t> drawWaterOver(std::vector<GLKVector3> parts, bool across, double time,
                                       GLES2ShaderId shaderId = GLES2ShaderId::kGouraud, float half = 20) {
        Platform::SetMediaTime(time);
        GLES2 *gl = GLES2::GetGLThreadInstance();
        CGLESFrameBuffer *reflect = renderer()->findFrameBuffer(eFBOType_reflect);
        EXPECT_NE(reflect, nullptr);
        if (reflect != nullptr) {
            reflect->bindFrameBuffer();
            const int w = reflect->getWidth(), h = reflect->getHeight();
            glEnable(GL_SCISSOR_TEST);
            for (size_t k = 0; k < parts.size(); k++) {
                const int n = (int)parts.size(), i = (int)k;
                if (across) {
                    glScissor(0, h * i / n, w, h * (i + 1) / n - h * i / n);
                } else {
                    glScissor(w * i / n, 0, w * (i + 1) / n - w * i / n, h);
                }
                glClearColor(parts[k].x, parts[k].y, parts[k].z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glDisable(GL_SCISSOR_TEST);
        }
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->setCurrentShaderId(shaderId);
        gl->setProjectionMatrix(GLKMatrix4MakeOrtho(-half, half, -half, half, 1, 100));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(0, 30, 0, 0, 0, 0, 0, 0, -1));
        gl->loadIdentity(GLES2::MatrixModel);
        water()->drawGL(renderer(), GLKMatrix4Identity);
        glFinish();
        return _target->pixel(kWidth / 2, kHeight / 2);
    }
};

} // namespace

TEST_F(WaterDraw, ReflectionWavesAndUnits) {
    startAtNoonInPlay();
    ASSERT_NE(water(), nullptr);
    ASSERT_NE(water()->getShader(), nullptr);
    EXPECT_EQ(water()->getShader()->getShaderId(), GLES2ShaderId::kWaterWave);

    std::vector<uint8_t> red = drawWater(1, 0, 0, 2000.0);
    std::vector<uint8_t> blue = drawWater(0, 0, 1, 2000.0);
    EXPECT_GT(red[0], red[2] + 40) << "red reflection, red water";
    EXPECT_GT(blue[2], blue[0] + 40) << "blue reflection, blue water";

    // The waves move with the media clock: pictures a minute apart differ,
    // pictures at the same time are identical.
    auto picture = [&](double time) {
        drawWater(0.5f, 0.5f, 0.5f, time);
        std::vector<uint8_t> all;
        for (int y = 0; y < kHeight; y += 4) {
            for (int x = 0; x < kWidth; x += 4) {
                std::vector<uint8_t> p = _target->pixel(x, y);
                all.insert(all.end(), p.begin(), p.end());
            }
        }
        return all;
    };
    std::vector<uint8_t> first = picture(3000.0);
    EXPECT_EQ(picture(3000.0), first) << "equal times";
    EXPECT_NE(picture(3060.0), first) << "60 s later";

    // Under the reflection program the water itself is not drawn.
    std::vector<uint8_t> none = drawWater(1, 0, 0, 2000.0, GLES2ShaderId::kWaterReflect);
    EXPECT_EQ(none, (std::vector<uint8_t>{0, 0, 0, 255}));

    // No unit stays held by the water's textures or the reflection.
    drawWater(1, 0, 0, 2000.0);
    CGLESFrameBuffer *reflect = renderer()->findFrameBuffer(eFBOType_reflect);
    for (int unit = 0; unit < CGLESTexture::kTextureUnitCount; unit++) {
        CGLESTexture *held = CGLESTexture::GetBindTexture(unit);
        if (held == nullptr) {
            continue;
        }
        EXPECT_NE(held, reflect->getTexture(0)) << "the reflection holds unit " << unit;
        std::string name;
        if (CGLESTextureManager::FindTextureName(held, name)) {
            EXPECT_EQ(name.find("water_"), std::string::npos) << name << " holds unit " << unit;
        }
    }
    std::string path = std::string(TINPLATE_TEST_OUTPUT) + "surroundings_water_red.png";
    drawWater(1, 0, 0, 2000.0);
    writePicture("surroundings_water_red.png");
}

// The water reads its reflection near its own pixel (upside down): at the
// picture's edges a read keeps to the edge's side of the reflection. With
// the reflection in two colours, the water's border columns (and rows) are
// drawn as over a reflection of their side's one colour: the filtered read
// at the edge took in the other side's, round the picture's wrap.
TEST_F(WaterDraw, AtThePicturesEdgesTheReflectionIsReadFromItsOwnSide) {
    startAtNoonInPlay();
    ASSERT_NE(water(), nullptr);
    const GLKVector3 red = GLKVector3Make(1, 0, 0), blue = GLKVector3Make(0, 0, 1);
    auto picture = [&](std::vector<GLKVector3> parts, bool across) {
        drawWaterOver(parts, across, 2000.0);
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < kHeight; y++) {
            std::vector<uint8_t> row;
            for (int x = 0; x < kWidth; x++) {
                const std::vector<uint8_t> p = _target->pixel(x, y);
                row.insert(row.end(), p.begin(), p.end());
            }
            rows.push_back(row);
        }
        return rows;
    };
    auto column = [](const std::vector<std::vector<uint8_t>> &rows, int x) {
        std::vector<uint8_t> c;
        for (const auto &row : rows) c.insert(c.end(), &row[(size_t)x * 4], &row[(size_t)x * 4 + 4]);
        return c;
    };
    const auto allRed = picture({red}, false), allBlue = picture({blue}, false);
    // Side by side: the left column reads the left part, the right the right.
    const auto sides = picture({red, blue}, false);
    EXPECT_EQ(column(sides, 0), column(allRed, 0)) << "left edge";
    EXPECT_EQ(column(sides, kWidth - 1), column(allBlue, kWidth - 1)) << "right edge";
    // One over the other: the picture's bottom row reads the reflection's top.
    const auto layers = picture({red, blue}, true);
    EXPECT_EQ(layers.front(), allBlue.front()) << "bottom edge";
    EXPECT_EQ(layers.back(), allRed.back()) << "top edge";
    writePicture("surroundings_water_split_reflection.png");
}

// A draw size of 600 x 600 on the 300 x 300 plane stretches it twice: water
// reaches x 250, which the plane at its own size leaves empty.
TEST_F(WaterDraw, ADrawSizeStretchesThePlane) {
    sHour = 12;
    renderer()->setEditMode(false);
    frameAfter(0.02, true);
    ASSERT_NE(water(), nullptr);
    const GLKVector3 saved = water()->getDrawSize();
    struct Case {
        const char *name;
        float size;
        bool reaches;
    } cases[] = {{"twice the plane", 600.0f, true}, {"the plane's own size", 300.0f, false}};
    for (const Case &c : cases) {
        water()->setDrawSize(c.size, 50.0f, c.size);
        drawWater(1, 0, 0, 2000.0, GLES2ShaderId::kGouraud, 400.0f);
        // x 250 on a picture 800 units wide: column (250 + 400) / 800 x width.
        std::vector<uint8_t> p = _target->pixel(kWidth * 650 / 800, kHeight / 2);
        std::vector<uint8_t> centre = _target->pixel(kWidth / 2, kHeight / 2);
        EXPECT_NE(centre, (std::vector<uint8_t>{0, 0, 0, 255})) << c.name << ": water in the middle";
        EXPECT_EQ(p != (std::vector<uint8_t>{0, 0, 0, 255}), c.reaches) << c.name;
    }
    water()->setDrawSize(saved.x, saved.y, saved.z);
}

// The sky alone, seen 35 degrees upward at each hour's picture: the dome
// shows sky colours all the way up, never a ground band.
TEST_F(SurroundingsFrame, SkyPicturesByHour) {
    struct Case {
        const char *name;
        int hour;
        const char *file;
    };
    const Case cases[] = {
        {"noon", 12, "sky_hour_12.png"},
        {"evening", 17, "sky_hour_17.png"},
        {"dusk", 18, "sky_hour_18.png"},
        {"night", 21, "sky_hour_21.png"},
    };
    renderer()->setEditMode(false);
    frameAfter(0.02, true);
    std::vector<std::vector<uint8_t>> tops;
    std::vector<std::vector<uint8_t>> lows;
    for (const Case &c : cases) {
        sHour = c.hour;
        drawSkyAlone();
        writePicture(c.file);
        tops.push_back(_target->pixel(kWidth / 2, kHeight - 4));
        lows.push_back(_target->pixel(kWidth / 2, 4));
    }
    // Noon: blue up high and down to the lowest row in view, not the green
    // of a ground band.
    for (const auto &p : {tops[0], lows[0]}) {
        EXPECT_GT(p[2], p[1] + 10) << "noon sky blue over green";
        EXPECT_GT(p[2], p[0] + 30) << "noon sky blue over red";
    }
    // Evening: warm low sky.
    EXPECT_GT(lows[1][0], lows[1][2]) << "evening low sky red over blue";
    // Night: dark everywhere up there.
    EXPECT_LT(tops[3][0] + tops[3][1] + tops[3][2], 150) << "night sky dark";
    for (size_t a = 0; a < tops.size(); a++) {
        for (size_t b = a + 1; b < tops.size(); b++) {
            EXPECT_NE(tops[a], tops[b]) << cases[a].name << " vs " << cases[b].name;
        }
    }
}

TEST_F(SurroundingsFrame, ADimmedMainLightDarkensTheSkyToItsAmbientColour) {
    sHour = 12;
    renderer()->setEditMode(false);
    frameAfter(0.02, true);
    auto skyAt = [&](const char *file) {
        drawSkyAlone();
        writePicture(file);
        return _target->pixel(kWidth / 2, kHeight / 2);
    };
    GLES2Node *root = world()->getRootNode();
    root->removeAllLights();
    const std::vector<uint8_t> bright = skyAt("sky_noon_bright.png");
    ASSERT_GT(bright[2], 100) << "a blue noon sky to dim";

    // Dimming sets the main light's ambient colour to 0.1; a darker blue
    // ambient of a still dimmed light tints the sky.
    struct Case {
        const char *name;
        bool light;
        bool dimmed;
        float factor[3];
        const char *file;
    };
    const Case cases[] = {
        {"a dimmed main light", true, true, {0.3f, 0.15f, 0.45f}, "sky_noon_dimmed.png"},
        {"a main light at full", true, false, {1.0f, 1.0f, 1.0f}, "sky_noon_lit.png"},
        {"no main light", false, true, {1.0f, 1.0f, 1.0f}, "sky_noon_unlit.png"},
    };
    for (const Case &c : cases) {
        root->removeAllLights();
        if (c.light) {
            GLES2LightNode::createDirectionalLight(
                root, 0, GLKVector3Make(70, 70, 70), GLKVector3Make(1, 1, 1), GLKVector3Make(0.9f, 0.9f, 0.9f),
                GLKVector3Make(0.1f, 0.1f, 0.1f), GLKVector3Make(-0.57735f, -0.57735f, -0.57735f));
            ASSERT_NE(root->getLight(0), nullptr);
        }
        GLES2LightNode::setMainLightDimmed(c.dimmed);
        if (c.light && c.dimmed) {
            root->getLight(0)->setAmbient(c.factor[0], c.factor[1], c.factor[2]);
        }
        EXPECT_EQ(GLES2LightNode::isMainLightDimmed(), c.light && c.dimmed) << c.name;
        const std::vector<uint8_t> drawn = skyAt(c.file);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(drawn[k], bright[k] * c.factor[k], 3.0) << c.name << ", channel " << k;
        }
    }
    root->removeAllLights();
}

TEST_F(SurroundingsFrame, TheGroundTurnsPlainInTheEditTopView) {
    auto *ground = GameAppTextureNode::createTextureGround(20, 20, GLKVector3Make(100, 0, 100));
    world()->addNode(ground);
    if (GLES2Node *terrain = world()->getTerrainNode()) {
        terrain->setVisible(false);
    }
    renderer()->setEditMode(true);
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    ASSERT_NE(ground->getNodeTexture(), nullptr) << "textured in the edit overview";

    renderer()->setViewType(GLES2ViewType::kTop);
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    writePicture("ground_edit_top.png");
    EXPECT_EQ(ground->getNodeTexture(), nullptr);
    const GLKVector4 colour = ground->getColor();
    EXPECT_FLOAT_EQ(colour.x + colour.y + colour.z, 1.5f) << "plain grey";

    renderer()->setViewType(GLES2ViewType::kOverview);
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    writePicture("ground_edit_overview.png");
    EXPECT_NE(ground->getNodeTexture(), nullptr) << "the texture comes back";
    EXPECT_EQ(ground->getShader(), nullptr) << "drawn by the default shader";
    world()->deleteNode(ground);
}

namespace {

// A wide view of the landscape: the terrain raised by the second height map,
// the water in its pond and the sky of the hour.
class Landscape : public SurroundingsFrame {
protected:
    Landscape() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
};

TEST_F(Landscape, HillsWaterAndSkyByDayAndEvening) {
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    ASSERT_NE(terrain, nullptr);
    std::string path;
    GameAppResourseManager::getTextureFilePath("terrain_hightmap_02.png", path);
    ASSERT_TRUE(terrain->loadHeightImage(path.c_str()));
    renderer()->setEditMode(false);
    renderer()->setAutoRotate(false);
    // The new layout's late camera reset passes first.
    for (int i = 0; i < 5; i++) {
        frameAfter(1.0);
    }
    struct Shot {
        int hour;
        const char *file;
    } shots[] = {{12, "landscape_noon.png"}, {18, "landscape_evening.png"}};
    for (const Shot &s : shots) {
        sHour = s.hour;
        // A new sky lets the facade's late view reset pass first.
        frameAfter(1.0);
        frameAfter(1.0);
        GLES2RendererCamera camera = renderer()->getCamera();
        camera.eye = GLKVector3Make(60, 70, 260);
        camera.direction = GLKVector3Normalize(GLKVector3Make(-60, -75, -260));
        camera.up = GLKVector3Make(0, 1, 0);
        renderer()->setCamera(camera);
        const double at = _time + 0.02;
        for (int i = 0; i < 3; i++) {
            frameAt(at, true);
        }
        writePicture(s.file);
        // Sky at the top, ground and water below it.
        std::vector<uint8_t> top = _target->pixel(_viewWidth / 2, _viewHeight - 3);
        std::vector<uint8_t> low = _target->pixel(_viewWidth / 2, _viewHeight / 4);
        EXPECT_NE(top, low) << s.file;
    }
}

} // namespace

} // namespace surroundings_frame_gl_test
