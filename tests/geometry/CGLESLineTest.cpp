/*
 * Checks the vertices that the line geometries write into their buffers: single lines, strips,
 * triangle outlines, axis crosses, grids and curves sampled from a path. A table builds one
 * geometry per entry and compares its vertex list, range name and drawing mode with values worked
 * out by hand. The vertices are read back from the buffer's own list, so nothing has to be drawn.
 * Buffers are found by name, so the names must differ between live geometries unless sharing is
 * the point of the test.
 */
#include "geometry/CGLESCurve.h"
#include "geometry/CGLESGridLine.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESLine.h"
#include "geometry/CGLESLineStrip.h"
#include "geometry/CGLESOrientationLine.h"
#include "geometry/CGLESTriangleLine.h"
#include "core/CGLESVertexBufferManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Geometries that a test creates and leaves registered are deleted here, which is why most tests
// have no delete of their own.
class LineTest : public ::testing::Test {
protected:
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    }
};

// Returns copies, which stay valid after the buffer is gone. A missing buffer gives an empty list,
// so callers check the size before they index.
std::vector<GLKVector3> filledPoints(CGLESGeometry *g) {
    std::vector<GLKVector3> out;
    CGLESVertexBuffer *b = g->getVertexBuffer();
    if (b == nullptr) return out;
    for (const auto &v : b->getVertexList()) out.push_back(GLKVector3MakeWithArray(v.position));
    return out;
}

void expectPoints(const std::vector<GLKVector3> &actual, const std::vector<GLKVector3> &expected,
                  const std::string &what) {
    // A failed ASSERT leaves this helper but not the test that called it. It keeps the loop below
    // from reading past the shorter list.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); i++) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(actual[i].v[k], expected[i].v[k], 1e-5) << what << " point " << i;
    }
}

GLKVector3 V(float x, float y, float z) { return GLKVector3Make(x, y, z); }

} // namespace

TEST_F(LineTest, PointTable) {
    // A quarter turn about +y takes (x, z) to (z, -x), so the turned grid's corner (-2, -1) ends
    // up at (-1, 2).
    const GLKQuaternion quarterY = GLKQuaternionMakeWithAngleAndAxis(static_cast<float>(M_PI / 2), 0, 1, 0);
    // The make functions run in the loop below, so a failure is reported under its own entry.
    // Expected points are in buffer order, which the checks depend on: an orientation line takes
    // its directions as x, y, z but writes y, then z, then x, each scaled to the given length. A
    // grid writes its column lines first and then its row lines: 2 x 1 cells need 3 + 2 lines, so
    // 10 points.
    const struct {
        const char *what;
        std::function<CGLESGeometry *()> make;
        const char *range;
        int mode;
        std::vector<GLKVector3> points;
    } cases[] = {
        {"standard line",
         [] { return CGLESLine::getStandardGeometry(); },
         "Line_01",
         GL_LINES,
         {V(0, 0, 0), V(0, 0, -1)}},
        {"line list",
         [] {
             // Points are passed on as given, without pairing. GL_LINES draws two points at a
             // time, so the third one here reaches the buffer but yields no segment.
             return new CGLESLine("list", {V(1, 2, 3), V(4, 5, 6), V(7, 8, 9)}, false);
         },
         "Line_01",
         GL_LINES,
         {V(1, 2, 3), V(4, 5, 6), V(7, 8, 9)}},
        {"strip",
         [] {
             // A strip reuses the previous point, so 3 points make 2 segments. The triangle
             // outline uses separate lines and needs 6 points for its 3 sides.
             return new CGLESLineStrip("strip", {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)}, false);
         },
         "LineStrip_01",
         GL_LINE_STRIP,
         {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)}},
        {"triangle",
         [] { return new CGLESTriangleLine("tri", V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), false); },
         "Line_01",
         GL_LINES,
         {V(0, 0, 0), V(1, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 1, 0), V(0, 0, 0)}},
        {"orientation by directions",
         [] { return new CGLESOrientationLine("axes", V(2, 0, 0), V(0, 3, 0), V(0, 0, 4), false, 5); },
         "Line_01",
         GL_LINES,
         {V(0, 0, 0), V(0, 5, 0), V(0, 0, 0), V(0, 0, 5), V(0, 0, 0), V(5, 0, 0)}},
        {"orientation standard 1",
         [] { return CGLESOrientationLine::getStandardGeometry(1); },
         "Line_01",
         GL_LINES,
         {V(0, 0, 0), V(0, 20, 0), V(0, 0, 0), V(0, 0, 10), V(0, 0, 0), V(10, 0, 0)}},
        {"grid 2 x 1",
         [] { return new CGLESGridLine("grid", 2, 1, V(100, 200, 300), 4, 2, GLKQuaternionIdentity); },
         "Line_01",
         GL_LINES,
         {V(98, 200, 299), V(98, 200, 301), V(100, 200, 299), V(100, 200, 301), V(102, 200, 299), V(102, 200, 301),
          V(98, 200, 299), V(102, 200, 299), V(98, 200, 301), V(102, 200, 301)}},
        {"grid turned",
         [&] { return new CGLESGridLine("turned", 1, 1, V(0, 0, 0), 4, 2, quarterY); },
         "Line_01",
         GL_LINES,
         {V(-1, 0, 2), V(1, 0, 2), V(-1, 0, -2), V(1, 0, -2), V(-1, 0, 2), V(-1, 0, -2), V(1, 0, 2), V(1, 0, -2)}},
        {"grid without columns",
         [] { return new CGLESGridLine("flat", 0, 1, V(0, 0, 0), 4, 2, GLKQuaternionIdentity); },
         "Line_01",
         GL_LINES,
         {V(-2, 0, -1), V(2, 0, -1), V(-2, 0, 1), V(2, 0, 1)}},
    };
    for (const auto &c : cases) {
        CGLESGeometry *g = c.make();
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(CGLESGeometry::findNameGeometry(g->getName()), g) << c.what;
        expectPoints(filledPoints(g), c.points, c.what);
        CGLESVertexBuffer::Range range;
        ASSERT_TRUE(g->getVertexBuffer()->getRange(c.range, &range)) << c.what;
        EXPECT_EQ(range.mode, c.mode) << c.what;
        EXPECT_EQ(g->getVertexBuffer()->getRangeCount(), 1) << c.what;
    }
    // The name is built from the coordinates of both ends, (0, 0, 0) and (0, 0, -1).
    EXPECT_STREQ(CGLESLine::getStandardGeometry()->getName(), "CGLESLine_000_00-1");
    EXPECT_STREQ(CGLESOrientationLine::getStandardGeometry(0)->getName(),
                 "CGLESOrientationLine_20.000000_10.000000_10.000000");
    // An index outside the standard set gives null, so callers have to check the result.
    EXPECT_EQ(CGLESOrientationLine::getStandardGeometry(3), nullptr);
    EXPECT_EQ(CGLESOrientationLine::getStandardGeometry(-1), nullptr);
}

