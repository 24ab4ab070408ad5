// What the piece class's own files share: the registry of live pieces, the
// piece's own link and small vector helpers. Only the files of the piece
// class (BPRailwayTrack.cpp, BPRailwayTrackLines, -Ends, -Geometry and
// -Editing) include it.
#pragma once

#include <memory>

#include "core/CLiveRegistry.h"
#include "railway/BPRailwayTrack.h"

class GLES2NodeLink;

namespace BPRailwayTrackInternal {

// The pieces live for the calling thread.
inline CLiveRegistry<BPRailwayTrack> &liveTracks() { return CLiveRegistry<BPRailwayTrack>::shared(); }

inline GLKVector3 horizontal(GLKVector3 v) { return GLKVector3Make(v.x, 0.0f, v.z); }

inline GLKVector3 transformPoint(const GLKMatrix4 &m, GLKVector3 p) {
    return GLKMatrix4MultiplyVector3WithTranslation(m, p);
}

// A piece's own link: it remembers its piece, so that the piece at a
// neighbouring end is found without asking the object its class.
std::unique_ptr<GLES2NodeLink> makeTrackLink(BPRailwayTrack *track);

} // namespace BPRailwayTrackInternal
