// The renderer's capture and editing aids: screenshots, debug views of frame
// buffers and textures, axes, markers, the base plane and the cursor.
#include "render/GLES2Renderer.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2ShaderManager.h"
#include "geometry/CGLESCone.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESPlaneMesh.h"
#include "geometry/CGLESQuad.h"
#include "geometry/CGLESSphere.h"
#include "render/GLES2DebugView.h"
#include "render/GLES2SSAOFilter.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// ---- screenshots ----

void GLES2Renderer::requestScreenshot(int width, int height) {
    // A size below one pixel leaves everything as it was, including an earlier request or a
    // finished capture.
    if (width < 1 || height < 1) {
        return;
    }
    // A request made while an earlier one's capture still waits to be taken
    // finds edit mode already off: the edit mode owed to the player stays
    // owed, or the view would be left in play mode once both are taken.
    const bool owed = _screenshotEditMode;
    // This drops the previous pixels and sets the time back to 0, so getScreenshot reports no
    // capture until the new one has been drawn. It also wipes the owed flag, which is why that was
    // read first.
    clearScreenshot();
    _screenshotRequested = true;
    _screenshotEditMode = owed || isEditMode();
    _screenshotWidth = width;
    _screenshotHeight = height;
    if (_screenshotEditMode) {
        // Edit mode goes off before the capture is drawn, which keeps the aids tied to it, such as
        // drawEditMarkers, out of the picture. The flag set above records that it has to come
        // back.
        setEditMode(false);
    }
    CGLESFrameBuffer *capture = findFrameBuffer(eFBOType_screenshot);
    // A capture buffer left from an earlier request is kept only if its size matches. Otherwise it
    // is dropped here, and drawScreenshot3D asks for a new one through createFrameBuffer.
    if (capture != nullptr && (capture->getWidth() != width || capture->getHeight() != height)) {
        disposeFrameBuffer(eFBOType_screenshot);
    }
}

void GLES2Renderer::clearScreenshot() {
    _screenshotTime = 0.0;
    _screenshotRequested = false;
    _screenshotEditMode = false;
    _screenshotBytesPerPixel = 4;
    _screenshotPixels.clear();
}

// Reads the owed edit mode and clears it in one step, so a second call returns false and the mode
// is handed back once per request. getScreenshot reports the same flag without clearing it.
bool GLES2Renderer::takeScreenshotEditMode() {
    const bool owed = _screenshotEditMode;
    _screenshotEditMode = false;
    return owed;
}

bool GLES2Renderer::getScreenshot(int *width, int *height, int *bytesPerPixel, const uint8_t **data, size_t *size,
                                  double *time, bool *editMode) {
    // A time of 0 means that nothing has been captured since the last clear. The pixels are tested
    // as well because drawScreenshot3D sets the time before it reads the buffer, so a failed read
    // leaves a valid time with no pixels.
    if (_screenshotTime == 0.0 || _screenshotPixels.empty()) {
        return false;
    }
    if (width != nullptr) {
        *width = _screenshotWidth;
    }
    if (height != nullptr) {
        *height = _screenshotHeight;
    }
    if (bytesPerPixel != nullptr) {
        *bytesPerPixel = _screenshotBytesPerPixel;
    }
    // The caller gets a pointer into the renderer's own string, not a copy. It holds until the
    // next clearScreenshot, requestScreenshot or capture changes that string, so the bytes must be
    // used or copied before then.
    if (data != nullptr) {
        *data = reinterpret_cast<const uint8_t *>(_screenshotPixels.data());
    }
    if (size != nullptr) {
        *size = _screenshotPixels.size();
    }
    if (time != nullptr) {
        *time = _screenshotTime;
    }
    if (editMode != nullptr) {
        *editMode = _screenshotEditMode;
    }
    return true;
}

