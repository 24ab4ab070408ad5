// The tests of a program share one GL context: what a test leaves in it (GL
// objects, state) must not reach the next one.
#include "support/GLTestFixture.h"

#include <gtest/gtest-spi.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Without the engine's shader set-up: the test sees only the GL objects it
// makes itself.
class SharedGLContext : public GLTest {
protected:
    // The flag is set in the constructor because gtest builds the fixture before it calls SetUp,
    // so the choice already holds when set-up work begins.
    SharedGLContext() { _setupShaders = false; }
};

// One kind of GL object: how a test makes one and leaves it, and how to ask
// whether the name still names an object.
struct LeftObjectCase {
    // Must be the very word the fixture prints for this kind, since the test builds the expected
    // failure text from it: "texture" and name 5 give "texture 5".
    const char *kind;
    // The returned name must already pass exists(). A glGen* call alone may only reserve a name,
    // so most makers also bind it once and then bind 0 again, which leaves the object behind but
    // no binding to it.
    std::function<GLuint()> makeAndLeave;
    std::function<bool(GLuint)> exists;
};

// Each case leaves one object, then calls expectNoObjectsLeft() by hand inside
// EXPECT_NONFATAL_FAILURE, which swallows the expected failure and fails the test if it does not
// come. The check has two duties here: to name the object and to delete it.
TEST_F(SharedGLContext, AnObjectLeftBehindFailsTheTestByNameAndIsDeleted) {
    const LeftObjectCase cases[] = {
        {"texture",
         [] {
             GLuint n = 0;
             glGenTextures(1, &n);
             glBindTexture(GL_TEXTURE_2D, n);
             glBindTexture(GL_TEXTURE_2D, 0);
             return n;
         },
         [](GLuint n) { return glIsTexture(n) == GL_TRUE; }},
        {"buffer",
         [] {
             GLuint n = 0;
             glGenBuffers(1, &n);
             glBindBuffer(GL_ARRAY_BUFFER, n);
             glBindBuffer(GL_ARRAY_BUFFER, 0);
             return n;
         },
         [](GLuint n) { return glIsBuffer(n) == GL_TRUE; }},
        {"frame buffer",
         [] {
             GLuint n = 0;
             glGenFramebuffers(1, &n);
             glBindFramebuffer(GL_FRAMEBUFFER, n);
             glBindFramebuffer(GL_FRAMEBUFFER, 0);
             return n;
         },
         [](GLuint n) { return glIsFramebuffer(n) == GL_TRUE; }},
        {"render buffer",
         [] {
             GLuint n = 0;
             glGenRenderbuffers(1, &n);
             glBindRenderbuffer(GL_RENDERBUFFER, n);
             glBindRenderbuffer(GL_RENDERBUFFER, 0);
             return n;
         },
         [](GLuint n) { return glIsRenderbuffer(n) == GL_TRUE; }},
        {"vertex array",
         [] {
             GLuint n = 0;
             glGenVertexArrays(1, &n);
             glBindVertexArray(n);
             glBindVertexArray(0);
             return n;
         },
         [](GLuint n) { return glIsVertexArray(n) == GL_TRUE; }},
        {"program", [] { return glCreateProgram(); }, [](GLuint n) { return glIsProgram(n) == GL_TRUE; }},
        {"shader", [] { return glCreateShader(GL_FRAGMENT_SHADER); },
         [](GLuint n) { return glIsShader(n) == GL_TRUE; }},
        {"query",
         [] {
             GLuint n = 0;
             glGenQueries(1, &n);
             // A query name becomes an object at its first glBeginQuery. The pair needs no drawing
             // between its calls, but the query has to be ended so that it is not left active.
             glBeginQuery(GL_SAMPLES_PASSED, n);
             glEndQuery(GL_SAMPLES_PASSED);
             return n;
         },
         [](GLuint n) { return glIsQuery(n) == GL_TRUE; }},
        {"sampler",
         [] {
             GLuint n = 0;
             glGenSamplers(1, &n);
             // The first argument is the unit's index, 0, and not GL_TEXTURE0 as glActiveTexture
             // would take.
             glBindSampler(0, n);
             glBindSampler(0, 0);
             return n;
         },
         [](GLuint n) { return glIsSampler(n) == GL_TRUE; }},
    };
    for (const LeftObjectCase &c : cases) {
        SCOPED_TRACE(c.kind);
        const GLuint name = c.makeAndLeave();
        // Without this, a maker that produced no object would let the "was not deleted" check
        // below pass for nothing.
        ASSERT_TRUE(c.exists(name));
        const std::string named = std::string(c.kind) + " " + std::to_string(name);
        // The count is 1 in each round only because the round before had its object deleted. If
        // the texture survived, the buffer round would find two objects and the text would no
        // longer match.
        EXPECT_NONFATAL_FAILURE(expectNoObjectsLeft(), "left 1 GL object(s) behind: " + named);
        EXPECT_FALSE(c.exists(name)) << named << " was not deleted";
        // Only what is still there is named: the next check finds nothing.
        expectNoObjectsLeft();
    }
}

