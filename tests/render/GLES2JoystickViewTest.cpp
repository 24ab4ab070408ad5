/*
 * Drives a joystick view with touches and key states and checks the stick, its angle and
 * magnitude, and the world direction made from it. Input comes first, then updateGL with the
 * fixture's renderer, then the getters. The stick is measured in view widths from the centre with
 * y up, so its circle has radius 0.5 and magnitude is the length over that radius.
 */
#include "render/GLES2JoystickView.h"
#include "render/GLES2Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

// A renderer whose camera looks along a chosen direction.
class CameraRenderer : public GLES2Renderer {
public:
    GLES2RendererCameraPosition getWorldEyePosition() const override {
        GLES2RendererCameraPosition position{};
        position.direction = direction;
        return position;
    }
    GLKVector3 direction = {{0.0f, 0.0f, -1.0f}};
};

class GLES2JoystickViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        GLKVector2 size = xy(100, 100);
        _view = GLES2Object::create<GLES2JoystickView>(1, static_cast<const char *>(nullptr), &size, 0, 0, xy(640, 480),
                                                       xy(10, 10), xy(0, 0), GLKVector4Make(0, 0, 0.5f, 1),
                                                       GLKVector4Make(0.5f, 0, 1, 1), xy(40, 40));
        _view->setAlignment(0, 0); // the rectangle is (10, 10, 110, 110)
    }
    void TearDown() override { delete _view; }

    // Presses the centre, then holds the stick at a view-relative offset
    // (y up) for one update.
    void hold(float x, float y) {
        // One press serves repeated calls, so the table tests move a stick that is still held. A
        // failed ASSERT leaves only this helper, not the test that called it.
        if (!_view->isPressed()) {
            ASSERT_TRUE(_view->touchesBegan({xy(60, 60)}, xy(640, 480), nullptr));
        }
        // Touch y grows downwards, so y is subtracted: hold(0.2f, 0.1f) touches (80, 50).
        _view->touchesMoved({xy(60 + x * 100, 60 - y * 100)}, xy(640, 480), nullptr);
        _view->updateGL(&_renderer, 0.016);
    }

    GLES2JoystickView *_view = nullptr;
    CameraRenderer _renderer;
};

TEST_F(GLES2JoystickViewTest, TakesOnlyTouchesInsideTheCircle) {
    // This point is inside the rectangle but 0.49 widths off centre on both axes, about 0.69 in
    // all, which is past the radius of 0.5.
    EXPECT_FALSE(_view->touchesBegan({xy(109, 11)}, xy(640, 480), nullptr)) << "top-right corner";
    EXPECT_TRUE(_view->touchesBegan({xy(90, 60)}, xy(640, 480), nullptr)) << "0.3 widths right of the centre";
}

TEST_F(GLES2JoystickViewTest, StickStaysInsideTheCircle) {
    GLKVector2 direction;
    float angle = 0, magnitude = 0;
    EXPECT_FALSE(_view->getStickState(&direction, &angle, &magnitude)) << "not pressed";
    // The touch lands at x = 560, five widths out, and is held to the rim: length 0.5, magnitude
    // 1.
    hold(5.0f, 0.0f);
    EXPECT_NEAR(GLKVector2Length(_view->getStick()), 0.5f, 1e-5);
    ASSERT_TRUE(_view->getStickState(&direction, &angle, &magnitude));
    EXPECT_NEAR(magnitude, 1.0f, 1e-5);
    EXPECT_NEAR(direction.x, 1.0f, 1e-5);
}

TEST_F(GLES2JoystickViewTest, AngleIsMeasuredFromUpPositiveToTheRight) {
    struct Case {
        float x, y, angle;
    } cases[] = {{0, 0.3f, 0}, {0.3f, 0, (float)M_PI / 2}, {-0.3f, 0, -(float)M_PI / 2}};
    for (const Case &c : cases) {
        hold(c.x, c.y);
        float angle = 99;
        ASSERT_TRUE(_view->getStickState(nullptr, &angle, nullptr));
        EXPECT_NEAR(angle, c.angle, 1e-4) << c.x << "," << c.y;
    }
    // Straight down is where the angle wraps, so pi and minus pi are equally right and only the
    // size is compared.
    hold(0, -0.3f);
    float angle = 0;
    ASSERT_TRUE(_view->getStickState(nullptr, &angle, nullptr));
    EXPECT_NEAR(std::fabs(angle), (float)M_PI, 1e-4) << "down";
}

