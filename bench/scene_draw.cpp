// How much the engine's node drawing costs against plain GL doing the same
// work. A world of N boxes on a grid under one light is drawn by the world
// (beginDraw, matrix stack, material and colour, vertex buffer per node); the
// baseline draws the same boxes from the same vertex array with a second copy
// of the engine's default program, its uniform locations looked up once and
// only the matrices that program reads sent per box. Both draw into the same
// frame buffer in the same process; each frame ends with glFinish. Prints the
// median milliseconds per frame of each and their ratio, and fails when the
// two images do not cover the same pixels.
//
//     scene_draw                     N = 100, 1000, 5000 at 1280x720 and at 1x1
//     scene_draw --smoke             N = 10, a few frames (CI)
//     scene_draw N width height      one count at one size (to profile it)

#include "BenchGL.h"

#include "core/CGLESVertexBuffer.h"
#include "core/GLES2.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "platform/Platform.h"
#include "scene/GLES2GeometryNode.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2World.h"
#include "support/GLTestContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// An id outside the manager's table, for the baseline's own copy of the program.
constexpr GLES2ShaderId kRawShaderId = static_cast<GLES2ShaderId>(9001);
const GLKVector3 kBoxColour = GLKVector3Make(0.8f, 0.3f, 0.2f);

struct Size {
    int width;
    int height;
};

struct Settings {
    std::vector<int> counts;
    std::vector<Size> sizes;
    int warmUpFrames;
    int measuredFrames;
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

GLKVector3 gridPosition(int index, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float spacing = 1.5f;
    const float half = 0.5f * spacing * static_cast<float>(side - 1);
    return GLKVector3Make(spacing * static_cast<float>(index % side) - half, 0.0f,
                          spacing * static_cast<float>(index / side) - half);
}

// The camera and light both drawings share.
void setCameraAndLight(GLES2 *gl, int count) {
    const float side = 1.5f * std::ceil(std::sqrt(static_cast<float>(count)));
    gl->perspective(45.0f, 1280.0f / 720.0f, 1.0f, 10.0f * side + 50.0f);
    gl->lookAt(0.0f, 0.9f * side + 4.0f, 0.9f * side + 4.0f, 0, 0, 0, 0, 1, 0);
    gl->loadIdentity(GLES2::MatrixModel);
    GLES2LightParameters light{};
    GLES2LightNode::getDefaultLightParameters(light);
    light._position[0] = 10.0f;
    light._position[1] = 40.0f;
    light._position[2] = 30.0f;
    gl->setLight(0, light);
    gl->setLightCount(1);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glEnable(GL_LIGHTING);
}

void clearFrame() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The baseline: the same boxes with GL calls only.
class RawBoxes {
public:
    RawBoxes(GLES2Shader *program, const CGLESVertexBuffer *box, std::vector<GLKVector3> positions)
        : _program(program->getProgram()), _vao(box->getVertexArrayObject()),
          _vertexCount(static_cast<GLsizei>(box->getVertexCount())), _elementType(box->getElementType()),
          _positions(std::move(positions)) {
        _mvp = glGetUniformLocation(_program, "u_modelviewProjectionMatrix");
        _mv = glGetUniformLocation(_program, "u_modelviewMatrix");
        _m = glGetUniformLocation(_program, "u_modelMatrix");
        _normal = glGetUniformLocation(_program, "u_transposeInvertModelViewMatrix");
        _colour = glGetUniformLocation(_program, "u_color");
        _diffuse = glGetUniformLocation(_program, "u_materialParam.diffuse");
    }

    void draw(const GLKMatrix4 &projection, const GLKMatrix4 &view) const {
        const float colour[4] = {kBoxColour.x, kBoxColour.y, kBoxColour.z, 1.0f};
        glUniform4fv(_colour, 1, colour);
        glUniform4fv(_diffuse, 1, colour);
        glBindVertexArray(_vao);
        for (const GLKVector3 &p : _positions) {
            const GLKMatrix4 model = GLKMatrix4MakeTranslation(p.x, p.y, p.z);
            const GLKMatrix4 modelview = GLKMatrix4Multiply(view, model);
            const GLKMatrix4 normal = GLKMatrix4Transpose(GLKMatrix4Invert(modelview, nullptr));
            glUniformMatrix4fv(_mvp, 1, GL_FALSE, GLKMatrix4Multiply(projection, modelview).m);
            glUniformMatrix4fv(_mv, 1, GL_FALSE, modelview.m);
            glUniformMatrix4fv(_m, 1, GL_FALSE, model.m);
            glUniformMatrix4fv(_normal, 1, GL_FALSE, normal.m);
            // The box's vertex array holds its indices when it was welded.
            if (_elementType != 0) {
                glDrawElements(GL_TRIANGLES, _vertexCount, _elementType, nullptr);
            } else {
                glDrawArrays(GL_TRIANGLES, 0, _vertexCount);
            }
        }
        glBindVertexArray(0);
    }

    GLuint program() const { return _program; }

private:
    GLuint _program;
    GLuint _vao;
    GLsizei _vertexCount;
    GLenum _elementType;
    std::vector<GLKVector3> _positions;
    GLint _mvp, _mv, _m, _normal, _colour, _diffuse;
};

bool isCovered(const std::vector<uint8_t> &image, size_t i) {
    return image[i] || image[i + 1] || image[i + 2] || image[i + 3];
}

// Pixels covered in one drawing and not in the other.
long coverageDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    long differ = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        if (isCovered(a, i) != isCovered(b, i)) ++differ;
    }
    return differ;
}