void GLES2Renderer::drawScreenshot3D(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (!_screenshotRequested || gl == nullptr) {
        return;
    }
    // Without the default program the request waits for the next frame.
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderManager::GetDefaultShaderId()));
    if (!shader.isValid()) {
        return;
    }
    // The request is used up before the capture is attempted. If the buffer can't be made or read,
    // there is no retry on the next frame and requestScreenshot has to be called again.
    _screenshotRequested = false;
    CGLESFrameBuffer *capture = createFrameBuffer(eFBOType_screenshot);
    if (capture != nullptr) {
        {
            CGLESSaveRestoreFrameBuffer scope(capture);
            float zoom = _cameraZoom;
            // The capture is drawn at zoom 1, whatever zoom the user has set. The saved value must
            // go back before the block ends, or the next normal frame would lose the user's zoom.
            _cameraZoom = 1.0f;
            draw3DWorld(world, capture, false);
            gl->glGetError("GLES2Renderer::draw3DWorld world ");
            _cameraZoom = zoom;
        }
        _screenshotTime = GetMediaTime();
        // getScreenshot takes a time of 0 for no capture, so a clock that really returned 0 would
        // hide a good picture. That case is reported.
        CMISC_REPORT_IF(_screenshotTime == 0.0, "capture time of 0");
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        std::string pixels;
        // The pixels go into a local string first, and the members change only if the read
        // succeeds.
        if (capture->readFrameBuffer(&width, &height, &bytesPerPixel, pixels)) {
            _screenshotBytesPerPixel = bytesPerPixel;
            _screenshotPixels = std::move(pixels);
        } else {
            CMisc::Print("==GLES2Renderer::drawScreenshot3D readFrameBufferPixels() Error\n");
        }
    }
    // The capture's frame buffers go at the next update; the user's rotation,
    // pan and zoom stay as they are.
    _releaseSizedFrameBuffersPending = true;
}

// ---- debug views ----

void GLES2Renderer::drawDebugTextures(GLES2World *) {
    if (isRenderFlag(GLES2RenderFlag::kDebugViews)) {
        drawDebugOverlay(0.5f);
        drawDebugTextureGrid();
    }
}

void GLES2Renderer::drawDebugOverlay(float) {}

// Lays the views out as 200 unit squares in rows at y 60, 260, 460 and 660. Each source has its
// own block of tags, and addDebugViews adds the texture index to the base tag. The bases lie at
// least ten apart, so a buffer with more than ten textures could run into the next block.
void GLES2Renderer::drawDebugTextureGrid() {
    GLES2 *gl = ReadyGLES2();
    // Nothing is added while the shadow depth shader is current, since that pass is not the one
    // that draws to the screen.
    if (!isRenderFlag(GLES2RenderFlag::kDebugViews) || gl == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    const float size = 200.0f;
    const float alpha = 1.0f;
    float x = 0.0f;
    CGLESFrameBuffer *shadowMap = findFrameBuffer(eFBOType_shadowmap);
    bool shadowView = isRenderFlag(GLES2RenderFlag::kShadows) && shadowMap != nullptr &&
                      CGLESTexture::IsValidTexture(shadowMap->getTexture(0));
    // The shadow map takes the first place in its row and pushes the g-buffer views to x 200.
    // Without it they start at 0.
    if (shadowView) {
        addDebugTextureView(0.0f, 60.0f, size, size, alpha, shadowMap->getTexture(0), 9000);
        x = size;
    }
    addDebugViews(x, 60.0f, size, size, alpha, findFrameBuffer(eFBOType_gbuffer), 9010);

    CGLESFrameBuffer *light = findFrameBuffer(eFBOType_light);
    addDebugViews(0.0f, 260.0f, size, size, alpha, light, 9060);
    addDebugViews(light != nullptr ? size : 0.0f, 260.0f, size, size, alpha, findFrameBuffer(eFBOType_emission), 9070);

    x = 0.0f;
    // The cast gives null both when no such filter exists and when the one found has another type.
    // The two filter textures are then left out and x stays 0.
    if (auto *ssao = dynamic_cast<GLES2SSAOFilter *>(findRendererFilter(GLES2FilterKind::kSSAO))) {
        for (CGLESTexture *texture : {ssao->getKernelTexture(), ssao->getNoiseTexture()}) {
            if (CGLESTexture::IsValidTexture(texture)) {
                // The tag follows the texture and not its position, so the noise texture keeps
                // 9031 even when the kernel texture is missing and it moves to the first place.
                addDebugTextureView(x, 460.0f, size, size, alpha, texture,
                                    texture == ssao->getKernelTexture() ? 9030 : 9031);
                x += size;
            }
        }
    }
    // These continue the row from the x reached so far. With both filter textures shown, the first
    // buffer goes to 400 and the second to 600; a missing buffer takes up no space.
    for (const auto &[id, tag] : {std::pair<int, int>{eFBOType_ssao, 9020}, {eFBOType_reflect, 9080}}) {
        if (CGLESFrameBuffer *frameBuffer = findFrameBuffer(id)) {
            addDebugViews(x, 460.0f, size, size, alpha, frameBuffer, tag);
            x += size;
        }
    }
    CGLESFrameBuffer *blur = findFrameBuffer(eFBOType_blur);
    addDebugViews(0.0f, 660.0f, size, size, alpha, blur, 9040);
    // The screenshot buffer sits to the right of the blur views if there is a blur buffer, and
    // otherwise at the end of the row above.
    if (blur != nullptr) {
        addDebugViews(size, 660.0f, size, size, alpha, findFrameBuffer(eFBOType_screenshot), 9090);
    } else {
        addDebugViews(x, 460.0f, size, size, alpha, findFrameBuffer(eFBOType_screenshot), 9090);
    }
}

void GLES2Renderer::addDebugViews(float x, float y, float width, float height, float alpha,
                                  CGLESFrameBuffer *frameBuffer, int tag) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return;
    }
    // Texture i goes i widths to the right under tag + i. For a g-buffer starting at x 200 with
    // tag 9010, the third texture lands at x 600 with tag 9012.
    for (int i = 0; i < frameBuffer->getTextureCount(); ++i) {
        addDebugView(x + (float)i * width, y, width, height, alpha, frameBuffer, i, tag + i);
    }
}

