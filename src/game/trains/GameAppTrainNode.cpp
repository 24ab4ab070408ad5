/*
 * Runs one car of a train: its set-up from a model file or a saved record, its driving on the
 * track, its lane, sound, smoke and camera. Constructors only store data and defaults;
 * setupOnGLThread later reads a saved record, picks the wheels by model name and takes the car out
 * of its world if no model came up. Each update first sets down a car that lost its track, then
 * lets the base class move it, and last refreshes velocity, sound and smoke from the result. The
 * lane methods share one lookup and fall back to the base class when it finds no lane.
 */
#include "game/trains/GameAppTrainNode.h"

#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/track/GameAppLapCounterTrackNode.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppTrackIterator.h"
#include "game/track/GameAppTrackNode.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"
#include "formats/GLModel.h"
#include "platform/Platform.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>

namespace {

// At least 1, because the car's width is divided by it.
int laneCount() { return std::max(1, (int)BPRailwayPathPipe::parameters().lane_count); }

float wheelRadius() { return 0.35f * BPRailwayPathPipe::parameters().track_width; }

// The file name without its folders.
using GameAppItemRecord::baseName;

// The file name without folders and extension.
std::string stemName(const std::string &path) {
    // Cuts at the last dot only, so "a.b.dae" gives "a.b"; a name without a dot comes back whole.
    std::string name = baseName(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// How long a main locomotive stands before an obstacle until it turns round, measured on
// Platform::MediaTime().
constexpr double kBlockedReverseDelay = 1.5;
constexpr double kSmokeInterval = 0.25;
// Below this the car's length runs too near the vertical to tell its lean.
constexpr float kLevelLengthFloor = 1e-3f;
// The climb of the car's length (radians) over which the following cameras'
// up goes from the up without the climb to the car's own.
constexpr float kClimbBlendStart = 45.0f * (float)M_PI / 180.0f;
// Must stay above kClimbBlendStart, since the difference is a divisor. A climb of 60 degrees lies
// halfway and mixes the two ups equally.
constexpr float kClimbBlendEnd = 75.0f * (float)M_PI / 180.0f;

} // namespace

// ---- construction ----

GameAppTrainNode::GameAppTrainNode(int trainType, const char *modelPath, GLKVector3 position)
    : BPRailwayTrain(modelPath, nullptr, position, 0.1f, GLKVector3Make(1, 0, 0)) {
    constructTrain(trainType);
}

GameAppTrainNode::GameAppTrainNode(int trainType, BPRailwayTrack *track, const char *modelPath, GLKVector3 position)
    : BPRailwayTrain(modelPath, track, nullptr, position, 0.1f, GLKVector3Make(1, 0, 0)) {
    constructTrain(trainType);
}

GameAppTrainNode::GameAppTrainNode(int trainType, BPRailwayTrain *front, const char *modelPath, GLKVector3 position)
    : BPRailwayTrain(modelPath, front, nullptr, position, 0.1f, GLKVector3Make(1, 0, 0)) {
    constructTrain(trainType);
}

// Only copies the bytes, so the caller's buffer need not outlive the call; setupOnGLThread reads
// them. A null or too short item leaves _archiveData empty, and the set-up then goes the way of a
// car without a record.
GameAppTrainNode::GameAppTrainNode(const uint8_t *item, int64_t length)
    : BPRailwayTrain(nullptr, nullptr, GLKVector3Make(0, 0, 0), 0.1f, GLKVector3Make(1, 0, 0)) {
    constructTrain(0);
    if (item != nullptr && length >= kItemHeadSize) {
        _archiveData.assign(reinterpret_cast<const char *>(item), (size_t)length);
    }
}

GameAppTrainNode::GameAppTrainNode(const char *itemFilePath)
    : BPRailwayTrain(nullptr, nullptr, GLKVector3Make(0, 0, 0), 0.1f, GLKVector3Make(1, 0, 0)) {
    constructTrain(0);
    std::string bytes;
    // Content no longer than a section head is dropped, which leaves the car without a record.
    if (itemFilePath != nullptr && CFileUtil::ReadFileToString(itemFilePath, bytes) > kSectionHeadSize) {
        _archiveData = bytes;
    }
}

void GameAppTrainNode::constructTrain(int trainType) {
    // Has to come first: it resets the type, the smoke flag and the wheel info that the next two
    // calls fill in. Layout 0 holds until setupOnGLThread chooses one by the model's name.
    initTrainNode();
    setupTranType(trainType);
    setupWheelInfo(0);
}

GameAppTrainNode::~GameAppTrainNode() { releaseSound(); }

void GameAppTrainNode::initTrainNode() {
    initTrainPhysics();
    _trainType = 0;
    _archiveData.clear();
    _hasSmoke = false;
    _laneIndex = 0;
    _carLength = 0.0f;
    _speedRatio = 0.5f;
    releaseSound();
    _lastSmokeTime = 0.0;
    _dropCheckPending = false;
    trainWheelInfo = TrainWheelInfo();
}

void GameAppTrainNode::initTrainPhysics() {
    setCollisionFilter(2, -1);
    // Cars read from a record get a much smaller mass in setupOnGLThread, after this one.
    setMass(10000.0f);
}

// ---- types and wheel layouts ----

std::string GameAppTrainNode::getTrainModelFilePath(const char *name) const {
    std::string out;
    if (name == nullptr) return out;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, name, out);
    return out;
}

std::string GameAppTrainNode::getDefaultWheelModelPath() const { return getTrainModelFilePath("wheel_00.dae"); }

GLKVector2 GameAppTrainNode::getFitSizeXZ() const {
    const GLKVector3 fit = getFitSize();
    return GLKVector2Make(fit.x, fit.z);
}

void GameAppTrainNode::setupModelSize() {
    // Only the width of the box follows the rails: a track width of 3 with two lanes gives 1.5. It
    // is the same quotient as in getCarWidth(), so the two have to change together.
    setFitSize(GLKVector3Make(100.0f, 100.0f, BPRailwayPathPipe::parameters().track_width / (float)laneCount()));
}

void GameAppTrainNode::setupWheelParameters() {
    const BPRailwayParam param = BPRailwayPathPipe::parameters();
    WheelParameters &wheels = wheelParameters();
    wheels.width = param.rail_size;
    wheels.gauge = param.track_width;
    wheels.extra = param.rail_size * 0.5f;
    // The same factor as in wheelRadius(), from which setupWheelInfo() spaces the axles; if only
    // one of them changes, wheel size and axle spacing no longer match.
    wheels.radius = 0.35f * param.track_width;
}

// Runs in the constructor and again in the set-up, so it must bear repeating. A model path already
// given is kept; only an empty one is filled from the type.
void GameAppTrainNode::setupTranType(int type) {
    _trainType = type;
    setWheelModelPath(getDefaultWheelModelPath());
    setupModelSize();
    if (type != 0 && getModelPath().empty()) {
        if (type == 4) {
            setModelPath(getTrainModelFilePath("toy_train_02.dae"));
        } else if (type == 1) {
            setModelPath(getTrainModelFilePath("toy_train_01.dae"));
            _hasSmoke = true;
        } else {
            CMisc::Print("GameAppTrainNode::setupTranType : unknown type \n");
        }
    }
    // Type 0 has no fixed role, so the model's file name decides whether the car is a locomotive.
    // For other types the number decides, and a path whose file does not exist is cleared, which
    // later makes setupOnGLThread remove the car.
    if (type == 0) {
        if (stemName(getModelPath()) == "toy_train_01") {
            setLocomotive(true);
            _hasSmoke = true;
        }
    } else {
        const std::string &path = getModelPath();
        if (path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
            CMisc::Print("GameAppTrainNode::setupTranType : file not found [%s] \n", path.c_str());
            setModelPath(std::string());
        }
        setLocomotive(type == 1 || type == 2);
    }
    setAcceleration(0.1f);
    // A target other than 0 also makes getSignedSpeed() apply _speedRatio.
    setTargetSpeed(kTopSpeed);
}

const char *GameAppTrainNode::getWheelModelFileName(int kind) const {
    switch (kind) {
    case 1:
        return "wheel_driving_01.dae";
    case 2:
        return "wheel_driving_02.dae";
    default:
        return "wheel_trailing_01.dae";
    }
}

// Fills three axle groups side by side: count, scale and model type at the same index belong
// together, and a group without axles has zeros. _wheelAxleOffset needs one entry per axle over
// all groups, as in layout 2 with 0 + 2 + 1 axles and three offsets. With a track width of 2 the
// radius is 0.7 and those offsets are 1.68, 0 and -1.68.
void GameAppTrainNode::setupWheelInfo(int layout) {
    const float s = wheelRadius();
    TrainWheelInfo &w = trainWheelInfo;
    // The offsets are emptied first, as the layouts differ in how many they have.
    w._wheelAxleOffset.clear();
    switch (layout) {
    case 1:
    case 3:
        w._wheelType = layout;
        w._axleCount[0] = 0, w._axleCount[1] = 2, w._axleCount[2] = 0;
        w._wheelScale[0] = 0.0f, w._wheelScale[1] = 1.0f, w._wheelScale[2] = 0.0f;
        w._wheelModelType[0] = 0, w._wheelModelType[1] = 1, w._wheelModelType[2] = 0;
        w._wheelAxleOffset = {2.4f * s, 0.0f};
        break;
    case 2:
        w._wheelType = 2;
        w._axleCount[0] = 0, w._axleCount[1] = 2, w._axleCount[2] = 1;
        w._wheelScale[0] = 0.0f, w._wheelScale[1] = 1.0f, w._wheelScale[2] = 0.85f;
        w._wheelModelType[0] = 0, w._wheelModelType[1] = 2, w._wheelModelType[2] = 2;
        w._wheelAxleOffset = {2.4f * s, 0.0f, -2.4f * s};
        break;
    default:
        // 100 is kept as a type of its own but gets the same wheels as 0; other unknown layouts
        // are stored as 0.
        w._wheelType = layout == 100 ? 100 : 0;
        w._axleCount[0] = 1, w._axleCount[1] = 0, w._axleCount[2] = 1;
        w._wheelScale[0] = 0.85f, w._wheelScale[1] = 0.0f, w._wheelScale[2] = 0.85f;
        w._wheelModelType[0] = 3, w._wheelModelType[1] = 0, w._wheelModelType[2] = 3;
        w._wheelAxleOffset = {2.4f * s, -2.4f * s};
        break;
    }
    // The drawing looks its wheel models up again for the new layout.
    _drawingModelsCheckedAt = UINT64_MAX;
}

void GameAppTrainNode::setupWheelInfoForModel(const std::string &fileName) {
    // Folders are stripped but the extension counts, so only the exact file names match. Other
    // names get layout 0 and no smoke.
    const std::string name = baseName(fileName);
    int layout = 0;
    bool steam = false;
    if (name == "steam_tank_01.dae") {
        layout = 1, steam = true;
    } else if (name == "steam_tender_01.dae") {
        layout = 2, steam = true;
    } else if (name == "steam_saddle_01.dae") {
        layout = 3, steam = true;
    }
    _hasSmoke = steam;
    setupWheelInfo(layout);
}

// ---- GL set-up ----

void GameAppTrainNode::setupOnGLThread() {
    // The fit size and wheel parameters are taken from the rail parameters again here, because
    // these may have changed since construction, and they are set before the base set-up runs.
    setupModelSize();
    setupWheelParameters();
    if (_archiveData.empty()) {
        setupTranType(_trainType);
        setupWheelInfoForModel(getModelPath());
        BPRailwayTrain::setupOnGLThread();
    } else {
        // The local copy keeps the bytes alive while the member is emptied, so a second set-up
        // does not read the record again.
        const std::string record = _archiveData;
        _archiveData.clear();
        unarchiveItem(reinterpret_cast<const uint8_t *>(record.data()), (int64_t)record.size());
        setMass(0.1f);
        // The constructor ran these steps with type 0 and no model path; they are repeated now
        // that the record has been read.
        setupTranType(_trainType);
        setupWheelInfoForModel(getModelPath());
        if (_readAsNew) {
            // Set up where it was placed, and coupled or put on its track,
            // as a new car is.
            _readAsNew = false;
            // A train or piece removed since the paste is passed over.
            setPendingPlace(GLES2Object::isLiveObject(_newCarFront, _newCarFrontId) ? _newCarFront : nullptr,
                            GLES2Object::isLiveObject(_newCarTrack, _newCarTrackId) ? _newCarTrack : nullptr);
            BPRailwayTrain::setupOnGLThread();
            // A car that found neither a train nor a track is marked here and set on the ground by
            // the next update.
            checkOffTrack();
        } else {
            GameAppItemRecord::setUpAtOrigin(*this, [this] { BPRailwayTrain::setupOnGLThread(); });
        }
        if (GLModel *model = getModel()) {
            const GLKVector3 fit = getFitSize();
            setScale(model->getFitScale(false, fit.x, fit.y, fit.z));
        }
    }
    const std::string &path = getModelPath();
    // The path, the file and the loaded model must all be there. Otherwise the car leaves the
    // world, and the steps below, which need a model, are skipped.
    if (!path.empty() && CFileUtil::IsExistFile(path.c_str()) && getModel() != nullptr) {
        setupCameraOffset();
    } else {
        if (GLES2World *world = getWorld()) world->removeNode(this);
        setModelPath(std::string());
        return;
    }
    const float length = getCarLength();
    if (length > 0.0f) _carLength = length;
    addModelLights(nullptr, 15.0f);
    // The smoke node is shared, so a car makes one only when none exists yet. If the world does
    // not take it, it still belongs to this method and is deleted here.
    if (getSmokeNode() == nullptr) {
        if (GLES2World *world = getWorld()) {
            SLSmokeNode *smoke = GLES2Object::create<SLSmokeNode>();
            if (!world->addNodeNow(smoke)) delete smoke;
        }
    }
}

GLKVector3 GameAppTrainNode::getScaledModelSize() const { return getBoundingSize(); }

void GameAppTrainNode::setupCameraOffset() {
    const GLKVector3 size = getScaledModelSize();
    // A length of 0 means there are no bounds to measure by, so the earlier offset stays. A car of
    // 10 by 4 by 3 gets the offset (-2, 2.6, 0.6).
    if (size.x == 0.0f) return;
    GLKVector3 offset = getCameraOffset();
    offset.x = -0.2f * size.x;
    // Over the roof: at the body's middle height the eye sat inside the car
    // and the body filled most of the picture.
    offset.y = 0.65f * size.y;
    offset.z = 0.2f * size.z;
    setCameraOffset(offset);
    setDirection(GLKVector3Make(-1.0f, 0.0f, 0.0f));
}

// ---- driving ----

void GameAppTrainNode::setBrakingAndHalt(bool braking, bool halt) {
    setBraking(braking);
    // Halting drops the speed to 0 in one step; braking alone leaves the present speed in place.
    if (halt) setSpeed(0.0f);
}

void GameAppTrainNode::setLaneIndex(int lane) {
    // A lane outside the range is ignored and the old one kept; with three lanes, 0 to 2 are
    // accepted.
    if (lane >= 0 && lane < BPRailwayPathPipe::parameters().lane_count) _laneIndex = lane;
}

// Scales the base speed while there is a target speed: at the initial ratio of 0.5 a base speed of
// 20 reads as 10. Velocity, sound, smoke and the obstacle test in this class all see the scaled
// value.
float GameAppTrainNode::getSignedSpeed() const {
    const float v = BPRailwayTrain::getSignedSpeed();
    return getTargetSpeed() != 0.0f ? v * _speedRatio : v;
}

void GameAppTrainNode::stop() {
    BPRailwayTrain::stop();
    onStopped();
}

void GameAppTrainNode::recordContact(BPNode *other) {
    // Contacts are passed on only while recording is switched on.
    if (isContactRecording()) BPRailwayTrain::recordContact(other);
}

float GameAppTrainNode::getCarWidth() const { return BPRailwayPathPipe::parameters().track_width / (float)laneCount(); }

// Tries the base class first, then the model's box: a model 50 long at scale 0.1 gives 5. Each
// positive result is remembered in _carLength, which serves as the answer when neither source has
// one, so a length once known does not fall back to 0.
float GameAppTrainNode::getCarLength() const {
    float length = BPRailwayTrain::getCarLength();
    if (length == 0.0f && !getModelPath().empty()) {
        GLKVector3 size;
        if (getModelBoundingBox(nullptr, &size)) length = size.x * getScale();
    }
    if (length > 0.0f) {
        _carLength = length;
        return length;
    }
    return _carLength > 0.0f ? _carLength : length;
}

GLKVector3 GameAppTrainNode::getCenterOffset() const {
    const float h = BPRailwayPathPipe::parameters().rail_size;
    // Stacks rail height, half the body and half a wheel radius. With rail size 0.2, body height 3
    // and track width 2 this is 0.2 + 1.5 + 0.35 = 2.05.
    return GLKVector3Make(0.0f, h + 0.5f * getBoundingSize().y + 0.5f * wheelRadius(), 0.0f);
}

void GameAppTrainNode::stepSpeed(float timeStep) {
    // A car that is neither held nor running coasts, losing a tenth of its speed per unit of time:
    // with target speed 0, a speed of 10 and a step of 0.1 give 9.9. Results under 1 become 0,
    // since shrinking by a factor alone would not reach a standstill.
    if (timeStep > 0.0f && !isHeld() && !isRunning()) {
        const float v = (1.0f - 0.1f * timeStep) * getSignedSpeed();
        setSpeed(v < 1.0f ? 0.0f : v);
    }
    BPRailwayTrain::stepSpeed(timeStep);
}

void GameAppTrainNode::moveAlongPath(float timeStep) {
    BPPathPipeIterator *it = findIterator();
    // isBlockedAhead() comes last in the chain, so the search for an obstacle is made only for a
    // moving main locomotive on a track.
    if (timeStep > 0.0f && it != nullptr && dynamic_cast<BPRailwayTrack *>(it->getPathPipe()) != nullptr &&
        isMainLocomotive() && getSignedSpeed() != 0.0f && isKinematic() && isBlockedAhead(nullptr)) {
        const double now = Platform::MediaTime();
        // 0.0 means that no wait is being timed. A block first seen at 10.0 stores that time, and
        // the first call later than 11.5 turns the train.
        if (getBlockedSince() == 0.0) {
            setBlockedSince(now);
        } else if (now - getBlockedSince() > kBlockedReverseDelay) {
            toggleDirection();
            setBlockedSince(0.0);
        }
        // Leaving before the base call keeps the train standing, also in the call that turns it;
        // it moves off in a later one.
        return;
    }
    BPRailwayTrain::moveAlongPath(timeStep);
}

// ---- lanes ----

BPPathPipeIterator *GameAppTrainNode::createIterator() {
    // Must stay a GameAppTrackIterator: laneIterator() and onTrackEntered() cast back to that
    // type, and with another one the lanes would be lost.
    GameAppTrackIterator *iterator = new GameAppTrackIterator();
    iterator->setUserData(this);
    return iterator;
}

// Null with fewer than two lanes, off the track, or on a piece that is not a GameAppTrackNode.
// Orientation, point and tangent all ask here, so they change between lane and centre line
// together.
GameAppTrackIterator *GameAppTrainNode::laneIterator() const {
    // With one lane the lane is the track's centre line.
    if (laneCount() < 2) return nullptr;
    auto *iterator = dynamic_cast<GameAppTrackIterator *>(findIterator());
    if (iterator == nullptr || dynamic_cast<GameAppTrackNode *>(iterator->getPathPipe()) == nullptr) return nullptr;
    return iterator;
}

GLKQuaternion GameAppTrainNode::getOrientation(bool applyModelFix) const {
    GameAppTrackIterator *iterator = laneIterator();
    if (iterator == nullptr) return BPRailwayTrain::getOrientation(applyModelFix);
    // In a product of quaternions the rightmost turn acts first. So the model's z-up fix comes
    // before the turn between forward axis and x, then the half turn for reverse running, then the
    // lane's rotation, and the piece's own rotation last.
    GLKQuaternion q = GLKQuaternionMultiply(iterator->getPathPipe()->getRotation(), iterator->getLaneRotation(_laneIndex));
    if (iterator->isReverse()) q = GLKQuaternionMultiply(q, GLKQuaternionMakeWithAngleAndAxis((float)M_PI, 0, 1, 0));
    q = GLKQuaternionMultiply(q, GLES2MathUtil::GetRotationQuaternion(getForwardAxis(), GLKVector3Make(1, 0, 0)));
    if (applyModelFix && isModelZUp()) q = GLKQuaternionMultiply(q, BPModelBody::kZUpRotation);
    return q;
}

GLKVector3 GameAppTrainNode::getPathPointWithOffset(GLKVector3 offset) const {
    GameAppTrackIterator *iterator = laneIterator();
    if (iterator == nullptr) return BPRailwayTrain::getPathPointWithOffset(offset);
    GLKVector3 p = iterator->getLaneWorldPosition(_laneIndex);
    // offset.x follows the running direction, because getPathTangent() has already turned the
    // tangent for a reversed iterator.
    p = GLKVector3Add(p, GLKVector3MultiplyScalar(getPathTangent(), offset.x));
    p = GLKVector3Add(p, GLKVector3MultiplyScalar(iterator->getNormal(), offset.y));
    return GLKVector3Add(p, GLKVector3MultiplyScalar(iterator->getBinormal(), offset.z));
}

GLKVector3 GameAppTrainNode::getPathTangent() const {
    GameAppTrackIterator *iterator = laneIterator();
    if (iterator == nullptr) return BPRailwayTrain::getPathTangent();
    GLKVector3 t = iterator->getLaneTangent(_laneIndex);
    // Points the way the car runs: a lane tangent of (1, 0, 0) becomes (-1, 0, 0) in reverse.
    return iterator->isReverse() ? GLKVector3Negate(t) : t;
}

void GameAppTrainNode::onTrackEntered(BPPathPipeIterator *iterator, BPRailwayTrack *track) {
    BPRailwayTrain::onTrackEntered(iterator, track);
    // Only the car's own iterator counts; without this test another one passing a lap counter
    // would add a lap.
    if (iterator == nullptr || iterator != findIterator()) return;
    if (auto *counter = dynamic_cast<GameAppLapCounterTrackNode *>(track)) {
        // The lap is counted before the app is told, so a listener finds the new count.
        counter->countLap(this);
        GameAppIF::appPassLapCounter(this);
    }
    auto *piece = dynamic_cast<GameAppTrackNode *>(track);
    auto *own = dynamic_cast<GameAppTrackIterator *>(iterator);
    if (piece != nullptr && own != nullptr) own->onEnterTrack(this, piece);
}

// ---- frame ----

void GameAppTrainNode::update(GLES2Renderer *renderer, float timeStep) {
    // Also while the clock stands: a car whose piece was removed is set down
    // on the ground where it stood.
    if (leaveGonePath()) _dropCheckPending = true;
    // The flag also comes from checkOffTrack() after a drag or the set-up. It is handled before
    // the base update, so the rest of the frame works with the position on the ground.
    if (_dropCheckPending) {
        dropOffTrack();
        _dropCheckPending = false;
    }
    onUpdateBegin();
    BPRailwayTrain::update(renderer, timeStep);
    // This and the two steps below read the speed and position that the base update leaves behind,
    // so they follow it.
    updateVelocity(timeStep);
    updateSound();
    if (_hasSmoke) emitSmoke();
}

void GameAppTrainNode::updateVelocity(float) {
    // Taken from path direction and speed, not from the distance moved, so the time step is not
    // needed.
    _velocity = GLKVector3MultiplyScalar(getPathTangent(), getSignedSpeed());
}

// Creates the source on first use and keeps it in _soundSources, which owns it until
// releaseSound().
OpenALSource *GameAppTrainNode::getSoundSource() {
    if (_soundSources.empty()) {
        // A missing sound file is looked for once.
        if (_soundFileMissing) return nullptr;
        std::string path;
        GameAppResourseManager::getSoundFilePath("train_se_00.wav", path);
        if (path.empty() || !CFileUtil::IsExistFile(path.c_str())) {
            _soundFileMissing = true;
            return nullptr;
        }
        OpenALSource *source = OpenALManager::getInstance()->createSourceWithFile(path.c_str(), 0, 0, 0);
        if (source == nullptr) {
            _soundFileMissing = true;
            return nullptr;
        }
        source->setGain(0.5f);
        source->setReferenceDistance(5.0f);
        source->setPitch(1.0f);
        source->setLooping(false);
        _soundSources.push_back(source);
    }
    return _soundSources.front();
}

void GameAppTrainNode::updateSound() {
    BPPathPipeIterator *it = findIterator();
    const bool onTrack = it != nullptr && dynamic_cast<BPRailwayTrack *>(it->getPathPipe()) != nullptr;
    // Only the leading car of a moving train sounds. Any other state releases the source, and the
    // next start creates a new one.
    if (onTrack && isLeadTrain() && getSignedSpeed() != 0.0f) {
        OpenALSource *source = getSoundSource();
        if (source == nullptr) return;
        const GLKVector3 p = getPosition();
        source->setPosition(p.x, p.y, p.z);
        // The source does not loop, so it is started again here each time it has run out. During a
        // pause it is not restarted, though its position is still kept up to date.
        if (!GameAppIF::appIsPaused() && !source->isPlaying()) source->play(false);
        return;
    }
    releaseSound();
}

void GameAppTrainNode::releaseSound() {
    for (OpenALSource *source : _soundSources) {
        source->stop();
        delete source;
    }
    // The deleted pointers must go, because getSoundSource() takes a list that is not empty as a
    // usable source.
    _soundSources.clear();
}

void GameAppTrainNode::emitSmoke() {
    if (!_hasSmoke || getSignedSpeed() == 0.0f) return;
    const double now = Platform::MediaTime();
    // 0.0 stands for no puff yet, so the first one comes without a wait.
    if (_lastSmokeTime != 0.0 && !(now - _lastSmokeTime > kSmokeInterval)) return;
    SLSmokeNode *smoke = getSmokeNode();
    if (smoke == nullptr) return;
    const GLKVector3 size = getScaledModelSize();
    const GLKVector3 f = getForwardAxis();
    // A quarter of the length ahead of the middle and half the height up: length 8, height 3 and
    // forward axis x give (2, 1.5, 0). size.x is the length on both axes, and the rotation below
    // brings the point into the car's present attitude.
    GLKVector3 chimney = GLKVector3Make(f.x * size.x * 0.25f, size.y * 0.5f, f.z * size.x * 0.25f);
    chimney = GLKQuaternionRotateVector3(getOrientation(false), chimney);
    smoke->addPuff(this, chimney);
    // Stored only after a real puff, so a missing smoke node does not use up the interval.
    _lastSmokeTime = now;
}

// ---- off the track ----

void GameAppTrainNode::placeAsNewCar(BPRailwayTrain *front, BPRailwayTrack *track) {
    // Works only while the record is still unread, so it has to be called before
    // setupOnGLThread(), which empties _archiveData. The ids are kept beside the pointers because
    // the front car or the track may be deleted in between, and the set-up checks the pair before
    // using it.
    _readAsNew = !_archiveData.empty();
    _newCarFront = front;
    _newCarFrontId = front != nullptr ? front->getObjectId() : 0;
    _newCarTrack = track;
    _newCarTrackId = track != nullptr ? track->getObjectId() : 0;
}

void GameAppTrainNode::checkOffTrack() {
    // Only marks the car; the move to the ground waits for the next update.
    if (getCurrentTrack() == nullptr) _dropCheckPending = true;
}

void GameAppTrainNode::dropOffTrack() {
    // Asked again because the car may have reached a track since it was marked.
    if (getCurrentTrack() != nullptr) return;
    // Set down on the ground under it, as a structure is.
    GLKVector3 size = GLKVector3Make(0, 0, 0);
    getWorldBounds(nullptr, &size);
    const GLKVector3 p = getPosition();
    const float ground = GameAppStructureNode::getGroundHeightAt(getWorld(), p.x, p.z);
    // The position is the body's middle, hence half the height: on ground at 0 a car 3 high stands
    // at 1.5.
    setPosition(p.x, ground + 0.5f * size.y, p.z);
}

GLKMatrix4 GameAppTrainNode::getCarMatrix(bool translate, const float *scale, const GLKVector3 *offset) const {
    GLKMatrix4 m = GLKMatrix4Identity;
    if (translate) {
        const GLKVector3 p = getPosition();
        m = GLKMatrix4Translate(m, p.x, p.y, p.z);
    }
    // Each step is multiplied on the right, so a point first has the offset taken off in unscaled
    // model units, then is scaled, turned and moved. Normalizing keeps rounding in the quaternion
    // product from distorting the car.
    m = GLKMatrix4Multiply(m, GLKMatrix4MakeWithQuaternion(GLKQuaternionNormalize(getOrientation(false))));
    if (scale != nullptr) m = GLKMatrix4Scale(m, *scale, *scale, *scale);
    if (offset != nullptr) m = GLKMatrix4Translate(m, -offset->x, -offset->y, -offset->z);
    return m;
}

GLKMatrix4 GameAppTrainNode::getModelMatrix(bool withTranslation) const {
    // Names BPModelBody directly, so a version in BPRailwayTrain would be passed over.
    return BPModelBody::getModelMatrix(withTranslation);
}

// ---- selection and pointer ----

void GameAppTrainNode::select() {
    // Keeps the event to real changes: selecting a selected car again sends nothing.
    if (isSelected()) return;
    BPRailwayTrain::select();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

void GameAppTrainNode::deselect() {
    // Deselecting everything empties the selection before the nodes hear of
    // it: the selected-train record still names this car then.
    if (!isSelected() && BPRailwayTrain::getSelectedTrain() != this) return;
    BPRailwayTrain::deselect();
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, this, nullptr);
}

bool GameAppTrainNode::clickBegin(GLES2Renderer *renderer, GLKVector3 point) {
    if (renderer == nullptr || renderer->isEditMode()) return false;
    const bool result = BPRailwayTrain::clickBegin(renderer, point);
    BPRailwayTrain *lead = getLeadTrain();
    // The offset is cleared only when the camera changes to another train, so a further click on
    // the followed one keeps the view as it was moved.
    if (lead != nullptr && GLES2Node::getCameraTargetNode() != lead) {
        GLES2Node::setCameraTargetNode(lead);
        renderer->clearCameraOffset();
    }
    return result;
}

void GameAppTrainNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayTrain::dragEnd(renderer, point);
    // Has to follow the base call, which may change the car's track when the drag ends.
    checkOffTrack();
}

