/*
 * Draws ambient occlusion as a quad that reads the G-buffer, and smooths the result on request.
 * The constructor fills two small textures with random samples, which renderOcclusion binds beside
 * the G-buffer for each draw. applySSAO chooses the path: without a blur the occlusion goes
 * straight to the destination, otherwise into a temporary frame buffer that the blur step then
 * reads. Frame buffer and shader changes are held in scope objects, so they are undone when each
 * step returns.
 */
#include "render/GLES2SSAOFilter.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2Capability.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "render/GLES2RenderIds.h"
#include "scene/GLES2LightNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Uniforms set every frame, their locations looked up once per program.
CGLESUniformName kUniformSsaoRadius("u_ssao_radius");
CGLESUniformName kUniformSsaoAmbient("u_ssao_ambient");
CGLESUniformName kUniformSsaoSamplingKernelTextureUnit("u_ssao_samplingKernel_texture_unit");
CGLESUniformName kUniformSsaoTexNoiseTextureUnit("u_ssao_texNoise_texture_unit");
CGLESUniformName kUniformSsaoKernelSize("u_ssao_kernelSize");
CGLESUniformName kUniformSsaoNoiseSize("u_ssao_noiseSize");
CGLESUniformName kUniformSsaoBlurSize("u_ssao_blurSize");

// These are the units asked for; bindSampleTexture may replace them with the unit the texture
// really went to.
enum { kKernelUnit = 4, kNoiseUnit = 5 };

// Nearest filtering hands the shader each sample as stored, not a mix of neighbours, and float
// texels avoid rounding to 8 bits.
const CGLESTextureParams kSampleParams = {GL_RGB16F, GL_RGB, GL_FLOAT, GL_NEAREST, GL_REPEAT};

// Uniform in [0, 1): rand() / 2^31 (RAND_MAX is 2^31 - 1).
float randomUnit() { return (float)((double)rand() / 2147483648.0); }

// Binds a sample texture on the unit, which then holds the unit it went
// to; its width (0 without a texture).
float bindSampleTexture(CGLESTexture *texture, int *unit) {
    if (texture == nullptr) {
        return 0.0f;
    }
    // The unit is read back only after a successful bind; otherwise the caller's number stands and
    // still goes into the sampler uniform.
    if (texture->bindTexture(*unit)) {
        *unit = texture->getBindTextureUnit();
    }
    return (float)texture->getWidth();
}

// Makes a texture one texel high from three floats per texel, so texels must hold at least width *
// 3 values. Null on failure, which renderOcclusion later sees as a sample size of 0.
std::unique_ptr<CGLESTexture> makeSampleTexture(int width, const std::vector<float> &texels) {
    auto texture = std::make_unique<CGLESTexture>();
    if (!texture->createTexture(width, 1, kSampleParams, texels.data())) {
        return nullptr;
    }
    return texture;
}

} // namespace

// Both calls create GL textures, so a GL context must be current when the filter is made.
GLES2SSAOFilter::GLES2SSAOFilter() {
    createKernelTexture();
    createNoiseTexture();
}

GLES2SSAOFilter::~GLES2SSAOFilter() {
    _kernelTexture.reset();
    _noiseTexture.reset();
}

void GLES2SSAOFilter::createKernelTexture() {
    // A second call keeps the samples already made, while a failed creation leaves null and so can
    // be tried again.
    if (_kernelTexture != nullptr) {
        return;
    }
    std::vector<float> texels((size_t)kKernelSize * 3);
    // Each sample is a random direction of unit length, shortened by a random factor and then by
    // one that grows with the square of its index. That last factor is 0.1 for i = 0, 0.1 + 0.9 *
    // 0.25 = 0.325 for i = 64 and about 0.986 for i = 127, so early samples crowd near the origin.
    for (int i = 0; i < kKernelSize; i++) {
        GLKVector3 v = GLKVector3Make(randomUnit(), randomUnit(), randomUnit());
        float length = GLKVector3Length(v);
        // Three zero draws would give length 0; the vector then stays zero instead of being
        // divided by it.
        v = length > 0.0f ? GLKVector3DivideScalar(v, length) : v;
        v = GLKVector3MultiplyScalar(v, randomUnit());
        float t = (float)i / (float)kKernelSize;
        v = GLKVector3MultiplyScalar(v, 0.1f + 0.9f * t * t);
        texels[(size_t)i * 3] = v.x;
        texels[(size_t)i * 3 + 1] = v.y;
        texels[(size_t)i * 3 + 2] = v.z;
    }
    _kernelTexture = makeSampleTexture(kKernelSize, texels);
}

void GLES2SSAOFilter::createNoiseTexture() {
    if (_noiseTexture != nullptr) {
        return;
    }
    // With a single texel and repeat wrapping, any texture coordinate reads this same random
    // value.
    std::vector<float> texel = {randomUnit(), randomUnit(), randomUnit()};
    _noiseTexture = makeSampleTexture(1, texel);
}

bool GLES2SSAOFilter::applyDefaultSSAO(GLES2Renderer *renderer, CGLESFrameBuffer *gbuffer,
                                       CGLESFrameBuffer *destination) {
    return applySSAO(renderer, gbuffer, destination, 8.0f, 0.2f, 0.0f);
}

