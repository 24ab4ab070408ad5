// The cameras that follow the train of a sample layout through the facade:
// each view looks the way its name says, a drag turns it without rolling the
// horizon, and the chase and front eyes stay clear of houses, the track, the
// train's own cars and the ground, and follow the car into a tunnel's tube.
#include "game/SampleLayoutFixture.h"

#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace sample_layouts_gl_test {
namespace {

// The cameras that follow the running train of the first sample: the cab
// looks ahead along the track, the chase camera from behind looks the way
// the train runs, the one from the front looks back at it.
class FollowCameras : public SampleLayoutTest {
protected:
    FollowCameras() {
        _viewWidth = 480;
        _viewHeight = 270;
    }
    // The roll of the frame's view in degrees: how far the picture's
    // right-hand direction (the view matrix's first row) leaves the horizontal.
    static float viewRollDegrees() {
        GLKMatrix4 view;
        renderer()->getViewMatrix(renderer()->getCamera(), view);
        const GLKVector3 right = GLKVector3Normalize(GLKVector3Make(view.m[0], view.m[4], view.m[8]));
        return std::fabs(std::asin(std::clamp(right.y, -1.0f, 1.0f))) * 180.0f / (float)M_PI;
    }
    // The chase view from behind and the one from the front.
    struct ChaseView {
        const char *name;
        GLES2ViewType view;
    };
    static constexpr ChaseView kChaseViews[] = {{"behind", GLES2ViewType::kChase},
                                                {"ahead", GLES2ViewType::kFrontChase}};
    // The camera is placed and the cars are moved before a frame is drawn,
    // and the shadows move neither; the shadow map, 2048 square at every
    // view, costs a small view more than its own pixels. A ride whose checks
    // read only the camera and the cars draws its frames without shadows,
    // but for those whose pictures it keeps.
    // From the next frame on, drawn with shadows or without them.
    static void drawWithShadows(bool on) { ASSERT_TRUE(GameAppIF::appSetRenderFlag(GLES2RenderFlag::kShadows, on)); }
    // Frames of the given length, drawn without shadows but the last, whose
    // picture is kept.
    void framesToAPicture(int count, double seconds) {
        drawWithShadows(false);
        for (int i = 1; i < count; i++) frameAfter(seconds, true);
        drawWithShadows(true);
        frameAfter(seconds, true);
    }
    // A frame updated and then drawn, with shadows only when pictured(),
    // asked between the two, says the frame's picture is kept.
    template <class Pictured> void frameShadowedIfPictured(double seconds, Pictured pictured) {
        frameAfter(seconds, false);
        renderer()->setRenderFlag(GLES2RenderFlag::kShadows, pictured());
        _target->bind();
        GameAppIF::appDrawGL();
    }
    // Switches to the view and lets it settle over ten drawn frames.
    void showView(GLES2ViewType view) {
        GameAppIF::setViewType(view);
        for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), view);
    }
    // bridge_01 opened afresh in the view, shown and settled without
    // shadows; the car the view follows, or null after a failure.
    GameAppTrainNode *followedOnTheBridgeSample(GLES2ViewType view) {
        EXPECT_TRUE(GameAppIF::appOpenDocument(samplePath("bridge_01").c_str(), false));
        settle();
        drawWithShadows(false);
        if (HasFatalFailure()) return nullptr;
        showView(view);
        if (HasFatalFailure()) return nullptr;
        auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
        EXPECT_NE(car, nullptr);
        return car;
    }
    // The same car run at full speed, its frames without shadows; null after
    // a failure.
    GameAppTrainNode *runningOnTheBridgeSample(GLES2ViewType view) {
        GameAppTrainNode *car = followedOnTheBridgeSample(view);
        if (car == nullptr || HasFatalFailure()) return nullptr;
        runAtFullSpeed(car);
        return HasFatalFailure() ? nullptr : car;
    }
    // The layout's terrain, which the eye's ground checks read.
    static GameAppVTFTerrainNode *layoutTerrain() {
        auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
        EXPECT_NE(terrain, nullptr);
        return terrain;
    }
    // The first sample opened in play with its trains standing; the body runs
    // once in each chase view, shown and settled (without shadows when
    // shadowless), until a fatal failure.
    template <class Body> void inEachChaseViewOfTheStandingTrain(Body body, bool shadowless = false) {
        openSampleInPlay("round_01");
        if (HasFatalFailure()) return;
        GameAppIF::appSetTrainsActive(false);
        for (const ChaseView &c : kChaseViews) {
            SCOPED_TRACE(c.name);
            if (shadowless) drawWithShadows(false);
            showView(c.view);
            if (HasFatalFailure()) return;
            body(c);
            if (HasFatalFailure()) return;
        }
    }
    // A new layout made in edit mode: a straight, the piece of the given
    // type and a straight, joined in that order, with a locomotive on the
    // first straight. Returns the locomotive; the pieces go into line.
    GameAppTrainNode *layPieceBetweenStraights(int piece, std::vector<GameAppTrackNode *> &line) {
        EXPECT_TRUE(GameAppIF::appSetEditMode(true, false));
        GameAppTrainNode *car = nullptr;
        {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
            line = {GameAppTrackNode::createTrackNode(0), GameAppTrackNode::createTrackNode(piece),
                    GameAppTrackNode::createTrackNode(0)};
            BPRailwayTrack::joinLines(line[1], 0, line[0], 1);
            BPRailwayTrack::joinLines(line[2], 0, line[1], 1);
            for (GameAppTrackNode *p : line) world()->addNode(p);
            car = GLES2Object::create<GameAppTrainNode>(1, line[0], nullptr, GLKVector3Make(0, 0, 0));
            world()->addNode(car);
        }
        settle();
        return car;
    }
    // Play mode with the view following the car, drawn once.
    void followInPlay(GameAppTrainNode *car, GLES2ViewType view) {
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        GLES2Node::setCameraTargetNode(car);
        GameAppIF::setViewType(view);
        frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), view);
    }
    // The trains started at the full speed ratio, the car at speed 10.
    void runAtFullSpeed(GameAppTrainNode *car) {
        float ratio = 1.0f;
        ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio));
        ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kForward, nullptr));
        GameAppIF::WorldLock lock;
        car->setSpeed(10.0f);
    }
    // A house of the given size put at the place, set up in the world.
    GameAppStructureNode *addHouse(GLKVector3 at, float size) {
        auto *house = GLES2Object::create<GameAppStructureNode>(GameAppStructureNode::kTypeHouse, 2, false, at,
                                                                GLKVector3Make(size, size, size), 0.0f);
        {
            GameAppIF::WorldLock lock;
            world()->addNodeNow(house);
        }
        settle();
        return house;
    }
    void removeHouse(GameAppStructureNode *house) {
        {
            GameAppIF::WorldLock lock;
            world()->deleteNode(house);
        }
        settle();
    }
    // A drag's step given in the pixels of a view 480 wide, in this view's
    // pixels: a drag turns the view by its length against the view's size,
    // so the turn is the same at every size of the same shape.
    GLKVector2 dragStep(float x, float y) const {
        const float scale = (float)_viewWidth / 480.0f;
        return GLKVector2Make(x * scale, y * scale);
    }
    GLKVector2 viewMiddle() const { return GLKVector2Make((float)_viewWidth * 0.5f, (float)_viewHeight * 0.5f); }
    // A drag in the current view, pressed at from and moved by step a frame
    // at a time, then released and followed by more frames: the largest roll
    // of the view over the moves and the frames after them, in degrees. With
    // pictured, the last frame is drawn with shadows for its picture.
    float worstRollOfADrag(GLKVector2 from, GLKVector2 step, int moves, int framesAfter, bool pictured = false) {
        const GLKVector2 size = GLKVector2Make((float)_viewWidth, (float)_viewHeight);
        GLKVector2 at = from;
        GameAppIF::appMouseDown(size, {at});
        frameAfter(1.0 / 30.0, true);
        float worst = 0.0f;
        for (int k = 0; k < moves; k++) {
            at = GLKVector2Add(at, step);
            GameAppIF::appMouseDragged(size, {at});
            frameAfter(1.0 / 30.0, true);
            worst = std::max(worst, viewRollDegrees());
        }
        GameAppIF::appMouseUp(size, {at});
        for (int k = 0; k < framesAfter; k++) {
            if (pictured && k == framesAfter - 1) drawWithShadows(true);
            frameAfter(1.0 / 30.0, true);
            worst = std::max(worst, viewRollDegrees());
        }
        return worst;
    }
};

// The rides that check only the camera's matrices and the cars' poses, over
// the hundreds of frames a run takes, draw their frames at a quarter of the
// pixels with the same shape (and so the same projection); the pictures they
// keep are for looking at.
class FollowCamerasSmall : public FollowCameras {
protected:
    FollowCamerasSmall() {
        _viewWidth = 240;
        _viewHeight = 135;
    }
};

