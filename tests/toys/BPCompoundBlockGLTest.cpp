/*
 * Checks a block assembled from a list of parts, which become one vertex buffer to draw and one
 * Bullet compound shape to collide. Neighbouring parts of the same colour share a marker, which
 * names a range of the buffer and holds the colour to draw it in. The tests add a block to the
 * world, run a frame so that buffer and body exist, and then compare markers, vertex ranges, child
 * shapes and mass with values worked out from the parts. The last test renders a block and samples
 * pixels to see that each range really gets its colour.
 */
#include "toys/ToysTestUtil.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/PngImageUtil.h"
#include "geometry/CGLESCylinder.h"
#include "toys/BPCompoundBlock.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fills in what the tests vary and leaves the rotation at its default; a test that needs a turn
// sets it afterwards. In these tests type 0 is a box, 7 a cylinder along x, 12 a sphere and 13 a
// capsule.
BPCompoundBlockPart part(int type, GLKVector3 position, GLKVector3 size, GLKVector3 colour, int segments = 16) {
    BPCompoundBlockPart p;
    p.type = type;
    p.position = position;
    p.size = size;
    p.colour = colour;
    p.segments = segments;
    return p;
}

const GLKVector3 kRed = {{1, 0, 0}};
const GLKVector3 kGreen = {{0, 1, 0}};
const GLKVector3 kBlue = {{0, 0, 1}};

// Gives null both for a node without a body and for a body with another kind of shape, so callers
// assert on the result before using it.
btCompoundShape *compoundOf(BPNode *node) {
    btRigidBody *body = rigidBodyOf(node);
    return body != nullptr ? dynamic_cast<btCompoundShape *>(body->getCollisionShape()) : nullptr;
}

// Returns -1 for a range that does not exist, which keeps it apart from one that exists but is
// empty and gives 0.
int64_t rangeCount(CGLESVertexBuffer *buffer, const std::string &name) {
    CGLESVertexBuffer::Range range;
    return buffer->getRange(name, &range) ? range.end - range.start : -1;
}

} // namespace

class BPCompoundBlockGLTest : public ToysGLTest {
protected:
    // The frame run after adding the block performs its set-up; markers, buffer and body can be
    // read as soon as this returns.
    BPCompoundBlock *addBlock(const std::vector<BPCompoundBlockPart> &parts, float mass,
                              GLKVector3 position = vec(0, 5, 0), GLKQuaternion rotation = GLKQuaternionIdentity) {
        auto *block = new BPCompoundBlock(parts, position, rotation, mass, vec(1, 1, 1));
        _world->addNode(block);
        run(1);
        return block;
    }
    // Looks the buffer up by the block's current name. A block that is reset and set up again has
    // another name, so fetch the pointer again after that.
    CGLESVertexBuffer *bufferOf(BPCompoundBlock *block) {
        return CGLESVertexBufferManager::FindVertexBuffer(block->getVertexBufferNameString());
    }
};

TEST_F(BPCompoundBlockGLTest, ABlockWithoutPartsIsAnEmptyStaticCompound) {
    // Mass -1 asks for the summed volume, which is 0 without parts, and Bullet treats a body of
    // mass 0 as static.
    BPCompoundBlock *block = addBlock({}, -1.0f);
    EXPECT_TRUE(block->getMarkers().empty());
    EXPECT_EQ(block->getSummedVolume(), 0.0f);
    btCompoundShape *shape = compoundOf(block);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getNumChildShapes(), 0);
    EXPECT_TRUE(rigidBodyOf(block)->isStaticObject());
    CGLESVertexBuffer *buffer = bufferOf(block);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getVertexCount(), 0);
    // The buffer still holds a first range, although the block lists no markers; the range is
    // there with nothing in it.
    EXPECT_EQ(rangeCount(buffer, "marker_00000"), 0);
    // A match searched for only at position 0 is a prefix test; what follows the prefix differs
    // between set-ups.
    EXPECT_EQ(block->getVertexBufferNameString().rfind("BPCompoundBlock_", 0), 0u);
}

