#include "scene/GLES2Frustum.h"
#include "scene/GLES2Node.h"
#include "render/GLES2Renderer.h"

#include "scene/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A node whose local bounds are a box (centre 0, given size) and the sphere
// around it, as a unit-cube vertex buffer would give.
class BoxNode : public GLES2Node {
public:
    explicit BoxNode(GLKVector3 size = GLKVector3Make(1, 1, 1)) : _size(size) {}
    bool getBoundingBox(GLKVector3 *centre, GLKVector3 *size) const override {
        if (centre != nullptr) {
            *centre = GLKVector3Make(0, 0, 0);
        }
        if (size != nullptr) {
            *size = _size;
        }
        return true;
    }
    bool getBoundingSphere(GLKVector3 *centre, float *radius) const override {
        if (centre != nullptr) {
            *centre = GLKVector3Make(0, 0, 0);
        }
        if (radius != nullptr) {
            *radius = GLKVector3Length(_size) / 2.0f;
        }
        return true;
    }
    GLKVector3 _size;
};

class DeselectCounter : public BoxNode {
public:
    void deselect() override {
        _deselects++;
        BoxNode::deselect();
    }
    int _deselects = 0;
};

} // namespace

TEST(GLES2NodePickingTest, RayHitsTheFaceTurnedTowardsIt) {
    BoxNode node;
    GLKVector3 hit;
    float distance = 0.0f;
    ASSERT_TRUE(node.intersectRay(&hit, &distance, GLKVector3Make(-10, 0, 0), GLKVector3Make(10, 0, 0)));
    expectVectorNear(hit, GLKVector3Make(-0.5f, 0, 0));
    EXPECT_NEAR(distance, 9.5f, 1e-4f);

    // The tested segment reaches as far behind the start as ahead of it, so a
    // box behind the start point is hit as well.
    ASSERT_TRUE(node.intersectRay(&hit, &distance, GLKVector3Make(0, 10, 0), GLKVector3Make(0, 20, 0)));
    expectVectorNear(hit, GLKVector3Make(0, -0.5f, 0));
    EXPECT_NEAR(distance, 10.5f, 1e-4f);

    // Either output may be null; a zero-length ray hits nothing.
    EXPECT_TRUE(node.intersectRay(nullptr, nullptr, GLKVector3Make(0, 0, -10), GLKVector3Make(0, 0, 10)));
    EXPECT_FALSE(node.intersectRay(&hit, &distance, GLKVector3Make(1, 1, 1), GLKVector3Make(1, 1, 1)));
}

TEST(GLES2NodePickingTest, RayJustInsideAndJustOutsideTheBounds) {
    // Box of size 2 at (10, 0, 0), scale 2: world extent 8 .. 12 in x, -2 .. 2 in y and z.
    BoxNode node(GLKVector3Make(2, 2, 2));
    node.setPosition(10, 0, 0);
    node.setScale(2.0f);
    struct Case {
        float y;
        bool hit;
    };
    const Case cases[] = {{0.0f, true}, {1.99f, true}, {-1.99f, true}, {2.05f, false}, {-2.05f, false}, {3.0f, false}};
    for (const Case &c : cases) {
        GLKVector3 hit;
        float distance = -1.0f;
        bool got = node.intersectRay(&hit, &distance, GLKVector3Make(0, c.y, 0.5f), GLKVector3Make(1, c.y, 0.5f));
        EXPECT_EQ(got, c.hit) << "y = " << c.y;
        if (got) {
            EXPECT_NEAR(hit.x, 8.0f, 1e-3f);
            EXPECT_NEAR(distance, 8.0f, 1e-3f);
        } else {
            EXPECT_EQ(distance, -1.0f); // outputs untouched
        }
    }
}

