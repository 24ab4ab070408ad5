/*
 * Joins lines, arcs, slerps and bezier curves into one path that can be sampled by time, and saves
 * or loads its recipe. A list of parameters is collected first, starting with an origin; buildPath
 * then walks the list with a running position and frame and turns the drawing parameters into
 * parts. updateTotalLength lays the parts end to end in time and length, and a time query finds
 * the part covering that time and passes it the time counted from the part's start. The archive
 * stores the parameters, not the parts, so loading builds the parts again.
 */
#include "geometry/CGLESCompoundPath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "geometry/CGLESBezierPath.h"
#include "geometry/CGLESCirclePath.h"
#include "geometry/CGLESLinePath.h"
#include "geometry/CGLESSlerpPath.h"
#include "core/CMisc.h"

// The size is a 4-byte type plus twelve 4-byte floats, 4 + 48 = 52. The archive code copies the
// floats as one block, so padding or an extra field would break the match with kChunkItemSize.
static_assert(sizeof(CGLESCompoundPath::PathParam) == 52, "a path parameter is 52 bytes");

namespace {

// A chunk takes 36 + 52 * count bytes, so three parameters make 36 + 156 = 192.
const size_t kChunkHeaderSize = 36;
const size_t kChunkItemSize = 52;

const GLKVector3 kZero = {{0.0f, 0.0f, 0.0f}};
const GLKVector3 kCompoundPathUp = {{0.0f, 1.0f, 0.0f}};

// Valid for index 0 to 3, as an item has twelve floats; index 2 reads floats 6, 7 and 8.
GLKVector3 paramVector(const CGLESCompoundPath::PathParam &param, int index) {
    return GLKVector3Make(param._values[index * 3], param._values[index * 3 + 1], param._values[index * 3 + 2]);
}

// How many of the twelve floats of an item are stored big-endian; the rest
// are kept in little-endian order.
int bigEndianFloatCount(int32_t type) {
    // Writer and reader both take the count from here, so moving a type to another group makes
    // chunks that were saved earlier load with wrong numbers. A new type left out of the list gets
    // no float swapped.
    switch (type) {
    case CGLESCompoundPath::PathParamType_origin:
    case CGLESCompoundPath::PathParamType_position:
    case CGLESCompoundPath::PathParamType_slerp:
    case CGLESCompoundPath::PathParamType_bezier:
    case CGLESCompoundPath::PathParamType_bezier_joint: return 12;
    case CGLESCompoundPath::PathParamType_vec:
    case CGLESCompoundPath::PathParamType_line:
    case CGLESCompoundPath::PathParamType_circle: return 3;
    case CGLESCompoundPath::PathParamType_straight: return 2;
    default: return 0;
    }
}

// Negative values pass, because the sign of a radius carries part of the turning direction. The
// NaN test is needed since NaN compares unequal to zero.
bool zeroOrNaN(float value) { return value == 0.0f || std::isnan(value); }

// Swapping bytes is its own inverse, so the function that reads a big-endian integer also produces
// one. The copy goes through memcpy because p need not be aligned for an int32_t.
void putBigEndianInt(uint8_t *p, int32_t value) {
    int32_t swapped = CMisc::GetBigEndianInt(&value);
    memcpy(p, &swapped, 4);
}

} // namespace

// ---------------------------------------------------------------------------
// CGLESCompoundPath::PathPart

CGLESCompoundPath::PathPart::PathPart(CGLESGeometryPath *path, GLKVector3 position, GLKQuaternion rotation)
    : _position(position), _rotation(rotation), _path(path), _start_time(0.0f), _end_time(0.0f), _start_length(0.0f),
      _end_length(0.0f) {}

// The part owns its path: a path handed to a part must not be deleted elsewhere or shared with a
// second part.
CGLESCompoundPath::PathPart::~PathPart() {
    delete _path;
    _path = nullptr;
}

void CGLESCompoundPath::PathPart::setPosition(float x, float y, float z) { _position = GLKVector3Make(x, y, z); }

void CGLESCompoundPath::PathPart::setRotation(GLKQuaternion rotation) { _rotation = rotation; }

CGLESCompoundPath::PathPart *CGLESCompoundPath::PathPart::clone() const {
    CMISC_FAIL_MSG("a compound path's part does not support clone", nullptr);
}

// The methods of a part accept a null path. Such a part is invalid, has zero length and duration,
// and answers frame queries with the reference axes x, y and z.
bool CGLESCompoundPath::PathPart::isValid() const { return _path != nullptr && _path->isValid(); }

float CGLESCompoundPath::PathPart::getLength() const { return _path != nullptr ? _path->getLength() : 0.0f; }