void GLES2Renderer::addDebugView(float x, float y, float width, float height, float alpha,
                                 CGLESFrameBuffer *frameBuffer, int textureIndex, int tag) {
    if (!CGLESFrameBuffer::IsValidFrameBuffer(frameBuffer)) {
        return;
    }
    // There is one view per tag. An existing view is only pointed at the current frame buffer,
    // which may have been recreated since; the position, size and alpha passed in count only when
    // the view is first made.
    if (GLES2DebugView *view = GLES2DebugView::FindDebugView(tag)) {
        if (view->getFrameBuffer() != frameBuffer) {
            view->setFrameBuffer(frameBuffer);
        }
        return;
    }
    GLKVector2 size = GLKVector2Make(width, height);
    queueDebugView(new GLES2DebugView(tag, frameBuffer, textureIndex, &size, 0, 0, _viewSize, GLKVector2Make(x, y),
                                      GLKVector2Make(0.0f, 0.0f)),
                   alpha);
}

void GLES2Renderer::addDebugTextureView(float x, float y, float width, float height, float alpha, CGLESTexture *texture,
                                        int tag) {
    if (!CGLESTexture::IsValidTexture(texture)) {
        return;
    }
    // As in addDebugView, a view already known by this tag only has its texture swapped and keeps
    // its place.
    if (GLES2DebugView *view = GLES2DebugView::FindDebugView(tag)) {
        if (view->getTexture() != texture) {
            view->setTexture(texture);
        }
        return;
    }
    GLKVector2 size = GLKVector2Make(width, height);
    queueDebugView(
        new GLES2DebugView(tag, texture, &size, 0, 0, _viewSize, GLKVector2Make(x, y), GLKVector2Make(0.0f, 0.0f)),
        alpha);
}

void GLES2Renderer::queueDebugView(GLES2DebugView *view, float alpha) {
    view->setScale(1.0f);
    view->setColor(GLKVector4Make(1.0f, 1.0f, 1.0f, alpha));
    GLKVector4 margin = view->getMargin();
    // The first two margin components stay as the view computed them, and the last two are set to
    // zero.
    view->setMargin(margin.x, margin.y, 0.0f, 0.0f);
    GLES2ViewManager::getInstance()->addAddViewQueue(view);
}