TEST_F(BPCompoundBlockGLTest, ColourRunsBecomeMarkers) {
    struct Case {
        const char *name;
        std::vector<GLKVector3> colours;
        std::vector<std::pair<std::string, int>> markers; // name, boxes in the run
    };
    // A part is compared only with the one before it. In the first case the last red box therefore
    // opens a third marker instead of joining the first. The second case shows that a difference
    // of 0.0000001 in one channel is enough to split a run.
    const Case cases[] = {
        {"red red blue red", {kRed, kRed, kBlue, kRed}, {{"marker_00000", 2}, {"marker_00001", 1}, {"marker_00002", 1}}},
        {"exact comparison", {kRed, vec(1, 0, 0.0000001f)}, {{"marker_00000", 1}, {"marker_00001", 1}}},
        {"one colour", {kGreen, kGreen, kGreen}, {{"marker_00000", 3}}},
    };
    for (const Case &c : cases) {
        std::vector<BPCompoundBlockPart> parts;
        for (size_t i = 0; i < c.colours.size(); i++) {
            parts.push_back(part(0, vec(1.5f * i, 0, 0), vec(1, 1, 1), c.colours[i]));
        }
        BPCompoundBlock *block = addBlock(parts, 0.0f);
        const std::vector<BPCompoundBlockMarker> &markers = block->getMarkers();
        ASSERT_EQ(markers.size(), c.markers.size()) << c.name;
        CGLESVertexBuffer *buffer = bufferOf(block);
        ASSERT_NE(buffer, nullptr);
        // Index of the first part of the current run. For red, red, blue, red it takes the values
        // 0, 2 and 3.
        size_t partIndex = 0;
        for (size_t m = 0; m < markers.size(); m++) {
            EXPECT_EQ(markers[m].name, c.markers[m].first) << c.name;
            // A box is 36 vertices; the marker's colour is its first part's.
            EXPECT_EQ(rangeCount(buffer, markers[m].name), 36 * c.markers[m].second) << c.name << " " << m;
            // The comparison is exact, as the colour is expected to pass through unchanged.
            const GLKVector3 expected = c.colours[partIndex];
            EXPECT_EQ(markers[m].colour.x, expected.x) << c.name;
            EXPECT_EQ(markers[m].colour.y, expected.y) << c.name;
            EXPECT_EQ(markers[m].colour.z, expected.z) << c.name;
            partIndex += static_cast<size_t>(c.markers[m].second);
        }
    }
}

TEST_F(BPCompoundBlockGLTest, SegmentCountsAreClampedToFourAndThirtyTwo) {
    // Independent count: the cylinder builder's own output for 4 and 32.
    auto builderCount = [](int divisions) {
        // A scratch buffer filled by calling the cylinder builder directly, so the expected count
        // does not go through the block's own code.
        CGLESVertexBuffer buffer("compound_reference", CGLESVertexBuffer::FORMAT_CODE, true, 0);
        buffer.beginRange("01", GL_TRIANGLES);
        CGLESCylinder::addCylinderVertices(&buffer, divisions, 0, false, false, vec(1, 1, 1), vec(0, 0, 0),
                                           GLKQuaternionIdentity, 1.0f, GLKVector2Make(1, 1));
        buffer.endRange();
        return static_cast<int64_t>(buffer.getVertexList().size());
    };
    struct Case {
        const char *name;
        int segments;
        int drawnWith;
    };
    // Counts outside the range move to the nearest end, 2 to 4 and 100 to 32; the ends themselves
    // and 20 pass unchanged.
    const Case cases[] = {{"2", 2, 4}, {"4", 4, 4}, {"20", 20, 20}, {"100", 100, 32}};
    // If both limits produced the same number of vertices, the comparisons below could not show
    // which one was used.
    ASSERT_NE(builderCount(4), builderCount(32));
    for (const Case &c : cases) {
        BPCompoundBlock *block = addBlock({part(6, vec(0, 0, 0), vec(1, 1, 1), kRed, c.segments)}, 0.0f);
        EXPECT_EQ(bufferOf(block)->getVertexCount(), builderCount(c.drawnWith)) << c.name;
    }
}

