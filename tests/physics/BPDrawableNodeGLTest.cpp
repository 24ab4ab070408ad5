/*
 * Draws billboards, drawable nodes and curve nodes into a small offscreen target and judges them
 * mostly by the pixels read back. A drawing test clears the target, makes a shader current, sets
 * the matrices on the GLES2 singleton, draws the node and then probes or counts pixels. The shader
 * chosen decides the pass: the same node is drawn with the Gouraud shader and again with the
 * shadow depth shader to see what each leaves out. The GLES2 state and the registries of
 * geometries and vertex buffers are shared by the tests, so the fixture empties the registries
 * after each one. Other checks read rotations, names and bounds without drawing.
 */
#include "physics/TestVertexBuffers.h"

#include "physics/BPBillboard.h"
#include "physics/BPCurveNode.h"
#include "physics/BPDrawableNode.h"

#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESCurve.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESQuad.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestFixture.h"

#include <cmath>
#include <functional>
#include <memory>

namespace bp_drawable_node_gl_test {

namespace {

// Pixel positions in the tests are worked out from this size. In the flat view a coordinate x
// falls at column (x + 1) * 32, so x = 0.5 is column 48; a change here means new probe positions.
constexpr int kSize = 64;

GLKVector3 v(float x, float y, float z) { return GLKVector3Make(x, y, z); }

// The thresholds leave room for rounding. Tests mostly use this negated, so that a pixel with one
// channel at 8 or more counts as drawn. The pixel must hold at least three bytes.
bool isBlack(const std::vector<uint8_t> &p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }

// Strict enough to tell an unlit red from one darkened by lighting: a red of 128 fails here
// although it is not black either.
bool isPureRed(const std::vector<uint8_t> &p) { return p[0] > 240 && p[1] < 16 && p[2] < 16; }

} // namespace

class BPDrawableNodeGLTest : public GLTest {
protected:
    // The base set-up runs first, since the target needs a working GL. A failed assertion here
    // makes GoogleTest skip the test body, so tests may use _target without checking it.
    void SetUp() override {
        GLTest::SetUp();
        _target = std::make_unique<GLTestTarget>(kSize, kSize);
        ASSERT_TRUE(_target->isComplete());
    }
    // Takes things down in the reverse order while GL is still up. The purge removes released
    // buffers only, so it comes after the geometries are destroyed; the base class goes last.
    void TearDown() override {
        _target.reset();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    // Clears the target and makes the program current with lighting on, in
    // an orthographic view of the square (-1, -1)-(1, 1) looking down -z.
    void beginFlat(GLES2ShaderId shaderId) {
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLES2 *gl = GLES2::getInstance();
        // A failure here returns from this helper alone: the calling test is marked as failed but
        // carries on with its drawing.
        ASSERT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(shaderId)));
        gl->ortho(-1, 1, -1, 1, -10, 10);
        gl->setViewMatrix(GLKMatrix4Identity);
        gl->loadIdentity(GLES2::MatrixModel);
        // Lighting starts enabled so that a test can tell whether a node that switches it off for
        // its own drawing has put it back.
        gl->glEnable(GL_LIGHTING);
    }

