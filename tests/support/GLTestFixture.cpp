/*
 * Gives GL tests a headless context and hands one shared context from test to test in the state it
 * had when made. SetUp takes the shared context, or makes one for the fixture alone, and notes the
 * next free object names; TearDown drops the engine's own GL objects. Once the fixture is
 * destroyed, a test listener sets back changed GL state, deletes and reports objects left behind,
 * and reports pending GL errors. Meanwhile a debug callback turns the driver's error messages into
 * test failures, unless a GLExpectedErrors lives on the thread. The context, its default state and
 * the record of the running test are process-wide statics.
 */
#include "support/GLTestFixture.h"

#include "core/CGLESShader.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "formats/GLModelCache.h"
#include "geometry/CGLESGeometry.h"
#include "support/KeptMipmaps.h"

#include <array>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The outcome is kept for the whole process: after a failed first try later calls do not try again
// but return EGL_NO_DISPLAY with the same reason.
EGLDisplay sharedDisplay(std::string *why) {
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once, [] {
        EGLDisplay d = EGL_NO_DISPLAY;
        // Asking with EGL_NO_DISPLAY queries the client extensions, which can be read before any
        // display exists.
        if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        }
        if (d == EGL_NO_DISPLAY) {
            failure = "no surfaceless EGL display";
            return;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            failure = "eglInitialize failed";
            return;
        }
        // Set last, so that a display that failed to initialise is not handed out.
        display = d;
    });
    if (display == EGL_NO_DISPLAY && why) *why = failure;
    return display;
}

// Error messages expected on this thread (see GLExpectedErrors).
thread_local int expectedDepth = 0;
// Only ever counts up; a GLExpectedErrors takes the difference from its own start. Being per
// thread works because synchronous debug output runs the callback on the thread that made the
// faulty call.
thread_local int expectedCount = 0;

// Errors raised by GL calls. A shader that fails to compile is no GL error:
// the engine reads the compile status and log itself.
void GLAPIENTRY onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar *message,
                               const void *) {
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
    if (expectedDepth > 0) {
        expectedCount++;
        return;
    }
    // A negative length means that the message ends with a null character; otherwise the length is
    // what counts.
    const std::string text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
    ADD_FAILURE() << "GL error: " << text;
}

// Needs the context current. Without KHR_debug and below OpenGL 4.3 (epoxy gives the version as
// 43) it does nothing, and errors then show only through glGetError.
void enableDebugOutput() {
    if (!epoxy_has_gl_extension("GL_KHR_debug") && epoxy_gl_version() < 43) return;
    glEnable(GL_DEBUG_OUTPUT);
    // Makes the driver call back from inside the faulty GL call. Otherwise the message could come
    // later or on another thread, where expectedDepth says nothing about the code that raised it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(onDebugMessage, nullptr);
    // No ids and GL_DONT_CARE for source and severity: the rule covers error messages of every
    // origin, also those that a driver leaves off by default.
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

// Gives a fallback text for codes not listed, such as GL_CONTEXT_LOST; the failure message prints
// the number next to it.
const char *errorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    default: return "an unknown GL error";
    }
}

// One piece of GL state: how to read it (up to four values) and how to set
// it. The values a context has when it is made are kept, and a test's
// TearDown sets back every one that differs.
struct GLStateItem {
    using Values = std::array<double, 4>;
    // Doubles hold every 32-bit integer and every float exactly, so comparing two readings with ==
    // is exact. Entries an item does not use stay 0 in both readings.
    std::string name;
    std::function<Values()> get;
    std::function<void(const Values &)> set;
};

// GL writes as many values as the state has, whatever count says, so the buffer has room for four.
// Count only limits what is copied; the rest stays 0 and compares equal.
GLStateItem::Values integers(GLenum pname, int count) {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(pname, v);
    GLStateItem::Values out{};
    for (int i = 0; i < count; i++) out[static_cast<size_t>(i)] = v[i];
    return out;
}

// For state that an integer query would round or rescale, such as a clear colour or a line width.
GLStateItem::Values floats(GLenum pname, int count) {
    GLfloat v[4] = {0, 0, 0, 0};
    glGetFloatv(pname, v);
    GLStateItem::Values out{};
    for (int i = 0; i < count; i++) out[static_cast<size_t>(i)] = v[i];
    return out;
}

// Goes through GLint because converting a negative double straight to an unsigned type is
// undefined. A mask with all bits set can read as -1: -1.0 becomes -1 and then 0xFFFFFFFF, the
// mask again.
GLuint asName(double value) { return static_cast<GLuint>(static_cast<GLint>(value)); }
GLenum asEnum(double value) { return static_cast<GLenum>(static_cast<GLint>(value)); }
GLint asInt(double value) { return static_cast<GLint>(value); }
GLfloat asFloat(double value) { return static_cast<GLfloat>(value); }