float CGLESCompoundPath::PathPart::calcTimeUnit() const { return _path != nullptr ? _path->calcTimeUnit() : 0.0f; }

// Rotation comes first, then the offset, so the path turns about its own origin and not about the
// world's. With a quarter turn about y and offset (5, 0, 0), the path point (1, 0, 0) turns to (0,
// 0, -1) and ends at (5, 0, -1).
GLKVector3 CGLESCompoundPath::PathPart::getTimePosition(float time) const {
    if (_path == nullptr) return kZero;
    return GLKVector3Add(GLKQuaternionRotateVector3(_rotation, _path->getTimePosition(time)), _position);
}

// Normals, binormals and tangents are directions, so they get the rotation but not the offset.
GLKVector3 CGLESCompoundPath::PathPart::getTimeNormal(float time) const {
    if (_path == nullptr) return kCompoundPathUp;
    return GLKQuaternionRotateVector3(_rotation, _path->getTimeNormal(time));
}

GLKVector3 CGLESCompoundPath::PathPart::getTimeBinormal(float time) const {
    if (_path == nullptr) return GLKVector3Make(0.0f, 0.0f, 1.0f);
    return GLKQuaternionRotateVector3(_rotation, _path->getTimeBinormal(time));
}

GLKVector3 CGLESCompoundPath::PathPart::getTimeTangent(float time) const {
    if (_path == nullptr) return GLKVector3Make(1.0f, 0.0f, 0.0f);
    return GLKQuaternionRotateVector3(_rotation, _path->getTimeTangent(time));
}

GLKQuaternion CGLESCompoundPath::PathPart::getTimeQuaternion(float time) const {
    if (_path == nullptr) return GLKQuaternionIdentity;
    // The part's rotation applied after the path's own orientation, the same
    // turn its positions and frame vectors get.
    return GLKQuaternionMultiply(_rotation, _path->getTimeQuaternion(time));
}

float CGLESCompoundPath::PathPart::getEndTime() const { return _path != nullptr ? _path->getEndTime() : 0.0f; }

CGLESGeometryPath *CGLESCompoundPath::PathPart::getPath() const { return _path; }

// Records where the part lies within the whole compound path. The values are zero until
// updateTotalLength sets them, and they go stale when the length or duration of a part changes.
void CGLESCompoundPath::PathPart::setPartRange(float startTime, float endTime, float startLength, float endLength) {
    _start_time = startTime;
    _end_time = endTime;
    _start_length = startLength;
    _end_length = endLength;
}

float CGLESCompoundPath::PathPart::getPartStartTime() const { return _start_time; }

float CGLESCompoundPath::PathPart::getPartEndTime() const { return _end_time; }

float CGLESCompoundPath::PathPart::getPartStartLength() const { return _start_length; }

float CGLESCompoundPath::PathPart::getPartEndLength() const { return _end_length; }

// ---------------------------------------------------------------------------
// CGLESCompoundPath

CGLESCompoundPath::CGLESCompoundPath(float timeUnit) : _loop(false) {
    _time_unit = timeUnit;
    _end_time = 0.0f;
    _total_length = 0.0f;
}

// clearPathParts ends with a call to the virtual updateTotalLength. Inside a destructor that
// resolves to this class's version, which at that point runs over an empty list.
CGLESCompoundPath::~CGLESCompoundPath() {
    clearPathParams();
    clearPathParts();
}

const char *CGLESCompoundPath::getClassName() const { return "CGLESCompoundPath"; }

CGLESGeometryPath *CGLESCompoundPath::clone() const {
    CMISC_FAIL_MSG("a compound path does not support clone", nullptr);
}

// Having parameters is not enough: until buildPath or addPathPart has produced a part, the path is
// not valid.
bool CGLESCompoundPath::isValid() const { return _time_unit > 0.0f && !_path_parts.empty(); }

// Lays the parts one after another and caches the totals. Parts with durations 2 and 3 and lengths
// 10 and 20 get times 0 to 2 and 2 to 5, and lengths 0 to 10 and 10 to 30. The end of one part and
// the start of the next come from the same sum, so no time falls between them. Call it after a
// change to the parts, since getLength and getEndTime return only the cached values.
void CGLESCompoundPath::updateTotalLength() {
    _total_length = 0.0f;
    _end_time = 0.0f;
    for (PathPart *part : _path_parts) {
        if (part == nullptr) continue;
        float l = part->getLength();
        float e = part->getEndTime();
        part->setPartRange(_end_time, _end_time + e, _total_length, _total_length + l);
        _end_time += e;
        _total_length += l;
    }
}

float CGLESCompoundPath::getLength() const { return _total_length; }