    // Visits all 64 x 64 pixels, so a result of 0 for "not black" means that the whole target is
    // still clear.
    int countPixels(const std::function<bool(const std::vector<uint8_t> &)> &test) const {
        int count = 0;
        for (int y = 0; y < kSize; y++) {
            for (int x = 0; x < kSize; x++) {
                count += test(_target->pixel(x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    std::unique_ptr<GLTestTarget> _target;
};

// ---- billboard ----

TEST_F(BPDrawableNodeGLTest, BillboardsTurnOnlyAboutTheVerticalAxisTowardTheEye) {
    // The sine and cosine of 45 degrees: a quarter turn about y is the quaternion (0, sin 45, 0,
    // cos 45), because a quaternion holds half the angle.
    const float h = 0.70710677f;
    struct Case {
        GLKVector3 position, eye;
        GLKQuaternion expected;
    };
    // Quaternions are written x, y, z, w. Only the horizontal offset to the eye counts: (0, 4, 10)
    // gives no turn despite its height, and straight above or below there is no offset to turn by,
    // so identity is expected. From (2, 0, 2) to (2, 0, -8) the offset is (0, -10), half a turn,
    // hence (0, 1, 0, 0).
    const Case cases[] = {
        {v(0, 0, 0), v(0, 10, 0), GLKQuaternionIdentity}, // straight above
        {v(5, 0, 5), v(5, -3, 5), GLKQuaternionIdentity}, // straight below
        {v(0, 0, 0), v(0, 4, 10), GLKQuaternionIdentity}, // in front
        {v(0, 0, 0), v(-10, 3, 0), {{0, -h, 0, h}}},      // the -X side: a negative angle
        {v(0, 0, 0), v(10, 0, 0), {{0, h, 0, h}}},        // the +X side
        {v(2, 0, 2), v(2, 0, -8), {{0, 1, 0, 0}}},        // behind
    };
    for (const Case &c : cases) {
        BPBillboard billboard(nullptr, c.position, 1, 1, GLKVector2Make(1, 1));
        // Called directly, this leaves the rotation in place to be read; after drawGL it is back
        // at identity, as the next test checks.
        billboard.turnTowardEye(c.eye);
        GLKQuaternion q = billboard.getDrawRotation();
        // Comparing component by component fixes the sign too: q and -q are the same rotation but
        // would not both pass.
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(q.q[i], c.expected.q[i], 1e-5f) << c.eye.x << " " << c.eye.y << " " << c.eye.z;
        }
    }
}

TEST_F(BPDrawableNodeGLTest, ABillboardSeenFromTheSideFacesTheCamera) {
    // An unlit 2 x 2 billboard at the origin, seen from the same distance in
    // front and from the -X side: the same area on screen when it turned the
    // right way round (turned the wrong way, or not at all, it is narrower).
    GLES2Renderer renderer;
    BPBillboard billboard(nullptr, v(0, 0, 0), 2, 2, GLKVector2Make(1, 1));
    billboard.setLit(false);
    // The test gives the renderer's camera an eye, a direction and an up vector only, so the
    // result must not hang on a frustum test.
    billboard.setFrustumCullingDisabled(true);
    auto drawFrom = [&](GLKVector3 eye) {
        // This is a copy, so the changes count only after setCamera. The eye is given twice and
        // both must agree: here, for the renderer that drawGL receives, and in lookAt below, for
        // the view matrix.
        GLES2RendererCamera camera = renderer.getCamera();
        camera.eye = eye;
        camera.direction = GLKVector3Negate(eye);
        camera.up = v(0, 1, 0);
        renderer.setCamera(camera);
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLES2 *gl = GLES2::getInstance();
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        gl->perspective(45, 1, 0.1f, 100);
        gl->lookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        gl->glEnable(GL_LIGHTING);
        billboard.drawGL(&renderer, GLKMatrix4Identity);
        EXPECT_TRUE(gl->glIsEnabled(GL_LIGHTING)); // restored
        return countPixels([](const std::vector<uint8_t> &p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; });
    };
    const float distance = 8.0f;
    int front = drawFrom(v(0, 0, distance));
    // The factors are 2 and 1 over the root of 5, so the eye stays 8 units away, about 63 degrees
    // round to the -X side. A quad that did not turn would show about 0.45 of its width, and one
    // turned the wrong way about 0.6, both far outside the 10 percent allowed below.
    int side = drawFrom(v(-distance * 0.8944272f, 0, distance * 0.4472136f));
    // At distance 8 the 45 degree view is about 6.6 units high, so the 2 x 2 quad covers about 19
    // x 19 pixels. The floor keeps two empty pictures from passing as equal.
    ASSERT_GT(front, 100);
    EXPECT_NEAR(side, front, front * 0.1);
    // The rotation is only held while drawing.
    GLKQuaternion q = billboard.getDrawRotation();
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.y, 0.0f);

    // The shadow pass draws nothing of it.
    _target->bind();
    // The clear colour is still the black set by the last drawFrom.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(GLES2::getInstance()->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth)));
    billboard.drawGL(&renderer, GLKMatrix4Identity);
    EXPECT_EQ(countPixels([](const std::vector<uint8_t> &p) { return !isBlack(p); }), 0);
}

TEST_F(BPDrawableNodeGLTest, ABillboardWireframeIsTheNodeAsItStands) {
    // Seen from the -X side, the drawn billboard turns to face the camera; its
    // wireframe is the node's own, the quad as it stands: edge on, a line.
    GLES2Renderer renderer;
    BPBillboard billboard(nullptr, v(0, 0, 0), 2, 2, GLKVector2Make(1, 1));
    billboard.setLit(false);
    billboard.setFrustumCullingDisabled(true);
    // The eye lies in the plane of the unturned quad, which therefore has no visible width unless
    // it is rotated.
    const GLKVector3 eye = v(-8, 0, 0);
    GLES2RendererCamera camera = renderer.getCamera();
    camera.eye = eye;
    camera.direction = GLKVector3Negate(eye);
    camera.up = v(0, 1, 0);
    renderer.setCamera(camera);
    auto draw = [&](bool wireframe) {
        _target->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLES2 *gl = GLES2::getInstance();
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)));
        gl->perspective(45, 1, 0.1f, 100);
        gl->lookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0);
        gl->loadIdentity(GLES2::MatrixModel);
        if (wireframe) {
            billboard.drawWireframe(&renderer, GLKMatrix4Identity);
        } else {
            billboard.drawGL(&renderer, GLKMatrix4Identity);
        }
        return countPixels([](const std::vector<uint8_t> &p) { return !isBlack(p); });
    };
    const int faced = draw(false);
    ASSERT_GT(faced, 100);
    // The filled quad is about 19 pixels wide and the edge-on outline only a pixel or so, far
    // below a quarter. The filled drawing comes first, so a rotation it left behind would widen
    // the wireframe and fail here.
    EXPECT_LT(draw(true), faced / 4);
}