// ---- editing aids ----

namespace {

// These names are the keys under which the vertex buffer manager knows the two buffers. They must
// differ, or the axes and the base plane would share one buffer.
const char *const kAxisBufferName = "GLES2Renderer::renderDebugAxis";
const char *const kBaseBufferName = "GLES2Renderer::drawBase";
// Parts are kept in name order: "base_frame", "x_axis", "y_axis", "z_axis".
enum { kXAxisRange = 0, kYAxisRange = 1, kZAxisRange = 2, kBaseFrameRange = 0 };

// The three axis parts "x_axis", "y_axis" and "z_axis" from the origin, as lines.
void addAxisRanges(CGLESVertexBuffer *buffer, float length) {
    const char *names[3] = {"x_axis", "y_axis", "z_axis"};
    for (int i = 0; i < 3; ++i) {
        if (buffer->beginRange(names[i], GL_LINES)) {
            // Only component i gets the length: for i = 1 and length 1 the line runs from the
            // origin to (0, 1, 0).
            GLKVector3 end = GLKVector3Make(i == 0 ? length : 0.0f, i == 1 ? length : 0.0f, i == 2 ? length : 0.0f);
            buffer->addVertex(0.0f, 0.0f, 0.0f);
            buffer->addVertex(end);
            buffer->endRange();
        }
    }
}

// The live buffer the slot holds, else none (the slot is cleared).
CGLESVertexBuffer *liveBuffer(CGLESVertexBuffer *&slot) {
    // The slot is a plain pointer that doesn't notice when the manager lets its buffer go, so it
    // is checked with the manager before each use. Being a reference, it clears the caller's own
    // field.
    if (slot != nullptr && !CGLESVertexBufferManager::IsValidVertexBuffer(slot)) {
        slot = nullptr;
    }
    return slot;
}

} // namespace

// Looks for the buffer in the slot, then by name in the manager, and only then builds it. The call
// that builds it returns null and leaves the slot empty; the next call finds it by name and fills
// the slot. Callers must therefore accept null and skip drawing for that frame.
CGLESVertexBuffer *GLES2Renderer::prepareAidBuffer(CGLESVertexBuffer *&slot, const char *name, float axisLength,
                                                   float gridSize, int divisions, GLKVector3 centre) {
    if (liveBuffer(slot) != nullptr) {
        return slot;
    }
    if (CGLESVertexBuffer *found = CGLESVertexBufferManager::FindVertexBuffer(name)) {
        slot = found;
        return slot;
    }
    // Made now, drawn from the next call on.
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
    if (buffer == nullptr) {
        return nullptr;
    }
    addAxisRanges(buffer, axisLength);
    if (gridSize > 0.0f && buffer->beginRange("base_frame", GL_LINES)) {
        float half = gridSize * 0.5f;
        // Testing divisions in the loop condition keeps the division below from ever running with
        // zero. Each step adds one line along x and one along z, so 10 divisions give 11 steps, 22
        // lines and 44 vertices.
        for (int i = 0; divisions > 0 && i <= divisions; ++i) {
            // t runs from one edge to the other: with gridSize 100 and 10 divisions it goes from
            // -50 to 50 in steps of 10.
            float t = -half + gridSize * (float)i / (float)divisions;
            buffer->addVertex(centre.x - half, centre.y, centre.z + t);
            buffer->addVertex(centre.x + half, centre.y, centre.z + t);
            buffer->addVertex(centre.x + t, centre.y, centre.z - half);
            buffer->addVertex(centre.x + t, centre.y, centre.z + half);
        }
        buffer->endRange();
    }
    // Setup comes last, once all ranges hold their vertices.
    CGLESVertexBufferManager::SetupVertexBuffer(name);
    return nullptr;
}

