// Solids drawn by GL with back faces culled: what shows must be the side that
// faces the viewer, so its normals point toward the viewer (+z). With front
// faces culled instead, only the far side, facing away, may show.
#include "support/GLTestFixture.h"
#include "support/GLTestProgram.h"

#include "geometry/CGLESCapsule.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCylinder.h"
#include "geometry/CGLESFrustum.h"
#include "geometry/CGLESGeometryFrame.h"
#include "geometry/CGLESPolyhedron.h"
#include "geometry/CGLESPrism.h"
#include "geometry/CGLESPyramid.h"
#include "geometry/CGLESSphere.h"
#include "core/CGLESVertexBufferManager.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

class SolidsGLTest : public GLTest {
protected:
    // The test never deletes the shapes it makes, so they are destroyed here, then the vertex
    // buffers. The base teardown comes last, so that this cleanup still runs with the GL fixture
    // in place.
    void TearDown() override {
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        GLTest::TearDown();
    }

    // Red shows the normal's z (0.5 for a normal across the view).
    static GLuint normalProgram() {
        // There is no projection: positions are only scaled by 0.4, so a shape reaching 1.5 from
        // the centre ends at 0.6 and stays inside the view. Blue is written as 0, which is how
        // covered pixels are told from the clear colour.
        return BuildTestProgram("#version 150\nin vec3 a_position; in vec3 a_normal; out float facing;\n"
                                "void main() { facing = a_normal.z; gl_Position = vec4(a_position * 0.4, 1.0); }\n",
                                "#version 150\nin float facing; out vec4 colour;\n"
                                "void main() { colour = vec4(facing * 0.5 + 0.5, 0.0, 0.0, 1.0); }\n",
                                {{0, "a_position"}, {1, "a_normal"}});
    }

    // Pixel counts of one drawing. A pixel whose normal lies nearly across the view is covered but
    // counts for neither direction.
    struct Coverage {
        int covered = 0;
        int facingViewer = 0; // red clearly above the middle
        int facingAway = 0;   // red clearly below the middle
    };

    // Draws the shape alone on a blue target with one side culled, then sorts the pixels by their
    // red value. Winding is set explicitly to counter-clockwise, and culling is switched off again
    // before returning. The picture stays in the target for the caller to read.
    static Coverage drawCulled(CGLESGeometry *g, GLenum culled) {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(culled);
        g->draw();
        glDisable(GL_CULL_FACE);
        Coverage c;
        const std::vector<uint8_t> pixels = readPixels(0, 0, kSide, kSide);
        // Four bytes per pixel. Adding 3 to i, rather than subtracting it from the size, keeps the
        // unsigned comparison right for an empty result.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            if (pixels[i + 2] != 0) continue; // clear colour: not covered
            c.covered++;
            // Red is z * 0.5 + 0.5, so a normal across the view gives about 128. Above 155 means z
            // over roughly 0.2, below 100 means z under roughly -0.2.
            if (pixels[i] > 155) c.facingViewer++;
            if (pixels[i] < 100) c.facingAway++;
        }
        return c;
    }

    static constexpr int kSide = 24;
};

} // namespace

TEST_F(SolidsGLTest, VisibleSidesFaceTheViewer) {
    const GLKVector2 one = GLKVector2Make(1, 1);
    int serial = 0;
    // Every call takes the next number, so no two shapes in this test share a name.
    auto name = [&serial] { return "gl_solid_" + std::to_string(serial++); };
    struct Case {
        std::string what;
        std::function<CGLESGeometry *()> make;
    };
    std::vector<Case> cases = {
        {"sphere", [&] { return new CGLESSphere(name(), 16, false, 1, 0, one); }},
        {"capsule", [&] { return new CGLESCapsule(name(), 16, false, 0.8f, 2.5f, one); }},
        {"cylinder y", [&] { return new CGLESCylinder(name(), 12, false, 0, false, 1, 2, 1, one, false); }},
        {"cylinder x", [&] { return new CGLESCylinder(name(), 12, false, 1, false, 1, 2, 1, one, false); }},
        {"cylinder z", [&] { return new CGLESCylinder(name(), 12, false, 2, false, 1, 2, 1, one, false); }},
        {"half cylinder", [&] { return new CGLESCylinder(name(), 12, false, 0, true, 1, 2, 1, one, false); }},
        {"prism", [&] { return new CGLESPrism(name(), 5, false, 0, 1, 2, one); }},
        {"frustum", [&] { return new CGLESFrustum(name(), 12, false, 0, false, 1, 2, 0.5f, one); }},
        {"cone", [&] { return new CGLESCone(name(), 16, false, 0, 1, 2, one); }},
        {"pyramid", [&] { return new CGLESPyramid(name(), 4, false, 1, 2, one); }},
    };
    for (int type = 1; type <= 9; type++) {
        // The type is captured by value, because the loop variable is gone by the time the factory
        // runs.
        cases.push_back({"polyhedron " + std::to_string(type),
                         [&, type] { return new CGLESPolyhedron(name(), type, false, 1.5f, one); }});
    }
    cases.push_back({"frame tube", [&] {
                         // Unlike the other shapes, the frame gets its content after construction:
                         // the tube is added first, and only then is the vertex buffer created
                         // from it.
                         auto *frame = new CGLESGeometryFrame(name(), 8, true, nullptr, false, 0.5f, one,
                                                              GLKVector2Make(0, 0), GLKVector2Make(0, 0));
                         frame->addFrameTubes(
                             {GLKVector3Make(-1.5f, 0, 0), GLKVector3Make(0, 0.5f, 0), GLKVector3Make(1.5f, 0, 0)});
                         frame->createVertexBuffer(frame->getName());
                         return frame;
                     }});

    GLTestTarget target(kSide, kSide);
    ASSERT_TRUE(target.isComplete());
    GLuint program = normalProgram();
    glUseProgram(program);
    for (const Case &c : cases) {
        CGLESGeometry *g = c.make();
        ASSERT_NE(g->getVertexBuffer(), nullptr) << c.what;
        // A buffer kept only on the CPU side would draw nothing, so a real GL buffer is required
        // before any pixels are judged.
        ASSERT_TRUE(g->getVertexBuffer()->isValidVBO()) << c.what;
        const Coverage front = drawCulled(g, GL_BACK);
        EXPECT_GT(front.covered, 20) << c.what;
        EXPECT_EQ(front.facingAway, 0) << c.what;
        // More than half must clearly face the viewer, not all, since the sides of a round shape
        // turn edge-on near its outline.
        EXPECT_GT(front.facingViewer, front.covered / 2) << c.what;
        const Coverage back = drawCulled(g, GL_FRONT);
        EXPECT_EQ(back.facingViewer, 0) << c.what;
        // The target still holds the second drawing. Blue 0 at the centre means the far side
        // covers it, so the solid has no hole there.
        const std::vector<uint8_t> centre = target.pixel(kSide / 2, kSide / 2);
        EXPECT_EQ(centre[2], 0) << c.what << ": the far side shows through the middle";
    }
    glUseProgram(0);
    glDeleteProgram(program);
}