// Lists the state to watch, in the order in which it is set back. The order counts wherever one
// setter changes what a later item reads: the later item then repairs it. The list depends on the
// version and limits of the context, which must be current here and whenever a getter or setter
// runs.
std::vector<GLStateItem> makeStateItems() {
    std::vector<GLStateItem> items;
    const int version = epoxy_gl_version();
    // The stored functions capture by value, since they outlive this function and its locals.
    auto integer = [&](const char *name, GLenum pname, std::function<void(GLint)> set) {
        items.push_back({name, [pname] { return integers(pname, 1); },
                         [set](const GLStateItem::Values &v) { set(asInt(v[0])); }});
    };
    // Sets the capability for all draw buffers at once where it is one of those that are indexed,
    // so the general GL_BLEND has to come before GL_BLEND[i].
    auto capability = [&](const std::string &name, GLenum cap) {
        items.push_back({name, [cap] { return GLStateItem::Values{static_cast<double>(glIsEnabled(cap)), 0, 0, 0}; },
                         [cap](const GLStateItem::Values &v) { v[0] != 0 ? glEnable(cap) : glDisable(cap); }});
    };

    const std::pair<const char *, GLenum> capabilities[] = {
        {"GL_BLEND", GL_BLEND},
        {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP},
        {"GL_CULL_FACE", GL_CULL_FACE},
        {"GL_DEPTH_CLAMP", GL_DEPTH_CLAMP},
        {"GL_DEPTH_TEST", GL_DEPTH_TEST},
        {"GL_DITHER", GL_DITHER},
        {"GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB},
        {"GL_LINE_SMOOTH", GL_LINE_SMOOTH},
        {"GL_MULTISAMPLE", GL_MULTISAMPLE},
        {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL},
        {"GL_POLYGON_OFFSET_LINE", GL_POLYGON_OFFSET_LINE},
        {"GL_POLYGON_OFFSET_POINT", GL_POLYGON_OFFSET_POINT},
        {"GL_POLYGON_SMOOTH", GL_POLYGON_SMOOTH},
        {"GL_PRIMITIVE_RESTART", GL_PRIMITIVE_RESTART},
        {"GL_PROGRAM_POINT_SIZE", GL_PROGRAM_POINT_SIZE},
        {"GL_RASTERIZER_DISCARD", GL_RASTERIZER_DISCARD},
        {"GL_SAMPLE_ALPHA_TO_COVERAGE", GL_SAMPLE_ALPHA_TO_COVERAGE},
        {"GL_SAMPLE_ALPHA_TO_ONE", GL_SAMPLE_ALPHA_TO_ONE},
        {"GL_SAMPLE_COVERAGE", GL_SAMPLE_COVERAGE},
        {"GL_SAMPLE_MASK", GL_SAMPLE_MASK},
        {"GL_SCISSOR_TEST", GL_SCISSOR_TEST},
        {"GL_STENCIL_TEST", GL_STENCIL_TEST},
        {"GL_TEXTURE_CUBE_MAP_SEAMLESS", GL_TEXTURE_CUBE_MAP_SEAMLESS},
        {"GL_DEBUG_OUTPUT", GL_DEBUG_OUTPUT},
        {"GL_DEBUG_OUTPUT_SYNCHRONOUS", GL_DEBUG_OUTPUT_SYNCHRONOUS},
    };
    // The defaults are read from the context, not assumed to be off: GL_DITHER and GL_MULTISAMPLE
    // start enabled, and debug output was enabled by create(). A test that turns debug output off
    // therefore gets it turned on again for the next one.
    for (const auto &[name, cap] : capabilities) capability(name, cap);
    // Guarded by version because asking an older context for an unknown name would raise
    // GL_INVALID_ENUM.
    if (version >= 40) capability("GL_SAMPLE_SHADING", GL_SAMPLE_SHADING);
    if (version >= 43) capability("GL_PRIMITIVE_RESTART_FIXED_INDEX", GL_PRIMITIVE_RESTART_FIXED_INDEX);
    GLint clipDistances = 0;
    // The number of clip distances varies between drivers. Their enums follow each other, so
    // GL_CLIP_DISTANCE0 + 3 is GL_CLIP_DISTANCE3.
    glGetIntegerv(GL_MAX_CLIP_DISTANCES, &clipDistances);
    for (GLint i = 0; i < clipDistances; i++)
        capability("GL_CLIP_DISTANCE" + std::to_string(i), GL_CLIP_DISTANCE0 + static_cast<GLenum>(i));

    // What glEnable, glColorMask and glBlendFunc set for every draw buffer
    // can also differ between them.
    GLint drawBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    // With 8 draw buffers this adds 16 items, a blend switch and a colour mask for each index from
    // 0 to 7.
    for (GLuint i = 0; i < static_cast<GLuint>(drawBuffers); i++) {
        const std::string index = "[" + std::to_string(i) + "]";
        items.push_back({"GL_BLEND" + index,
                         [i] { return GLStateItem::Values{static_cast<double>(glIsEnabledi(GL_BLEND, i)), 0, 0, 0}; },
                         [i](const GLStateItem::Values &v) { v[0] != 0 ? glEnablei(GL_BLEND, i) : glDisablei(GL_BLEND, i); }});
        items.push_back({"GL_COLOR_WRITEMASK" + index,
                         [i] {
                             // The four channels of one buffer form one item because glColorMaski
                             // sets them in a single call.
                             GLboolean m[4] = {0, 0, 0, 0};
                             glGetBooleani_v(GL_COLOR_WRITEMASK, i, m);
                             return GLStateItem::Values{double(m[0]), double(m[1]), double(m[2]), double(m[3])};
                         },
                         [i](const GLStateItem::Values &v) {
                             glColorMaski(i, v[0] != 0, v[1] != 0, v[2] != 0, v[3] != 0);
                         }});
    }

    // One item for four pieces of state, since one call sets them together; setting a single
    // factor would need the other three anyway. The order of the values is the order of the call's
    // arguments.
    items.push_back({"blend function",
                     [] {
                         return GLStateItem::Values{integers(GL_BLEND_SRC_RGB, 1)[0], integers(GL_BLEND_DST_RGB, 1)[0],
                                                    integers(GL_BLEND_SRC_ALPHA, 1)[0],
                                                    integers(GL_BLEND_DST_ALPHA, 1)[0]};
                     },
                     [](const GLStateItem::Values &v) {
                         glBlendFuncSeparate(asEnum(v[0]), asEnum(v[1]), asEnum(v[2]), asEnum(v[3]));
                     }});
    items.push_back({"blend equation",
                     [] {
                         return GLStateItem::Values{integers(GL_BLEND_EQUATION_RGB, 1)[0],
                                                    integers(GL_BLEND_EQUATION_ALPHA, 1)[0], 0, 0};
                     },
                     [](const GLStateItem::Values &v) { glBlendEquationSeparate(asEnum(v[0]), asEnum(v[1])); }});
    items.push_back({"GL_BLEND_COLOR", [] { return floats(GL_BLEND_COLOR, 4); },
                     [](const GLStateItem::Values &v) {
                         // The colour is read and set as floats, so a value such as 0.5 comes back
                         // unchanged.
                         glBlendColor(asFloat(v[0]), asFloat(v[1]), asFloat(v[2]), asFloat(v[3]));
                     }});
    integer("GL_DEPTH_FUNC", GL_DEPTH_FUNC, [](GLint v) { glDepthFunc(static_cast<GLenum>(v)); });
    integer("GL_DEPTH_WRITEMASK", GL_DEPTH_WRITEMASK, [](GLint v) { glDepthMask(v != 0); });
    items.push_back({"GL_DEPTH_RANGE", [] { return floats(GL_DEPTH_RANGE, 2); },
                     [](const GLStateItem::Values &v) { glDepthRange(v[0], v[1]); }});
    // A row holds the face for the setter, then the names to query in the order of the setter's
    // arguments: function, reference, mask.
    const std::array<std::array<GLenum, 4>, 2> stencilFuncs = {{
        {GL_FRONT, GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK},
        {GL_BACK, GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK},
    }};
    // The same layout for the operations: on stencil failure, on depth failure, on passing both.
    const std::array<std::array<GLenum, 4>, 2> stencilOps = {{
        {GL_FRONT, GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS},
        {GL_BACK, GL_STENCIL_BACK_FAIL, GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS},
    }};
    for (int face = 0; face < 2; face++) {
        const std::string side = face == 0 ? " (front)" : " (back)";
        // The row is copied so that the stored functions can keep it by value after the tables are
        // gone.
        const std::array<GLenum, 4> f = stencilFuncs[static_cast<size_t>(face)];
        items.push_back({"stencil function" + side,
                         [f] {
                             return GLStateItem::Values{integers(f[1], 1)[0], integers(f[2], 1)[0],
                                                        integers(f[3], 1)[0], 0};
                         },
                         [f](const GLStateItem::Values &v) {
                             // The mask goes through asName because a mask with its top bit set
                             // can read as a negative integer; the reference stays signed.
                             glStencilFuncSeparate(f[0], asEnum(v[0]), asInt(v[1]), asName(v[2]));
                         }});
        const std::array<GLenum, 4> o = stencilOps[static_cast<size_t>(face)];
        items.push_back({"stencil operations" + side,
                         [o] {
                             return GLStateItem::Values{integers(o[1], 1)[0], integers(o[2], 1)[0],
                                                        integers(o[3], 1)[0], 0};
                         },
                         [o](const GLStateItem::Values &v) {
                             glStencilOpSeparate(o[0], asEnum(v[0]), asEnum(v[1]), asEnum(v[2]));
                         }});
        const GLenum faceName = f[0];
        const GLenum mask = face == 0 ? GL_STENCIL_WRITEMASK : GL_STENCIL_BACK_WRITEMASK;
        // Set per face: glStencilMask would write both faces and could undo the item of the other
        // one.
        integer(face == 0 ? "GL_STENCIL_WRITEMASK" : "GL_STENCIL_BACK_WRITEMASK", mask,
                [faceName](GLint v) { glStencilMaskSeparate(faceName, static_cast<GLuint>(v)); });
    }
    integer("GL_CULL_FACE_MODE", GL_CULL_FACE_MODE, [](GLint v) { glCullFace(static_cast<GLenum>(v)); });
    integer("GL_FRONT_FACE", GL_FRONT_FACE, [](GLint v) { glFrontFace(static_cast<GLenum>(v)); });
    // A core context has one mode for both faces, so the first value is enough and the setter
    // names GL_FRONT_AND_BACK.
    integer("GL_POLYGON_MODE", GL_POLYGON_MODE,
            [](GLint v) { glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(v)); });
    // Factor and units are set by one call and so make one item.
    items.push_back({"polygon offset",
                     [] {
                         return GLStateItem::Values{floats(GL_POLYGON_OFFSET_FACTOR, 1)[0],
                                                    floats(GL_POLYGON_OFFSET_UNITS, 1)[0], 0, 0};
                     },
                     [](const GLStateItem::Values &v) { glPolygonOffset(asFloat(v[0]), asFloat(v[1])); }});
    items.push_back({"GL_LINE_WIDTH", [] { return floats(GL_LINE_WIDTH, 1); },
                     [](const GLStateItem::Values &v) { glLineWidth(asFloat(v[0])); }});
    items.push_back({"GL_POINT_SIZE", [] { return floats(GL_POINT_SIZE, 1); },
                     [](const GLStateItem::Values &v) { glPointSize(asFloat(v[0])); }});
    items.push_back({"GL_POINT_FADE_THRESHOLD_SIZE", [] { return floats(GL_POINT_FADE_THRESHOLD_SIZE, 1); },
                     [](const GLStateItem::Values &v) { glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, asFloat(v[0])); }});
    integer("GL_POINT_SPRITE_COORD_ORIGIN", GL_POINT_SPRITE_COORD_ORIGIN,
            [](GLint v) { glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, v); });
    items.push_back({"GL_COLOR_CLEAR_VALUE", [] { return floats(GL_COLOR_CLEAR_VALUE, 4); },
                     [](const GLStateItem::Values &v) {
                         glClearColor(asFloat(v[0]), asFloat(v[1]), asFloat(v[2]), asFloat(v[3]));
                     }});
    items.push_back({"GL_DEPTH_CLEAR_VALUE", [] { return floats(GL_DEPTH_CLEAR_VALUE, 1); },
                     [](const GLStateItem::Values &v) { glClearDepth(v[0]); }});
    integer("GL_STENCIL_CLEAR_VALUE", GL_STENCIL_CLEAR_VALUE, [](GLint v) { glClearStencil(v); });
    // This also undoes the viewport that GLTestTarget sets and leaves in place when it is
    // destroyed.
    items.push_back({"GL_VIEWPORT", [] { return floats(GL_VIEWPORT, 4); },
                     [](const GLStateItem::Values &v) { glViewport(asInt(v[0]), asInt(v[1]), asInt(v[2]), asInt(v[3])); }});
    items.push_back({"GL_SCISSOR_BOX", [] { return integers(GL_SCISSOR_BOX, 4); },
                     [](const GLStateItem::Values &v) { glScissor(asInt(v[0]), asInt(v[1]), asInt(v[2]), asInt(v[3])); }});
    integer("GL_LOGIC_OP_MODE", GL_LOGIC_OP_MODE, [](GLint v) { glLogicOp(static_cast<GLenum>(v)); });
    integer("GL_PROVOKING_VERTEX", GL_PROVOKING_VERTEX, [](GLint v) { glProvokingVertex(static_cast<GLenum>(v)); });
    integer("GL_PRIMITIVE_RESTART_INDEX", GL_PRIMITIVE_RESTART_INDEX,
            [](GLint v) { glPrimitiveRestartIndex(static_cast<GLuint>(v)); });
    // The value and its invert flag have different types but share one setter, hence one float and
    // one integer query.
    items.push_back({"sample coverage",
                     [] {
                         return GLStateItem::Values{floats(GL_SAMPLE_COVERAGE_VALUE, 1)[0],
                                                    integers(GL_SAMPLE_COVERAGE_INVERT, 1)[0], 0, 0};
                     },
                     [](const GLStateItem::Values &v) { glSampleCoverage(asFloat(v[0]), v[1] != 0); }});
    items.push_back({"GL_SAMPLE_MASK_VALUE",
                     [] {
                         // Covers the first mask word, which is samples 0 to 31. With all bits set
                         // it can read as -1, which asName turns back into 0xFFFFFFFF.
                         GLint mask = 0;
                         glGetIntegeri_v(GL_SAMPLE_MASK_VALUE, 0, &mask);
                         return GLStateItem::Values{static_cast<double>(mask), 0, 0, 0};
                     },
                     [](const GLStateItem::Values &v) { glSampleMaski(0, asName(v[0])); }});
    integer("GL_CLAMP_READ_COLOR", GL_CLAMP_READ_COLOR,
            [](GLint v) { glClampColor(GL_CLAMP_READ_COLOR, static_cast<GLenum>(v)); });
    // Sample shading and tessellation patches came with OpenGL 4.0; the context may be as old as
    // 3.2.
    if (version >= 40) {
        items.push_back({"GL_MIN_SAMPLE_SHADING_VALUE", [] { return floats(GL_MIN_SAMPLE_SHADING_VALUE, 1); },
                         [](const GLStateItem::Values &v) { glMinSampleShading(asFloat(v[0])); }});
        integer("GL_PATCH_VERTICES", GL_PATCH_VERTICES, [](GLint v) { glPatchParameteri(GL_PATCH_VERTICES, v); });
    }
    const std::pair<const char *, GLenum> hints[] = {
        {"GL_LINE_SMOOTH_HINT", GL_LINE_SMOOTH_HINT},
        {"GL_POLYGON_SMOOTH_HINT", GL_POLYGON_SMOOTH_HINT},
        {"GL_TEXTURE_COMPRESSION_HINT", GL_TEXTURE_COMPRESSION_HINT},
        {"GL_FRAGMENT_SHADER_DERIVATIVE_HINT", GL_FRAGMENT_SHADER_DERIVATIVE_HINT},
    };
    // The init capture copies the value out of the structured binding, which a plain capture does
    // not allow before C++20.
    for (const auto &[name, hint] : hints)
        integer(name, hint, [hint = hint](GLint v) { glHint(hint, static_cast<GLenum>(v)); });
    // GLTestTarget::pixel and GLTest::readPixels set GL_PACK_ALIGNMENT to 1 and leave it so; GL's
    // default of 4 comes back through this table.
    const std::pair<const char *, GLenum> pixelStore[] = {
        {"GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT},
        {"GL_PACK_ROW_LENGTH", GL_PACK_ROW_LENGTH},
        {"GL_PACK_IMAGE_HEIGHT", GL_PACK_IMAGE_HEIGHT},
        {"GL_PACK_SKIP_PIXELS", GL_PACK_SKIP_PIXELS},
        {"GL_PACK_SKIP_ROWS", GL_PACK_SKIP_ROWS},
        {"GL_PACK_SKIP_IMAGES", GL_PACK_SKIP_IMAGES},
        {"GL_PACK_SWAP_BYTES", GL_PACK_SWAP_BYTES},
        {"GL_PACK_LSB_FIRST", GL_PACK_LSB_FIRST},
        {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT},
        {"GL_UNPACK_ROW_LENGTH", GL_UNPACK_ROW_LENGTH},
        {"GL_UNPACK_IMAGE_HEIGHT", GL_UNPACK_IMAGE_HEIGHT},
        {"GL_UNPACK_SKIP_PIXELS", GL_UNPACK_SKIP_PIXELS},
        {"GL_UNPACK_SKIP_ROWS", GL_UNPACK_SKIP_ROWS},
        {"GL_UNPACK_SKIP_IMAGES", GL_UNPACK_SKIP_IMAGES},
        {"GL_UNPACK_SWAP_BYTES", GL_UNPACK_SWAP_BYTES},
        {"GL_UNPACK_LSB_FIRST", GL_UNPACK_LSB_FIRST},
    };
    for (const auto &[name, pname] : pixelStore)
        integer(name, pname, [pname = pname](GLint v) { glPixelStorei(pname, v); });

    // Bindings. Indexed buffer bindings come before the general binding of
    // their target, which binding one of them sets as well.
    GLint uniformBindings = 0;
    // The limit is the driver's, so each binding point a test could use is covered.
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &uniformBindings);
    for (GLuint i = 0; i < static_cast<GLuint>(uniformBindings); i++)
        items.push_back({"GL_UNIFORM_BUFFER_BINDING[" + std::to_string(i) + "]",
                         [i] {
                             GLint name = 0;
                             glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &name);
                             return GLStateItem::Values{static_cast<double>(name), 0, 0, 0};
                         },
                         [i](const GLStateItem::Values &v) { glBindBufferBase(GL_UNIFORM_BUFFER, i, asName(v[0])); }});
    // The element array binding is missing on purpose of the list's meaning: it belongs to the
    // vertex array object and changes with it. GL_TEXTURE_BUFFER is both the target and the name
    // to query for its buffer, which is why its text says what is meant.
    const std::array<std::tuple<const char *, GLenum, GLenum>, 8> buffers = {{
        {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, GL_ARRAY_BUFFER},
        {"GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER},
        {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER},
        {"GL_UNIFORM_BUFFER_BINDING", GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER},
        {"GL_COPY_READ_BUFFER_BINDING", GL_COPY_READ_BUFFER_BINDING, GL_COPY_READ_BUFFER},
        {"GL_COPY_WRITE_BUFFER_BINDING", GL_COPY_WRITE_BUFFER_BINDING, GL_COPY_WRITE_BUFFER},
        {"GL_TEXTURE_BUFFER (buffer binding)", GL_TEXTURE_BUFFER, GL_TEXTURE_BUFFER},
        {"GL_TRANSFORM_FEEDBACK_BUFFER_BINDING", GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER},
    }};
    for (const auto &[name, pname, target] : buffers)
        integer(name, pname, [target = target](GLint v) { glBindBuffer(target, static_cast<GLuint>(v)); });
    integer("GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING,
            [](GLint v) { glBindVertexArray(static_cast<GLuint>(v)); });
    integer("GL_CURRENT_PROGRAM", GL_CURRENT_PROGRAM, [](GLint v) { glUseProgram(static_cast<GLuint>(v)); });
    // Draw and read bindings are separate items because they can differ: GLTestTarget::pixel
    // changes only the read one.
    integer("GL_DRAW_FRAMEBUFFER_BINDING", GL_DRAW_FRAMEBUFFER_BINDING,
            [](GLint v) { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(v)); });
    integer("GL_READ_FRAMEBUFFER_BINDING", GL_READ_FRAMEBUFFER_BINDING,
            [](GLint v) { glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(v)); });
    integer("GL_RENDERBUFFER_BINDING", GL_RENDERBUFFER_BINDING,
            [](GLint v) { glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(v)); });

    // The texture and sampler bindings of every unit, then the active unit.
    GLint units = 0;
    // Counts the units of all shader stages together, which is the whole range glActiveTexture
    // accepts.
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    std::vector<std::pair<GLenum, GLenum>> targets = {
        {GL_TEXTURE_BINDING_1D, GL_TEXTURE_1D},
        {GL_TEXTURE_BINDING_2D, GL_TEXTURE_2D},
        {GL_TEXTURE_BINDING_3D, GL_TEXTURE_3D},
        {GL_TEXTURE_BINDING_1D_ARRAY, GL_TEXTURE_1D_ARRAY},
        {GL_TEXTURE_BINDING_2D_ARRAY, GL_TEXTURE_2D_ARRAY},
        {GL_TEXTURE_BINDING_RECTANGLE, GL_TEXTURE_RECTANGLE},
        {GL_TEXTURE_BINDING_CUBE_MAP, GL_TEXTURE_CUBE_MAP},
        {GL_TEXTURE_BINDING_BUFFER, GL_TEXTURE_BUFFER},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE},
        {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
    };
    // Cube map arrays need OpenGL 4.0 and sampler objects 3.3; asking for either in an older
    // context would raise an error.
    if (version >= 40) targets.emplace_back(GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY);
    const bool samplers = version >= 33;
    // One item stands for all units and targets, and its values are a summary: a 2D texture and a
    // sampler on unit 2 and a 2D texture on unit 5 read as (3, 2, 0, 0), and nothing bound reads
    // as (0, -1, 0, 0). That is enough because a new context has nothing bound, so setting back
    // means unbinding everything.
    items.push_back({"texture bindings",
                     [units, targets, samplers] {
                         // How many bindings are not zero, and the first such unit.
                         GLint active = GL_TEXTURE0;
                         // Texture and sampler queries answer for the active unit, so the loop has
                         // to switch units and put the old one back at the end. A getter that
                         // changed the active unit would spoil the reading of GL_ACTIVE_TEXTURE.
                         glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
                         double bound = 0, first = -1;
                         for (GLint u = 0; u < units; u++) {
                             glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
                             for (const auto &[pname, target] : targets) {
                                 GLint name = 0;
                                 glGetIntegerv(pname, &name);
                                 if (name == 0) continue;
                                 bound++;
                                 if (first < 0) first = u;
                             }
                             GLint sampler = 0;
                             // Stays 0 below OpenGL 3.3, so that the count then covers textures
                             // alone.
                             if (samplers) glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
                             if (sampler != 0) {
                                 bound++;
                                 if (first < 0) first = u;
                             }
                         }
                         glActiveTexture(static_cast<GLenum>(active));
                         return GLStateItem::Values{bound, first, 0, 0};
                     },
                     // Setting leaves the last unit active: the active unit comes next.
                     [units, targets, samplers](const GLStateItem::Values &) {
                         // Ignores the values it is given: they hold a count and a unit, not names
                         // that could be bound again.
                         for (GLint u = 0; u < units; u++) {
                             glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
                             for (const auto &binding : targets) glBindTexture(binding.second, 0);
                             if (samplers) glBindSampler(static_cast<GLuint>(u), 0);
                         }
                     }});
    integer("GL_ACTIVE_TEXTURE", GL_ACTIVE_TEXTURE, [](GLint v) { glActiveTexture(static_cast<GLenum>(v)); });
    return items;
}