TEST_F(FollowCameras, EachViewLooksTheWayItsNameSays) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
    ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath("round_01").c_str(), false));
    settle();
    for (int i = 0; i < 30; i++) step();
    ASSERT_NE(GameAppTrainNode::getCurrentTrain(), nullptr);

    struct Case {
        const char *name;
        GLES2ViewType view;
        float lowest; // of the cosine between the view and the motion
        float highest;
    };
    const Case cases[] = {{"FollowCameraCab", GLES2ViewType::kCabFront, 0.9f, 1.0f},
                          {"FollowCameraBehind", GLES2ViewType::kChase, 0.9f, 1.0f},
                          {"FollowCameraAhead", GLES2ViewType::kFrontChase, -1.0f, -0.9f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::setViewType(c.view);
        // The renderer takes its frame time from the frames it draws.
        for (int i = 0; i < 20; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), c.view);
        GLES2Node *followed = GLES2Node::getCameraTargetNode();
        ASSERT_NE(followed, nullptr);
        const GLKVector3 before = followed->getPosition();
        frameAfter(1.0 / 30.0, true);
        const GLKVector3 motion = GLKVector3Subtract(followed->getPosition(), before);
        ASSERT_GT(GLKVector3Length(motion), 0.01f) << "the train runs";
        const GLES2RendererCamera camera = renderer()->getCamera();
        const float cosine =
            GLKVector3DotProduct(GLKVector3Normalize(camera.direction), GLKVector3Normalize(motion));
        EXPECT_GE(cosine, c.lowest);
        EXPECT_LE(cosine, c.highest);
        readTargetPicture(c.name);
    }
}

// The cab view rides over the locomotive's cab: the eye is above the car's
// body, not inside it, and over the car rather than beside it.
TEST_F(FollowCameras, CabEyeRidesAboveTheBody) {
    openSampleInPlay("round_01");
    if (HasFatalFailure()) return;
    GameAppIF::setViewType(GLES2ViewType::kCabFront);
    for (int i = 0; i < 20; i++) frameAfter(1.0 / 30.0, true);
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kCabFront);
    GLES2Node *car = GLES2Node::getCameraTargetNode();
    ASSERT_NE(car, nullptr);
    GLKVector3 centre, size;
    ASSERT_TRUE(car->getWorldBoundingBox(&centre, &size));
    const GLKVector3 eye = renderer()->getCamera().eye;
    EXPECT_GT(eye.y, centre.y + size.y * 0.5f) << "eye " << eye.y << ", roof " << centre.y + size.y * 0.5f;
    EXPECT_LT(std::hypot(eye.x - centre.x, eye.z - centre.z), 0.5f * std::max(size.x, size.z));
    readTargetPicture("FollowCameraCabEye");
}

// Dragging in a view that follows the running train turns the view: up or
// down it tilts, one stroke to the right and up turns it sideways and tilts
// it. The horizon stays level (the picture's right-hand direction stays
// horizontal) during the stroke and in the frames after it, while the train
// runs round its curves.
TEST_F(FollowCamerasSmall, DraggingTiltsTheViewWithoutRollingTheHorizon) {
    openSampleInPlay("round_01");
    if (HasFatalFailure()) return;
    const float w = (float)_viewWidth;
    const float h = (float)_viewHeight;
    struct Case {
        const char *name;
        GLES2ViewType view;
        GLKVector2 from, step;
        int moves, framesAfter;
    };
    const GLKVector2 middle = GLKVector2Make(w * 0.5f, h * 0.5f);
    const GLKVector2 lowerLeft = GLKVector2Make(w * 0.3f, h * 0.6f);
    const GLKVector2 up = dragStep(0.0f, -6.0f);
    const GLKVector2 rightAndUp = dragStep(8.0f, -3.0f);
    const Case cases[] = {{"behind", GLES2ViewType::kChase, middle, up, 12, 1},
                          {"ahead", GLES2ViewType::kFrontChase, middle, up, 12, 1},
                          {"cab", GLES2ViewType::kCabFront, middle, up, 12, 1},
                          {"DiagonalDrag_behind", GLES2ViewType::kChase, lowerLeft, rightAndUp, 10, 60},
                          {"DiagonalDrag_ahead", GLES2ViewType::kFrontChase, lowerLeft, rightAndUp, 10, 60},
                          {"DiagonalDrag_cab", GLES2ViewType::kCabFront, lowerLeft, rightAndUp, 10, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::setViewType(c.view);
        drawWithShadows(false);
        for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
        ASSERT_EQ(renderer()->getViewType(), c.view);
        GLES2Node *car = GLES2Node::getCameraTargetNode();
        ASSERT_NE(car, nullptr);
        const GLKVector3 start = car->getPosition();
        const float worst = worstRollOfADrag(c.from, c.step, c.moves, c.framesAfter, true);
        ASSERT_GT(GLKVector3Distance(car->getPosition(), start), 0.2f) << "the train runs";
        EXPECT_LT(renderer()->getUserRotation().w, 0.9999f) << "the drag turned the view";
        EXPECT_LT(worst, 1.0f) << "degrees of roll";
        readTargetPicture(std::string("FollowCameraDragged_") + c.name);
    }
}

// On a new layout with one house, every drag in the overviews the View
// button reaches (edit: the overview and the top view, which turns with
// Hand off; play: the overview) turns the camera about the vertical and
// tilts it about its own level right-hand side: the picture's right-hand
// side stays level while the drag moves and after it, whatever the order of
// the strokes. The pictures are kept for looking at; the low view turned
// sideways shows the far edge of the ground level across the picture.
TEST_F(FollowCameras, DraggingTheOverviewsNeverRollsTheHorizon) {
    startRenderer();
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    ASSERT_TRUE(GameAppIF::appNewDocument(true));
    settle();
    addHouse(GLKVector3Make(25.0f, 0.0f, -20.0f), 8.0f);
    drawWithShadows(false);
    // |right.y| below 1e-3, in degrees of roll.
    const float levelDegrees = std::asin(1.0e-3f) * 180.0f / (float)M_PI;
    struct Stroke {
        GLKVector2 step;
        int moves;
    };
    struct Case {
        const char *name;
        bool edit;
        GLES2ViewType view;
        std::vector<Stroke> strokes;
    };
    const Stroke up{dragStep(0.0f, -8.0f), 20};
    const Stroke sideways{dragStep(9.0f, 0.0f), 12};
    const Stroke back{dragStep(-7.0f, 2.0f), 10};
    const Stroke diagonal{dragStep(2.0f, -1.0f), 40};
    const std::vector<Stroke> upThenSideways = {up, sideways};
    const std::vector<Stroke> sidewaysThenUp = {sideways, up};
    const std::vector<Stroke> manySmall = {diagonal, back, diagonal};
    const Case cases[] = {{"EditOverview_UpThenSideways", true, GLES2ViewType::kOverview, upThenSideways},
                          {"EditOverview_SidewaysThenUp", true, GLES2ViewType::kOverview, sidewaysThenUp},
                          {"EditOverview_ManySmallDiagonalSteps", true, GLES2ViewType::kOverview, manySmall},
                          {"EditTop_UpThenSideways", true, GLES2ViewType::kTop, upThenSideways},
                          {"EditTop_SidewaysThenUp", true, GLES2ViewType::kTop, sidewaysThenUp},
                          {"EditTop_ManySmallDiagonalSteps", true, GLES2ViewType::kTop, manySmall},
                          {"PlayOverview_UpThenSideways", false, GLES2ViewType::kOverview, upThenSideways},
                          {"PlayOverview_SidewaysThenUp", false, GLES2ViewType::kOverview, sidewaysThenUp},
                          {"PlayOverview_ManySmallDiagonalSteps", false, GLES2ViewType::kOverview, manySmall}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appSetEditMode(c.edit, false));
        std::vector<GLES2ViewType> reached;
        renderer()->getViewTypeList(reached);
        ASSERT_NE(std::find(reached.begin(), reached.end(), c.view), reached.end()) << "the View button reaches it";
        showView(c.view);
        if (HasFatalFailure()) return;
        if (c.view == GLES2ViewType::kTop) {
            // The top view pans with Hand on, as it comes.
            GameAppIF::WorldLock lock;
            renderer()->setTouchMoveMode(false);
        }
        // Each stroke starts off the house, in the lower left of the view.
        float worst = 0.0f;
        for (size_t i = 0; i < c.strokes.size(); i++) {
            const bool last = i + 1 == c.strokes.size();
            const GLKVector2 from = GLKVector2Make((float)_viewWidth * 0.25f, (float)_viewHeight * 0.75f);
            worst = std::max(worst, worstRollOfADrag(from, c.strokes[i].step, c.strokes[i].moves, last ? 40 : 5, last));
        }
        EXPECT_LT(renderer()->getUserRotation().w, 0.999f) << "the drags turned the view";
        EXPECT_LT(worst, levelDegrees) << "degrees of roll";
        const std::vector<uint8_t> picture = readTargetPicture(std::string("OverviewDragged_") + c.name);
        if (std::string(c.name) == "EditOverview_UpThenSideways") {
            // The far edge of the ground against the background: as high in
            // the picture at its left side as at its right.
            const auto edgeRow = [&](int x) {
                for (int y = 0; y < _viewHeight; y++) {
                    const uint8_t *p = &picture[((size_t)y * _viewWidth + x) * 4];
                    if (p[1] > p[0] + 40 && p[1] > p[2] + 40) return y; // the green ground
                }
                return -1;
            };
            const int left = edgeRow(_viewWidth / 10);
            const int right = edgeRow(_viewWidth * 9 / 10);
            ASSERT_GT(left, 0) << "the ground's far edge shows";
            ASSERT_GT(right, 0) << "the ground's far edge shows";
            EXPECT_LE(std::abs(left - right), 2) << "rows " << left << " and " << right;
        }
    }
}