TEST_F(SharedGLContext, ObjectsMadeAndDeletedByTheTestAreNoFault) {
    GLuint textures[3] = {0, 0, 0};
    glGenTextures(3, textures);
    // Binding turns the three reserved names into real textures. The last one is still bound when
    // it is deleted; GL then sets that binding back to 0 by itself.
    for (GLuint t : textures) glBindTexture(GL_TEXTURE_2D, t);
    glDeleteTextures(3, textures);
    // The program is not in use, so glDeleteProgram removes it at once instead of only marking it
    // for deletion.
    const GLuint program = glCreateProgram();
    glDeleteProgram(program);
    expectNoObjectsLeft();
}

// One piece of state a test changes, and how to read it.
struct ChangedStateCase {
    const char *name;
    // Has to set a value other than the one the context holds, or the ASSERT_NE in the loop stops
    // the test.
    std::function<void()> change;
    // Flags, integers and floats all come back as doubles, so one vector comparison serves every
    // case; a double holds each 32-bit integer or float exactly.
    std::function<std::vector<double>()> read;
};

std::vector<double> enabled(GLenum cap) { return {static_cast<double>(glIsEnabled(cap))}; }

// Adds four values for each name, however many GL fills in: GL_VIEWPORT fills all four,
// GL_DEPTH_FUNC one, followed by three zeros. Two names thus give eight values. A name that
// returns more than four integers must not be passed, as it would write past v.
std::vector<double> integers(std::initializer_list<GLenum> pnames) {
    std::vector<double> out;
    for (GLenum pname : pnames) {
        GLint v[4] = {0, 0, 0, 0};
        glGetIntegerv(pname, v);
        out.insert(out.end(), v, v + 4);
    }
    return out;
}

std::vector<double> floats(GLenum pname) {
    // Starts at zero so that slots GL does not fill compare equal between two reads.
    GLfloat v[4] = {0, 0, 0, 0};
    glGetFloatv(pname, v);
    return {v[0], v[1], v[2], v[3]};
}

