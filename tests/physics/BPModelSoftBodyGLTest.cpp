/*
 * Checks the model bodies that go beyond a single rigid one: soft bodies with their own scaled
 * copy of the vertices, groups that hold a body for each geometry, and bodies built from raw
 * vertices. Models are written to the scratch folder, either as boxes or as rows of unit triangles
 * whose x tells which geometry they belong to. Much of the work is done in the constructors, so
 * many checks need no world frame. Nodes that stay out of the world are taken off the pending
 * set-up list by hand.
 */
#include "physics/ModelFileTestUtil.h"

#include "physics/BPModelBody.h"
#include "physics/BPModelGeometryBody.h"
#include "physics/BPModelRawVertex.h"
#include "physics/BPModelSoftBody.h"

#include "core/CGLESTextureManager.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "scene/GLES2NodeTexture.h"

#include "support/ColladaFixtures.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <BulletSoftBody/btSoftBody.h>

#include <string>

namespace bp_model_soft_body_gl_test {

namespace {

GLKVector3 v(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// A model of `geometries` geometries "g0", "g1", ..., each a unit triangle
// at x = its index, made of `lists` triangle lists, each placed by a node.
std::string triangleModel(int geometries, int lists) {
    // All lists of a geometry index the same three positions, so a second list repeats the
    // triangle in place. There is one node for each geometry, however many lists it has.
    std::string library, nodes;
    for (int g = 0; g < geometries; g++) {
        const std::string id = "g" + std::to_string(g);
        // The x offset marks the geometry: "g2" covers x from 2 to 3, which the bounds test relies
        // on.
        const float x = (float)g;
        library += "<geometry id=\"" + id + "\"><mesh>" +
                   ColladaFixtures::source(id + "-pos", {x, 0, 0, x + 1, 0, 0, x, 1, 0}, 3) + "<vertices id=\"" + id +
                   "-vtx\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/></vertices>";
        for (int l = 0; l < lists; l++) {
            library += "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#" + id +
                       "-vtx\" offset=\"0\"/><p>0 1 2</p></triangles>";
        }
        library += "</mesh></geometry>";
        nodes += "<node id=\"n" + id + "\"><instance_geometry url=\"#" + id + "\"/></node>";
    }
    return ColladaFixtures::document("<library_geometries>" + library +
                                     "</library_geometries><library_visual_scenes><visual_scene id=\"vs\">" + nodes +
                                     "</visual_scene></library_visual_scenes>"
                                     "<scene><instance_visual_scene url=\"#vs\"/></scene>");
}

void expectNear(GLKVector3 actual, GLKVector3 expected, float tolerance, const char *what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class BPModelSoftBodyGLTest : public ModelFileGLTest {};

} // namespace

// ---- soft bodies ----

TEST_F(BPModelSoftBodyGLTest, ASoftBodyOfSeveralTriangleListsReportsThemAndUsesTheWholeBuffer) {
    const std::string path = write("two_lists.dae", triangleModel(1, 2));
    // The message comes from the constructor, so the capture closes before the body meets the
    // world. The count in it is of triangle lists: this model has one geometry element with two
    // lists. The text is compared whole, so any further log line would fail the test.
    LogCapture::Start();
    auto *body = new BPModelSoftBody(path.c_str(), v(0, 3, 0), v(0, 0, 0), -1.0f, GLKQuaternionIdentity);
    EXPECT_EQ(LogCapture::Stop(), "==Error BPModelSoftBody geometryCount=2\n");
    _world->addNode(body);
    run(1);
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    // Each list brings its own three corners, 2 * 3 = 6 nodes, even though the positions coincide.
    EXPECT_EQ(soft->m_nodes.size(), 6);
    EXPECT_EQ(soft->m_faces.size(), 2);
}

TEST_F(BPModelSoftBodyGLTest, TheMeshIsAScaledCopyOfTheModelBuffer) {
    const std::string path = write("tall.dae", ColladaFixtures::box(2, 4, 8));
    struct Case {
        GLKVector3 fit, storedFit, size;
    };
    // A zero in any part of the fit turns fitting off, and (1, 1, 1) is stored in its place. With
    // a real fit the longest side, 8, is brought to 1, so 2 by 4 by 8 becomes 0.25 by 0.5 by 1.
    const Case cases[] = {
        {v(1, 1, 0), v(1, 1, 1), v(2, 4, 8)},        // no fitting: scale 1
        {v(0, 1, 1), v(1, 1, 1), v(2, 4, 8)},        // no fitting
        {v(1, 1, 1), v(1, 1, 1), v(0.25f, 0.5f, 1)}, // fitted: scale 1/8
    };
    for (const Case &c : cases) {
        BPModelSoftBody body(path.c_str(), v(0, 0, 0), c.fit, -1.0f, GLKQuaternionIdentity);
        expectNear(body.getFitSize(), c.storedFit, 0.0f, "fit size");
        // The copy can be found by name straight after construction, without a frame having run.
        CGLESVertexBuffer *copy = CGLESVertexBufferManager::FindVertexBuffer(body.getVertexBufferNameString());
        ASSERT_NE(copy, nullptr);
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix.
        EXPECT_EQ(copy->getName().rfind("copy_", 0), 0u);
        EXPECT_TRUE(copy->isModifiable());
        // The mesh has to be able to move its vertices, hence a modifiable buffer that is not the
        // one the cached model shares with others.
        EXPECT_NE(copy, GLModelCache::getModel(path.c_str())->getVertexBuffer());
        GLKVector3 lo, hi;
        copy->getBounds(&lo, &hi);
        expectNear(GLKVector3Subtract(hi, lo), c.size, 1e-5f, "copy size");
        GLES2Node::removeFromPendingSetupList(&body);
    }
}

TEST_F(BPModelSoftBodyGLTest, TheFirstSoftBodyDrawsTheModelFromItsCopy) {
    const std::string path = write("box.dae", ColladaFixtures::box(1, 1, 1));
    auto *body = new BPModelSoftBody(path.c_str(), v(0, 0, 0), v(0, 0, 0), 1.0f, GLKQuaternionIdentity);
    ASSERT_NE(body->getVertexBufferName(), nullptr);
    _world->addNode(body);
    run(1);
    btSoftBody *soft = body->getSoftBody();
    ASSERT_NE(soft, nullptr);
    // Twelve triangles with three corners each: corners that coincide are not merged into one
    // node.
    EXPECT_EQ(soft->m_nodes.size(), 36);
    // The view is set by hand below and not through the renderer's camera, so culling must not
    // decide whether the body is drawn.
    body->setFrustumCullingDisabled(true);

    GLTestTarget target(32, 32);
    GLES2 *gl = GLES2::getInstance();
    // Everything the draw depends on is set anew for each pass. The ASSERT inside ends only this
    // lambda, not the test; the pixel checks that follow would then fail.
    auto drawOnce = [&] {
        target.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        gl->ortho(-2, 2, -2, 2, -10, 10);
        gl->setViewMatrix(GLKMatrix4Identity);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glDisable(GL_LIGHTING);
        body->drawGL(_renderer.get(), GLKMatrix4Identity);
    };
    drawOnce(); // the copy gets its GL objects
    drawOnce();
    // The box spans (0, 0)-(1, 1) in x and y, where its nodes are.
    std::vector<uint8_t> inside = target.pixel(20, 20);
    EXPECT_GT(inside[0], 200);
    EXPECT_LT(inside[1], 40);
    std::vector<uint8_t> outside = target.pixel(8, 8);
    EXPECT_LT(outside[0], 10);
    // The model's own buffer is back in place after the draw.
    EXPECT_EQ(GLModelCache::getModel(path.c_str())->getAssignedVertexBuffer(), nullptr);
}

// ---- geometry bodies ----

TEST_F(BPModelSoftBodyGLTest, GeometryBodiesHoldOneModelBodyPerGeometry) {
    const std::string path = write("three.dae", triangleModel(3, 1));
    struct Case {
        int mode;
        float mass;
        size_t children;
        float childMass;
    };
    // For three geometries mode 2 makes one child more than there are geometries and gives every
    // child mass 0. Mode 0 makes exactly three and passes the group's mass on to each.
    const Case cases[] = {{2, 5.0f, 4, 0.0f}, {0, 5.0f, 3, 5.0f}};
    for (const Case &c : cases) {
        BPModelGeometryBody group(path.c_str(), 2, c.mode, v(0, 1, 0), v(0, 0, 0), c.mass);
        EXPECT_EQ(group.getMode(), c.mode);
        ASSERT_EQ(group.getChildren().size(), c.children) << c.mode;
        for (GLES2Node *child : group.getChildren()) {
            auto *body = dynamic_cast<BPModelBody *>(child);
            // The checked cast shows that the children are BPModelBody nodes; the static_cast
            // further down builds on that.
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->getMass(), c.childMass) << c.mode;
            EXPECT_EQ(body->getModelItemIndex(), -1);
            EXPECT_EQ(body->getModelPath(), path);
            // The children queue for set-up on their own account, so clearing the group alone
            // would not be enough.
            GLES2Node::removeFromPendingSetupList(body);
        }
        GLES2Node::removeFromPendingSetupList(&group);
    }
    // In a world, every child is set up with a static body.
    auto *inWorld = new BPModelGeometryBody(path.c_str(), 2, 2, v(0, 1, 0), v(0, 0, 0), 5.0f);
    _world->addNode(inWorld);
    run(1);
    for (GLES2Node *child : inWorld->getChildren()) {
        auto *body = static_cast<BPModelBody *>(child);
        EXPECT_TRUE(body->isPhysicsSetUp());
        ASSERT_NE(body->getRigidBody(), nullptr);
        EXPECT_TRUE(body->getRigidBody()->isStaticObject());
    }

    // Without a model no geometry adds a child, so just the extra one of mode 2 is left: 0 + 1.
    BPModelGeometryBody none(nullptr, 2, 2, v(0, 0, 0), v(0, 0, 0), 1.0f);
    EXPECT_EQ(none.getChildren().size(), 1u);
    EXPECT_EQ(none.findGeometryBounds("g0"), nullptr);
    GLES2Node::removeFromPendingSetupList(none.getChildren()[0]);
    GLES2Node::removeFromPendingSetupList(&none);
}

// A lookup that fails answers null and logs the ids of all geometries, so that the caller can see
// which names would have worked.
TEST_F(BPModelSoftBodyGLTest, GeometryBoundsAreFoundByIdAfterDumpingEveryGeometry) {
    const std::string path = write("three_ids.dae", triangleModel(3, 1));
    BPModelGeometryBody group(path.c_str(), 2, 0, v(0, 0, 0), v(0, 0, 0), 1.0f);
    const GLModel::Box *box = group.findGeometryBounds("g2");
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->min.x, 2.0f);
    EXPECT_FLOAT_EQ(box->max.x, 3.0f);
    // Only the failing lookup is captured; the successful one above is outside the dump.
    LogCapture::Start();
    EXPECT_EQ(group.findGeometryBounds("nowhere"), nullptr);
    std::string dump = LogCapture::Stop();
    for (const char *id : {"g0", "g1", "g2"}) {
        EXPECT_NE(dump.find(id), std::string::npos) << id;
    }
    for (GLES2Node *child : group.getChildren()) {
        GLES2Node::removeFromPendingSetupList(child);
    }
    GLES2Node::removeFromPendingSetupList(&group);
}

// ---- raw-vertex bodies ----

TEST_F(BPModelSoftBodyGLTest, RawVertexBodiesStandUprightOnTheirPositionWithTheModelsTriangles) {
    const std::string flat = write("raw_y.dae", ColladaFixtures::box(10, 3, 2.5f));
    const std::string upright = write("raw_z.dae", ColladaFixtures::box(10, 2.5f, 3, "Z_UP"));
    struct Case {
        // Refers to the strings above, which outlive the table.
        const std::string &path;
        GLKQuaternion rotation;
        float rise;
    };
    // Both boxes stand 3 high once upright. The Z-up one has 2.5 along its own y, and its node is
    // raised by the difference of the half heights, 1.5 - 1.25 = 0.25, so it ends at y = 2.25.
    const Case cases[] = {
        {flat, GLKQuaternionIdentity, 0.0f},
        {upright, BPModelBody::kZUpRotation, 3.0f / 2 - 2.5f / 2},
    };
    for (const Case &c : cases) {
        auto *body = new BPModelRawVertex(c.path.c_str(), 1, false, v(1, 2, 3), v(0, 0, 0), 0.0f);
        const std::string name = c.path + "_vertex_raw";
        EXPECT_EQ(body->getVertexBufferNameString(), name);
        ASSERT_NE(body->getVertexBuffer(), nullptr);
        // The qualified calls read the values stored in the node itself, past any override in the
        // body classes.
        GLKQuaternion q = body->GLES2Node::getRotation();
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(q.q[i], c.rotation.q[i], 1e-6f) << c.path;
        }
        expectNear(body->GLES2Node::getPosition(), v(1, 2 + c.rise, 3), 1e-5f, c.path.c_str());
        // The collision object exists before the node is added; the world frame only joins it to
        // the world.
        ASSERT_NE(body->getBPObject(), nullptr);
        _world->addNode(body);
        run(1);
        EXPECT_EQ(body->getBPObject()->getJoinedWorld(), _world.get());
        // A second body shares the buffer of the first.
        BPModelRawVertex second(c.path.c_str(), 1, false, v(0, 0, 0), v(0, 0, 0), 0.0f);
        EXPECT_EQ(second.getVertexBuffer(), body->getVertexBuffer());
        GLES2Node::removeFromPendingSetupList(&second);
    }
}

