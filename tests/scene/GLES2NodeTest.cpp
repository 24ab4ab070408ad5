/*
 * Checks the scene-graph node through its public interface: transforms, tree ownership, update
 * walks, attachments, lights and draw steps. Small subclasses make the node's behaviour visible by
 * adding to a counter when they are destroyed, fall due, are updated or reach a draw step. Nodes
 * delete the children, lights and attachments they hold, so the tests create those with new and
 * read the outcome from ints that outlive them. The draw test passes a null renderer and judges
 * the calls by counters, not by pixels.
 */
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2NodeAttachment.h"
#include "scene/GLES2World.h"

#include "scene/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Absolute tolerance for single matrix elements and quaternion components; angles read back from a
// node are compared with the wider 1e-4f.
constexpr float kEps = 1e-5f;

// Adds one to the caller's int on destruction, so a deletion made by a parent can still be seen
// once the object is gone. The int must be non-null and outlive the node.
class CountedNode : public GLES2Node {
public:
    explicit CountedNode(int *deleted) : _deleted(deleted) {}
    ~CountedNode() override { ++*_deleted; }

private:
    int *_deleted;
};

// Reports two events through caller-owned ints: its destruction and each update at which it was
// due. Either pointer may be null when a test does not need that count.
class CountingAttachment : public GLES2NodeAttachment {
public:
    CountingAttachment(int *deleted, int *fired) : _deleted(deleted), _fired(fired) {}
    ~CountingAttachment() override {
        if (_deleted != nullptr) {
            ++*_deleted;
        }
    }
    bool update(GLES2Node *node, float timeStep) override {
        // The base class does the interval timing. Its result tells whether this step made the
        // attachment due, and both the count and the self-removal depend on it.
        bool due = GLES2NodeAttachment::update(node, timeStep);
        if (due && _fired != nullptr) {
            ++*_fired;
        }
        // Runs while the node is walking its attachments. Removal is deferred, so this object
        // still exists when the call returns.
        if (due && _removeSelfWhenDue && node != nullptr) {
            node->removeAttachment(this);
        }
        return due;
    }
    bool _removeSelfWhenDue = false;

private:
    int *_deleted;
    int *_fired;
};

// Light counterpart of CountedNode: the int must be non-null and outlive the light.
class CountedLight : public GLES2LightNode {
public:
    explicit CountedLight(int *deleted) : _deleted(deleted) {}
    ~CountedLight() override { ++*_deleted; }

private:
    int *_deleted;
};

// Counts its updates and runs a hook at each, before its own children.
class HookedNode : public GLES2Node {
public:
    using GLES2Node::update;
    void update(GLES2Renderer *renderer, float timeStep) override {
        ++updates;
        if (hook) {
            // A copy is run because a hook may clear the hook member while it executes; without
            // the copy, that would destroy the running lambda together with its captures.
            std::function<void()> run = hook;
            run();
        }
        GLES2Node::update(renderer, timeStep);
    }
    int updates = 0;
    std::function<void()> hook;
};

// The angle is in radians, and callers pass an axis of unit length.
GLKQuaternion turn(float angle, float x, float y, float z) { return GLKQuaternionMakeWithAngleAndAxis(angle, x, y, z); }

// Goes through all 16 elements without stopping at the first mismatch, so one failing run names
// each wrong index.
void expectMatrixNear(const GLKMatrix4 &a, const GLKMatrix4 &b) {
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(a.m[i], b.m[i], kEps) << "element " << i;
    }
}

} // namespace

