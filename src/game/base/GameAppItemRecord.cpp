/*
 * Backs the item record header: section heads, model item heads, and the checks that read sizes
 * and poses pass. A section is written in two steps, since its length is known only once its items
 * follow the head: room for the head is reserved, items are appended, then the head is filled in.
 * Separately, skipped items are counted through a per-thread chain of tallies.
 */
#include "game/base/GameAppItemRecord.h"

#include "core/CMisc.h"

#include <cmath>
#include <cstring>

namespace GameAppItemRecord {

void reportOutside(const char *what) { CMISC_REPORT(what); }

namespace {
// The innermost tally open on this thread, or null when none is, in which case skipped items go
// uncounted.
thread_local SkipTally *t_tally = nullptr;
} // namespace

SkipTally::SkipTally() : _outer(t_tally) { t_tally = this; }

// Tallies must end in the reverse order of their creation on the same thread, as each restores the
// one it found. An inner count is added to the outer one, so 2 skipped inside and 1 outside give
// 3.
SkipTally::~SkipTally() {
    t_tally = _outer;
    if (_outer != nullptr) {
        _outer->_items += _items;
    }
}

void noteSkippedItem() {
    if (t_tally != nullptr) {
        t_tally->_items++;
    }
}

SectionWriter::SectionWriter(std::string &out, Tag tag, int headSize)
    : _out(out), _start(out.size()), _tag(tag), _headSize(headSize) {
    _out.append((size_t)headSize, '\0');
}

Writer SectionWriter::finish() {
    // The address is taken only now, from an offset, because appending items may have moved the
    // string's bytes.
    Writer head(reinterpret_cast<uint8_t *>(_out.data() + _start), _headSize);
    head.putTag(_tag);
    head.putInt(SectionHead::kLength, (uint32_t)(_out.size() - _start));
    head.putInt(SectionHead::kHeadSize, (uint32_t)_headSize);
    return head;
}

Writer SectionWriter::finishItems(int64_t itemBytes, uint32_t count) {
    Writer head = finish();
    head.putInt(ItemList::kFirstItem, (uint32_t)_headSize);
    head.putInt(ItemList::kItemBytes, (uint32_t)itemBytes);
    head.putInt(ItemList::kItemCount, count);
    return head;
}

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void putModelHead(Writer &head, int headSize, const std::string &name, GLKVector3 fit, float mass) {
    // With a 68-byte head and a 7-letter name, the length is 75 and the name starts at 68; the
    // caller appends the name itself.
    head.putInt(ItemHead::kLength, (uint32_t)(headSize + name.size()));
    head.putInt(ModelItem::kNameOffset, (uint32_t)headSize);
    head.putInt(ModelItem::kNameLength, (uint32_t)name.size());
    head.putVector(ModelItem::kFitSize, fit);
    head.putFloat(ModelItem::kMass, mass);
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
    // A NaN, infinite or zero length cannot be normalized, so it becomes no turn.
    if (!std::isfinite(norm) || !(norm > 0.0f)) {
        return GLKQuaternionIdentity;
    }
    return std::fabs(norm - 1.0f) > 1e-6f ? GLKQuaternionNormalize(q) : q;
}

bool nearPose(GLKVector3 p, GLKQuaternion q, GLKVector3 storedP, GLKQuaternion storedQ) {
    constexpr float kTolerance = 1e-5f;
    float dot = q.x * storedQ.x + q.y * storedQ.y + q.z * storedQ.z + q.w * storedQ.w;
    // The tolerance grows with the largest stored coordinate, as float spacing does: at 500 it
    // allows 0.005, below 1 it stays 0.00001.
    float scale =
        std::fmax(1.0f, std::fmax(std::fabs(storedP.x), std::fmax(std::fabs(storedP.y), std::fabs(storedP.z))));
    // The dot product's sign is dropped because q and -q are the same turn.
    return std::fabs(p.x - storedP.x) <= kTolerance * scale && std::fabs(p.y - storedP.y) <= kTolerance * scale &&
           std::fabs(p.z - storedP.z) <= kTolerance * scale && std::fabs(dot) >= 1.0f - 1e-6f;
}

void appendSection(std::string &out, Tag tag, int headSize, const std::string &items, uint32_t count) {
    SectionWriter section(out, tag, headSize);
    out += items;
    section.finishItems((int64_t)items.size(), count);
}

} // namespace GameAppItemRecord