// The bridge sample's track falls steeply into its tunnel, its sides level:
// the cab view looks down the slope with the horizon level. The picture of
// the steepest frame is kept for looking at.
TEST_F(FollowCamerasSmall, TheCabViewDownASteepSlopeKeepsTheHorizonLevel) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    GameAppIF::setViewType(GLES2ViewType::kCabFront);
    drawWithShadows(false);
    for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
    ASSERT_EQ(renderer()->getViewType(), GLES2ViewType::kCabFront);
    auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
    ASSERT_NE(car, nullptr);
    float steepest = 0.0f; // degrees the car's up leans
    float worst = 0.0f;
    float bank = 0.0f;
    float lean = 0.0f;
    const auto carLean = [&] {
        const GLKVector3 up = GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f));
        return std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / (float)M_PI;
    };
    // Until the car is down the slope and level again.
    for (int i = 0; i < 1800 && !(steepest > 25.0f && lean < 5.0f); i++) {
        // The camera follows the car on the frames drawn.
        frameShadowedIfPictured(1.0 / 30.0, [&] { return carLean() > steepest; });
        const GLKQuaternion q = car->getOrientation(false);
        const GLKVector3 side = GLKQuaternionRotateVector3(
            q, GLKVector3CrossProduct(car->getForwardAxis(), GLKVector3Make(0.0f, 1.0f, 0.0f)));
        lean = carLean();
        bank = std::max(bank, std::fabs(std::asin(std::clamp(side.y, -1.0f, 1.0f))) * 180.0f / (float)M_PI);
        worst = std::max(worst, viewRollDegrees());
        if (lean > steepest) {
            steepest = lean;
            readTargetPicture("FollowCameraCabDownTheSlope");
        }
    }
    ASSERT_GT(steepest, 25.0f) << "the car ran down the slope";
    ASSERT_LT(bank, 0.5f) << "the track is laid level across";
    EXPECT_LT(worst, 1.0f) << "degrees of roll";
}

// A house put where the chase and front cameras have their eyes: each eye
// comes in to the house's near side, between it and the car, and still
// looks at the car.
TEST_F(FollowCameras, AHouseBetweenTheCarAndTheEyeKeepsTheEyeOutside) {
    inEachChaseViewOfTheStandingTrain([&](const ChaseView &c) {
        const GLKVector3 before = renderer()->getWorldEyePosition().eye;
        GameAppStructureNode *house = addHouse(before, 8.0f);
        framesToAPicture(10, 1.0 / 30.0);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        const GLES2RendererCamera camera = renderer()->getCamera();
        const GLKVector3 car = GLKVector3Add(camera.eye, camera.direction);
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        const GLKVector3 toEye = GLKVector3Subtract(eye, car);
        // Sampled along the line from the car to the eye: no point inside the house.
        int inside = 0;
        for (int k = 1; k <= 100; k++) {
            const GLKVector3 p = GLKVector3Add(car, GLKVector3MultiplyScalar(toEye, (float)k / 100.0f));
            bool in = true;
            for (int a = 0; a < 3; a++) in = in && std::fabs(p.v[a] - centre.v[a]) < size.v[a] * 0.5f;
            if (in) inside++;
        }
        EXPECT_EQ(inside, 0) << "eye " << eye.x << " " << eye.y << " " << eye.z;
        EXPECT_GT(GLKVector3Length(toEye), 0.9f) << "the eye stays off the car";
        readTargetPicture(std::string("FollowCameraHouseAtTheEye_") + c.name);
        removeHouse(house);
    }, true);
}

// A car runs through a vertical loop and through a twist in the cab and
// chase views, with the view as it comes and tilted by a drag: the picture
// turns over with the car a little each frame, never at once; in one frame
// it rolls little more than the car itself turns.
TEST_F(FollowCamerasSmall, ALoopAndATwistTurnThePictureOverGradually) {
    startRenderer();
    drawWithShadows(false);
    struct Case {
        const char *name;
        int piece; // 2 a loop, 3 a twist
        GLES2ViewType view;
        bool tilted;
    };
    const Case cases[] = {{"loop_cab", 2, GLES2ViewType::kCabFront, false},
                          {"loop_behind", 2, GLES2ViewType::kChase, false},
                          {"twist_cab", 3, GLES2ViewType::kCabFront, false},
                          {"twist_behind", 3, GLES2ViewType::kChase, false},
                          {"loop_cab_tilted", 2, GLES2ViewType::kCabFront, true},
                          {"loop_behind_tilted", 2, GLES2ViewType::kChase, true},
                          {"twist_cab_tilted", 3, GLES2ViewType::kCabFront, true},
                          {"twist_behind_tilted", 3, GLES2ViewType::kChase, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(c.piece, line);
        followInPlay(car, c.view);
        if (HasFatalFailure()) return;
        if (c.tilted) {
            worstRollOfADrag(viewMiddle(), dragStep(4.0f, -5.0f), 6, 10);
            ASSERT_LT(renderer()->getUserRotation().w, 0.9999f) << "the drag turned the view";
        }
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        GLKVector3 lastRight = GLKVector3Make(0, 0, 0), lastCarUp = lastRight, lastLength = lastRight;
        GLKVector3 lastLookRight = lastRight;
        float worst = 0.0f;  // degrees the picture rolled in one frame beyond the car's own turn
        float worstLook = 0.0f; // the same of the car's own camera, before the user's turn
        float lowest = 1.0f; // the car's up, its lowest height: -1 upside down
        bool pictured = false;
        const auto degreesBetween = [](GLKVector3 a, GLKVector3 b) {
            return std::acos(std::clamp(GLKVector3DotProduct(a, b), -1.0f, 1.0f)) * 180.0f / (float)M_PI;
        };
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            // The car's turn reaches its node, which the cameras follow, on the frames drawn.
            frameShadowedIfPictured(1.0 / 60.0, [&] {
                return !pictured &&
                       GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f)).y < -0.5f;
            });
            GLKMatrix4 view;
            renderer()->getViewMatrix(renderer()->getCamera(), view);
            const GLKVector3 right = GLKVector3Normalize(GLKVector3Make(view.m[0], view.m[4], view.m[8]));
            const GLKVector3 up = GLKVector3Normalize(GLKVector3Make(view.m[1], view.m[5], view.m[9]));
            const GLKQuaternion orientation = car->getOrientation(false);
            const GLKVector3 carUp = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f));
            const GLKVector3 length = GLKQuaternionRotateVector3(orientation, car->getForwardAxis());
            // The picture of the car's own camera: its right-hand side and up.
            const GLES2RendererCameraPosition look = car->getCameraLookAt(renderer());
            const GLKVector3 lookRight =
                GLKVector3Normalize(GLKVector3CrossProduct(GLKVector3Normalize(look.direction), look.up));
            const GLKVector3 lookUp = GLKVector3Normalize(GLKVector3CrossProduct(lookRight, look.direction));
            if (i > 0) {
                // Last frame's right-hand side seen in this frame's picture:
                // its angle from this right-hand side is the roll between.
                const float roll =
                    std::fabs(std::atan2(GLKVector3DotProduct(lastRight, up), GLKVector3DotProduct(lastRight, right))) *
                    180.0f / (float)M_PI;
                const float carTurn = std::max(degreesBetween(carUp, lastCarUp), degreesBetween(length, lastLength));
                worst = std::max(worst, roll - carTurn);
                const float lookRoll = std::fabs(std::atan2(GLKVector3DotProduct(lastLookRight, lookUp),
                                                            GLKVector3DotProduct(lastLookRight, lookRight))) *
                                       180.0f / (float)M_PI;
                worstLook = std::max(worstLook, lookRoll - carTurn);
            }
            lastRight = right;
            lastLookRight = lookRight;
            lastCarUp = carUp;
            lastLength = length;
            lowest = std::min(lowest, carUp.y);
            if (!pictured && carUp.y < -0.5f) {
                readTargetPicture(std::string("FollowCameraOverTurned_") + c.name);
                pictured = true;
            }
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the piece";
        ASSERT_LT(lowest, -0.95f) << "the car ran upside down";
        // Turned over at once it rolls half a turn. The car's own camera
        // rolls no faster than the car, and the picture, tilted or not, no
        // more than 2 degrees a frame beyond the car's turn: past that it
        // jerks round the car instead of turning over with it.
        EXPECT_LT(worstLook, 1.0f) << "degrees the car's own camera rolled in one frame beyond the car's turn";
        EXPECT_LT(worst, 2.0f) << "degrees the picture rolled in one frame beyond the car's turn";
    }
}

