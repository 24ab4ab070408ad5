// The GL state object on the headless context: what reaches the shader as
// uniforms (read back with glGetUniform), the GL-thread guard, the matrix
// stack and a lit quad drawn with the default program.
#include "core/CGLESFrameBuffer.h"
#include "core/CGLESShader.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "support/GLTestFixture.h"
#include "support/GLTestQuad.h"
#include "support/GLUniformCounter.h"
#include "support/LogCapture.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A program that uses every uniform the GL state writes, so that all of them
// are active and can be read back.
const char *kProbeVertex = R"(#version 100
#define APP_VERTEX_SHADER 1
APP_INCLUDE_FILE GLES2ShaderCommon.glsl
uniform int u_depth_unit;
uniform int u_depth_func;
uniform mat4 u_depth_projectionViewMatrix;
varying vec4 v_sum;
void main()
{
    mat4 m = u_modelviewProjectionMatrix + u_projectionMatrix + u_modelviewMatrix + u_viewMatrix +
             u_modelMatrix + u_transposeInvertModelViewMatrix + u_transposeInvertModelMatrix +
             u_transposeInvertViewMatrix + u_textureMatrix + u_textureNormalMatrix + u_textureRGBPositionMatrix;
    vec4 s = m * a_position + u_color + vec4(u_cameraEyePos, 0.0) + u_distant_view_transparent +
             u_multiTexture_height_boundary + u_edit_marker_pos + u_edit_marker_color +
             vec4(u_edit_marker_radius, u_edit_marker_lineWidth, 0.0, 0.0);
    for (int i = 0; i < 4; i++) {
        s += u_lightParams[i].position + u_lightParams[i].diffuse + u_lightParams[i].ambient +
             u_lightParams[i].specular + vec4(u_lightParams[i].spotDirection, u_lightParams[i].enabled) +
             vec4(u_lightParams[i].spotExponent, u_lightParams[i].spotCutoff,
                  u_lightParams[i].constantAttenuation, u_lightParams[i].linearAttenuation) +
             vec4(u_lightParams[i].quadraticAttenuation);
        s += texture2D(u_gbuffer_textureArray[i], a_texcoord);
    }
    s += u_materialParam.emission + u_materialParam.ambient + u_materialParam.diffuse +
         u_materialParam.specular + vec4(u_materialParam.shininess);
    for (int i = 0; i < 3; i++) s.x += float(u_enableCapArray[i]);
    for (int i = 0; i < 12; i++) s.y += float(u_intnumArray[i]);
    for (int i = 0; i < 6; i++) s += u_clipdistance_plane[i];
    for (int i = 0; i < 8; i++) s += texture2D(u_texture_unit[i], a_texcoord);
    s.z += float(u_light_count + u_enableMaterialEmission + u_clipdistance_enable_count +
                 u_gbuffer_world_coordinate + u_depth_unit + u_depth_func);
    s += texture2D(u_shadow_texture, a_texcoord) + texture2D(u_shadow_texture_ext, a_texcoord);
    s += (u_shadowMatrix + u_depth_projectionViewMatrix) * a_position;
    v_sum = s;
    gl_Position = s;
}
)";

// Passes the vertex sum on, so the uniforms feed a colour output as well as gl_Position. A uniform
// that feeds no output may be dropped by the linker, and its location would then be -1.
const char *kProbeFragment = R"(#version 100
APP_INCLUDE_FILE GLES2ShaderCommon.glsl
varying vec4 v_sum;
void main()
{
    gl_FragColor = v_sum;
}
)";

// Reads a uniform back from the program object, which need not be in use for that. GL writes as
// many floats as the uniform has, up to 16 for a mat4, so the buffer has room for the largest and
// count must not exceed 16. NAN marks components GL did not write, since it compares unequal to
// everything. An inactive name gives an empty vector, so callers that index the result directly
// need the uniform to be active.
std::vector<float> uniformFloats(GLuint program, const std::string &name, int count) {
    const GLint location = glGetUniformLocation(program, name.c_str());
    if (location < 0) return {};
    float values[16];
    for (float &v : values) v = NAN;
    glGetUniformfv(program, location, values);
    return std::vector<float>(values, values + count);
}

// A missing uniform is recorded as a failure and answered with -12345, a value no test expects, so
// the comparison in the caller fails as well.
int uniformInt(GLuint program, const std::string &name) {
    const GLint location = glGetUniformLocation(program, name.c_str());
    EXPECT_GE(location, 0) << name;
    GLint value = -12345;
    if (location >= 0) glGetUniformiv(program, location, &value);
    return value;
}

// Looks up each element by its own name, for example u_enableCapArray[0] to u_enableCapArray[2]
// for a count of 3, because glGetUniformiv returns one array element per location.
std::vector<int> uniformInts(GLuint program, const std::string &name, int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(uniformInt(program, name + "[" + std::to_string(i) + "]"));
    return values;
}

// The size check catches an inactive uniform, for which uniformFloats answers an empty vector.
// ASSERT leaves only this helper, so the calling test goes on with its next check.
void expectMatrix(const std::vector<float> &actual, const GLKMatrix4 &expected, const char *what) {
    ASSERT_EQ(actual.size(), 16u) << what;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected.m[i], 1e-4f) << what << " [" << i << "]";
}

// Reference value for the normal matrices. For clockwise front faces, elements 0 to 11, the first
// three columns, change sign while the last column keeps its own. The null argument means that
// nobody is told about a singular matrix, so callers pass invertible ones.
GLKMatrix4 transposeInverse(const GLKMatrix4 &m, bool clockwise) {
    GLKMatrix4 result = GLKMatrix4Transpose(GLKMatrix4Invert(m, nullptr));
    if (clockwise) {
        for (int i = 0; i < 12; ++i) result.m[i] = -result.m[i];
    }
    return result;
}

// Builds a light with the given enabled value and position, diffuse 0.9 in all four components,
// ambient 0.1 and specular 0 with alpha 1, and constant attenuation 0.5. Fields not set here, such
// as the spot values and the other attenuations, are zero from the braces.
GLES2LightParameters makeLight(float enabled, float x, float y, float z, float w) {
    GLES2LightParameters light{};
    light._enabled = enabled;
    const float position[4] = {x, y, z, w};
    memcpy(light._position, position, sizeof position);
    for (int i = 0; i < 4; ++i) {
        light._diffuse[i] = 0.9f;
        light._ambient[i] = i == 3 ? 1.0f : 0.1f;
        light._specular[i] = i == 3 ? 1.0f : 0.0f;
    }
    light._constantAttenuation = 0.5f;
    return light;
}

} // namespace

// Adds to the headless context the GL state object and a probe program whose uniforms show what
// that state has sent. Tests make the probe current with useShader first, then call the wrapper
// and read the uniforms from _program.
class GLES2GLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the probe would be built on a context that may not exist.
        if (HasFatalFailure()) return;
        _gl2 = GLES2::getInstance();
        _probe = new GLES2Shader(static_cast<GLES2ShaderId>(950), "GLES2StateProbe");
        // The APP_INCLUDE_FILE lines are not GLSL, so both sources have to go through
        // ExpandIncludes before they can compile.
        ASSERT_TRUE(_probe->compileAndLink(GLES2ShaderManager::ExpandIncludes(kProbeVertex),
                                           GLES2ShaderManager::ExpandIncludes(kProbeFragment)));
        _program = _probe->getProgram();
    }

    // Fetched once in SetUp. Tests that call DestroyInstance must fetch a new pointer and work
    // with that, since this one no longer points at a live object.
    GLES2 *_gl2 = nullptr;
    GLES2Shader *_probe = nullptr; // owned by the shader manager
    GLuint _program = 0;
};