TEST(GLES2NodePickingTest, WorldBoundsFollowTheTransform) {
    BoxNode node;
    node.setPosition(10, 0, 0);
    node.setScale(2.0f);
    node.setRotation(GLKQuaternionMakeWithAngleAndAxis((float)M_PI / 4.0f, 0, 1, 0));
    GLKVector3 centre, size;
    ASSERT_TRUE(node.getScaledBoundingBox(&centre, &size));
    expectVectorNear(centre, GLKVector3Make(10, 0, 0));
    expectVectorNear(size, GLKVector3Make(2, 2, 2));
    ASSERT_TRUE(node.getWorldBoundingBox(&centre, &size));
    expectVectorNear(centre, GLKVector3Make(10, 0, 0));
    expectVectorNear(size, GLKVector3Make(2 * std::sqrt(2.0f), 2, 2 * std::sqrt(2.0f)));
    expectVectorNear(node.getWorldBoundsCenter(), GLKVector3Make(10, 0, 0));

    GLKMatrix4 parent = GLKMatrix4MakeTranslation(0, 5, 0);
    ASSERT_TRUE(node.getWorldBounds(&centre, &size, &parent));
    expectVectorNear(centre, GLKVector3Make(10, 5, 0));

    float radius = 0.0f;
    ASSERT_TRUE(node.getWorldBoundingSphere(&centre, &radius));
    expectVectorNear(centre, GLKVector3Make(10, 0, 0));
    EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-4f);

    GLKVector3 corners[8];
    ASSERT_TRUE(node.getBoundingBoxCorners(corners));
    expectVectorNear(corners[0], GLKVector3Make(-0.5f, -0.5f, -0.5f));
    expectVectorNear(corners[2], GLKVector3Make(0.5f, -0.5f, 0.5f));
    expectVectorNear(corners[7], GLKVector3Make(0.5f, 0.5f, -0.5f));
    EXPECT_FALSE(node.getBoundingBoxCorners(nullptr));
    EXPECT_FALSE(node.convertBoxCornersToTriangles(corners, nullptr));

    // Without any vertex buffer the plain node has empty bounds.
    GLES2Node plain;
    EXPECT_FALSE(plain.getBoundingBox(&centre, &size));
    expectVectorNear(size, GLKVector3Make(0, 0, 0));
    EXPECT_FALSE(plain.getBoundingSphere(&centre, &radius));
    EXPECT_FALSE(plain.setVertexBufferName("no such buffer"));
    EXPECT_EQ(plain.getVertexBufferName(), nullptr);
    EXPECT_EQ(plain.getVertexBuffer(), nullptr);
}

TEST(GLES2NodePickingTest, SelectionRules) {
    GLES2Node::deselectAll();
    BoxNode plain;
    EXPECT_FALSE(plain.clickBegin(nullptr, GLKVector3Make(0, 0, 0)));
    plain.select();
    EXPECT_FALSE(plain.isSelected());

    auto *a = new DeselectCounter();
    auto *b = new DeselectCounter();
    a->setSelectable(true);
    b->setSelectable(true);
    EXPECT_TRUE(a->clickBegin(nullptr, GLKVector3Make(0, 0, 0)));
    EXPECT_TRUE(a->clickBegin(nullptr, GLKVector3Make(0, 0, 0)));
    b->select();
    EXPECT_EQ(GLES2Node::getSelectedNodes().size(), 2u);
    EXPECT_EQ(GLES2Node::getFirstSelectedNode(), a < b ? static_cast<GLES2Node *>(a) : b);

    // Clearing the selectable flag deselects first.
    b->setSelectable(false);
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(GLES2Node::getFirstSelectedNode(), a);

    // A deleted node leaves the selection.
    delete a;
    EXPECT_EQ(GLES2Node::getFirstSelectedNode(), nullptr);

    b->setSelectable(true);
    b->select();
    int before = b->_deselects;
    GLES2Node::deselectAll();
    EXPECT_EQ(b->_deselects, before + 1); // told through its own override
    EXPECT_FALSE(b->isSelected());
    EXPECT_TRUE(GLES2Node::getSelectedNodes().empty());
    delete b;
}

TEST(GLES2NodePickingTest, DragMovesAndDragModes) {
    GLES2Renderer renderer;
    BoxNode node;
    node.dragMove(&renderer, GLKVector3Make(1, 1, 1), GLKVector3Make(2, 3, 4));
    expectVectorNear(node.getPosition(), GLKVector3Make(1, 2, 3));
    node.touchMove(&renderer, GLKVector3Make(0, 0, 0), GLKVector3Make(-1, 0, 0));
    expectVectorNear(node.getPosition(), GLKVector3Make(0, 2, 3));
    EXPECT_EQ(node.getDragMode(nullptr), 0);
    EXPECT_EQ(node.getDragMode(&renderer), 1);
    node.setDragMode(4);
    EXPECT_EQ(node.getDragMode(nullptr), 4);
    EXPECT_EQ(node.getDragOption(), 0);
}

