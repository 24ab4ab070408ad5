/*
 * Adds a pair of guard rails as extra segments and draws them in a second pass with a texture of
 * their own. setupOnGLThread puts the segments in before the base set-up runs; drawGL then draws
 * the railway, the rails and the bridge in that order. During the rails' pass _drawing_guardrails
 * turns the texture overrides from the node's texture to _guardrail_texture, so the flag must be
 * up for that one drawSegments call and down again after it.
 */
#include "game/track/GameAppGuardrailTrackNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppResourseManager.h"

#include "core/GLES2.h"
#include "railway/BPRailwayPathPipe.h"
#include "scene/GLES2NodeTexture.h"

#include <string>
#include <vector>

GameAppGuardrailTrackNode::GameAppGuardrailTrackNode(int32_t tag, CGLESGeometryPath *path)
    : GameAppTrackNode(tag, path, ePieceGuardrail) {}

GameAppGuardrailTrackNode::~GameAppGuardrailTrackNode() = default;

void GameAppGuardrailTrackNode::setupOnGLThread() {
    bool present = false;
    // Set-up may run again with the segments still there; a second pair is then not added.
    for (const BPPathPipeParam &segment : _segments) present = present || segment.kind == kGuardrailKind;
    if (!present) {
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        // A rail's centre lies 0.3 outside the track's edge: a track width of 4 puts the two at
        // 2.3 and -2.3.
        const float side = 0.5f * param.track_width + 0.3f;
        for (float sign : {1.0f, -1.0f}) {
            BPPathPipeParam rail;
            rail.kind = kGuardrailKind;
            rail.outline_count = 4;
            rail.width = 0.1f;
            rail.height = 0.4f;
            rail.offset_x = sign * side;
            rail.offset_y = 0.3f;
            rail.hidden = 1;
            rail.collides = 0;
            rail.textured = 1;
            _segments.push_back(rail);
        }
    }
    if (!_guardrail_texture) {
        std::string file;
        GameAppResourseManager::getModelTextureFilePath(0, "guardrail_01.png", file);
        _guardrail_texture = std::make_unique<GLES2NodeTexture>(file.c_str(), nullptr);
    }
    GameAppTrackNode::setupOnGLThread();
}

void GameAppGuardrailTrackNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (!isSetUp() || dynamic_cast<GameAppBPWorld *>(getWorld()) == nullptr) return;
    BPRailwayPathTrack::drawGL(renderer, parentMatrix);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // The texture overrides use _guardrail_texture unchecked while the flag is up, so it is tested
    // here first.
    if (gl != nullptr && _guardrail_texture && isVisible() && isInView(renderer)) {
        gl->pushMatrix();
        gl->multMatrix(getModelMatrix(true));
        _drawing_guardrails = true;
        drawSegments(false, kGuardrailKind);
        _drawing_guardrails = false;
        gl->popMatrix();
    }
    // A guard-rail piece carries no truss bridge and no tunnels.
    drawBridge(renderer);
}

GLES2NodeTexture *GameAppGuardrailTrackNode::getNodeTexture() const {
    return _drawing_guardrails ? _guardrail_texture.get() : GameAppTrackNode::getNodeTexture();
}

void GameAppGuardrailTrackNode::bindTextures() {
    if (_drawing_guardrails) {
        _guardrail_texture->bindTextures();
    } else {
        GameAppTrackNode::bindTextures();
    }
}

void GameAppGuardrailTrackNode::unbindTextures() {
    if (_drawing_guardrails) {
        _guardrail_texture->unbindTextures();
    } else {
        GameAppTrackNode::unbindTextures();
    }
}