// The state items of the shared context with the values it had when made.
struct SharedContextState {
    std::vector<GLStateItem> items;
    // Runs parallel to items: defaults[i] was read by items[i].get. Neither list is made again
    // when the shared context has to be created anew.
    std::vector<GLStateItem::Values> defaults;
};

// The kinds of GL object a test can make, each with how to make one (to learn
// the next name), ask after a name and delete one. The driver hands out the
// names of a kind counting up and does not give freed ones out again, so the
// names a test made lie between the next name at its SetUp and the next name
// at its TearDown.
struct GLObjectKind {
    const char *name;
    GLuint (*make)();
    // For kinds made by a glGen call, such as textures and buffers, GL says yes only once the name
    // has been bound. A name that was generated but not used is therefore not reported.
    bool (*exists)(GLuint);
    void (*remove)(GLuint);
};

// The list is made once and its order is fixed, because firstNames and the result of nextNames are
// matched to it by index. The first call needs the context current, as it asks for the version.
const std::vector<GLObjectKind> &objectKinds() {
    static const std::vector<GLObjectKind> kinds = [] {
        std::vector<GLObjectKind> k = {
            {"texture",
             [] {
                 GLuint n = 0;
                 glGenTextures(1, &n);
                 return n;
             },
             [](GLuint n) { return glIsTexture(n) == GL_TRUE; }, [](GLuint n) { glDeleteTextures(1, &n); }},
            {"buffer",
             [] {
                 GLuint n = 0;
                 glGenBuffers(1, &n);
                 return n;
             },
             [](GLuint n) { return glIsBuffer(n) == GL_TRUE; }, [](GLuint n) { glDeleteBuffers(1, &n); }},
            {"frame buffer",
             [] {
                 GLuint n = 0;
                 glGenFramebuffers(1, &n);
                 return n;
             },
             [](GLuint n) { return glIsFramebuffer(n) == GL_TRUE; }, [](GLuint n) { glDeleteFramebuffers(1, &n); }},
            {"render buffer",
             [] {
                 GLuint n = 0;
                 glGenRenderbuffers(1, &n);
                 return n;
             },
             [](GLuint n) { return glIsRenderbuffer(n) == GL_TRUE; },
             [](GLuint n) { glDeleteRenderbuffers(1, &n); }},
            {"vertex array",
             [] {
                 GLuint n = 0;
                 glGenVertexArrays(1, &n);
                 return n;
             },
             [](GLuint n) { return glIsVertexArray(n) == GL_TRUE; },
             [](GLuint n) { glDeleteVertexArrays(1, &n); }},
            // Programs and shaders share their names.
            {"program", [] { return glCreateProgram(); },
             [](GLuint n) { return glIsProgram(n) == GL_TRUE; }, [](GLuint n) { glDeleteProgram(n); }},
            {"shader", [] { return glCreateShader(GL_VERTEX_SHADER); },
             [](GLuint n) { return glIsShader(n) == GL_TRUE; }, [](GLuint n) { glDeleteShader(n); }},
            {"query",
             [] {
                 GLuint n = 0;
                 glGenQueries(1, &n);
                 return n;
             },
             [](GLuint n) { return glIsQuery(n) == GL_TRUE; }, [](GLuint n) { glDeleteQueries(1, &n); }},
        };
        if (epoxy_gl_version() >= 33)
            k.push_back({"sampler",
                         [] {
                             GLuint n = 0;
                             glGenSamplers(1, &n);
                             return n;
                         },
                         [](GLuint n) { return glIsSampler(n) == GL_TRUE; }, [](GLuint n) { glDeleteSamplers(1, &n); }});
        return k;
    }();
    return kinds;
}