TEST(GLES2NodeTest, ModelMatrixIsTranslationRotationScale) {
    GLES2Node node;
    node.setPosition(1.0f, 2.0f, 3.0f);
    node.setScale(2.0f);
    GLKMatrix4 expected = GLKMatrix4Identity;
    // Storage is column-major: 0, 5 and 10 are the scale on the diagonal, and 12 to 14 are the
    // translation.
    expected.m[0] = expected.m[5] = expected.m[10] = 2.0f;
    expected.m[12] = 1.0f;
    expected.m[13] = 2.0f;
    expected.m[14] = 3.0f;
    expectMatrixNear(node.getModelMatrix(true), expected);
    // Passing false drops only the translation; the scale of 2 stays on the diagonal.
    expected.m[12] = expected.m[13] = expected.m[14] = 0.0f;
    expectMatrixNear(node.getModelMatrix(false), expected);

    // The stored rotation is not normalised; the matrix uses the unit quaternion.
    GLKQuaternion quarter = turn((float)M_PI / 2.0f, 0, 1, 0);
    // All four components are tripled, which keeps the same rotation but gives a quaternion of
    // length 3. A matrix built from it without normalising would not match.
    node.setRotation(GLKQuaternionMake(quarter.x * 3, quarter.y * 3, quarter.z * 3, quarter.w * 3));
    // The rightmost factor acts first. The point (1,0,0) is scaled to (2,0,0), turned to (0,0,-2)
    // and moved by (1,2,3) to (1,2,1).
    GLKMatrix4 trs =
        GLKMatrix4Multiply(GLKMatrix4MakeTranslation(1, 2, 3),
                           GLKMatrix4Multiply(GLKMatrix4MakeWithQuaternion(quarter), GLKMatrix4MakeScale(2, 2, 2)));
    expectMatrixNear(node.getModelMatrix(true), trs);
    GLKVector3 moved = GLKMatrix4MultiplyVector3WithTranslation(node.getModelMatrix(true), GLKVector3Make(1, 0, 0));
    expectVectorNear(moved, GLKVector3Make(1, 2, 1)); // x turned to -z, doubled, then moved
}

TEST(GLES2NodeTest, MovingParentMovesChildrenTurningDoesNot) {
    GLES2Node parent;
    auto *child = new GLES2Node();
    auto *grandChild = new GLES2Node();
    ASSERT_TRUE(parent.addChild(child));
    ASSERT_TRUE(child->addChild(grandChild));
    // Positions are absolute, and a move hands its offset down the tree. This call also shifts
    // grandChild to x = 1, and the next line then places it at x = 2. Moving the parent by 5
    // therefore gives 6 and 7.
    child->setPosition(1, 0, 0);
    grandChild->setPosition(2, 0, 0);

    parent.setPosition(5, 0, 0);
    expectVectorNear(child->getPosition(), GLKVector3Make(6, 0, 0));
    expectVectorNear(grandChild->getPosition(), GLKVector3Make(7, 0, 0));

    // Rotation and scale stay on the node they are set on: the child keeps its position, its
    // identity rotation and its scale of 1.
    parent.setRotation(turn(1.0f, 0, 1, 0));
    parent.rotate(turn(0.5f, 1, 0, 0));
    parent.setScale(3.0f);
    expectVectorNear(child->getPosition(), GLKVector3Make(6, 0, 0));
    GLKQuaternion childRotation = child->getRotation();
    EXPECT_EQ(childRotation.w, 1.0f);
    EXPECT_EQ(child->getScale(), 1.0f);

    // A relative move is passed down like an absolute one, so grandChild rises by 1 as well.
    child->translate(GLKVector3Make(0, 1, 0));
    expectVectorNear(child->getPosition(), GLKVector3Make(6, 1, 0));
    expectVectorNear(grandChild->getPosition(), GLKVector3Make(7, 1, 0));
}

TEST(GLES2NodeTest, RotateComposesOnTheLeft) {
    GLES2Node node;
    GLKQuaternion q1 = turn((float)M_PI / 2.0f, 0, 1, 0);
    GLKQuaternion q2 = turn(0.3f, 1, 0, 0);
    node.rotate(q1);
    GLKQuaternion r = node.getRotation();
    EXPECT_NEAR(r.y, q1.y, kEps);
    EXPECT_NEAR(r.w, q1.w, kEps);
    node.rotate(q2);
    // The newer rotation is the left factor, so it acts after q1. The axes differ, so q1 times q2
    // would be another rotation and the comparison would fail.
    GLKQuaternion expected = GLKQuaternionMultiply(q2, q1);
    r = node.getRotation();
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(r.q[i], expected.q[i], kEps);
    }
    // Axes follow the rotation: after a quarter turn about y, x points to -z.
    GLES2Node quarter;
    quarter.setRotation(q1);
    expectVectorNear(quarter.getXAxis(), GLKVector3Make(0, 0, -1));
    expectVectorNear(quarter.getYAxis(), GLKVector3Make(0, 1, 0));
    expectVectorNear(quarter.getZAxis(), GLKVector3Make(1, 0, 0));
}

