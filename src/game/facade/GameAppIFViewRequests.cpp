// The handlers of the renderer's requests: its set-up, captures, the default
// shader, view type and size, the night light, render flags and light
// parameters, the pointer and game control.
#include "game/facade/GameAppIFInternal.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2ShaderManager.h"
#include "core/JpegImageUtil.h"
#include "core/PngImageUtil.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "physics/BPCollisionBody.h"
#include "render/GLES2ViewManager.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "scene/GLES2World.h"

#include <string>
#include <vector>

namespace GameAppIF {

namespace {

// The text after the last dot of the file name ("" without one).
std::string fileExtension(const std::string &path) {
    // The folder part is cut off first, so a dot in a folder name does not count: "shots.old/view"
    // gives "" and not "old/view".
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool isPngExtension(const std::string &ext) { return ext == "png" || ext == "PNG"; }

// The match is exact, so a mixed spelling such as "Jpg" or "Png" counts as neither kind and
// isCaptureExtension refuses it.
bool isJpegExtension(const std::string &ext) { return ext == "jpg" || ext == "jpeg" || ext == "JPG" || ext == "JPEG"; }

// Returns false only when the renderer hands over no screenshot; nothing has changed then, neither
// the ticket nor the edit mode still owed. Once there are pixels it returns true even if the file
// could not be written: the outcome goes to the ticket, 1 for written and -1 for failed.
bool writeCapture(GameAppBPRenderer *renderer, const std::string &file, int ticket) {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    const uint8_t *pixels = nullptr;
    size_t size = 0;
    if (!renderer->getScreenshot(&width, &height, &bytesPerPixel, &pixels, &size, nullptr, nullptr)) {
        return false;
    }
    const char *path = file.c_str();
    std::string ext = fileExtension(file);
    bool written = false;
    if (isPngExtension(ext)) {
        std::string png;
        int length = PngImageUtil::EncodePngData(pixels, (long)size, width, height, bytesPerPixel, png);
        long count = length > 0 ? CFileUtil::WriteFile(path, png.data(), (long)png.size()) : 0;
        // A short write counts as a failure too: the bytes written must equal the encoded size, so
        // a full disk does not pass for a saved picture.
        written = length > 0 && count == (long)png.size();
    } else if (isJpegExtension(ext)) {
        written = JpegImageUtil::SaveJpegFile(path, width, height, bytesPerPixel, pixels, 90) == 1;
    }
    // A failed write may leave part of a picture behind, so the file is removed. The extension is
    // asked again because a path of another kind was not written to here, and a file already lying
    // there must stay.
    if (!written && (isPngExtension(ext) || isJpegExtension(ext))) {
        CFileUtil::RemoveFile(path);
        CMisc::Print("Error GameAppIF::writeCapture failed : %s\n", path);
    }
    // Captures asked one after another (two quick saves) share the edit
    // mode the first one turned off; the first write puts it back.
    if (renderer->takeScreenshotEditMode()) {
        renderer->setEditMode(true);
        // The counterpart of requestCapture, which showed the water for the picture: back in edit
        // mode it is hidden again if the terrain is drawn as a wireframe. This runs after a failed
        // write as well, or the player would be left out of edit mode.
        showWaterAsTheWireframeLeavesIt(true);
    }
    setTicketResult(ticket, written ? 1 : -1);
    return true;
}

// On the Terrain tab with a brush chosen, the brush's ring stands on the
// ground under the pointer, so that the player sees where a stroke lands
// before pressing. The press then picks the same point (the terrain's own
// ray test).
void brushFollowsPointer(GameAppBPRenderer *renderer, GLKVector2 viewSize, GLKVector2 point) {
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || !renderer->isEditMode() ||
        !GameAppVTFTerrainNode::isPaintingMode(terrain->getEditMode())) {
        return;
    }
    GLKVector3 from;
    GLKVector3 to;
    GLKVector3 hit;
    float distance = 0.0f;
    if (!renderer->getTouchRay(viewSize, point, &from, &to)) {
        return;
    }
    // The ray comes in the unturned view's frame; the ground lies in the
    // world's, as for a press (the hit test turns its ray the same way).
    from = renderer->transformByInverseUserRotate(from);
    to = renderer->transformByInverseUserRotate(to);
    // When the ray misses the terrain the ring stays at its last point.
    if (terrain->intersectRay(&hit, &distance, from, to)) {
        terrain->setEditPoint(hit);
    }
}

} // namespace

// The water is hidden only while editing with the wireframe on; passing false shows it whatever
// the wireframe setting. Without a world or a terrain it is left as it is. requestCapture calls
// this with its own WorldLock held, so the lock has to allow nesting on one thread.
void showWaterAsTheWireframeLeavesIt(bool editing) {
    WorldLock lock;
    GameAppBPWorld *world = getWorld();
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (GLES2Node *water = world != nullptr && terrain != nullptr ? world->getWaterNode() : nullptr) {
        water->setVisible(!(editing && terrain->isWireframe()));
    }
}

void requestCapture(GameAppBPRenderer *renderer, int width, int height) {
    WorldLock lock;
    renderer->requestScreenshot(width, height);
    // The edit mode is owed when a capture has turned it off and no write has put it back yet. The
    // picture is then taken as outside edit mode, so the water must show even over a wireframe
    // terrain.
    if (renderer->isScreenshotEditModeOwed()) {
        showWaterAsTheWireframeLeavesIt(false);
    }
}

bool isCaptureExtension(const std::string &path) {
    std::string ext = fileExtension(path);
    return isPngExtension(ext) || isJpegExtension(ext);
}

bool SetupRendererRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    GameAppBPWorld *world = getWorld();
    if (renderer == nullptr || world == nullptr) {
        return false;
    }
    renderer->setupGL((int)viewSize.x, (int)viewSize.y);
    renderer->applyCurrentCamera();
    renderer->resetCamera();
    // The world's physics switch is brought in line with the renderer's flag here, since
    // RenderFlagsRequest passes it on only when that flag changes.
    world->setPhysicsEnabled(renderer->isRenderFlag(GLES2RenderFlag::kPhysics));
    return true;
}

