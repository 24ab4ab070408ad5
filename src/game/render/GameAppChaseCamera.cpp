#include "game/render/GameAppChaseCamera.h"

#include "game/render/GameAppBPRenderer.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppStructureNode.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// How far over the ground the chase and front eyes stand at least, and in
// how many steps along the line to the car a place for them is looked for.
constexpr float kChaseEyeOverGround = 1.0f;
constexpr int kGroundSteps = 32;
// How far in from a tube's walls the chase and front eyes stand at least
// where they are let into it: nearer, the near plane cut the wall open.
constexpr float kChaseEyeInTube = 0.5f;
// Nearer a tunnel's tube than kTubeEyeNear, the chase and front eyes
// follow the car into the tube; over kTubeEyeApproach farther out they go
// over to that from the eye the other rules give, a part for each unit the
// car comes nearer. Along the line to the car the ground and the tube are
// looked at in steps of kTubeEyeStep, and where the line clears again the
// eye goes back out by kTubeEyeLetOut a frame at most.
constexpr float kTubeEyeApproach = 20.0f;
constexpr float kTubeEyeNear = 10.0f;
constexpr float kTubeEyeStep = 0.5f;
constexpr float kTubeEyeLetOut = 0.5f;
// The places the followed car passed are kept this far apart; the line from
// the chase eye to the car stays no lower under any of them than
// kTrailUnderCar. A car that moved farther than kTrailBreak in a frame was
// put down elsewhere: its trail starts afresh.
constexpr float kTrailSpacing = 0.5f;
constexpr float kTrailUnderCar = 1.0f;
constexpr float kTrailBreak = 10.0f;

// How far short of a structure's box the chase and front cameras stop, and
// how far beyond the followed car's half length their eye stays at least.
constexpr float kStructureClearance = 0.5f;
constexpr float kChaseEyeCarClearance = 1.0f;
// The part of the way back out that a pulled-in eye goes each frame.
constexpr float kChaseEyeLetOut = 0.5f;
// A let-out eye this near its full distance is back.
constexpr float kChaseEyeBackTolerance = 1e-3f;
// A car leaning further than this (the y of its up) has no roof the chase
// eye rises over.
constexpr float kRiseOverCarLeast = 0.3f;
// Halvings of the rise that brings the followed car into sight over the
// train's other cars, and how far over the line to them the eye then goes.
constexpr int kRiseSearchSteps = 16;
constexpr float kChaseEyeLineClearance = 0.25f;
// The deck of a track piece as the chase eye keeps off it: half the track's
// width, the rails and sleepers over and under its middle line, and the
// length of the stretches it is looked at in, with the most of them one
// piece is cut into.
constexpr float kDeckHalfWidth = 1.25f;
constexpr float kDeckHalfDepth = 0.3f;
constexpr float kDeckStep = 0.5f;
constexpr int kDeckStepsMost = 1024;
// Halvings of the lift that takes the line to the car clear of a track piece,
// and how many times its nearest distance from the car the eye keeps rather
// than coming in front of a piece.
constexpr int kLiftSearchSteps = 10;
constexpr float kCloseUp = 2.0f;
// The most the lift grows in one frame: a piece coming into the line
// swung the picture round at once.
constexpr float kLiftStepMost = 3.0f;

bool pointInBox(GLKVector3 point, GLKVector3 centre, GLKVector3 half) {
    for (int axis = 0; axis < 3; axis++) {
        if (!(std::fabs(point.v[axis] - centre.v[axis]) < half.v[axis])) {
            return false;
        }
    }
    return true;
}

// Where along from + t * line (0 <= t <= 1) the segment enters the box of
// the centre and half size; false when it misses the box or starts inside it.
bool segmentEntersBox(GLKVector3 from, GLKVector3 line, GLKVector3 centre, GLKVector3 half, float *enter) {
    if (pointInBox(from, centre, half)) {
        return false;
    }
    float first = 0.0f;
    float last = 1.0f;
    for (int axis = 0; axis < 3; axis++) {
        const float low = centre.v[axis] - half.v[axis];
        const float high = centre.v[axis] + half.v[axis];
        const float start = from.v[axis];
        if (std::fabs(line.v[axis]) < FLT_EPSILON) {
            if (start <= low || start >= high) {
                return false;
            }
            continue;
        }
        float a = (low - start) / line.v[axis];
        float b = (high - start) / line.v[axis];
        if (a > b) {
            std::swap(a, b);
        }
        first = std::max(first, a);
        last = std::min(last, b);
        if (first > last) {
            return false;
        }
    }
    *enter = first;
    return true;
}

} // namespace