TEST_F(BPDrawableNodeGLTest, BillboardsOfOneTextureScaleShareAQuadAndAreBoundedAtTheirPosition) {
    // The first two differ in size but not in texture scale, and the third only in texture scale.
    // Equal names for the first two show that the size is no part of the shared quad.
    BPBillboard a("a.png", v(10, 0, 0), 2, 3, GLKVector2Make(1, 1));
    BPBillboard b(nullptr, v(0, 0, 0), 1, 1, GLKVector2Make(1, 1));
    BPBillboard c(nullptr, v(0, 0, 0), 1, 1, GLKVector2Make(2, 1));
    const std::string shared = "BPBillboard_1.000000_1.000000_1.000000_1.000000";
    EXPECT_EQ(a.getVertexBufferNameString(), shared);
    EXPECT_EQ(b.getVertexBufferNameString(), shared);
    EXPECT_EQ(c.getVertexBufferNameString(), "BPBillboard_1.000000_1.000000_2.000000_1.000000");
    // The cast gives null both for a name that is not registered and for a geometry of another
    // type, so one check covers both.
    EXPECT_NE(dynamic_cast<CGLESQuad *>(CGLESGeometry::findNameGeometry(shared)), nullptr);
    EXPECT_EQ(a.getTextureName(), "a.png");
    EXPECT_TRUE(a.isLit());

    GLKVector3 centre, size;
    ASSERT_TRUE(a.getWorldBounds(&centre, &size));
    EXPECT_NEAR(centre.x, 10.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-5f);
    EXPECT_EQ(size.x, 2.0f);
    EXPECT_EQ(size.y, 3.0f);
    // The quad is flat, yet its box has a depth of 1.
    EXPECT_EQ(size.z, 1.0f);
    float radius = 0;
    ASSERT_TRUE(a.getWorldBoundingSphere(&centre, &radius));
    EXPECT_NEAR(centre.x, 10.0f, 1e-5f);
    // Half the diagonal of the 2 x 3 x 1 box: the root of 4 + 9 + 1, halved, about 1.87.
    EXPECT_NEAR(radius, std::sqrt(14.0f) / 2, 1e-5f);
}

