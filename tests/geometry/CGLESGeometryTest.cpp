/*
 * Checks how named geometries, the name registry and the vertex buffer manager share resources and
 * give them up, using a small shape that counts its own fills. The shape's constructor asks for a
 * buffer under its name and then registers itself, so a second shape of the same name gets the
 * first one's buffer and is refused by the registry. Buffers that a shape lets go wait in a queue
 * until PurgeReleasedVertexBuffers. Registry and buffers are shared by the whole process, so the
 * fixture empties both after a test. Vector rotation, position keys and ordering are checked
 * separately at the end.
 */
#include "geometry/CGLESCube.h"
#include "geometry/CGLESGeometry.h"
#include "geometry/CGLESQuad.h"
#include "core/CGLESVertexBufferManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

namespace {

// A one-triangle shape that counts how often it was asked to fill a buffer.
class CountingShape : public CGLESGeometry {
public:
    CountingShape(const char *name, bool unique) : CGLESGeometry(unique, GLKVector2Make(1, 1)) {
        std::string n = name != nullptr ? std::string(name) : std::string();
        if (unique) createUniqueName(&n);
        // This has to run in this constructor and not in the base one: while the base is being
        // built, a virtual call does not reach the setupVertexBuffer override below, and fills is
        // not initialised yet.
        createVertexBuffer(n.c_str());
        // When the name is taken this returns false and logs an error. The shape then stays
        // unregistered, and whoever created it has to delete it.
        registerNameGeometry(n, this);
    }
    void setupVertexBuffer(CGLESVertexBuffer *buffer) override {
        fills++;
        fillRange(buffer, "01", GL_TRIANGLES, [&] {
            buffer->addVertex(0, 0, 0);
            buffer->addVertex(1, 0, 0);
            buffer->addVertex(0, 1, 0);
        });
    }
    int fills = 0;
};

class GeometryTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Geometries go first, because deleting one hands its buffer to the manager. Leftovers
        // would let a later test with the same shape name pick up an old buffer and skip its fill.
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    }
};

} // namespace

TEST_F(GeometryTest, EqualShapesShareTheFirstOnesBufferAndName) {
    auto *first = new CountingShape("shape", false);
    EXPECT_EQ(first->fills, 1);
    EXPECT_STREQ(first->getName(), "shape");
    EXPECT_EQ(CGLESGeometry::findNameGeometry("shape"), first);
    ASSERT_NE(first->getVertexBuffer(), nullptr);
    EXPECT_EQ(first->getVertexBuffer()->getVertexList().size(), 3u);
    EXPECT_FALSE(first->getVertexBuffer()->isModifiable());

    LogCapture::Start();
    auto *second = new CountingShape("shape", false);
    EXPECT_EQ(LogCapture::Stop(), "CGLESGeometry::registerNameGeometry Error[shape]\n");
    // The buffer was found by name, so setupVertexBuffer did not run again; the shared list still
    // holds 3 vertices, not 6.
    EXPECT_EQ(second->fills, 0);
    EXPECT_EQ(second->getVertexBuffer(), first->getVertexBuffer());
    EXPECT_EQ(first->getVertexBuffer()->getVertexList().size(), 3u);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("shape"), first);

    // Registering the same pair again is refused silently; a null geometry too.
    LogCapture::Start();
    EXPECT_FALSE(CGLESGeometry::registerNameGeometry("shape", first));
    EXPECT_FALSE(CGLESGeometry::registerNameGeometry("other", nullptr));
    EXPECT_EQ(LogCapture::Stop(), "");
    EXPECT_EQ(CGLESGeometry::findNameGeometry("other"), nullptr);

    // The unregistered second one is ours to delete; deleting it releases the
    // buffer the first one draws too (shared by name).
    delete second;
    EXPECT_TRUE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());
    EXPECT_EQ(first->getVertexBuffer(), nullptr);
    EXPECT_STREQ(first->getName(), "shape");
    // The name outlives the buffer, and the name is what lets the shape fill a new one.
    first->restoreVertexBuffer();
    EXPECT_EQ(first->fills, 2);
    ASSERT_NE(first->getVertexBuffer(), nullptr);
    EXPECT_EQ(first->findVertexBuffer(), first->getVertexBuffer());
}

