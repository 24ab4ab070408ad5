// A house or tree at the edge of the play view: whatever part of it is in
// the picture is drawn, also when the rest of it stands outside the picture.
// Such models have their origin at their base, where they stand.
#include "game/GameFacadeFixture.h"

#include "physics/BPModelBody.h"
#include "support/ColladaFixtures.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace model_edge_cull_gl_test {

using namespace gamefacadetest;

namespace {

class ModelAtTheEdge : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        ASSERT_TRUE(GameAppIF::appNewDocument(true));
        settle();
        // A steep view of the ground near the middle.
        GLES2RendererCamera camera = renderer()->getCamera();
        camera.eye = GLKVector3Make(0, 50, 30);
        camera.direction = GLKVector3Normalize(GLKVector3Make(0, -50, -40));
        camera.up = GLKVector3Make(0, 1, 0);
        renderer()->setCamera(camera);
        frameAfter(1.0 / 30.0, true);
    }
    void TearDown() override {
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GameFacadeTest::TearDown();
    }

    // Red pixels (the model's own colour) in rows [top, bottom) of a picture
    // drawn now.
    int redPixels(const std::string &name, int top, int bottom) {
        for (int i = 0; i < 3; i++) frameAfter(1.0 / 30.0, true);
        const std::vector<uint8_t> rgba = readTargetPicture(name);
        int red = 0;
        for (int y = top; y < bottom; y++) {
            for (int x = 0; x < _viewWidth; x++) {
                const uint8_t *p = &rgba[((size_t)y * _viewWidth + x) * 4];
                if (p[0] > 40 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) red++;
            }
        }
        return red;
    }

    ScratchFolder _scratch;
};

} // namespace

TEST_F(ModelAtTheEdge, ATallModelPartlyInThePictureIsDrawn) {
    struct Case {
        const char *name;
        float row;  // where the edge of the base nearer the picture is drawn
        float step; // along z, from the middle of the view towards that row
        int top, bottom;
    };
    // At the top its base shows and the rest rises out of the picture; at
    // the bottom its base lies below the picture and its upper part shows.
    const Case cases[] = {
        {"ModelBaseAtTheTopEdge", 4.0f, -0.25f, 0, 6},
        {"ModelTopAtTheBottomEdge", (float)kHeight + 8.0f, 0.25f, kHeight - 20, kHeight},
    };
    const std::string tall = _scratch.write("tall.dae", ColladaFixtures::box(12, 40, 2));
    auto inPicture = [](float row) { return row >= 0.0f && row < (float)kHeight; };
    for (const Case &c : cases) {
        float z = 0.0f;
        while (std::fabs(z) < 1000.0f && (drawnAt(GLKVector3Make(0, 0, z)).y - c.row) * c.step < 0.0f) z += c.step;
        ASSERT_LT(std::fabs(z), 1000.0f) << c.name << ": the edge of the view shows ground";
        ASSERT_NE(inPicture(drawnAt(GLKVector3Make(0, 0, z)).y), inPicture(drawnAt(GLKVector3Make(0, 40, z)).y))
            << c.name << ": the picture shows part of the box's height";
        // The box stands beyond that line on the ground, 2 deep, 40 high.
        auto *model = new BPModelBody(tall.c_str(), 2, GLKVector3Make(0, 0, z + (c.step < 0 ? -1 : 1)),
                                      GLKVector3Make(0, 0, 0), 0.0f);
        {
            GameAppIF::WorldLock lock;
            world()->addNode(model);
        }
        settle();
        EXPECT_GT(redPixels(c.name, c.top, c.bottom), 20) << c.name;
        {
            GameAppIF::WorldLock lock;
            world()->deleteNode(model);
        }
        settle();
    }
}

} // namespace model_edge_cull_gl_test
