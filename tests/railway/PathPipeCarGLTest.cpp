/*
 * Runs cars on track pieces in a world stepped frame by frame and checks their speed, place on the
 * path, kinematic or dynamic state and wheel layout, and the pixels and vertex counts of what they
 * draw. A test gets its car from addCar, which lets one frame pass so that the car is set up, and
 * then puts it on a piece with placeOnPath before stepping further. Speed damping and slope
 * acceleration are shared by the whole program, so a test that changes them relies on TearDown to
 * put them back. The drawing tests choose shader, matrices and target themselves before they call
 * the car.
 */
#include "../physics/PhysicsTestUtil.h"
#include "railway/RailwayTestUtil.h"

#include "railway/BPPathPipeCar.h"

#include "physics/BPPathPipeIterator.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESGeometry.h"
#include "platform/Platform.h"

#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <cmath>
#include <string>

namespace {

// Cars over written model files: a car 10 x 3 x 2.5 (front +x) and a wheel
// 2 x 2 x 0.5. The program-wide car values are put back after each test.
class PathPipeCarGLTest : public PhysicsGLTest {
protected:
    void SetUp() override {
        PhysicsGLTest::SetUp();
        _carPath = _scratch.write("car.dae", ColladaFixtures::box(10, 3, 2.5f));
        _wheelPath = _scratch.write("wheel.dae", ColladaFixtures::box(2, 2, 0.5f));
    }
    // The world goes first, so that its cars are gone before the models, vertex buffers and
    // textures they draw with are destroyed. The base class comes last, because deleting buffers
    // and textures needs GL to be still up.
    void TearDown() override {
        _world.reset();
        BPPathPipeCar::setSpeedDamping(0.25f);
        BPPathPipeCar::setSlopeAcceleration(29.4f);
        GLModelCache::destroyAllModels();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        PhysicsGLTest::TearDown();
    }

    // A car set up through one world frame.
    BPPathPipeCar *addCar(const BPPathPipeCar::WheelParameters &wheels, GLKVector3 forward = GLKVector3Make(1, 0, 0),
                          const std::string *path = nullptr) {
        // The size passed here has the model's length of 10 but 250 in y and z, far beyond the
        // model's 3 and 2.5. The tests still expect a car 3 high, so those two values must not
        // stretch the body.
        auto *car = new BPPathPipeCar((path ? *path : _carPath).c_str(), 2, wheels, GLKVector3Make(0, 0, 0),
                                      GLKVector3Make(10, 250, 250), 1.0f, forward);
        _world->addNode(car);
        // Without this frame the car would be returned before its set-up; callers place it on a
        // path straight away.
        run(1);
        return car;
    }
    BPPathPipeCar *addCar() { return addCar(BPPathPipeCar::getDefaultWheelParameters()); }

    // The wheel values the rail block's defaults give (radius half the track
    // width, gauge the track width, width the rail size).
    BPPathPipeCar::WheelParameters railWheels() const {
        BPPathPipeCar::WheelParameters wheels;
        wheels.modelPath = _wheelPath;
        wheels.width = 0.25f;
        wheels.radius = 1.25f;
        wheels.gauge = 2.5f;
        wheels.extra = 0.125f;
        return wheels;
    }

    // A car on the game's disc wheel, standing on a straight at x = 20.
    BPPathPipeCar *addDiscWheelCar() {
        BPPathPipeCar::WheelParameters wheels = railWheels();
        wheels.modelPath = Platform::ResourceFolder() + "/3dmodels/3dmodels_data/3dmodels_train/model/wheel_00.dae";
        BPPathPipeCar *car = addCar(wheels);
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and so compile
        // only in functions that return void. The car has no speed yet, so the frame after this
        // leaves it at x = 20.
        EXPECT_TRUE(car->placeOnPath(_tracks.straight(0, 40), false, 20.0f));
        run(1, 0.1f);
        return car;
    }