TEST_F(GeometryTest, RestoreOnALiveBufferOnlyQueuesIt) {
    auto *shape = new CountingShape("restore", false);
    CGLESVertexBuffer *buffer = shape->getVertexBuffer();
    // With a live buffer the first call just queues it. Another call is needed after the purge to
    // do the filling.
    shape->restoreVertexBuffer();
    EXPECT_EQ(shape->fills, 1);
    EXPECT_EQ(shape->getVertexBuffer(), buffer); // still there until the purge
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    EXPECT_EQ(shape->getVertexBuffer(), nullptr);
    shape->restoreVertexBuffer();
    EXPECT_EQ(shape->fills, 2);
    EXPECT_NE(shape->getVertexBuffer(), nullptr);
}

TEST_F(GeometryTest, ReleasedGeometryKeepsItsRegistryEntry) {
    auto *shape = new CountingShape("released", false);
    // Releasing clears the shape's name along with its buffer, so it cannot restore itself later.
    // The registry holds its own key, still finds the shape, and so destroyAllGeometry can delete
    // it.
    shape->releaseVertexBuffer();
    EXPECT_STREQ(shape->getName(), "");
    EXPECT_EQ(shape->getVertexBuffer(), nullptr);
    shape->draw();
    shape->drawWireframe();
    shape->restoreVertexBuffer(); // no name: nothing
    EXPECT_EQ(shape->fills, 1);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("released"), shape);
    // The buffer went to the release queue.
    EXPECT_TRUE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());
}

TEST_F(GeometryTest, UniqueNamesCountUpAndMakeModifiableBuffers) {
    auto *a = new CountingShape(nullptr, true);
    auto *b = new CountingShape(nullptr, true);
    const std::regex pattern("CGLESGeometry_Unique_([0-9]+)_([0-9]+)");
    // The matches point into the strings returned by getName, so both shapes must keep their names
    // until the numbers are read.
    std::cmatch ma, mb;
    ASSERT_TRUE(std::regex_match(a->getName(), ma, pattern)) << a->getName();
    ASSERT_TRUE(std::regex_match(b->getName(), mb, pattern)) << b->getName();
    EXPECT_EQ(std::stol(mb[1]), std::stol(ma[1]) + 1);
    EXPECT_LT(std::stol(mb[2]), 1000);
    ASSERT_NE(a->getVertexBuffer(), nullptr);
    EXPECT_TRUE(a->getVertexBuffer()->isModifiable());
    EXPECT_TRUE(a->isUnique());

    auto *cube = new CGLESCube(true, GLKVector2Make(1, 1));
    EXPECT_TRUE(std::regex_match(cube->getName(), pattern)) << cube->getName();
}

TEST_F(GeometryTest, DestroyAllDeletesRegisteredGeometriesOnce) {
    auto *a = new CountingShape("a", false);
    auto *b = new CountingShape("b", false);
    // b now has two registry entries; deleting once per entry would free it twice.
    CGLESGeometry::registerNameGeometry("b_alias", b);
    LogCapture::Start();
    auto *loose = new CountingShape("a", false); // refused: never registered
    LogCapture::Stop();
    CGLESGeometry::destroyAllGeometry();
    // a and b dangle from here on, so isLiveGeometry has to answer from the address alone, without
    // reading through it.
    EXPECT_FALSE(CGLESGeometry::isLiveGeometry(a));
    EXPECT_FALSE(CGLESGeometry::isLiveGeometry(b));
    EXPECT_TRUE(CGLESGeometry::isLiveGeometry(loose));
    EXPECT_EQ(CGLESGeometry::findNameGeometry("a"), nullptr);
    EXPECT_EQ(CGLESGeometry::findNameGeometry("b_alias"), nullptr);
    EXPECT_FALSE(CGLESGeometry::isLiveGeometry(nullptr));
    EXPECT_TRUE(CGLESGeometry::unregisterNameGeometry(loose) == false);
    delete loose;
}