// Pins the sign convention of the three angle getters: a turn by +0.5 reads back as +0.5 about y,
// but as -0.5 about x and z. Code that uses these getters depends on the signs.
TEST(GLES2NodeTest, AngleSigns) {
    struct Case {
        float angle;
        GLKVector3 axis;
        int which; // 0 getAngleX, 1 getAngleY, 2 getAngleZ
        float expected;
    };
    // The 2.5 case lies beyond a quarter turn, so a result limited to plus or minus pi/2 would
    // fail.
    const Case cases[] = {
        {0.5f, {{0, 1, 0}}, 1, 0.5f},  {-0.5f, {{0, 1, 0}}, 1, -0.5f}, {0.5f, {{1, 0, 0}}, 0, -0.5f},
        {-0.5f, {{1, 0, 0}}, 0, 0.5f}, {0.5f, {{0, 0, 1}}, 2, -0.5f},  {-0.5f, {{0, 0, 1}}, 2, 0.5f},
        {2.5f, {{0, 1, 0}}, 1, 2.5f},  {0.0f, {{0, 1, 0}}, 1, 0.0f},
    };
    for (const Case &c : cases) {
        GLES2Node node;
        node.setRotation(turn(c.angle, c.axis.x, c.axis.y, c.axis.z));
        float got = c.which == 0 ? node.getAngleX() : c.which == 1 ? node.getAngleY() : node.getAngleZ();
        EXPECT_NEAR(got, c.expected, 1e-4f) << "angle " << c.angle << " which " << c.which;
    }
    GLES2Node node;
    // A zero vector as the first argument has no direction; the result is exactly 0 and not NaN.
    EXPECT_EQ(node.getAngleAroundAxis(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 1)), 0.0f);
}

TEST(GLES2NodeTest, RotationAngleIsRightHandedAboutAnyAxis) {
    // Unlike getAngleX and getAngleZ above, a turn by +a about any axis reads
    // back as +a, whatever the axis length.
    struct Case {
        float angle;
        GLKVector3 axis;
        // The direction whose turn about the axis is measured. It must not be parallel to the
        // axis, or there is no angle to read.
        GLKVector3 reference;
    };
    const Case cases[] = {
        {0.5f, {{1, 0, 0}}, {{0, 0, 1}}},   {0.5f, {{0, 1, 0}}, {{0, 0, 1}}}, {0.5f, {{0, 0, 1}}, {{0, 1, 0}}},
        {-2.5f, {{0, 0, 1}}, {{0, 1, 0}}},  {1.0f, {{0, 0, 3}}, {{1, 0, 0}}}, {0.7f, {{1, 1, 0}}, {{0, 0, 1}}},
        {-0.7f, {{0, 0, -1}}, {{0, 1, 0}}},
    };
    for (const Case &c : cases) {
        // Only the quaternion needs a unit axis. The getter below receives the raw one, so {0,0,3}
        // and {1,1,0} prove that the length does not matter.
        GLKVector3 unit = GLKVector3Normalize(c.axis);
        GLES2Node node;
        node.setRotation(turn(c.angle, unit.x, unit.y, unit.z));
        EXPECT_NEAR(node.getRotationAngle(c.axis, c.reference), c.angle, 1e-4f) << "angle " << c.angle;
    }
    GLES2Node node;
    node.setRotation(turn(0.5f, 0, 0, 1));
    // Neither call has a defined angle: the first has no axis, and in the second the reference
    // lies along the axis and does not move. Both give exactly 0.
    EXPECT_EQ(node.getRotationAngle(GLKVector3Make(0, 0, 0), GLKVector3Make(0, 1, 0)), 0.0f);
    EXPECT_EQ(node.getRotationAngle(GLKVector3Make(0, 0, 1), GLKVector3Make(0, 0, 1)), 0.0f);
}