TEST(GLES2NodePickingTest, CameraPosePerViewType) {
    GLES2Renderer renderer;
    GLES2RendererCamera camera = renderer.getCamera();
    camera.eye = GLKVector3Make(1, 2, 3);
    camera.direction = GLKVector3Make(0, 0, -5);
    camera.up = GLKVector3Make(0, 2, 0);
    // A view type change resets the camera; these poses start from this one.
    auto setViewType = [&](GLES2ViewType viewType) {
        renderer.setViewType(viewType);
        renderer.setCamera(camera);
    };

    // Bounds size (2, 1, 3): m = max(3, 2) = 3.
    BoxNode node(GLKVector3Make(2, 1, 3));
    node.setCameraOffset(GLKVector3Make(0, 1, 0));

    setViewType(GLES2ViewType::kChase);
    GLES2RendererCameraPosition pose = node.getCameraLookAt(&renderer);
    expectVectorNear(pose.eye, GLKVector3Make(0, 0, -11));
    expectVectorNear(pose.direction, GLKVector3Make(0, 0, 11));
    expectVectorNear(pose.up, GLKVector3Make(0, 1, 0));

    // From the front: the chase offset turned half a revolution about up.
    setViewType(GLES2ViewType::kFrontChase);
    pose = node.getCameraLookAt(&renderer);
    expectVectorNear(pose.eye, GLKVector3Make(0, 0, 13));
    expectVectorNear(pose.direction, GLKVector3Make(0, 0, -13));
    expectVectorNear(pose.up, GLKVector3Make(0, 1, 0));

    // Views from the node itself: eye at the offset, looking along the
    // direction turned by the view type, scaled by m.
    struct Case {
        GLES2ViewType viewType;
        GLKVector3 direction;
    };
    const Case cases[] = {{GLES2ViewType::kCabFront, {{0, 0, 3}}},
                          {GLES2ViewType::kCabBack, {{0, 0, -3}}},
                          {GLES2ViewType::kCabRight, {{-3, 0, 0}}},
                          {GLES2ViewType::kCabLeft, {{3, 0, 0}}}};
    for (const Case &c : cases) {
        setViewType(c.viewType);
        pose = node.getCameraLookAt(&renderer);
        expectVectorNear(pose.eye, GLKVector3Make(0, 1, 0));
        expectVectorNear(pose.direction, c.direction);
        expectVectorNear(pose.up, GLKVector3Make(0, 1, 0));
    }

    // A turned node turns its camera with it.
    node.setRotation(GLKQuaternionMakeWithAngleAndAxis((float)M_PI / 2.0f, 0, 1, 0));
    node.setPosition(5, 0, 0);
    setViewType(GLES2ViewType::kCabFront);
    pose = node.getCameraLookAt(&renderer);
    expectVectorNear(pose.eye, GLKVector3Make(5, 1, 0));
    expectVectorNear(pose.direction, GLKVector3Make(3, 0, 0));

    // Other view types answer the renderer's current camera.
    for (GLES2ViewType viewType : {GLES2ViewType::kOverview, GLES2ViewType::kTop, GLES2ViewType::kOffset}) {
        setViewType(viewType);
        pose = node.getCameraLookAt(&renderer);
        expectVectorNear(pose.eye, camera.eye);
        expectVectorNear(pose.direction, camera.direction);
        expectVectorNear(pose.up, camera.up);
    }
}

TEST(GLES2NodePickingTest, CameraTargetForgetsDeletedNodes) {
    auto *node = new BoxNode();
    GLES2Node::setCameraTargetNode(node);
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), node);

    GLES2Renderer renderer;
    renderer.setViewType(GLES2ViewType::kChase);
    GLES2RendererCameraPosition eye = renderer.getWorldEyePosition();
    expectVectorNear(eye.eye, GLKVector3Make(0, 0, -3)); // 0 + D - 4 * 1 * D

    delete node;
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), nullptr);
    GLES2Node::setCameraTargetNode(reinterpret_cast<GLES2Node *>(&renderer)); // not a live object
    EXPECT_EQ(GLES2Node::getCameraTargetNode(), nullptr);
    eye = renderer.getWorldEyePosition();
    expectVectorNear(eye.eye, renderer.getCamera().eye);
}

TEST(GLES2NodePickingTest, ViewTestUsesTheRendererFrustum) {
    GLES2Renderer renderer;
    renderer.setViewSize(200, 100);
    BoxNode node;
    node.setPosition(0, 0, -20);
    // No ready frustum: nothing counts as in view, except nodes that opt out.
    EXPECT_FALSE(node.isInView(&renderer));
    EXPECT_FALSE(node.isInView(nullptr));
    node.setFrustumCullingDisabled(true);
    EXPECT_TRUE(node.isInView(nullptr));
    node.setFrustumCullingDisabled(false);

    GLES2RendererCamera camera = renderer.getCamera();
    camera.eye = GLKVector3Make(0, 0, 0); // at the origin looking down -z
    camera.direction = GLKVector3Make(0, 0, -1);
    camera.up = GLKVector3Make(0, 1, 0);
    renderer.getFrustum()->setProjectionFromRenderer(&renderer, camera);
    renderer.getFrustum()->setLookAtFromCamera(camera);
    ASSERT_TRUE(renderer.getFrustum()->isValid());
    EXPECT_TRUE(node.isInView(&renderer));
    node.setPosition(0, 0, 20); // behind the camera, but on its line of sight
    EXPECT_TRUE(node.isInView(&renderer));
    node.setPosition(10, 0, 20); // behind the camera, off the line of sight
    EXPECT_FALSE(node.isInView(&renderer));
    EXPECT_FALSE(renderer.isNodeInFrustum(&node, false));
    node.setPosition(3, 0, -20);
    EXPECT_TRUE(renderer.isNodeInFrustum(&node, false));

    // Nodes with children are never culled.
    node.addChild(new BoxNode());
    EXPECT_TRUE(node.isInView(&renderer));
}