// The next name of each kind: one made and deleted again.
std::vector<GLuint> nextNames() {
    std::vector<GLuint> names;
    for (const GLObjectKind &kind : objectKinds()) {
        const GLuint n = kind.make();
        names.push_back(n);
        kind.remove(n);
    }
    return names;
}

// Hands the shared context on clean after each test that ran in it, once the
// test's fixture is destroyed and before the test's result is printed (the
// framework tells the listeners of a test's end in the reverse order of
// their adding, so this one comes before its printer).
class SharedContextListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override;
};

// Returns null with a reason when no context can be made; the pointer is stored only after
// success, so the next test tries again. The reason may be null, as in the listener's call. The
// listener is added together with the context, hence once, and the test framework takes ownership
// of it.
GLTestContext *sharedContext(std::string *why) {
    // Made on first use and left to the process: the driver's own clean-up at
    // exit takes it with the display.
    static GLTestContext *context = nullptr;
    if (context == nullptr) {
        auto *made = new GLTestContext;
        if (!made->create(why)) {
            delete made;
            return nullptr;
        }
        context = made;
        ::testing::UnitTest::GetInstance()->listeners().Append(new SharedContextListener);
    }
    return context;
}

// The test running in the shared context: the first names of what it could
// make. Its objects are looked for once its fixture is gone (members that
// own GL objects delete them in their destructors, after TearDown).
struct SharedContextTest {
    // Set at the end of the shared part of SetUp and cleared by the listener. While it is false
    // the listener and deleteObjectsLeft do nothing, which leaves alone tests without GL and tests
    // with a context of their own.
    bool running = false;
    // Indexed like objectKinds(): the first name of each kind that the test could get.
    std::vector<GLuint> firstNames;
};