// ---- drawable node ----

TEST_F(BPDrawableNodeGLTest, LineRangesDrawUnlitAndOnlyOutsideTheShadowPass) {
    // A triangle on the left and a red line on the right whose normal faces
    // away from the viewer (lit, it would be dark).
    makeTestBuffer("drawable_mixed",
                   {{"01", GL_TRIANGLES, {v(-0.9f, -0.9f, 0), v(-0.1f, -0.9f, 0), v(-0.5f, 0.9f, 0)}},
                    {"02", GL_LINES, {v(0.5f, -0.9f, 0), v(0.5f, 0.9f, 0)}, v(0, 0, -1)}},
                   false);
    BPDrawableNode node("drawable_mixed", v(0, 0, 0), v(1, 1, 1), GLKQuaternionIdentity, v(1, 0, 0));
    // The line at x = 0.5 falls at column 48. Looking four columns to either side along the middle
    // row allows for how a line is rasterised and stays clear of the triangle, which ends near
    // column 29.
    auto lineColumnHas = [&](const std::function<bool(const std::vector<uint8_t> &)> &test) {
        for (int x = 44; x <= 52; x++) {
            if (test(_target->pixel(x, kSize / 2))) {
                return true;
            }
        }
        return false;
    };

    beginFlat(GLES2ShaderId::kGouraud);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_TRUE(lineColumnHas(isPureRed));
    EXPECT_TRUE(GLES2::getInstance()->glIsEnabled(GL_LIGHTING));

    // This also clears the target, so the red line of the first pass cannot be mistaken for one
    // drawn here.
    beginFlat(GLES2ShaderId::kShadowDepth);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_FALSE(lineColumnHas([](const std::vector<uint8_t> &p) { return !isBlack(p); }));
    auto p = _target->pixel(16, kSize / 2);
    // Column 16 is inside the triangle at half height. It has to show up, or a pass that drew
    // nothing at all would satisfy the check on the line.
    EXPECT_FALSE(isBlack(_target->pixel(16, kSize / 2))) << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
}

TEST_F(BPDrawableNodeGLTest, DrawableNodesWithoutABufferDrawNothing) {
    // Two ways to have no buffer: no name at all, and a name under which no buffer was made.
    // Neither may leave a pixel.
    BPDrawableNode empty(nullptr, v(0, 0, 0), v(1, 1, 1), GLKQuaternionIdentity, v(1, 1, 1));
    BPDrawableNode missing("drawable_missing", v(0, 0, 0), v(1, 1, 1), GLKQuaternionIdentity, v(1, 1, 1));
    EXPECT_EQ(empty.getVertexBufferName(), nullptr);
    beginFlat(GLES2ShaderId::kGouraud);
    empty.drawGL(nullptr, GLKMatrix4Identity);
    missing.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(countPixels([](const std::vector<uint8_t> &p) { return !isBlack(p); }), 0);
}

