/*
 * Reads the joystick's vertices back from its buffer to check that the drawn knob follows a touch.
 * A 40 by 40 view is queued on the overlay manager, its buffer is fetched, and each touch change
 * is followed by updateGL before the knob's range is averaged into a centre. Positions are in view
 * widths from the view's centre, y up.
 */
#include "core/CGLESVertexBuffer.h"
#include "render/GLES2JoystickView.h"
#include "render/OverlayGLTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

GLKVector2 xy(float x, float y) { return GLKVector2Make(x, y); }

class GLES2JoystickViewGLTest : public OverlayGLTest {
protected:
    // The knob's centre from its six vertices.
    static GLKVector2 knobCentre(CGLESVertexBuffer *buffer) {
        int mode = 0;
        int64_t first = 0, count = 0;
        EXPECT_TRUE(buffer->getRangeInfo(GLES2JoystickView::kKnobRange, &mode, &first, &count));
        int64_t total = 0;
        auto *v = static_cast<CGLESVertexBuffer::Vertex *>(buffer->getVertexBufferMem(&total, nullptr));
        GLKVector2 sum = xy(0, 0);
        for (int64_t i = first; i < first + count; i++) {
            sum = GLKVector2Add(sum, xy(v[i].position[0], v[i].position[1]));
        }
        // For a quad drawn as two triangles, the corners on the shared diagonal count twice, but
        // they lie opposite each other, so the plain mean is still the centre.
        return GLKVector2DivideScalar(sum, (float)count);
    }
};

TEST_F(GLES2JoystickViewGLTest, BaseAndKnobLiveInTheirOwnBufferAndTheKnobFollowsTheStick) {
    GLKVector2 size = xy(40, 40);
    auto *view = GLES2Object::create<GLES2JoystickView>(
        1, static_cast<const char *>(nullptr), &size, 0, 0, xy(kSize, kSize), xy(0, 0), xy(0, 0),
        GLKVector4Make(0, 0, 0.5f, 1), GLKVector4Make(0.5f, 0, 1, 1), xy(16, 16));
    view->setAlignment(0, 0); // (0, 0, 40, 40)
    _manager->addAddViewQueue(view);
    EXPECT_EQ(view->getVertexBuffer(), nullptr) << "made on the first call";
    CGLESVertexBuffer *buffer = view->getVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    for (const char *range : {GLES2JoystickView::kBaseRange, GLES2JoystickView::kKnobRange}) {
        int mode = 0;
        int64_t first = 0, count = 0;
        ASSERT_TRUE(buffer->getRangeInfo(range, &mode, &first, &count)) << range;
        EXPECT_EQ(count, 6) << range;
    }

    // The press is at the view's centre. The move to (28, 16) goes 8 right and 4 up, and 8 / 40
    // and 4 / 40 give 0.2 and 0.1.
    ASSERT_TRUE(view->touchesBegan({xy(20, 20)}, xy(kSize, kSize), nullptr));
    view->touchesMoved({xy(28, 16)}, xy(kSize, kSize), nullptr); // (0.2, 0.1) view-relative
    view->updateGL(_renderer.get(), 0.016);
    GLKVector2 moved = knobCentre(buffer);
    EXPECT_NEAR(moved.x, 0.2f, 1e-5);
    EXPECT_NEAR(moved.y, 0.1f, 1e-5);

    ASSERT_TRUE(view->touchesEnded({xy(28, 16)}, xy(kSize, kSize), nullptr));
    view->updateGL(_renderer.get(), 0.016);
    GLKVector2 back = knobCentre(buffer);
    EXPECT_NEAR(back.x, 0.0f, 1e-6);
    EXPECT_NEAR(back.y, 0.0f, 1e-6);
    EXPECT_EQ(view->getStick().x, 0.0f);
    EXPECT_EQ(view->getStick().y, 0.0f);
}

} // namespace
