/*
 * Drives a renderer with made-up touches and checks what they do to boxes in a world: picking,
 * clicking, dragging and scaling them, or turning, panning and zooming the camera. Each test fixes
 * the view type, edit mode and camera first, then sends touches and reads the result from the
 * renderer's state and the boxes' call counters. Selection outlasts a single touch and changes
 * what later hit tests return, so the tests clear it or rely on it on purpose. The last test runs
 * hit tests while another thread turns the camera.
 */
#include "render/GLES2Renderer.h"
#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"
#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace gles2_renderer_picking_test {

namespace {

const GLKVector2 kView = GLKVector2Make(800, 600);
const GLKVector2 kCentre = GLKVector2Make(400, 300);

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

// A selectable cube of the given side that counts the pointer calls it gets.
class BoxNode : public GLES2Node {
public:
    BoxNode(GLKVector3 position, float side) : GLES2Node(0, position, GLKQuaternionIdentity, 1.0f), _side(side) {
        setSelectable(true);
    }
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override {
        *centre = GLKVector3Make(0, 0, 0);
        *size = GLKVector3Make(_side, _side, _side);
        return true;
    }
    // Half the diagonal of a cube is its side times 0.866, so the factor 0.87 just encloses the
    // corners: side 4 gives a radius of 3.48 against 3.464.
    bool getBoundingSphere(GLKVector3 *centre, float *radius) const override {
        *centre = GLKVector3Make(0, 0, 0);
        *radius = _side * 0.87f;
        return true;
    }
    // Counts and then defers to the base class, whose result is returned, so picking behaves as it
    // does for a plain node. The three overrides below only count and do not call the base.
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override {
        clicks++;
        return GLES2Node::clickBegin(renderer, point);
    }
    void dragBegin(GLES2Renderer *, GLKVector3) override { dragBegins++; }
    void dragEnd(GLES2Renderer *, GLKVector3) override { dragEnds++; }
    void clickEnd(GLES2Renderer *, GLKVector3) override { clickEnds++; }
    int clicks = 0;
    int dragBegins = 0;
    int dragEnds = 0;
    int clickEnds = 0;

private:
    float _side;
};

// A world of boxes seen by a renderer with an 800 x 600 view.
class PickingTest : public ::testing::Test {
protected:
    void SetUp() override { _world.initialize(); }
    // Selection is cleared through a static call, not through the fixture's renderer, so it has to
    // be reset here to keep one test's selection out of the next.
    void TearDown() override { GLES2Node::deselectAll(); }

    BoxNode *addBox(GLKVector3 position, float side = 4.0f) {
        auto *box = new BoxNode(position, side);
        _world.addNodeNow(box);
        return box;
    }

    // Call this before sending touches. getCamera is read into a local copy, so the changed
    // viewport takes effect only once it is passed back through setCamera and the two apply calls.
    void view(GLES2ViewType viewType, bool editMode) {
        _renderer.setViewType(viewType);
        _renderer.setEditMode(editMode);
        _renderer.setViewSize(kView.x, kView.y);
        GLES2RendererCamera camera = _renderer.getCamera();
        camera.viewportWidth = kView.x;
        camera.viewportHeight = kView.y;
        _renderer.setCamera(camera);
        _renderer.applyCameraProjection(camera);
        _renderer.applyCameraView(camera);
    }

    bool press(GLKVector2 point) { return _renderer.touchesBegan(kView, {point}, &_world, nullptr); }
    void move(GLKVector2 point) { _renderer.touchesMoved(kView, {point}, &_world, nullptr); }
    void release(GLKVector2 point) { _renderer.touchesEnded(kView, {point}, &_world, nullptr); }

    // Declared before the renderer, so it is destroyed after it.
    GLES2World _world;
    GLES2Renderer _renderer;
};

} // namespace

