/*
 * Checks bodies built from COLLADA model files: how they are scaled, set down, weighed, lit,
 * tinted and bounded, and how the camera follows a Z-up model. A typical test writes a small box
 * model to the scratch folder, makes a body from its path and lets one world frame set it up
 * before it looks at the result. The expected numbers follow from the sides of the box, usually 2
 * by 4 by 8. Bodies given to the world are left to it or deleted between cases, while those on the
 * stack never join it.
 */
#include "physics/ModelFileTestUtil.h"

#include "physics/BPModelBody.h"

#include "core/CGLESTextureManager.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "scene/GLES2LightNode.h"

#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <cmath>
#include <string>

using ColladaFixtures::BoxLight;

namespace {

// The scratch files, the world, the renderer and the frame runner come from the base fixture; this
// class adds only the making of a body.
class BPModelBodyGLTest : public ModelFileGLTest {
protected:
    // A body of the model file, set up through one world frame.
    BPModelBody *addBody(const std::string &path, int32_t shape, GLKVector3 position, GLKVector3 fit, float mass) {
        // The position names the middle of the body's underside, not its centre: set-up raises the
        // centre by half the scaled height. That is why the frame has to run before a caller reads
        // the final position or the rigid body. The world holds the node from here on, so callers
        // remove it with deleteNode and not with delete.
        auto *body = new BPModelBody(path.c_str(), shape, position, fit, mass);
        _world->addNode(body);
        run(1);
        return body;
    }
};

// The checks are non-fatal, so a wrong vector reports all of its axes and the caller's loop still
// reaches the next case.
void expectNear(GLKVector3 actual, GLKVector3 expected, float tolerance, const char *what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace

TEST_F(BPModelBodyGLTest, SetUpFitsRestsAndTurnsTheModel) {
    const std::string tall = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    const std::string car = write("car.dae", ColladaFixtures::box(10, 3, 2.5f));
    const std::string carZ = write("car_z.dae", ColladaFixtures::box(10, 2.5f, 3, "Z_UP"));
    struct Case {
        const char *name;
        // This has to stay a reference: the Z-up check below compares its address with that of
        // carZ, and a copy would never match.
        const std::string &path;
        GLKVector3 fit;
        float mass;
        float scale;
        float centreY; // the body rests on y = 3
        // Bullet keeps the inverse of the mass, and 0 for a static body, which is what a mass of 0
        // gives.
        float inverseMass;
        GLKQuaternion rotation;
    };
    // A turn of -90 degrees about x, with sine and cosine of 45 degrees as its parts. It takes the
    // model's +z to the world's +y.
    const GLKQuaternion upright = {{-0.70710677f, 0.0f, 0.0f, 0.70710677f}};
    // The fit (1, 1, 1) is held by the longest side, so the scale is 1 / 8; the height 4 becomes
    // 0.5 and the centre lies at 3 + 0.25. At scale 1 the centre is 3 + 2 = 5. The volume used as
    // mass is that of the unscaled model, 2 * 4 * 8 = 64, although that body is drawn at 1/8. Both
    // cars stand 3 high, one by y and one by z, so both centres are at 4.5.
    const Case cases[] = {
        {"fit (1, 1, 1)", tall, {{1, 1, 1}}, 0.0f, 0.125f, 3.25f, 0.0f, GLKQuaternionIdentity},
        {"fit (1, 1, 0) keeps 1", tall, {{1, 1, 0}}, 0.0f, 1.0f, 5.0f, 0.0f, GLKQuaternionIdentity},
        {"mass -1 is the volume", tall, {{1, 1, 1}}, -1.0f, 0.125f, 3.25f, 1.0f / 64.0f, GLKQuaternionIdentity},
        {"Y-up car", car, {{0, 0, 0}}, 0.0f, 1.0f, 4.5f, 0.0f, GLKQuaternionIdentity},
        {"Z-up car rests by z", carZ, {{0, 0, 0}}, 0.0f, 1.0f, 4.5f, 0.0f, upright},
    };
    for (const Case &c : cases) {
        BPModelBody *body = addBody(c.path, 2, GLKVector3Make(1, 3, -2), c.fit, c.mass);
        ASSERT_NE(rigidBodyOf(body), nullptr) << c.name;
        EXPECT_FLOAT_EQ(body->getScale(), c.scale) << c.name;
        expectNear(body->getPosition(), GLKVector3Make(1, c.centreY, -2), 1e-5f, c.name);
        EXPECT_NEAR(rigidBodyOf(body)->getInvMass(), c.inverseMass, 1e-7f) << c.name;
        GLKQuaternion q = body->getRotation();
        EXPECT_NEAR(q.x, c.rotation.x, 1e-6f) << c.name;
        EXPECT_NEAR(q.w, c.rotation.w, 1e-6f) << c.name;
        EXPECT_EQ(body->isModelZUp(), &c.path == &carZ) << c.name;
        // The Z-up car's axes are those of the upright model.
        expectNear(body->getYAxis(), GLKVector3Make(0, 1, 0), 1e-5f, c.name);
        // Every case uses the same spot, so the body goes before the next one is put there.
        _world->deleteNode(body);
    }
}

// A body of shape 0 names the model's vertex buffer, whose name is the model path. A path that
// leads to no model still gives a node that can live in the world, only without model and physics
// object.
TEST_F(BPModelBodyGLTest, MeshBodiesUseTheModelBufferAndMissingModelsMakeNoBody) {
    const std::string tall = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    BPModelBody *mesh = addBody(tall, 0, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), -1.0f);
    ASSERT_NE(rigidBodyOf(mesh), nullptr);
    EXPECT_EQ(mesh->getVertexBufferNameString(), tall);

    BPModelBody *missing =
        addBody(_scratch / "missing.dae", 2, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), -1.0f);
    EXPECT_EQ(missing->getBPObject(), nullptr);
    EXPECT_EQ(missing->getModel(), nullptr);
    // Set-up counts as done even though it found nothing to build.
    EXPECT_TRUE(missing->isSetUp());
    BPModelBody *none = addBody("", 2, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), -1.0f);
    EXPECT_EQ(none->getBPObject(), nullptr);
}

