// The bench layout: rows of linked 5-long straight track pieces, saved and
// read by the document's own track section. The baseline makes the same
// pieces straight from the section's items, without the section's links,
// proxies and checks. Shared by the layout and undo benchmarks.
#pragma once

#include "game/world/GameAppBPWorld.h"
#include "game/track/GameAppTrackNode.h"

#include "core/CMisc.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackProxy.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace benchpieces {

constexpr int kRowLength = 40;
constexpr float kPieceLength = 5.0f;

// Pieces in rows of 40 along x, each row one linked line; ten rows side by
// side make a block, and the blocks stand five along x, then further along z,
// so that even 10,000 pieces lie inside the world a layout may hold.
std::vector<GameAppTrackNode *> makeLayout(GameAppBPWorld *world, int pieces) {
    std::vector<GameAppTrackNode *> made;
    const float h = BPRailwayTrack::getMinimumHeight();
    const GLKVector3 mid = GLKVector3Make(0.0f, h, 0.0f);
    const bool proxies = BPRailwayTrackProxy::isProxyEnabled();
    BPRailwayTrackProxy::setProxyEnabled(false);
    for (int i = 0; i < pieces; i++) {
        const int row = i / kRowLength;
        const int column = i % kRowLength;
        GameAppTrackNode *piece = GameAppTrackNode::createBezierTrackNode(
            false, GLKVector3Make(-0.5f * kPieceLength, h, 0.0f), mid, mid, GLKVector3Make(0.5f * kPieceLength, h, 0.0f));
        const int block = row / 10;
        piece->setPosition(-600.0f + kPieceLength * (float)column + 250.0f * (float)(block % 5), 0.0f,
                           -600.0f + 10.0f * (float)(row % 10) + 120.0f * (float)(block / 5));
        piece->setSelectable(true);
        if (column > 0) piece->linkTrack(0, made.back());
        world->addNodeNow(piece);
        made.push_back(piece);
    }
    BPRailwayTrackProxy::setProxyEnabled(proxies);
    BPRailwayTrack::rebuildTrackProxies(world, true);
    return made;
}

// The baseline's factory: one plain piece per 268-byte item of a track
// section, added to the world at once; how many were made.
int makePieces(GameAppBPWorld *world, const uint8_t *section, int64_t length) {
    if (length < GameAppTrackNode::kSectionHeaderSize) return 0;
    const int64_t n = CMisc::GetBigEndianInt(section + 12);
    const int64_t offset = (int64_t)(uint32_t)CMisc::GetBigEndianInt(section + 16);
    int made = 0;
    for (int64_t i = 0; i < n && offset + (i + 1) * GameAppTrackNode::kItemSize <= length; i++) {
        auto *piece = new GameAppTrackNode(section + offset + i * GameAppTrackNode::kItemSize, GameAppTrackNode::kItemSize);
        piece->setSelectable(true);
        world->addNodeNow(piece);
        made++;
    }
    return made;
}

double now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int countPieces(GameAppBPWorld *world) {
    int count = 0;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        count += dynamic_cast<GameAppTrackNode *>(child) != nullptr ? 1 : 0;
    }
    return count;
}

} // namespace benchpieces
