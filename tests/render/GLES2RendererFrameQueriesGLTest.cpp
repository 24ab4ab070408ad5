// A renderer frame asks GL nothing but the caller's frame-buffer binding and
// viewport, read once as it starts, whatever passes it runs; and it still
// draws the same picture.
#include "render/RendererTestScene.h"

#include "core/GLES2Capability.h"
#include "support/GLQueryCounter.h"

#include <gtest/gtest.h>


using namespace renderertest;

namespace {

class GLES2RendererFrameQueriesGLTest : public GLTest {
protected:
    // The geometry is destroyed before the purge, so that the vertex buffers it gives up are
    // purged too, and both happen before the base fixture ends.
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }
};

} // namespace

TEST_F(GLES2RendererFrameQueriesGLTest, AFrameReadsOnlyTheCallersBindingOnce) {
    struct Case {
        const char *name;
        int flags;
        bool editMode;
    };
    const Case cases[] = {
        {"forward with shadows", 1 << 0, false},
        {"every deferred pass", 1 << 0 | 1 << 3 | 1 << 4 | 1 << 5 | 1 << 6 | 1 << 7 | 1 << 8 | 1 << 10, false},
        {"edit mode", 1 << 0, true},
    };
    for (const Case &c : cases) {
        GLTestTarget target(kSize, kSize);
        TestWorld world;
        setUpRedBoxWorld(world);
        GLES2Renderer renderer;
        renderer.setBackgroundColor(0, 0, 1, 1);
        renderer.setDisplayQuality(2);
        renderer.setEditMode(c.editMode);
        renderer.setRenderFlags(c.flags);
        ASSERT_TRUE(renderer.setupGL(kSize, kSize)) << c.name;
        // The first frames make the frame buffers and programs.
        for (int i = 0; i < 2; i++) drawFrame(renderer, world, target);

        // The frame draws into whatever frame buffer is bound, so the target is bound before the
        // update and again before the draw, in case the update changed the binding.
        target.bind();
        renderer.updateGL(&world, kSize, kSize);
        target.bind();
        size_t queries = 0;
        std::string described;
        {
            // The counter lives only around drawGL; the update before it and the pixel read after
            // it stay out of the count.
            GLQueryCounter counter;
            renderer.drawGL(&world);
            queries = counter.count();
            described = counter.describe();
            for (const GLQueryCounter::Query &query : counter.queries()) {
                EXPECT_STREQ(query.entryPoint, "glGetIntegerv") << c.name;
            }
        }
        // Two reads are allowed, one for the binding and one for the viewport. The count is the
        // same for each set of flags, so a pass that asks GL something raises it above 2.
        EXPECT_EQ(queries, 2u) << c.name << "\n" << described;
        target.bind();
        // Checks that the box was really drawn, since a frame that did nothing would also ask GL
        // very little.
        const std::vector<uint8_t> middle = target.pixel(kSize / 2, kSize / 2);
        EXPECT_TRUE(isRed({middle[0], middle[1], middle[2]})) << c.name << " the box in the shown picture";
    }
}