// The volumes add up to 13: 1 * 3 * 1 for the capsule, 2 * 1 * 1 for the x cylinder and 2 * 2 * 2
// for the sphere, whose full box counts rather than its round volume.
TEST_F(BPCompoundBlockGLTest, PartShapesByType) {
    GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(0.5f, 0, 0, 1);
    BPCompoundBlockPart capsule = part(13, vec(1, 2, 3), vec(1, 3, 1), kRed);
    capsule.rotation = turn;
    BPCompoundBlock *block = addBlock({capsule, part(7, vec(0, 0, 0), vec(2, 1, 1), kBlue),
                                       part(12, vec(-1, 0, 0), vec(2, 2, 2), kGreen)},
                                      0.0f);
    btCompoundShape *shape = compoundOf(block);
    ASSERT_NE(shape, nullptr);
    // The x cylinder is drawn but has no shape.
    ASSERT_EQ(shape->getNumChildShapes(), 2);
    // Child indices follow the parts that have a shape, not the part list: the capsule is child 0,
    // and the sphere, third in the list, is child 1.
    auto *capsuleShape = dynamic_cast<btCapsuleShape *>(shape->getChildShape(0));
    ASSERT_NE(capsuleShape, nullptr);
    // The capsule's size is (1, 3, 1): the radius is half the width, 0.5. The straight section is
    // the height without the two round ends, 3 - 2 * 0.5 = 2, and Bullet's half height covers only
    // that section.
    EXPECT_FLOAT_EQ(capsuleShape->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(capsuleShape->getHalfHeight() * 2.0f, 2.0f);
    // Position and rotation of a part go into the child's transform, so the 0.5 radians set on the
    // part come back here.
    const btTransform &local = shape->getChildTransform(0);
    EXPECT_FLOAT_EQ(local.getOrigin().z(), 3.0f);
    EXPECT_NEAR(local.getRotation().getAngle(), 0.5f, 1e-5f);
    auto *sphere = dynamic_cast<btSphereShape *>(shape->getChildShape(1));
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->getRadius(), 1.0f);
    // Every part counts its box volume, shaped or not.
    EXPECT_FLOAT_EQ(block->getSummedVolume(), 3.0f + 2.0f + 8.0f);
    // The x cylinder's vertices are there (one marker per colour: three runs).
    CGLESVertexBuffer *buffer = bufferOf(block);
    // The x cylinder is the second colour run, so its vertices are in the range with number 1.
    EXPECT_GT(rangeCount(buffer, "marker_00001"), 0);
}

TEST_F(BPCompoundBlockGLTest, MassMinusOneIsTheSummedVolumeAndTheBodyStartsUnrotated) {
    const GLKVector3 p = vec(2, 6, -1);
    const GLKQuaternion q = GLKQuaternionMakeWithAngleAndAxis(1.0f, 0, 1, 0);
    // The boxes have volumes 1 and 2, so mass -1 becomes 3. The rotation of 1 radian is passed in
    // on purpose: the body is expected to take over the position but to start with an angle of 0.
    BPCompoundBlock *block =
        addBlock({part(0, vec(0, 0, 0), vec(1, 1, 1), kRed), part(0, vec(1.5f, 0, 0), vec(2, 1, 1), kRed)}, -1.0f, p,
                 q);
    btRigidBody *body = rigidBodyOf(block);
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(massOf(block), 3.0f, 1e-5f);
    // Bullet gives a static body no inertia, so a positive value confirms that the mass reached a
    // dynamic one.
    EXPECT_GT(body->getLocalInertia().x(), 0.0f);
    const btTransform &t = body->getWorldTransform();
    EXPECT_NEAR(t.getOrigin().x(), 2.0f, 1e-5f);
    EXPECT_NEAR(t.getOrigin().z(), -1.0f, 1e-5f);
    EXPECT_NEAR(t.getRotation().getAngle(), 0.0f, 1e-5f);
    // The user pointer leads from the Bullet body back to the block.
    EXPECT_EQ(body->getUserPointer(), block);
    EXPECT_NE(body->getCollisionFlags() & 8, 0);
    // It keeps its construction friction and restitution in the world.
    EXPECT_FLOAT_EQ(body->getFriction(), 0.5f);
    EXPECT_FLOAT_EQ(body->getRestitution(), 0.0f);
    EXPECT_EQ(block->getBPObject()->getJoinedWorld(), _world.get());
    // A reset forgets markers and volume; a new set-up takes a new name.
    const std::string firstName = block->getVertexBufferNameString();
    block->resetNode();
    EXPECT_TRUE(block->getMarkers().empty());
    EXPECT_EQ(block->getSummedVolume(), 0.0f);
    // Set-up is called directly instead of waiting for a frame. Both boxes are red, so one marker
    // comes back, and the volume is 3 again rather than 6: nothing is carried over from before the
    // reset.
    block->setupOnGLThread();
    EXPECT_NE(block->getVertexBufferNameString(), firstName);
    EXPECT_EQ(block->getMarkers().size(), 1u);
    EXPECT_FLOAT_EQ(block->getSummedVolume(), 3.0f);
}