// Builds projection, view and model through the wrapper, then compares each matrix uniform with a
// product worked out here from the three getters. Later steps change the winding, make the model
// singular and set texture matrices, and each of them relies on what the steps before it left in
// the program.
TEST_F(GLES2GLTest, MatrixUniformsFollowTheWrapper) {
    ASSERT_TRUE(_gl2->useShader(_probe));
    _gl2->perspective(60.0f, 1.5f, 1.0f, 100.0f);
    _gl2->lookAt(3, 4, 5, 0, 0, 0, 0, 1, 0);
    _gl2->translate(1, 2, 3);
    _gl2->rotate(30.0f, 0, 1, 0);
    _gl2->scale(2, 2, 2);

    const GLKMatrix4 p = _gl2->getProjectionMatrix();
    const GLKMatrix4 v = _gl2->getViewMatrix();
    const GLKMatrix4 m = _gl2->getModelMatrix();
    // Vectors are columns, so the model applies first: MV = V * M and MVP = P * V * M.
    const GLKMatrix4 mv = GLKMatrix4Multiply(v, m);
    expectMatrix(uniformFloats(_program, "u_modelviewProjectionMatrix", 16), GLKMatrix4Multiply(p, mv), "MVP");
    expectMatrix(uniformFloats(_program, "u_projectionMatrix", 16), p, "P");
    expectMatrix(uniformFloats(_program, "u_viewMatrix", 16), v, "V");
    expectMatrix(uniformFloats(_program, "u_modelMatrix", 16), m, "M");
    expectMatrix(uniformFloats(_program, "u_modelviewMatrix", 16), mv, "MV");
    expectMatrix(uniformFloats(_program, "u_transposeInvertModelViewMatrix", 16), transposeInverse(mv, false), "TI MV");
    expectMatrix(uniformFloats(_program, "u_transposeInvertModelMatrix", 16), transposeInverse(m, false), "TI M");
    expectMatrix(uniformFloats(_program, "u_transposeInvertViewMatrix", 16), transposeInverse(v, false), "TI V");
    float camera[3];
    glGetUniformfv(_program, glGetUniformLocation(_program, "u_cameraEyePos"), camera);
    // The camera uniform repeats the eye given to lookAt, (3, 4, 5), so components 0 and 2 are 3
    // and 5.
    EXPECT_EQ(camera[0], 3.0f);
    EXPECT_EQ(camera[2], 5.0f);

    // With clockwise front faces the inverse-transposes come negated.
    _gl2->glFrontFace(GL_CW);
    // Changing the winding does not send the matrices by itself. A translation by zero leaves M
    // and MV as they were, so m and mv still serve as references, but it is a matrix call and
    // brings the upload.
    _gl2->translate(0, 0, 0);
    expectMatrix(uniformFloats(_program, "u_transposeInvertModelViewMatrix", 16), transposeInverse(mv, true), "CW MV");
    expectMatrix(uniformFloats(_program, "u_transposeInvertModelMatrix", 16), transposeInverse(m, true), "CW M");
    expectMatrix(uniformFloats(_program, "u_transposeInvertViewMatrix", 16), transposeInverse(v, true), "CW V");
    _gl2->glFrontFace(GL_CCW);

    // A singular model matrix sends no inverse for it; the rest still goes out.
    _gl2->scale(0, 1, 1);
    // An x scale of 0 makes the determinant 0. The model matrix itself still goes out.
    expectMatrix(uniformFloats(_program, "u_modelMatrix", 16), _gl2->getModelMatrix(), "M singular");
    // The program keeps the last inverse-transpose it received. That was the clockwise one, as the
    // return to GL_CCW sent nothing, hence the true.
    expectMatrix(uniformFloats(_program, "u_transposeInvertModelMatrix", 16), transposeInverse(m, true), "kept");

    // Texture matrices go out with the next upload.
    _gl2->setTextureMatrix(GLKMatrix4MakeTranslation(0.5f, 0, 0));
    _gl2->setTextureNormalMatrix(GLKMatrix4MakeScale(2, 2, 2));
    _gl2->setTextureRGBPositionMatrix(GLKMatrix4MakeTranslation(0, 0.25f, 0));
    // Element 12 is the x translation. It is still 0 and not 0.5, so the setter has only stored
    // the matrix.
    EXPECT_NEAR(uniformFloats(_program, "u_textureMatrix", 16)[12], 0.0f, 1e-6f);
    // Loading any matrix serves as the next upload; the three texture matrices go with it.
    _gl2->loadMatrix(GLES2::MatrixView, GLKMatrix4Identity);
    expectMatrix(uniformFloats(_program, "u_textureMatrix", 16), GLKMatrix4MakeTranslation(0.5f, 0, 0), "T");
    expectMatrix(uniformFloats(_program, "u_textureNormalMatrix", 16), GLKMatrix4MakeScale(2, 2, 2), "TN");
    expectMatrix(uniformFloats(_program, "u_textureRGBPositionMatrix", 16), GLKMatrix4MakeTranslation(0, 0.25f, 0),
                 "TRGB");
}

