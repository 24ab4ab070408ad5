// Shared set-up of the track piece tests: the rail block of parameter type 0
// (minimum height 0.375), restored afterwards, and every piece made deleted.
#pragma once

#include "game/track/GameAppTrackNode.h"
#include "geometry/PathTestUtil.h"

#include "railway/BPRailwayPathPipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// Fixtures that override SetUp or TearDown must call these versions, SetUp before changing any
// rail parameter and TearDown after their own clean-up.
class TrackPieceTest : public ::testing::Test {
protected:
    void SetUp() override {
        BPRailwayPathPipe::getParameters(_saved);
        BPRailwayPathPipe::setParameterType(0);
    }
    void TearDown() override {
        // Pieces go before the parameters are restored, so they are destroyed under the block they
        // were used with.
        for (GameAppTrackNode *piece : _pieces) delete piece;
        _pieces.clear();
        BPRailwayPathPipe::setParameters(_saved);
    }
    // Takes ownership of the piece. Null is passed through unstored, so the caller can still check
    // for it.
    GameAppTrackNode *keep(GameAppTrackNode *piece) {
        if (piece != nullptr) _pieces.push_back(piece);
        return piece;
    }
    // Packs four characters with the first in the highest byte: "ABCD" becomes 0x41424344. The
    // uint8_t casts stop negative chars from spreading their sign bits.
    static int32_t tagOf(const char *text) {
        return (int32_t)((uint32_t)(uint8_t)text[0] << 24 | (uint32_t)(uint8_t)text[1] << 16 |
                         (uint32_t)(uint8_t)text[2] << 8 | (uint32_t)(uint8_t)text[3]);
    }
    // Writes the highest byte first whatever the host's byte order, and p needs no alignment.
    static void putInt(uint8_t *p, uint32_t v) {
        p[0] = (uint8_t)(v >> 24);
        p[1] = (uint8_t)(v >> 16);
        p[2] = (uint8_t)(v >> 8);
        p[3] = (uint8_t)v;
    }
    // Stores the bit pattern, not a rounded value: 1.0f is written as 3F 80 00 00.
    static void putFloat(uint8_t *p, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putInt(p, bits);
    }
    static uint32_t getInt(const uint8_t *p) {
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
    }
    static float getFloat(const uint8_t *p) {
        const uint32_t bits = getInt(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static void putVector(uint8_t *p, float x, float y, float z) {
        putFloat(p, x);
        putFloat(p + 4, y);
        putFloat(p + 8, z);
    }
    // A 268-byte item with identity rotation and scale 1.
    static std::vector<uint8_t> item(const char *tag, int kind) {
        // Everything starts at zero, so only non-zero fields are written; the floats at 32 and 36
        // complete the identity rotation and the scale.
        std::vector<uint8_t> bytes(GameAppTrackNode::kItemSize, 0);
        putInt(bytes.data(), 1);
        putInt(bytes.data() + 4, (uint32_t)tagOf(tag));
        putFloat(bytes.data() + 32, 1.0f);
        putFloat(bytes.data() + 36, 1.0f);
        putInt(bytes.data() + 40, (uint32_t)kind);
        return bytes;
    }

    BPRailwayParam _saved;
    // Owned pieces in the order they were kept.
    std::vector<GameAppTrackNode *> _pieces;
};

// Both vectors are evaluated once, the tolerance three times. It applies per component, not to the
// distance.
#define EXPECT_V3_NEAR(expected, actual, tolerance)                                                                    \
    do {                                                                                                               \
        const GLKVector3 e_ = (expected);                                                                              \
        const GLKVector3 a_ = (actual);                                                                                \
        EXPECT_NEAR(e_.x, a_.x, tolerance);                                                                            \
        EXPECT_NEAR(e_.y, a_.y, tolerance);                                                                            \
        EXPECT_NEAR(e_.z, a_.z, tolerance);                                                                            \
    } while (0)