TEST_F(GeometryTest, StandardShapesAreRebuiltWhenDeletedOrWhenTheirBufferWent) {
    const std::string key = "CGLESGeometry_quad_1.000000_1.000000_1_1.000000_1.000000";
    CGLESQuad *quad = CGLESQuad::getStandardGeometry();
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(CGLESQuad::getStandardGeometry(), quad);
    EXPECT_EQ(quad->getName(), key);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(key), quad);

    CGLESGeometry::destroyAllGeometry();
    CGLESQuad *rebuilt = CGLESQuad::getStandardGeometry();
    // The new address is not compared with the old one, since the allocator may hand out the same
    // address again.
    ASSERT_TRUE(CGLESGeometry::isLiveGeometry(rebuilt));
    EXPECT_EQ(CGLESGeometry::findNameGeometry(key), rebuilt);
    EXPECT_NE(rebuilt->getVertexBuffer(), nullptr);

    // Its buffer deleted under it: the getter replaces the instance.
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    CGLESQuad *again = CGLESQuad::getStandardGeometry();
    ASSERT_TRUE(CGLESGeometry::isLiveGeometry(again));
    ASSERT_NE(again->getVertexBuffer(), nullptr);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(key), again);
}

TEST_F(GeometryTest, RotateVectorByQuaternion) {
    // A quaternion holds the sine and cosine of half the angle, so 45 degrees here gives a quarter
    // turn. The entry of length 2 must give the same result as the unit one; a plain q * v *
    // conjugate(q) would return a vector 4 times as long.
    const float s = std::sin(static_cast<float>(M_PI / 4)), c = std::cos(static_cast<float>(M_PI / 4));
    const struct {
        const char *what;
        GLKQuaternion q;
        GLKVector3 in, out;
    } cases[] = {
        {"quarter turn about +y", GLKQuaternionMake(0, s, 0, c), GLKVector3Make(0, 0, -1), GLKVector3Make(-1, 0, 0)},
        {"same, length 2", GLKQuaternionMake(0, 2 * s, 0, 2 * c), GLKVector3Make(0, 0, -1), GLKVector3Make(-1, 0, 0)},
        {"identity", GLKQuaternionIdentity, GLKVector3Make(1, 2, 3), GLKVector3Make(1, 2, 3)},
        {"half turn about +x", GLKQuaternionMake(1, 0, 0, 0), GLKVector3Make(0, 1, 2), GLKVector3Make(0, -1, -2)},
    };
    for (const auto &t : cases) {
        GLKVector3 v = t.in;
        CGLESGeometry::rotateVectorByQuaternion(&v, t.q);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(v.v[i], t.out.v[i], 1e-6) << t.what;
        float a[3] = {t.in.x, t.in.y, t.in.z};
        CGLESGeometry::rotateVectorByQuaternion(a, t.q.q);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], t.out.v[i], 1e-6) << t.what;
    }
}

TEST_F(GeometryTest, PositionKeyAndOrdering) {
    const float p[3] = {1.0f, 2.5f, -3.0f};
    EXPECT_EQ(CGLESGeometry::makePositionKey(p), "1.000000,2.500000,-3.000000");
    // Keys carry six decimals, so 1e-7 prints as 0.000000 and positions that close together share
    // a key.
    EXPECT_EQ(CGLESGeometry::makePositionKey(GLKVector3Make(0, -0.5f, 1e-7f)), "0.000000,-0.500000,0.000000");
    const float a[2] = {1.0f, 9.0f}, b[2] = {2.0f, 0.0f};
    // The second float plays no part: 1 < 2 decides, although 9 > 0. Equal first floats give
    // false, as the strict ordering of std::sort requires.
    EXPECT_TRUE(CGLESGeometry::lessByFirstFloat(a, b));
    EXPECT_FALSE(CGLESGeometry::lessByFirstFloat(b, a));
    EXPECT_FALSE(CGLESGeometry::lessByFirstFloat(a, a));
}
