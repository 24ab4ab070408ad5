// The ground and the sky: their textures, and the terrain editor's mode,
// brush, height steps, wire frame and layers.
#include "game/facade/GameAppIFInternal.h"

#include "core/GLES2Capability.h"
#include "game/world/GameAppBPWorld.h"
#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "railway/BPRailwayTrack.h"
#include "scene/GLES2Node.h"

#include <string>

namespace GameAppIF {

// Off the frame thread the change is queued and the index it should reach is predicted from the
// published record; on the frame thread it is made at once under the world lock.
bool appChangeGroundTexture(int *presetIndex) {
    if (fromWindow()) {
        // The queued call passes null for the index, since the caller's pointer may be gone by the
        // time the drawing thread runs it.
        if (!shownEditReady() || !queueCall([] { appChangeGroundTexture(nullptr); })) {
            return false;
        }
        if (presetIndex != nullptr) {
            *presetIndex = readShown([](ShownState &v) {
                // The same wrap as the step below: with 4 presets, 3 becomes 0. Without a terrain
                // only the ground texture moves, so the preset stays as it is.
                return v.hasTerrain ? (v.terrainPreset + 1) % GameAppTerrainNode::getPresetCount() : v.terrainPreset;
            });
        }
        return true;
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    // The game world holds no ground node: with a VTF terrain the presets
    // step on their own; without one there is nothing to change.
    auto *ground = dynamic_cast<GameAppTextureNode::GameAppTextureGround *>(getWorld()->getGroundNode());
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr && ground == nullptr) {
        return false;
    }
    if (terrain != nullptr) {
        int next = GameAppTerrainNode::getPresetIndex() + 1;
        if (next >= GameAppTerrainNode::getPresetCount()) {
            next = 0;
        }
        GameAppTerrainNode::selectPresetIndex(next);
        // The ground texture advances only when the presets wrap. With 4 presets, starting at 0,
        // three calls give 1, 2 and 3, and the fourth returns to 0 and moves on to the next ground
        // texture.
        if (next == 0) {
            GameAppTextureNode::setGroundTextureByIndex(GameAppTextureNode::getCurrentGroundTextureIndex() + 1,
                                                        ground);
        }
        // Comes after both choices, because the call is given only the terrain and not the new
        // index.
        GameAppVTFTerrainNode::applyTerrainPreset(terrain);
    } else {
        GameAppTextureNode::selectNextGroundTexture(ground);
    }
    markModified();
    if (presetIndex != nullptr) {
        *presetIndex = GameAppTerrainNode::getPresetIndex();
    }
    return true;
}

bool appChangeSkyboxTexture() {
    if (fromWindow()) {
        // The window's answer rests on the published record; the queued call checks the edit state
        // again under the world lock, and that check decides whether the sky changes.
        return queueCall(appChangeSkyboxTexture) && shownEditReady();
    }
    WorldLock lock;
    if (!isEditReady()) {
        return false;
    }
    GameAppTextureNode::selectNextSkyTexture();
    markModified();
    return true;
}

// Most callers here already hold the world lock, so WorldLock has to nest. Use the returned node
// only while holding that lock yourself, since this function's own hold ends on return. A terrain
// node of another class gives null.
GameAppVTFTerrainNode *appGetVTFTerrainNode() {
    WorldLock lock;
    GameAppBPWorld *world = getWorld();
    if (world == nullptr || !GameAppVTFTerrainNode::isVTFTerrainAvailable()) {
        return nullptr;
    }
    return dynamic_cast<GameAppVTFTerrainNode *>(world->getTerrainNode());
}

// The version is written whatever the answer is. This tests only the GL version, 3.0 or higher,
// and not whether the world holds such a terrain.
bool appIsVTFTerrainAvailable(float *version) {
    float v = GLES2Capability::GetGLVersion();
    if (version != nullptr) {
        *version = v;
    }
    return v >= 3.0f;
}

void appSetEditTerrainMode(int mode) {
    if (fromWindow()) {
        // The shown mode changes only if the request was queued; otherwise the window would show a
        // mode that no request is going to set.
        if (queueCall(appSetEditTerrainMode, mode)) {
            readShown([mode](ShownState &v) {
                if (v.hasTerrain) {
                    // Written at once, so that appGetEditTerrainMode called next from the window
                    // gives the new mode before the drawing thread has run the request.
                    ask(v.terrainEditMode, mode);
                }
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr) {
        return;
    }
    terrain->setEditMode(mode);
    terrain->invalidateTrackMasks();
}

int appGetEditTerrainMode() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.hasTerrain ? v.terrainEditMode.value : 0; });
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    return terrain != nullptr ? terrain->getEditMode() : 0;
}

// The terrain is looked up when the call runs, so a queued edit does nothing if the terrain has
// gone by then.
void appEditTerrainHeight(int code) {
    if (fromWindow()) {
        queueCall(appEditTerrainHeight, code);
        return;
    }
    WorldLock lock;
    if (GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode()) {
        terrain->editHeight(code);
    }
}

void appToggleEditTerrainWireFrame() {
    if (fromWindow()) {
        queueCall(appToggleEditTerrainWireFrame);
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr) {
        return;
    }
    // The state is read when the call runs, not when it was asked for, so two toggles queued
    // together cancel each other out.
    bool on = !terrain->isWireframe();
    terrain->setWireframe(on);
    // Water shows exactly when the wire frame is off. The world can't be null here, as the terrain
    // was just found in it under the same lock.
    if (GLES2Node *water = getWorld()->getWaterNode()) {
        water->setVisible(!on);
    }
}

void appAdjustEditTerrainTrack(bool cut) {
    if (fromWindow()) {
        queueCall(appAdjustEditTerrainTrack, cut);
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    // With no tracks there is nothing to fit to, and returning here also keeps the document from
    // being marked modified.
    if (terrain == nullptr || BPRailwayTrack::getTrackList().empty()) {
        return;
    }
    terrain->fitToTracks(cut);
    markModified();
}

// The text belongs to this function, so copy it to keep it. For the window it lasts until the same
// thread asks for that layer again; on the frame thread one string serves all layers, and the next
// call overwrites it.
const char *appGetEditTerrainTextureFile(int layer) {
    if (fromWindow()) {
        static thread_local std::string shownFile[4];
        // The range test must come first, because the lambda indexes arrays of four with the
        // layer.
        if (layer < 0 || layer > 3 || !readShown([layer](ShownState &v) {
                shownFile[layer] = v.textureFile[layer];
                return v.hasTerrain && v.hasTextureFile[layer];
            })) {
            return nullptr;
        }
        return shownFile[layer].c_str();
    }
    WorldLock lock;
    static std::string file;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || layer < 0 || layer > 3) {
        return nullptr;
    }
    // Layers 0 to 2 are the terrain's own textures; layer 3 is texture 0 of the water node, which
    // may be missing.
    GLES2Node *node = layer < 3 ? static_cast<GLES2Node *>(terrain) : getWorld()->getWaterNode();
    if (node == nullptr || !node->getTextureName(layer < 3 ? layer : 0, file) || file.empty()) {
        return nullptr;
    }
    return file.c_str();
}

// For the window, true means the change was queued; on the frame thread it means a texture really
// changed.
bool appChangeEditTerrainTexture(int layer) {
    if (fromWindow()) {
        return layer >= 0 && layer <= 3 && readShown([](ShownState &v) { return v.hasTerrain; }) &&
               queueCall(appChangeEditTerrainTexture, layer);
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || layer < 0 || layer > 3) {
        return false;
    }
    bool changed = false;
    if (layer < 3) {
        changed = terrain->nextLayerTexture(layer);
    } else if (auto *water = dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(getWorld()->getWaterNode())) {
        changed = water->selectNextWaterTexture();
    }
    // A layer without a next texture, or water of another class, leaves the document's modified
    // state alone.
    if (changed) {
        markModified();
    }
    return changed;
}

// Gives the radius itself, not the ratio its setter takes. 0 means there is no VTF terrain, as the
// setter's range starts at 1.
float appGetEditTerrainBrushRadius() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.hasTerrain ? v.terrainBrushRadius.value : 0.0f; });
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    return terrain != nullptr ? terrain->getBrushRadius() : 0.0f;
}