    // Members are destroyed with the fixture object, which happens after TearDown has reset the
    // world. The track pieces therefore outlive the cars standing on them, and the model files
    // stay on disk for the whole test.
    ScratchFolder _scratch;
    std::string _carPath, _wheelPath;
    TrackSet _tracks;
};

// Compares each component on its own, so the tolerance is not a distance. A tolerance of 0 demands
// equal values, which the held car and the rolling axis checks use.
void expectNear(GLKVector3 actual, GLKVector3 expected, float tolerance, const std::string &what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace

// Checks coasting on a slope without damping, then damping without a slope, so that each share of
// the speed change can be worked out alone.
TEST_F(PathPipeCarGLTest, SlopePullsACoastingCarBack) {
    // Ten units long; its frame's tangent keeps y = 0.1 all along (a line
    // whose ends lie level answers the tangent it was given).
    const float ty = 0.1f;
    BPRailwayPathTrack *slope = _tracks.add(
        new BPRailwayPathTrack(BPRailwayPathTrack::kKindStraight,
                               new CGLESLinePath(V3(0, 0, 0), V3(10, 0, 0), V3(std::sqrt(1 - ty * ty), ty, 0),
                                                 V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f)));
    BPPathPipeCar *car = addCar();
    ASSERT_TRUE(car->placeOnPath(slope, false, 5.0f));
    ASSERT_TRUE(car->isKinematic());
    EXPECT_NEAR(car->getPathTangent().y, 0.1f, 1e-6f);
    // With damping off only the slope acts: a frame of 0.1 adds -29.4 x 0.1 (tangent y) x 0.1 =
    // -0.294, and ten frames give -2.94.
    BPPathPipeCar::setSpeedDamping(0.0f);
    car->setCoasting(true);

    run(1, 0.1f);
    EXPECT_NEAR(car->getSignedSpeed(), -0.294f, 1e-5f);
    EXPECT_TRUE(car->isReversed());
    run(9, 0.1f);
    EXPECT_NEAR(car->getSignedSpeed(), -2.94f, 1e-4f);
    BPPathPipe *pipe = nullptr;
    float time = 0;
    // Starts as true so that the false expected below proves the call wrote it. Rolling backwards
    // makes the car reversed, but the direction in which it was put on the path stays as it was.
    bool reverse = true;
    ASSERT_TRUE(car->getPathPosition(&pipe, &time, &reverse));
    EXPECT_EQ(pipe, slope);
    EXPECT_FALSE(reverse);
    // A frame moves the car by the speed left by the frame before, so the ten frames move it by
    // 0.1 x 0.294 x (0 + 1 + ... + 9) = 1.323. Using the new speed in the same frame would give
    // 1.617.
    EXPECT_NEAR(time, 5.0f - 1.323f, 1e-4f);

    // Damping takes its share of the speed each frame.
    BPPathPipeCar::setSpeedDamping(0.5f);
    BPPathPipeCar::setSlopeAcceleration(0.0f);
    // The frame takes 0.5 x 0.1 = 0.05 of the speed, leaving 0.95 of -2.94, about -2.793.
    run(1, 0.1f);
    EXPECT_NEAR(car->getSignedSpeed(), -2.94f * 0.95f, 1e-4f);
}

// The model's front may point along x or z; on the path both cars must face the track's direction,
// +x. The default wheel radius is 1, hence the 2.0 in the expected height.
TEST_F(PathPipeCarGLTest, CarStandsOnThePathFacingAlongIt) {
    BPRailwayPathTrack *line = _tracks.straight(0, 40);
    struct Case {
        GLKVector3 forward;
        const char *name;
    };
    for (const Case &c : {Case{{{1, 0, 0}}, "front +x"}, Case{{{0, 0, 1}}, "front +z"}}) {
        BPPathPipeCar *car = addCar(BPPathPipeCar::getDefaultWheelParameters(), c.forward);
        ASSERT_TRUE(car->placeOnPath(line, false, 10.0f)) << c.name;
        car->start(5);
        run(3, 0.1f);
        expectNear(car->getWorldForwardAxis(), GLKVector3Make(1, 0, 0), 1e-5f, c.name);
        // Moved by the speeds 0, 1 and 2 of the frames before; raised by two
        // wheel radii and half the height.
        expectNear(car->getPosition(), GLKVector3Make(10.3f, 2.0f + 1.5f, 0), 1e-4f, c.name);
        // Each round takes its car out again, so the second one runs on an empty track.
        _world->deleteNode(car);
    }
}

TEST_F(PathPipeCarGLTest, HeldCarKeepsItsPlaceAndSpeed) {
    BPRailwayPathTrack *line = _tracks.straight(0, 40);
    BPPathPipeCar *car = addCar();
    ASSERT_TRUE(car->placeOnPath(line, false, 10.0f));
    car->start(5);
    run(4, 0.1f);
    // After four frames the speed is 4, still short of the target of 5. A held car that went on
    // accelerating would therefore show up in the speed as well as in the place.
    car->setHeld(true);
    const GLKVector3 position = car->getPosition();
    const float speed = car->getSignedSpeed();
    float time = 0;
    ASSERT_TRUE(car->getPathPosition(nullptr, &time, nullptr));
    run(5, 0.1f);
    expectNear(car->getPosition(), position, 0.0f, "held");
    EXPECT_EQ(car->getSignedSpeed(), speed);
    // A path time of -1 cannot equal the time read before, so the comparison also fails if the
    // second call writes nothing.
    float after = -1;
    car->getPathPosition(nullptr, &after, nullptr);
    EXPECT_EQ(after, time);
}

TEST_F(PathPipeCarGLTest, LeavingThePathMakesADynamicBodyAtTheLastPlace) {
    BPRailwayPathTrack *line = _tracks.straight(0, 40);
    BPPathPipeCar *car = addCar();
    ASSERT_TRUE(car->placeOnPath(line, false, 12.0f));
    const GLKVector3 cached = car->findIterator()->getCachedPosition();
    // Passing no path takes the car off its track, and the call answers false although it did its
    // work. The body stays at the iterator's cached point on the rail, (12, 0, 0), without the
    // raise by wheels and half height that a car gets when it runs on the path.
    EXPECT_FALSE(car->placeOnPath(nullptr, false, 0.0f));
    EXPECT_FALSE(car->isKinematic());
    expectNear(car->getPosition(), cached, 1e-5f, "dropped");
    expectNear(cached, GLKVector3Make(12, 0, 0), 1e-5f, "cached");
    EXPECT_EQ(car->getTimePerDistance(), 1.0f);
}

TEST_F(PathPipeCarGLTest, WheelLayoutFromTheRailDefaults) {
    BPPathPipeCar *car = addCar(railWheels());
    // Two axles at 3.125 before and behind the centre, the front one first, and on each axle the
    // wheel at negative z before the one at positive z. The checks go by index, so this order
    // counts.
    const GLKVector3 expected[4] = {{{3.125f, 0, -1}}, {{3.125f, 0, 1}}, {{-3.125f, 0, -1}}, {{-3.125f, 0, 1}}};
    ASSERT_EQ(car->getWheelPositions().size(), 4u);
    for (int i = 0; i < 4; i++) {
        expectNear(car->getWheelPositions()[i], expected[i], 1e-5f, "wheel " + std::to_string(i));
    }
    // The wheel model is 2 across and 0.5 wide. A radius of 1.25 asks for 2.5 across, so 2.5 / 2 =
    // 1.25, and a width of 0.25 gives 0.25 / 0.5 = 0.5.
    expectNear(car->getWheelScale(), GLKVector3Make(1.25f, 1.25f, 0.5f), 1e-6f, "scale");
    expectNear(car->getWheelRollingAxis(), GLKVector3Make(1, 0, 0), 0.0f, "rolling axis");
    // Two wheel radii and half the body height: 2 x 1.25 + 3 / 2 = 4.
    expectNear(car->getCenterOffset(), GLKVector3Make(0, 4, 0), 1e-6f, "centre offset");
    EXPECT_FLOAT_EQ(car->getCarLength(), 10.0f);

    // The under-body box, added once however often the wheels are set up.
    car->setupWheels();
    // The static casts check nothing themselves, so the shape's kind is asserted right after each
    // one, before anything is read that only that kind has.
    auto *compound = static_cast<btCompoundShape *>(car->getBPObject()->getCollisionShape());
    ASSERT_TRUE(compound->isCompound());
    ASSERT_EQ(compound->getNumChildShapes(), 2);
    auto *box = static_cast<btBoxShape *>(compound->getChildShape(1));
    ASSERT_EQ(box->getShapeType(), BOX_SHAPE_PROXYTYPE);
    btVector3 half = box->getHalfExtentsWithMargin();
    expectNear(GLKVector3Make(half.x(), half.y(), half.z()), GLKVector3Make(5, 1.25f, 1.25f), 1e-5f, "box");
    btVector3 origin = compound->getChildTransform(1).getOrigin();
    // The box is centred on the underside of the body, half the height of 3 below its centre.
    expectNear(GLKVector3Make(origin.x(), origin.y(), origin.z()), GLKVector3Make(0, -1.5f, 0), 1e-6f, "origin");
    ASSERT_EQ(car->getWheelPositions().size(), 4u);

    // Drawn on and off a path without a GL error.
    GLTestTarget target(8, 8);
    ASSERT_TRUE(target.isComplete());
    car->drawGL(_renderer.get(), GLKMatrix4Identity);
    ASSERT_TRUE(car->placeOnPath(_tracks.straight(0, 40), false, 5.0f));
    car->start(5);
    run(2, 0.1f);
    EXPECT_GT(car->getWheelAngle(), 0.0f);
    car->drawGL(_renderer.get(), GLKMatrix4Identity);
}

// One path names a file that was never written, the other a file cut off inside its first tag.
// Both must end the same way, with the car removed from the world.
TEST_F(PathPipeCarGLTest, CarWithoutAReadableModelLeavesItsWorld) {
    const std::string missing = _scratch / "missing.dae";
    const std::string broken = _scratch.write("broken.dae", "<COLLADA");
    for (const std::string *path : {&missing, &broken}) {
        BPPathPipeCar *car = addCar(BPPathPipeCar::getDefaultWheelParameters(), GLKVector3Make(1, 0, 0), path);
        run(1);
        // The car may already be deleted, so the pointer serves only as an address to look up and
        // must not be followed.
        EXPECT_FALSE(GLES2Object::isLiveObject(car)) << *path;
    }
}

TEST_F(PathPipeCarGLTest, WheelsAreDrawnUnderTheBodyOnThePath) {
    BPPathPipeCar *car = addCar(railWheels());
    ASSERT_TRUE(car->placeOnPath(_tracks.straight(0, 40), false, 20.0f));
    run(1, 0.1f);
    // With culling off the pixels tell only where the parts stand, not whether the car was taken
    // to be in view.
    car->setFrustumCullingDisabled(true);
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
    // One pixel per unit over x 10..30 and y -5..15, seen from +z.
    GLTestTarget target(20, 20);
    ASSERT_TRUE(target.isComplete());
    gl->ortho(10, 30, -5, 15, -20, 20);
    gl->setViewMatrix(GLKMatrix4Identity);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    car->drawGL(_renderer.get(), GLKMatrix4Identity);
    struct Case {
        float x, y;
        bool drawn;
        const char *what;
    };
    // The body stands 2.5 to 5.5 above the rail, the wheels 0 to 2.5 at
    // x = 20 +- 3.125.
    const Case cases[] = {{20, 4, true, "body"},
                          {16.9f, 1.25f, true, "rear wheel"},
                          {23.1f, 1.25f, true, "front wheel"},
                          {20, 1.25f, false, "between the wheels"},
                          {20, 7, false, "above the body"}};
    for (const Case &c : cases) {
        // Subtracting the window's left and bottom edges turns units into pixels: the rear wheel's
        // point (16.9, 1.25) becomes pixel (6, 6), which covers x 16 to 17 and y 1 to 2.
        std::vector<uint8_t> p = target.pixel(static_cast<int>(c.x - 10), static_cast<int>(c.y + 5));
        EXPECT_EQ(p[0] > 128, c.drawn) << c.what;
    }
}

// Draws the same wheels from the same camera with the ordinary and the shadow shader, then
// compares the pixels covered and the vertices sent. The shadow wheels must look nearly alike
// while costing less than a fifth of the vertices.
TEST_F(PathPipeCarGLTest, WheelsInTheShadowMapCastTheirModelsShadowFromFewVertices) {
    // The game's disc wheel; the wheels alone are drawn.
    BPPathPipeCar *car = addDiscWheelCar();
    GLES2 *gl = GLES2::getInstance();
    // Eight pixels a unit, seen from above and aside as a low sun sees it.
    const int size = 128;
    GLTestTarget target(size, size);
    ASSERT_TRUE(target.isComplete());
    GLuint query = 0;
    glGenQueries(1, &query);
    auto draw = [&](GLES2ShaderId program, GLuint64 *vertices) {
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(program)));
        gl->ortho(-8, 8, -8, 8, 1, 100);
        gl->lookAt(20 + 20, 25, 30, 20, 1.25f, 0, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glDisable(GL_LIGHTING);
        // Clearing alpha to 0 lets coverage be read from alpha alone, whatever colour or depth a
        // shader writes to the other channels.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The query encloses only the wheels, and it counts vertices as they are submitted, so
        // neither the clear nor hidden pixels change the number.
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        car->drawWheels(_renderer.get(), GLKMatrix4Identity);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, vertices);
        std::vector<uint8_t> rgba((size_t)size * size * 4);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<bool> covered((size_t)size * size);
        for (size_t i = 0; i < covered.size(); i++) covered[i] = rgba[i * 4 + 3] > 128;
        return covered;
    };
    GLuint64 modelVertices = 0, shadowVertices = 0;
    const std::vector<bool> model = draw(GLES2ShaderId::kGouraud, &modelVertices);
    const std::vector<bool> shadow = draw(GLES2ShaderId::kShadowDepth, &shadowVertices);
    glDeleteQueries(1, &query);
    int both = 0, either = 0;
    for (int i = 0; i < size * size; i++) {
        both += model[i] && shadow[i] ? 1 : 0;
        either += model[i] || shadow[i] ? 1 : 0;
    }
    EXPECT_GT(both, 400) << "four wheels of some 20 pixels across";
    // The overlap must be more than nine tenths of the union. Counting only the shared pixels
    // would let a shadow much larger than the wheel pass.
    EXPECT_GT(both * 10, either * 9) << both << " pixels of both, " << either << " of either";
    EXPECT_LT(shadowVertices * 5, modelVertices);
}

