/*
 * Checks a path made of several parts, first with parts added by hand and then with parts built
 * from a list of parameters. A list starts with an origin; each adder appends a record, and
 * buildPath turns the records into parts, where a piece starts from the end of the one before
 * unless its record gives its own place. The list can be written to a chunk of bytes and read
 * back, which rebuilds the parts. The last tests cover damaged or useless chunks: they must be
 * refused, the old contents are gone afterwards, and the log gives the reason in the cases where
 * it is looked at.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESCompoundPath.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESSlerpPath.h"
#include "support/LogCapture.h"
#include "geometry/PathTestUtil.h"

namespace {

const float kCompoundPi = (float)M_PI;

// Returned as a raw pointer because the compound path takes ownership of a path added to it and
// deletes it.
CGLESLinePath *lineX(float length) {
    return new CGLESLinePath(V3(0, 0, 0), V3(length, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f);
}

// A path parameter list starting at the origin heading +x.
void startAtOrigin(CGLESCompoundPath &path) {
    // Setting the origin starts the list over, so a test can call this again on a path that was
    // already built.
    path.setupPathParamOrigin(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
}

// The archive of one straight piece of 10 from the origin.
std::vector<uint8_t> archivedStraight() {
    // The chunk has two records, the origin and the straight, so it is 36 + 2 * 52 = 140 bytes
    // long.
    CGLESCompoundPath source(1.0f);
    startAtOrigin(source);
    source.addPathParamStraight(10, 0);
    source.buildPath(false);
    std::vector<uint8_t> chunk;
    source.archivePathParams(chunk);
    return chunk;
}

// Counts how many paths are destroyed.
class CountedLine : public CGLESLinePath {
public:
    CountedLine(float length, int *deleted)
        : CGLESLinePath(V3(0, 0, 0), V3(length, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 0.0f, 1.0f),
          _deleted(deleted) {}
    // The count goes up through the pointer, so the counter has to outlive every path that holds
    // it.
    ~CountedLine() override { ++*_deleted; }

private:
    // Not owned; it points to a local variable of the test.
    int *_deleted;
};

// Puts the four bytes into little-endian order and copies them into a float, so it relies on a
// little-endian host. The copy avoids reading a float through a pointer that may not be aligned.
float bytesAsFloat(const uint8_t *p, bool bigEndian) {
    uint8_t b[4];
    for (int i = 0; i < 4; i++) b[i] = bigEndian ? p[3 - i] : p[i];
    float f;
    memcpy(&f, b, 4);
    return f;
}

int32_t bigEndianInt(const uint8_t *p) {
    // The bytes are widened to unsigned before the shift, since a first byte of 0x80 or more
    // shifted by 24 would not fit in a signed int.
    return (int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3]);
}

} // namespace

TEST(CGLESCompoundPathTest, LineThenArcJoinsSmoothly) {
    CGLESCompoundPath path(1.0f);
    // The offset is zero and the rotation is the identity for both parts, so their own coordinates
    // are already those of the whole path. That is why the arc is made to start at (10, 0, 0).
    path.addPathPart(lineX(10.0f), V3(0, 0, 0), GLKQuaternionIdentity);
    path.addPathPart(new CGLESCirclePath(V3(10, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), 20.0f, kCompoundPi / 2,
                                         V3(0, 1, 0), 0.0f, 0.0f, 1.0f),
                     V3(0, 0, 0), GLKQuaternionIdentity);
    ASSERT_TRUE(path.isValid());
    EXPECT_NEAR(path.getLength(), 10.0f + 10.0f * kCompoundPi, 1e-4f);
    EXPECT_NEAR(path.getEndTime(), 10.0f + 10.0f * kCompoundPi, 1e-4f);
    ASSERT_EQ(path.getPathPartCount(), 2u);
    // Parts are laid end to end in time: the line fills 0 to 10, and the arc goes on from there to
    // 10 + 20 * pi / 2 = 41.416.
    EXPECT_EQ(path.getPathPart(1)->getPartStartTime(), 10.0f);
    EXPECT_EQ(path.getPathPart(1)->getPartStartLength(), 10.0f);
    EXPECT_FLOAT_EQ(path.getPathPart(1)->getPartEndLength(), path.getLength());

    // The boundary time is answered by the earlier part, at its end.
    EXPECT_VEC_NEAR(path.getTimePosition(10.0f), V3(10, 0, 0), 1e-5f);
    EXPECT_VEC_NEAR(path.getTimeTangent(10.0f), V3(1, 0, 0), 0.0f);
    // The tangent is continuous across the joint.
    EXPECT_VEC_NEAR(path.getTimeTangent(10.0f + 1e-3f), V3(1, 0, 0), 0.01f);
    EXPECT_VEC_NEAR(path.getTimeTangent(10.0f - 1e-3f), V3(1, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(path.getTimePosition(path.getEndTime()), V3(30, 0, -20), 1e-3f);
    // Times outside the path answer the default frame.
    for (float t : {-1.0f, path.getEndTime() + 1.0f}) {
        EXPECT_VEC_NEAR(path.getTimePosition(t), V3(0, 0, 0), 0.0f);
        EXPECT_VEC_NEAR(path.getTimeNormal(t), V3(0, 1, 0), 0.0f);
        EXPECT_VEC_NEAR(path.getTimeBinormal(t), V3(0, 0, 1), 0.0f);
        EXPECT_VEC_NEAR(path.getTimeTangent(t), V3(1, 0, 0), 0.0f);
    }
    // Finishing the parts after they were added must not change the times already given out.
    path.endPathParts(true, 0.9f);
    EXPECT_NEAR(path.getEndTime(), 10.0f + 10.0f * kCompoundPi, 1e-4f);
}

TEST(CGLESCompoundPathTest, PartsArePlacedByTheirOffsetAndRotation) {
    CGLESCompoundPath path(1.0f);
    GLKQuaternion quarter = GLKQuaternionMakeWithAngleAndAxis(kCompoundPi / 2, 0, 1, 0);
    path.addPathPart(lineX(10.0f), V3(5, 1, 5), quarter);
    // The part is turned first and then shifted: (4, 0, 0) becomes (0, 0, -4), and adding (5, 1,
    // 5) gives (5, 1, 1).
    EXPECT_VEC_NEAR(path.getTimePosition(4.0f), V3(5, 1, 1), 1e-5f);
    EXPECT_VEC_NEAR(path.getTimeTangent(4.0f), V3(0, 0, -1), 1e-6f);
    EXPECT_VEC_NEAR(path.getTimeBinormal(4.0f), V3(1, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(path.getTimeNormal(4.0f), V3(0, 1, 0), 1e-6f);
    GLKQuaternion q = path.getTimeQuaternion(4.0f);
    // The quaternion describes the frame as a turn from the reference frame, so it takes +x to the
    // tangent.
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(1, 0, 0)), V3(0, 0, -1), 1e-5f);
}

TEST(CGLESCompoundPathTest, TurnedPartOrientationMatchesItsFrame) {
    // A climbing part turned about the vertical: the two rotations do not commute,
    // and the quaternion must still turn the reference frame onto the part's frame.
    CGLESCompoundPath path(1.0f);
    // The start climbs at 45 degrees, and the matching normal leans back by the same angle, which
    // keeps the two perpendicular.
    GLKVector3 climb = GLKVector3Normalize(V3(1, 1, 0));
    GLKVector3 up = GLKVector3Normalize(V3(-1, 1, 0));
    path.addPathPart(new CGLESSlerpPath(V3(0, 0, 0), climb, up, V3(0, 0, 1), V3(10, 0, 10), V3(0, 0, 1), V3(0, 1, 0),
                                        V3(1, 0, 0), 1.0f),
                     V3(0, 0, 0), GLKQuaternionMakeWithAngleAndAxis(kCompoundPi / 2, 0, 1, 0));
    float t = path.getEndTime() * 0.3f;
    GLKQuaternion q = path.getTimeQuaternion(t);
    // All three axes are compared, because a quaternion multiplied in the wrong order can still
    // get one of them right.
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(1, 0, 0)), path.getTimeTangent(t), 1e-3f);
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(0, 1, 0)), path.getTimeNormal(t), 1e-3f);
    EXPECT_VEC_NEAR(GLKQuaternionRotateVector3(q, V3(0, 0, 1)), path.getTimeBinormal(t), 1e-3f);
}

TEST(CGLESCompoundPathTest, EmptyPath) {
    CGLESCompoundPath path(1.0f);
    EXPECT_FALSE(path.isValid());
    EXPECT_EQ(path.getEndTime(), 0.0f);
    EXPECT_EQ(path.getLength(), 0.0f);
    EXPECT_FLOAT_EQ(path.getTimeQuaternion(0.0f).w, 1.0f);
    // An empty path has nothing to copy and answers null, so a caller must check the result.
    EXPECT_EQ(path.clone(), nullptr);
    // A single origin builds nothing.
    startAtOrigin(path);
    // The origin only says where to start; a second record is needed before anything can be built.
    EXPECT_FALSE(path.buildPath());
    EXPECT_EQ(path.getPathPartCount(), 0u);
}

TEST(CGLESCompoundPathTest, DestroyingDeletesEveryPathOnce) {
    int deleted = 0;
    {
        // The inner block ends the path's life before the count is read below.
        CGLESCompoundPath path(1.0f);
        path.addPathPart(new CountedLine(3.0f, &deleted), V3(0, 0, 0), GLKQuaternionIdentity);
        path.addPathPart(new CountedLine(4.0f, &deleted), V3(3, 0, 0), GLKQuaternionIdentity);
        // A null path is ignored: the end time stays at 3 + 4 = 7.
        path.addPathPart(nullptr, V3(0, 0, 0), GLKQuaternionIdentity);
        EXPECT_FLOAT_EQ(path.getEndTime(), 7.0f);
    }
    EXPECT_EQ(deleted, 2);

    deleted = 0;
    CGLESCompoundPath path(1.0f);
    path.addPathPart(new CountedLine(3.0f, &deleted), V3(0, 0, 0), GLKQuaternionIdentity);
    path.clearPathParts();
    // Clearing deletes at once and does not wait for the destructor.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(path.getEndTime(), 0.0f);
    EXPECT_FALSE(path.isValid());
}

TEST(CGLESCompoundPathTest, ForwardsStartFrameToTheFirstPart) {
    CGLESCompoundPath path(1.0f);
    path.addPathPart(lineX(10.0f), V3(0, 0, 0), GLKQuaternionIdentity);
    path.addPathPart(lineX(5.0f), V3(10, 0, 0), GLKQuaternionIdentity);
    path.setStartPositionDirection(V3(0, 2, 0), V3(0, 0, 1));
    // Time 10 is the joint and is answered by the first part, so this sees the moved line: 10
    // along +z from (0, 2, 0).
    EXPECT_VEC_NEAR(path.getTimePosition(10.0f), V3(0, 2, 10), 1e-5f);
    EXPECT_FLOAT_EQ(path.getEndTime(), 15.0f);
    // The other edits are not supported and change nothing.
    path.reverse();
    path.setEndHeight(3.0f);
    path.rotate(V3(0, 0, 0), V3(0, 1, 0), 1.0f);
    EXPECT_VEC_NEAR(path.getTimePosition(10.0f), V3(0, 2, 10), 1e-5f);
}

TEST(CGLESCompoundPathTest, BuildsPiecesFromParameters) {
    struct Case {
        const char *name;
        // A plain function pointer is enough here because the lambdas below capture nothing.
        void (*add)(CGLESCompoundPath &);
        size_t parts;
        // A length of 0 in the table means that length and end position are not compared for that
        // case.
        float length;
        GLKVector3 end, endTangent, endNormal, endBinormal;
    } cases[] = {
        {"straight", [](CGLESCompoundPath &p) { p.addPathParamStraight(3, 4); }, 1, 5.0f, V3(5, 0, 0), V3(1, 0, 0),
         V3(0, 1, 0), V3(0, 0, 1)},
        {"line", [](CGLESCompoundPath &p) { p.addPathParamLine(V3(0, 0, 2)); }, 1, 2.0f, V3(0, 0, 2), V3(0, 0, 1),
         V3(0, 1, 0), V3(-1, 0, 0)},
        {"position then line",
         [](CGLESCompoundPath &p) {
             p.addPathParamPosition(V3(1, 0, 1), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
             p.addPathParamLine(V3(3, 0, 0));
         },
         1, 3.0f, V3(4, 0, 1), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {"vec then straight",
         [](CGLESCompoundPath &p) {
             // A vec moves the starting point without making a piece. The straight then begins at
             // (0, 0, 5), and only one part is counted.
             p.addPathParamVec(V3(0, 0, 5));
             p.addPathParamStraight(2, 0);
         },
         1, 2.0f, V3(2, 0, 5), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {"circle", [](CGLESCompoundPath &p) { p.addPathParamCircle(20, kCompoundPi / 2, 0); }, 1, 10.0f * kCompoundPi, V3(20, 0, -20),
         V3(0, 0, -1), V3(0, 1, 0), V3(1, 0, 0)},
        {"loop", [](CGLESCompoundPath &p) { p.addPathParamLoop(10, 2 * kCompoundPi, 0); }, 1, 20.0f * kCompoundPi, V3(0, 0, 0),
         V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {"twist", [](CGLESCompoundPath &p) { p.addPathParamTwist(2, 2 * kCompoundPi, 10); }, 1,
         std::sqrt(100.0f + 16.0f * kCompoundPi * kCompoundPi), V3(10, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {"slerp",
         [](CGLESCompoundPath &p) { p.addPathParamSlerp(V3(10, 0, 10), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0)); }, 1,
         5.0f * kCompoundPi, V3(10, 0, 10), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0)},
        {"bezier joint",
         [](CGLESCompoundPath &p) { p.addPathParamBezierJoint(V3(20, 0, 20), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0)); },
         1, 0.0f, V3(0, 0, 0), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0)},
        {"connect to position",
         [](CGLESCompoundPath &p) {
             // A connect takes its far end from the record that follows it. Here that is the
             // position, and one piece bridges the gap from the origin.
             p.addPathParamConnect();
             p.addPathParamPosition(V3(20, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
         },
         1, 0.0f, V3(20, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {"connect at the end adds nothing", [](CGLESCompoundPath &p) { p.addPathParamConnect(); }, 0, 0.0f, V3(0, 0, 0),
         V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGLESCompoundPath path(1.0f);
        startAtOrigin(path);
        c.add(path);
        // The result is true even for the last case, which yields no part, so a caller cannot take
        // it as proof that there is something to travel on.
        EXPECT_TRUE(path.buildPath(false));
        EXPECT_FALSE(path.isLoop());
        ASSERT_EQ(path.getPathPartCount(), c.parts);
        // Without parts there is no end frame to compare.
        if (c.parts == 0) continue;
        float e = path.getEndTime();
        if (c.length > 0.0f) {
            // The lengths follow from the parameters: the straight gives sqrt(3^2 + 4^2) = 5, and
            // the twist gives sqrt(10^2 + (2 * 2 pi)^2) = 16.06.
            EXPECT_NEAR(path.getLength(), c.length, 1e-3f);
            EXPECT_VEC_NEAR(path.getTimePosition(e), c.end, 0.02f);
        }
        EXPECT_VEC_NEAR(path.getTimeTangent(e), c.endTangent, 0.05f);
        EXPECT_VEC_NEAR(path.getTimeNormal(e), c.endNormal, 0.05f);
        EXPECT_VEC_NEAR(path.getTimeBinormal(e), c.endBinormal, 0.05f);
    }
}

TEST(CGLESCompoundPathTest, BezierPiecesAndFollowingPiecesStartFromTheirEnd) {
    CGLESCompoundPath path(1.0f);
    startAtOrigin(path);
    path.addPathParamBezierJoint(V3(20, 0, 20), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0));
    path.addPathParamStraight(5, 0);
    EXPECT_FALSE(path.addPathParamBezier(V3(0, 0, 0), V3(11.0457f, 0, 0), V3(20, 0, 8.9543f), V3(20, 0, 20)));
    ASSERT_TRUE(path.buildPath(false));
    ASSERT_EQ(path.getPathPartCount(), 3u);
    // The four records are the origin, the joint, the straight and the Bezier piece. The last one
    // is appended although its adder answers false, so that answer does not mean it was refused.
    ASSERT_EQ(path.getPathParams().size(), 4u);

    // The joint's handles are half the chord: 0.5 * |(20, 0, 20)|.
    const CGLESBezierPath *joint = dynamic_cast<const CGLESBezierPath *>(path.getPathPart(0)->getPath());
    ASSERT_NE(joint, nullptr);
    GLKVector3 p0, p1, p2, p3;
    joint->getControlPoints(p0, p1, p2, p3);
    // Half of 28.284 is 14.142, which puts p2 at z = 20 - 14.142 = 5.858.
    float h = 0.5f * std::sqrt(800.0f);
    EXPECT_VEC_NEAR(p1, V3(h, 0, 0), 1e-4f);
    EXPECT_VEC_NEAR(p2, V3(20, 0, 20 - h), 1e-4f);

    // The straight continues from where the curve really ends, along its end tangent.
    float e0 = path.getPathPart(0)->getPartEndTime();
    GLKVector3 curveEnd = path.getTimePosition(e0);
    float e1 = path.getPathPart(1)->getPartEndTime();
    // A Bezier path stops a little short of its last control point. The expected value is
    // therefore built on the measured end and not on (20, 0, 20), or the difference would show up
    // here.
    EXPECT_VEC_NEAR(path.getTimePosition(e1), GLKVector3Add(curveEnd, V3(0, 0, 5)), 1e-3f);

    // The absolute Bezier piece starts at its own first control point.
    EXPECT_VEC_NEAR(path.getTimePosition(e1 + 1e-4f), V3(0, 0, 0), 1e-3f);
    EXPECT_VEC_NEAR(path.getTimePosition(path.getEndTime()), V3(19.99f, 0, 19.45f), 0.01f);
}

TEST(CGLESCompoundPathTest, ParameterAddersRefuseDegenerateValues) {
    CGLESCompoundPath path(1.0f);
    startAtOrigin(path);
    // A record is refused when it would give a piece no size or no direction: a zero vector, a
    // zero or NAN radius, a twist without depth, or a target equal to the position.
    EXPECT_FALSE(path.addPathParamVec(V3(0, 0, 0)));
    EXPECT_FALSE(path.addPathParamLine(V3(0, 0, 0)));
    EXPECT_FALSE(path.addPathParamStraight(0, 4));
    EXPECT_FALSE(path.addPathParamCircle(0, 1, 0));
    EXPECT_FALSE(path.addPathParamCircle(NAN, 1, 0));
    EXPECT_FALSE(path.addPathParamLoop(0, 1, 0));
    EXPECT_FALSE(path.addPathParamTwist(1, 1, 0));
    EXPECT_FALSE(path.addPathParamTwist(0, 1, 1));
    EXPECT_FALSE(path.addPathParamPositionToward(V3(1, 1, 1), V3(1, 1, 1)));
    EXPECT_FALSE(path.addPathParamPositionCircle(V3(1, 1, 1), V3(1, 1, 1), 1, 0));
    EXPECT_FALSE(path.addPathParamPositionLoop(V3(0, 0, 0), V3(1, 0, 0), 0, 1, 0));
    EXPECT_FALSE(path.addPathParamPositionTwist(V3(0, 0, 0), V3(1, 0, 0), 1, 1, 0));
    // Only the origin is left. The adders that would append a position and a piece must not leave
    // the position behind when the piece is refused.
    EXPECT_EQ(path.getPathParams().size(), 1u);
    // A connect carries no values of its own, so there is nothing to refuse.
    EXPECT_TRUE(path.addPathParamConnect());
    EXPECT_EQ(path.getPathParams().size(), 2u);
}

TEST(CGLESCompoundPathTest, SignedAddersForceTheirSigns) {
    struct Case {
        const char *name;
        // Pointers to member functions let one loop run the eight adders, which all take radius,
        // angle and depth.
        bool (CGLESCompoundPath::*add)(float, float, float);
        int type;
        float radius, radian;
    } cases[] = {
        {"CircleNegative", &CGLESCompoundPath::addPathParamCircleNegative, 5, -5, 1},
        {"CirclePositive", &CGLESCompoundPath::addPathParamCirclePositive, 5, 5, -1},
        {"LoopPP", &CGLESCompoundPath::addPathParamLoopPP, 6, 5, 1},
        {"LoopNN", &CGLESCompoundPath::addPathParamLoopNN, 6, -5, -1},
        {"TwistPP", &CGLESCompoundPath::addPathParamTwistPP, 7, 5, 1},
        {"TwistPN", &CGLESCompoundPath::addPathParamTwistPN, 7, 5, -1},
        {"TwistNP", &CGLESCompoundPath::addPathParamTwistNP, 7, -5, 1},
        {"TwistNN", &CGLESCompoundPath::addPathParamTwistNN, 7, -5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGLESCompoundPath path(1.0f);
        startAtOrigin(path);
        for (float sr : {1.0f, -1.0f}) {
            for (float sa : {1.0f, -1.0f}) {
                // The four sign combinations must all give the same record. For LoopNN, the inputs
                // (5, 1), (5, -1), (-5, 1) and (-5, -1) each end up as (-5, -1), and the depth is
                // passed through unchanged.
                ASSERT_TRUE((path.*c.add)(5 * sr, 1 * sa, 2));
                const CGLESCompoundPath::PathParam &p = path.getPathParams().back();
                EXPECT_EQ(p._type, c.type);
                EXPECT_EQ(p._values[0], c.radius);
                EXPECT_EQ(p._values[1], c.radian);
                EXPECT_EQ(p._values[2], 2.0f);
            }
        }
    }
    // The built arc of a negative radius has the radius's magnitude.
    CGLESCompoundPath path(1.0f);
    startAtOrigin(path);
    path.addPathParamCircleNegative(5, 1, 0);
    ASSERT_TRUE(path.buildPath(false));
    const CGLESCirclePath *arc = dynamic_cast<const CGLESCirclePath *>(path.getPathPart(0)->getPath());
    ASSERT_NE(arc, nullptr);
    // The sign of the radius lives in the parameter record only; the arc made from it has a
    // positive radius.
    EXPECT_EQ(arc->getRadius(), 5.0f);
}

TEST(CGLESCompoundPathTest, CompositeAdders) {
    CGLESCompoundPath path(1.0f);
    startAtOrigin(path);
    ASSERT_TRUE(path.addPathParamPositionToward(V3(2, 0, 0), V3(0, 0, 0)));
    ASSERT_TRUE(path.buildPath(false));
    EXPECT_VEC_NEAR(path.getTimePosition(0.0f), V3(2, 0, 0), 1e-6f);
    // The line's vector is the first point minus the second, (2, 0, 0), added to the first point.
    // It therefore ends at (4, 0, 0), heading away from the second point.
    EXPECT_VEC_NEAR(path.getTimePosition(path.getEndTime()), V3(4, 0, 0), 1e-5f);
    const CGLESCompoundPath::PathParam &line = path.getPathParams()[2];
    EXPECT_EQ(line._type, CGLESCompoundPath::PathParamType_line);
    // A line uses three floats. The fourth still holds the x of the position record's tangent, (2,
    // 0, 0) made unit length.
    EXPECT_EQ(line._values[3], 1.0f); // the unused floats repeat the position record

    startAtOrigin(path);
    // The radius is the distance from the position to the centre, here 10, and the starting
    // tangent is perpendicular to that line.
    ASSERT_TRUE(path.addPathParamPositionCircle(V3(0, 0, 0), V3(0, 0, -10), kCompoundPi / 2, 0));
    ASSERT_TRUE(path.buildPath(false));
    // Turning left about the centre: a quarter ends 10 along and 10 to the side.
    EXPECT_VEC_NEAR(path.getTimeTangent(0.0f), V3(1, 0, 0), 0.01f);
    EXPECT_VEC_NEAR(path.getTimePosition(path.getEndTime()), V3(10, 0, -10), 1e-3f);

    startAtOrigin(path);
    ASSERT_TRUE(path.addPathParamPositionLoop(V3(0, 0, 0), V3(1, 0, 0), 10, 2 * kCompoundPi, 0));
    ASSERT_TRUE(path.buildPath(false));
    // The top of a loop of radius 10 is 20 above its start.
    EXPECT_VEC_NEAR(path.getTimePosition(path.getEndTime() * 0.5f), V3(0, 20, 0), 1e-3f);

    startAtOrigin(path);
    ASSERT_TRUE(path.addPathParamPositionTwist(V3(0, 0, 0), V3(1, 0, 0), 2, 2 * kCompoundPi, 10));
    ASSERT_TRUE(path.buildPath(false));
    EXPECT_VEC_NEAR(path.getTimePosition(path.getEndTime()), V3(10, 0, 0), 1e-3f);
}

TEST(CGLESCompoundPathTest, ListWithoutOriginBuildsNothing) {
    CGLESCompoundPath path(1.0f);
    path.addPathParamStraight(3, 0);
    path.addPathParamStraight(3, 0);
    // Two records are enough in number, but the first is not an origin, so there is no frame to
    // start from.
    EXPECT_FALSE(path.buildPath(false));
    EXPECT_EQ(path.getPathPartCount(), 0u);
    EXPECT_STREQ(CGLESCompoundPath::getPathParamTypeName(4), "PathParamType_straight");
    EXPECT_STREQ(CGLESCompoundPath::getPathParamTypeName(11), "PathParamType_connect");
    // The valid types are 0 to 11. The name lookup checks both ends of that range and does not
    // read outside its names.
    EXPECT_STREQ(CGLESCompoundPath::getPathParamTypeName(12), "PathParamType_unknown");
    EXPECT_STREQ(CGLESCompoundPath::getPathParamTypeName(-1), "PathParamType_unknown");
}

TEST(CGLESCompoundPathTest, ChunkRoundTrip) {
    // The time unit is 2 here and 1 in the copy below, so the comparison shows that the archive's
    // value replaces the copy's own.
    CGLESCompoundPath path(2.0f);
    startAtOrigin(path);
    path.addPathParamStraight(10, 0);
    path.addPathParamCircle(20, kCompoundPi / 2, 1);
    path.addPathParamLoop(10, 2 * kCompoundPi, 3);
    path.addPathParamTwist(2, 2 * kCompoundPi, 10);
    path.addPathParamVec(V3(0, 1, 0));
    path.addPathParamLine(V3(5, 0, 5));
    path.addPathParamSlerp(V3(40, 0, 40), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0));
    path.addPathParamConnect();
    path.addPathParamBezierJoint(V3(60, 0, 60), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
    path.addPathParamBezier(V3(60, 0, 60), V3(70, 0, 60), V3(80, 0, 70), V3(80, 0, 80));
    ASSERT_TRUE(path.buildPath(true));

    std::vector<uint8_t> chunk;
    ASSERT_TRUE(path.archivePathParams(chunk));
    size_t count = path.getPathParams().size();
    // The header takes 36 bytes and a record 52: 4 for the type and 12 * 4 for its floats. The
    // origin and ten more records make 36 + 52 * 11 = 608.
    ASSERT_EQ(chunk.size(), 36 + 52 * count);
    // The header holds the tag, the total size, the record count, the time unit and the loop flag,
    // with its numbers in big-endian order. The remaining 16 bytes are zero.
    EXPECT_EQ(memcmp(chunk.data(), "gpth", 4), 0);
    EXPECT_EQ(bigEndianInt(chunk.data() + 4), (int32_t)(36 + 52 * count));
    EXPECT_EQ(bigEndianInt(chunk.data() + 8), (int32_t)count);
    EXPECT_EQ(bytesAsFloat(chunk.data() + 12, true), 2.0f);
    EXPECT_EQ(bigEndianInt(chunk.data() + 16), 1);
    for (int i = 20; i < 36; i++) EXPECT_EQ(chunk[i], 0) << i;

    CGLESCompoundPath copy(1.0f);
    ASSERT_TRUE(copy.unarchivePathParams(chunk));
    EXPECT_EQ(copy.calcTimeUnit(), 2.0f);
    EXPECT_TRUE(copy.isLoop());
    ASSERT_EQ(copy.getPathParams().size(), count);
    for (size_t i = 0; i < count; i++) {
        EXPECT_EQ(copy.getPathParams()[i]._type, path.getPathParams()[i]._type) << i;
        // The floats are compared bit by bit, because storing them must not round anything.
        EXPECT_EQ(memcmp(copy.getPathParams()[i]._values, path.getPathParams()[i]._values, 48), 0) << i;
    }
    ASSERT_EQ(copy.getPathPartCount(), path.getPathPartCount());
    EXPECT_EQ(copy.getEndTime(), path.getEndTime());
    EXPECT_EQ(copy.getLength(), path.getLength());
    // The copy is rebuilt from identical records by the same steps, so its positions have to match
    // with no tolerance at all.
    for (float t = 0.0f; t <= path.getEndTime(); t += 3.0f)
        EXPECT_VEC_NEAR(copy.getTimePosition(t), path.getTimePosition(t), 0.0f) << t;

    // Reading again replaces what was there.
    ASSERT_TRUE(copy.unarchivePathParams(chunk));
    // A second read must not append its parts to those of the first.
    EXPECT_EQ(copy.getPathPartCount(), path.getPathPartCount());
}

TEST(CGLESCompoundPathTest, ChunkByteOrderFollowsTheType) {
    CGLESCompoundPath path(1.0f);
    CGLESCompoundPath::PathParam param;
    param._type = CGLESCompoundPath::PathParamType_loop;
    // Zero looks the same in both byte orders, so only the values set to 2 and 3 below can tell
    // them apart.
    for (int i = 0; i < 12; i++) param._values[i] = 0.0f;
    param._values[0] = 2.0f;
    param._values[1] = 3.0f;
    std::vector<uint8_t> item;
    ASSERT_TRUE(path.archivePathParamItem(param, item));
    ASSERT_EQ(item.size(), 52u);
    // The type is stored big-endian whatever it is. Only the floats after it change their order
    // with the type, and a loop keeps them all little-endian.
    EXPECT_EQ(bigEndianInt(item.data()), 6);
    EXPECT_EQ(bytesAsFloat(item.data() + 4, false), 2.0f);
    EXPECT_EQ(bytesAsFloat(item.data() + 8, false), 3.0f);
    EXPECT_EQ(bytesAsFloat(item.data() + 12, false), 0.0f);

    param._type = CGLESCompoundPath::PathParamType_circle;
    param._values[3] = 7.0f;
    ASSERT_TRUE(path.archivePathParamItem(param, item));
    EXPECT_EQ(bigEndianInt(item.data()), 5);
    EXPECT_EQ(bytesAsFloat(item.data() + 4, true), 2.0f);
    EXPECT_EQ(bytesAsFloat(item.data() + 8, true), 3.0f);
    EXPECT_EQ(bytesAsFloat(item.data() + 16, false), 7.0f); // f3 and on stay little-endian

    struct Case {
        // The count says how many leading floats are stored big-endian; the rest are
        // little-endian. A straight has 2, so its floats 0 and 1 are swapped and 2 to 11 are not.
        int type, bigEndianCount;
    } cases[] = {{0, 12}, {1, 12}, {2, 3},  {3, 3},   {4, 2},  {5, 3}, {6, 0},
                 {7, 0},  {8, 12}, {9, 12}, {10, 12}, {11, 0}, {99, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        param._type = c.type;
        // No float here may be left at zero, or a wrong byte order would go unnoticed. 1.5, for
        // example, is 3F C0 00 00 and reads as something else when reversed.
        for (int i = 0; i < 12; i++) param._values[i] = 1.5f + (float)i;
        ASSERT_TRUE(path.archivePathParamItem(param, item));
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(bytesAsFloat(item.data() + 4 + 4 * i, i < c.bigEndianCount), 1.5f + (float)i) << i;
        CGLESCompoundPath::PathParam back;
        // Reading has to choose the same order from the type. Type 99, which no record uses, must
        // survive the round trip as well.
        ASSERT_TRUE(path.unarchivePathParamItem(item.data(), back));
        EXPECT_EQ(back._type, c.type);
        EXPECT_EQ(memcmp(back._values, param._values, 48), 0);
    }
    CGLESCompoundPath::PathParam untouched;
    EXPECT_FALSE(path.unarchivePathParamItem(nullptr, untouched));
}

TEST(CGLESCompoundPathTest, ShortOrOverrunningChunksAreRefused) {
    CGLESCompoundPath source(1.0f);
    startAtOrigin(source);
    source.addPathParamStraight(10, 0);
    ASSERT_TRUE(source.buildPath(false));
    std::vector<uint8_t> chunk;
    source.archivePathParams(chunk);

    auto refused = [](const std::vector<uint8_t> &data) {
        // The path starts with a part and an unusual time unit of 3, so the checks can tell what a
        // failed read clears and what it leaves alone.
        CGLESCompoundPath path(3.0f);
        path.addPathPart(lineX(4.0f), V3(0, 0, 0), GLKQuaternionIdentity);
        bool result = path.unarchivePathParams(data);
        // Nothing of the old path is left, and no part of the chunk was taken.
        EXPECT_EQ(path.getPathPartCount(), 0u);
        EXPECT_EQ(path.getPathParams().size(), 0u);
        EXPECT_EQ(path.getEndTime(), 0.0f);
        // The parts and records go even when the read fails, but the time unit is taken over only
        // from a chunk that is accepted.
        EXPECT_EQ(path.calcTimeUnit(), 3.0f);
        return !result;
    };
    EXPECT_TRUE(refused({}));
    // One byte less than a header.
    EXPECT_TRUE(refused(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 35)));
    // One byte is missing from the last record, so a check of the header alone would not notice.
    EXPECT_TRUE(refused(std::vector<uint8_t>(chunk.begin(), chunk.end() - 1)));

    // A header that claims one item but holds none.
    std::vector<uint8_t> header(chunk.begin(), chunk.begin() + 36);
    // The count is big-endian, so these bytes say 1.
    header[8] = 0, header[9] = 0, header[10] = 0, header[11] = 1;
    EXPECT_TRUE(refused(header));
    // Counts whose byte size does not fit in 32 bits.
    for (uint8_t top : {0x7f, 0x40, 0x05}) {
        std::vector<uint8_t> huge(chunk);
        // For 0x7fffffff, 36 + 52 * count wraps to -16 in 32 bits, which would look smaller than
        // the chunk. The size has to be worked out in a wider type or the count limited first.
        huge[8] = top, huge[9] = 0xff, huge[10] = 0xff, huge[11] = 0xff;
        EXPECT_TRUE(refused(huge));
    }

    // Numbers that are not finite: the time unit, and values of either byte order.
    const size_t firstValue = 36 + 4;
    const struct {
        const char *what;
        size_t at;
        uint32_t bits;
    } nonFinite[] = {
        {"NaN time unit", 12, 0x7FC00000},          {"infinite time unit", 12, 0x7F800000},
        {"infinite value", firstValue, 0x7F800000}, {"negative infinite value", firstValue + 4, 0xFF800000},
        {"NaN value", firstValue + 44, 0x7FC00000},
    };
    for (const auto &c : nonFinite) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad(chunk);
        // Writes the bits with the highest byte first, the order in which the header and the
        // origin record are stored.
        for (int i = 0; i < 4; i++) bad[c.at + i] = static_cast<uint8_t>(c.bits >> (24 - 8 * i));
        // Captures the log around the call alone, so the message found must come from this read.
        LogCapture::Start();
        EXPECT_TRUE(refused(bad));
        EXPECT_NE(LogCapture::Stop().find("CGLESCompoundPath::unarchivePathParams Error"), std::string::npos);
    }

    // A count of 0 or below reads no items and builds nothing.
    std::vector<uint8_t> none(chunk.begin(), chunk.begin() + 36);
    // The bytes read as -1 when taken as a signed count.
    none[8] = 0xff, none[9] = 0xff, none[10] = 0xff, none[11] = 0xff;
    CGLESCompoundPath path(1.0f);
    EXPECT_FALSE(path.unarchivePathParams(none));
    EXPECT_EQ(path.getPathParams().size(), 0u);
}

TEST(CGLESCompoundPathTest, AnArchiveThatBuildsNoPathSaysWhy) {
    const std::vector<uint8_t> chunk = archivedStraight();
    // The copy below takes 36 bytes from the start, so the chunk must be at least that long.
    ASSERT_GT(chunk.size(), 36u);
    std::vector<uint8_t> none(chunk.begin(), chunk.begin() + 36);
    none[8] = none[9] = none[10] = none[11] = 0;
    std::vector<uint8_t> noTimeUnit(chunk);
    // Four zero bytes are the float 0. It is finite and passes the check for numbers, so the
    // failure comes only when the path is built.
    noTimeUnit[12] = noTimeUnit[13] = noTimeUnit[14] = noTimeUnit[15] = 0;
    const struct {
        const char *name;
        std::vector<uint8_t> data;
        const char *reason;
    } cases[] = {
        {"no parameters", none, "a compound path's archive holds fewer than two parameters"},
        {"a time unit of 0", noTimeUnit, "a compound path's archive builds no path"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CGLESCompoundPath path(1.0f);
        LogCapture::Start();
        EXPECT_FALSE(path.unarchivePathParams(c.data));
        // The two cases fail at different stages and must be told apart by their reason: too few
        // records to start with, or records that lead to no path.
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/geometry/CGLESCompoundPath.cpp", c.reason));
    }
}
