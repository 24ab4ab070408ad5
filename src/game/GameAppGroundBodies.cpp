/*
 * Keeps characters and blocks standing on the terrain when its heights change. collect must run
 * before the change, to record the foot and the ground beneath each body; standOnNewGround runs
 * after it, measures again and lifts or lowers the bodies concerned. The recorded list serves one
 * change and is emptied afterwards.
 */
#include "game/GameAppGroundBodies.h"

#include "game/GameAppBlockNode.h"
#include "game/GameAppCharacterNode.h"
#include "game/GameAppVTFTerrainNode.h"
#include "physics/BPRigidBody.h"
#include "scene/GLES2World.h"

#include <cmath>

namespace {

bool standsOnGround(const GLES2Node *node) {
    return dynamic_cast<const GameAppCharacterNode *>(node) != nullptr ||
           dynamic_cast<const GameAppBlockNode *>(node) != nullptr;
}

template <class Visit> void visitTree(GLES2Node *node, Visit &visit) {
    if (node == nullptr) return;
    visit(node);
    for (GLES2Node *child : node->getChildren()) visitTree(child, visit);
}

} // namespace

// The foot is the underside of the world bounds: centre 3 and height 2 give 2. On false, foot and
// ground are left untouched.
bool GameAppGroundBodies::footAndGround(const GLES2Node *node, const GameAppVTFTerrainNode *terrain, float *foot,
                                        float *ground) {
    GLKVector3 centre{}, size{};
    if (node == nullptr || terrain == nullptr || !node->getWorldBounds(&centre, &size)) return false;
    // Where the terrain has no heights it lies flat at its base level.
    const float flat = terrain->getPosition().y + terrain->getSize().y * terrain->getBaseLevel();
    *foot = centre.y - 0.5f * size.y;
    *ground = terrain->getDrawnHeightAt(centre.x, centre.z, flat);
    return true;
}

void GameAppGroundBodies::collect(GLES2World *world, const GameAppVTFTerrainNode *terrain) {
    _bodies.clear();
    if (world == nullptr || terrain == nullptr) return;
    auto visit = [this, terrain](GLES2Node *node) {
        Body body{node, node->getObjectId(), 0.0f, 0.0f};
        if (standsOnGround(node) && footAndGround(node, terrain, &body.foot, &body.ground)) _bodies.push_back(body);
    };
    visitTree(world->getRootNode(), visit);
}

int GameAppGroundBodies::standOnNewGround(const GameAppVTFTerrainNode *terrain) {
    int moved = 0;
    for (const Body &body : _bodies) {
        // A node may have been deleted since collect, so the stored pointer is checked together
        // with its id before use.
        if (!GLES2Object::isLiveObject(body.node, body.id)) continue;
        float foot = 0.0f, ground = 0.0f;
        if (!footAndGround(body.node, terrain, &foot, &ground)) continue;
        const bool stood = body.foot <= body.ground + kStandingGap;
        const bool groundMoved = std::fabs(ground - body.ground) > kMovedGround;
        // A body moves if it stood on ground that shifted, or if the ground now reaches above its
        // foot. One hanging in the air over lower ground stays.
        if (!(stood && groundMoved) && !(foot < ground - kMovedGround)) continue;
        const GLKVector3 p = body.node->getPosition();
        // With foot 2, ground 5 and position 3 the node goes to 6, which puts its foot at 5.
        body.node->setPosition(p.x, p.y + ground - foot, p.z);
        if (auto *rigid = dynamic_cast<BPRigidBody *>(body.node)) {
            // Speed left from before the move would carry the body off its new place.
            rigid->setLinearVelocity(GLKVector3Make(0.0f, 0.0f, 0.0f));
            rigid->setAngularVelocity(GLKVector3Make(0.0f, 0.0f, 0.0f));
            rigid->activate(true);
        }
        moved++;
    }
    _bodies.clear();
    return moved;
}