TEST(GLES2NodeTest, TreeRules) {
    int deleted = 0;
    // These two are on the stack, so they must not end up as children: an owning parent would
    // delete them.
    GLES2Node parent, other;
    auto *child = new CountedNode(&deleted);
    EXPECT_FALSE(parent.addChild(nullptr));
    EXPECT_TRUE(parent.addChild(child));
    EXPECT_FALSE(parent.addChild(child)); // already a child
    // A refused add leaves the existing link alone: child still belongs to parent, and other stays
    // empty.
    EXPECT_FALSE(other.addChild(child));  // has a live parent
    EXPECT_EQ(child->getParent(), &parent);
    EXPECT_EQ(child->getTopParent(), &parent);
    EXPECT_EQ(child->getDepth(), 1);
    EXPECT_EQ(other.getChildCount(), 0);

    auto *grandChild = new CountedNode(&deleted);
    child->addChild(grandChild);
    // With false only direct children count. With true the whole subtree counts without the node
    // itself, here child and grandChild.
    EXPECT_EQ(parent.getChildCount(false), 1);
    EXPECT_EQ(parent.getChildCount(true), 2);
    EXPECT_EQ(grandChild->getDepth(), 2);
    // No loops: a node cannot be added below itself or below its own descendant.
    EXPECT_FALSE(grandChild->addChild(&parent));
    EXPECT_FALSE(parent.addChild(&parent));

    // removeChild deletes a live object even when it is not a child.
    auto *stray = new CountedNode(&deleted);
    EXPECT_TRUE(other.removeChild(stray));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(other.removeChild(nullptr));

    // Removing a child deletes its subtree.
    EXPECT_TRUE(parent.removeChild(child));
    // The stray made it 1; child and grandChild add one each.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(parent.getChildCount(), 0);
}

TEST(GLES2NodeTest, DeletingANodeDirectlyDetachesItFromItsParent) {
    GLES2Node parent;
    auto *a = new GLES2Node();
    auto *b = new GLES2Node();
    parent.addChild(a);
    parent.addChild(b);
    // The destructor has to take the node out of the parent's list. A pointer left there would be
    // followed by the update and by removeAllChildren below.
    delete a;
    ASSERT_EQ(parent.getChildCount(), 1);
    EXPECT_EQ(parent.getChildren()[0], b);
    parent.update(0.1f); // walks only live children
    parent.removeAllChildren();
    EXPECT_EQ(parent.getChildCount(), 0);
}

// Covers changes to the child list during a walk over it. The expected counts rely on children
// being visited in the order they were added.
TEST(GLES2NodeTest, AChildsUpdateMayDeleteAddOrWalkItsSiblings) {
    GLES2Node parent;
    auto *first = new HookedNode();
    auto *second = new HookedNode();
    auto *third = new HookedNode();
    for (HookedNode *child : {first, second, third}) {
        parent.addChild(child);
    }
    // The first child deletes the second and adds a fourth: the deleted one
    // is not called, the new one waits for the next walk.
    HookedNode *fourth = nullptr;
    first->hook = [&] {
        // Clearing the hook makes it fire once only, so the next update does not delete second
        // again.
        first->hook = nullptr;
        delete second;
        fourth = new HookedNode();
        parent.addChild(fourth);
    };
    parent.update(0.1f);
    EXPECT_EQ(first->updates, 1);
    EXPECT_EQ(third->updates, 1);
    EXPECT_EQ(fourth->updates, 0);

    // A walk started from inside a walk covers every child once more and
    // leaves the outer walk whole.
    third->hook = [&] {
        // Must come before the nested update, which reaches this node again and would otherwise
        // start walks without end.
        third->hook = nullptr;
        parent.update(0.1f);
    };
    // The outer walk updates first and then third, whose hook runs a full nested walk; the outer
    // one then goes on to fourth. Each child gains two: first and third go from 1 to 3, fourth
    // from 0 to 2.
    parent.update(0.1f);
    EXPECT_EQ(first->updates, 3);
    EXPECT_EQ(third->updates, 3);
    EXPECT_EQ(fourth->updates, 2);
}