long coveredPixels(const std::vector<uint8_t> &image) {
    long covered = 0;
    for (size_t i = 0; i + 3 < image.size(); i += 4) covered += isCovered(image, i) ? 1 : 0;
    return covered;
}

std::vector<uint8_t> readFrame(const Size &size) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width) * size.height * 4);
    glReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Runs one count at every size; false when the drawings differ.
bool runCount(int count, const Settings &settings, GLES2Shader *engineProgram, GLES2Shader *rawProgram) {
    GLES2 *gl = GLES2::getInstance();
    auto world = std::make_unique<GLES2World>();
    world->initialize();
    std::vector<GLKVector3> positions;
    std::vector<GLES2GeometryNode *> nodes;
    for (int i = 0; i < count; ++i) {
        positions.push_back(gridPosition(i, count));
        auto *node = new GLES2GeometryNode(0, 1, false, 7, positions.back(), GLKVector3Make(1, 1, 1), kBoxColour,
                                           GLKVector2Make(1, 1), 1.0f, GLKQuaternionIdentity);
        node->setFrustumCullingDisabled(true);
        nodes.push_back(node);
        world->addNode(node);
    }
    world->update(nullptr, 0.016f);
    const CGLESVertexBuffer *box = nodes.front()->getVertexBuffer();
    if (!box) {
        fprintf(stderr, "scene_draw: the boxes have no vertex buffer\n");
        return false;
    }
    const RawBoxes raw(rawProgram, box, positions);

    bool same = true;
    for (const Size &size : settings.sizes) {
        GLTestTarget target(size.width, size.height);
        if (!target.isComplete()) {
            fprintf(stderr, "scene_draw: frame buffer %dx%d incomplete\n", size.width, size.height);
            return false;
        }
        std::vector<double> engineTimes, rawTimes;
        std::vector<uint8_t> engineImage, rawImage;
        for (int frame = 0; frame < settings.warmUpFrames + settings.measuredFrames; ++frame) {
            const bool measured = frame >= settings.warmUpFrames;
            const bool last = frame + 1 == settings.warmUpFrames + settings.measuredFrames;

            gl->useShader(engineProgram);
            glFinish();
            double start = now();
            clearFrame();
            world->draw(nullptr, INT32_MIN, INT32_MAX, GLKMatrix4Identity);
            glFinish();
            if (measured) engineTimes.push_back(now() - start);
            if (last) engineImage = readFrame(size);

            CGLESShader::UseProgram(raw.program());
            glFinish();
            start = now();
            clearFrame();
            raw.draw(gl->getProjectionMatrix(), gl->getViewMatrix());
            glFinish();
            if (measured) rawTimes.push_back(now() - start);
            if (last) rawImage = readFrame(size);
        }
        const double engineMs = 1000.0 * median(engineTimes);
        const double rawMs = 1000.0 * median(rawTimes);
        const long differ = coverageDifference(engineImage, rawImage);
        printf("N=%5d %4dx%-4d  engine %8.3f ms  raw GL %8.3f ms  ratio %.2f  (%ld pixels covered)%s\n", count,
               size.width, size.height, engineMs, rawMs, rawMs > 0 ? engineMs / rawMs : 0.0, coveredPixels(engineImage),
               differ ? "  IMAGES DIFFER" : "");
        if (differ) {
            fprintf(stderr, "scene_draw: %ld pixels covered by only one drawing\n", differ);
            same = false;
        }
    }
    world.reset();
    return same;
}

} // namespace

int main(int argc, char **argv) {
    Platform::KeepHeapBetweenFrames();
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    Settings settings =
        smoke ? Settings{{10}, {{64, 36}, {1, 1}}, 1, 3} : Settings{{100, 1000, 5000}, {{1280, 720}, {1, 1}}, 5, 25};
    if (!smoke && argc > 3) {
        const int count = atoi(argv[1]);
        const Size size{atoi(argv[2]), atoi(argv[3])};
        if (count < 1 || size.width < 1 || size.height < 1) {
            fprintf(stderr, "usage: scene_draw [--smoke] [count width height]\n");
            return 1;
        }
        settings.counts = {count};
        settings.sizes = {size};
    }

    GLTestContext context;
    if (!benchgl::setUpGL(context, "scene_draw")) {
        return 1;
    }
    GLES2 *gl = GLES2::getInstance();
    GLES2Shader *engineProgram = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    // The baseline's copy of the default program, built from the same sources.
    auto *rawProgram = new GLES2Shader(kRawShaderId, "SceneDrawBaseline"); // owned by the shader manager
    GLES2ShaderManager::ShaderDefinition definition;
    GLES2ShaderManager::getInstance()->getShaderDefinition(GLES2ShaderId::kGouraud, definition);
    const std::string vertex =
        GLES2ShaderManager::ExpandIncludes(GLES2ShaderManager::ReadShaderSource(definition._vertexFile.c_str()));
    const std::string fragment =
        GLES2ShaderManager::ExpandIncludes(GLES2ShaderManager::ReadShaderSource(definition._fragmentFile.c_str()));
    if (!engineProgram || !rawProgram->compileAndLink(vertex, fragment)) {
        fprintf(stderr, "scene_draw: the default program is missing\n");
        return 1;
    }

    bool same = true;
    for (int count : settings.counts) {
        // Both programs get the same state through the engine, once.
        setCameraAndLight(gl, count);
        gl->useShader(rawProgram);
        gl->useShader(engineProgram);
        same = runCount(count, settings, engineProgram, rawProgram) && same;
    }

    glUseProgram(0);
    GLES2ShaderManager::DestroyInstance();
    GLES2::DestroyInstance();
    context.destroy();
    return same ? 0 : 1;
}