TEST_F(BPModelSoftBodyGLTest, RawVertexBodiesWithoutAModelHaveNoBodyAndTexturedOnesTakeTheFirstImage) {
    // Texturing is asked for here too, but without a model there is no image to take.
    BPModelRawVertex missing((_scratch / "missing.dae").c_str(), 1, true, v(0, 0, 0), v(0, 0, 0), 0.0f);
    EXPECT_EQ(missing.getBPObject(), nullptr);
    EXPECT_EQ(missing.getVertexBufferName(), nullptr);
    EXPECT_EQ(missing.getNodeTexture(), nullptr);
    GLES2Node::removeFromPendingSetupList(&missing);

    // The image is put in place before the body is made, as the texture is already there when the
    // constructor returns.
    ASSERT_TRUE(CFileUtil::MakeDirectories((_scratch / "textures").c_str()));
    _scratch.write("textures/checker.png", ColladaFixtures::checkerPng());
    const std::string path = write("textured.dae", ColladaFixtures::texturedPhong());
    BPModelRawVertex textured(path.c_str(), 1, true, v(0, 0, 0), v(0, 0, 0), 0.0f);
    ASSERT_NE(textured.getNodeTexture(), nullptr);
    // The texture name may carry a folder, so only the file name is looked for.
    EXPECT_NE(textured.getNodeTexture()->getTextureName(0).find("checker.png"), std::string::npos);
    GLES2Node::removeFromPendingSetupList(&textured);
}

} // namespace bp_model_soft_body_gl_test