SharedContextTest &sharedContextTest() {
    static SharedContextTest test;
    return test;
}

SharedContextState &sharedState() {
    // Taken while the shared context is as it was made (its first SetUp).
    static SharedContextState state = [] {
        SharedContextState s;
        s.items = makeStateItems();
        // Reads each item right away, so a getter must leave the state as it found it; otherwise
        // the defaults of later items would be wrong.
        for (const GLStateItem &item : s.items) s.defaults.push_back(item.get());
        return s;
    }();
    return state;
}

void failOnGLErrors() {
    // A lost context keeps answering GL_CONTEXT_LOST; a bound on the loop keeps
    // a broken driver from holding the test.
    for (int i = 0; i < 16; i++) {
        // Each call returns one error flag and clears it, so the loop runs until none is left and
        // adds one failure for each flag.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) return;
        ADD_FAILURE() << "glGetError() returned " << errorName(error) << " (0x" << std::hex << error << ")";
    }
}

} // namespace

// Remembers the thread's count so far. With 3 errors counted before and 2 more since, count()
// gives 5 - 3 = 2. Objects can be nested: the depth keeps errors expected until the outermost one
// is gone, and an inner one's errors count for the outer one too. Depth and count are per thread,
// so it has to be destroyed on the thread that made it.
GLExpectedErrors::GLExpectedErrors() : _start(expectedCount) { expectedDepth++; }