// The baseline is what the context reports before each change, not a table of GL's documented
// defaults. Each round reads, changes, reads again, restores and reads once more, so a round also
// relies on the restore of the one before it.
TEST_F(SharedGLContext, TheStateATestChangesIsPutBackAsTheContextHadIt) {
    GLuint texture = 0, frameBuffer = 0, buffer = 0, vertexArray = 0;
    // The names must be made before the table is built, because the lambdas capture them by value.
    // Captured as 0, they would bind nothing and the change would not take.
    glGenTextures(1, &texture);
    glGenFramebuffers(1, &frameBuffer);
    glGenBuffers(1, &buffer);
    glGenVertexArrays(1, &vertexArray);
    const ChangedStateCase cases[] = {
        {"blend", [] { glEnable(GL_BLEND); }, [] { return enabled(GL_BLEND); }},
        {"depth test", [] { glEnable(GL_DEPTH_TEST); }, [] { return enabled(GL_DEPTH_TEST); }},
        {"cull face", [] { glEnable(GL_CULL_FACE); }, [] { return enabled(GL_CULL_FACE); }},
        {"scissor test", [] { glEnable(GL_SCISSOR_TEST); }, [] { return enabled(GL_SCISSOR_TEST); }},
        {"stencil test", [] { glEnable(GL_STENCIL_TEST); }, [] { return enabled(GL_STENCIL_TEST); }},
        {"polygon offset fill", [] { glEnable(GL_POLYGON_OFFSET_FILL); },
         [] { return enabled(GL_POLYGON_OFFSET_FILL); }},
        {"clip distance 0", [] { glEnable(GL_CLIP_DISTANCE0); }, [] { return enabled(GL_CLIP_DISTANCE0); }},
        {"dither", [] { glDisable(GL_DITHER); }, [] { return enabled(GL_DITHER); }},
        {"debug output", [] { glDisable(GL_DEBUG_OUTPUT); }, [] { return enabled(GL_DEBUG_OUTPUT); }},
        {"blend function", [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         [] { return integers({GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA}); }},
        {"blend equation", [] { glBlendEquation(GL_MAX); },
         [] { return integers({GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA}); }},
        {"depth function", [] { glDepthFunc(GL_LEQUAL); }, [] { return integers({GL_DEPTH_FUNC}); }},
        {"depth mask", [] { glDepthMask(GL_FALSE); }, [] { return integers({GL_DEPTH_WRITEMASK}); }},
        {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
         [] { return integers({GL_COLOR_WRITEMASK}); }},
        {"stencil function", [] { glStencilFunc(GL_EQUAL, 3, 0x0F); },
         [] {
             // glStencilFunc sets the front and the back face together, so both are read; a
             // restore that reached only one face would show up here.
             return integers({GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_BACK_FUNC,
                              GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK});
         }},
        {"stencil operations", [] { glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE); },
         [] { return integers({GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_BACK_PASS_DEPTH_PASS}); }},
        {"stencil mask", [] { glStencilMask(0x0F); },
         [] { return integers({GL_STENCIL_WRITEMASK, GL_STENCIL_BACK_WRITEMASK}); }},
        {"cull face mode", [] { glCullFace(GL_FRONT); }, [] { return integers({GL_CULL_FACE_MODE}); }},
        {"front face", [] { glFrontFace(GL_CW); }, [] { return integers({GL_FRONT_FACE}); }},
        {"polygon offset", [] { glPolygonOffset(2, 4); },
         [] {
             // Four values for the factor and one for the units: after glPolygonOffset(2, 4) this
             // reads {2, 0, 0, 0, 4}.
             std::vector<double> v = floats(GL_POLYGON_OFFSET_FACTOR);
             v.push_back(floats(GL_POLYGON_OFFSET_UNITS)[0]);
             return v;
         }},
        {"clear colour", [] { glClearColor(0.5f, 0.25f, 1, 1); }, [] { return floats(GL_COLOR_CLEAR_VALUE); }},
        {"clear depth", [] { glClearDepth(0.5); }, [] { return floats(GL_DEPTH_CLEAR_VALUE); }},
        {"clear stencil", [] { glClearStencil(7); }, [] { return integers({GL_STENCIL_CLEAR_VALUE}); }},
        {"viewport", [] { glViewport(1, 2, 30, 40); }, [] { return integers({GL_VIEWPORT}); }},
        {"scissor box", [] { glScissor(1, 2, 30, 40); }, [] { return integers({GL_SCISSOR_BOX}); }},
        {"pack alignment", [] { glPixelStorei(GL_PACK_ALIGNMENT, 1); }, [] { return integers({GL_PACK_ALIGNMENT}); }},
        {"unpack alignment", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },
         [] { return integers({GL_UNPACK_ALIGNMENT}); }},
        {"unpack row length", [] { glPixelStorei(GL_UNPACK_ROW_LENGTH, 16); },
         [] { return integers({GL_UNPACK_ROW_LENGTH}); }},
        {"line width", [] { glLineWidth(2); }, [] { return floats(GL_LINE_WIDTH); }},
        {"texture of unit 5",
         [texture] {
             // Goes back to unit 0 after binding, so the change sits on a unit that is not active.
             // A restore that cleared only the active unit would miss it.
             glActiveTexture(GL_TEXTURE5);
             glBindTexture(GL_TEXTURE_2D, texture);
             glActiveTexture(GL_TEXTURE0);
         },
         [] {
             // GL_TEXTURE_BINDING_2D answers for the active unit only, so the read has to switch
             // to unit 5. It puts the earlier unit back, so that reading does not itself change
             // the state under test.
             GLint active = 0;
             glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
             glActiveTexture(GL_TEXTURE5);
             std::vector<double> v = integers({GL_TEXTURE_BINDING_2D});
             glActiveTexture(static_cast<GLenum>(active));
             return v;
         }},
        {"active texture unit", [] { glActiveTexture(GL_TEXTURE3); }, [] { return integers({GL_ACTIVE_TEXTURE}); }},
        {"frame buffer", [frameBuffer] { glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer); },
         [] { return integers({GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING}); }},
        {"vertex array", [vertexArray] { glBindVertexArray(vertexArray); },
         [] { return integers({GL_VERTEX_ARRAY_BINDING}); }},
        {"array buffer", [buffer] { glBindBuffer(GL_ARRAY_BUFFER, buffer); },
         [] { return integers({GL_ARRAY_BUFFER_BINDING}); }},
        {"uniform buffer binding 2", [buffer] { glBindBufferBase(GL_UNIFORM_BUFFER, 2, buffer); },
         [] {
             // glBindBufferBase sets the indexed binding and the general GL_UNIFORM_BUFFER binding
             // at once. Both are read, the general one first, so neither can stay behind
             // unnoticed.
             GLint n = -1;
             glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 2, &n);
             std::vector<double> v = integers({GL_UNIFORM_BUFFER_BINDING});
             v.push_back(n);
             return v;
         }},
    };
    for (const ChangedStateCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> before = c.read();
        c.change();
        // A change to the value already set would make the comparison after the restore pass even
        // if nothing were restored.
        ASSERT_NE(c.read(), before) << "the change did not take";
        restoreDefaultState();
        EXPECT_EQ(c.read(), before) << "not put back";
    }
    // restoreDefaultState() is tested here for state only; the objects are the test's own to
    // delete, or they would count as left behind.
    glDeleteTextures(1, &texture);
    glDeleteFramebuffers(1, &frameBuffer);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertexArray);
}

} // namespace