void GameAppChaseCamera::reset() {
    letGo();
    _trailCount = 0;
}

void GameAppChaseCamera::letGo() {
    _chaseEyeDistance = -1.0f;
    _chaseEyeRise = 0.0f;
    _chaseEyeLift = 0.0f;
    _tubeEyeDistance = -1.0f;
    _tubeEyeRise = 0.0f;
}

bool GameAppChaseCamera::keepEyeOutOfStructures(GLES2World *world, GLES2RendererCamera &camera) {
    // The chase and front cameras swing about the car they look at; a house
    // or tree between the car and the eye brings the eye in to its near side
    // instead of letting it into the structure. The eye comes in at once and
    // goes back out over a few frames, so a structure passing the line does
    // not throw the picture about. It never comes into the car: a structure
    // nearer the car than that, or round the car, leaves the eye where the
    // camera puts it. Where the eye would then stand in or on one of the
    // train's own cars, it rises over their roofs, at once, and comes down
    // again over a few frames.
    const GLES2ViewType view = _renderer.getViewType();
    GLES2Node *car = GLES2Node::getCameraTargetNode();
    if ((view != GLES2ViewType::kFrontChase && view != GLES2ViewType::kChase) || world == nullptr ||
        world->getRootNode() == nullptr || car == nullptr) {
        letGo();
        return false;
    }
    camera = _renderer.getCamera();
    const GLKVector3 centre = GLKVector3Add(camera.eye, camera.direction);
    const GLES2RendererCameraPosition worldEye = _renderer.getWorldEyePosition();
    GLKVector3 line = GLKVector3Subtract(worldEye.eye, centre);
    float length = GLKVector3Length(line);
    const GLKVector3 carSize = car->getWorldBoundsSize();
    const float nearestEye = 0.5f * std::max(carSize.x, carSize.z) + kChaseEyeCarClearance;
    if (!(length > nearestEye)) {
        letGo();
        return false;
    }
    // A track piece that the line passes close to the car (in a loop the
    // track curves into the line just past the car): bringing the eye in
    // front of it would leave a close-up of the car, or put the eye in it,
    // so the eye goes up in the picture instead, as little as takes the line
    // clear of the piece there, a few units a frame at most, and comes back
    // over a few frames. A piece farther out, or one the eye would stand
    // within its clearance of, brings the eye in, as a structure does.
    const GLKVector3 pictureUp =
        GLKVector3Length(worldEye.up) > 0.0f ? GLKVector3Normalize(worldEye.up) : GLKVector3Make(0.0f, 1.0f, 0.0f);
    const float carReach = 0.5f * std::max(carSize.x, carSize.z);
    const float lift = liftOffTrack(world, centre, line, pictureUp, carReach, kCloseUp * nearestEye);
    // Where no lift clears the piece the eye keeps the lift it has: let
    // down, it went back through the track.
    if (lift >= _chaseEyeLift) {
        _chaseEyeLift = std::min(lift, _chaseEyeLift + kLiftStepMost);
    } else if (lift >= 0.0f) {
        // Down only as far as the line stays clear there: a piece that comes
        // back into the line a frame later threw the eye up and down.
        const float lower = _chaseEyeLift + (lift - _chaseEyeLift) * kChaseEyeLetOut;
        if (lower < kChaseEyeBackTolerance ||
            !(liftOffTrack(world, centre, GLKVector3Add(line, GLKVector3MultiplyScalar(pictureUp, lower)), pictureUp,
                           carReach, kCloseUp * nearestEye) > 0.0f)) {
            _chaseEyeLift = lower;
        }
    }
    if (_chaseEyeLift < kChaseEyeBackTolerance) {
        _chaseEyeLift = 0.0f;
    }
    if (_chaseEyeLift > 0.0f) {
        line = GLKVector3Add(line, GLKVector3MultiplyScalar(pictureUp, _chaseEyeLift));
        length = GLKVector3Length(line);
    }
    float nearest = 1.0f;
    bool carInside = false;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        auto *structure = dynamic_cast<GameAppStructureNode *>(child);
        GLKVector3 boxCentre, size;
        if (structure == nullptr || !structure->isVisible() || !structure->getWorldBoundingBox(&boxCentre, &size)) {
            continue;
        }
        const GLKVector3 half = GLKVector3MultiplyScalar(size, 0.5f);
        float enter = 1.0f;
        if (pointInBox(centre, boxCentre, half)) {
            carInside = true;
        } else if (segmentEntersBox(centre, line, boxCentre, half, &enter)) {
            nearest = std::min(nearest, enter);
        }
    }
    if (!carInside) {
        nearest = std::min(nearest, trackCrossing(world, centre, line, carReach, kChaseEyeCarClearance));
    }
    float wanted = length;
    const float pulled = nearest * length - kStructureClearance;
    if (!carInside && nearest < 1.0f && pulled >= nearestEye) {
        wanted = pulled;
    }
    float shown = _chaseEyeDistance < 0.0f ? length : std::min(_chaseEyeDistance, length);
    shown = wanted < shown ? wanted : shown + (wanted - shown) * kChaseEyeLetOut;
    const bool pulledIn = shown < length - kChaseEyeBackTolerance;
    _chaseEyeDistance = pulledIn ? shown : -1.0f;
    if (!pulledIn) {
        shown = length;
    }
    const GLKVector3 eye = GLKVector3Add(centre, GLKVector3MultiplyScalar(line, shown / length));
    const float rise = riseOverTrain(car, eye);
    _chaseEyeRise = rise >= _chaseEyeRise ? rise : _chaseEyeRise + (rise - _chaseEyeRise) * kChaseEyeLetOut;
    if (_chaseEyeRise < kChaseEyeBackTolerance) {
        _chaseEyeRise = 0.0f;
    }
    GLKVector3 raised = GLKVector3Add(eye, GLKVector3Make(0.0f, _chaseEyeRise, 0.0f));
    const bool outOfGround = keepEyeOutOfGround(world, centre, nearestEye, raised);
    recordTrail(car, centre);
    const bool inTube = followIntoATube(world, car, centre, camera.eye, worldEye.eye, carReach, raised);
    if (!pulledIn && _chaseEyeRise == 0.0f && _chaseEyeLift == 0.0f && !outOfGround && !inTube) {
        return false;
    }
    // The eye moves in the world along its line to the car and up; the car
    // stays the centre the user's turn is about, so the camera's own eye is
    // that point turned back by the user's turn about it.
    const GLKQuaternion turn = GLKQuaternionNormalize(_renderer.getUserRotation());
    camera.eye = GLKVector3Add(centre, GLKQuaternionRotateVector3(turn, GLKVector3Subtract(raised, centre)));
    camera.direction = GLKVector3Subtract(centre, camera.eye);
    return true;
}

