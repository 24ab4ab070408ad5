/*
 * Calls the renderer directly, without drawing a frame, and reads back its view types, camera,
 * render flags and selection rules. Many checks are tables whose rows set up a state, make one
 * call and compare the result. The order of the set-up matters: edit mode, the window size and the
 * followed node are in place before a view type is requested, because the renderer decides by
 * them. The followed node and the sound manager are shared by the whole process, so the tests that
 * use them clear or close them again.
 */
#include "core/OpenALManager.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/track/GameAppTrackNode.h"
#include "geometry/CGLESBezierPath.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "render/GLES2View.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A camera-target node (the followed train) for the length of a test.
class TargetNode {
public:
    // The node exists before its address is handed to the static target, which keeps only what
    // this object owns for as long as it lives.
    TargetNode() : _node(std::make_unique<GLES2Node>(0, GLKVector3Make(10, 0, 5), GLKQuaternionIdentity, 1.0f)) {
        GLES2Node::setCameraTargetNode(_node.get());
    }
    // The body of a destructor runs before the members are destroyed, so the static pointer is
    // cleared while the node still exists. It is set to null and not to an earlier target, so two
    // of these objects must not overlap.
    ~TargetNode() { GLES2Node::setCameraTargetNode(nullptr); }

private:
    std::unique_ptr<GLES2Node> _node;
};