// ---- captures ----

bool PrepareCaptureRequest::isValid() const { return width >= 1 && height >= 1; }

bool PrepareCaptureRequest::run(int) const {
    if (GameAppBPRenderer *renderer = state().renderer) {
        requestCapture(renderer, width, height);
    }
    // False also when the capture was requested: the ticket gets its result later, from
    // writeCapture.
    return false;
}

bool WriteCaptureRequest::isValid() const { return !path.empty() && isCaptureExtension(path); }

bool WriteCaptureRequest::run(int ticket) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr || path.empty()) {
        return false;
    }
    return writeCapture(renderer, path, ticket);
}

// ---- the renderer, the view and the lights ----

bool DefaultShaderRequest::isValid() const {
    return shaderId >= GLES2ShaderId::kMinimum && shaderId <= GLES2ShaderId::kPhong;
}

bool DefaultShaderRequest::run(int) const {
    if (state().renderer == nullptr) {
        return false;
    }
    GLES2ShaderManager::SetDefaultShaderId(shaderId);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The new default alone leaves the shader in use as it is, so that one is switched too, but
    // only if a shader is current and differs.
    if (gl != nullptr && gl->getCurrentShader() != nullptr && gl->getCurrentShaderId() != shaderId) {
        gl->setCurrentShaderId(shaderId);
    }
    return true;
}

bool ViewTypeRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr || getWorld() == nullptr) {
        return false;
    }
    renderer->setViewType(viewType);
    return true;
}

bool ViewSizeRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr) {
        return false;
    }
    if (force) {
        renderer->setNeedsUpdateViewSize();
    }
    renderer->updateViewSize(force, (int)width, (int)height);
    return true;
}

bool NightLightRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr) {
        return false;
    }
    // The dimmed light and the materials' glow change together; LightParameterRequest relies on
    // this request to keep them in step.
    GLES2LightNode::setMainLightDimmed(night);
    renderer->setMaterialEmission(night);
    return true;
}