// The argument is added to the scale, it is not a factor: 1 + 1 = 2. The box is then 8 high, so
// its centre is 4 above its bottom.
TEST_F(BPModelBodyGLTest, ScaleByKeepsTheBottom) {
    const std::string tall = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    struct Case {
        float y;
        float bottomAfter;
    };
    // From 3 the bottom stays where it was and the centre moves from 5 to 7. From -10 the bottom
    // does not stay: it is brought up to 0, which puts the centre at 4.
    for (const Case &c : {Case{3.0f, 3.0f}, Case{-10.0f, 0.0f}}) {
        BPModelBody *body = addBody(tall, 2, GLKVector3Make(0, c.y, 0), GLKVector3Make(0, 0, 0), 0.0f);
        body->scaleBy(1.0f);
        EXPECT_FLOAT_EQ(body->getScale(), 2.0f);
        EXPECT_NEAR(body->getPosition().y, c.bottomAfter + 4.0f, 1e-5f) << c.y;
        _world->deleteNode(body);
    }
}

// Index 13 gives the same colour as 1. The negative index is there because -1 % 12 is -1 in C++,
// so a plain remainder would not lead into a table of twelve.
TEST_F(BPModelBodyGLTest, DebugColoursWrapAroundTwelve) {
    BPModelBody body(nullptr, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    struct Case {
        int index;
        GLKVector4 colour;
    };
    const Case cases[] = {{13, {{0, 1, 0, 1}}}, {6, {{1, 0.5f, 0, 1}}}, {-1, {{1, 0, 0.5f, 1}}}};
    for (const Case &c : cases) {
        // The start value -1 is no colour component, so one that is left unwritten fails the
        // comparison.
        float rgba[4] = {-1, -1, -1, -1};
        body.getDebugColor(c.index, rgba);
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(rgba[i], c.colour.v[i]) << c.index;
        }
    }
    // A null target has to be accepted; the check is simply that the call returns.
    body.getDebugColor(1, nullptr);
    // This body never joins a world and ends with this scope, so it must not stay queued for
    // set-up.
    GLES2Node::removeFromPendingSetupList(&body);
}