TEST_F(PickingTest, NearerBoxIsSelectedUnlessTheFartherOneIsAlready) {
    BoxNode *far = addBox(GLKVector3Make(0, 0, 0));
    BoxNode *near = addBox(GLKVector3Make(0, 20, 20)); // on the line from the eye to the origin
    view(GLES2ViewType::kOverview, true);
    GLES2Node *hit = nullptr;
    GLKVector3 point;
    ASSERT_TRUE(_renderer.hitTest(kView, kCentre, &_world, &hit, &point));
    EXPECT_EQ(hit, near);
    // The near box spans y from 18 to 22, so a hit above 18 cannot lie on its underside or on the
    // far box, which ends at y = 2.
    EXPECT_GT(point.y, 18.0f); // on the near box's side facing the camera

    EXPECT_TRUE(press(kCentre));
    EXPECT_EQ(_renderer.getSelectedNode(), near);
    release(kCentre);
    EXPECT_EQ(near->clickEnds, 1);

    // Selecting the far box deselects the near one, and the same ray then returns the far box
    // although the near one still stands in front of it.
    ASSERT_TRUE(_renderer.setSelectedNode(far));
    EXPECT_FALSE(near->isSelected());
    ASSERT_TRUE(_renderer.hitTest(kView, kCentre, &_world, &hit, &point));
    EXPECT_EQ(hit, far);
    // A miss also resets the output: hit still held the far box from the call before and must come
    // back null.
    EXPECT_FALSE(_renderer.hitTest(kView, xy(10, 10), &_world, &hit, &point));
    EXPECT_EQ(hit, nullptr);
    EXPECT_FALSE(_renderer.hitTestTouches(kView, {kCentre, kCentre}, &_world, &hit, &point));
}

TEST_F(PickingTest, OnlySomeViewTypesPick) {
    const std::pair<GLES2ViewType, bool> cases[] = {
        {GLES2ViewType::kOverview, true}, {GLES2ViewType::kTop, true},       {GLES2ViewType::kFrontChase, true},
        {GLES2ViewType::kChase, true},    {GLES2ViewType::kCabFront, false}, {GLES2ViewType::kCabBack, false}};
    for (const auto &c : cases) {
        // The fixture runs this once per test, but each pass here needs a start without a
        // selection.
        PickingTest::TearDown();
        BoxNode *box = addBox(GLKVector3Make(0, 0, 0));
        view(c.first, true);
        press(kCentre);
        EXPECT_EQ(_renderer.getSelectedNode() == box, c.second) << "view type " << static_cast<int>(c.first);
        EXPECT_EQ(box->clicks, c.second ? 1 : 0) << "view type " << static_cast<int>(c.first);
        release(kCentre);
        // Drop the selection before deleting the box, so that the renderer does not keep a
        // selected node that is gone.
        _renderer.setSelectedNode(nullptr);
        _world.deleteNode(box);
    }
}

TEST_F(PickingTest, OutsideEditModeTheNodeIsClickedButNotSelected) {
    BoxNode *box = addBox(GLKVector3Make(0, 0, 0));
    view(GLES2ViewType::kOverview, false);
    EXPECT_FALSE(press(kCentre));
    EXPECT_EQ(box->clicks, 1);
    EXPECT_EQ(_renderer.getSelectedNode(), nullptr);
    // Edit mode guards selection by direct call too, not only by touch.
    EXPECT_FALSE(_renderer.setSelectedNode(box));
    release(kCentre);
}

TEST_F(PickingTest, PressMovesCountAsClickUpToTenPoints) {
    view(GLES2ViewType::kOverview, false);
    EXPECT_FALSE(_renderer.touchesBegan(kView, {}, &_world, nullptr)); // no point: ignored
    EXPECT_FALSE(_renderer.isTouchDown());
    press(xy(100, 100));
    // The refused press must not move the starting point: the next check still measures 8 points
    // from x = 100, not from 200.
    EXPECT_FALSE(press(xy(200, 200))); // a second press while one is down
    move(xy(108, 100));
    EXPECT_TRUE(_renderer.isTouchDown());
    EXPECT_NEAR(_renderer.getPendingRotateH(), 8 * 180.0f / 800, 1e-5f);
    // Now 12 points from the start, past the limit of ten, so the press stops counting as a click.
    move(xy(112, 100));
    EXPECT_FALSE(_renderer.isTouchDown());
    move(xy(112, 130));
    // Vertical movement is also divided by the view's width, not its height: 30 * 180 / 800 =
    // 6.75.
    EXPECT_NEAR(_renderer.getPendingRotateV(), 30 * 180.0f / 800, 1e-5f);
    release(xy(115, 130)); // the moved press applies its last step
    EXPECT_NEAR(_renderer.getPendingRotateH(), 15 * 180.0f / 800, 1e-5f);
    GLKVector2 touch;
    EXPECT_FALSE(_renderer.getTouchPoint(&touch));
}