GLExpectedErrors::~GLExpectedErrors() { expectedDepth--; }

int GLExpectedErrors::count() const { return expectedCount - _start; }

// Can be called again on the same object, as SetUp does when the shared context is lost: the old
// context goes first. On failure no context is left behind, and the reason is written only if the
// caller gave a string.
bool GLTestContext::create(std::string *why) {
    destroy();
    _display = sharedDisplay(why);
    if (_display == EGL_NO_DISPLAY) return false;
    // Another library of the process (WebKitGTK in the shell's tests) may
    // have terminated the same display since; initialising it again is
    // harmless when it is still open.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(_display, &major, &minor)) {
        if (why) *why = "eglInitialize failed";
        return false;
    }
    // EGL starts each thread with OpenGL ES as its API; without this call eglCreateContext would
    // not make a desktop context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (why) *why = "eglBindAPI(EGL_OPENGL_API) failed";
        return false;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_STENCIL_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked too.
    if (!eglChooseConfig(_display, configAttribs, &config, 1, &count) || count < 1) {
        // The surfaceless platform may offer configs without pbuffer support.
        const EGLint fallback[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        if (!eglChooseConfig(_display, fallback, &config, 1, &count) || count < 1) {
            if (why) *why = "no EGL config for desktop OpenGL";
            return false;
        }
    }
    // A debug context where EGL offers one; debug output is turned on either way.
    const EGLint debugAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   3,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   2,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_CONTEXT_OPENGL_DEBUG,
                                   EGL_TRUE,
                                   EGL_NONE};
    // The same request without the debug attribute, for an EGL that refuses it.
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    _context = eglCreateContext(_display, config, EGL_NO_CONTEXT, debugAttribs);
    if (_context == EGL_NO_CONTEXT) _context = eglCreateContext(_display, config, EGL_NO_CONTEXT, contextAttribs);
    if (_context == EGL_NO_CONTEXT) {
        if (why) *why = "eglCreateContext failed";
        return false;
    }
    // With no surface there is no default frame buffer to draw into, so tests have to bind one of
    // their own, such as a GLTestTarget.
    if (!eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context)) {
        if (why) *why = "eglMakeCurrent without a surface failed";
        destroy();
        return false;
    }
    // Comes after the context is current, since it makes GL calls.
    enableDebugOutput();
    return true;
}