void GLES2Renderer::drawAxis(GLKVector3 position, float size, GLES2World *, bool withCones) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    // The axes are built with length 1 at the origin, and the matrix below places and sizes them,
    // so one buffer serves every position and size. With a grid size of 0 no base frame is added,
    // and the position passed here has no effect.
    CGLESVertexBuffer *buffer = prepareAidBuffer(_axisBuffer, kAxisBufferName, 1.0f, 0.0f, 0, position);
    if (buffer == nullptr || !buffer->isValidVBO()) {
        return;
    }
    static const GLKVector4 kColours[3] = {
        {{1.0f, 0.0f, 0.0f, 1.0f}}, {{0.0f, 1.0f, 0.0f, 1.0f}}, {{0.0f, 0.0f, 1.0f, 1.0f}}};
    gl->glDisable(GL_LIGHTING);
    gl->pushMatrix();
    gl->translate(position.x, position.y, position.z);
    gl->scale(size, size, size);
    for (int i = kXAxisRange; i <= kZAxisRange; ++i) {
        gl->glColor4f(kColours[i].r, kColours[i].g, kColours[i].b, kColours[i].a);
        // The index picks both colour and range, which works because the name order of the parts
        // is x, y, z: red, green and blue.
        buffer->drawRangeAt(i);
    }
    gl->popMatrix();
    CGLESCone *cone = withCones ? CGLESCone::getStandardGeometry() : nullptr;
    if (cone != nullptr) {
        // The cone points up its y axis: turned onto x (-90 degrees about z) and z (90 about x).
        static const float kTurns[3][4] = {
            {-90.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {90.0f, 1.0f, 0.0f, 0.0f}};
        for (int i = 0; i < 3; ++i) {
            gl->pushMatrix();
            // The cones are placed outside the scaled matrix, at the tip of each axis. Their own
            // size therefore doesn't grow with the length of the axes.
            gl->translate(position.x + (i == 0 ? size : 0.0f), position.y + (i == 1 ? size : 0.0f),
                          position.z + (i == 2 ? size : 0.0f));
            gl->rotate(kTurns[i][0], kTurns[i][1], kTurns[i][2], kTurns[i][3]);
            // The scale comes after the rotation, so it stretches the cone along its own y axis,
            // and the cone grows longer in the direction it points.
            gl->scale(1.0f, 3.0f, 1.0f);
            gl->glColor4f(kColours[i].r, kColours[i].g, kColours[i].b, kColours[i].a);
            cone->draw();
            gl->popMatrix();
        }
    }
    // Leaves the colour white and lighting on, without regard to the state on entry. A caller that
    // goes on drawing unlit has to turn lighting off again.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
}

void GLES2Renderer::drawOriginAxis(GLES2World *world) {
    drawAxis(GLKVector3Make(0.0f, 0.0f, 0.0f), 10.0f, world, false);
}

void GLES2Renderer::drawTargetAxis(GLES2World *world) {
    // The marked point is as far from the eye as the direction vector is long. The axis is then
    // drawn one unit above it.
    GLKVector3 target = GLKVector3Add(_camera.eye, _camera.direction);
    drawAxis(GLKVector3Add(target, GLKVector3Make(0.0f, 1.0f, 0.0f)), 5.0f, world, false);
}

void GLES2Renderer::drawDragAxis(GLES2World *world) {
    if (_dragging) {
        // Two crosses share the drag point: a short one with cones at its tips and one ten times
        // as long without them, as guide lines.
        drawAxis(_dragPoint, 10.0f, world, true);
        drawAxis(_dragPoint, 100.0f, world, false);
    }
}

void GLES2Renderer::drawEditMarkers(GLES2World *world) {
    if (!isEditMode()) {
        return;
    }
    drawTargetAxis(world);
    // A selected node is not enough by itself, as drawDragAxis also draws nothing unless a drag is
    // in progress.
    if (getSelectedNode() != nullptr) {
        drawDragAxis(world);
    }
}