float appGetEditTerrainHeightStep() {
    if (fromWindow()) {
        return readShown([](ShownState &v) { return v.hasTerrain ? v.terrainHeightStep.value : 0.0f; });
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    return terrain != nullptr ? terrain->getHeightStep() : 0.0f;
}

void appSetEditTerrainBrushRadius(float ratio) {
    if (fromWindow()) {
        // A ratio outside 0 to 1 never reaches the shown value, and the queued call drops it by
        // the same test. NaN fails both comparisons and is dropped too.
        if (queueCall(appSetEditTerrainBrushRadius, ratio) && ratio >= 0.0f && ratio <= 1.0f) {
            readShown([ratio](ShownState &v) {
                if (v.hasTerrain) {
                    // Must use the same bounds as the conversion on the drawing thread below, or
                    // the window would show one radius and then jump to another.
                    ask(v.terrainBrushRadius, GameAppVTFTerrainNode::convertRatioToRange(ratio, 1.0f, 30.0f));
                }
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain != nullptr && ratio >= 0.0f && ratio <= 1.0f) {
        terrain->setBrushRadius(GameAppVTFTerrainNode::convertRatioToRange(ratio, 1.0f, 30.0f));
    }
}

// Works like the brush radius setter, with a ratio from 0 to 1 covering steps from 1/255 to
// 10/255, about 0.004 to 0.039.
void appSetEditTerrainHeightStep(float ratio) {
    if (fromWindow()) {
        if (queueCall(appSetEditTerrainHeightStep, ratio) && ratio >= 0.0f && ratio <= 1.0f) {
            readShown([ratio](ShownState &v) {
                if (v.hasTerrain) {
                    ask(v.terrainHeightStep,
                        GameAppVTFTerrainNode::convertRatioToRange(ratio, 1.0f / 255.0f, 10.0f / 255.0f));
                }
                return 0;
            });
        }
        return;
    }
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain != nullptr && ratio >= 0.0f && ratio <= 1.0f) {
        // Keep these bounds equal to those of the shown value above, so that the published step
        // agrees with what the window already displays.
        terrain->setHeightStep(GameAppVTFTerrainNode::convertRatioToRange(ratio, 1.0f / 255.0f, 10.0f / 255.0f));
    }
}

// Has no queued path: on any thread it runs at once, waiting for the world lock, so the result is
// the node's real answer. Layer 3 goes to the water's texture 0, as in
// appGetEditTerrainTextureFile.
bool appSetEditTerrainTextureFile(int layer, const char *file) {
    WorldLock lock;
    GameAppVTFTerrainNode *terrain = appGetVTFTerrainNode();
    if (terrain == nullptr || layer < 0 || layer > 3 || file == nullptr) {
        return false;
    }
    GLES2Node *node = layer < 3 ? static_cast<GLES2Node *>(terrain) : getWorld()->getWaterNode();
    return node != nullptr && node->addTextureName(layer < 3 ? layer : 0, file);
}


} // namespace GameAppIF
