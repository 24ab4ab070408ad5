/*
 * Saves shadow map drawing by storing a map of the nodes that stand still and drawing only the
 * others over a copy of it. During a walk of the nodes this object is the current draw capture:
 * takeDraw folds each draw into the fingerprint of the node between beginNode and endNode, and
 * answers whether to issue it. endPass compares the stored nodes with what they drew now; on false
 * the caller must clear and walk again after beginWholePass. When wantsKeeping is true, a further
 * walk between beginKeeping and endKeeping refills the stored map. _mode steers the answers, and
 * _frame marks the entries seen this frame.
 */
#include "render/GLES2ShadowCasterCache.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/GLES2.h"
#include "render/GLES2RenderIds.h"

#include <epoxy/gl.h>

#include <cstring>

namespace {

// The result depends on the order of the values, so the same draws in another order give another
// fingerprint.
uint64_t mixIn(uint64_t h, uint64_t value) {
    h ^= value + 0x9e3779b97f4a7c15ULL;
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

// Hashes the raw bits, two floats to a word, so the smallest change counts, even 0.0 against -0.0.
uint64_t mixInMatrix(uint64_t h, const GLKMatrix4 &matrix) {
    uint64_t words[8];
    static_assert(sizeof words == sizeof matrix.m, "a matrix is 16 floats");
    std::memcpy(words, matrix.m, sizeof words);
    for (uint64_t word : words) {
        h = mixIn(h, word);
    }
    return h;
}

constexpr uint64_t kFingerprintSeed = 0x51ad0c0ffeeULL;

} // namespace

GLES2ShadowCasterCache::GLES2ShadowCasterCache() = default;

GLES2ShadowCasterCache::~GLES2ShadowCasterCache() {
    // The capture pointer is shared, so it is cleared only when it still points at this object.
    if (CGLESDrawCapture::Current() == this) {
        CGLESDrawCapture::SetCurrent(nullptr);
    }
}

bool GLES2ShadowCasterCache::IsAvailable() {
    // Asked once and remembered for the whole run; the first call needs a current GL context, as
    // epoxy queries it.
    static const bool available = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_copy_image");
    return available;
}

// The node's address serves purely as a key and is not followed here.
GLES2ShadowCasterCache::Entry *GLES2ShadowCasterCache::entryFor(const GLES2Node *node) {
    auto [at, made] = _entries.try_emplace(node);
    if (made) {
        at->second.fingerprint = kFingerprintSeed;
    }
    return &at->second;
}

// Clears what one walk gathers but leaves the history (last and kept fingerprints, still frames),
// which endPass and endKeeping compare against.
void GLES2ShadowCasterCache::startFingerprints() {
    for (auto &[node, entry] : _entries) {
        entry.fingerprint = kFingerprintSeed;
        entry.draws = 0;
        entry.foreign = false;
    }
    _current = nullptr;
}

void GLES2ShadowCasterCache::beginPass(CGLESFrameBuffer *shadowMap) {
    _frame++;
    _wantsKeeping = false;
    startFingerprints();
    // What the frame's map is made as: a kept map serves only one made alike.
    _shadowWidth = 0;
    _shadowHeight = 0;
    _shadowParams = {};
    if (CGLESTexture *texture = shadowMap != nullptr ? shadowMap->getTexture(0) : nullptr) {
        _shadowWidth = shadowMap->getWidth();
        _shadowHeight = shadowMap->getHeight();
        texture->getTextureParams(_shadowParams);
    }
    // The copy is raw, so size and texture parameters must match exactly; any difference drops the
    // stored map and makes this a whole pass.
    const bool fits = _keptValid && _keptMap != nullptr && _shadowWidth == _keptMap->getWidth() &&
                      _shadowHeight == _keptMap->getHeight() &&
                      std::memcmp(&_shadowParams, &_keptParams, sizeof _shadowParams) == 0;
    if (fits) {
        // The copy overwrites the whole frame map, so it has to come before the walk draws the
        // moving nodes.
        copyKeptMap(shadowMap);
        _mode = Mode::kWithKeptMap;
    } else {
        if (_keptValid) {
            _keptValid = false;
            for (auto &[node, entry] : _entries) {
                entry.kept = false;
            }
            _keptCount = 0;
        }
        _mode = Mode::kWhole;
    }
    CGLESDrawCapture::SetCurrent(this);
}

// The frame number stays as it is, because this walk repeats the frame that beginPass opened.
void GLES2ShadowCasterCache::beginWholePass() {
    startFingerprints();
    _mode = Mode::kWhole;
    CGLESDrawCapture::SetCurrent(this);
}

void GLES2ShadowCasterCache::copyKeptMap(CGLESFrameBuffer *shadowMap) {
    glCopyImageSubData(_keptMap->getTextureName(0), GL_TEXTURE_2D, 0, 0, 0, 0, shadowMap->getTextureName(0),
                       GL_TEXTURE_2D, 0, 0, 0, 0, _keptMap->getWidth(), _keptMap->getHeight(), 1);
}

void GLES2ShadowCasterCache::beginNode(const GLES2Node *node) {
    _current = entryFor(node);
    _current->lastFrame = _frame;
}

void GLES2ShadowCasterCache::endNode() { _current = nullptr; }

// Returns true when the caller is to issue the draw. The fingerprint is updated even for a draw
// that is held back, since endPass needs it to tell whether a stored node would still draw the
// same.
bool GLES2ShadowCasterCache::takeDraw(const Draw &draw) {
    if (_mode == Mode::kOff) {
        return true;
    }
    if (_current == nullptr) {
        // Outside a node: drawn every frame, never kept.
        return _mode != Mode::kKeeping;
    }
    GLES2 *gl = GLES2::getInstance();
    const GLES2ShaderId program = gl != nullptr ? gl->getCurrentShaderId() : GLES2ShaderId::kNone;
    uint64_t h = mixIn(kFingerprintSeed, draw.contents);
    // The call goes in the upper 32 bits and the mode in the lower, so the two cannot overlap.
    h = mixIn(h, (uint64_t)(uint32_t)draw.call << 32 | (uint32_t)draw.mode);
    h = mixIn(h, (uint64_t)draw.first);
    h = mixIn(h, (uint64_t)draw.count);
    for (int32_t i = 0; i < draw.runs; i++) {
        h = mixIn(h, (uint64_t)(uint32_t)draw.firsts[i] << 32 | (uint32_t)draw.counts[i]);
    }
    h = mixIn(h, (uint64_t)(int64_t)program);
    if (gl != nullptr) {
        // With the matrices in the hash, a moved light changes the fingerprint just as a moved
        // node does.
        h = mixInMatrix(h, gl->getProjectionMatrix());
        h = mixInMatrix(h, gl->getViewMatrix());
        h = mixInMatrix(h, gl->getModelMatrix());
        h = mixIn(h, (uint64_t)gl->glIsEnabled(GL_CULL_FACE) << 32 | gl->getFrontFace());
    }
    _current->fingerprint = mixIn(_current->fingerprint, h);
    _current->draws++;
    // One draw with another program bars the node from the stored map for this frame, however
    // still it is.
    if (program != GLES2ShaderId::kShadowDepth) {
        _current->foreign = true;
    }
    switch (_mode) {
    case Mode::kWithKeptMap: return !_current->kept;
    case Mode::kKeeping: return _current->keeping;
    default: return true;
    }
}

bool GLES2ShadowCasterCache::endPass() {
    CGLESDrawCapture::SetCurrent(nullptr);
    _current = nullptr;
    if (_mode == Mode::kWithKeptMap) {
        bool same = true;
        for (const auto &[node, entry] : _entries) {
            // A stored node that was not visited this frame counts as changed too: its depth is in
            // the copy and must go.
            if (entry.kept && (entry.lastFrame != _frame || entry.fingerprint != entry.keptFingerprint)) {
                same = false;
                break;
            }
        }
        // Returns before the per-node history below is touched, so the repeated walk updates that
        // history just once for the frame. The calm count starts again from 0.
        if (!same) {
            _calmFrames = 0;
            _keptValid = false;
            _keptCount = 0;
            for (auto &[node, entry] : _entries) {
                entry.kept = false;
            }
            _mode = Mode::kOff;
            return false;
        }
    }
    _mode = Mode::kOff;
    // A node still since the last frame goes into the kept map; one not
    // drawn this frame is forgotten.
    bool newcomer = false;
    int keeping = 0;
    for (auto it = _entries.begin(); it != _entries.end();) {
        Entry &entry = it->second;
        if (entry.lastFrame != _frame) {
            it = _entries.erase(it);
            continue;
        }
        // A node must have drawn something, with the shadow program alone, exactly as in the frame
        // before. One differing frame puts stillFrames back to 0, and a node seen for the first
        // time also starts there.
        const bool alike = entry.drawnLastFrame && entry.draws > 0 && !entry.foreign &&
                           entry.fingerprint == entry.lastFingerprint;
        entry.stillFrames = alike ? entry.stillFrames + 1 : 0;
        entry.keeping = entry.stillFrames >= kStillFrames;
        if (entry.keeping) {
            keeping++;
            newcomer = newcomer || !entry.kept;
        }
        entry.lastFingerprint = entry.fingerprint;
        entry.drawnLastFrame = true;
        ++it;
    }
    if (_calmFrames < kStillFrames) {
        _calmFrames++;
    }
    // A refill costs another walk, so it is asked for only when there is no valid map or a still
    // node is not yet in it, and only after enough frames without a mismatch.
    _wantsKeeping = keeping > 0 && (!_keptValid || newcomer) && _calmFrames >= kStillFrames;
    return true;
}

bool GLES2ShadowCasterCache::wantsKeeping() const { return _wantsKeeping; }

// Null means no map could be made; the mode then stays off, and the endKeeping that follows marks
// nothing as kept.
CGLESFrameBuffer *GLES2ShadowCasterCache::beginKeeping() {
    _wantsKeeping = false;
    if (_shadowWidth < 1 || _shadowHeight < 1) {
        return nullptr;
    }
    // The copy takes texels as they are: the kept map is made as the frame's.
    if (_keptMap == nullptr || _keptMap->getWidth() != _shadowWidth || _keptMap->getHeight() != _shadowHeight ||
        std::memcmp(&_keptParams, &_shadowParams, sizeof _keptParams) != 0) {
        _keptMap.reset();
        auto made = std::make_unique<CGLESFrameBuffer>(_shadowWidth, _shadowHeight,
                                                       std::vector<CGLESTextureParams>{_shadowParams}, false);
        if (!CGLESFrameBuffer::IsValidFrameBuffer(made.get())) {
            // Not tried again before all has been calm as long once more.
            _calmFrames = 0;
            return nullptr;
        }
        _keptMap = std::move(made);
        _keptParams = _shadowParams;
    }
    // The map is about to be overwritten and counts as invalid until endKeeping has checked the
    // walk.
    _keptValid = false;
    startFingerprints();
    _mode = Mode::kKeeping;
    CGLESDrawCapture::SetCurrent(this);
    return _keptMap.get();
}

void GLES2ShadowCasterCache::endKeeping() {
    const bool drawn = _mode == Mode::kKeeping;
    CGLESDrawCapture::SetCurrent(nullptr);
    _current = nullptr;
    _mode = Mode::kOff;
    // The kept nodes must have drawn just as in the pass before.
    bool same = drawn;
    int count = 0;
    for (const auto &[node, entry] : _entries) {
        if (entry.keeping) {
            count++;
            // lastFingerprint was set by this frame's endPass, so this compares two walks of the
            // same frame. One node that differs rejects the whole map.
            same = same && entry.lastFrame == _frame && entry.fingerprint == entry.lastFingerprint;
        }
    }
    _keptValid = same && count > 0;
    _keptCount = _keptValid ? count : 0;
    for (auto &[node, entry] : _entries) {
        entry.kept = _keptValid && entry.keeping;
        entry.keptFingerprint = entry.kept ? entry.fingerprint : 0;
    }
}

void GLES2ShadowCasterCache::release() {
    if (CGLESDrawCapture::Current() == this) {
        CGLESDrawCapture::SetCurrent(nullptr);
    }
    _mode = Mode::kOff;
    _current = nullptr;
    _keptMap.reset();
    _keptValid = false;
    _wantsKeeping = false;
    _keptCount = 0;
    _entries.clear();
    // Set to the full count, so after a release only the nodes' own stillness delays a new stored
    // map.
    _calmFrames = kStillFrames;
    _shadowWidth = 0;
    _shadowHeight = 0;
}

int GLES2ShadowCasterCache::keptNodeCount() const { return _keptValid ? _keptCount : 0; }