// A car climbs the twist's steep stretch (some 67 degrees) while it rolls
// over, followed by the chase cameras, behind it as it comes and tilted by a
// drag, and ahead of it. The eye behind the car sinks towards the ground
// there, and the lowest eye height tilts the view up. Through the whole
// piece the picture rolls with the car, and in one frame no more than 2
// degrees beyond the car's own turn (the car itself turns some 4 degrees a
// frame there): past that the picture jerks round the car instead of
// turning over with it, and while the car is upside down it must not stand
// still and then catch up at once. The tilt, the user's and the one the
// lowest eye height adds, stays within the eighth of a turn each way that a
// drag is held to.
TEST_F(FollowCamerasSmall, TheChaseViewClimbingATwistRollsWithTheCar) {
    startRenderer();
    drawWithShadows(false);
    struct Case {
        const char *name;
        GLES2ViewType view;
        bool tilted;
    };
    const Case cases[] = {{"behind", GLES2ViewType::kChase, false},
                          {"behind_tilted", GLES2ViewType::kChase, true},
                          {"ahead", GLES2ViewType::kFrontChase, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(3, line);
        followInPlay(car, c.view);
        if (HasFatalFailure()) return;
        if (c.tilted) {
            worstRollOfADrag(viewMiddle(), dragStep(4.0f, -5.0f), 6, 10);
            ASSERT_LT(renderer()->getUserRotation().w, 0.9999f) << "the drag turned the view";
        }
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        const auto degreesBetween = [](GLKVector3 a, GLKVector3 b) {
            return std::acos(std::clamp(GLKVector3DotProduct(a, b), -1.0f, 1.0f)) * 180.0f / (float)M_PI;
        };
        GLKVector3 lastRight = GLKVector3Make(0, 0, 0), lastCarUp = lastRight, lastLength = lastRight;
        bool wasSteep = false;
        int steepFrames = 0;
        int pictures = 0;
        float worst = 0.0f;     // degrees the picture rolled in one frame beyond the car's turn
        float steepest = 0.0f;  // degrees of the car's climb
        float carRoll = 0.0f;   // degrees the car's up turned over the steep stretch
        float widestTilt = 0.0f;
        const auto carLength = [&] {
            return GLKVector3Normalize(GLKQuaternionRotateVector3(car->getOrientation(false), car->getForwardAxis()));
        };
        const auto climbOf = [](GLKVector3 length) {
            return std::asin(std::clamp(std::fabs(length.y), 0.0f, 1.0f)) * 180.0f / (float)M_PI;
        };
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            frameShadowedIfPictured(1.0 / 60.0, [&] {
                return climbOf(carLength()) > 55.0f && wasSteep && (steepFrames + 1) % 4 == 0 && pictures < 4;
            });
            GLKMatrix4 view;
            renderer()->getViewMatrix(renderer()->getCamera(), view);
            const GLKVector3 right = GLKVector3Normalize(GLKVector3Make(view.m[0], view.m[4], view.m[8]));
            const GLKVector3 up = GLKVector3Normalize(GLKVector3Make(view.m[1], view.m[5], view.m[9]));
            const GLKQuaternion orientation = car->getOrientation(false);
            const GLKVector3 carUp = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f));
            const GLKVector3 length = carLength();
            const float climb = climbOf(length);
            const bool steep = climb > 55.0f;
            steepest = std::max(steepest, climb);
            widestTilt = std::max(widestTilt, std::fabs(renderer()->getCameraPitchOffset()));
            if (i > 0) {
                // Last frame's right-hand side seen in this frame's picture:
                // its angle from this right-hand side is the roll between.
                const float roll =
                    std::fabs(std::atan2(GLKVector3DotProduct(lastRight, up), GLKVector3DotProduct(lastRight, right))) *
                    180.0f / (float)M_PI;
                const float carTurn = std::max(degreesBetween(carUp, lastCarUp), degreesBetween(length, lastLength));
                worst = std::max(worst, roll - carTurn);
            }
            if (steep && wasSteep) {
                carRoll += degreesBetween(carUp, lastCarUp);
                steepFrames++;
                if (steepFrames % 4 == 0 && pictures < 4) {
                    readTargetPicture(std::string("FollowCameraTwistClimb_") + c.name + "_" +
                                      std::to_string(pictures++));
                }
            }
            wasSteep = steep;
            lastRight = right;
            lastCarUp = carUp;
            lastLength = length;
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the piece";
        ASSERT_GT(steepest, 60.0f) << "the car climbed the steep stretch";
        ASSERT_GT(carRoll, 20.0f) << "the car rolled on it";
        EXPECT_LT(worst, 2.0f) << "degrees the picture rolled in one frame beyond the car's turn";
        EXPECT_LE(widestTilt, (float)M_PI / 4.0f + 1e-4f) << "radians of tilt";
    }
}

// A locomotive with wagons behind it on a long straight laid 10 units over
// the ground (as on a viaduct, so the lowest eye height over the ground does
// not lift the eye), seen by the chase camera from behind, the train
// standing: with five wagons the eye's place is among the wagons; with two
// and a house just behind the last wagon the house brings the eye in to the
// last one. The eye stands neither inside one of the train's cars nor on
// it: it keeps the clearance from each car's sides or over its roof, and
// still looks at the locomotive.
TEST_F(FollowCameras, TheChaseEyeStandsClearOfTheTrainsOwnCars) {
    startRenderer();
    const struct {
        const char *name;
        int wagons;
        bool house;
    } cases[] = {{"five wagons", 5, false}, {"two wagons and a house behind them", 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        std::vector<GameAppTrainNode *> cars;
        {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
            std::vector<GameAppTrackNode *> line;
            const float h = BPRailwayTrack::getMinimumHeight() + 10.0f;
            for (int i = 0; i < 6; i++) {
                line.push_back(GameAppTrackNode::createBezierTrackNode(
                    false, GLKVector3Make(-14.142136f, h, 0.0f), GLKVector3Make(-7.071068f, h, 0.0f),
                    GLKVector3Make(7.071068f, h, 0.0f), GLKVector3Make(14.142136f, h, 0.0f)));
                if (i > 0) BPRailwayTrack::joinLines(line[i], 0, line[i - 1], 1);
                world()->addNode(line.back());
            }
            cars.push_back(GLES2Object::create<GameAppTrainNode>(1, line[4], nullptr, GLKVector3Make(0, 0, 0)));
            for (int i = 0; i < c.wagons; i++) {
                cars.push_back(
                    GLES2Object::create<GameAppTrainNode>(4, static_cast<BPRailwayTrain *>(cars.back()), nullptr,
                                                      GLKVector3Make(0, 0, 0)));
            }
            for (GameAppTrainNode *car : cars) world()->addNode(car);
        }
        settle();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        GameAppIF::appSetTrainsActive(false);
        GLES2Node::setCameraTargetNode(cars[0]);
        showView(GLES2ViewType::kChase);
        if (HasFatalFailure()) return;
        std::vector<BPRailwayTrain *> consist;
        ASSERT_TRUE(BPRailwayTrain::collectConsist(cars[0], consist));
        ASSERT_EQ(consist.size(), cars.size()) << "the wagons are coupled";
        GameAppStructureNode *house = nullptr;
        if (c.house) {
            // On the line from the locomotive to the eye, its near side 0.3
            // beyond the last wagon's end.
            const GLES2RendererCamera camera = renderer()->getCamera();
            const GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
            const GLKVector3 toEye = GLKVector3Normalize(GLKVector3Subtract(renderer()->getWorldEyePosition().eye, target));
            GameAppTrainNode *last = cars.back();
            const float tail = GLKVector3DotProduct(GLKVector3Subtract(last->getPosition(), target), toEye) +
                               0.5f * last->getWorldBoundsSize().x;
            const float full = GLKVector3Distance(renderer()->getWorldEyePosition().eye, target);
            house = addHouse(GLKVector3Add(target, GLKVector3MultiplyScalar(toEye, tail + 10.0f)), 10.0f);
            GLKVector3 centre, size;
            ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
            {
                // Its near side where it should be, whatever the model's own proportions.
                GameAppIF::WorldLock lock;
                const float nearSide = GLKVector3DotProduct(GLKVector3Subtract(centre, target), toEye) -
                                       0.5f * (std::fabs(toEye.x) * size.x + std::fabs(toEye.z) * size.z);
                house->setPosition(
                    GLKVector3Add(house->getPosition(), GLKVector3MultiplyScalar(toEye, tail + 0.3f - nearSide)));
            }
            for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
            ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
            ASSERT_LT(GLKVector3Distance(eye, target), full - 2.0f) << "the house brought the eye in";
            ASSERT_FALSE(std::fabs(eye.x - centre.x) < 0.5f * size.x && std::fabs(eye.y - centre.y) < 0.5f * size.y &&
                         std::fabs(eye.z - centre.z) < 0.5f * size.z)
                << "the eye came in out of the house";
        }
        // The eye in each car's own frame: outside the car's box widened by
        // a quarter of a unit, or at least that far over its roof.
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        int holding = 0;
        for (GameAppTrainNode *car : cars) {
            const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(car->getOrientation(false)),
                                                                GLKVector3Subtract(eye, car->getPosition()));
            const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
            if (std::fabs(local.x) < half.x + 0.25f && std::fabs(local.z) < half.z + 0.25f &&
                std::fabs(local.y) < half.y + 0.25f) {
                holding++;
                ADD_FAILURE() << "eye at " << local.x << " " << local.y << " " << local.z << " in the frame of a car of "
                              << 2.0f * half.x << " x " << 2.0f * half.y << " x " << 2.0f * half.z;
            }
        }
        EXPECT_EQ(holding, 0);
        const GLES2RendererCamera camera = renderer()->getCamera();
        EXPECT_LT(GLKVector3Distance(GLKVector3Add(camera.eye, camera.direction), cars[0]->getPosition()), 1.0f)
            << "the camera looks at the locomotive";
        readTargetPicture(std::string("FollowCameraOverTheWagons_") + (c.house ? "house" : "open"));
        if (house != nullptr) removeHouse(house);
    }
}