// Four lights go in and three nodes come out, in the order of the file: the point light, the spot
// without a direction turned into a point light, and the true spot. The directional light gets no
// node.
TEST_F(BPModelBodyGLTest, ModelLightsBecomeLightNodes) {
    const std::vector<BoxLight> lights = {
        {BoxLight::Point, 1, 2, 3, 0.1f, false},
        {BoxLight::Spot, 0, 0, 0, 0.0f, true},
        {BoxLight::Spot, 2, 4, 8, 0.0f, false},
        {BoxLight::Directional, 0, 5, 0, 0.0f, false},
    };
    const std::string lit = write("lit.dae", ColladaFixtures::box(2, 4, 8, "Y_UP", lights));
    BPModelBody *body = addBody(lit, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    struct Case {
        float distance;
        float pointDistance;
    };
    // With distance 0 the point light keeps its own reach, 1 / 0.1 = 10; a distance of 4 takes its
    // place. The second pass runs on the same body and still counts three lights, so a call
    // replaces the earlier nodes instead of adding to them.
    for (const Case &c : {Case{0.0f, 10.0f}, Case{4.0f, 4.0f}}) {
        body->addModelLights(nullptr, c.distance);
        ASSERT_EQ(body->getLightCount(), 3) << c.distance;
        GLES2LightNode *point = body->getLight(0);
        GLES2LightNode *madePoint = body->getLight(1);
        GLES2LightNode *spot = body->getLight(2);
        EXPECT_EQ(point->getLightType(), 0);
        EXPECT_NEAR(point->getAttenuationDistance(), c.pointDistance, 0.01f);
        EXPECT_TRUE(point->getLightFlag());
        // Light positions lose the model's centre, as the model is drawn with that centre on the
        // node: (1, 2, 3) becomes (0, 0, -1), and the spot at (2, 4, 8) becomes (1, 2, 4).
        const float *p = point->getParameters()._position;
        // Relative to the bounds centre (1, 2, 4).
        expectNear(GLKVector3Make(p[0], p[1], p[2]), GLKVector3Make(0, 0, -1), 1e-5f, "point");
        EXPECT_FLOAT_EQ(point->getParameters()._diffuse[2], 0.5f);
        EXPECT_EQ(madePoint->getLightType(), 0) << "a spot light without direction";
        EXPECT_EQ(spot->getLightType(), 1);
        const float *s = spot->getParameters()._position;
        expectNear(GLKVector3Make(s[0], s[1], s[2]), GLKVector3Make(1, 2, 4), 1e-5f, "spot");
    }
    // A colour passed in overrides the one in the model, whose blue part was 0.5 above.
    const GLKVector3 white = GLKVector3Make(1, 1, 1);
    body->addModelLights(&white, 0.0f);
    EXPECT_FLOAT_EQ(body->getLight(0)->getParameters()._diffuse[2], 1.0f);
}

TEST_F(BPModelBodyGLTest, TintAndWireframeDrawing) {
    // Without a material of its own the model is drawn white unless tinted.
    const std::string tall = write("plain.dae", ColladaFixtures::plainBox(2, 4, 8));
    BPModelBody *body = addBody(tall, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
    GLTestTarget target(16, 16);
    ASSERT_TRUE(target.isComplete());
    // The box rests on y = 0 with its centre at y = 2, so the view runs from -2 to 6 in y. That
    // puts the box's middle at pixel (8, 8), the one drawCentre reads.
    gl->ortho(-4, 4, -4 + 2, 4 + 2, -20, 20);
    gl->setViewMatrix(GLKMatrix4Identity);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->glDisable(GL_LIGHTING);

    auto drawCentre = [&]() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        body->drawModel(_renderer.get(), 0, 0, GLKMatrix4Identity);
        return target.pixel(8, 8);
    };
    struct Case {
        float alpha;
        uint8_t red, blue;
    };
    // The last row shows the tint is not left on the shared model.
    for (const Case &c : {Case{0.0f, 255, 255}, Case{0.5f, 0, 255}, Case{0.0f, 255, 255}}) {
        body->setModelColor(0, 0, 1, c.alpha);
        std::vector<uint8_t> pixel = drawCentre();
        EXPECT_NEAR(pixel[0], c.red, 40) << c.alpha;
        EXPECT_NEAR(pixel[2], c.blue, 40) << c.alpha;
    }

    // Draw mode 1 sets the wireframe flag on the model itself. Lighting was turned off above, so
    // finding it on shows that drawGL enabled it.
    body->setDrawMode(1);
    body->drawGL(_renderer.get(), GLKMatrix4Identity);
    EXPECT_TRUE(gl->glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(body->getModel()->isWireframe());
}

TEST_F(BPModelBodyGLTest, BoundsOfTheModelAndItsItems) {
    const std::string tall = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    BPModelBody *body = addBody(tall, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    // These bounds are in the model's own space, so neither the node's position nor the resting
    // height enters into them. The sphere's radius is half the box's diagonal, sqrt(84) / 2, about
    // 4.58.
    GLKVector3 centre, size;
    ASSERT_TRUE(body->getBoundingBox(&centre, &size));
    expectNear(centre, GLKVector3Make(1, 2, 4), 1e-6f, "centre");
    expectNear(size, GLKVector3Make(2, 4, 8), 1e-6f, "size");
    float radius = 0;
    ASSERT_TRUE(body->getBoundingSphere(&centre, &radius));
    EXPECT_NEAR(radius, std::sqrt(4.0f + 16.0f + 64.0f) / 2, 1e-5f);
    // The model's centre is drawn at the node position.
    GLKVector3 drawn = GLES2MathUtil::TransformPoint(body->getModelMatrix(true), GLKVector3Make(1, 2, 4));
    expectNear(drawn, body->getPosition(), 1e-5f, "model matrix");

    BPModelBody::ItemBounds record;
    EXPECT_EQ(body->getModelItem(), nullptr);
    EXPECT_FALSE(body->getSelectedItemBounds(&record));
    // Three stale entries go in and one comes out, so collecting starts by emptying the list.
    std::vector<BPModelBody::ItemBounds> items(3);
    body->collectItemBounds(body->getModel(), items);
    ASSERT_EQ(items.size(), 1u);
    expectNear(items[0].min, GLKVector3Make(0, 0, 0), 1e-6f, "item min");
    expectNear(items[0].max, GLKVector3Make(2, 4, 8), 1e-6f, "item max");
    expectNear(items[0].center, GLKVector3Make(1, 2, 4), 1e-6f, "item centre");
    EXPECT_EQ(items[0].matrix[0], 1.0f);
    // Element 12 is the x translation of a column-major matrix; 0 here and 1 at element 0 fit an
    // item that its node does not move.
    EXPECT_EQ(items[0].matrix[12], 0.0f);
    EXPECT_FALSE(body->getItemBounds(nullptr, &record));

    BPModelBody empty(nullptr, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    EXPECT_FALSE(empty.getBoundingBox(&centre, &size));
    EXPECT_FALSE(empty.isModelZUp());
}

// The world box of a body is the box its model is drawn in: the model's
// centre sits at the node's position, so the box does too (a box whose
// bottom corner is the model's origin would stand half its height too high).
TEST_F(BPModelBodyGLTest, WorldBoundsAreTheBoxTheModelIsDrawnIn) {
    const std::string tall = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    struct Case {
        const char *name;
        GLKVector3 fit;
        // The value 0 means that scaleBy is not called at all.
        float grow; // scaleBy after set-up, when not 0
        GLKVector3 lo, hi;
    };
    // Every body is put down at (1, 3, -2) and rests on y = 3.
    const Case cases[] = {
        {"scale 1", {{0, 0, 0}}, 0.0f, {{0, 3, -6}}, {{2, 7, 2}}},
        {"fitted to (1, 1, 1)", {{1, 1, 1}}, 0.0f, {{0.875f, 3, -2.5f}}, {{1.125f, 3.5f, -1.5f}}},
        {"scaled by 1", {{0, 0, 0}}, 1.0f, {{-1, 3, -10}}, {{3, 11, 6}}},
    };
    for (const Case &c : cases) {
        BPModelBody *body = addBody(tall, 2, GLKVector3Make(1, 3, -2), c.fit, 0.0f);
        if (c.grow != 0.0f) {
            body->scaleBy(c.grow);
        }
        GLKVector3 centre, size;
        ASSERT_TRUE(body->getWorldBounds(&centre, &size)) << c.name;
        const GLKVector3 half = GLKVector3MultiplyScalar(size, 0.5f);
        expectNear(GLKVector3Subtract(centre, half), c.lo, 1e-5f, c.name);
        expectNear(GLKVector3Add(centre, half), c.hi, 1e-5f, c.name);
        _world->deleteNode(body);
    }
}

TEST_F(BPModelBodyGLTest, WorldBoundsUnderAParentMatrixFollowIt) {
    const std::string tall = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    BPModelBody *body = addBody(tall, 2, GLKVector3Make(1, 3, -2), GLKVector3Make(0, 0, 0), 0.0f);
    const GLKMatrix4 parent = GLKMatrix4MakeTranslation(10, 20, 30);
    GLKVector3 centre, size;
    ASSERT_TRUE(body->getWorldBounds(&centre, &size, &parent));
    // The body's centre (1, 5, -2), with half the height already added to y = 3, is moved by (10,
    // 20, 30).
    expectNear(centre, GLKVector3Make(11, 25, 28), 1e-5f, "centre");
}

// The world files a body in the section of the ground where it is drawn,
// also when its model lies far off the model's own origin.
TEST_F(BPModelBodyGLTest, AnOffCentreModelIsFiledWhereItIsDrawn) {
    const std::string wide = write("wide.dae", ColladaFixtures::box(40, 4, 4));
    // The model's centre is at x = 20 in its own space. Adding that to the node's x = 20 would
    // file the body at 40, away from where it is seen.
    BPModelBody *body = addBody(wide, 2, GLKVector3Make(20, 0, 5), GLKVector3Make(0, 0, 0), 0.0f);
    int32_t key = 0;
    ASSERT_TRUE(_world->getNodeSectionKey(body, &key));
    EXPECT_EQ(key, _world->convertNodeSectionPositionToKey(GLKVector3Make(20, 0, 5)));
}

TEST_F(BPModelBodyGLTest, ZUpCamerasTurnWithTheModel) {
    const std::string carZ = write("car_z.dae", ColladaFixtures::box(10, 2.5f, 3, "Z_UP"));
    const std::string car = write("car.dae", ColladaFixtures::box(10, 3, 2.5f));
    BPModelBody *upright = addBody(carZ, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    BPModelBody *plain = addBody(car, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), 0.0f);
    // The camera target is static and shared by all nodes, so it is cleared at the end of the
    // test, before the world and this body go.
    GLES2Node::setCameraTargetNode(upright);
    for (GLES2ViewType viewType : {GLES2ViewType::kFrontChase, GLES2ViewType::kCabFront, GLES2ViewType::kChase}) {
        _renderer->setViewType(viewType);
        // The qualified calls skip the override and give the plain node's camera, the measure for
        // both cars.
        GLES2RendererCameraPosition base = plain->GLES2Node::getCameraLookAt(_renderer.get());
        GLES2RendererCameraPosition turned = upright->getCameraLookAt(_renderer.get());
        GLES2RendererCameraPosition own = upright->GLES2Node::getCameraLookAt(_renderer.get());
        // The up vector is turned a quarter turn away from the node's own (about
        // an axis nearly at right angles to it).
        EXPECT_NEAR(GLKVector3DotProduct(GLKVector3Normalize(turned.up), GLKVector3Normalize(own.up)), 0.0f, 1e-3f)
            << static_cast<int>(viewType);
        // Only the direction of the up vector may change, so its length has to match as well.
        EXPECT_NEAR(GLKVector3Length(turned.up), GLKVector3Length(own.up), 1e-5f) << static_cast<int>(viewType);
        // A Y-up model keeps the node's camera.
        GLES2RendererCameraPosition same = plain->getCameraLookAt(_renderer.get());
        expectNear(same.up, base.up, 0.0f, "plain");
    }
    GLES2Node::setCameraTargetNode(nullptr);
}