void GLES2Renderer::drawDragGuides(GLES2World *) {
    if (!_dragging) {
        return;
    }
    // drawQuadMarker raises its quad by half its size, so the drop of 15 puts the quads of size 30
    // exactly on the drag point. The one of size 36 is raised by 18 and ends up 3 above it.
    GLKVector3 centre = GLKVector3Add(_dragPoint, GLKVector3Make(0.0f, -15.0f, 0.0f));
    // Turned after the camera's horizontal viewing direction.
    float heading = std::atan2(_camera.direction.x, _camera.direction.z);
    // With x as the first argument of atan2, a camera looking along +z gives 0 and one looking
    // along +x gives 90 degrees, which matches a turn about the y axis.
    GLKQuaternion turn = GLKQuaternionMakeWithAngleAndAxis(heading, 0.0f, 1.0f, 0.0f);
    GLKQuaternion further = GLKQuaternionMakeWithAngleAndAxis(heading + (float)M_PI / 4.0f, 0.0f, 1.0f, 0.0f);
    // The unturned quad is the faint filled one. The two outlines follow the camera, the last a
    // further 45 degrees round.
    drawQuadMarker(centre, GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f), 30.0f, GLKQuaternionIdentity, false, true);
    drawQuadMarker(centre, GLKVector4Make(1.0f, 0.0f, 1.0f, 1.0f), 36.0f, turn, true, true);
    drawQuadMarker(centre, GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f), 30.0f, further, true, true);
}

void GLES2Renderer::drawLightMarker(GLES2World *world) {
    GLES2Node *root = world != nullptr ? world->getRootNode() : nullptr;
    // Only the first light is marked. Without a world, a root node or a light, nothing is drawn.
    GLES2LightNode *light = root != nullptr ? root->getLight(0) : nullptr;
    if (light != nullptr) {
        drawPinMarker(light->getWorldPosition(), GLKVector4Make(1.0f, 1.0f, 1.0f, 1.0f), 2.0f, world, true);
    }
}

void GLES2Renderer::drawPinMarker(GLKVector3 position, GLKVector4 colour, float size, GLES2World *,
                                  bool keepDepthTest) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    // The state is read before it may be switched off, so that the end of the method turns the
    // depth test back on only if it was on at entry.
    bool depthTest = gl->glIsEnabled(GL_DEPTH_TEST);
    if (!keepDepthTest) {
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDisable(GL_LIGHTING);
    gl->glColor4f(colour.r, colour.g, colour.b, 1.0f);
    // The marker stands on the given position: a cube with a half-size sphere above it. For size 2
    // the cube has scale 2 and is raised by 1, and the sphere has scale 1 and is raised by 3.
    const float offsets[2] = {size * 0.5f, size * 1.5f};
    const float scales[2] = {size, size * 0.5f};
    CGLESGeometry *shapes[2] = {CGLESCube::getStandardGeometry(), CGLESSphere::getStandardGeometry()};
    for (int i = 0; i < 2; ++i) {
        // A shape that isn't available is passed over and the other is still drawn.
        if (shapes[i] == nullptr) {
            continue;
        }
        gl->pushMatrix();
        gl->translate(position.x, position.y + offsets[i], position.z);
        gl->scale(scales[i], scales[i], scales[i]);
        shapes[i]->draw();
        gl->popMatrix();
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
    if (depthTest) {
        gl->glEnable(GL_DEPTH_TEST);
    }
}

void GLES2Renderer::drawQuadMarker(GLKVector3 position, GLKVector4 colour, float size, GLKQuaternion rotation,
                                   bool outline, bool keepDepthTest) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESQuad *quad = CGLESQuad::getStandardGeometry();
    if (gl == nullptr || quad == nullptr) {
        return;
    }
    bool depthTest = gl->glIsEnabled(GL_DEPTH_TEST);
    if (!keepDepthTest) {
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDisable(GL_LIGHTING);
    if (!outline) {
        gl->glEnable(GL_BLEND);
    }
    // The alpha of the given colour is not used. Outlines are opaque and fills are at a tenth,
    // which is why blending is enabled for fills alone.
    gl->glColor4f(colour.r, colour.g, colour.b, outline ? 1.0f : 0.1f);
    gl->pushMatrix();
    gl->translate(position.x, position.y + size * 0.5f, position.z);
    // Normalising keeps the matrix a pure rotation, so the size comes from the scale alone.
    // Translating first and scaling last makes the quad turn about its own centre and not about
    // the world origin.
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(rotation)));
    gl->scale(size, size, size);
    if (outline) {
        quad->drawWireframe();
    } else {
        quad->draw();
    }
    gl->popMatrix();
    if (!outline) {
        // Blending is turned off after a fill whatever it was before, unlike the depth test, which
        // is put back as found.
        gl->glDisable(GL_BLEND);
    }
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->glEnable(GL_LIGHTING);
    if (depthTest) {
        gl->glEnable(GL_DEPTH_TEST);
    }
}