TEST(GLES2NodeTest, ResetNodeForgetsChildrenWithoutDeletingThem) {
    int deleted = 0;
    GLES2Node parent;
    auto *child = new CountedNode(&deleted);
    parent.addChild(child);
    parent.setPosition(3, 4, 5);
    parent.setSelectable(true);
    // Ownership of the child passes back to the test here, which is why it is deleted by hand
    // below. Position and selectability return to their defaults.
    parent.resetNode();
    EXPECT_EQ(parent.getChildCount(), 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_FALSE(parent.isSelectable());
    expectVectorNear(parent.getPosition(), GLKVector3Make(0, 0, 0));
    delete child;
    EXPECT_EQ(deleted, 1);
}

TEST(GLES2NodeTest, WorldIsFoundThroughTheTopParent) {
    auto *world = new GLES2World();
    world->initialize();
    GLES2Node *root = world->getRootNode();
    auto *child = new GLES2Node();
    auto *grandChild = new GLES2Node();
    root->addChild(child);
    child->addChild(grandChild);
    // The test calls setWorld on neither node; the link to the world comes from the root above
    // them.
    EXPECT_EQ(grandChild->getWorld(), world);
    EXPECT_EQ(root->getWorld(), world);

    // Moving a node tells the world; the draw-layer index follows layer changes.
    grandChild->setPosition(1, 0, 0);
    EXPECT_TRUE(world->isNodeMarkedMoved(grandChild));
    world->registerDrawLayerNode(child);
    ASSERT_TRUE(world->isDrawLayerNode(child));
    world->registerDrawLayerNode(child); // refused the second time
    child->setDrawLayer(0);              // unchanged: index untouched
    EXPECT_TRUE(world->isDrawLayerNode(child));
    child->setDrawLayer(3);
    EXPECT_EQ(child->getDrawLayer(), 3);
    EXPECT_TRUE(world->isDrawLayerNode(child));

    GLES2Node loose;
    EXPECT_EQ(loose.getWorld(), nullptr);
    // The pointer is the address of a node, so it must be checked against the live worlds before
    // anything is read through it as a world.
    loose.setWorld(reinterpret_cast<GLES2World *>(&loose)); // not a live world
    EXPECT_EQ(loose.getWorld(), nullptr);

    delete world; // deletes the tree
    // Only the address is used here; the world behind it is already gone.
    EXPECT_FALSE(GLES2World::isLiveWorld(world));
}

TEST(GLES2NodeTest, AttachmentsFireAtTheirInterval) {
    int fired = 0;
    auto *attachment = new CountingAttachment(nullptr, &fired);
    GLES2Node node;
    node.addAttachment(attachment);
    // Adding the same attachment twice keeps one entry. A second one would update it twice per
    // step and make the node delete it twice.
    node.addAttachment(attachment);
    ASSERT_EQ(node.getAttachments().size(), 1u);
    EXPECT_EQ(attachment->getNode(), &node);

    node.update(0.01f);
    EXPECT_EQ(fired, 0);
    node.update(0.01f); // 0.02 > 1/60: fires, restarts from 0
    EXPECT_EQ(fired, 1);
    // The time beyond the interval, about 0.0033, is dropped and not carried into the next one.
    EXPECT_EQ(attachment->getAccumulator(), 0.0f);
    node.update(0.01f);
    EXPECT_EQ(fired, 1);
    node.update(0.01f);
    EXPECT_EQ(fired, 2);

    // At most once per update: a long step fires once, the excess is dropped.
    node.update(1.0f);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(attachment->getAccumulator(), 0.0f);
}

TEST(GLES2NodeTest, AttachmentRemovalIsDeferredAndOwned) {
    int deleted = 0, fired = 0;
    auto *node = new GLES2Node();
    auto *a = new CountingAttachment(&deleted, &fired);
    auto *b = new CountingAttachment(&deleted, &fired);
    auto *c = new CountingAttachment(&deleted, &fired);
    node->addAttachment(b);
    node->addAttachment(c);

    // Removing an attachment that is not attached never deletes it.
    CountingAttachment outsider(&deleted, &fired);
    // The outsider is on the stack, so deleting it would be an error. Its own destructor also adds
    // to deleted, but only at the end of the test, after the last check.
    node->removeAttachment(&outsider);
    node->update(0.0f);
    EXPECT_EQ(deleted, 0);

    // An attachment may ask to go while the list is being walked.
    b->_removeSelfWhenDue = true;
    // The step exceeds 1/60, so b and c both fire, which makes 2. Only b asks to go, and c is
    // still reached although b was removed during the walk.
    node->update(0.02f);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(node->getAttachments().size(), 1u);

    node->setAttachment(a); // deletes c, keeps only a
    EXPECT_EQ(deleted, 2);
    ASSERT_EQ(node->getAttachments().size(), 1u);
    EXPECT_EQ(node->getAttachments()[0], a);

    node->removeAttachment(a);
    EXPECT_EQ(node->getAttachments().size(), 1u); // still active until the purge
    // Added with no update before the node is deleted, so the node still holds both this one and
    // a, whose removal is pending. Both are deleted: 2 + 2 = 4.
    node->addAttachment(new CountingAttachment(&deleted, &fired));
    delete node; // attachments still held go with the node
    EXPECT_EQ(deleted, 4);
}

TEST(GLES2NodeTest, LightsAreOwnedByTheirNode) {
    int deleted = 0;
    auto *node = new GLES2Node();
    auto *a = new CountedLight(&deleted);
    auto *b = new CountedLight(&deleted);
    node->addLight(a);
    // Adding a light again, or adding null, changes nothing, so the count ends at 2 and a is
    // deleted only once.
    node->addLight(a);
    node->addLight(nullptr);
    node->addLight(b);
    EXPECT_EQ(node->getLightCount(), 2);
    EXPECT_EQ(node->getLight(0), a);
    EXPECT_EQ(node->getLight(2), nullptr);
    EXPECT_EQ(node->getLight(-1), nullptr);
    EXPECT_EQ(a->getNode(), node);
    node->update(0.1f);
    // Unlike an attachment, a light is deleted at once, and the later ones move up: b goes from
    // index 1 to 0.
    node->removeLight(a);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(node->getLight(0), b);
    delete node;
    EXPECT_EQ(deleted, 2);
}

TEST(GLES2NodeTest, DirectionIsStoredNormalised) {
    GLES2Node node;
    expectVectorNear(node.getDirection(), GLKVector3Make(0, 0, 1));
    // The length of (3,0,4) is 5, which gives (0.6, 0, 0.8).
    node.setDirection(GLKVector3Make(3, 0, 4));
    expectVectorNear(node.getDirection(), GLKVector3Make(0.6f, 0, 0.8f));
}

namespace {

// Counts the drawing steps a node reaches.
class DrawCountingNode : public GLES2Node {
public:
    // Counts and then forwards, so the base class still decides whether drawing goes on.
    bool beginDraw() override {
        _begins++;
        return GLES2Node::beginDraw();
    }
    // Solid and wireframe drawing both arrive here and differ only in the flag. The base version
    // is not called, so the node itself draws nothing.
    void drawContents(GLES2Renderer *, bool wireframe, GLKMatrix4) override { wireframe ? _wireframes++ : _contents++; }
    int _begins = 0;
    int _contents = 0;
    int _wireframes = 0;
};

} // namespace

TEST(GLES2NodeTest, DrawStepsRespectVisibilityAndShadowCasting) {
    DrawCountingNode node;
    // Needed because the renderer is null: with culling on, the node would be skipped and the
    // counts would say nothing about visibility.
    node.setFrustumCullingDisabled(true);
    node.setVisible(false);
    node.drawGL(nullptr, GLKMatrix4Identity);
    node.drawWireframe(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(node._begins, 0); // an invisible node touches no state at all
    EXPECT_EQ(node._contents + node._wireframes, 0);

    node.setVisible(true);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(node._begins, 1);
    EXPECT_EQ(node._contents, 1);
    node.drawWireframe(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(node._wireframes, 1);

    node.setShadowCastingDisabled(true);
    node.drawShadowCasterGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(node._contents, 1);
    node.setShadowCastingDisabled(false);
    node.drawShadowCasterGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(node._contents, 2);

    // Culled when no renderer can confirm the view.
    node.setFrustumCullingDisabled(false);
    node.drawGL(nullptr, GLKMatrix4Identity);
    EXPECT_EQ(node._contents, 2);
    // Since the first drawGL, beginDraw ran three more times but contents were drawn only twice,
    // once as wireframe and once as shadow caster. Reaching beginDraw does not mean that anything
    // is drawn.
    EXPECT_EQ(node._begins, 4);
}
