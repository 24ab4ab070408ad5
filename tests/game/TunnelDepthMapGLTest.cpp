// A tunnel goes into the light's depth map with its faces turned towards the
// light only: the faces turned away lie behind those, so the depth map is the
// one both sides give, for about half the shaded pixels.
#include "game/GameAppBPWorld.h"
#include "game/GameAppTrackNode.h"
#include "game/GameAppTrackNodeAccessory.h"

#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESGeometry.h"
#include "railway/BPRailwayPathPipe.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestFixture.h"
#include "support/TestPicture.h"

#include <memory>
#include <string>
#include <vector>

namespace tunnel_depth_map_gl_test {

namespace {

constexpr int kSide = 256;
constexpr int kShadowDepthProgram = 4;

struct Drawn {
    GLuint64 invocations = 0;
    std::vector<uint8_t> rgba; // bottom row first
    std::vector<float> depth;  // the depth buffer, bottom row first
};

class TunnelDepthMap : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        BPRailwayPathPipe::getParameters(_saved);
        BPRailwayPathPipe::setParameterType(0);
        _target = std::make_unique<GLTestTarget>(kSide, kSide);
        _renderer = std::make_unique<GLES2Renderer>();
        ASSERT_TRUE(_renderer->setupGL(kSide, kSide));
        _world = std::make_unique<GameAppBPWorld>();
        _world->initialize();
        _world->setupDefaultLight();
    }
    void TearDown() override {
        _world.reset();
        _target.reset();
        _renderer.reset();
        GLModelCache::destroyAllModels();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        CGLESTextureManager::DeleteAllTextures();
        BPRailwayPathPipe::setParameters(_saved);
        GLTest::TearDown();
    }

    // The tube seen by a light at `eye`, drawn with the depth map's program
    // and its culling (the faces towards the light culled) over a white
    // picture: by the tunnel itself, or, for the reference, its buffer with
    // both sides.
    Drawn drawDepth(GameAppTrackNode *piece, GLKVector3 eye, bool bothSides) {
        GameAppTrackNode::GameAppTrackTunnel *tunnel = piece->getTunnels().front();
        CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(tunnel->getVertexBufferName(0));
        EXPECT_NE(buffer, nullptr);
        GLES2 *gl = GLES2::getInstance();
        _target->bind();
        glViewport(0, 0, kSide, kSide);
        glClearColor(1, 1, 1, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        EXPECT_TRUE(gl->useShader(GLES2ShaderManager::GetShader(kShadowDepthProgram)));
        EXPECT_TRUE(gl->isShadowDepthShaderCurrent());
        gl->setProjectionMatrix(GLKMatrix4MakePerspective(1.0f, 1.0f, 1.0f, 200.0f));
        gl->setViewMatrix(GLKMatrix4MakeLookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0));
        gl->loadIdentity(GLES2::MatrixModel);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
        if (bothSides) {
            gl->glDisable(GL_CULL_FACE);
            gl->pushMatrix();
            gl->multMatrix(piece->getModelMatrix());
            if (buffer != nullptr) buffer->draw(4);
            gl->popMatrix();
            gl->glEnable(GL_CULL_FACE);
        } else {
            tunnel->draw(_renderer.get(), 0);
        }
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        Drawn drawn;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &drawn.invocations);
        glDeleteQueries(1, &query);
        glCullFace(GL_BACK);
        drawn.rgba = readPixels(0, 0, kSide, kSide);
        drawn.depth.resize((size_t)kSide * kSide);
        glReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, drawn.depth.data());
        return drawn;
    }

    BPRailwayParam _saved;
    std::unique_ptr<GLES2Renderer> _renderer;
    std::unique_ptr<GLTestTarget> _target;
    std::unique_ptr<GameAppBPWorld> _world;
};

} // namespace

TEST_F(TunnelDepthMap, TheTubeCastsTheDepthOfBothSidesWithTheFacesTowardsTheLightOnly) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
        GTEST_SKIP() << "no pipeline statistics to count shaded pixels with";
    }
    // A kept tunnel over the whole of a straight piece on open ground.
    auto *piece = GameAppTrackNode::createLineTrackNode(GLKVector3Make(-15, 0.375f, 0), GLKVector3Make(15, 0.375f, 0));
    _world->addNode(piece);
    for (int i = 0; i < 2; i++) _world->update(_renderer.get(), 1.0f / 60.0f);
    piece->setTunnelType(1);
    ASSERT_EQ(1, piece->getTunnelCount());
    GameAppTrackNode::GameAppTrackTunnel *tunnel = piece->getTunnels().front();
    // The first frame sets up the programs and builds the tube's buffers.
    _target->bind();
    _renderer->updateGL(_world.get(), kSide, kSide);
    _renderer->drawGL(_world.get());
    ASSERT_TRUE(tunnel->isBuilt());
    // The brick picture's smaller levels are made by drawing, on its first
    // use: not counted below.
    drawDepth(piece, GLKVector3Make(0, 40, 0), false);

    struct Case {
        const char *name;
        GLKVector3 eye;
    };
    // The light high over the roof, low beside it, and low along the tube
    // shining in at a mouth.
    const Case cases[] = {
        {"High", GLKVector3Make(8, 45, 20)},
        {"LowSide", GLKVector3Make(5, 12, 40)},
        {"LowIntoTheMouth", GLKVector3Make(45, 10, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn both = drawDepth(piece, c.eye, true);
        const Drawn drawn = drawDepth(piece, c.eye, false);
        WriteTestPicture(std::string("TunnelDepthMap") + c.name + "BothSides.png", both.rgba, kSide, kSide);
        WriteTestPicture(std::string("TunnelDepthMap") + c.name + ".png", drawn.rgba, kSide, kSide);
        int covered = 0, differ = 0;
        for (size_t i = 0; i < both.depth.size(); i++) {
            covered += both.depth[i] < 1.0f ? 1 : 0;
            differ += both.depth[i] != drawn.depth[i] ? 1 : 0;
        }
        EXPECT_GT(covered, kSide * kSide / 20);
        EXPECT_EQ(differ, 0) << "the depth differs from both sides' at " << differ << " of " << covered << " pixels";
        EXPECT_EQ(both.rgba, drawn.rgba);
        EXPECT_GT(drawn.invocations, 0u);
        EXPECT_LT(drawn.invocations * 10, both.invocations * 7) << drawn.invocations << " of " << both.invocations;
    }
}

} // namespace tunnel_depth_map_gl_test