TEST_F(GLES2JoystickViewTest, CentreGivesZeroesWithoutNaN) {
    hold(0, 0);
    // The outputs start at 9 so that one left unwritten fails. A held but centred stick still
    // returns true, though it has no length to normalise by.
    GLKVector2 direction = xy(9, 9);
    float angle = 9, magnitude = 9;
    ASSERT_TRUE(_view->getStickState(&direction, &angle, &magnitude));
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 0.0f);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(magnitude, 0.0f);
    GLKVector3 world = GLKVector3Make(9, 9, 9);
    ASSERT_TRUE(_view->getWorldDirection(&world));
    EXPECT_EQ(GLKVector3Length(world), 0.0f);
}

TEST_F(GLES2JoystickViewTest, WorldDirectionFollowsTheCameraHeading) {
    struct Case {
        GLKVector3 camera;
        float x, y;
        GLKVector3 expected;
    } cases[] = {
        {{{0, 0, -1}}, 0, 0.5f, {{0, 0, -1}}},    {{{0, 0, -1}}, 0.5f, 0, {{1, 0, 0}}},
        {{{1, 0, 0}}, 0, 0.5f, {{1, 0, 0}}},      {{{1, 0, 0}}, 0.5f, 0, {{0, 0, 1}}},
        {{{2, -5, 0}}, 0, 0.25f, {{0.5f, 0, 0}}}, // tilted camera, half stick
    };
    for (const Case &c : cases) {
        // Set before hold, since getWorldDirection takes no renderer and the heading reaches the
        // view through updateGL. The tilted camera (2, -5, 0) flattens to the heading (1, 0, 0),
        // and a stick of 0.25 is half the radius, giving (0.5, 0, 0).
        _renderer.direction = c.camera;
        hold(c.x, c.y);
        GLKVector3 world;
        ASSERT_TRUE(_view->getWorldDirection(&world));
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(world.v[k], c.expected.v[k], 1e-4)
                << "camera " << c.camera.x << "," << c.camera.z << " stick " << c.x << "," << c.y << " axis " << k;
        }
    }
}

TEST_F(GLES2JoystickViewTest, ReleaseReturnsTheStickAtTheNextUpdate) {
    hold(0.2f, 0.1f);
    ASSERT_TRUE(_view->touchesEnded({xy(80, 50)}, xy(640, 480), nullptr));
    _view->updateGL(&_renderer, 0.016);
    EXPECT_EQ(_view->getStick().x, 0.0f);
    EXPECT_EQ(_view->getStick().y, 0.0f);
    EXPECT_FALSE(_view->getStickState(nullptr, nullptr, nullptr));
}

TEST_F(GLES2JoystickViewTest, KeyControlMovesTheStickAndReportsPhases) {
    std::vector<int> phases;
    _view->setTouchCallback([&phases](int phase, GLES2View *) { phases.push_back(phase); });
    _view->setKeyControlEnabled(true);
    int32_t keys[GLES2Renderer::kKeyCount] = {};
    keys[0] = 1;
    _renderer.setKeyState(keys);
    // One update moves the stick by 0.25, so two already reach the rim at 0.5; the 400 further
    // updates show that it stays there.
    const float step = 100 * 0.0025f;
    _view->updateGL(&_renderer, 0.016);
    _view->updateGL(&_renderer, 0.016);
    EXPECT_NEAR(_view->getStick().y, 2 * step, 1e-5);
    EXPECT_TRUE(_view->getStickState(nullptr, nullptr, nullptr));
    for (int i = 0; i < 400; i++) {
        _view->updateGL(&_renderer, 0.016);
    }
    EXPECT_NEAR(_view->getStick().y, 0.5f, 1e-5) << "up to the circle";
    // Key 0 pushes up and key 1 down; held together they cancel, and the stick keeps its place
    // instead of springing back.
    keys[1] = 1;
    _renderer.setKeyState(keys);
    _view->updateGL(&_renderer, 0.016);
    EXPECT_NEAR(_view->getStick().y, 0.5f, 1e-5) << "up and down together";
    std::fill(keys, keys + GLES2Renderer::kKeyCount, 0);
    _renderer.setKeyState(keys);
    _view->updateGL(&_renderer, 0.016);
    EXPECT_FALSE(_view->isKeyControlActive());
    EXPECT_EQ(_view->getStick().y, 0.0f);
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases.front(), 1);
    EXPECT_EQ(phases.back(), 3);
    // Phase 1 opens the key press and 3 closes it; a second start or an early end between them
    // fails here.
    for (size_t i = 1; i + 1 < phases.size(); i++) {
        EXPECT_EQ(phases[i], 2) << i;
    }
}

} // namespace