void GLES2Renderer::drawBasePlane(float size, int divisions, GLKVector3 centre, bool frameOnly) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr) {
        return;
    }
    CGLESVertexBuffer *buffer = prepareAidBuffer(_baseBuffer, kBaseBufferName, 0.5f, size, divisions, centre);
    // On the call that creates the line buffer this returns early, so the filled plane first
    // appears together with the lines.
    if (buffer == nullptr || !buffer->isValidVBO()) {
        return;
    }
    if (!frameOnly) {
        // The mesh is looked up again when it is missing, no longer alive, or made for another
        // size or division count. Liveness is checked because the stored pointer may outlast the
        // geometry.
        if (_basePlaneMesh == nullptr || !CGLESGeometry::isLiveGeometry(_basePlaneMesh) || _basePlaneMeshSize != size ||
            _basePlaneMeshDivisions != divisions) {
            char name[96];
            // Size and divisions are part of the name, so each combination is its own geometry:
            // size 100 with 10 divisions gives base_planeMesh_100.000000_10. Even the largest
            // float and int fit into the 96 characters.
            snprintf(name, sizeof name, "base_planeMesh_%f_%d", size, divisions);
            _basePlaneMesh = CGLESGeometry::findNameGeometry(name);
            // Without divisions no mesh is made and the fill is left out.
            if (_basePlaneMesh == nullptr && divisions > 0) {
                _basePlaneMesh = new CGLESPlaneMesh(name, divisions, divisions, GLKVector3Make(size, 1.0f, size),
                                                    GLKVector2Make(1.0f, 1.0f));
            }
            _basePlaneMeshSize = size;
            _basePlaneMeshDivisions = divisions;
        }
        if (_basePlaneMesh != nullptr) {
            _basePlaneMesh->draw();
        }
    }
    // Lighting is turned off after the mesh has been drawn, so it affects just the lines, and it
    // is put back as it was found.
    bool lighting = gl->glIsEnabled(GL_LIGHTING);
    gl->glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    // In this buffer range 0 is the base frame, since its name sorts before the axes. The axis
    // parts stored with it are not drawn here.
    buffer->drawRangeAt(kBaseFrameRange);
    if (lighting) {
        gl->glEnable(GL_LIGHTING);
    }
}

void GLES2Renderer::drawBasePlaneAtCamera(GLES2World *world) {
    if (world != nullptr) {
        // The plane spans the camera's depth range: with near 1 and far 1001 it is 1000 wide, in
        // cells of 100.
        drawBasePlane(_camera.zFar - _camera.zNear, 10, GLKVector3Make(0.0f, 0.0f, 0.0f), false);
    }
}

void GLES2Renderer::drawCursor(GLES2World *world) {
    GLES2 *gl = GLES2::GetGLThreadInstance(false);
    if (gl == nullptr || !gl->isInitialized()) {
        return;
    }
    // The cursor appears only in the overview and top views, after the camera has been moved by
    // touch and while nothing is being dragged.
    if ((_viewType == GLES2ViewType::kOverview || _viewType == GLES2ViewType::kTop) && !_dragging &&
        _cameraTouchMoved) {
        gl->glDisable(GL_LIGHTING);
        CGLESTexture::UnBindTextureUnit(0);
        drawTargetAxis(world);
        // drawAxis turns lighting back on itself, but not when it returns early because its buffer
        // isn't ready. This line covers that case.
        gl->glEnable(GL_LIGHTING);
    }
}