// The normal matrices against GLM's inverse in double, for model matrices
// whose normals a shortcut could get wrong: non-uniform scales, shears,
// mirrors, tiny scales, and one whose last row is not (0, 0, 0, 1).
TEST_F(GLES2GLTest, NormalMatricesAreTheInverseTransposeOfEveryModelMatrix) {
    // Takes columns, not rows: in the sheared case the first column (1, 0.2, 0, 0) means that x
    // adds 0.2 to y.
    const auto columns = [](GLKVector4 c0, GLKVector4 c1, GLKVector4 c2, GLKVector4 c3) {
        return GLKMatrix4MakeWithColumns(c0, c1, c2, c3);
    };
    const auto v = [](float x, float y, float z, float w) { return GLKVector4Make(x, y, z, w); };
    const GLKVector4 moved = v(3.0f, -2.0f, 5.0f, 1.0f);
    // Each model has to be invertible, as the reference below inverts it. The sheared one has
    // determinant 1.5 * (1 - 0.7 * 0.2) = 1.29 and the projective one 2 * (1 - 0.1) = 1.8. The
    // tiny one has only 2e-9, so a test of the determinant against a small threshold would wrongly
    // take it for singular.
    const struct {
        const char *name;
        GLKMatrix4 model;
        GLenum winding;
    } cases[] = {
        {"moved", GLKMatrix4MakeTranslation(3, -2, 5), GL_CCW},
        {"scaled unevenly", GLKMatrix4Multiply(GLKMatrix4MakeTranslation(3, -2, 5), GLKMatrix4MakeScale(2, 0.5f, 4)),
         GL_CCW},
        {"sheared", columns(v(1, 0.2f, 0, 0), v(0.7f, 1, 0, 0), v(0, -0.4f, 1.5f, 0), moved), GL_CCW},
        {"sheared, clockwise", columns(v(1, 0.2f, 0, 0), v(0.7f, 1, 0, 0), v(0, -0.4f, 1.5f, 0), moved), GL_CW},
        {"turned, scaled and moved",
         GLKMatrix4Multiply(GLKMatrix4Multiply(GLKMatrix4MakeTranslation(-7, 1, 2), GLKMatrix4MakeRotation(0.8f, 1, 2, 3)),
                            GLKMatrix4MakeScale(1, 3, 0.25f)),
         GL_CCW},
        {"mirrored", GLKMatrix4Multiply(GLKMatrix4MakeTranslation(1, 2, 3), GLKMatrix4MakeScale(-1, 1, 1)), GL_CCW},
        {"tiny", GLKMatrix4Multiply(GLKMatrix4MakeTranslation(0.01f, 0, 0), GLKMatrix4MakeScale(1e-3f, 2e-3f, 1e-3f)),
         GL_CCW},
        {"projective", columns(v(1, 0, 0, 0.1f), v(0, 2, 0, 0), v(0, 0, 1, 0), v(1, 2, 3, 1)), GL_CCW},
    };
    ASSERT_TRUE(_gl2->useShader(_probe));
    _gl2->lookAt(3, 4, 5, 0, 0, 0, 0, 1, 0);
    // GLM and GLKMatrix4 both keep 16 floats column by column, so make_mat4 can read m directly.
    // The step to double comes before the multiplication and inversion, which keeps rounding in
    // the reference well below the tolerance.
    const glm::dmat4 view = glm::dmat4(glm::make_mat4(_gl2->getViewMatrix().m));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The winding has to be set before the model is loaded, because it is the matrix call that
        // sends the normal matrices.
        _gl2->glFrontFace(c.winding);
        _gl2->loadMatrix(GLES2::MatrixModel, c.model);
        const glm::dmat4 model = glm::dmat4(glm::make_mat4(c.model.m));
        const struct {
            const char *uniform;
            glm::dmat4 matrix;
        } expected[] = {{"u_transposeInvertModelViewMatrix", view * model},
                        {"u_transposeInvertModelMatrix", model}};
        for (const auto &e : expected) {
            glm::dmat4 normal = glm::transpose(glm::inverse(e.matrix));
            if (c.winding == GL_CW) {
                // Only columns 0 to 2 change sign, the same rule as in transposeInverse.
                for (int column = 0; column < 3; ++column) normal[column] = -normal[column];
            }
            const std::vector<float> sent = uniformFloats(_program, e.uniform, 16);
            ASSERT_EQ(sent.size(), 16u) << e.uniform;
            for (int i = 0; i < 16; ++i) {
                // Element i sits in column i / 4 and row i % 4, so element 13 is column 3, row 1.
                const double want = normal[i / 4][i % 4];
                // The tolerance grows with the value: the tiny model has entries of 1000 in its
                // inverse and may be off by 0.01, while values up to 1 in size get 1e-5.
                EXPECT_NEAR(sent[i], want, 1e-5 * std::max(1.0, std::fabs(want))) << e.uniform << " [" << i << "]";
            }
        }
    }
    _gl2->glFrontFace(GL_CCW);
}

// A matrix that differs from the one the program holds in a single element
// reaches the program, whichever element it is; the same matrix again sends
// nothing.
TEST_F(GLES2GLTest, AModelMatrixChangedInOneElementIsSentAndAnUnchangedOneIsNot) {
    ASSERT_TRUE(_gl2->useShader(_probe));
    const GLKMatrix4 base = GLKMatrix4Multiply(GLKMatrix4MakeTranslation(1, 2, 3), GLKMatrix4MakeScale(2, 3, 4));
    const GLint location = glGetUniformLocation(_program, "u_modelMatrix");
    for (int element = 0; element < 16; ++element) {
        SCOPED_TRACE("element " + std::to_string(element));
        // Going back to base each round makes the next load differ from what the program holds in
        // just the one element under test.
        _gl2->loadMatrix(GLES2::MatrixModel, base);
        GLKMatrix4 changed = base;
        changed.m[element] += 0.5f;
        _gl2->loadMatrix(GLES2::MatrixModel, changed);
        expectMatrix(uniformFloats(_program, "u_modelMatrix", 16), changed, "changed");

        // Made only after the changed matrix has gone out, so that the repeated load is the one it
        // sees.
        GLUniformCounter counter;
        _gl2->loadMatrix(GLES2::MatrixModel, changed);
        // Only the location of u_modelMatrix is counted; the check says nothing about other
        // uniforms.
        EXPECT_EQ(std::count(counter.locations().begin(), counter.locations().end(), location), 0);
    }
}

