// The bench layout family: piece nodes written as 276-byte items (tag,
// length, position, zeros) in the track slot and read back into new nodes,
// shared by the layout and undo benchmarks.
#pragma once

#include "game/GameAppBPWorld.h"

#include "core/CMisc.h"
#include "physics/BPNode.h"

#include <chrono>
#include <cstring>
#include <string>

namespace benchpieces {

constexpr size_t kItemSize = 276;

// One piece of the bench layout.
class BenchPiece : public BPNode {
public:
    explicit BenchPiece(GLKVector3 position) : BPNode(0, position, GLKQuaternionIdentity, 1.0f) {}
    const char *getClassName() const override { return "BenchPiece"; }
};

void putWord(std::string &out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += (char)(uint8_t)(value >> shift);
    }
}

void putFloat(std::string &out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putWord(out, bits);
}

// Writes every piece as a 276-byte item: tag, length, position, zeros.
bool writePieces(GameAppBPWorld *world, std::string &out) {
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        auto *piece = dynamic_cast<BenchPiece *>(child);
        if (piece == nullptr) {
            continue;
        }
        size_t start = out.size();
        out += "bnch";
        putWord(out, kItemSize);
        GLKVector3 p = piece->getPosition();
        putFloat(out, p.x);
        putFloat(out, p.y);
        putFloat(out, p.z);
        out.append(kItemSize - (out.size() - start), '\0');
    }
    return true;
}

// The factory: one piece per item, added to the world at once.
int makePieces(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    int made = 0;
    for (int64_t offset = 0; offset + (int64_t)kItemSize <= length; offset += kItemSize) {
        const uint8_t *item = data + offset;
        if (std::memcmp(item, "bnch", 4) != 0 || CMisc::GetBigEndianInt(item + 4) != (int32_t)kItemSize) {
            break;
        }
        GLKVector3 p = GLKVector3Make(CMisc::GetBigEndianFloat(item + 8), CMisc::GetBigEndianFloat(item + 12),
                                      CMisc::GetBigEndianFloat(item + 16));
        world->addNodeNow(GLES2Object::create<BenchPiece>(p));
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
        count += dynamic_cast<BenchPiece *>(child) != nullptr ? 1 : 0;
    }
    return count;
}

} // namespace benchpieces