// Returns the unit the path was given or loaded with; the units of the parts play no role here.
float CGLESCompoundPath::calcTimeUnit() const { return _time_unit; }

float CGLESCompoundPath::getEndTime() const { return _end_time; }

bool CGLESCompoundPath::isLoop() const { return _loop; }

// Scans in path order with both ends included, so a time on a joint belongs to the earlier part.
// With ranges 0 to 2 and 2 to 5, time 2 gives the first part and time 3 the second, at local time
// 1.
const CGLESCompoundPath::PathPart *CGLESCompoundPath::findPart(float time) const {
    for (const PathPart *part : _path_parts) {
        if (part == nullptr) continue;
        if (part->getPartStartTime() <= time && time <= part->getPartEndTime()) return part;
    }
    // Reached for a negative time, one past the end, NaN, or a path without parts. Callers then
    // answer with the origin or a reference axis instead of clamping to the nearest end.
    return nullptr;
}

GLKVector3 CGLESCompoundPath::getTimePosition(float time) const {
    const PathPart *part = findPart(time);
    if (part == nullptr) return kZero;
    // A part's path counts time from zero, so the part's start is taken off first. The other time
    // queries do the same.
    return part->getTimePosition(time - part->getPartStartTime());
}

GLKVector3 CGLESCompoundPath::getTimeNormal(float time) const {
    const PathPart *part = findPart(time);
    if (part == nullptr) return kCompoundPathUp;
    return part->getTimeNormal(time - part->getPartStartTime());
}

GLKVector3 CGLESCompoundPath::getTimeBinormal(float time) const {
    const PathPart *part = findPart(time);
    if (part == nullptr) return GLKVector3Make(0.0f, 0.0f, 1.0f);
    return part->getTimeBinormal(time - part->getPartStartTime());
}

GLKVector3 CGLESCompoundPath::getTimeTangent(float time) const {
    const PathPart *part = findPart(time);
    if (part == nullptr) return GLKVector3Make(1.0f, 0.0f, 0.0f);
    return part->getTimeTangent(time - part->getPartStartTime());
}

GLKQuaternion CGLESCompoundPath::getTimeQuaternion(float time) const {
    const PathPart *part = findPart(time);
    // Without a part the frame is the reference frame itself.
    if (part == nullptr) return GLKQuaternionIdentity;
    return part->getTimeQuaternion(time - part->getPartStartTime());
}

// Changes the first part only; later parts stay where they are. The values go straight to the
// inner path, so they are in its own coordinates, before the part's rotation and offset. For parts
// made by appendPiece the two are the same, as those have no rotation or offset.
void CGLESCompoundPath::setStartPositionDirection(GLKVector3 position, GLKVector3 direction) {
    if (_path_parts.empty() || _path_parts.front() == nullptr || _path_parts.front()->getPath() == nullptr) return;
    _path_parts.front()->getPath()->setStartPositionDirection(position, direction);
    // The first part may now have another length or duration, which shifts the ranges of the parts
    // behind it.
    updateTotalLength();
}

// From here to scaleAroundCenter the edits are not supported: each one only raises the failure
// message and leaves parts and parameters as they were.
void CGLESCompoundPath::setEndPositionDirection(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a compound path does not support setEndPositionDirection");
}

void CGLESCompoundPath::addStartHeight(float) { CMISC_FAIL_MSG("a compound path does not support addStartHeight"); }

void CGLESCompoundPath::addEndHeight(float) { CMISC_FAIL_MSG("a compound path does not support addEndHeight"); }

void CGLESCompoundPath::setStartHeight(float) { CMISC_FAIL_MSG("a compound path does not support setStartHeight"); }

void CGLESCompoundPath::setEndHeight(float) { CMISC_FAIL_MSG("a compound path does not support setEndHeight"); }

void CGLESCompoundPath::reverse() { CMISC_FAIL_MSG("a compound path does not support reverse"); }

void CGLESCompoundPath::flip(bool) { CMISC_FAIL_MSG("a compound path does not support flip"); }

void CGLESCompoundPath::rotate(GLKVector3, GLKVector3, float) {
    CMISC_FAIL_MSG("a compound path does not support rotate");
}

void CGLESCompoundPath::setStartEndPosition(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a compound path does not support setStartEndPosition");
}

void CGLESCompoundPath::scaleAroundCenter(float) {
    CMISC_FAIL_MSG("a compound path does not support scaleAroundCenter");
}

void CGLESCompoundPath::debugLog() const { CGLESGeometryPath::debugLog("CGLESCompoundPath"); }

