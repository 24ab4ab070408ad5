/*
 * Runs the started game through its facade, draws frames into a test target and checks what the
 * renderer shows or reports. The fixture supplies the renderer, the world and the target, and the
 * tests steer them by setting state, calling frameAfter and then reading pixels, views or the log.
 * Cursor tests count green pixels around the centre and compare the count with a limit or an
 * earlier frame. The GL version string, the view manager and the followed node are shared beyond
 * one test, so the tests put them back when they finish.
 */
#include "core/CGLESFrameBuffer.h"
#include "core/GLES2Capability.h"
#include "core/PngImageUtil.h"
#include "game/track/GameAppTrackNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "geometry/CGLESBezierPath.h"
#include "game/GameFacadeFixture.h"
#include "railway/BPRailwayTerrain.h"
#include "render/GLES2DebugView.h"
#include "render/GLES2View.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace game_renderer_views_gl_test {

using namespace gamefacadetest;

namespace {

using GameRendererViewsGL = StartedFacadeTest;

// The GL version string for the length of a scope.
class ScopedGLVersion {
public:
    // The old string is copied before the override, so the destructor has something to restore. A
    // null string is stored as empty, because a std::string cannot be built from null.
    explicit ScopedGLVersion(const char *version) {
        const char *current = GLES2Capability::GetString(GL_VERSION);
        _saved = current != nullptr ? current : "";
        GLES2Capability::SetString(GL_VERSION, version);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT.
    ~ScopedGLVersion() { GLES2Capability::SetString(GL_VERSION, _saved.c_str()); }

private:
    std::string _saved;
};

// Needs at least three components, in the order red, green, blue. A pixel of (60, 200, 60) counts,
// while white or yellow fails on the red limit.
bool isGreen(const std::vector<uint8_t> &p) { return p[1] > 150 && p[0] < 80 && p[2] < 80; }

// Green pixels in a square of the target around its centre.
int greenAroundCentre(const GLTestTarget &target, int half) {
    // The square is 2 * half pixels on a side with the upper edges left out, so a half of 20
    // covers 40 by 40 = 1600 pixels. Nothing clamps the coordinates here, so half must not exceed
    // half the target's width or height.
    int count = 0;
    for (int y = kHeight / 2 - half; y < kHeight / 2 + half; ++y) {
        for (int x = kWidth / 2 - half; x < kWidth / 2 + half; ++x) {
            count += isGreen(target.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The target, top row first and each pixel three times as large, for a person to look at.
void writeTarget(const GLTestTarget &target, const char *name) {
    constexpr int kScale = 3;
    std::string rgba;
    // GL counts rows from the bottom and PNG stores the top row first, hence the walk downwards.
    for (int y = kHeight - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < kWidth; ++x) {
            std::vector<uint8_t> p = target.pixel(x, y);
            for (int i = 0; i < kScale; ++i) {
                // Copies four bytes for each repeat, so pixel() has to deliver all four RGBA
                // components.
                row.append(reinterpret_cast<const char *>(p.data()), 4);
            }
        }
        // The row is already three times as wide; adding it three times makes it as tall in
        // proportion.
        for (int i = 0; i < kScale; ++i) {
            rgba += row;
        }
    }
    std::string png;
    // The sizes passed must agree with the buffer, which holds kWidth * 3 * kHeight * 3 * 4 bytes.
    PngImageUtil::EncodePngData(reinterpret_cast<const unsigned char *>(rgba.data()), (long)rgba.size(),
                                kWidth * kScale, kHeight * kScale, 4, png);
    // The name is joined on without a separator, so the output macro has to end with one.
    std::string path = std::string(TINPLATE_TEST_OUTPUT) + name;
    CFileUtil::WriteFile(path.c_str(), png.data(), (long)png.size());
}

// The game's shaders without its models: cursors fall back to their axis marker.
class GameRendererViewsWithoutModels : public GameRendererViewsGL {
protected:
    // Builds a resource root that holds nothing but a link to the real shader folder, so shaders
    // load while a model lookup under this root finds no file. symlink fails when the name is
    // already there, so the scratch folder must start without a Shaders entry.
    std::string resourceRoot() override {
        std::string shaders = Platform::ResourceFolder() + "/Shaders";
        std::string link = _root / "Shaders";
        EXPECT_EQ(symlink(shaders.c_str(), link.c_str()), 0);
        return _root.path();
    }
    ScratchFolder _root;
};

// Presses at the centre and drags across empty space: the drag turns the camera.
void dragAcrossEmptySpace() {
    // The press lands at (8, 8) and the drag moves it by (22, 4). No release is sent, so the drag
    // is still going on when the caller draws its next frame, and that is what keeps the rotate
    // cursor up.
    GLKVector2 size = GLKVector2Make(kWidth, kHeight);
    GameAppIF::appMouseDown(size, {GLKVector2Make(8, 8)});
    GameAppIF::appMouseDragged(size, {GLKVector2Make(30, 12)});
}

} // namespace

// The lowest eye height is the ground under the eye plus 5: 0 + 5 on the flat terrain, 3 + 5 = 8
// on the railway terrain, and 5 again where that terrain does not reach.
TEST_F(GameRendererViewsGL, LowestEyeFollowsTheTerrain) {
    GLES2RendererCamera camera = renderer()->getCamera();
    camera.eye = GLKVector3Make(10, 75, 20);
    EXPECT_FLOAT_EQ(renderer()->getCameraMinHeight(camera, world()), 5.0f) << "flat VTF terrain at height 0";

    // Set before the terrain is created and kept to the end of the test, so its creation, its
    // frames and its deletion all run under the same version string.
    ScopedGLVersion version("2.1");
    // A grid of 10 by 10 cells has 11 by 11 corner heights.
    std::vector<float> heights(11 * 11, 3.0f);
    auto *terrain = new BPRailwayTerrain(10, 10, heights, 0, GLKVector2Make(100, 1), 100, GLKVector2Make(0, 0), 0,
                                         GLKVector2Make(1, 1));
    world()->addNode(terrain);
    frameAfter(0.02);
    frameAfter(0.02);
    EXPECT_FLOAT_EQ(renderer()->getCameraMinHeight(camera, world()), 8.0f) << "railway terrain of height 3 at 2.1";
    // The terrain is 100 wide, so x = 120 lies outside it, while x = 10 above was on it.
    camera.eye = GLKVector3Make(120, 75, 20);
    EXPECT_FLOAT_EQ(renderer()->getCameraMinHeight(camera, world()), 5.0f) << "off the terrain";
    world()->deleteNode(terrain);
    frameAfter(0.02);
}

// When an overlay view takes the press, touchesBegan returns false and the scene records no touch.
// The move and the end that follow return true, so the return values cannot be read the same way
// for all three calls.
TEST_F(GameRendererViewsGL, OverlayViewTakesATouchFirst) {
    GLES2ViewManager *views = GLES2ViewManager::getInstance();
    // The view is as large as the window, so a press at the centre is bound to hit it. The cast
    // picks the overload that takes a C string, as a bare nullptr could fit several.
    auto *view = new GLES2View(4, static_cast<const char *>(nullptr), nullptr, 0, 0, GLKVector2Make(kWidth, kHeight),
                               GLKVector2Make(0, 0), GLKVector2Make(0, 0));
    view->setEnabled(true);
    views->addView(view);
    views->updateGL(renderer());
    GLKVector2 size = GLKVector2Make(kWidth, kHeight);
    std::vector<GLKVector2> points{GLKVector2Make(kWidth / 2.0f, kHeight / 2.0f)};
    GLES2Node *node = nullptr;
    EXPECT_FALSE(renderer()->touchesBegan(size, points, world(), &node));
    EXPECT_FALSE(renderer()->isTouchDown()) << "the 3D scene did not see the press";
    EXPECT_TRUE(renderer()->touchesMoved(size, points, world(), &node));
    EXPECT_TRUE(renderer()->touchesEnded(size, points, world(), &node));
    // The manager is a single shared instance, so a view left in it would take the touches of
    // later tests as well.
    views->disposeViewAll();
    views->updateGL(renderer());
}

// updateNodeDrag compares the selected node with the state noted by beginNodeDrag. Each case
// begins the drag again, so a change made for an earlier case cannot produce the answer for a
// later one.
TEST_F(GameRendererViewsGL, TrackDragChangesOnlyWhenAnEndMoved) {
    renderer()->setEditMode(true);
    auto *track = new GameAppTrackNode(BPRailwayPathTrack::kKindStraight,
                                       BPRailwayTrack::makeStraightPath(GLKVector3Make(0, 0, 0), GLKVector3Make(20, 0, 0)));
    world()->addNodeNow(track);
    frameAfter(0.02);
    track->setSelectable(true);
    renderer()->setSelectedNode(track);
    // Stops here if the selection was refused, since the drag checks below would then say nothing
    // about the track.
    ASSERT_EQ(renderer()->getSelectedNode(), track);

    renderer()->beginNodeDrag(track);
    EXPECT_FALSE(renderer()->updateNodeDrag()) << "nothing moved";

    renderer()->beginNodeDrag(track);
    // Shifts one end by 4 along z without touching the node's position, so comparing positions
    // alone would miss this change.
    track->moveEndBy(1, GLKVector3Make(0, 0, 4));
    EXPECT_TRUE(renderer()->updateNodeDrag()) << "end 1 moved while the node stayed";

    renderer()->beginNodeDrag(track);
    track->setPosition(5, 0, 0);
    EXPECT_TRUE(renderer()->updateNodeDrag()) << "the node moved";

    // A drag that began on another node reports nothing for the selection.
    GLES2Node other(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f);
    // The track is still selected and its end does move, but the drag was begun for another node,
    // so the result has to be false.
    renderer()->beginNodeDrag(&other);
    track->moveEndBy(1, GLKVector3Make(0, 0, 4));
    EXPECT_FALSE(renderer()->updateNodeDrag());
    renderer()->setSelectedNode(nullptr);
}

TEST_F(GameRendererViewsGL, CursorsInEditMode) {
    // The cursors are counted by their green: the terrain's grass is hidden.
    GLES2Node *terrain = world()->getTerrainNode();
    // The terrain may be absent; both this place and the one at the end that shows it again allow
    // for that.
    if (terrain != nullptr) {
        terrain->setVisible(false);
    }
    renderer()->setEditMode(true);
    renderer()->setViewType(GLES2ViewType::kOverview);
    frameAfter(0.02, true);
    writeTarget(*_target, "game_cursor_none.png");
    // Edit mode marks the origin with a small axis (4 green pixels at this size).
    const int originMarker = greenAroundCentre(*_target, 20);
    EXPECT_LE(originMarker, 4) << "no cursor without a selection or a drag";
    dragAcrossEmptySpace();
    frameAfter(0.02, true);
    writeTarget(*_target, "game_cursor_rotate.png");
    // The ring of the rotate cursor, 10 units across at the target (about 12 pixels).
    EXPECT_GE(greenAroundCentre(*_target, 20), originMarker + 24) << "the green rotate cursor at the camera's target";
    renderer()->setEditMode(false);
    frameAfter(0.02, true);
    // Exactly zero is expected, so the origin's axis marker has to go together with the cursor.
    EXPECT_EQ(greenAroundCentre(*_target, 20), 0) << "no cursor in play mode";

    // A selected node that can be dragged gets the green move cursor 10 units
    // above the pointer's world point (the origin before any drag).
    renderer()->setEditMode(true);
    // Undoes the turn made by the drag, so the next picture starts from the default camera.
    renderer()->resetCamera();
    // The node lies 40 below the origin. The cursor is expected around the centre all the same,
    // because it follows the pointer's world point and not the node's position.
    auto *node = new GLES2Node(0, GLKVector3Make(0, -40, 0), GLKQuaternionIdentity, 1.0f);
    world()->addNodeNow(node);
    node->setSelectable(true);
    renderer()->setSelectedNode(node);
    ASSERT_EQ(renderer()->getSelectedNode(), node);
    frameAfter(0.02, true);
    writeTarget(*_target, "game_cursor_move_selected.png");
    EXPECT_GE(greenAroundCentre(*_target, 20), originMarker + 24) << "the move cursor over the selection";
    renderer()->setSelectedNode(nullptr);
    if (terrain != nullptr) {
        terrain->setVisible(true);
    }
}

// The count is bounded on both sides. The origin's marker alone gives at most 4 green pixels, so
// more than 4 shows a second marker, and fewer than 16 rules out a cursor model, which adds at
// least 24 in the test above.
TEST_F(GameRendererViewsWithoutModels, CursorWithoutItsModelDrawsTheAxisMarkerOnly) {
    renderer()->setEditMode(true);
    renderer()->setViewType(GLES2ViewType::kOverview);
    dragAcrossEmptySpace();
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    writeTarget(*_target, "game_cursor_axis_only.png");
    int green = greenAroundCentre(*_target, 20);
    EXPECT_GT(green, 4) << "the cursor's axis marker beside the origin's";
    EXPECT_LT(green, 16) << "no cursor model";
}

// The fixture has already started the game, so it is torn down and set up again to reach the state
// before a first frame. The view type is then chosen before the renderer gets its size and before
// any update.
TEST_F(GameRendererViewsGL, FollowedViewSetBeforeTheFirstFrameHolds) {
    GLES2Node target(0, GLKVector3Make(10, 0, 5), GLKQuaternionIdentity, 1.0f);
    GameAppIF::appTearDownGL();
    GLES2::getInstance()->setGLThread();
    GameAppIF::appSetupGL();
    // Must come before setViewType, as the cab view is accepted only while there is a node to
    // follow.
    GLES2Node::setCameraTargetNode(&target);
    renderer()->setViewType(GLES2ViewType::kCabFront);
    // Confirms that the view was accepted, so a wrong type after the frame can only come from the
    // set-up or the first update.
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kCabFront);
    GameAppIF::appSetupRenderer((float)kWidth, (float)kHeight);
    frameAfter(0.02);
    EXPECT_EQ(renderer()->getViewType(), GLES2ViewType::kCabFront)
        << "the first update's camera reset keeps the followed view";
    // Twice the usual field of 65, so the projection of the cab view has survived and not just its
    // type.
    EXPECT_FLOAT_EQ(renderer()->getCamera().fovY, 130.0f);
    GLES2Node::setCameraTargetNode(nullptr);
}

TEST_F(GameRendererViewsGL, TheTerrainsFrameBuffersShowAlongTheBottomWithTheDebugViews) {
    // The cast gives null for another kind of terrain, and the ASSERT then ends the test before
    // the pointer is used.
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    ASSERT_NE(terrain, nullptr);
    // The track masks are made when the terrain next updates.
    terrain->invalidateTrackMasks();
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kDebugViews, true);
    for (int i = 0; i < 3; i++) frameAfter(0.02, true);
    struct Case {
        const char *name;
        int tag;
        CGLESFrameBuffer *frameBuffer;
        float x;
    };
    // The getters run once, when this table is built, so it has to stand after the frames that
    // remake the masks. The views are 200 wide and start 210 apart, which leaves a gap of 10.
    const Case cases[] = {{"heights", 9900, terrain->getEditFrameBuffer(), 0.0f},
                          {"raise limit", 9901, terrain->getRaiseLimitMask(), 210.0f},
                          {"lower limit", 9902, terrain->getLowerLimitMask(), 420.0f},
                          {"tunnel depths", 9903, terrain->getHoleMaskFrameBuffer(), 630.0f}};
    for (const Case &c : cases) {
        ASSERT_NE(c.frameBuffer, nullptr) << c.name;
        GLES2DebugView *view = GLES2DebugView::FindDebugView(c.tag);
        ASSERT_NE(view, nullptr) << c.name;
        EXPECT_EQ(view->getFrameBuffer(), c.frameBuffer) << c.name;
        const GLKVector4 rect = view->getRect();
        EXPECT_EQ(rect.x, c.x) << c.name;
        EXPECT_EQ(rect.y, (float)kHeight - 200.0f) << c.name;
        // z holds the right edge, not a width, so the width is the difference.
        EXPECT_EQ(rect.z - rect.x, 200.0f) << c.name;
    }
    // The next tag is unused, so the row ends after four views.
    EXPECT_EQ(GLES2DebugView::FindDebugView(9904), nullptr);
    GameAppIF::appSetRenderFlag(GLES2RenderFlag::kDebugViews, false);
    // The views go when a frame is drawn, not at the moment the flag is cleared.
    frameAfter(0.02, true);
    EXPECT_EQ(GLES2DebugView::FindDebugView(9900), nullptr) << "gone with the flag";
}

TEST_F(GameRendererViewsGL, EveryRenderFlagOverWaterDrawsWithoutTextureUnitErrors) {
    bool flags[11];
    for (bool &flag : flags) {
        flag = true;
    }
    ASSERT_TRUE(GameAppIF::appSetRenderFlags(flags, 11));
    // This frame takes in the new flags before the capture starts, so the log holds only the two
    // frames after it.
    frameAfter(0.02);
    LogCapture::Start();
    frameAfter(0.02, true);
    frameAfter(0.02, true);
    std::string log = LogCapture::Stop();
    // The text searched for ends at the bracket, so the error is found whatever its arguments are.
    EXPECT_EQ(log.find("==Error GLES2Renderer::bindGBufferTexture("), std::string::npos) << log;
    // Without this check the clean log could simply mean that deferred lighting was never on.
    EXPECT_TRUE(renderer()->isRenderFlag(GLES2RenderFlag::kDeferredLighting));
    GameAppIF::appSetRenderFlags(flags, 0);
    frameAfter(0.02);
}

} // namespace game_renderer_views_gl_test