// In a reduced-detail picture (the water's reflection) a wheel narrower
// than eight pixels there is left out; a nearer one, or any in a full-detail
// picture, is drawn.
TEST_F(PathPipeCarGLTest, AReducedDetailPictureLeavesOutWheelsNarrowerThanEightPixels) {
    // The limit of eight pixels falls at 450 / 8 = 56.25 units, so the distances of 100 and 30 lie
    // well to either side of it.
    BPPathPipeCar *car = addDiscWheelCar();
    GLES2 *gl = GLES2::getInstance();
    // 360 pixels high, 90 degrees from top to bottom: a wheel 2.5 across
    // spans 450 / d pixels at a distance d.
    CGLESFrameBuffer picture(640, 360, CGLESFrameBuffer::kKindColor, false);
    CGLESSaveRestoreFrameBuffer bound(&picture);
    GLuint query = 0;
    glGenQueries(1, &query);
    auto drawn = [&](float distance, bool reduced) {
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        gl->loadIdentity(GLES2::MatrixProjection);
        gl->perspective(90.0f, 640.0f / 360.0f, 0.1f, 1000.0f);
        gl->loadIdentity(GLES2::MatrixView);
        // The eye is level with the wheel centres and looks straight along z, so the distance
        // passed in is the one to the middle of the track.
        gl->lookAt(20, 1.25f, distance, 20, 1.25f, 0, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->setReducedDetail(reduced);
        GLuint64 vertices = 0;
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        car->drawWheels(_renderer.get(), GLKMatrix4Identity);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        // The GLES2 object is shared, so the flag is taken back at once and cannot reach a later
        // draw.
        gl->setReducedDetail(false);
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &vertices);
        return vertices;
    };
    // The full-detail count is the measure for the table below. It must be above 0, or a picture
    // with nothing drawn would match every row.
    const GLuint64 all = drawn(100.0f, false);
    ASSERT_GT(all, 0u);
    struct Case {
        const char *name;
        float distance;
        bool reduced;
        GLuint64 vertices;
    };
    const Case cases[] = {
        {"100 away, some 4.5 pixels", 100.0f, true, 0},
        {"100 away in a full-detail picture", 100.0f, false, all},
        {"30 away, some 15 pixels", 30.0f, true, all},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drawn(c.distance, c.reduced), c.vertices) << c.name;
    }
    glDeleteQueries(1, &query);
}