// The chase eye and the train's cars: how far the eye stands under the roof
// of a car whose footprint (widened by a quarter of a unit) holds it, the
// deepest of them, 0 when none; and how much of the line from the eye to the
// middle of the followed car's roof runs inside the other cars, sampled
// along the line, 0 when the roof is in sight.
struct EyeAmongCars {
    float underRoof = 0.0f;
    float lineInCars = 0.0f;
};
EyeAmongCars eyeAmongCars(GLKVector3 eye, BPRailwayTrain *followed) {
    EyeAmongCars found;
    std::vector<BPRailwayTrain *> consist;
    if (!BPRailwayTrain::collectConsist(followed, consist)) return found;
    const GLKVector3 roof = GLKVector3Add(
        followed->getPosition(), GLKQuaternionRotateVector3(followed->getOrientation(false),
                                                            GLKVector3Make(0.0f, 0.5f * followed->getWorldBoundsSize().y, 0.0f)));
    const float length = GLKVector3Distance(eye, roof);
    constexpr int kSamples = 400;
    for (BPRailwayTrain *car : consist) {
        const GLKQuaternion inverse = GLKQuaternionInvert(car->getOrientation(false));
        const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
        const auto local = [&](GLKVector3 p) {
            return GLKQuaternionRotateVector3(inverse, GLKVector3Subtract(p, car->getPosition()));
        };
        const GLKVector3 e = local(eye);
        if (std::fabs(e.x) < half.x + 0.25f && std::fabs(e.z) < half.z + 0.25f && e.y < half.y + 0.25f) {
            found.underRoof = std::max(found.underRoof, half.y + 0.25f - e.y);
        }
        if (car == followed) continue;
        // The samples can lie in the car's box only where the line passes
        // within the sphere round the box.
        const GLKVector3 r = local(roof);
        const GLKVector3 line = GLKVector3Subtract(r, e);
        const float along = GLKVector3DotProduct(line, line) > 0.0f
                                ? std::clamp(-GLKVector3DotProduct(e, line) / GLKVector3DotProduct(line, line), 0.0f, 1.0f)
                                : 0.0f;
        const float reach = 1.001f * GLKVector3Length(half) + 1e-3f;
        if (GLKVector3Length(GLKVector3Add(e, GLKVector3MultiplyScalar(line, along))) > reach) continue;
        for (int k = 0; k < kSamples; k++) {
            const GLKVector3 p = local(GLKVector3Lerp(eye, roof, ((float)k + 0.5f) / (float)kSamples));
            if (std::fabs(p.x) < half.x && std::fabs(p.y) < half.y && std::fabs(p.z) < half.z) {
                found.lineInCars += length / (float)kSamples;
            }
        }
    }
    return found;
}

// The bridge sample's train, with four wagons more (seven cars), runs down
// its slope followed by the chase camera from behind and from the front: the
// cars up the slope behind the locomotive stand higher than it. The eye
// stays over the cars it passes, and none of the train's other cars stands
// between it and the locomotive's roof. The frame where most of that line
// ran inside the cars (or the eye stood deepest under a roof) is kept.
TEST_F(FollowCamerasSmall, TheChaseEyeDownASlopeStaysOverTheCarsItPasses) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = followedOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        std::vector<BPRailwayTrain *> consist;
        ASSERT_TRUE(BPRailwayTrain::collectConsist(car, consist));
        ASSERT_EQ(consist.size(), 3u) << "the sample's train";
        // Four wagons more behind its last car, coupled as the player adds them.
        ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
        {
            GameAppIF::WorldLock lock;
            BPRailwayTrain *last = consist.back();
            for (int i = 0; i < 4; i++) {
                auto *wagon = GLES2Object::create<GameAppTrainNode>(4, last, nullptr, GLKVector3Make(0, 0, 0));
                world()->addNode(wagon);
                last = wagon;
            }
        }
        settle();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        settle();
        GLES2Node::setCameraTargetNode(car);
        showView(c.view);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BPRailwayTrain::collectConsist(car, consist));
        ASSERT_EQ(consist.size(), 7u) << "the wagons are coupled";
        drawWithShadows(false);
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        const std::string picture = std::string("FollowCameraDownTheSlopeAmongTheCars_") + c.name;
        float steepest = 0.0f, lean = 0.0f, deepest = 0.0f, worstLine = 0.0f;
        int framesUnder = 0, framesHidden = 0;
        for (int i = 0; i < 1800 && !(steepest > 25.0f && lean < 5.0f); i++) {
            frameAfter(1.0 / 30.0, true);
            const GLKVector3 up = GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f));
            lean = std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / (float)M_PI;
            if (lean > steepest) readTargetPicture(picture + "_steepest");
            steepest = std::max(steepest, lean);
            const EyeAmongCars e = eyeAmongCars(renderer()->getWorldEyePosition().eye, car);
            if (e.underRoof > 0.0f) framesUnder++;
            if (e.lineInCars > 0.0f) framesHidden++;
            if (e.underRoof > deepest || e.lineInCars > worstLine || i == 0) {
                deepest = std::max(deepest, e.underRoof);
                worstLine = std::max(worstLine, e.lineInCars);
                readTargetPicture(picture);
            }
        }
        ASSERT_GT(steepest, 25.0f) << "the train ran down the slope";
        EXPECT_EQ(framesUnder, 0) << "frames with the eye under a car's roof, at worst " << deepest << " under";
        EXPECT_EQ(framesHidden, 0) << "frames with a car between the eye and the locomotive's roof, at worst "
                                   << worstLine << " of the line inside cars";
    }
}

// The chase eye and the track pieces: how near the eye comes to a piece's
// deck (the band of the track's width and of its rails' and sleepers' depth
// along its middle line, in the track's own frame, sampled every 0.1 of its
// length), and whether the line from the eye to the followed car goes
// through a deck farther than awayFromCar from the car (the car stands on
// one).
struct EyeAndTrack {
    float nearestDeck = FLT_MAX;
    bool deckOnTheLine = false;
};
// One sample's stretch of deck: its middle and its own frame, and the
// radius of a sphere round the middle that holds the whole stretch (none
// when the frame is too far from square for the bound to hold).
struct DeckStretch {
    GLKVector3 at, along, side, up;
    float reach = FLT_MAX;
};
constexpr float kDeckHalfWidth = 1.25f; // of the track's 2.5
constexpr float kDeckDepth = 0.3f;      // rails and sleepers over and under the middle line
constexpr float kDeckSpacing = 0.1f;
// The stretches of the pieces' decks. The pieces stand still while a car
// rides them, so a ride works them out once.
std::vector<DeckStretch> deckOf(const std::vector<GameAppTrackNode *> &pieces) {
    std::vector<DeckStretch> deck;
    for (GameAppTrackNode *piece : pieces) {
        const GLKQuaternion turn = piece->getRotation();
        const float end = piece->getEndTime();
        const int samples = (int)std::ceil(piece->getPathLength() / kDeckSpacing);
        for (int j = 0; j <= samples; j++) {
            const float t = end * (float)j / (float)samples;
            DeckStretch s;
            s.at = piece->getWorldTimePosition(t);
            s.along = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, piece->getTimeTangent(t)));
            s.side = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, piece->getTimeBinormal(t)));
            s.up = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, piece->getTimeNormal(t)));
            // A point of the stretch is held by |d.along|, |d.side| and
            // |d.up|; with the three directions square to a thousandth its
            // distance from the middle is at most a five-hundredth more
            // than the box's half diagonal.
            const float skew = std::max({std::fabs(GLKVector3DotProduct(s.along, s.side)),
                                         std::fabs(GLKVector3DotProduct(s.along, s.up)),
                                         std::fabs(GLKVector3DotProduct(s.side, s.up))});
            if (skew < 1e-3f) {
                s.reach = 1.01f * std::sqrt(kDeckSpacing * kDeckSpacing + kDeckHalfWidth * kDeckHalfWidth +
                                            kDeckDepth * kDeckDepth) +
                          1e-3f;
            }
            deck.push_back(s);
        }
    }
    return deck;
}
EyeAndTrack eyeAndTrack(GLKVector3 eye, GLKVector3 target, float awayFromCar, const std::vector<DeckStretch> &deck) {
    constexpr int kLineSamples = 200;
    EyeAndTrack found;
    const float length = GLKVector3Distance(eye, target);
    const GLKVector3 line = GLKVector3Subtract(target, eye);
    for (const DeckStretch &s : deck) {
        // Distance to this stretch of deck, 0 inside it.
        const auto deckDistance = [&](GLKVector3 p) {
            const GLKVector3 d = GLKVector3Subtract(p, s.at);
            const float ahead = std::max(0.0f, std::fabs(GLKVector3DotProduct(d, s.along)) - kDeckSpacing);
            const float across = std::max(0.0f, std::fabs(GLKVector3DotProduct(d, s.side)) - kDeckHalfWidth);
            const float over = std::max(0.0f, std::fabs(GLKVector3DotProduct(d, s.up)) - kDeckDepth);
            return std::sqrt(ahead * ahead + across * across + over * over);
        };
        found.nearestDeck = std::min(found.nearestDeck, deckDistance(eye));
        if (found.deckOnTheLine) continue;
        // The samples of the line that can lie in the stretch: those in the
        // sphere that holds it, found from where the line passes nearest
        // its middle; none when the line passes outside the sphere.
        int first = 0, last = kLineSamples;
        if (s.reach < FLT_MAX && length > 1e-4f) {
            const GLKVector3 toMiddle = GLKVector3Subtract(s.at, eye);
            const float nearestAt = GLKVector3DotProduct(toMiddle, line) / (length * length);
            const GLKVector3 off = GLKVector3Subtract(toMiddle, GLKVector3MultiplyScalar(line, nearestAt));
            const float off2 = GLKVector3DotProduct(off, off);
            if (off2 > s.reach * s.reach) continue;
            const float half = std::sqrt(std::max(0.0f, s.reach * s.reach - off2)) / length;
            first = std::max(0, (int)std::floor((nearestAt - half) * (float)kLineSamples) - 1);
            last = std::min(kLineSamples, (int)std::ceil((nearestAt + half) * (float)kLineSamples) + 1);
        }
        for (int k = first; k <= last && !found.deckOnTheLine; k++) {
            const float f = (float)k / (float)kLineSamples;
            if (length * (1.0f - f) > awayFromCar && deckDistance(GLKVector3Lerp(eye, target, f)) == 0.0f) {
                found.deckOnTheLine = true;
            }
        }
    }
    return found;
}