TEST_F(PickingTest, TopViewDragsPanAndOtherTypesRefuseTouchMoveMode) {
    view(GLES2ViewType::kTop, false);
    EXPECT_TRUE(_renderer.isTouchMoveMode());
    press(xy(100, 100));
    move(xy(180, 130));
    // Panning is a fraction of the view, each axis by its own size: 80 / 800 = 0.1 across and 30 /
    // 600 = 0.05 down.
    EXPECT_NEAR(_renderer.getPendingPanX(), 80 / 800.0f, 1e-6f);
    EXPECT_NEAR(_renderer.getPendingPanY(), 30 / 600.0f, 1e-6f);
    EXPECT_EQ(_renderer.getPendingRotateH(), 0.0f);
    release(xy(180, 130));
    for (GLES2ViewType viewType : {GLES2ViewType::kCabFront, GLES2ViewType::kFrontChase, GLES2ViewType::kCabBack}) {
        _renderer.setViewType(viewType);
        // The request is ignored for these view types, and the mode stays off.
        _renderer.setTouchMoveMode(true);
        EXPECT_FALSE(_renderer.isTouchMoveMode()) << static_cast<int>(viewType);
    }
    for (GLES2ViewType viewType : {GLES2ViewType::kOverview, GLES2ViewType::kOffset}) {
        _renderer.setViewType(viewType);
        _renderer.setTouchMoveMode(true);
        EXPECT_TRUE(_renderer.isTouchMoveMode()) << static_cast<int>(viewType);
    }
}

TEST_F(PickingTest, PinchZoomsOrScalesTheSelectedNode) {
    view(GLES2ViewType::kOverview, true);
    // The fingers start 200 apart. The expected results below use 50, the change from 201 to 251,
    // and not 51, so the first move only sets the distance that later ones are compared with.
    auto pinch = [&](float startZoom) {
        _renderer.setCameraZoom(startZoom);
        _renderer.touchesBegan(kView, {xy(300, 300), xy(500, 300)}, &_world, nullptr);
        _renderer.touchesMoved(kView, {xy(299, 300), xy(500, 300)}, &_world, nullptr); // 201 apart
        _renderer.touchesMoved(kView, {xy(249, 300), xy(500, 300)}, &_world, nullptr); // 251 apart
        _renderer.touchesEnded(kView, {xy(249, 300), xy(500, 300)}, &_world, nullptr);
    };
    pinch(1.0f);
    EXPECT_NEAR(_renderer.getCameraZoom(), 1.0f + 50.0f / 600.0f, 1e-5f);
    pinch(3.95f);
    // 3.95 + 50 / 600 would be about 4.03, so the zoom stops at its upper limit of 4.
    EXPECT_EQ(_renderer.getCameraZoom(), 4.0f);

    BoxNode *box = addBox(GLKVector3Make(0, 0, 0));
    ASSERT_TRUE(_renderer.setSelectedNode(box));
    // With a node selected the same pinch leaves the zoom alone and scales the node instead, by 50
    // / 120, to about 1.417.
    pinch(1.0f);
    EXPECT_EQ(_renderer.getCameraZoom(), 1.0f);
    EXPECT_NEAR(box->getScale(), 1.0f + 50.0f / 120.0f, 1e-4f);
    EXPECT_EQ(box->dragEnds, 1);
}