// The shadow disc is found by name and can be destroyed while a car is still in use. The next draw
// has to notice this and make a new one instead of using the old pointer.
TEST_F(PathPipeCarGLTest, ShadowWheelsMakeTheirDiscAgainOnceItIsDestroyed) {
    BPPathPipeCar *car = addDiscWheelCar();
    GLES2 *gl = GLES2::getInstance();
    GLTestTarget target(32, 32);
    ASSERT_TRUE(target.isComplete());
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth)));
    GLuint query = 0;
    glGenQueries(1, &query);
    // No camera is set, since submitted vertices count whether or not they land inside the target.
    auto drawnVertices = [&] {
        GLuint64 vertices = 0;
        glBeginQuery(GL_VERTICES_SUBMITTED_ARB, query);
        car->drawWheels(_renderer.get(), GLKMatrix4Identity);
        glEndQuery(GL_VERTICES_SUBMITTED_ARB);
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &vertices);
        return vertices;
    };
    const GLuint64 before = drawnVertices();
    ASSERT_GT(before, 0u);
    // The first draw has made the disc by now; deleting it here plays the part of a clean-up
    // between two frames.
    delete CGLESGeometry::findNameGeometry("BPPathPipeCar_shadowWheel");
    const GLuint64 after = drawnVertices();
    glDeleteQueries(1, &query);
    EXPECT_NE(CGLESGeometry::findNameGeometry("BPPathPipeCar_shadowWheel"), nullptr);
    EXPECT_EQ(after, before) << "the same discs, from a disc made anew";
}