// Does nothing the second time, so the destructor may follow an explicit call. The context is
// released from the thread first, because EGL puts off destroying one that is still current. The
// display stays open, as other contexts of the process share it.
void GLTestContext::destroy() {
    if (_context != EGL_NO_CONTEXT) {
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(_display, _context);
        _context = EGL_NO_CONTEXT;
    }
}

// Looks at the calling thread alone: the same context may be current on another one.
bool GLTestContext::isCurrent() const { return _context != EGL_NO_CONTEXT && eglGetCurrentContext() == _context; }

bool GLTestContext::makeCurrent() {
    if (_context == EGL_NO_CONTEXT) return false;
    if (eglGetCurrentContext() == _context) return true;
    return eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context) == EGL_TRUE;
}

const char *GLTest::shaderFolder() { return TINPLATE_TEST_SHADERS; }

// An ASSERT that fails here ends SetUp and makes the framework skip the test's body, but TearDown
// still runs. It therefore has to cope with a missing context in both branches.
void GLTest::SetUp() {
    std::string why;
    if (_ownContext) {
        ASSERT_TRUE(_gl.create(&why)) << why;
    } else {
        GLTestContext *shared = sharedContext(&why);
        ASSERT_NE(shared, nullptr) << why;
        if (!shared->makeCurrent()) {
            // Another library of the process (WebKitGTK in the shell's
            // tests) may have terminated the display since, and the context
            // with it: a new one starts as the first did.
            ASSERT_TRUE(shared->create(&why)) << why;
        }
        // The first call reads the defaults, so it has to come before anything in the fixture
        // touches GL state; later calls change nothing.
        sharedState();
        // Taken before the engine sets anything up, so that objects made by setupShaders and not
        // released count as left behind too.
        sharedContextTest().firstNames = nextNames();
        sharedContextTest().running = true;
    }
    // Done for each test because resetEngineState destroys the instance at the end of the one
    // before.
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    CGLESTexture::SetMipmapSource(keptmipmaps::fillLevels);
    GLES2ShaderManager::SetShaderFolderPath(shaderFolder());
    if (_setupShaders) {
        // Only for fixtures that ask for it; a failure is fatal, since the body would run without
        // the shaders it needs.
        ASSERT_TRUE(gl->setupShaders(shaderFolder(), GLES2ShaderId::kGouraud, {}));
    }
}

void GLTest::resetEngineState() {
    // A program in use is only marked for deletion by glDeleteProgram. Taking it out of use first
    // lets the deletions below really free it.
    glUseProgram(0);
    // The registries outlive the context: their models, textures (and the
    // shared multi-texture composites among them) and vertex buffers name GL
    // objects of this context only, so they go with it; so do the meshes
    // shared by name, which a later test would find without their buffers.
    GLModelCache::destroyAllModels();
    CGLESTextureManager::DeleteAllTextures();
    CGLESGeometry::destroyAllGeometry();
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    CGLESShader::ResetCompileTables();
}