// The tolerance applies to each axis on its own. A tolerance of 0 demands equal values, which the
// checks for an unchanged camera rely on.
void expectVector(GLKVector3 actual, GLKVector3 expected, float tolerance, const std::string &what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace

// Edit mode offers the overview and the top view whether or not a train is followed. In play mode
// the followed node decides: without one only the overview remains, with one the three follow
// views are added.
TEST(GameRendererViews, OfferedViewTypes) {
    struct Case {
        const char *name;
        bool editMode;
        bool withTarget;
        std::vector<GLES2ViewType> expected;
    };
    const Case cases[] = {
        {"edit mode", true, false, {GLES2ViewType::kOverview, GLES2ViewType::kTop}},
        {"edit mode with a followed train", true, true, {GLES2ViewType::kOverview, GLES2ViewType::kTop}},
        {"play mode", false, false, {GLES2ViewType::kOverview}},
        {"play mode with a followed train",
         false,
         true,
         {GLES2ViewType::kOverview, GLES2ViewType::kCabFront, GLES2ViewType::kChase, GLES2ViewType::kFrontChase}},
    };
    for (const Case &c : cases) {
        GameAppBPRenderer renderer;
        // Declared after the renderer, so it is destroyed first, and each row starts without a
        // target left from the row before.
        std::unique_ptr<TargetNode> target = c.withTarget ? std::make_unique<TargetNode>() : nullptr;
        renderer.setEditMode(c.editMode);
        // Starts with a value that is no real view type. If getViewTypeList added to the list and
        // did not replace its content, the 99 would still be there and the comparison would fail.
        std::vector<GLES2ViewType> list{static_cast<GLES2ViewType>(99)};
        renderer.getViewTypeList(list);
        // Vectors compare element by element, so the order of the offered types is checked too.
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

// A type that is not offered in the current state turns into the overview, with the overview's
// projection. The usual field of view is 65; the cab view doubles it to 130 and the chase view
// takes one and a half times as much, 97.5.
TEST(GameRendererViews, ProjectionBySetViewType) {
    struct Case {
        const char *name;
        bool editMode;
        bool withTarget;
        GLES2ViewType requested;
        GLES2ViewType expected;
        // Negative for the top view: an orthographic projection may reach behind the eye, so its
        // range runs from -1000 to 1000. The perspective rows need a near plane above zero.
        float zNear;
        float zFar;
        float fovY;
        bool smoothing;
    };
    const Case cases[] = {
        {"edit top view is orthographic", true, false, GLES2ViewType::kTop, GLES2ViewType::kTop, -1000.0f, 1000.0f,
         65.0f, false},
        {"edit follow view falls back", true, true, GLES2ViewType::kFrontChase, GLES2ViewType::kOverview, 0.1f, 1000.0f,
         65.0f, false},
        {"play 3 without a train falls back", false, false, GLES2ViewType::kCabFront, GLES2ViewType::kOverview, 0.1f,
         1000.0f, 65.0f, false},
        {"play top view falls back", false, false, GLES2ViewType::kTop, GLES2ViewType::kOverview, 0.1f, 1000.0f, 65.0f,
         false},
        {"play overview", false, true, GLES2ViewType::kOverview, GLES2ViewType::kOverview, 0.1f, 1000.0f, 65.0f, false},
        {"play 3 doubles the field", false, true, GLES2ViewType::kCabFront, GLES2ViewType::kCabFront, 0.1f, 1000.0f,
         130.0f, false},
        {"play 7 widens and smooths", false, true, GLES2ViewType::kChase, GLES2ViewType::kChase, 0.1f, 1000.0f, 97.5f,
         true},
        {"play 2 smooths", false, true, GLES2ViewType::kFrontChase, GLES2ViewType::kFrontChase, 0.1f, 1000.0f, 65.0f,
         true},
        {"play 8 is never offered", false, true, GLES2ViewType::kOffset, GLES2ViewType::kOverview, 0.1f, 1000.0f, 65.0f,
         false},
        {"play 5 is never offered", false, true, GLES2ViewType::kCabRight, GLES2ViewType::kOverview, 0.1f, 1000.0f,
         65.0f, false},
    };
    for (const Case &c : cases) {
        GameAppBPRenderer renderer;
        renderer.setViewSize(800, 600);
        std::unique_ptr<TargetNode> target = c.withTarget ? std::make_unique<TargetNode>() : nullptr;
        // The mode and the target have to be set before the request below, since both decide
        // whether the type is accepted.
        renderer.setEditMode(c.editMode);
        renderer.setViewType(c.requested);
        GLES2RendererCamera camera = renderer.getCamera();
        EXPECT_EQ(renderer.getViewType(), c.expected) << c.name;
        EXPECT_FLOAT_EQ(camera.zNear, c.zNear) << c.name;
        EXPECT_FLOAT_EQ(camera.zFar, c.zFar) << c.name;
        // The field of view has no effect on an orthographic projection, so the 65 in the top
        // view's row is not compared.
        if (c.expected != GLES2ViewType::kTop) {
            EXPECT_FLOAT_EQ(camera.fovY, c.fovY) << c.name;
        }
        // In this table smoothing belongs to kChase and kFrontChase. kCabFront follows the train
        // as well but is expected without it.
        EXPECT_EQ(renderer.isFollowCamera(), c.smoothing) << c.name;
    }
}

// The extent is always 200 wide here and its height is 200 * height / width. A window of 400 by
// 200 gives 100, one of 800 by 400 gives 100 too, and one of 300 by 600 gives 200 * 600 / 300 =
// 400.
TEST(GameRendererViews, OrthographicExtentFollowsTheWindowShape) {
    struct Case {
        const char *name;
        GLES2ViewType viewType;
        float width, height;
        float extentW, extentH;
    };
    const Case cases[] = {
        {"top view, 2:1", GLES2ViewType::kTop, 400, 200, 200, 100},
        {"overview, 2:1", GLES2ViewType::kOverview, 800, 400, 200, 100},
        {"top view, 1:2", GLES2ViewType::kTop, 300, 600, 200, 400},
    };
    for (const Case &c : cases) {
        GameAppBPRenderer renderer;
        // The top view is offered in edit mode only; without this line its rows would test the
        // overview.
        renderer.setEditMode(true);
        renderer.setViewSize(c.width, c.height);
        renderer.setViewType(c.viewType);
        GLES2RendererCamera camera = renderer.getCamera();
        EXPECT_FLOAT_EQ(camera.viewportWidth, c.extentW) << c.name;
        EXPECT_FLOAT_EQ(camera.viewportHeight, c.extentH) << c.name;
    }
}

TEST(GameRendererViews, DefaultRenderFlagsAndThePermanentReflection) {
    GameAppBPRenderer renderer;
    EXPECT_TRUE(renderer.isRenderFlag(GLES2RenderFlag::kShadows));
    EXPECT_FALSE(renderer.isRenderFlag(GLES2RenderFlag::kPhysics));
    EXPECT_TRUE(renderer.isRenderFlag(GLES2RenderFlag::kWaterReflection));
    // The mask keeps bits 0, 1 and 10. Bits 0 and 10 are expected set and bit 1 clear, so the
    // result is 1 + 1024 = 1025.
    EXPECT_EQ(renderer.getRenderFlags() & ((1 << 0) | (1 << 1) | (1 << 10)), (1 << 0) | (1 << 10));
    renderer.setRenderFlags(0);
    // getRenderFlags reports the stored bits as they are, while isRenderFlag can answer
    // differently for flag 10. Code that needs to know whether the reflection is on has to ask
    // isRenderFlag.
    EXPECT_EQ(renderer.getRenderFlags() & (1 << 10), 0);
    EXPECT_TRUE(renderer.isRenderFlag(GLES2RenderFlag::kWaterReflection)) << "flag 10 stays on with its bit clear";
    EXPECT_FALSE(renderer.isRenderFlag(GLES2RenderFlag::kShadows));
}

TEST(GameRendererViews, AutoRotationCirclesTheOverviewTarget) {
    GameAppBPRenderer renderer;
    renderer.setViewSize(800, 600);
    // Puts the eye at (0, 75, 75), the starting point for the angles worked out below.
    renderer.resetCamera();
    renderer.setAutoRotate(true);
    renderer.updateCamera(1.0f);
    GLES2RendererCamera camera = renderer.getCamera();
    // 5 degrees about +y from (0, 75, 75): (75 sin 5, 75, 75 cos 5).
    expectVector(camera.eye, GLKVector3Make(6.5367f, 75.0f, 74.7146f), 1e-3f, "eye after 1 s");
    // direction reaches from the eye all the way to the target and is not a unit vector, so adding
    // it to the eye gives the point looked at. Its length here is about 106.
    GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
    expectVector(target, GLKVector3Make(0, 0, 0), 1e-4f, "still looks at the origin");
    expectVector(camera.up, GLKVector3Make(0, 1, 0), 0, "up");
    // A step of no time must leave the eye exactly where it was, hence the tolerance of 0.
    renderer.updateCamera(0.0f);
    expectVector(renderer.getCamera().eye, camera.eye, 0, "dt 0 does nothing");
    // A reset starts the turn again.
    renderer.resetCamera();
    // Two seconds at 5 degrees a second make 10 degrees. Had the reset kept the first second's
    // angle, the eye would stand at 15 degrees. Auto rotation is not switched on again, so it also
    // has to survive the reset.
    renderer.updateCamera(2.0f);
    expectVector(renderer.getCamera().eye, GLKVector3Make(75.0f * std::sin(10.0f * 3.14159265f / 180.0f), 75.0f,
                                                          75.0f * std::cos(10.0f * 3.14159265f / 180.0f)),
                 1e-3f, "10 degrees after a reset");
}

TEST(GameRendererViews, ListenerSitsAtTheEye) {
    OpenALManager *sound = OpenALManager::getInstance();
    ASSERT_NE(sound, nullptr);
    // A machine without a sound device skips the test. GTEST_SKIP returns at once, so closeDevice
    // is reached only after a successful open.
    if (!sound->openDevice()) {
        GTEST_SKIP() << "no OpenAL device";
    }
    GameAppBPRenderer renderer;
    renderer.setViewSize(800, 600);
    renderer.resetCamera();
    // The turn moves the eye away from its reset position, so a listener that was placed once and
    // not updated with the camera would be noticed.
    renderer.setAutoRotate(true);
    renderer.updateCamera(1.0f);
    expectVector(OpenALManager::getListenerPosition(), renderer.getCamera().eye, 1e-4f, "listener");
    // The manager is shared, so the device is closed again for whatever test runs next.
    sound->closeDevice();
}

// Asks canSelectNode and canEditNode about each kind of node, first in play mode and then in edit
// mode under each of the five tabs. The nodes are never added to a world; the answers depend on
// the node's kind, its selectable flag, the mode and the tab.
TEST(GameRendererViews, SelectAndEditByTabModeAndKind) {
    std::unique_ptr<GLES2Node> plain = std::make_unique<GLES2Node>(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1);
    std::unique_ptr<GLES2Node> fixed = std::make_unique<GLES2Node>(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1);
    // This node stays out of the loop below that makes the others selectable. It is otherwise
    // built like the plain node, so the flag alone accounts for its different results.
    fixed->setSelectable(false);
    auto train = std::make_unique<GameAppTrainNode>(0, nullptr, GLKVector3Make(0, 0, 0));
    auto track = std::make_unique<GameAppTrackNode>(
        BPRailwayPathTrack::kKindStraight,
        BPRailwayTrack::makeStraightPath(GLKVector3Make(0, 0, 0), GLKVector3Make(20, 0, 0)));
    auto structure = std::make_unique<GameAppStructureNode>("", 0, false, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), 0.0f);
    auto terrain = std::make_unique<GameAppVTFTerrainNode>();
    auto railSwitch = std::make_unique<BPRailwayTrackSwitch>(0, GLKVector3Make(0, 0, 0));
    for (GLES2Node *node : std::vector<GLES2Node *>{plain.get(), train.get(), track.get(), structure.get(),
                                                    terrain.get(), railSwitch.get()}) {
        node->setSelectable(true);
    }
    struct Node {
        const char *name;
        GLES2Node *node;
    };
    // Matched with the expectation table by position and not by name, so both tables need the same
    // rows in the same order.
    const Node nodes[] = {{"plain", plain.get()},         {"not selectable", fixed.get()},
                          {"train", train.get()},         {"track", track.get()},
                          {"structure", structure.get()}, {"VTF terrain", terrain.get()},
                          {"switch", railSwitch.get()},   {"null", nullptr}};
    // The edit tabs in edit mode.
    const GameAppEditTab tabs[] = {GameAppEditTab::kNone, GameAppEditTab::kTracks, GameAppEditTab::kStructures,
                                   GameAppEditTab::kTrains, GameAppEditTab::kTerrain};
    struct Expect {
        const char *node;
        // Covers selection only. Editing has no column for play mode because it is refused there
        // for every row.
        bool play;
        bool select[5];
        bool edit[5];
    };
    // Selecting and editing follow different rules. A structure, for example, can be selected
    // under every tab but kTerrain, yet edited only under kNone and kStructures. A track can be
    // edited under kTrains too, while a train cannot be edited under kTracks.
    const Expect expects[] = {
        {"plain", false, {true, false, false, false, false}, {true, false, false, false, false}},
        {"not selectable", false, {false, false, false, false, false}, {false, false, false, false, false}},
        {"train", true, {true, true, true, true, false}, {true, false, false, true, false}},
        {"track", false, {true, true, true, true, false}, {true, true, false, true, false}},
        {"structure", false, {true, true, true, true, false}, {true, false, true, false, false}},
        // The editable terrain is picked only in its painting modes (2 to 6);
        // in mode 0 no tab selects it.
        {"VTF terrain", false, {false, false, false, false, false}, {false, false, false, false, false}},
        {"switch", true, {true, false, false, false, false}, {true, false, false, false, false}},
        {"null", false, {false, false, false, false, false}, {false, false, false, false, false}},
    };
    // One renderer serves all rows, so the mode and the tab left by the previous row have to be
    // set back at the top of the loop.
    GameAppBPRenderer renderer;
    for (size_t i = 0; i < std::size(expects); ++i) {
        const Expect &e = expects[i];
        // Null in the last row: both questions must answer false for it in either mode and must
        // not read through the pointer.
        GLES2Node *node = nodes[i].node;
        renderer.setEditMode(false);
        renderer.setEditTab(GameAppEditTab::kNone);
        EXPECT_EQ(renderer.canSelectNode(node), e.play) << e.node << " in play mode";
        EXPECT_FALSE(renderer.canEditNode(node)) << e.node << " in play mode";
        renderer.setEditMode(true);
        for (int t = 0; t < 5; ++t) {
            // Only the tab changes between the columns; edit mode stays on for all five.
            renderer.setEditTab(tabs[t]);
            EXPECT_EQ(renderer.canSelectNode(node), e.select[t])
                << e.node << " select, tab " << static_cast<int>(tabs[t]);
            EXPECT_EQ(renderer.canEditNode(node), e.edit[t]) << e.node << " edit, tab " << static_cast<int>(tabs[t]);
        }
    }
}