bool GameAppChaseCamera::keepEyeOutOfGround(GLES2World *world, GLKVector3 centre, float nearestEye, GLKVector3 &eye) {
    // The lowest eye height turns the view up over a rising ground, but the
    // turn eases in, and an eye that cuts a curve behind the car goes
    // through the hill beside a tunnel: there the picture was the hill's
    // top seen from inside it. Inside a tube the ground is not drawn, so the
    // eye may stand there. Otherwise it comes in along its line to the car
    // to the farthest point over the ground or in a tube, and where none is
    // farther from the car than the nearest the eye comes, it goes straight
    // up over the ground.
    const auto *gameWorld = dynamic_cast<const GameAppBPWorld *>(world);
    const auto clear = [&](GLKVector3 p) {
        return p.y >= _renderer.getTerrainMinHeightAt(world, p.x, p.z) - GameAppBPRenderer::kEyeClearance +
                          kChaseEyeOverGround ||
               (gameWorld != nullptr && gameWorld->isWithinATube(p, kChaseEyeInTube));
    };
    if (clear(eye)) {
        return false;
    }
    const GLKVector3 line = GLKVector3Subtract(eye, centre);
    const float length = GLKVector3Length(line);
    for (int i = 1; i < kGroundSteps; i++) {
        const float part = 1.0f - (float)i / (float)kGroundSteps;
        if (part * length < nearestEye) {
            break;
        }
        const GLKVector3 in = GLKVector3Add(centre, GLKVector3MultiplyScalar(line, part));
        if (clear(in)) {
            eye = in;
            return true;
        }
    }
    eye.y =
        _renderer.getTerrainMinHeightAt(world, eye.x, eye.z) - GameAppBPRenderer::kEyeClearance + kChaseEyeOverGround;
    return true;
}