// A direction of length zero cannot be scaled to the wanted length, and a wanted length of zero
// leaves nothing to draw. Both drop that axis's two points and leave the other axes in their usual
// order.
TEST_F(LineTest, OrientationSegmentsWithoutLengthAreLeftOut) {
    const struct {
        const char *what;
        std::function<CGLESOrientationLine *()> make;
        std::vector<GLKVector3> points;
    } cases[] = {
        {"zero length",
         [] { return new CGLESOrientationLine("none", V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), false, 0); },
         {}},
        {"zero directions",
         [] { return new CGLESOrientationLine("still", V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), false, 5); },
         {}},
        {"one zero direction",
         [] { return new CGLESOrientationLine("two", V(0, 0, 0), V(0, 3, 0), V(0, 0, 4), false, 2); },
         {V(0, 0, 0), V(0, 2, 0), V(0, 0, 0), V(0, 0, 2)}},
        {"no z length",
         [] { return new CGLESOrientationLine(1, 2, 0); },
         {V(0, 0, 0), V(0, 2, 0), V(0, 0, 0), V(1, 0, 0)}},
    };
    for (const auto &c : cases) {
        // Deleting the line here, before TearDown, relies on its destructor taking it out of the
        // registry, since TearDown deletes what is still registered.
        std::unique_ptr<CGLESOrientationLine> line(c.make());
        expectPoints(line->getPoints(), c.points, c.what);
    }
}

TEST_F(LineTest, TriangleUnderANameDeletedBeforeThePurgeSharesTheQueuedBuffer) {
    auto *first = new CGLESTriangleLine("tmp_triangle", V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), false);
    delete first;
    // The deleted triangle's buffer is still queued under this name, so it is taken over with its
    // old vertices. The geometry's own points are the new ones, and the two differ until a purge
    // has run between the delete and the next construction.
    auto *second = new CGLESTriangleLine("tmp_triangle", V(5, 5, 5), V(6, 5, 5), V(5, 6, 5), false);
    expectPoints(filledPoints(second), {V(0, 0, 0), V(1, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 1, 0), V(0, 0, 0)},
                 "shared queued buffer");
    EXPECT_EQ(second->getPoints()[0].x, 5.0f);
    delete second;
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    auto *third = new CGLESTriangleLine("tmp_triangle", V(5, 5, 5), V(6, 5, 5), V(5, 6, 5), false);
    EXPECT_EQ(filledPoints(third)[0].x, 5.0f); // after the purge it gets its own
}

TEST_F(LineTest, CurveSamplesThePathOncePerTimeUnit) {
    // 7 units at 2 per time unit end at time 3.5. The samples fall at x = 0, 2, 4 and 6, so the
    // curve stops short of the path's end at 7.
    CGLESLinePath path(V(0, 0, 0), V(7, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 0, 2);
    ASSERT_NEAR(path.getEndTime(), 3.5f, 1e-5);
    // The path is a local and is gone before TearDown deletes the curve, so the curve's destructor
    // must not use it.
    auto *curve = new CGLESCurve("curve", &path, false);
    const auto points = filledPoints(curve);
    ASSERT_EQ(points.size(), 4u); // times 0, 1, 2 and 3; not the end time 3.5
    for (int t = 0; t < 4; t++) {
        const GLKVector3 p = path.getTimePosition(static_cast<float>(t));
        for (int k = 0; k < 3; k++) EXPECT_NEAR(points[static_cast<size_t>(t)].v[k], p.v[k], 1e-5) << t;
    }
    CGLESVertexBuffer::Range range;
    ASSERT_TRUE(curve->getVertexBuffer()->getRange("Curve_01", &range));
    EXPECT_EQ(range.mode, GL_LINE_STRIP);

    // 4 units at 2 per time unit end exactly at time 2, and a sample that falls on the end is
    // included.
    CGLESLinePath whole(V(0, 0, 0), V(4, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 0, 2);
    EXPECT_EQ(filledPoints(new CGLESCurve("whole", &whole, false)).size(), 3u); // 0, 1, 2 = the end

    // A null path still gives the curve a buffer, but one with no vertices and no range.
    auto *empty = new CGLESCurve("no_path", nullptr, false);
    EXPECT_TRUE(filledPoints(empty).empty());
    EXPECT_EQ(empty->getVertexBuffer()->getRangeCount(), 0);
}