bool RenderFlagsRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr) {
        return false;
    }
    int before = renderer->getRenderFlags();
    if (mask == before) {
        return false;
    }
    renderer->setRenderFlags(mask);
    // The bits that differ: from 6 to 2 gives 4, so physics is left alone and the tagged views are
    // disposed of. From 2 to 6 also gives 4, but bit 4 is now set, so the views stay.
    int changed = before ^ mask;
    GameAppBPWorld *world = getWorld();
    if ((changed & 2) != 0 && world != nullptr) {
        world->setPhysicsEnabled(renderer->isRenderFlag(GLES2RenderFlag::kPhysics));
    }
    if ((changed & 4) != 0 && (mask & 4) == 0) {
        GLES2ViewManager::getInstance()->disposeViewByTag(9000, 9999);
    }
    return true;
}

bool LightParameterRequest::run(int) const {
    if (state().renderer == nullptr) {
        return false;
    }
    // Setting a parameter can carry the main light across the line between day and night.
    // Comparing before and after finds that for whichever index was set, and the queued night
    // light then makes the materials follow.
    bool wasNight = GLES2LightNode::isMainLightDimmed();
    GLES2LightNode::setMainLightParameter(index, value);
    bool night = GLES2LightNode::isMainLightDimmed();
    if (night != wasNight) {
        queueNightLight(night, true);
    }
    return false;
}

// ---- the pointer ----

bool PointerDownRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr || pointer.points.empty()) {
        return false;
    }
    GLES2World *world = getWorld();
    GLES2Node *node = nullptr;
    if (windowPress && world != nullptr) {
        // The window's click: the pick and its sound happen here.
        GLKVector3 point;
        GLES2Node *hit = nullptr;
        // The node and point found here serve only to decide on the sound; touchesBegan gets the
        // same points and does its own work, also without a world.
        if (renderer->hitTest(pointer.viewSize, pointer.points[0], world, &hit, &point)) {
            appPlayButtonSound();
        }
    }
    return renderer->touchesBegan(pointer.viewSize, pointer.points, world, &node);
}

bool PointerMoveRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr || pointer.points.empty()) {
        return false;
    }
    GLES2Node *node = nullptr;
    renderer->touchesMoved(pointer.viewSize, pointer.points, getWorld(), &node);
    return true;
}

bool PointerUpRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    if (renderer == nullptr || pointer.points.empty()) {
        return false;
    }
    GLES2Node *node = nullptr;
    renderer->touchesEnded(pointer.viewSize, pointer.points, getWorld(), &node);
    // The node must be known to be alive before the cast below, which reads the object itself.
    if (node != nullptr && GLES2Object::isLiveObject(node)) {
        if (BPCollisionBody *body = dynamic_cast<BPCollisionBody *>(node)) {
            body->activate(true);
        }
        GameAppDocument *document = documentState().document;
        // updateNodeDrag stands first so that it runs even without a document; the document counts
        // as modified only when it answers true.
        if (renderer->updateNodeDrag() && document != nullptr) {
            document->setModified(true);
        }
    }
    return true;
}

bool PointerHoverRequest::run(int) const {
    GameAppBPRenderer *renderer = state().renderer;
    // Only the newest hover does the ray test: with moves 7, 8 and 9 queued and the counter at 9,
    // the first two do nothing. Relaxed order is enough, as the point travels in the request and
    // only the number is compared.
    if (renderer != nullptr && moveNumber == editingState().pointerHoverSeq.load(std::memory_order_relaxed)) {
        brushFollowsPointer(renderer, viewSize, point);
    }
    return true;
}

// ---- game control ----

bool GameControlRequest::isValid() const {
    // As unsigned, a negative code becomes a huge number (-1 turns into 4294967295), so one
    // comparison refuses both ends of the range.
    return (unsigned int)code <= (unsigned int)GameAppGameControl::kLastQueueable;
}

bool GameControlRequest::run(int) const {
    if (state().renderer == nullptr) {
        return false;
    }
    runGameControlValue(code, value, value2);
    // The answer is false whether or not the control ran, so it cannot be read as a failure.
    return false;
}

} // namespace GameAppIF