void GameAppChaseCamera::recordTrail(GLES2Node *car, GLKVector3 centre) {
    if (car != _trailCar || (_trailCount > 0 && GLKVector3Distance(_trail[_trailNewest], centre) > kTrailBreak)) {
        _trailCar = car;
        _trailCount = 0;
    }
    if (_trailCount > 0 && GLKVector3Distance(_trail[_trailNewest], centre) < kTrailSpacing) {
        return;
    }
    _trailNewest = (_trailNewest + 1) % kTrailLength;
    _trail[_trailNewest] = centre;
    _trailCount = std::min(_trailCount + 1, kTrailLength);
}

GLKVector3 GameAppChaseCamera::pointBackOnTrail(GLKVector3 centre, GLKVector3 pose, float wanted) const {
    // The way the car came, as far back as the eye stands from it, and where
    // the car passed over a crest the line from there to the car went
    // through the track under it: the point goes up as far as takes that
    // line no lower under any place the car passed than the car's middle
    // stands over its track.
    GLKVector3 from = centre, back = GLKVector3Add(centre, pose);
    float walked = 0.0f;
    int passed = 0;
    for (int k = 0; k < _trailCount; k++) {
        const GLKVector3 at = _trail[(_trailNewest - k + kTrailLength) % kTrailLength];
        const float step = GLKVector3Distance(from, at);
        if (walked + step >= wanted) {
            back = GLKVector3Lerp(from, at, step > 0.0f ? (wanted - walked) / step : 0.0f);
            walked = wanted;
            break;
        }
        walked += step;
        from = at;
        passed = k + 1;
    }
    if (walked < wanted) {
        // Past the oldest place kept, on along the camera's own line.
        back = GLKVector3Add(from, GLKVector3MultiplyScalar(GLKVector3Normalize(pose), wanted - walked));
    }
    float raise = 0.0f;
    walked = 0.0f;
    from = centre;
    for (int k = 0; k < passed; k++) {
        const GLKVector3 at = _trail[(_trailNewest - k + kTrailLength) % kTrailLength];
        walked += GLKVector3Distance(from, at);
        from = at;
        const float part = walked / wanted;
        if (part > 0.0f && part < 1.0f) {
            const float under = at.y - kTrailUnderCar - (centre.y + (back.y - centre.y) * part);
            raise = std::max(raise, under / part);
        }
    }
    back.y += raise;
    return back;
}

