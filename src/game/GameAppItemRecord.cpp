/*
 * Turns poses, numbers and item heads into big-endian bytes and back, and checks the values that
 * were read. The put functions write into a buffer the caller has already sized, while the append
 * functions fill a small local buffer and grow a string with it. Items are gathered in such a
 * string first, because appendSection needs their total size for the head it writes in front of
 * them. The readers check no bounds, so the caller must know the bytes are there.
 */
#include "game/GameAppItemRecord.h"

#include "core/CMisc.h"

#include <cmath>
#include <cstring>

namespace GameAppItemRecord {

void putPose(uint8_t *p, GLKVector3 position, GLKQuaternion rotation, float scale) {
    const float values[8] = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w, scale};
    for (int i = 0; i < 8; i++) {
        // Eight floats of four bytes fill exactly kPoseSize; the scale lands at offset 28.
        CMisc::PutBigEndianFloat(p + 4 * i, values[i]);
    }
}

void appendInt(std::string &out, uint32_t value) {
    uint8_t bytes[4];
    CMisc::PutBigEndianInt(bytes, value);
    // The length is given because the bytes may hold zeros, which would end a C string early.
    out.append(reinterpret_cast<const char *>(bytes), 4);
}

void appendFloat(std::string &out, float value) {
    uint8_t bytes[4];
    CMisc::PutBigEndianFloat(bytes, value);
    out.append(reinterpret_cast<const char *>(bytes), 4);
}

void appendPose(std::string &out, GLKVector3 position, GLKQuaternion rotation, float scale) {
    uint8_t bytes[kPoseSize];
    putPose(bytes, position, rotation, scale);
    out.append(reinterpret_cast<const char *>(bytes), kPoseSize);
}

int32_t getInt(const uint8_t *p) { return CMisc::GetBigEndianInt(p); }

int32_t getInt(const uint8_t *p, int64_t offset) { return CMisc::GetBigEndianInt(p + offset); }

// Going through uint32_t stops the sign from spreading: the bytes FF FF FF FF give 4294967295, not
// -1.
int64_t getCount(const uint8_t *p) { return (int64_t)(uint32_t)CMisc::GetBigEndianInt(p); }

float getFloat(const uint8_t *p) { return CMisc::GetBigEndianFloat(p); }

float getFloat(const uint8_t *p, int64_t offset) { return CMisc::GetBigEndianFloat(p + offset); }

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    // A path without a slash comes back whole, and one ending in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

GLKVector3 getVector(const uint8_t *p) {
    return GLKVector3Make(CMisc::GetBigEndianFloat(p), CMisc::GetBigEndianFloat(p + 4),
                          CMisc::GetBigEndianFloat(p + 8));
}

GLKQuaternion getQuaternion(const uint8_t *p) {
    return GLKQuaternionMake(CMisc::GetBigEndianFloat(p), CMisc::GetBigEndianFloat(p + 4),
                             CMisc::GetBigEndianFloat(p + 8), CMisc::GetBigEndianFloat(p + 12));
}

void putModelHead(uint8_t *head, int headSize, const std::string &name, GLKVector3 fit, float mass) {
    // Bytes 0 to 3 are left for the caller's tag, and the head must hold at least 32 bytes. With a
    // head of 64 and a name of 9 characters, the size is 73 and the name starts at 64.
    CMisc::PutBigEndianInt(head + 4, (uint32_t)(headSize + name.size()));
    CMisc::PutBigEndianInt(head + 8, (uint32_t)headSize);
    CMisc::PutBigEndianInt(head + 12, (uint32_t)name.size());
    CMisc::PutBigEndianFloat(head + 16, fit.x);
    CMisc::PutBigEndianFloat(head + 20, fit.y);
    CMisc::PutBigEndianFloat(head + 24, fit.z);
    CMisc::PutBigEndianFloat(head + 28, mass);
}

bool isFinite(GLKVector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

namespace {

// Finite and at most `bound` either way on every axis; written so that NaN
// fails every comparison.
bool isWithin(GLKVector3 v, float bound) {
    return std::fabs(v.x) <= bound && std::fabs(v.y) <= bound && std::fabs(v.z) <= bound;
}

// `ok`, printing "Error <reader> <what> <why>" when it is false.
bool checked(bool ok, const char *reader, const char *what, const char *why) {
    if (!ok) {
        CMisc::Print("Error %s %s %s\n", reader, what, why);
    }
    return ok;
}

} // namespace

bool isInsideWorld(GLKVector3 v) { return isWithin(v, kWorldReach); }

bool checkInsideWorld(GLKVector3 position, const char *reader, const char *what) {
    return checked(isInsideWorld(position), reader, what, "outside the world");
}

bool isWorldSized(GLKVector3 size) { return isWithin(size, kLargestSize); }

bool checkWorldSized(GLKVector3 size, const char *reader, const char *what) {
    return checked(isWorldSized(size), reader, what, "larger than the world");
}

GLKQuaternion cleanRotation(GLKQuaternion q) {
    float norm = GLKQuaternionLength(q);
    // A zero length cannot be divided by, and a NaN or overflowing component makes the length not
    // finite.
    if (!std::isfinite(norm) || !(norm > 0.0f)) {
        return GLKQuaternionIdentity;
    }
    // Normalizing a rotation that is already of unit length could change its last bits.
    return std::fabs(norm - 1.0f) > 1e-6f ? GLKQuaternionNormalize(q) : q;
}

bool nearPose(GLKVector3 p, GLKQuaternion q, GLKVector3 storedP, GLKQuaternion storedQ) {
    constexpr float kTolerance = 1e-5f;
    // q and -q are the same turn, so the size of the dot product is compared, not its sign. Both
    // must be unit quaternions; the limit then allows about 0.16 degrees between them.
    float dot = q.x * storedQ.x + q.y * storedQ.y + q.z * storedQ.z + q.w * storedQ.w;
    // Float error grows with the coordinate, so the largest stored one widens the tolerance on all
    // axes: 0.005 at 500, but never less than 0.00001 near the origin.
    float scale =
        std::fmax(1.0f, std::fmax(std::fabs(storedP.x), std::fmax(std::fabs(storedP.y), std::fabs(storedP.z))));
    return std::fabs(p.x - storedP.x) <= kTolerance * scale && std::fabs(p.y - storedP.y) <= kTolerance * scale &&
           std::fabs(p.z - storedP.z) <= kTolerance * scale && std::fabs(dot) >= 1.0f - 1e-6f;
}

void appendSection(std::string &out, const uint8_t tag[4], int headSize, const std::string &items, uint32_t count) {
    // The head starts as zeros, and headSize must be at least 24 for the fields below.
    std::string head((size_t)headSize, '\0');
    auto *h = reinterpret_cast<uint8_t *>(head.data());
    std::memcpy(h, tag, 4);
    CMisc::PutBigEndianInt(h + 4, (uint32_t)(headSize + items.size()));
    CMisc::PutBigEndianInt(h + 8, (uint32_t)headSize);
    // The items follow the head directly, so their start equals the head size. unarchiveItems
    // compares the field at 8 with the size it expects, but starts reading from this one.
    CMisc::PutBigEndianInt(h + 12, (uint32_t)headSize);
    CMisc::PutBigEndianInt(h + 16, (uint32_t)items.size());
    CMisc::PutBigEndianInt(h + 20, count);
    out += head;
    out += items;
}

} // namespace GameAppItemRecord