bool GLES2SSAOFilter::applySSAO(GLES2Renderer *renderer, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *destination,
                                float radius, float ambient, float blurSize) {
    if (blurSize <= 0.0f) {
        return renderOcclusion(renderer, gbuffer, destination, radius, ambient);
    }
    if (!CGLESFrameBuffer::IsValidFrameBuffer(destination)) {
        return false;
    }
    // The temporary buffer takes the destination's size, so the blur reads a picture as large as
    // the one it writes.
    createTmpFrameBuffer(destination->getWidth(), destination->getHeight(), CGLESFrameBuffer::kKindColor,
                         _tmpFrameBuffer);
    CGLESFrameBuffer *tmp = _tmpFrameBuffer.get();
    // The blur must not run on a failed occlusion draw, as the temporary buffer could still hold
    // an earlier picture.
    if (tmp == nullptr || !renderOcclusion(renderer, gbuffer, tmp, radius, ambient)) {
        return false;
    }
    return blurOcclusionFrameBuffer(renderer, tmp, destination, blurSize);
}

bool GLES2SSAOFilter::renderOcclusion(GLES2Renderer *renderer, CGLESFrameBuffer *gbuffer, CGLESFrameBuffer *destination,
                                      float radius, float ambient) {
    if (!GLES2Capability::IsGLVersionAtLeast(3.0f) || renderer == nullptr ||
        !CGLESFrameBuffer::IsValidFrameBuffer(gbuffer)) {
        return false;
    }
    CGLESSaveRestoreFrameBuffer bound(destination);
    // The mean of light 0's ambient colour is added to the given ambient, and the sum is held
    // within 0 to 1: a colour of (0.2, 0.3, 0.4) with ambient 0.5 gives 0.8. Without that light
    // the argument is used unclamped.
    if (GLES2LightNode *light = GLES2LightNode::getLightById(0)) {
        GLKVector3 a = light->getAmbientColor();
        ambient = std::clamp((a.x + a.y + a.z) / 3.0f + ambient, 0.0f, 1.0f);
    }
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kSSAO);
    // The program has to be in use before the uniforms below are set, and the scope keeps it so
    // until the quad is drawn.
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    renderer->setupGBufferUniforms(program);
    renderer->setupFrameBufferSizeUniform(destination, program);
    renderer->setupGBufferMatrices(gbuffer, program);
    renderer->bindGBufferTexture(gbuffer, program);
    program->setUniform1f(kUniformSsaoRadius, radius);
    program->setUniform1f(kUniformSsaoAmbient, ambient);
    int kernelUnit = kKernelUnit;
    // A missing texture gives size 0 and leaves the unit as asked; the draw still goes ahead.
    float kernelSize = bindSampleTexture(_kernelTexture.get(), &kernelUnit);
    int noiseUnit = kNoiseUnit;
    float noiseSize = bindSampleTexture(_noiseTexture.get(), &noiseUnit);
    program->setUniform1i(kUniformSsaoSamplingKernelTextureUnit, kernelUnit);
    program->setUniform1i(kUniformSsaoTexNoiseTextureUnit, noiseUnit);
    program->setUniform1f(kUniformSsaoKernelSize, kernelSize);
    program->setUniform1f(kUniformSsaoNoiseSize, noiseSize);
    renderer->drawFrameBufferQuad(destination, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, false, 0, nullptr);
    if (_kernelTexture != nullptr) {
        _kernelTexture->unBindTexture();
    }
    if (_noiseTexture != nullptr) {
        _noiseTexture->unBindTexture();
    }
    renderer->unbindGBufferTexture(gbuffer, program);
    return true;
}

bool GLES2SSAOFilter::blurOcclusionFrameBuffer(GLES2Renderer *renderer, CGLESFrameBuffer *source,
                                               CGLESFrameBuffer *destination, float blurSize) {
    // Only the colour texture at index 0 is blurred, so a source without one is turned down here.
    if (!CGLESFrameBuffer::IsValidFrameBuffer(source) || source->getTexture(0) == nullptr) {
        return false;
    }
    return blurOcclusionTexture(renderer, source->getTexture(0), destination, blurSize);
}

bool GLES2SSAOFilter::blurOcclusionTexture(GLES2Renderer *renderer, CGLESTexture *texture,
                                           CGLESFrameBuffer *destination, float blurSize) {
    if (renderer == nullptr || !CGLESTexture::IsValidTexture(texture)) {
        return false;
    }
    CGLESSaveRestoreFrameBuffer bound(destination);
    // The source goes on unit 0, and only the blur size and frame buffer size are set as uniforms
    // here.
    texture->bindTexture(0);
    GLES2Shader *program = GLES2ShaderManager::GetShader(GLES2ShaderId::kSSAOBlur);
    GLES2SaveRestoreShader scope(program);
    if (!scope.isValid()) {
        return false;
    }
    program->setUniform1f(kUniformSsaoBlurSize, blurSize);
    renderer->setupFrameBufferSizeUniform(destination, program);
    renderer->drawFrameBufferQuad(destination, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, false, 0, nullptr);
    texture->unBindTexture();
    return true;
}