TEST_F(BPCompoundBlockGLTest, EachRunIsDrawnInItsColour) {
    // Red, green and blue boxes side by side, then one more red box on top.
    BPCompoundBlock *block = addBlock({part(0, vec(-2, 0, 0), vec(1.5f, 1.5f, 1.5f), kRed),
                                       part(0, vec(0, 0, 0), vec(1.5f, 1.5f, 1.5f), kGreen),
                                       part(0, vec(2, 0, 0), vec(1.5f, 1.5f, 1.5f), kBlue),
                                       part(0, vec(0, 2, 0), vec(1.5f, 1.5f, 1.5f), kRed)},
                                      0.0f, vec(0, 0, 0));
    // The camera is set by hand further down, so drawing must not depend on a culling test.
    block->setFrustumCullingDisabled(true);
    // The world's default light, from above the +x +y +z corner.
    _world->ensureDefaultLight(true);
    run(1);
    constexpr int kSize = 160;
    GLTestTarget target(kSize, kSize);
    ASSERT_TRUE(target.isComplete());
    target.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The depth test keeps the nearest faces, so the samples below see the front of each box
    // whatever the order in which the runs are drawn.
    glEnable(GL_DEPTH_TEST);
    GLES2 *gl = GLES2::getInstance();
    ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
    // Seen from the front, a little from above and the right, lit.
    const GLKVector3 eye = vec(2, 4, 10);
    const GLKVector3 centre = vec(0, 0.5f, 0);
    gl->perspective(45, 1, 0.1f, 100);
    gl->lookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0, 1, 0);
    gl->loadIdentity(GLES2::MatrixModel);
    gl->glEnable(GL_LIGHTING);
    block->drawGL(_renderer.get(), GLKMatrix4Identity);
    // The same camera as the one handed to GL above; change both together, or the points are
    // looked up at the wrong pixels.
    const GLKMatrix4 viewProjection = GLKMatrix4Multiply(
        GLKMatrix4MakePerspective(GLKMathDegreesToRadians(45), 1, 0.1f, 100),
        GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0, 1, 0));
    // The pixel where a point of the front faces lands.
    auto pixelOf = [&](GLKVector3 point) {
        // Projects a world point to clip space, divides by w and scales -1 to 1 onto the 160
        // pixels, so the middle of the view is pixel 80.
        GLKVector4 clip = GLKMatrix4MultiplyVector4(viewProjection, GLKVector4Make(point.x, point.y, point.z, 1));
        return std::make_pair(static_cast<int>((clip.x / clip.w + 1) * 0.5f * kSize),
                              static_cast<int>((clip.y / clip.w + 1) * 0.5f * kSize));
    };

    writePicture("compound_block_runs.png", kSize);

    struct Spot {
        const char *name;
        GLKVector3 point;
        int channel;
    };
    // The middle of each box's front face.
    const Spot spots[] = {{"red left", vec(-2, 0, 0.75f), 0}, {"green middle", vec(0, 0, 0.75f), 1},
                          {"blue right", vec(2, 0, 0.75f), 2}, {"red on top", vec(0, 2, 0.75f), 0}};
    // The points lie at z = 0.75, half the box size of 1.5. Red appears twice with other colours
    // in between, so the upper box checks that a later run returns to an earlier colour.
    for (const Spot &spot : spots) {
        auto [x, y] = pixelOf(spot.point);
        std::vector<uint8_t> p = target.pixel(x, y);
        for (int k = 0; k < 3; k++) {
            // Lit faces are lightened evenly: the run's own channel stands out.
            if (k != spot.channel) {
                // The margin of 80 leaves room for the light: with 200 in the run's own channel,
                // the other two have to stay below 120.
                EXPECT_GT(p[spot.channel], p[k] + 80) << spot.name << " channel " << k;
            }
        }
    }
    // Between the boxes: nothing.
    auto [gapX, gapY] = pixelOf(vec(-1, -0.5f, 0.75f));
    // The left box ends at x = -1.25 and the middle one starts at -0.75, so x = -1 falls in the
    // gap and should show the black clear colour.
    std::vector<uint8_t> gap = target.pixel(gapX, gapY);
    EXPECT_LT(gap[0] + gap[1] + gap[2], 10);
    // The node's own colour is current again after drawing.
    glDisable(GL_DEPTH_TEST);
}