// A car runs through a vertical loop followed by the chase camera from
// behind and from the front: where the car turns over, the eye keeps off
// the track, and no stretch of track stands between it and the car. The
// frame with the eye nearest the track is kept.
TEST_F(FollowCamerasSmall, TheChaseEyeInALoopKeepsOffTheTrack) {
    startRenderer();
    drawWithShadows(false);
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(2, line);
        followInPlay(car, c.view);
        if (HasFatalFailure()) return;
        drawWithShadows(false);
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        const GLKVector3 carSize = car->getWorldBoundsSize();
        const float awayFromCar = 0.5f * std::max(carSize.x, carSize.z);
        const std::vector<DeckStretch> deck = deckOf(line);
        float nearest = FLT_MAX;
        float lowest = 1.0f;
        int framesOnTrack = 0, framesHidden = 0;
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            frameAfter(1.0 / 60.0, true);
            const GLES2RendererCamera camera = renderer()->getCamera();
            const EyeAndTrack e = eyeAndTrack(renderer()->getWorldEyePosition().eye,
                                              GLKVector3Add(camera.eye, camera.direction), awayFromCar, deck);
            const float carUp =
                GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f)).y;
            lowest = std::min(lowest, carUp);
            if (e.nearestDeck < 1.0f) framesOnTrack++;
            if (e.deckOnTheLine) framesHidden++;
            if (e.nearestDeck < nearest) {
                nearest = e.nearestDeck;
                readTargetPicture(std::string("FollowCameraLoopNearestTheTrack_") + c.name);
            }
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the piece";
        ASSERT_LT(lowest, -0.95f) << "the car ran upside down";
        EXPECT_EQ(framesOnTrack, 0) << "frames with the eye within 1 of the track, at worst " << nearest;
        EXPECT_EQ(framesHidden, 0) << "frames with track between the eye and the car";
    }
}

// The bridge sample's train runs down its slope and through the hill,
// followed by the chase camera from behind and from the front. Where the
// ground under the eye comes up, the lowest eye height over it tilts the
// view up; once the ground lets the eye down again, the tilt goes back, a
// degree a frame at most, and is gone within ten seconds of the car being
// level at the foot of the slope (the player did not drag). The frames of
// the largest tilt and of its end are kept.
TEST_F(FollowCamerasSmall, PastTheHillTheChaseEyeSettlesBackToItsHeight) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = runningOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        float steepest = 0.0f, lean = 0.0f;
        for (int i = 0; i < 1800 && !(steepest > 25.0f && lean < 5.0f); i++) {
            frameAfter(1.0 / 30.0, true);
            const GLKVector3 up = GLKQuaternionRotateVector3(car->getOrientation(false), GLKVector3Make(0.0f, 1.0f, 0.0f));
            lean = std::acos(std::clamp(up.y, -1.0f, 1.0f)) * 180.0f / (float)M_PI;
            steepest = std::max(steepest, lean);
        }
        ASSERT_GT(steepest, 25.0f) << "the train ran down the slope";
        const std::string picture = std::string("FollowCameraPastTheHill_") + c.name;
        float last = renderer()->getCameraPitchOffset(), highest = last, largestFall = 0.0f;
        bool settled = false;
        for (int i = 0; i < 300 && !settled; i++) {
            frameAfter(1.0 / 30.0, true);
            const float now = renderer()->getCameraPitchOffset();
            largestFall = std::max(largestFall, last - now);
            last = now;
            if (now > highest) {
                highest = now;
                readTargetPicture(picture + "_tilted");
            }
            settled = highest > 0.1f && std::fabs(now) < 1e-4f;
        }
        ASSERT_GT(highest, 0.1f) << "radians the ground tilted the view up";
        readTargetPicture(picture);
        EXPECT_TRUE(settled) << "the tilt ten seconds past the slope: " << last << " radians";
        EXPECT_LE(largestFall, (float)M_PI / 180.0f + 1e-4f) << "radians the tilt fell in one frame";
    }
}

// The bridge sample's train runs down its slope, through the tunnel in the
// hill and out of it, followed by the chase camera from behind and from the
// front. On every frame the eye stands over the ground where it is, except
// inside the tunnel's tube, where the tube is drawn and the ground is not:
// under the hill's top the picture was the gravel seen from below and the
// tunnel's walls cut open. The frame with the eye deepest under the ground,
// or nearest over it, is kept, and the one with the eye deepest under the
// hill inside the tube.
TEST_F(FollowCamerasSmall, TheChaseEyeThroughTheHillStaysOverTheGround) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = runningOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        GameAppVTFTerrainNode *terrain = layoutTerrain();
        ASSERT_NE(terrain, nullptr);
        const std::string picture = std::string("FollowCameraThroughTheHill_") + c.name;
        // In the tube the eye stands clear of its walls, inside the flat
        // faces they are drawn with, by more than the near plane's reach.
        constexpr float kInTheTube = 0.4f;
        // The ride ends three seconds after the car left the tube.
        int framesInTube = 0, framesOut = 0, framesUnder = 0;
        float worst = FLT_MAX, deepestInTube = 0.0f;
        for (int i = 0; i < 1800 && framesOut < 90; i++) {
            frameAfter(1.0 / 30.0, true);
            if (world()->isWithinATube(car->getPosition(), 0.0f)) {
                framesInTube++;
            } else if (framesInTube > 0) {
                framesOut++;
            }
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
            float ground = 0.0f;
            if (!GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, eye.x, eye.z)) continue;
            const float over = eye.y - ground;
            if (world()->isWithinATube(eye, kInTheTube)) {
                if (over < deepestInTube) {
                    deepestInTube = over;
                    readTargetPicture(picture + "_inTheTube");
                }
                continue;
            }
            if (!(over > 0.0f)) framesUnder++;
            if (over < worst) {
                worst = over;
                readTargetPicture(picture);
            }
        }
        ASSERT_GT(framesInTube, 0) << "the car went through the tunnel";
        ASSERT_EQ(framesOut, 90) << "the car came out of it";
        EXPECT_EQ(framesUnder, 0) << "frames with the eye under the ground outside the tube, at worst " << -worst
                                  << " under";
    }
}

// The bridge sample's train runs through the tunnel in the hill, followed by
// the chase camera from behind and from the front. While the car is within
// 40 units of the tube, no frame's step of the eye is more than three times
// the car's own: on the ride away from the tunnel the eye, 28 units from the
// car, swings about it by up to 2.4 times the car's step where a curve
// starts; let out of the tube at once, the eye jumped some ten units and
// more. While the car is in the tube, the line from the eye to the car runs
// through no ground outside the tube: with the eye over the hill the picture
// was the hill's gravel, the car hidden. The frame of the largest step is
// kept, and one with the car halfway through the tube.
TEST_F(FollowCamerasSmall, TheChaseEyeThroughTheHillMovesOnWithTheCarInSight) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    constexpr float kNearTheTube = 40.0f;
    constexpr float kMostStep = 3.0f;   // times the car's
    constexpr float kStepNoise = 0.05f; // units
    for (const ChaseView &c : kChaseViews) {
        SCOPED_TRACE(c.name);
        GameAppTrainNode *car = runningOnTheBridgeSample(c.view);
        ASSERT_NE(car, nullptr);
        GameAppVTFTerrainNode *terrain = layoutTerrain();
        ASSERT_NE(terrain, nullptr);
        const std::string picture = std::string("FollowCameraCarInSight_") + c.name;
        // A point the eye sees the car past: in the tube, or over the ground.
        const auto open = [&](GLKVector3 p) {
            float ground = 0.0f;
            return world()->isWithinATube(p, 0.0f) ||
                   !GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, p.x, p.z) || p.y > ground;
        };
        GLKVector3 lastEye = renderer()->getWorldEyePosition().eye, lastCar = car->getPosition();
        int framesNear = 0, framesInTube = 0, framesOut = 0, framesHidden = 0, framesJumped = 0;
        float largest = 0.0f; // of the eye's step against the car's
        for (int i = 0; i < 1800 && framesOut < 30; i++) {
            frameAfter(1.0 / 30.0, true);
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye, at = car->getPosition();
            const float eyeStep = GLKVector3Distance(eye, lastEye), carStep = GLKVector3Distance(at, lastCar);
            lastEye = eye;
            lastCar = at;
            if (world()->distanceToATube(at) < kNearTheTube) {
                framesNear++;
                if (eyeStep > kMostStep * carStep + kStepNoise) framesJumped++;
                const float ratio = eyeStep / std::max(carStep, kStepNoise);
                if (ratio > largest) {
                    largest = ratio;
                    readTargetPicture(picture + "_largestStep");
                }
            }
            if (!world()->isWithinATube(at, 0.0f)) {
                if (framesInTube > 0) framesOut++;
                continue;
            }
            framesInTube++;
            bool seen = true;
            for (int k = 1; k < 64 && seen; k++) seen = open(GLKVector3Lerp(eye, at, (float)k / 64.0f));
            if (!seen) framesHidden++;
            if (framesInTube == 24) readTargetPicture(picture + "_inTheTube");
        }
        ASSERT_GT(framesInTube, 24) << "the car went through the tunnel";
        ASSERT_EQ(framesOut, 30) << "the car came out of it";
        ASSERT_GT(framesNear, framesInTube + 30) << "frames with the car near the tube";
        EXPECT_EQ(framesJumped, 0) << "of " << framesNear << " frames near the tube, with the eye's step over "
                                   << kMostStep << " times the car's; at most " << largest << " times";
        EXPECT_EQ(framesHidden, 0) << "of " << framesInTube << " frames with the car in the tube, with the ground "
                                   << "between the eye and the car";
    }
}