bool GameAppChaseCamera::followIntoATube(GLES2World *world, GLES2Node *car, GLKVector3 centre, GLKVector3 poseEye,
                                         GLKVector3 shownEye, float carReach, GLKVector3 &eye) {
    // Over and beside a tunnel the rules above gave an eye in the hill over
    // the car, or over the hill with the car hidden under it, and let it go
    // back out of the tube in one frame. Near a tube the eye follows the car
    // in: the chase eye on the way the car came, the front eye level with the
    // car ahead of it (a straight line along the car went into the tube's
    // floor at the foot of a slope, and into its wall where the tube curves,
    // and came in fast along it as the car turned), each turned as far
    // sideways as the player turned the view, and brought in along its line
    // to the car to where that line first meets the ground outside a tube,
    // so that nothing but the tube stands between them. The eye goes over
    // to it as the car comes nearer the tube, and back as it goes away, so
    // it never moves much more than the car does.
    const auto *gameWorld = dynamic_cast<const GameAppBPWorld *>(world);
    const GLKVector3 pose = GLKVector3Subtract(poseEye, centre);
    const float poseLength = GLKVector3Length(pose);
    const float apart = gameWorld != nullptr ? gameWorld->distanceToATube(centre) : FLT_MAX;
    const float blend = std::clamp((kTubeEyeApproach + kTubeEyeNear - apart) / kTubeEyeApproach, 0.0f, 1.0f);
    if (!(blend > 0.0f) || !(poseLength > carReach)) {
        _tubeEyeDistance = -1.0f;
        _tubeEyeRise = 0.0f;
        return false;
    }
    // The player's sideways turn, from the camera's own look to the one shown.
    GLKVector3 turned = GLKVector3Subtract(shownEye, centre);
    turned.y = 0.0f;
    const GLKVector3 flatPose = GLKVector3Make(pose.x, 0.0f, pose.z);
    GLKQuaternion turn = GLKQuaternionIdentity;
    if (GLKVector3Length(turned) > kChaseEyeBackTolerance && GLKVector3Length(flatPose) > kChaseEyeBackTolerance) {
        const GLKVector3 a = GLKVector3Normalize(flatPose), b = GLKVector3Normalize(turned);
        turn = GLKQuaternionMakeWithAngleAndAxis(std::atan2(a.z * b.x - a.x * b.z, GLKVector3DotProduct(a, b)), 0.0f,
                                                 1.0f, 0.0f);
    }
    const auto clear = [&](GLKVector3 p) {
        return gameWorld->isWithinATube(p, kChaseEyeInTube) || p.y >= _renderer.getTerrainMinHeightAt(world, p.x, p.z) -
                                                                          GameAppBPRenderer::kEyeClearance +
                                                                          kChaseEyeOverGround;
    };
    // How far out along the line from the car it stays clear: its length
    // when it does all the way.
    const auto reachAlong = [&](GLKVector3 line) {
        const float length = GLKVector3Length(line);
        for (float d = kTubeEyeStep; d < length; d += kTubeEyeStep) {
            if (!clear(GLKVector3Add(centre, GLKVector3MultiplyScalar(line, d / length)))) {
                return d - kTubeEyeStep;
            }
        }
        return clear(GLKVector3Add(centre, line)) ? length : length - kTubeEyeStep;
    };
    GLKVector3 inTube;
    if (_renderer.getViewType() == GLES2ViewType::kChase) {
        // Back along the trail, from as far as the eye stood a frame ago and
        // a let-out more, to the farthest place in sight of the car: where
        // the car comes round a bend out of the tube, the line from a place
        // in the tube to it goes through the hill beside the mouth, and that
        // place comes nearer the car as the car goes on, not at once.
        // The train's other cars are on that way too: the eye rises over
        // them as the other rules raise it, at once, and comes down over a
        // few frames.
        // Driven backward, the places the car passed lie ahead of it: an eye
        // there looked back at the car's front, and on the way over to it
        // went through the car. Only a place on the side of the car the
        // chase eye stands on is taken; with none the eye stays where the
        // other rules put it.
        float back = _tubeEyeDistance < 0.0f ? poseLength : std::min(poseLength, _tubeEyeDistance + kTubeEyeLetOut);
        const GLKVector3 onTrail = GLKVector3Subtract(pointBackOnTrail(centre, pose, back), centre);
        if (!(onTrail.x * flatPose.x + onTrail.z * flatPose.z > 0.0f)) {
            _tubeEyeDistance = -1.0f;
            _tubeEyeRise = 0.0f;
            return false;
        }
        GLKVector3 line = GLKQuaternionRotateVector3(turn, onTrail);
        const float rise = riseOverTrain(car, GLKVector3Add(centre, line));
        _tubeEyeRise = rise >= _tubeEyeRise ? rise : _tubeEyeRise + (rise - _tubeEyeRise) * kChaseEyeLetOut;
        while (true) {
            line.y += _tubeEyeRise;
            if (back <= carReach || reachAlong(line) >= GLKVector3Length(line)) {
                break;
            }
            back = std::max(carReach, back - kTubeEyeStep);
            line = GLKQuaternionRotateVector3(turn, GLKVector3Subtract(pointBackOnTrail(centre, pose, back), centre));
        }
        _tubeEyeDistance = back;
        inTube = GLKVector3Add(centre, line);
    } else {
        // Level with the car, brought in along the line to where it first
        // meets the ground.
        const GLKVector3 line = GLKQuaternionRotateVector3(turn, flatPose);
        const float length = GLKVector3Length(line);
        if (!(length > carReach)) {
            _tubeEyeDistance = -1.0f;
            return false;
        }
        const float reach = std::max(carReach, reachAlong(line));
        const float shown = _tubeEyeDistance < 0.0f ? reach : std::min(reach, _tubeEyeDistance + kTubeEyeLetOut);
        _tubeEyeDistance = shown;
        inTube = GLKVector3Add(centre, GLKVector3MultiplyScalar(line, shown / length));
    }
    // The way over from the other rules' eye may cross the train's cars:
    // the eye rises over them where it ends up.
    eye = GLKVector3Lerp(eye, inTube, blend);
    eye.y += riseOverTrain(car, eye);
    return true;
}