void GLTest::expectNoGLError() { failOnGLErrors(); }

namespace {

// Works in two passes. The first reads each item just before its turn, so a change made by an
// earlier setter is still caught: glBindBufferBase, for example, also moves the general uniform
// buffer binding, which comes later. The second reads everything again and reports what could not
// be set back. A test that merely leaves state changed does not fail.
void restoreSharedState() {
    SharedContextState &state = sharedState();
    for (size_t i = 0; i < state.items.size(); i++) {
        const GLStateItem &item = state.items[i];
        if (item.get() != state.defaults[i]) item.set(state.defaults[i]);
    }
    for (size_t i = 0; i < state.items.size(); i++) {
        const GLStateItem::Values now = state.items[i].get();
        const GLStateItem::Values &was = state.defaults[i];
        if (now == was) continue;
        // For a depth function that stayed at GL_LEQUAL where GL_LESS was the default, the message
        // shows (515, 0, 0, 0), not (513, 0, 0, 0).
        ADD_FAILURE() << "GL state " << state.items[i].name << " is (" << now[0] << ", " << now[1] << ", "
                      << now[2] << ", " << now[3] << "), not (" << was[0] << ", " << was[1] << ", " << was[2]
                      << ", " << was[3] << ") as the context had it when made";
    }
}

// Looks at the names handed out between firstNames and now, deletes what still exists and reports
// it in one failure. The shared context has to be current.
void deleteObjectsLeft() {
    SharedContextTest &test = sharedContextTest();
    if (!test.running) return;
    const std::vector<GLObjectKind> &kinds = objectKinds();
    const std::vector<GLuint> end = nextNames();
    std::ostringstream left;
    int count = 0;
    for (size_t k = 0; k < kinds.size(); k++) {
        // With 5 noted at the start and 9 as the next name now, it asks after 5 to 8. Name 5 was
        // only the probe of nextNames and is already gone. Programs and shaders draw on the same
        // names, so both ranges cover either kind and exists() tells them apart.
        for (GLuint n = test.firstNames[k]; n < end[k]; n++) {
            if (!kinds[k].exists(n)) continue;
            left << (count++ > 0 ? ", " : "") << kinds[k].name << " " << n;
            // Deleted even though the test fails, so that the next test does not pay for it.
            kinds[k].remove(n);
        }
    }
    // A test stopped on the way (a fatal failure) has said what went wrong.
    if (count > 0 && !::testing::Test::HasFatalFailure())
        ADD_FAILURE() << "the test left " << count << " GL object(s) behind: " << left.str();
    // Moves the start forward, so that a second call for the same test, by expectNoObjectsLeft and
    // then by the listener, does not go over the same names.
    test.firstNames = nextNames();
}

void SharedContextListener::OnTestEnd(const ::testing::TestInfo &) {
    SharedContextTest &test = sharedContextTest();
    if (!test.running) return;
    // The context is not null here, since running is set only after SetUp got one. It is made
    // current again because the test may have switched to another.
    if (sharedContext(nullptr)->makeCurrent()) {
        // State goes first: it unbinds the test's objects, and a program still in use would not be
        // freed by deleting it. The error check goes last and so also sees errors raised by the
        // two steps before it.
        restoreSharedState();
        deleteObjectsLeft();
        failOnGLErrors();
    }
    // Otherwise a display terminated during the test (WebKitGTK's, in the
    // shell's tests) took the context and its objects with it; the next
    // test makes a new one.
    test.running = false;
}

} // namespace

void GLTest::restoreDefaultState() { restoreSharedState(); }

void GLTest::expectNoObjectsLeft() { deleteObjectsLeft(); }

// Releases what the engine holds before the listener looks for leftovers, so that only the test's
// own objects are reported. State and leftovers of the shared context are not checked here.
void GLTest::TearDown() {
    if (_ownContext) {
        // False when create() failed in SetUp; the engine's clean-up needs GL calls and is then
        // skipped.
        if (_gl.isCurrent()) {
            resetEngineState();
            expectNoGLError();
        }
        // No search for leftovers is needed: the context shares its objects with no other, so they
        // go with it.
        _gl.destroy();
        return;
    }
    if (!sharedContextTest().running) return; // SetUp found no context
    resetEngineState();
    expectNoGLError();
}

// Needs a current context. It replaces the frame buffer binding and the viewport without keeping
// the old ones.
GLTestTarget::GLTestTarget(int width, int height) : _width(width), _height(height) {
    glGenFramebuffers(1, &_frameBuffer);
    glGenRenderbuffers(1, &_color);
    glGenRenderbuffers(1, &_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, _color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, _depth);
    // One packed buffer serves depth and stencil and is attached once for both.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depth);
    // Checked once, after both attachments are in place. A width or height of 0 leaves them
    // without a size, and isComplete() is then false.
    _complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
}

// Binds 0, not the frame buffer that was bound before: with nested targets the outer one needs
// bind() before drawing goes on.
GLTestTarget::~GLTestTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &_frameBuffer);
    glDeleteRenderbuffers(1, &_color);
    glDeleteRenderbuffers(1, &_depth);
}

void GLTestTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, _frameBuffer);
    glViewport(0, 0, _width, _height);
}

// Binds for reading only, so drawing goes on into whatever was bound for it. The four bytes are
// red, green, blue and alpha: an opaque red pixel gives 255, 0, 0, 255.
std::vector<uint8_t> GLTestTarget::pixel(int x, int y) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _frameBuffer);
    std::vector<uint8_t> out(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// Reads from the frame buffer bound for reading, bottom row first and without padding. The pixel
// in column 1 and row 2 of an area 4 wide starts at byte (2 * 4 + 1) * 4 = 36.
std::vector<uint8_t> GLTest::readPixels(int x, int y, int w, int h) {
    // The cast comes first so that the whole product is computed as size_t and not as int; w and h
    // must not be negative.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}