// Takes ownership of the path through the new part. The part is added directly and leaves no
// parameter behind, so an archive does not contain it and loading cannot bring it back.
void CGLESCompoundPath::addPathPart(CGLESGeometryPath *path, GLKVector3 position, GLKQuaternion rotation) {
    _path_parts.push_back(new PathPart(path, position, rotation));
    updateTotalLength();
}

void CGLESCompoundPath::endPathParts(bool, float) {}

// The reference is to the live list: adding a parameter can move the elements, and clearing
// removes them, so don't keep pointers to them.
const std::vector<CGLESCompoundPath::PathParam> &CGLESCompoundPath::getPathParams() const { return _path_params; }

size_t CGLESCompoundPath::getPathPartCount() const { return _path_parts.size(); }

// The part stays owned by this object and is gone after clearPathParts; an index past the end
// gives null.
const CGLESCompoundPath::PathPart *CGLESCompoundPath::getPathPart(size_t index) const {
    return index < _path_parts.size() ? _path_parts[index] : nullptr;
}

void CGLESCompoundPath::clearPathParts() {
    for (PathPart *part : _path_parts) delete part;
    _path_parts.clear();
    // An empty path has no time and no length.
    updateTotalLength();
}

void CGLESCompoundPath::clearPathParams() { _path_params.clear(); }

// ---------------------------------------------------------------------------
// Path parameters

void CGLESCompoundPath::appendParam(int type, GLKVector3 a, GLKVector3 b, GLKVector3 c, GLKVector3 d) {
    PathParam param;
    param._type = type;
    const GLKVector3 vectors[4] = {a, b, c, d};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) param._values[i * 3 + k] = vectors[i].v[k];
    _path_params.push_back(param);
}

// Starts a new recipe. Old parameters and parts are dropped, because setupPathParts accepts an
// origin only as the first parameter and appends its pieces to whatever parts exist.
bool CGLESCompoundPath::setupPathParamOrigin(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal,
                                             GLKVector3 binormal) {
    clearPathParams();
    clearPathParts();
    appendParam(PathParamType_origin, position, tangent, normal, binormal);
    return false;
}

// Call it once the parameters are in place. The loop flag is only stored for isLoop and the
// archive; the pieces are built the same either way. An origin alone draws nothing, hence the
// minimum of two.
bool CGLESCompoundPath::buildPath(bool loop) {
    _loop = loop;
    if (_path_params.size() < 2) return false;
    return setupPathParts();
}

bool CGLESCompoundPath::buildPath() { return buildPath(true); }

bool CGLESCompoundPath::addPathParamPosition(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal,
                                             GLKVector3 binormal) {
    appendParam(PathParamType_position, position, tangent, normal, binormal);
    return true;
}

bool CGLESCompoundPath::addPathParamVec(GLKVector3 vector) {
    // The negated comparison also turns away a vector whose length is NaN, which a test for <= 0
    // would let through.
    if (!(GLKVector3Length(vector) > 0.0f)) return false;
    appendParam(PathParamType_vec, vector, kZero, kZero, kZero);
    return true;
}

bool CGLESCompoundPath::addPathParamLine(GLKVector3 vector) {
    if (!(GLKVector3Length(vector) > 0.0f)) return false;
    appendParam(PathParamType_line, vector, kZero, kZero, kZero);
    return true;
}

// The first value must be above zero, while the second may have either sign. Both are factors for
// the frame reached at that point of the path, so the length is not known until the parts are
// built.
bool CGLESCompoundPath::addPathParamStraight(float a, float b) {
    if (!(a > 0.0f)) return false;
    appendParam(PathParamType_straight, GLKVector3Make(a, b, 0.0f), kZero, kZero, kZero);
    return true;
}

bool CGLESCompoundPath::addPathParamCircle(float radius, float radian, float depth) {
    if (zeroOrNaN(radius)) return false;
    appendParam(PathParamType_circle, GLKVector3Make(radius, radian, depth), kZero, kZero, kZero);
    return true;
}