TEST_F(PickingTest, GroundDragFollowsThePointerWithinTheLimit) {
    BoxNode *box = addBox(GLKVector3Make(0, 0, 0));
    view(GLES2ViewType::kOverview, true);
    // Turned down toward the horizon, so that far ground shows at the top.
    _renderer.setUserRotation(GLKQuaternionMakeWithAngleAndAxis(-25 * 3.14159265f / 180, 1, 0, 0));
    ASSERT_TRUE(press(kCentre));
    ASSERT_EQ(_renderer.getSelectedNode(), box);
    EXPECT_TRUE(_renderer.isDragging());
    GLKVector3 grab;
    ASSERT_TRUE(_renderer.getDragPosition(&grab));

    GLKVector3 expected;
    // The expected ground point is worked out on the plane through the grabbed point. The box
    // starts at the origin, so it should move by the difference between the two points and not
    // jump to the pointer.
    ASSERT_TRUE(_renderer.intersectTouchRayPlane(kView, xy(520, 340), _renderer.makeDragPlane(grab, 1), &expected));
    move(xy(520, 340));
    GLKVector3 moved = box->getPosition();
    EXPECT_NEAR(moved.x, expected.x - grab.x, 1e-3f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-5f);
    EXPECT_NEAR(moved.z, expected.z - grab.z, 1e-3f);
    EXPECT_GT(moved.x, 5.0f);

    // Toward the horizon: a point whose ground point lies about 250 away is refused.
    GLKVector2 farTouch = xy(-1, -1);
    // Scans upward from the centre one point at a time. The negative x means nothing found yet and
    // ends the loop at the first match; the assertion after it catches a scan that found none.
    for (float y = 300; y >= 0 && farTouch.x < 0; y -= 1) {
        GLKVector3 p;
        if (_renderer.intersectTouchRayPlane(kView, xy(400, y), _renderer.makeDragPlane(grab, 1), &p) &&
            GLKVector3Length(p) > 245 && GLKVector3Length(p) < 255) {
            farTouch = xy(400, y);
        }
    }
    ASSERT_GE(farTouch.x, 0.0f);
    move(farTouch);
    // A refused move is dropped whole, not cut back to the limit, so the box keeps exactly its
    // last accepted position.
    EXPECT_EQ(box->getPosition().x, moved.x);
    EXPECT_EQ(box->getPosition().z, moved.z);

    release(farTouch);
    EXPECT_EQ(box->dragBegins, 1);
    EXPECT_EQ(box->dragEnds, 1);
    EXPECT_EQ(box->clickEnds, 1);
    EXPECT_FALSE(_renderer.isDragging());
}

TEST_F(PickingTest, DragDirectionDecidesTheTouchState) {
    struct Case {
        GLKVector2 step;
        int state;
    };
    // The larger part of the step decides: (20, -30) is mainly vertical and gives 2, while (-30,
    // 10) is mainly horizontal and gives 1. The sign does not matter.
    const Case cases[] = {{xy(0, 20), 2}, {xy(20, 0), 1}, {xy(20, -30), 2}, {xy(-30, 10), 1}};
    BoxNode *box = addBox(GLKVector3Make(0, 0, 0));
    box->setDragMode(4); // moves on the ground without following
    view(GLES2ViewType::kOverview, true);
    for (const Case &c : cases) {
        // press comes first so that it runs on every pass; its result may be false as long as the
        // box is the selected node.
        ASSERT_TRUE(press(kCentre) || _renderer.getSelectedNode() == box);
        EXPECT_EQ(_renderer.getTouchState(), 0);
        // Half of a 20-point step is 10, still within the click limit, so the second move is the
        // one that passes it.
        move(GLKVector2Add(kCentre, GLKVector2MultiplyScalar(c.step, 0.5f)));
        move(GLKVector2Add(kCentre, c.step));
        EXPECT_EQ(_renderer.getTouchStateOf(), c.state) << c.step.x << "," << c.step.y;
        release(GLKVector2Add(kCentre, c.step));
        // Back to the origin, so that the next press at the centre meets the box again.
        box->setPosition(0, 0, 0);
    }
}

TEST_F(PickingTest, HitTestsFromAnotherThreadWhileTheCameraTurns) {
    BoxNode *box = addBox(GLKVector3Make(0, 0, 0), 8.0f);
    view(GLES2ViewType::kOverview, true);
    // Written only by the second callback and read after runTwoThreads returns.
    int hits = 0;
    runTwoThreads(
        300,
        [&](int) {
            // One camera step: queue a turn, apply it, update the camera, then rebuild the view
            // from the result, all while the other callback is casting rays.
            _renderer.addUserRotateH(0.5f);
            _renderer.applyUserRotate(&_world, 0.016f);
            _renderer.updateCamera(0.016f);
            _renderer.applyCameraView(_renderer.getCamera());
        },
        [&](int) {
            GLES2Node *hit = nullptr;
            GLKVector3 point;
            // A miss during the turn is tolerated, but a hit must name the only box in the world.
            if (_renderer.hitTest(kView, kCentre, &_world, &hit, &point)) {
                EXPECT_EQ(hit, box);
                hits++;
            }
        });
    // The box stays at the centre of a turn about the target.
    EXPECT_GT(hits, 0);
}

} // namespace gles2_renderer_picking_test