// Driven backward past the tunnel, the places the car passed lie ahead of
// it: the chase eye went over to one of them, ahead of the car, along a line
// through the car, and the picture went black with the eye inside it.
TEST_F(FollowCamerasSmall, TheChaseEyeDrivenBackwardPastTheTunnelStaysBehindTheCar) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    GameAppTrainNode *car = followedOnTheBridgeSample(GLES2ViewType::kChase);
    ASSERT_NE(car, nullptr);
    float ratio = 1.0f;
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kSpeedRatio, &ratio));
    ASSERT_TRUE(GameAppIF::appUserControl(GameAppUserControl::kBackward, nullptr));
    const auto insideACar = [&](GLKVector3 eye) {
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            auto *other = dynamic_cast<GameAppTrainNode *>(child);
            if (other == nullptr) continue;
            const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(other->getOrientation(false)),
                                                                GLKVector3Subtract(eye, other->getPosition()));
            const GLKVector3 size = other->getWorldBoundsSize();
            if (std::fabs(local.x) < 0.5f * size.x && std::fabs(local.y) < 0.5f * size.y &&
                std::fabs(local.z) < 0.5f * size.z)
                return true;
        }
        return false;
    };
    int framesNear = 0, framesInTube = 0, framesOut = 0, framesAhead = 0, framesInACar = 0;
    for (int i = 0; i < 3000 && framesOut < 30; i++) {
        frameAfter(1.0 / 30.0, true);
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye, at = car->getPosition();
        if (world()->isWithinATube(at, 0.0f)) {
            framesInTube++;
        } else if (framesInTube > 0) {
            framesOut++;
        }
        if (!(world()->distanceToATube(at) < 30.0f)) continue;
        framesNear++;
        // The normal chase eye's side of the car, level.
        const GLES2RendererCameraPosition pose = car->getCameraLookAt(renderer());
        const GLKVector3 centre = GLKVector3Add(pose.eye, pose.direction);
        GLKVector3 shown = GLKVector3Subtract(eye, centre), behind = GLKVector3Subtract(pose.eye, centre);
        shown.y = behind.y = 0.0f;
        const bool ahead = GLKVector3DotProduct(shown, behind) < 0.0f, inside = insideACar(eye);
        if (ahead && framesAhead == 0) readTargetPicture("FollowCameraBackward_eyeAhead");
        if (inside && framesInACar == 0) readTargetPicture("FollowCameraBackward_eyeInACar");
        if (framesInTube == 24) readTargetPicture("FollowCameraBackward_inTheTube");
        framesAhead += ahead;
        framesInACar += inside;
    }
    ASSERT_GT(framesInTube, 24) << "the car went back through the tunnel";
    ASSERT_EQ(framesOut, 30) << "the car came out of it";
    EXPECT_EQ(framesAhead, 0) << "of " << framesNear << " frames near the tube, with the eye ahead of the car";
    EXPECT_EQ(framesInACar, 0) << "of " << framesNear << " frames near the tube, with the eye inside a car";
}

// Houses right beside a quarter circle of track, outside the curve (where
// the car's ends swing out) and inside it, each as near as the car's body
// allows: the cab view rides through the curve with its eye never inside a
// house.
TEST_F(FollowCamerasSmall, TheCabEyePassesHousesBesideACurveOutsideThem) {
    startRenderer();
    const struct {
        const char *name;
        float side; // 1 outside the curve, -1 inside
    } cases[] = {{"outside", 1.0f}, {"inside", -1.0f}};
    drawWithShadows(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GameAppTrackNode *> line;
        GameAppTrainNode *car = layPieceBetweenStraights(13, line);
        // The curve's middle and the way out of the curve there, level.
        const GLKVector3 start = line[1]->getWorldTimePosition(0.0f);
        const GLKVector3 end = line[1]->getWorldTimePosition(line[1]->getEndTime());
        const GLKVector3 middle = line[1]->getWorldTimePosition(0.5f * line[1]->getEndTime());
        GLKVector3 out = GLKVector3Subtract(middle, GLKVector3Lerp(start, end, 0.5f));
        out.y = 0.0f;
        out = GLKVector3MultiplyScalar(GLKVector3Normalize(out), c.side);
        const float radius = 0.5f * GLKVector3Distance(start, end) / std::sin((float)M_PI / 4.0f);
        const GLKVector3 carSize = car->getWorldBoundsSize(); // length, height, width
        // How far the body reaches from the track's middle line: half its
        // width, and outside the curve the swing of its ends.
        const float reach = 0.5f * carSize.z + (c.side > 0.0f ? 0.125f * carSize.x * carSize.x / radius : 0.0f);
        // A house of 6 units, moved so that its box's nearest edge or corner
        // stands 0.3 beyond that reach.
        GameAppStructureNode *house = addHouse(GLKVector3Add(middle, GLKVector3MultiplyScalar(out, 40.0f)), 6.0f);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        GLKVector3 halfSize = GLKVector3MultiplyScalar(size, 0.5f);
        const float apart = reach + 0.3f + halfSize.x * std::fabs(out.x) + halfSize.z * std::fabs(out.z);
        {
            GameAppIF::WorldLock lock;
            const GLKVector3 offset = GLKVector3Subtract(house->getPosition(), centre);
            GLKVector3 at = GLKVector3Add(middle, GLKVector3MultiplyScalar(out, apart));
            at.y = centre.y;
            house->setPosition(GLKVector3Add(at, offset));
        }
        settle();
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        halfSize = GLKVector3MultiplyScalar(size, 0.5f);
        const auto inHouse = [&](GLKVector3 p) {
            return std::fabs(p.x - centre.x) < halfSize.x && std::fabs(p.y - centre.y) < halfSize.y &&
                   std::fabs(p.z - centre.z) < halfSize.z;
        };
        followInPlay(car, GLES2ViewType::kCabFront);
        if (HasFatalFailure()) return;
        runAtFullSpeed(car);
        if (HasFatalFailure()) return;
        int eyeInside = 0;
        float nearest = FLT_MAX; // of the eye to the house's box
        bool pictured = false;
        const auto atTheMiddle = [&] {
            return std::hypot(car->getPosition().x - middle.x, car->getPosition().z - middle.z) < 2.0f;
        };
        for (int i = 0; i < 2400 && car->getCurrentTrack() != line[2]; i++) {
            frameShadowedIfPictured(1.0 / 30.0, [&] { return !pictured && atTheMiddle(); });
            ASSERT_FALSE(inHouse(car->getPosition())) << "the house stands clear of the track";
            const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
            if (inHouse(eye)) eyeInside++;
            GLKVector3 gap;
            for (int a = 0; a < 3; a++) gap.v[a] = std::max(0.0f, std::fabs(eye.v[a] - centre.v[a]) - halfSize.v[a]);
            const float distance = GLKVector3Length(gap);
            if (distance < nearest) nearest = distance;
            if (!pictured && atTheMiddle()) {
                readTargetPicture(std::string("FollowCameraCabBesideAHouse_") + c.name);
                pictured = true;
            }
        }
        ASSERT_EQ(car->getCurrentTrack(), line[2]) << "the car ran through the curve";
        ASSERT_LT(nearest, 3.0f) << "the eye came close to the house";
        EXPECT_EQ(eyeInside, 0) << "frames with the cab eye inside the house";
    }
}

