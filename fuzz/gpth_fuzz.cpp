// The "gpth" path chunk read into a compound path, then every path operation
// run at the start, the middle, the end, outside the path and at NaN.
#include "geometry/CGLESCompoundPath.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CGLESCompoundPath path(1.0f);
    if (!path.unarchivePathParams(std::vector<uint8_t>(data, data + size))) return 0;
    const float end = path.getEndTime();
    const float times[] = {0.0f, end * 0.5f, end, -1.0f, end + 1.0f, NAN};
    for (float time : times) {
        path.getTimePosition(time);
        path.getTimeTangent(time);
        path.getTimeNormal(time);
        path.getTimeBinormal(time);
        path.getTimeQuaternion(time);
        path.getTimeLength(time);
        path.addTimeLength(time, 1.0f);
        float outTime = 0.0f, outDistance = 0.0f;
        path.moveTimeByLength(time, 2.0f, outTime, outDistance);
    }
    path.getLength();
    path.isValid();
    path.calcApproximateLength();
    path.getNearestTime(GLKVector3Make(1.0f, 0.0f, 1.0f), 0.5f);
    std::vector<uint8_t> again;
    path.archivePathParams(again);
    return 0;
}