// Compares the matrix makers with values worked out by hand, so that an error shared by the
// wrapper and the GLK functions would still show.
TEST_F(GLES2GLTest, ProjectionAndViewMakers) {
    _gl2->ortho(-2, 6, -1, 3, 1, 11);
    GLKMatrix4 o = _gl2->getProjectionMatrix();
    // Width 8, height 4 and depth 10 give scales 2/8, 2/4 and -2/10. The last column holds minus
    // the sum of each pair of bounds over its extent: -4/8, -2/4 and -12/10.
    const float ortho[16] = {0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.2f, 0, -0.5f, -0.5f, -1.2f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(o.m[i], ortho[i], 1e-6f) << i;
    EXPECT_EQ(_gl2->getZNear(), 1.0f);
    EXPECT_EQ(_gl2->getZFar(), 11.0f);

    _gl2->perspective(90.0f, 2.0f, 1.0f, 3.0f);
    GLKMatrix4 p = _gl2->getProjectionMatrix();
    // Half of 90 degrees has cotangent 1, which divided by the aspect 2 gives 0.5 for x. For
    // depth, (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3. The -1 puts -z into w.
    const float persp[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(p.m[i], persp[i], 1e-6f) << i;
    EXPECT_EQ(_gl2->getZFar(), 3.0f);

    // Looking from +z at the origin is a plain translation by -eye.
    _gl2->lookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    GLKMatrix4 v = _gl2->getViewMatrix();
    const GLKMatrix4 expected = GLKMatrix4MakeTranslation(0, 0, -5);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(v.m[i], expected.m[i], 1e-6f) << i;

    // A quarter turn about y takes x to -z.
    _gl2->loadIdentity(GLES2::MatrixModel);
    // The axis has length 2, so the expected quarter turn comes out only if the axis is
    // normalised.
    _gl2->rotate(90.0f, 0, 2, 0);
    GLKVector4 x = GLKMatrix4MultiplyVector4(_gl2->getModelMatrix(), GLKVector4Make(1, 0, 0, 0));
    EXPECT_NEAR(x.z, -1.0f, 1e-6f);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    // Rotation about no axis changes nothing.
    const GLKMatrix4 before = _gl2->getModelMatrix();
    // A zero axis cannot be normalised, as that would divide by zero. The comparison is bit for
    // bit, so even a NAN or a rounding step would be caught.
    _gl2->rotate(45.0f, 0, 0, 0);
    EXPECT_EQ(memcmp(before.m, _gl2->getModelMatrix().m, sizeof before.m), 0);
}

// Covers the model matrix stack, the matrix queries and the handling of matrix types out of range.
// The translation kept in first is the reference for both stack checks.
TEST_F(GLES2GLTest, MatrixStackAndQueries) {
    ASSERT_TRUE(_gl2->useShader(_probe));
    _gl2->translate(1, 0, 0);
    const GLKMatrix4 first = _gl2->getModelMatrix();

    // Popping an empty stack changes nothing and sends nothing.
    _gl2->pushMatrix();
    _gl2->popMatrix();
    // The material call runs while no program is in use, and binding the probe again with a plain
    // glUseProgram does not bring uploads back. The identity loaded next therefore stays in the
    // wrapper while the uniform keeps first, and an upload from the empty pop would show as
    // identity.
    glUseProgram(0);
    _gl2->setMaterial(_gl2->getMaterial());
    glUseProgram(_program);
    _gl2->loadIdentity(GLES2::MatrixModel);
    _gl2->popMatrix();
    EXPECT_EQ(_gl2->getMatrixStackDepth(), 0u);
    expectMatrix(uniformFloats(_program, "u_modelMatrix", 16), first, "not sent");
    // Puts the model back to first, from which the ten pushes below start and to which the ten
    // pops must return.
    _gl2->loadMatrix(GLES2::MatrixModel, first);

    for (int i = 0; i < 10; ++i) {
        _gl2->pushMatrix();
        _gl2->translate(0, 1, 0);
        _gl2->rotate(10.0f, 1, 0, 0);
    }
    EXPECT_EQ(_gl2->getMatrixStackDepth(), 10u);
    for (int i = 0; i < 10; ++i) _gl2->popMatrix();
    // Bit-for-bit equality holds because a pop brings back the saved matrix. Undoing ten rotations
    // by arithmetic would leave rounding errors.
    EXPECT_EQ(memcmp(first.m, _gl2->getModelMatrix().m, sizeof first.m), 0);
    expectMatrix(uniformFloats(_program, "u_modelMatrix", 16), first, "after pops");

    // GL_MODELVIEW_MATRIX answers the model matrix alone.
    _gl2->loadIdentity(GLES2::MatrixModel);
    _gl2->lookAt(3, 4, 5, 0, 0, 0, 0, 1, 0);
    _gl2->translate(1, 2, 3);
    float values[16];
    _gl2->glGetFloatv(GL_MODELVIEW_MATRIX, values);
    const GLKMatrix4 translation = GLKMatrix4MakeTranslation(1, 2, 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], translation.m[i]) << i;
    _gl2->glGetFloatv(GL_PROJECTION_MATRIX, values);
    EXPECT_EQ(memcmp(values, _gl2->getProjectionMatrix().m, sizeof values), 0);
    // This getter includes the view, V * M, unlike the GL_MODELVIEW_MATRIX query above.
    const GLKMatrix4 mv = _gl2->getModelviewMatrix();
    const GLKMatrix4 expected = GLKMatrix4Multiply(_gl2->getViewMatrix(), translation);
    EXPECT_EQ(memcmp(mv.m, expected.m, sizeof mv.m), 0);

    LogCapture::Start();
    _gl2->glGetFloatv(GL_LINE_WIDTH, values);
    // rfind with position 0 matches only at the start, so further output after this line is
    // allowed. B21 is GL_LINE_WIDTH in hex.
    EXPECT_EQ(LogCapture::Stop().rfind("Error glGetFloatv() not supported pname[B21]\n", 0), 0u);
    // The message does not stop the query from being answered: 1 is OpenGL's default line width.
    EXPECT_EQ(values[0], 1.0f);

    // Matrix types other than 0 to 3 are ignored.
    const GLKMatrix4 model = _gl2->getModelMatrix();
    // The types 7, -1 and 4 try both sides of the range, with 4 the first value past its end.
    _gl2->loadMatrix(7, GLKMatrix4MakeScale(3, 3, 3));
    _gl2->multMatrixOfType(-1, GLKMatrix4MakeScale(3, 3, 3));
    _gl2->loadIdentity(4);
    EXPECT_EQ(memcmp(model.m, _gl2->getModelMatrix().m, sizeof model.m), 0);
}

// Walks through the setters one group at a time and reads the uniforms after each. Most setters
// send at once while the probe is in use; clip planes wait for the next switch. The groups build
// on each other, as the last line checks G-buffer units set much earlier.
TEST_F(GLES2GLTest, LightsMaterialAndCapabilitiesReachTheShader) {
    ASSERT_TRUE(_gl2->useShader(_probe));
    // The full upload on switching carries the defaults.
    EXPECT_EQ(uniformInts(_program, "u_enableCapArray", 3), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(uniformInt(_program, "u_light_count"), 1);
    EXPECT_EQ(uniformInts(_program, "u_gbuffer_textureArray", 4), (std::vector<int>{1, 5, 7, 10}));
    EXPECT_EQ(uniformInt(_program, "u_gbuffer_world_coordinate"), 0);
    // Exact comparison works for floats here, because the values are stored, sent and read back
    // with no arithmetic between.
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[0].diffuse", 4), (std::vector<float>{0.9f, 0.9f, 0.9f, 1}));
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[0].enabled", 1)[0], 0.0f);
    EXPECT_EQ(uniformFloats(_program, "u_materialParam.shininess", 1)[0], 64.0f);
    EXPECT_EQ(uniformFloats(_program, "u_multiTexture_height_boundary", 4),
              (std::vector<float>{0.05f, 2.0f, 10.0f, 0.5f}));
    EXPECT_EQ(uniformFloats(_program, "u_edit_marker_color", 4), (std::vector<float>{1, 1, 1, 0.45f}));

    // Lights: the enabled field goes out cut to its integer part.
    GLES2LightParameters light = makeLight(0.5f, 1, 2, 3, 1);
    light._spotCutoff = 30.0f;
    light._quadraticAttenuation = 0.25f;
    _gl2->setLight(2, light);
    // 0.5 is cut to 0 and not rounded up to 1, so the shader sees this light as off.
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[2].enabled", 1)[0], 0.0f);
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[2].position", 4), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[2].spotCutoff", 1)[0], 30.0f);
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[2].quadraticAttenuation", 1)[0], 0.25f);
    _gl2->setLight(4, makeLight(1, 9, 9, 9, 1)); // ignored
    EXPECT_EQ(_gl2->getLight(4)._enabled, 1.0f); // answered with the default record
    EXPECT_EQ(_gl2->getLight(4)._constantAttenuation, 0.5f);

    const float position[4] = {1, 2, 3, 0};
    _gl2->glLightfv(GL_LIGHT0 + 1, GL_POSITION, position);
    // The w of 0 passed in comes out as 1: glLightfv replaces it, so a position given as a
    // direction is taken as a point.
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[1].position", 4), (std::vector<float>{1, 2, 3, 1}));
    float back[4] = {0, 0, 0, 0};
    _gl2->glGetLightfv(GL_LIGHT0 + 1, GL_POSITION, back);
    EXPECT_EQ(back[2], 3.0f);
    EXPECT_EQ(_gl2->getLight(1)._position[3], 1.0f);
    const float exponent = 7.0f;
    _gl2->glLightfv(GL_LIGHT0 + 1, GL_SPOT_EXPONENT, &exponent);
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[1].spotExponent", 1)[0], 7.0f);
    const GLES2LightParameters unchanged = _gl2->getLight(3);
    // There are four lights, 0 to 3, so this is the first index past the end. Light 3 is compared
    // as a whole record to show that its neighbour was not written to.
    _gl2->glLightfv(GL_LIGHT0 + 4, GL_POSITION, position);
    const GLES2LightParameters after = _gl2->getLight(3);
    EXPECT_EQ(memcmp(&unchanged, &after, sizeof unchanged), 0);

    _gl2->setLightCount(6);
    EXPECT_EQ(uniformInt(_program, "u_light_count"), 6);

    // Material and colour.
    GLES2MaterialParameters material{};
    material._diffuse[0] = 0.5f;
    material._specular[1] = 0.25f;
    material._shininess = 12.0f;
    _gl2->glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    _gl2->setMaterial(material);
    EXPECT_EQ(uniformFloats(_program, "u_materialParam.diffuse", 4), (std::vector<float>{0.5f, 0, 0, 0}));
    EXPECT_EQ(uniformFloats(_program, "u_materialParam.shininess", 1)[0], 12.0f);
    // setMaterial leaves the colour alone, whereas restoreDefaultMaterial further down also puts
    // it back to white.
    EXPECT_EQ(uniformFloats(_program, "u_color", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    const float ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    _gl2->glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    EXPECT_EQ(uniformFloats(_program, "u_materialParam.ambient", 4), (std::vector<float>{0.3f, 0.3f, 0.3f, 1}));
    const float emission[4] = {1, 1, 1, 1};
    _gl2->glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    // Emission given through glMaterialfv changes neither the record nor the uniform; both keep
    // the zeros of the material set above.
    EXPECT_EQ(_gl2->getMaterial()._emission[0], 0.0f);
    EXPECT_EQ(uniformFloats(_program, "u_materialParam.emission", 4), (std::vector<float>{0, 0, 0, 0}));
    _gl2->restoreDefaultMaterial();
    EXPECT_EQ(uniformFloats(_program, "u_color", 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(uniformFloats(_program, "u_materialParam.ambient", 4), (std::vector<float>{0, 0, 0, 1}));
    _gl2->setEnableMaterialEmission(true);
    EXPECT_EQ(uniformInt(_program, "u_enableMaterialEmission"), 1);

    // Capabilities: fixed-function ones live only in the table.
    _gl2->glDisable(GL_LIGHTING);
    // A core profile does not know GL_LIGHTING and would raise GL_INVALID_ENUM, so the absence of
    // an error shows that the call was not passed on to OpenGL.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(uniformInts(_program, "u_enableCapArray", 3), (std::vector<int>{0, 0, 0}));
    _gl2->glEnable(GL_TEXTURE_2D);
    _gl2->glEnable(GL_BLEND);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // Slot 1 follows GL_LIGHTING and is still off; slots 0 and 2 belong to GL_TEXTURE_2D and
    // GL_BLEND. Blending also has to reach OpenGL itself, which the plain glIsEnabled above
    // confirms.
    EXPECT_EQ(uniformInts(_program, "u_enableCapArray", 3), (std::vector<int>{1, 0, 1}));
    EXPECT_FALSE(_gl2->glIsEnabled(GL_LIGHTING));
    _gl2->glDisable(GL_BLEND);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Not in the table: the nine ask OpenGL, the rest answer false.
    glEnable(GL_SCISSOR_TEST);
    // The scissor test was switched on with a plain GL call, so the wrapper can know about it only
    // by asking OpenGL.
    EXPECT_TRUE(_gl2->glIsEnabled(GL_SCISSOR_TEST));
    glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(_gl2->glIsEnabled(GL_FOG));

    // Integer parameters, G-buffer units and the auxiliary values.
    _gl2->setIntnum0(3);
    _gl2->setIntnum2(5);
    _gl2->setIntnum4To7(-1, 6, 7, 8);
    _gl2->setTextureUnitParams(1, 2, -1, 4);
    // The twelve slots are shared: setIntnum0 and setIntnum2 write slots 0 and 2, setIntnum4To7
    // slots 4 to 7 and setTextureUnitParams slots 8 to 11. Slots 1 and 3 were not set and stay 0.
    EXPECT_EQ(uniformInts(_program, "u_intnumArray", 12), (std::vector<int>{3, 0, 5, 0, -1, 6, 7, 8, 1, 2, -1, 4}));
    int units[4];
    _gl2->getTextureUnitParams(units);
    EXPECT_EQ(units[3], 4);
    _gl2->setTextureUnitParam(6);
    EXPECT_EQ(uniformInt(_program, "u_intnumArray[8]"), 6);

    _gl2->setGBufferTextureUnits(1, 6, 7, 10);
    EXPECT_EQ(uniformInts(_program, "u_gbuffer_textureArray", 4), (std::vector<int>{1, 6, 7, 10}));
    // These units differ from the default 1, 5, 7, 10 only in the second one, and that is enough
    // to turn the flag from 0 to 1.
    EXPECT_EQ(uniformInt(_program, "u_gbuffer_world_coordinate"), 1);
    _gl2->setGBufferTextureUnit(2, 11);
    _gl2->setGBufferTextureUnit(4, 1);
    _gl2->getGBufferTextureUnits(units);
    EXPECT_EQ(units[2], 7);
    const int two[2] = {2, 3};
    // An array shorter than four sets the remaining units to 0 and does not leave the old 7 and 10
    // in place.
    _gl2->setGBufferTextureUnitArray(two, 2);
    _gl2->getGBufferTextureUnits(units);
    EXPECT_EQ(std::vector<int>(units, units + 4), (std::vector<int>{2, 3, 0, 0}));

    _gl2->setEditMarker(1, 2, 3, 0.5f, 0.5f, 0.5f, 1, 4, 2);
    // The setter takes three coordinates and fills in w as 1.
    EXPECT_EQ(uniformFloats(_program, "u_edit_marker_pos", 4), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(uniformFloats(_program, "u_edit_marker_radius", 1)[0], 4.0f);
    _gl2->setDistantViewTransparent(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(uniformFloats(_program, "u_distant_view_transparent", 4)[3], 0.4f);
    _gl2->setTextureUnitUniform(3);
    EXPECT_EQ(uniformInt(_program, "u_texture_unit[3]"), 3);

    // Clip planes are stored and sent with the full upload.
    _gl2->setClipPlaneCount(2);
    // A count of 6 is refused, not cut down to a limit, so the 2 set before stays.
    _gl2->setClipPlaneCount(6);
    EXPECT_EQ(_gl2->getClipPlaneCount(), 2);
    _gl2->setClipPlane(5, 0, 1, 0, -2);
    EXPECT_EQ(uniformInt(_program, "u_clipdistance_enable_count"), 0);
    // Leaving the program makes the next useShader a real switch. On a program already in use it
    // would send nothing.
    glUseProgram(0);
    ASSERT_TRUE(_gl2->useShader(_probe));
    EXPECT_EQ(uniformInt(_program, "u_clipdistance_enable_count"), 2);
    EXPECT_EQ(uniformFloats(_program, "u_clipdistance_plane[5]", 4), (std::vector<float>{0, 1, 0, -2}));
    EXPECT_EQ(uniformInts(_program, "u_gbuffer_textureArray", 4), (std::vector<int>{2, 3, 0, 0}));
}

// The wrapper's records and the program's uniforms may drift apart while another program is in
// use. The records keep changing, the uniforms stay at their last upload, and the next real switch
// brings them together.
TEST_F(GLES2GLTest, NothingIsUploadedWhileTheProgramIsNotInUse) {
    GLES2Shader *gouraud = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    ASSERT_TRUE(_gl2->useShader(_probe));
    _gl2->glColor4f(0.5f, 0.5f, 0.5f, 1.0f);

    // The probe stays the manager's current shader, but another program is in use.
    glUseProgram(gouraud->getProgram());
    // The records now hold 0.25, a translation by 5 and a light at z = 9, while the probe still
    // has 0.5, 0 and 0. The distinct values tell below which side each answer came from.
    _gl2->glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
    _gl2->translate(5, 0, 0);
    _gl2->setLight(0, makeLight(1, 0, 0, 9, 1));
    float color[4];
    _gl2->getColor(color);
    EXPECT_EQ(color[0], 0.25f);
    EXPECT_EQ(uniformFloats(_program, "u_color", 4)[0], 0.5f);
    EXPECT_EQ(uniformFloats(_program, "u_modelMatrix", 16)[12], 0.0f);
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[0].position", 4)[2], 0.0f);
    EXPECT_EQ(uniformFloats(gouraud->getProgram(), "u_color", 4)[0], 0.0f); // never uploaded

    // Using the probe's program behind the wrapper's back: still nothing, and
    // useShader on the program already in use sends nothing either.
    glUseProgram(_program);
    ASSERT_TRUE(_gl2->useShader(_probe));
    EXPECT_EQ(uniformFloats(_program, "u_color", 4)[0], 0.5f);

    // Switching programs uploads the whole state.
    glUseProgram(0);
    ASSERT_TRUE(_gl2->useShader(_probe));
    EXPECT_EQ(uniformFloats(_program, "u_color", 4)[0], 0.25f);
    EXPECT_EQ(uniformFloats(_program, "u_modelMatrix", 16)[12], 5.0f);
    EXPECT_EQ(uniformFloats(_program, "u_lightParams[0].position", 4)[2], 9.0f);

    // A null shader is refused and leaves the current one as it was, as the id and program checks
    // that follow confirm.
    EXPECT_FALSE(_gl2->useShader(nullptr));
    EXPECT_EQ(_gl2->getCurrentShaderId(), static_cast<GLES2ShaderId>(950));
    EXPECT_EQ(_gl2->getCurrentProgram(), _program);
    EXPECT_FALSE(_gl2->isShadowDepthShaderCurrent());
    EXPECT_FALSE(_gl2->setCurrentShaderId(GLES2ShaderId::kShadowDepth)); // not built yet; this never builds
    // GetShader builds the shader on first request, after which setCurrentShaderId finds it and
    // also puts its program in use.
    ASSERT_NE(GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth), nullptr);
    EXPECT_TRUE(_gl2->setCurrentShaderId(GLES2ShaderId::kShadowDepth));
    EXPECT_TRUE(_gl2->isShadowDepthShaderCurrent());
    EXPECT_EQ(CGLESShader::GetCurrentProgram(),
              GLES2ShaderManager::GetShader(GLES2ShaderId::kShadowDepth)->getProgram());
    EXPECT_FALSE(_gl2->setCurrentShaderId(static_cast<GLES2ShaderId>(5)));
}

// Separates two kinds of setter. The GL-style ones, glColor4f, glLightfv and glMaterialfv, change
// nothing without a current shader, while setMaterial and setLight store regardless. The second
// half looks at a newly made state and at resetLights.
TEST_F(GLES2GLTest, StateWithoutACurrentShader) {
    GLES2ShaderManager::getInstance()->setCurrentShader(nullptr);
    ASSERT_EQ(_gl2->getCurrentShader(), nullptr);
    _gl2->glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    float color[4];
    _gl2->getColor(color);
    // Still the default white and not 0.5: the call was dropped, not just left unsent.
    EXPECT_EQ(color[0], 1.0f);
    const float position[4] = {1, 2, 3, 1};
    _gl2->glLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_EQ(_gl2->getLight(0)._position[0], 0.0f);
    const float diffuse[4] = {1, 0, 0, 1};
    _gl2->glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_EQ(_gl2->getMaterial()._diffuse[0], 0.0f);
    // The record setters do store.
    GLES2MaterialParameters material = _gl2->getMaterial();
    material._shininess = 5.0f;
    _gl2->setMaterial(material);
    EXPECT_EQ(_gl2->getMaterial()._shininess, 5.0f);
    _gl2->setLight(0, makeLight(1, 4, 5, 6, 1));
    EXPECT_EQ(_gl2->getLight(0)._position[0], 4.0f);

    // Defaults after construction.
    GLES2::DestroyInstance();
    // The old object is gone, so everything from here on goes through fresh and not _gl2.
    GLES2 *fresh = GLES2::getInstance();
    EXPECT_TRUE(fresh->glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(fresh->getLightCount(), 1);
    EXPECT_EQ(fresh->getDefaultLight(0)._enabled, 0.0f);
    EXPECT_EQ(fresh->getDefaultLight(0)._diffuse[0], 0.9f);
    EXPECT_EQ(fresh->getLight(3)._ambient[0], 0.1f);
    EXPECT_EQ(fresh->getMaterial()._shininess, 64.0f);
    EXPECT_FALSE(fresh->isInitialized());
    EXPECT_EQ(fresh->getGLThread(), 0u);

    // resetLights copies the defaults back.
    fresh->setDefaultLight(1, makeLight(1, 7, 7, 7, 1));
    // Default and current record get different positions, 7 and 1, so the 7 read after the reset
    // can only have come from the default. The light count set to 3 goes back to 1 in the same
    // call.
    fresh->setLight(1, makeLight(1, 1, 1, 1, 1));
    fresh->setLightCount(3);
    fresh->resetLights();
    EXPECT_EQ(fresh->getLight(1)._position[0], 7.0f);
    EXPECT_EQ(fresh->getLightCount(), 1);
}

// Takes the guard through its states in order: no instance, an instance with no thread recorded,
// the right thread without shaders, the right thread with them, another thread, and the record
// cleared again.
TEST_F(GLES2GLTest, GLThreadGuard) {
    GLES2::DestroyInstance();
    EXPECT_FALSE(GLES2::IsGLThread());
    EXPECT_EQ(nullptr, GLES2::GetGLThreadInstance(false)); // asking makes no instance
    GLES2 *gl = GLES2::getInstance();
    EXPECT_FALSE(gl->checkGLThread(__FILE__, __LINE__));
    EXPECT_EQ(nullptr, GLES2::GetGLThreadInstance(false));
    // Asked to, a failed guard reports the caller's line and why.
    LogCapture::Start();
    // The line is kept in a variable because the message has to name the line passed to the guard,
    // and __LINE__ differs on each line it is written on. The expected path is written out
    // relative to the source root, so __FILE__ must have that form in the build.
    const int line = __LINE__;
    EXPECT_FALSE(gl->checkGLThread(__FILE__, line, true));
    EXPECT_EQ(LogCapture::Stop(), "==CMisc::Assert failed tests/core/GLES2GLTest.cpp:" + std::to_string(line) +
                                      ": GL work off the GL thread\n");
    gl->setGLThread();
    EXPECT_EQ(gl->getGLThread(), CMisc::GetCurrentThreadId());
    EXPECT_TRUE(gl->checkGLThread(__FILE__, __LINE__, true));
    EXPECT_TRUE(GLES2::IsGLThread());
    // A fresh state has no shaders yet: only a caller that does not need them gets it.
    EXPECT_EQ(nullptr, GLES2::GetGLThreadInstance());
    EXPECT_EQ(gl, GLES2::GetGLThreadInstance(false));
    // The flag alone decides whether GetGLThreadInstance hands out the instance by default; no
    // shader has been loaded here.
    gl->setInitialized(true);
    EXPECT_EQ(gl, GLES2::GetGLThreadInstance());
    // These three start at the opposite of what is expected, so they pass only if the other thread
    // has really overwritten them.
    bool other = true;
    bool otherStatic = true;
    GLES2 *otherInstance = gl;
    // The new thread asks the same instance that accepts the main thread, so only the thread
    // differs. Its answers are compared after join.
    std::thread thread([&] {
        other = GLES2::getInstance()->checkGLThread(__FILE__, __LINE__);
        otherStatic = GLES2::IsGLThread();
        otherInstance = GLES2::GetGLThreadInstance(false);
    });
    thread.join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(otherStatic);
    EXPECT_EQ(nullptr, otherInstance);
    // Both marks are taken back so that the state does not stay tied to this thread.
    gl->setInitialized(false);
    gl->clearGLThread();
    EXPECT_FALSE(gl->checkGLThread(__FILE__, __LINE__));
    EXPECT_EQ(nullptr, GLES2::GetGLThreadInstance(false));
}

// Runs on a new state object, with the texture size limit as a telltale: a setup that does its
// work leaves the limit at 0, and one that returns early leaves it alone.
TEST_F(GLES2GLTest, SetupShadersNeedsAnExistingFolder) {
    GLES2::DestroyInstance();
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    // A null folder and a missing one both fail and leave the state uninitialised, so the same
    // object can be set up later with a proper folder, as happens below.
    EXPECT_FALSE(gl->setupShaders(nullptr, GLES2ShaderId::kGouraud, {}));
    EXPECT_FALSE(gl->setupShaders("/nonexistent/tinplate/Shaders", GLES2ShaderId::kGouraud, {}));
    EXPECT_FALSE(gl->isInitialized());
    CGLESTextureManager::SetMaxTextureSize(64);
    EXPECT_TRUE(gl->setupShaders(shaderFolder(), GLES2ShaderId::kGouraud, {GLES2ShaderId::kPhong}));
    EXPECT_TRUE(gl->isInitialized());
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kGouraud);
    EXPECT_EQ(gl->getDefaultShaderId(), GLES2ShaderId::kGouraud);
    EXPECT_EQ(CGLESTextureManager::GetMaxTextureSize(), 0);

    // Once set up, a second call answers true at once and loads nothing.
    CGLESTextureManager::SetMaxTextureSize(64);
    EXPECT_TRUE(gl->setupShaders("/nonexistent/tinplate/Shaders", GLES2ShaderId::kGouraud, {}));
    // The 64 is untouched and the missing folder was not noticed, so the second call returned
    // before doing any work.
    EXPECT_EQ(CGLESTextureManager::GetMaxTextureSize(), 64);
    // The limit belongs to the class and not to this test's objects, so it has to be reset before
    // other tests make textures.
    CGLESTextureManager::ResetMaxTextureSize();
}

TEST_F(GLES2GLTest, GLErrorWrapperReportsWithItsLabel) {
    // The error code is printed in hex, so 500 is GL_INVALID_ENUM. A parameter appears, also in
    // hex, only in the case where it is not 0, and a file adds a second line with the line number.
    // A null label prints nothing, yet the error is still returned.
    struct Case {
        const char *label;
        int param;
        const char *file;
        const char *expected;
    } cases[] = {
        {"CGLESTexture::createTexture()  glGenTextures ", 0, nullptr,
         "==GLES2::glGetError : CGLESTexture::createTexture()  glGenTextures  : glerror=500\n"},
        {"label", 0x2a, "file.cpp",
         "==GLES2::glGetError : label param=2a : glerror=500\n==GLES2::glGetError file.cpp[7]\n"},
        {nullptr, 0, nullptr, ""},
    };
    GLExpectedErrors provoked;
    for (const Case &c : cases) {
        glEnable(0x1234); // raises GL_INVALID_ENUM
        LogCapture::Start();
        EXPECT_EQ(_gl2->glGetError(c.label, c.param, c.file, 7), (GLenum)GL_INVALID_ENUM);
        EXPECT_EQ(LogCapture::Stop(), c.expected);
        // The wrapper has taken the error out of OpenGL's queue, so asking again finds none. Each
        // case thus starts clean.
        EXPECT_EQ(_gl2->getGLError(), (GLenum)GL_NO_ERROR);
    }
    LogCapture::Start();
    EXPECT_EQ(_gl2->glGetError("quiet"), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(LogCapture::Stop(), "");

    glCullFace(GL_FRONT);
    // The face is set with a plain GL call, so the answer has to come from OpenGL and not from a
    // stored value.
    EXPECT_TRUE(_gl2->isCullFaceFront());
    glCullFace(GL_BACK);
    EXPECT_FALSE(_gl2->isCullFaceFront());
    // The shadow samplers take the two highest units: with 16 units they are 15 and 14.
    EXPECT_EQ(_gl2->getShadowTextureUnit(), GLES2Capability::GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS) - 1);
    EXPECT_EQ(_gl2->getShadowTextureExtUnit(), GLES2Capability::GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS) - 2);
}

// Follows one depth frame buffer from being set, through the switch that sends its matrix and
// units, to its deletion. The same frame buffer also serves as the source for the depth uniforms
// and the G-buffer units.
TEST_F(GLES2GLTest, ShadowAndDepthUniformsComeFromLiveFrameBuffers) {
    ASSERT_TRUE(_gl2->useShader(_probe));
    _gl2->lookAt(1, 2, 6, 0, 0, 0, 0, 1, 0);
    CGLESFrameBuffer *shadow = new CGLESFrameBuffer(16, 16, CGLESFrameBuffer::kKindDepth, false);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(shadow));
    const GLKMatrix4 projectionView =
        GLKMatrix4Multiply(GLKMatrix4MakeOrtho(-5, 5, -5, 5, 1, 30), GLKMatrix4MakeLookAt(0, 10, 0, 0, 0, 0, 0, 0, -1));
    shadow->setProjectionViewMatrix(projectionView);

    // Nothing is sent when the frame buffer is set, only at the next switch.
    _gl2->setShadowFrameBuffer(shadow);
    EXPECT_EQ(uniformInt(_program, "u_shadow_texture"), 0);
    glUseProgram(0);
    ASSERT_TRUE(_gl2->useShader(_probe));
    const int units = GLES2Capability::GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    EXPECT_EQ(uniformInt(_program, "u_shadow_texture"), units - 1);
    EXPECT_EQ(uniformInt(_program, "u_shadow_texture_ext"), units - 2);
    // Halves and shifts by 0.5, which takes clip coordinates in -1..1 to texture coordinates in
    // 0..1; 0.4 becomes 0.7.
    const GLKMatrix4 bias = {{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1}};
    // Read from the right: the inverse view takes a view-space point back to the world,
    // projectionView takes it to the light's clip space, and bias to the map. The shader can thus
    // start from view-space positions.
    const GLKMatrix4 expected =
        GLKMatrix4Multiply(GLKMatrix4Multiply(bias, projectionView), GLKMatrix4Invert(_gl2->getViewMatrix(), nullptr));
    expectMatrix(uniformFloats(_program, "u_shadowMatrix", 16), expected, "shadow");
    // A view-space point maps into 0..1 of the shadow map.
    const GLKVector4 world = GLKVector4Make(2, 0, -3, 1);
    const GLKVector4 view = GLKMatrix4MultiplyVector4(_gl2->getViewMatrix(), world);
    const GLKVector4 coordinate = GLKMatrix4MultiplyVector4(expected, view);
    // World x = 2 over the half width 5 is 0.4, and 0.4 / 2 + 0.5 = 0.7. World z = -3 points up
    // for the light, so y is 3/5 = 0.6 and becomes 0.8.
    EXPECT_NEAR(coordinate.x, 0.7f, 1e-5f);
    EXPECT_NEAR(coordinate.y, 0.8f, 1e-5f); // the light looks down with -z up

    // The depth uniforms: unit of the first texture, function, projection-view.
    ASSERT_TRUE(shadow->getTexture(0)->bindTexture(3));
    _gl2->setDepthTextureUniforms(shadow, GL_LEQUAL);
    // The unit is the one the texture was bound to just above, not a fixed number.
    EXPECT_EQ(uniformInt(_program, "u_depth_unit"), 3);
    EXPECT_EQ(uniformInt(_program, "u_depth_func"), GL_LEQUAL);
    expectMatrix(uniformFloats(_program, "u_depth_projectionViewMatrix", 16), projectionView, "depth");
    _gl2->setDepthTextureUniforms(nullptr, GL_LESS);
    // Without a frame buffer the unit is -1 and the matrix is identity, so values from the earlier
    // one do not linger.
    EXPECT_EQ(uniformInt(_program, "u_depth_unit"), -1);
    expectMatrix(uniformFloats(_program, "u_depth_projectionViewMatrix", 16), GLKMatrix4Identity, "none");

    // Bound textures reach their samplers with the full upload.
    glUseProgram(0);
    ASSERT_TRUE(_gl2->useShader(_probe));
    EXPECT_EQ(uniformInt(_program, "u_texture_unit[3]"), 3);

    // G-buffer units taken from a frame buffer are stored, not sent.
    const int gbuffer[4] = {2, 6, 4, 9};
    shadow->setGBufferTextureUnits(gbuffer, 4);
    _gl2->setGBufferTextureUnitsFromFrameBuffer(shadow);
    int stored[4];
    _gl2->getGBufferTextureUnits(stored);
    EXPECT_EQ(std::vector<int>(stored, stored + 4), (std::vector<int>{2, 6, 4, 9}));
    // Unlike setGBufferTextureUnits, which sends at once, this call leaves the program with the
    // default 5 until the next full upload.
    EXPECT_EQ(uniformInt(_program, "u_gbuffer_textureArray[1]"), 5);
    _gl2->setGBufferTextureUnitsFromFrameBuffer(nullptr);
    _gl2->getGBufferTextureUnits(stored);
    // A null frame buffer keeps the stored units and does not clear them.
    EXPECT_EQ(stored[1], 6);

    // A frame buffer that has gone away feeds nothing.
    delete shadow;
    // The view has to change here: had the shadow matrix been worked out again, it would differ
    // from expected, so the match below shows that the old uniform was kept.
    _gl2->lookAt(0, 0, 9, 0, 0, 0, 0, 1, 0);
    glUseProgram(0);
    ASSERT_TRUE(_gl2->useShader(_probe));
    expectMatrix(uniformFloats(_program, "u_shadowMatrix", 16), expected, "kept");
    _gl2->setGBufferTextureUnitsFromFrameBuffer(shadow);
    _gl2->getGBufferTextureUnits(stored);
    // The stored units are still those read before the deletion.
    EXPECT_EQ(stored[3], 9);
}

// A unit quad in the z = 0 plane facing +z, drawn with the default program
// into a frame buffer of our own: lit by a light in front, dark with the
// light behind.
TEST_F(GLES2GLTest, QuadIsLitFromTheFrontAndDarkFromBehind) {
    GLTestTarget target(16, 16);
    ASSERT_TRUE(target.isComplete());
    GLTestQuad quad;

    GLES2Shader *gouraud = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    ASSERT_TRUE(_gl2->useShader(gouraud));
    // The view is wider than the quad, so that a corner pixel shows background. Each pixel covers
    // 3/16 = 0.1875: the centre of pixel 8 is at 0.094, inside the quad, and that of pixel 0 at
    // -1.406, outside it.
    _gl2->ortho(-1.5f, 1.5f, -1.5f, 1.5f, -10, 10);
    _gl2->loadIdentityViewModel();
    // With model and view both identity, the light's z and the quad's +z normal are in the same
    // space, so the sign of z alone decides between front and behind.
    _gl2->loadMatrix(GLES2::MatrixView, GLKMatrix4Identity);
    _gl2->setLightCount(1);

    struct Case {
        float z;
        bool lit;
    } cases[] = {{5.0f, true}, {-5.0f, false}};
    for (const Case &c : cases) {
        _gl2->setLight(0, makeLight(1, 0, 0, c.z, 1));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        quad.draw();
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<uint8_t> centre = target.pixel(8, 8);
        const std::vector<uint8_t> corner = target.pixel(0, 0);
        if (c.lit) {
            EXPECT_GT(centre[0], 200) << "front light";
        } else {
            EXPECT_LT(centre[0], 80) << "light behind";
            // The lower bound separates a quad lit by ambient alone from one that was not drawn,
            // since the background is black.
            EXPECT_GT(centre[0], 0) << "ambient still reaches the quad";
        }
        // Light and colour are neutral, so red and green must match; a difference would mean that
        // channels are mixed up.
        EXPECT_EQ(centre[0], centre[1]);
        EXPECT_EQ(corner[0], 0) << "outside the quad";
    }

    // With lighting off the quad shows the plain colour.
    _gl2->glDisable(GL_LIGHTING);
    // Pure green comes through exactly, 0 and 255, only if no light factor is applied to it.
    _gl2->glColor4f(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    quad.draw();
    const std::vector<uint8_t> plain = target.pixel(8, 8);
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[1], 255);
}