// A house moved across the line between the car and the chase or front
// camera's eye, a step each frame: the eye comes in when the house gets in
// the way and goes back out over a few frames when it leaves, so the largest
// one-frame lengthening is a part of the way back.
TEST_F(FollowCameras, AHouseLeavingTheLineLetsTheEyeOutGradually) {
    inEachChaseViewOfTheStandingTrain([&](const ChaseView &) {
        const GLES2RendererCamera camera = renderer()->getCamera();
        const GLKVector3 car = GLKVector3Add(camera.eye, camera.direction);
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        const float full = GLKVector3Distance(eye, car);
        // Half way along the line, a house reaching 2 units either side of
        // it, started 4 units aside and moved across in steps of 0.25.
        const GLKVector3 middle = GLKVector3Lerp(car, eye, 0.5f);
        const GLKVector3 line = GLKVector3Subtract(eye, car);
        const GLKVector3 across = GLKVector3Normalize(GLKVector3CrossProduct(line, GLKVector3Make(0.0f, 1.0f, 0.0f)));
        GameAppStructureNode *house = addHouse(GLKVector3Add(middle, GLKVector3MultiplyScalar(across, -4.0f)), 4.0f);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        const float halfAcross = 0.5f * std::max(size.x, size.z);
        float last = GLKVector3Distance(renderer()->getWorldEyePosition().eye, car);
        float nearest = last;
        float longestStep = 0.0f;
        for (float offset = -4.0f; offset <= 4.0f + halfAcross; offset += 0.25f) {
            {
                GameAppIF::WorldLock lock;
                house->setPosition(GLKVector3Add(centre, GLKVector3MultiplyScalar(across, offset + 4.0f)));
            }
            frameAfter(1.0 / 30.0, true);
            const float now = GLKVector3Distance(renderer()->getWorldEyePosition().eye, car);
            nearest = std::min(nearest, now);
            longestStep = std::max(longestStep, now - last);
            last = now;
        }
        for (int i = 0; i < 30; i++) frameAfter(1.0 / 30.0, true);
        const float back = GLKVector3Distance(renderer()->getWorldEyePosition().eye, car);
        ASSERT_LT(nearest, full - 2.0f) << "the house pulled the eye in";
        EXPECT_NEAR(back, full, 0.01f) << "the eye went back out";
        EXPECT_LT(longestStep, 0.6f * (full - nearest)) << "the eye went out at once";
        removeHouse(house);
    }, true);
}

// A house whose box comes to 3 units from the followed car on the line to
// the chase or front camera's eye: bringing the eye in front of it would put
// the eye in the car; the eye stays outside the car's box.
TEST_F(FollowCameras, AHouseCloseBehindTheCarLeavesTheEyeOutsideTheCar) {
    inEachChaseViewOfTheStandingTrain([&](const ChaseView &c) {
        auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
        ASSERT_NE(car, nullptr);
        const GLES2RendererCamera camera = renderer()->getCamera();
        const GLKVector3 target = GLKVector3Add(camera.eye, camera.direction);
        const GLKVector3 toEye = GLKVector3Normalize(GLKVector3Subtract(renderer()->getWorldEyePosition().eye, target));
        // A house of 4 units: its centre 5 units out, its near side about 3.
        GameAppStructureNode *house = addHouse(GLKVector3Add(target, GLKVector3MultiplyScalar(toEye, 5.0f)), 4.0f);
        for (int i = 0; i < 10; i++) frameAfter(1.0 / 30.0, true);
        GLKVector3 centre, size;
        ASSERT_TRUE(house->getWorldBoundingBox(&centre, &size));
        ASSERT_FALSE(std::fabs(target.x - centre.x) < 0.5f * size.x && std::fabs(target.z - centre.z) < 0.5f * size.z &&
                     std::fabs(target.y - centre.y) < 0.5f * size.y)
            << "the car stands outside the house";
        // The eye in the car's own frame, against the car's half size.
        const GLKVector3 eye = renderer()->getWorldEyePosition().eye;
        const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(car->getOrientation(false)),
                                                            GLKVector3Subtract(eye, car->getPosition()));
        const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
        const bool inCar = std::fabs(local.x) < half.x && std::fabs(local.y) < half.y && std::fabs(local.z) < half.z;
        EXPECT_FALSE(inCar) << "eye at " << local.x << " " << local.y << " " << local.z << " in the car's frame";
        readTargetPicture(std::string("FollowCameraHouseCloseBehind_") + c.name);
        removeHouse(house);
    });
}

// The cab view of the bridge sample rides down into the hill: the eye is
// inside the tunnel's tube at each point of the stretch where the hill's
// surface runs through the tube (the eye above it), and past it (the eye
// below). The centre of the picture and the train are what the tube shows
// without the ground, drawn forward and through the G-buffer.
TEST_F(FollowCameras, FromInsideTheTunnelTheGroundInTheTubeIsNotDrawn) {
    openSampleInPlay("bridge_01");
    if (HasFatalFailure()) return;
    std::vector<GameAppTrackNode *> pieces;
    ASSERT_GT(GameAppTrackNode::collectTracksWithTunnels(pieces), 0u);
    GameAppTrackNode *piece = pieces.front();
    ASSERT_FALSE(piece->getTunnels().empty());
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(world()->getTerrainNode());
    ASSERT_NE(terrain, nullptr);
    GameAppIF::setViewType(GLES2ViewType::kCabFront);
    // Without shadows: the hill's shadow on the tube would differ with the
    // ground hidden.
    const bool forward[11] = {false, false, false, false, false, false, false, false, false, false, false};
    const bool deferred[11] = {false, false, false, true, false, true, true, false, true, false, false};
    struct Case {
        const char *name;
        float eyeX; // the first frame with the eye at or past it
        bool eyeAboveGround;
    };
    const Case cases[] = {{"at the mouth", -6.6f, true},
                          {"a quarter in", -7.4f, true},
                          {"half way", -8.2f, true},
                          {"where the ground reaches the eye", -9.0f, true},
                          {"under the hill", -10.0f, false}};
    // The middle third of the picture each way.
    auto changedInTheMiddle = [&](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        size_t changed = 0;
        for (int y = _viewHeight / 3; y < _viewHeight * 2 / 3; y++) {
            const size_t row = (size_t)y * (size_t)_viewWidth * 4;
            changed += changedPixels(std::vector<uint8_t>(&a[row + (size_t)_viewWidth / 3 * 4], &a[row + (size_t)_viewWidth * 2 / 3 * 4]),
                                     std::vector<uint8_t>(&b[row + (size_t)_viewWidth / 3 * 4], &b[row + (size_t)_viewWidth * 2 / 3 * 4]));
        }
        return changed;
    };
    const size_t middle = (size_t)(_viewWidth / 3) * (size_t)(_viewHeight / 3);
    int frames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameAppIF::appSetTrainsActive(true);
        GameAppIF::appSetRenderFlags(forward, 11);
        // The camera follows the car on the frames drawn.
        while (frames < 1800 && renderer()->getCamera().eye.x > c.eyeX) {
            frameAfter(1.0 / 30.0, true);
            frames++;
        }
        GameAppIF::appSetTrainsActive(false);
        frameAfter(1.0 / 30.0, true);
        const GLKVector3 eye = renderer()->getCamera().eye;
        ASSERT_LE(eye.x, c.eyeX) << "the train reached the tunnel";
        ASSERT_GT(eye.x, c.eyeX - 1.0f);
        float ground = 0.0f;
        ASSERT_TRUE(GameAppVTFTerrainNode::getTerrainHeightAt(terrain, &ground, eye.x, eye.z));
        ASSERT_EQ(eye.y > ground, c.eyeAboveGround) << "eye " << eye.y << " ground " << ground;
        auto *car = dynamic_cast<GameAppTrainNode *>(GLES2Node::getCameraTargetNode());
        ASSERT_NE(car, nullptr);
        // The locomotive's chimney, ahead of the cab.
        const GLKQuaternion q = car->getOrientation(false);
        const GLKVector3 chimney = GLKVector3Add(
            car->getPosition(), GLKVector3Add(GLKQuaternionRotateVector3(q, GLKVector3Make(2.5f, 0.0f, 0.0f)),
                                              GLKQuaternionRotateVector3(q, GLKVector3Make(0.0f, 1.2f, 0.0f))));
        const GLKVector2 train = drawnAt(chimney);
        ASSERT_TRUE(train.x >= 0 && train.y >= 0 && train.x < (float)_viewWidth && train.y < (float)_viewHeight)
            << "the car is in the picture";
        const size_t trainPixel = ((size_t)train.y * (size_t)_viewWidth + (size_t)train.x) * 4;
        const std::string picture = std::string("CabInTheTunnel") + std::to_string(&c - cases);
        for (const auto *flags : {&forward, &deferred}) {
            const char *path = flags == &forward ? "Forward" : "Deferred";
            SCOPED_TRACE(path);
            GameAppIF::appSetRenderFlags(*flags, 11);
            for (int i = 0; i < 3; i++) frameAfter(0.0, true);
            const std::vector<uint8_t> shown = readTargetPicture(picture + path);
            terrain->setVisible(false);
            for (int i = 0; i < 3; i++) frameAfter(0.0, true);
            const std::vector<uint8_t> hidden = readTargetPicture(picture + path + "NoGround");
            terrain->setVisible(true);
            EXPECT_LE(changedInTheMiddle(shown, hidden) * 200, middle) << "no ground in the middle of the tube";
            EXPECT_EQ(changedPixels(std::vector<uint8_t>(&shown[trainPixel], &shown[trainPixel + 4]),
                                    std::vector<uint8_t>(&hidden[trainPixel], &hidden[trainPixel + 4])),
                      0u)
                << "the train shows";
        }
    }
}

} // namespace
} // namespace sample_layouts_gl_test