GLES2RendererCameraPosition GameAppTrainNode::getCameraLookAt(const GLES2Renderer *renderer) const {
    // The cameras look along the car's forward axis, the way the car runs on
    // its track; the set-up's direction only holds until the first look.
    const GLKVector3 forward = getForwardAxis();
    if (GLKVector3Length(forward) > 0.0f) {
        const_cast<GameAppTrainNode *>(this)->setDirection(forward);
    }
    GLES2RendererCameraPosition look = BPRailwayTrain::getCameraLookAt(renderer);
    const GLES2ViewType view = renderer != nullptr ? renderer->getViewType() : GLES2ViewType::kOverview;
    // Both range tests in this method rely on the order of GLES2ViewType; a value inserted between
    // the ends would join the range.
    if (view >= GLES2ViewType::kCabFront && view <= GLES2ViewType::kCabLeft) {
        // The target moves aside and behind; the eye stays.
        const GLKVector3 shift = GLKQuaternionRotateVector3(getOrientation(false), GLKVector3Make(-2.0f, 0.0f, 1.0f));
        // For an unturned car a direction of (10, 0, 0) becomes (8, 0, 1), and at length 10 about
        // (9.92, 0, 1.24). A sum of zero has no direction and leaves the look as it was.
        const GLKVector3 direction = GLKVector3Add(look.direction, shift);
        if (GLKVector3Length(direction) > 0.0f) {
            look.direction = GLKVector3MultiplyScalar(GLKVector3Normalize(direction), 10.0f);
        }
    }
    if (view >= GLES2ViewType::kFrontChase && view <= GLES2ViewType::kChase) {
        // The picture keeps the car's sideways lean but not its climb on a
        // slope: the car's up leans forward there, and a camera looking aside
        // of the car's length rolled the horizon with it. The up without the
        // climb keeps the side of the car's own up (their dot product is the
        // level part of the length squared), so a car upside down in a loop
        // or a twist shows the picture upside down too, and the picture
        // turns over with the car, never in one frame. Steeper than a slope
        // the level length runs out: from kClimbBlendStart to kClimbBlendEnd
        // the up goes over to the car's own, which stays square to the length
        // and to the look when the car runs straight up or down.
        const GLKQuaternion orientation = getOrientation(false);
        const GLKVector3 length = GLKVector3Normalize(GLKQuaternionRotateVector3(orientation, forward));
        const GLKVector3 carUp = GLKQuaternionRotateVector3(orientation, GLKVector3Make(0.0f, 1.0f, 0.0f));
        const GLKVector3 side = GLKVector3CrossProduct(length, carUp);
        const GLKVector3 flat = GLKVector3Make(length.x, 0.0f, length.z);
        // The clamp keeps rounding from pushing the value past 1, where asin gives NaN.
        const float climb = std::asin(std::clamp(std::fabs(length.y), 0.0f, 1.0f));
        float toCarUp = std::clamp((climb - kClimbBlendStart) / (kClimbBlendEnd - kClimbBlendStart), 0.0f, 1.0f);
        GLKVector3 up = carUp;
        if (GLKVector3Length(flat) > kLevelLengthFloor && GLKVector3Length(side) > 0.0f) {
            // On a climb with length (0.8, 0.6, 0) and car up (-0.6, 0.8, 0) the side is (0, 0, 1)
            // and the level length (1, 0, 0), so the result is (0, 1, 0): the slope is gone. The
            // order of the factors matters, as swapping them would turn the picture over.
            up = GLKVector3CrossProduct(GLKVector3Normalize(side), GLKVector3Normalize(flat));
        } else {
            // Without a level length or a side there is no up free of the climb, so the car's own
            // takes the full weight.
            toCarUp = 1.0f;
        }
        up = GLKVector3Add(GLKVector3MultiplyScalar(up, 1.0f - toCarUp), GLKVector3MultiplyScalar(carUp, toCarUp));
        if (GLKVector3Length(up) > 0.0f) {
            look.up = GLKVector3Normalize(up);
        }
    }
    return look;
}

// Does not look at the track itself: being on it is read from isKinematic(), which moveAlongPath()
// also asks for before it tests for an obstacle.
bool GameAppTrainNode::isDrivingLocomotiveOnTrack() const { return isMainLocomotive() && isKinematic(); }