// Ignores the signs passed in: radius 5 and angle -1 are stored as -5 and 1.
// addPathParamCirclePositive stores the same input as 5 and -1.
bool CGLESCompoundPath::addPathParamCircleNegative(float radius, float radian, float depth) {
    return addPathParamCircle(-std::fabs(radius), std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamCirclePositive(float radius, float radian, float depth) {
    return addPathParamCircle(std::fabs(radius), -std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamLoop(float radius, float radian, float depth) {
    if (zeroOrNaN(radius)) return false;
    appendParam(PathParamType_loop, GLKVector3Make(radius, radian, depth), kZero, kZero, kZero);
    return true;
}

// Here radius and angle get the same sign, unlike the two circle variants, which give them
// opposite signs.
bool CGLESCompoundPath::addPathParamLoopPP(float radius, float radian, float depth) {
    return addPathParamLoop(std::fabs(radius), std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamLoopNN(float radius, float radian, float depth) {
    return addPathParamLoop(-std::fabs(radius), -std::fabs(radian), depth);
}

// The depth must be above zero, whereas circles and loops accept zero and negative depths. The
// four variants below only force the signs of radius and angle and leave the depth to this check.
bool CGLESCompoundPath::addPathParamTwist(float radius, float radian, float depth) {
    if (zeroOrNaN(radius) || !(depth > 0.0f)) return false;
    appendParam(PathParamType_twist, GLKVector3Make(radius, radian, depth), kZero, kZero, kZero);
    return true;
}

bool CGLESCompoundPath::addPathParamTwistPP(float radius, float radian, float depth) {
    return addPathParamTwist(std::fabs(radius), std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamTwistPN(float radius, float radian, float depth) {
    return addPathParamTwist(std::fabs(radius), -std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamTwistNP(float radius, float radian, float depth) {
    return addPathParamTwist(-std::fabs(radius), std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamTwistNN(float radius, float radian, float depth) {
    return addPathParamTwist(-std::fabs(radius), -std::fabs(radian), depth);
}

bool CGLESCompoundPath::addPathParamSlerp(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal,
                                          GLKVector3 binormal) {
    appendParam(PathParamType_slerp, position, tangent, normal, binormal);
    return true;
}

bool CGLESCompoundPath::addPathParamBezierJoint(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal,
                                                GLKVector3 binormal) {
    appendParam(PathParamType_bezier_joint, position, tangent, normal, binormal);
    return true;
}

// Adds two parameters, a position and a line that starts there. The line runs along position minus
// other: with position (3, 0, 0) and other (1, 0, 0) the offset is (2, 0, 0), so it goes from x =
// 3 to x = 5. Equal points give length zero and add nothing.
bool CGLESCompoundPath::addPathParamPositionToward(GLKVector3 position, GLKVector3 other) {
    GLKVector3 d = GLKVector3Subtract(position, other);
    float l = GLKVector3Length(d);
    if (!(l > 0.0f)) return false;
    GLKVector3 t = GLKVector3MultiplyScalar(d, 1.0f / l);
    // This is the cross product of tangent and up: tangent (1, 0, 0) gives binormal (0, 0, 1).
    GLKVector3 b = GLKVector3Normalize(GLKVector3Make(-t.z, 0.0f, t.x));
    appendParam(PathParamType_position, position, t, kCompoundPathUp, b);
    // The floats the line does not use repeat those of the position record.
    appendParam(PathParamType_line, d, t, kCompoundPathUp, b);
    return true;
}

// Works out the starting frame from the centre, then adds a position and a circle. From start (0,
// 0, 0) with centre (0, 0, 2) and a negative angle, the radius is 2, the binormal (0, 0, 1) and
// the tangent (1, 0, 0). A positive angle negates the binormal, and with it the tangent, so the
// path sets off the opposite way.
bool CGLESCompoundPath::addPathParamPositionCircle(GLKVector3 start, GLKVector3 center, float radian, float depth) {
    float r = GLKVector3Distance(start, center);
    if (zeroOrNaN(r)) return false;
    GLKVector3 d = GLKVector3Normalize(GLKVector3Subtract(center, start));
    if (radian > 0.0f) d = GLKVector3Negate(d);
    // Up crossed with the binormal. It must follow the sign change above, as the tangent is
    // derived from the final binormal.
    GLKVector3 t = GLKVector3Normalize(GLKVector3Make(d.z, 0.0f, -d.x));
    appendParam(PathParamType_position, start, t, kCompoundPathUp, d);
    appendParam(PathParamType_circle, GLKVector3Make(r, radian, depth), t, kCompoundPathUp, d);
    return true;
}

bool CGLESCompoundPath::addPathParamPositionLoop(GLKVector3 start, GLKVector3 tangent, float radius, float radian,
                                                 float depth) {
    if (zeroOrNaN(radius)) return false;
    GLKVector3 b = GLKVector3Normalize(GLKVector3Make(tangent.z, 0.0f, -tangent.x));
    // The axis of a loop is its binormal, so the sign of the angle also decides which way the axis
    // points. The tangent is the caller's and stays as given.
    if (radian > 0.0f) b = GLKVector3Negate(b);
    appendParam(PathParamType_position, start, tangent, kCompoundPathUp, b);
    appendParam(PathParamType_loop, GLKVector3Make(radius, radian, depth), tangent, kCompoundPathUp, b);
    return true;
}

bool CGLESCompoundPath::addPathParamPositionTwist(GLKVector3 start, GLKVector3 tangent, float radius, float radian,
                                                  float depth) {
    if (zeroOrNaN(radius) || !(depth > 0.0f)) return false;
    GLKVector3 b = GLKVector3Normalize(GLKVector3Make(tangent.z, 0.0f, -tangent.x));
    appendParam(PathParamType_position, start, tangent, kCompoundPathUp, b);
    appendParam(PathParamType_twist, GLKVector3Make(radius, radian, depth), tangent, kCompoundPathUp, b);
    return true;
}

// The four points are absolute, so the curve does not start from the position reached before it
// unless the first point matches. A connect parameter placed in front bridges the gap.
bool CGLESCompoundPath::addPathParamBezier(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3) {
    appendParam(PathParamType_bezier, p0, p1, p2, p3);
    // Callers have always seen false here, although the parameter is added.
    return false;
}

// Stores no data of its own. Where the joining curve ends is read from the parameter that follows,
// so one of a fitting kind has to be added next.
bool CGLESCompoundPath::addPathParamConnect() {
    appendParam(PathParamType_connect, kZero, kZero, kZero, kZero);
    return true;
}

const char *CGLESCompoundPath::getPathParamTypeName(int type) {
    switch (type) {
    case PathParamType_origin: return "PathParamType_origin";
    case PathParamType_position: return "PathParamType_position";
    case PathParamType_vec: return "PathParamType_vec";
    case PathParamType_line: return "PathParamType_line";
    case PathParamType_straight: return "PathParamType_straight";
    case PathParamType_circle: return "PathParamType_circle";
    case PathParamType_loop: return "PathParamType_loop";
    case PathParamType_twist: return "PathParamType_twist";
    case PathParamType_slerp: return "PathParamType_slerp";
    case PathParamType_bezier: return "PathParamType_bezier";
    case PathParamType_bezier_joint: return "PathParamType_bezier_joint";
    case PathParamType_connect: return "PathParamType_connect";
    default: return "PathParamType_unknown";
    }
}

// Makes sense only for types whose twelve floats hold a position and three axes, such as origin,
// position, slerp and bezier joint. For a bezier the same floats are four points.
void CGLESCompoundPath::getPathParamFrame(const PathParam &param, GLKVector3 &position, GLKVector3 &tangent,
                                          GLKVector3 &normal, GLKVector3 &binormal) {
    position = paramVector(param, 0);
    tangent = paramVector(param, 1);
    normal = paramVector(param, 2);
    binormal = paramVector(param, 3);
}

// ---------------------------------------------------------------------------
// Building the parts

void CGLESCompoundPath::appendPiece(CGLESGeometryPath *path, GLKVector3 &position, GLKVector3 &tangent,
                                    GLKVector3 &normal, GLKVector3 &binormal) {
    // The piece is already in world coordinates, so the part gets no offset or rotation. Its time
    // range stays zero until setupPathParts calls updateTotalLength at the end.
    _path_parts.push_back(new PathPart(path, kZero, GLKQuaternionIdentity));
    // The next piece starts from what this path reports at its end, not from the requested end
    // frame, so the joint follows the real curve. The path argument was built from the old frame
    // before these writes replace it.
    float e = path->getEndTime();
    position = path->getTimePosition(e);
    tangent = path->getTimeTangent(e);
    normal = path->getTimeNormal(e);
    binormal = path->getTimeBinormal(e);
}

// Replays the parameters in order with a running frame p, t, n, b. Position and vec only move that
// frame; the drawing types add a part and carry the frame to its end. The result is true once the
// list opens with an origin, even if no part comes out of it. Existing parts are kept and new ones
// go behind them.
bool CGLESCompoundPath::setupPathParts() {
    if (_path_params.size() < 2 || !(_time_unit > 0.0f)) return false;
    GLKVector3 p = kZero;
    GLKVector3 t = GLKVector3Make(1.0f, 0.0f, 0.0f);
    GLKVector3 n = kCompoundPathUp;
    GLKVector3 b = GLKVector3Make(0.0f, 0.0f, 1.0f);
    bool result = false;

    for (size_t i = 0; i < _path_params.size(); i++) {
        const PathParam &param = _path_params[i];
        if (i == 0) {
            // This leaves the whole loop, not just one parameter: without a starting frame nothing
            // can be placed, and the result stays false.
            if (param._type != PathParamType_origin) break;
            getPathParamFrame(param, p, t, n, b);
            result = true;
            continue;
        }
        const float *f = param._values;
        switch (param._type) {
        case PathParamType_position: getPathParamFrame(param, p, t, n, b); break;
        // Shifts the position and draws nothing, so it leaves a gap: from (1, 0, 0), a vector (0,
        // 2, 0) makes the next piece start at (1, 2, 0).
        case PathParamType_vec: p = GLKVector3Add(p, paramVector(param, 0)); break;
        case PathParamType_line:
        case PathParamType_straight: {
            float length;
            GLKVector3 direction;
            if (param._type == PathParamType_line) {
                GLKVector3 v = paramVector(param, 0);
                length = GLKVector3Length(v);
                // Leaves the switch, so a line without length adds no part and the frame stays
                // unchanged.
                if (!(length > 0.0f)) break;
                direction = GLKVector3MultiplyScalar(v, 1.0f / length);
                if (GLKVector3Length(GLKVector3Subtract(t, direction)) != 0.0f) {
                    // The frame turns to the new direction while the normal stays as close as it
                    // can to the old one. With normal (0, 1, 0) and direction (0, 0, 1), the side
                    // is (-1, 0, 0) and the rebuilt normal is again (0, 1, 0).
                    GLKVector3 side = GLKVector3CrossProduct(direction, n);
                    t = direction;
                    // A line along the normal keeps the side it had.
                    if (GLKVector3Length(side) > 0.0f) b = GLKVector3Normalize(side);
                    n = GLKVector3Normalize(GLKVector3CrossProduct(b, t));
                }
            } else {
                // The second factor adds to the length but does not tilt the line. With
                // perpendicular unit axes, factors 3 and 4 give length 5, all of it along the
                // tangent.
                length = GLKVector3Length(
                    GLKVector3Add(GLKVector3MultiplyScalar(t, f[0]), GLKVector3MultiplyScalar(n, f[1])));
                direction = t;
            }
            if (!(length > 0.0f)) break;
            appendPiece(new CGLESLinePath(p, GLKVector3Add(p, GLKVector3MultiplyScalar(direction, length)), t, n, b,
                                          0.0f, _time_unit),
                        p, t, n, b);
            break;
        }
        case PathParamType_circle:
        case PathParamType_loop:
        case PathParamType_twist: {
            // The three types share one class and differ only in the axis: the normal for a
            // circle, the binormal for a loop and the tangent for a twist. The axis is taken from
            // the frame reached so far, so earlier pieces tilt it.
            GLKVector3 axis = param._type == PathParamType_circle ? n : (param._type == PathParamType_loop ? b : t);
            appendPiece(new CGLESCirclePath(p, t, n, b, f[0], f[1], axis, f[2], 0.0f, _time_unit), p, t, n, b);
            break;
        }
        case PathParamType_slerp: {
            GLKVector3 ep, et, en, eb;
            getPathParamFrame(param, ep, et, en, eb);
            appendPiece(new CGLESSlerpPath(p, t, n, b, ep, et, en, eb, _time_unit), p, t, n, b);
            break;
        }
        case PathParamType_bezier:
            appendPiece(new CGLESBezierPath(paramVector(param, 0), paramVector(param, 1), paramVector(param, 2),
                                            paramVector(param, 3), _time_unit),
                        p, t, n, b);
            break;
        case PathParamType_bezier_joint:
        case PathParamType_connect: {
            GLKVector3 ep, et, en, eb;
            if (param._type == PathParamType_bezier_joint) {
                getPathParamFrame(param, ep, et, en, eb);
            } else {
                // A connect at the end of the list refers to itself here, which falls into the
                // unexpected kind below and adds no part.
                const PathParam &next = i + 1 < _path_params.size() ? _path_params[i + 1] : param;
                if (next._type == PathParamType_position || next._type == PathParamType_bezier_joint) {
                    getPathParamFrame(next, ep, et, en, eb);
                } else if (next._type == PathParamType_bezier) {
                    // A bezier parameter holds points and no axes, so the joining curve ends at
                    // its first point and keeps the current frame.
                    ep = paramVector(next, 0);
                    et = t;
                    en = n;
                    eb = b;
                } else {
                    CMISC_REPORT("a bezier piece ends at a parameter of an unexpected kind");
                    break;
                }
            }
            // The value scales with the gap to bridge: ends 10 apart give 5.
            float h = 0.5f * GLKVector3Distance(p, ep);
            appendPiece(new CGLESBezierPath(p, t, n, b, ep, et, en, eb, _time_unit, h), p, t, n, b);
            break;
        }
        default:
            // An origin after the first parameter, or a type without a name.
            break;
        }
    }
    updateTotalLength();
    return result;
}

// ---------------------------------------------------------------------------
// The "gpth" chunk

bool CGLESCompoundPath::archivePathParamItem(const PathParam &param, std::vector<uint8_t> &out) const {
    out.assign(kChunkItemSize, 0);
    putBigEndianInt(out.data(), param._type);
    // The swap works in place, so it is done on a copy; swapping the parameter itself would damage
    // the live path.
    float values[12];
    memcpy(values, param._values, sizeof(values));
    CMisc::SwapEndianFloatArray(values, bigEndianFloatCount(param._type));
    memcpy(out.data() + 4, values, sizeof(values));
    return true;
}

// The caller must supply 52 readable bytes, as only null is checked. The type has to be read first
// because it decides how many floats are swapped back.
bool CGLESCompoundPath::unarchivePathParamItem(const uint8_t *item, PathParam &param) const {
    if (item == nullptr) return false;
    param._type = CMisc::GetBigEndianInt(item);
    memcpy(param._values, item + 4, sizeof(param._values));
    CMisc::SwapEndianFloatArray(param._values, bigEndianFloatCount(param._type));
    return true;
}

// Header layout by byte offset: 0 the tag, 4 the size of the whole chunk, 8 the parameter count,
// 12 the time unit, 16 the loop flag. Bytes 20 to 35 stay zero. The items follow in path order,
// which matters because each one builds on the frame left by those before it.
bool CGLESCompoundPath::archivePathParams(std::vector<uint8_t> &out) const {
    size_t count = _path_params.size();
    out.assign(kChunkHeaderSize, 0);
    memcpy(out.data(), "gpth", 4);
    putBigEndianInt(out.data() + 4, (int32_t)(kChunkHeaderSize + kChunkItemSize * count));
    putBigEndianInt(out.data() + 8, (int32_t)count);
    float unit = _time_unit;
    CMisc::SwapEndianFloatArray(&unit, 1);
    memcpy(out.data() + 12, &unit, 4);
    putBigEndianInt(out.data() + 16, _loop ? 1 : 0);
    std::vector<uint8_t> item;
    for (const PathParam &param : _path_params) {
        archivePathParamItem(param, item);
        out.insert(out.end(), item.begin(), item.end());
    }
    return true;
}

// Drops the current path before reading, so a failed load does not bring the old one back. The
// header and floats are checked in local variables first, and a failure up to there leaves the
// time unit and loop flag as they were.
bool CGLESCompoundPath::unarchivePathParams(const std::vector<uint8_t> &data) {
    clearPathParams();
    clearPathParts();
    if (data.size() < kChunkHeaderSize) {
        CMisc::Print("CGLESCompoundPath::unarchivePathParams Error size=%zu\n", data.size());
        return false;
    }
    int32_t count = CMisc::GetBigEndianInt(data.data() + 8);
    if (count < 0) count = 0;
    // The sum is done in 64 bits because 52 times a large 32-bit count does not fit in 32 bits.
    int64_t needed = (int64_t)kChunkHeaderSize + (int64_t)kChunkItemSize * (int64_t)count;
    if ((int64_t)data.size() < needed) {
        CMisc::Print("CGLESCompoundPath::unarchivePathParams Error size=%zu, count=%d\n", data.size(), (int)count);
        return false;
    }
    const float timeUnit = CMisc::GetBigEndianFloat(data.data() + 12);
    if (!std::isfinite(timeUnit)) {
        CMisc::Print("CGLESCompoundPath::unarchivePathParams Error time_unit=%f\n", (double)timeUnit);
        return false;
    }
    // Allocated only after the size check, so a huge count in a short chunk cannot ask for more
    // memory than the data accounts for.
    std::vector<PathParam> params((size_t)count);
    for (int32_t i = 0; i < count; i++) {
        PathParam &param = params[(size_t)i];
        unarchivePathParamItem(data.data() + kChunkHeaderSize + kChunkItemSize * (size_t)i, param);
        // One NaN or infinite float would spread through the running frame into the pieces behind
        // it, so the whole chunk is refused.
        for (float value : param._values) {
            if (!std::isfinite(value)) {
                CMisc::Print("CGLESCompoundPath::unarchivePathParams Error param=%d, value=%f\n", (int)i,
                             (double)value);
                return false;
            }
        }
    }
    // These members must be set before setupPathParts, which reads the time unit and the
    // parameters from the object. A zero or negative unit gets past the finite check above but
    // makes setupPathParts return false.
    _time_unit = timeUnit;
    _path_params = std::move(params);
    _loop = CMisc::GetBigEndianInt(data.data() + 16) != 0;
    CMISC_FAIL_IF_MSG(_path_params.size() < 2, "a compound path's archive holds fewer than two parameters", false);
    CMISC_FAIL_IF_MSG(!setupPathParts(), "a compound path's archive builds no path", false);
    return true;
}