float GameAppChaseCamera::trackCrossing(GLES2World *world, GLKVector3 centre, GLKVector3 line, float carReach,
                                        float clearance) const {
    // Each track piece near the line is looked at as a row of short boxes
    // along its middle line, each in the track's own frame there (along, up
    // and across), as wide as the track and as deep as its rails and
    // sleepers, widened by the clearance given. In a loop, or where a line
    // climbs over another, the line from the car to the eye went through the
    // deck and the eye stood in the sleepers. Where the line goes in within
    // the car's reach, the car stands on that stretch.
    const float length = GLKVector3Length(line);
    const GLKVector3 end = GLKVector3Add(centre, line);
    const float reach = kDeckHalfWidth + kDeckHalfDepth + clearance + kDeckStep;
    const GLKVector3 half = GLKVector3Make(0.0f, kDeckHalfDepth + clearance, kDeckHalfWidth + clearance);
    float nearest = 1.0f;
    for (GLES2Node *child : world->getRootNode()->getChildren()) {
        auto *track = dynamic_cast<BPRailwayTrack *>(child);
        GLKVector3 boxCentre, size;
        if (track == nullptr || !track->isVisible() || !track->getWorldBoundingBox(&boxCentre, &size)) {
            continue;
        }
        bool apart = false;
        for (int axis = 0; axis < 3; axis++) {
            const float out = 0.5f * size.v[axis] + reach;
            apart = apart || boxCentre.v[axis] + out < std::min(centre.v[axis], end.v[axis]) ||
                    boxCentre.v[axis] - out > std::max(centre.v[axis], end.v[axis]);
        }
        const float endTime = track->getEndTime();
        const float pathLength = track->getPathLength();
        if (apart || !(endTime > 0.0f) || !(pathLength > 0.0f)) {
            continue;
        }
        const int steps = std::clamp((int)std::ceil(pathLength / kDeckStep), 1, kDeckStepsMost);
        const GLKQuaternion turn = track->getRotation();
        GLKVector3 stepHalf = half;
        stepHalf.x = 0.5f * pathLength / (float)steps;
        for (int i = 0; i <= steps; i++) {
            const float t = endTime * (float)i / (float)steps;
            const GLKVector3 at = track->getWorldTimePosition(t);
            const GLKVector3 along = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, track->getTimeTangent(t)));
            const GLKVector3 up = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, track->getTimeNormal(t)));
            const GLKVector3 across = GLKVector3Normalize(GLKQuaternionRotateVector3(turn, track->getTimeBinormal(t)));
            const GLKVector3 from = GLKVector3Subtract(centre, at);
            const GLKVector3 localFrom = GLKVector3Make(
                GLKVector3DotProduct(from, along), GLKVector3DotProduct(from, up), GLKVector3DotProduct(from, across));
            const GLKVector3 localLine = GLKVector3Make(
                GLKVector3DotProduct(line, along), GLKVector3DotProduct(line, up), GLKVector3DotProduct(line, across));
            float enter = 1.0f;
            if (segmentEntersBox(localFrom, localLine, GLKVector3Make(0.0f, 0.0f, 0.0f), stepHalf, &enter) &&
                enter * length > carReach) {
                nearest = std::min(nearest, enter);
            }
        }
    }
    return nearest;
}

float GameAppChaseCamera::liftOffTrack(GLES2World *world, GLKVector3 centre, GLKVector3 line, GLKVector3 up,
                                       float carReach, float closeUp) const {
    const auto heldUp = [&](float lift) {
        const GLKVector3 lifted = GLKVector3Add(line, GLKVector3MultiplyScalar(up, lift));
        return trackCrossing(world, centre, lifted, carReach, 0.0f) * GLKVector3Length(lifted) < closeUp;
    };
    if (!heldUp(0.0f)) {
        return 0.0f;
    }
    // Lifted by as much as the eye stands from the car the line leaves at an
    // eighth of a turn; where even that is held up no lift clears it.
    const float highest = GLKVector3Length(line);
    if (heldUp(highest)) {
        return -1.0f;
    }
    float low = 0.0f;
    float high = highest;
    for (int i = 0; i < kLiftSearchSteps; i++) {
        const float middle = 0.5f * (low + high);
        (heldUp(middle) ? low : high) = middle;
    }
    return high;
}

