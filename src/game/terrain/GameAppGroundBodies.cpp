/*
 * Keeps characters and blocks on the ground when the terrain changes shape. collect must run
 * before the change: it walks the world's tree and notes each such body's foot and the ground at
 * five points under it. standOnNewGround runs after the change, measures again, shifts the bodies
 * whose ground moved and empties the list.
 */
#include "game/terrain/GameAppGroundBodies.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"
#include "physics/BPRigidBody.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>

namespace {

bool standsOnGround(const GLES2Node *node) {
    return dynamic_cast<const GameAppCharacterNode *>(node) != nullptr ||
           dynamic_cast<const GameAppBlockNode *>(node) != nullptr;
}

template <class Visit> void visitTree(GLES2Node *node, Visit &visit) {
    if (node == nullptr) return;
    visit(node);
    // The parent is visited before its children. The walk iterates the live child list, so a
    // visitor must not add or remove nodes.
    for (GLES2Node *child : node->getChildren()) visitTree(child, visit);
}

} // namespace

bool GameAppGroundBodies::footAndGround(const GLES2Node *node, const GameAppVTFTerrainNode *terrain, float *foot,
                                        float ground[kFootprintPoints]) {
    GLKVector3 centre{}, size{};
    if (node == nullptr || terrain == nullptr || !node->getWorldBounds(&centre, &size)) return false;
    // Where the terrain has no heights it lies flat at its base level.
    const float flat = terrain->getPosition().y + terrain->getSize().y * terrain->getBaseLevel();
    *foot = centre.y - 0.5f * size.y;
    // The middle and the four corners, as shares of the size. With the centre at x 10, z 20 and a
    // size of 4 by 6, the corners lie at x 8 and 12, z 17 and 23.
    static constexpr float kAcross[kFootprintPoints][2] = {{0.0f, 0.0f}, {-0.5f, -0.5f}, {0.5f, -0.5f},
                                                           {-0.5f, 0.5f}, {0.5f, 0.5f}};
    for (int i = 0; i < kFootprintPoints; i++) {
        ground[i] =
            terrain->getDrawnHeightAt(centre.x + kAcross[i][0] * size.x, centre.z + kAcross[i][1] * size.z, flat);
    }
    return true;
}

void GameAppGroundBodies::collect(GLES2World *world, const GameAppVTFTerrainNode *terrain) {
    _bodies.clear();
    if (world == nullptr || terrain == nullptr) return;
    auto visit = [this, terrain](GLES2Node *node) {
        Body body{node, node->getObjectId(), 0.0f, {}};
        if (standsOnGround(node) && footAndGround(node, terrain, &body.foot, body.ground)) _bodies.push_back(body);
    };
    visitTree(world->getRootNode(), visit);
}

int GameAppGroundBodies::standOnNewGround(const GameAppVTFTerrainNode *terrain) {
    int moved = 0;
    for (const Body &body : _bodies) {
        // The stored pointer may outlive its node, so it is checked together with the id before
        // use.
        if (!GLES2Object::isLiveObject(body.node, body.id)) continue;
        float foot = 0.0f;
        float ground[kFootprintPoints] = {};
        if (!footAndGround(body.node, terrain, &foot, ground)) continue;
        // The highest ground under the footprint, before and after.
        float was = body.ground[0], now = ground[0];
        bool groundMoved = false;
        for (int i = 0; i < kFootprintPoints; i++) {
            was = std::max(was, body.ground[i]);
            now = std::max(now, ground[i]);
            groundMoved = groundMoved || std::fabs(ground[i] - body.ground[i]) > kMovedGround;
        }
        if (!groundMoved) continue;
        // One that stood follows its ground as it rested on it; one left
        // under the new ground comes up onto it.
        float rise = 0.0f;
        // Was 5, now 7 and a foot at 5 give a rise of 2; lower ground gives a negative rise. A
        // body well above its old ground moves only if the new ground covers its foot: foot 6 and
        // ground 7 give 1.
        if (body.foot <= was + kStandingGap) {
            rise = now - was;
        } else if (foot < now - kMovedGround) {
            rise = now - foot;
        }
        if (std::fabs(rise) <= kMovedGround) continue;
        const GLKVector3 p = body.node->getPosition();
        body.node->setPosition(p.x, p.y + rise, p.z);
        if (auto *rigid = dynamic_cast<BPRigidBody *>(body.node)) {
            // Old motion would carry the body away from its new place, and waking it lets the
            // physics settle it there.
            rigid->setLinearVelocity(GLKVector3Make(0.0f, 0.0f, 0.0f));
            rigid->setAngularVelocity(GLKVector3Make(0.0f, 0.0f, 0.0f));
            rigid->activate(true);
        }
        moved++;
    }
    _bodies.clear();
    return moved;
}