TEST_F(BPDrawableNodeGLTest, DrawableNodesApplyTheirScaleRotationAndPosition) {
    // A unit triangle pointing up, scaled by 0.5, turned half a turn about z
    // and moved right: it lands in the lower right quarter.
    makeTestBuffer("drawable_triangle", {{"01", GL_TRIANGLES, {v(-1, -1, 0), v(1, -1, 0), v(0, 1, 0)}}}, false);
    // Scaling gives corners (-0.5, -0.5), (0.5, -0.5) and (0, 0.5); the half turn makes them (0.5,
    // 0.5), (-0.5, 0.5) and (0, -0.5); the move puts them at (1, 0), (0, 0) and (0.5, -1). In
    // pixels that is a top edge along row 32 from column 32 to 64 and a tip at column 48, row 0.
    BPDrawableNode node("drawable_triangle", v(0.5f, -0.5f, 0), v(0.5f, 0.5f, 1),
                        GLKQuaternionMakeWithAngleAndAxis((float)M_PI, 0, 0, 1), v(0, 1, 0));
    beginFlat(GLES2ShaderId::kGouraud);
    GLES2::getInstance()->glDisable(GL_LIGHTING);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_GT(_target->pixel(48, 24)[1], 200); // inside, lower right
    EXPECT_TRUE(isBlack(_target->pixel(16, 48)));
    EXPECT_TRUE(isBlack(_target->pixel(48, 48)));
    EXPECT_TRUE(isBlack(_target->pixel(48, 40)));
    EXPECT_GT(_target->pixel(48, 4)[1], 200); // the tip points down after the turn
}

// ---- curve node ----

TEST_F(BPDrawableNodeGLTest, CurveNodesDrawTheirPathUnlitUnderNamesOfTheirOwn) {
    CGLESLinePath path(v(-0.8f, 0.0f, 0), v(0.8f, 0.0f, 0), v(1, 0, 0), v(0, 1, 0), v(0, 0, 1), 0.0f, 1.0f);
    // These two are allocated by hand because withPath has to be destroyed in the middle of the
    // test, to see what that releases.
    auto *withPath = new BPCurveNode(&path, v(1, 0, 0));
    auto *other = new BPCurveNode(&path, v(1, 0, 0));
    BPCurveNode without(nullptr, v(1, 0, 0));
    EXPECT_NE(withPath->getCurveName(), other->getCurveName());
    // rfind with position 0 looks only at the start, so this is a test for the prefix.
    EXPECT_EQ(withPath->getCurveName().rfind("BPCurveNode_", 0), 0u);
    CGLESGeometry *curve = CGLESGeometry::findNameGeometry(withPath->getCurveName());
    ASSERT_NE(dynamic_cast<CGLESCurve *>(curve), nullptr);
    EXPECT_NE(CGLESGeometry::findNameGeometry(other->getCurveName()), curve);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(without.getCurveName()), nullptr);

    beginFlat(GLES2ShaderId::kGouraud);
    // The node without a path draws first on the cleared target, so the count of 0 belongs to it
    // alone.
    without.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(countPixels([](const std::vector<uint8_t> &p) { return !isBlack(p); }), 0);
    withPath->setPosition(0, 0.5f, 0); // not applied: the curve lies where its path is
    withPath->drawGL(nullptr, GLKMatrix4Identity);
    int red = countPixels(isPureRed);
    EXPECT_GT(red, 10);
    bool onPath = false;
    // The path runs along y = 0, the border between rows 31 and 32, and may be rasterised into
    // either. Had the position been applied, the line would be near row 48.
    for (int y = kSize / 2 - 1; y <= kSize / 2; y++) {
        onPath = onPath || isPureRed(_target->pixel(kSize / 2, y));
    }
    EXPECT_TRUE(onPath);
    EXPECT_TRUE(GLES2::getInstance()->glIsEnabled(GL_LIGHTING));

    // Destroying the node releases the curve's buffer; the curve stays.
    const std::string name = withPath->getCurveName();
    // Both names are copied before the delete, while the node and the buffer still exist to give
    // them.
    std::string bufferName = curve->findVertexBuffer()->getName();
    delete withPath;
    // The buffer leaves the registry only with this purge, so the lookup has to follow it.
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(bufferName), nullptr);
    EXPECT_EQ(CGLESGeometry::findNameGeometry(name), curve);
    // Goes before TearDown destroys the geometry that this node's curve is registered with.
    delete other;
}

} // namespace bp_drawable_node_gl_test
