// A bridge parameter record taken whole from the input bytes (a layout stores
// it so), built over a fixed track that climbs from 1 to 7 over 24 units: the
// intervals of a bridge node, then the builder over each of them. The track
// is above the ground all along, so its one interval is the whole track.
#include "core/CGLESVertexBuffer.h"
#include "geometry/CGLESLinePath.h"
#include "railway/BPRailwayBridgePier.h"
#include "railway/BPRailwayPathPipe.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static BPRailwayPathPipe *track = [] {
        const GLKVector3 start = GLKVector3Make(0, 1, 0), end = GLKVector3Make(24, 7, 0);
        const GLKVector3 tangent = GLKVector3Normalize(GLKVector3Subtract(end, start));
        const GLKVector3 binormal = GLKVector3Make(0, 0, 1);
        const GLKVector3 normal = GLKVector3CrossProduct(binormal, tangent);
        return new BPRailwayPathPipe(new CGLESLinePath(start, end, tangent, normal, binormal, 0.0f, 1.0f), false,
                                     GLKVector3Make(0, 0, 0));
    }();
    BPRailwayBridgePierParam param;
    std::memcpy(&param, data, size < sizeof param ? size : sizeof param);

    CGLESVertexBuffer buffer("bridge_fuzz", CGLESVertexBuffer::FORMAT_CODE, false, 0);
    if (!buffer.beginRange("bridge", 4)) return 0;
    {
        BPRailwayBridgePier bridge(track, param);
        std::vector<float> times;
        bridge.getBridgeTimes(track, param, times);
        for (size_t i = 0; i + 1 < times.size(); i += 2) bridge.addStructureVertices(&buffer, times[i], times[i + 1]);
    }
    buffer.endRange();
    return 0;
}
