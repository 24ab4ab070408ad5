// The lit colour of the engine's lit programs, read back from a quad lit
// head-on by one directional light of known colours: the base colour (the
// current colour, with the texture) takes the light's ambient and diffuse
// terms once, and the material adds only its highlight and emission. A node's
// material reaches the base as the current colour, so a near-white material
// stays below white and a mid-grey texture keeps its grey.
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "support/GLTestFixture.h"
#include "support/GLTestQuad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLitView = 16;

struct LitCase {
    const char *name;
    float colour;          // current colour, grey level (a node's material diffuse)
    float materialDiffuse; // the material's own diffuse member
    int texel;             // grey texel on unit 0, or -1 for no texture
    float lightDiffuse;
    float lightAmbient;
    float lightSpecular;
    float materialSpecular;
    float emission; // the material's emission, enabled when above 0
    int expected;   // the lit grey level
};

// base * (ambient + diffuse) + specular + emission, with the light head-on.
const LitCase kLitCases[] = {
    // The toy block's old look: 0.9 + 0.81 clipped to white.
    {"near-white material", 0.9f, 0.9f, -1, 0.9f, 0.1f, 0, 0, 0, 230},
    // A block face: white colour and material over a mid-grey texel.
    {"mid-grey texture under a white material", 1.0f, 1.0f, 128, 0.9f, 0.1f, 0, 0, 0, 128},
    {"mid-grey material under a half light", 0.5f, 0.5f, -1, 0.5f, 0.1f, 0, 0, 0, 77},
    {"default material (models): the colour alone", 0.6f, 0.0f, -1, 0.5f, 0.1f, 0, 0, 0, 92},
    {"highlight added on top", 0.5f, 0.5f, -1, 0.5f, 0.1f, 1.0f, 0.25f, 0, 140},
    {"emission added on top", 0.5f, 0.5f, -1, 0.5f, 0.1f, 0, 0, 0.2f, 128},
};

class LitMaterialGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (HasFatalFailure()) return;
        _gl2 = GLES2::getInstance();
        _quad = std::make_unique<GLTestQuad>();
        glGenTextures(1, &_texture);
    }
    void TearDown() override {
        glDeleteTextures(1, &_texture);
        _quad.reset();
        GLTest::TearDown();
    }

    // The state of a case on the current program, then the quad drawn into
    // the bound frame buffer, 5 units in front of the eye.
    void draw(const LitCase &c) {
        _gl2->ortho(-1.5f, 1.5f, -1.5f, 1.5f, 1, 10);
        _gl2->loadIdentityViewModel();
        _gl2->loadMatrix(GLES2::MatrixView, GLKMatrix4Identity);
        _gl2->translate(0, 0, -5);
        GLES2LightParameters light{};
        light._enabled = 1;
        const float position[4] = {0, 0, 1, 0};
        std::memcpy(light._position, position, sizeof position);
        for (int i = 0; i < 3; i++) {
            light._diffuse[i] = c.lightDiffuse;
            light._ambient[i] = c.lightAmbient;
            light._specular[i] = c.lightSpecular;
        }
        light._diffuse[3] = light._ambient[3] = light._specular[3] = 1;
        light._constantAttenuation = 1;
        _gl2->setLight(0, light);
        _gl2->setLightCount(1);
        GLES2MaterialParameters material{};
        for (int i = 0; i < 3; i++) {
            material._diffuse[i] = c.materialDiffuse;
            material._specular[i] = c.materialSpecular;
            material._emission[i] = c.emission;
        }
        material._diffuse[3] = material._specular[3] = material._emission[3] = 1;
        material._shininess = 1; // a broad highlight: alike per vertex and per pixel
        _gl2->setMaterial(material);
        _gl2->setEnableMaterialEmission(c.emission > 0);
        _gl2->glColor4f(c.colour, c.colour, c.colour, 1);
        glActiveTexture(GL_TEXTURE0);
        if (c.texel >= 0) {
            const unsigned char texel[4] = {(unsigned char)c.texel, (unsigned char)c.texel, (unsigned char)c.texel, 255};
            glBindTexture(GL_TEXTURE_2D, _texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            _gl2->glEnable(GL_TEXTURE_2D);
        } else {
            glBindTexture(GL_TEXTURE_2D, 0);
            _gl2->glDisable(GL_TEXTURE_2D);
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        _quad->draw();
        _gl2->glDisable(GL_TEXTURE_2D);
        _gl2->setEnableMaterialEmission(false);
    }

    GLES2 *_gl2 = nullptr;
    std::unique_ptr<GLTestQuad> _quad;
    GLuint _texture = 0;
};

// Every channel of a read-back pixel equals the grey level within 2.
void expectLitGrey(const std::vector<uint8_t> &p, int grey, const std::string &what) {
    ASSERT_GE(p.size(), 3u) << what;
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR((int)p[c], grey, 2) << what << ", channel " << c;
    }
}

} // namespace

TEST_F(LitMaterialGLTest, ForwardProgramsLightTheBaseColourOnce) {
    GLTestTarget target(kLitView, kLitView);
    ASSERT_TRUE(target.isComplete());
    const struct {
        const char *name;
        GLES2ShaderId id;
    } programs[] = {{"Gouraud", GLES2ShaderId::kGouraud}, {"Phong", GLES2ShaderId::kPhong}};
    for (const auto &program : programs) {
        ASSERT_TRUE(_gl2->useShader(GLES2ShaderManager::GetShader(program.id))) << program.name;
        for (const LitCase &c : kLitCases) {
            draw(c);
            expectLitGrey(target.pixel(kLitView / 2, kLitView / 2), c.expected, std::string(program.name) + ": " + c.name);
        }
    }
}

// The G-buffer program writes the same lit colour into its fourth attachment,
// and the base colour, which the light pass tints, as the albedo.
TEST_F(LitMaterialGLTest, GBufferHoldsTheForwardColourAndTheBaseAsAlbedo) {
    GLuint frameBuffer = 0, colours[4] = {0, 0, 0, 0}, depth = 0;
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glGenTextures(4, colours);
    for (int i = 0; i < 4; i++) {
        glBindTexture(GL_TEXTURE_2D, colours[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, i == 1 || i == 2 ? GL_RGBA32F : GL_RGBA8, kLitView, kLitView, 0, GL_RGBA,
                     i == 1 || i == 2 ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, colours[i], 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kLitView, kLitView);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};
    glDrawBuffers(4, buffers);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    glViewport(0, 0, kLitView, kLitView);

    GLES2Shader *gbuffer = GLES2ShaderManager::GetShader(GLES2ShaderId::kGBuffer);
    ASSERT_TRUE(_gl2->useShader(gbuffer));
    // The flags as the game's defaults set them: the lit colour and the
    // material colour into the G-buffer.
    gbuffer->setUniform1i("u_gbuffer_albedo_diffuse", 1);
    gbuffer->setUniform1i("u_gbuffer_albedo_materialcolor", 1);
    auto read = [](int attachment) {
        glReadBuffer(GL_COLOR_ATTACHMENT0 + attachment);
        std::vector<uint8_t> p(4);
        glReadPixels(kLitView / 2, kLitView / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    };
    for (const LitCase &c : kLitCases) {
        draw(c);
        expectLitGrey(read(3), c.expected, std::string("lit: ") + c.name);
        const int base = (int)std::lround(c.colour * (c.texel >= 0 ? c.texel : 255));
        expectLitGrey(read(0), base, std::string("albedo: ") + c.name);
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(4, colours);
    glDeleteFramebuffers(1, &frameBuffer);
}