float GameAppChaseCamera::riseOverTrain(GLES2Node *followed, GLKVector3 eye) {
    auto *train = dynamic_cast<BPRailwayTrain *>(followed);
    if (train == nullptr || !BPRailwayTrain::collectConsist(train, _chaseConsist)) {
        return 0.0f;
    }
    // The followed car is in sight while the middle of its roof is: on level
    // track the line to it passes over the roofs of the cars behind it.
    const GLKVector3 sight =
        GLKVector3Add(train->getPosition(),
                      GLKQuaternionRotateVector3(train->getOrientation(false),
                                                 GLKVector3Make(0.0f, 0.5f * train->getWorldBoundsSize().y, 0.0f)));
    // Each car's box in its own frame, widened by the clearances; an eye in
    // it, on it or under it rises to a car's height over the roof. A rise
    // over one car may bring the eye into a taller one beside it, so the cars
    // are looked at again until none holds the eye. Then nothing of the train
    // may stand between the eye and the followed car's roof: down a slope
    // the cars behind the locomotive stand higher than it, and an eye over
    // the locomotive looked at their undersides. The eye rises as little as
    // clears the line over them, and the cars are looked at again.
    float rise = 0.0f;
    for (size_t pass = 0; pass <= 2 * _chaseConsist.size(); pass++) {
        bool raised = false;
        for (BPRailwayTrain *car : _chaseConsist) {
            const GLKQuaternion orientation = car->getOrientation(false);
            const float upward = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f)).y;
            if (!(upward > kRiseOverCarLeast)) {
                continue; // a car on its side or upside down has no roof to rise over
            }
            const GLKVector3 at = GLKVector3Add(eye, GLKVector3Make(0.0f, rise, 0.0f));
            const GLKVector3 local = GLKQuaternionRotateVector3(GLKQuaternionInvert(orientation),
                                                                GLKVector3Subtract(at, car->getPosition()));
            const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
            const float top = half.y + kChaseEyeCarClearance;
            if (std::fabs(local.x) < half.x + kStructureClearance &&
                std::fabs(local.z) < half.z + kStructureClearance && local.y < top) {
                // A car's height over its roof: close over the roofs the
                // picture is little but roof; from there it looks over the
                // wagons down at the followed car.
                rise += (std::max(3.0f * half.y, top) - local.y) / upward;
                raised = true;
            }
        }
        if (!raised) {
            const float clear = riseToSeeOverTrain(followed, sight, eye, rise);
            if (!(clear > rise)) {
                break;
            }
            rise = clear;
        }
    }
    return rise;
}

bool GameAppChaseCamera::trainHidesSight(GLES2Node *followed, GLKVector3 sight, GLKVector3 eye) const {
    for (BPRailwayTrain *car : _chaseConsist) {
        if (car == followed) {
            continue;
        }
        const GLKQuaternion orientation = car->getOrientation(false);
        if (!(GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f)).y > kRiseOverCarLeast)) {
            continue;
        }
        const GLKQuaternion inverse = GLKQuaternionInvert(orientation);
        const GLKVector3 from = GLKQuaternionRotateVector3(inverse, GLKVector3Subtract(eye, car->getPosition()));
        const GLKVector3 line = GLKQuaternionRotateVector3(inverse, GLKVector3Subtract(sight, eye));
        const GLKVector3 half = GLKVector3MultiplyScalar(car->getWorldBoundsSize(), 0.5f);
        float enter = 1.0f;
        if (segmentEntersBox(from, line, GLKVector3Make(0.0f, 0.0f, 0.0f), half, &enter)) {
            return true;
        }
    }
    return false;
}

float GameAppChaseCamera::riseToSeeOverTrain(GLES2Node *followed, GLKVector3 sight, GLKVector3 eye, float rise) const {
    const auto raisedBy = [&](float r) { return GLKVector3Add(eye, GLKVector3Make(0.0f, r, 0.0f)); };
    if (!trainHidesSight(followed, sight, raisedBy(rise))) {
        return rise;
    }
    // Raised by as much again as the eye stands from the car, the line
    // leaves the followed car through its roof; where even that is hidden
    // the eye keeps its rise.
    const float highest = rise + 2.0f * GLKVector3Distance(eye, sight);
    if (trainHidesSight(followed, sight, raisedBy(highest))) {
        return rise;
    }
    float low = rise;
    float high = highest;
    for (int i = 0; i < kRiseSearchSteps; i++) {
        const float middle = 0.5f * (low + high);
        (trainHidesSight(followed, sight, raisedBy(middle)) ? low : high) = middle;
    }
    return high + kChaseEyeLineClearance;
}
