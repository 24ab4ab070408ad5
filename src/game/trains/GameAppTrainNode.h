// A train car of the game: a locomotive or a wagon on the railway. It picks
// its model by train type or model file, its wheel layout and steam flag from
// the model file's name, runs on one lane of a multi-lane track, coasts,
// reverses when it stays blocked, plays its running sound, puffs smoke, draws
// its wheels, side rods and cab meters, and writes and reads its "tran" item
// record. The statics drive all trains at once and read and write the trains
// section of a layout.
#pragma once

#include "game/base/GameAppItemRecord.h"
#include "railway/BPRailwayTrain.h"

#include "core/CGLESKeptTexture.h"

#include "render/GLES2Renderer.h"
#include "scene/GLES2Node.h"

#include <cstdint>
#include <string>
#include <vector>

class GLES2World;
class GLModel;
class OpenALSource;

class GameAppTrainNode : public BPRailwayTrain {
public:
    // Which wheels a car has: three axle groups (front, driving, rear).
    struct TrainWheelInfo {
        int _wheelType = 0;
        int _axleCount[3] = {0, 0, 0};
        float _wheelScale[3] = {0.0f, 0.0f, 0.0f};
        int _wheelModelType[3] = {0, 0, 0};
        // Axle positions along the car, front group first.
        std::vector<float> _wheelAxleOffset;
    };

    class SLSmoke;
    class SLSmokeNode;

    static constexpr int kItemHeadSize = 96;
    static constexpr int kSectionHeadSize = 52;
    static constexpr float kTopSpeed = 10.0f;

    // A free car.
    GameAppTrainNode(int trainType, const char *modelPath, GLKVector3 position);
    // A car for the track (coupled behind a train already running there).
    GameAppTrainNode(int trainType, BPRailwayTrack *track, const char *modelPath, GLKVector3 position);
    // A car coupled behind the given train.
    GameAppTrainNode(int trainType, BPRailwayTrain *front, const char *modelPath, GLKVector3 position);
    // A car read from an item record at its GL set-up (kept only when at
    // least a record head long).
    GameAppTrainNode(const uint8_t *item, int64_t length);
    // A car read from an item file.
    explicit GameAppTrainNode(const char *itemFilePath);
    ~GameAppTrainNode() override;

    const char *getClassName() const override { return "GameAppTrainNode"; }

    // ---- set-up ----
    virtual void setupTranType(int type);
    virtual void setupCameraOffset();
    virtual void initTrainNode();
    virtual void initTrainPhysics();
    virtual std::string getDefaultWheelModelPath() const;
    virtual std::string getTrainModelFilePath(const char *name) const;
    virtual GLKVector2 getFitSizeXZ() const;
    virtual const char *getWheelModelFileName(int kind) const;
    virtual void setupWheelInfo(int layout);
    virtual void setupWheelInfoForModel(const std::string &fileName);

    // ---- drawing (wheels, rods, meters) ----
    virtual void drawGLSideRods();
    virtual void drawGLCabMeters();
    virtual void drawGLWheelModelAll();
    // The three meter values (0..1) and the needle angles in degrees, left
    // meter first: a moving car shows 0.75, its speed fraction and 0.2.
    void getCabMeterValues(float values[3]) const;
    void getCabMeterNeedleAngles(float angles[3]) const;

    // ---- driving ----
    virtual bool getReservedFlag() const { return _reservedFlag; }
    virtual void onStopped() {}
    virtual void setBrakingAndHalt(bool braking, bool halt);
    virtual int getLaneIndex() const { return _laneIndex; }
    virtual void setLaneIndex(int lane);
    virtual float getSpeedRatio() const { return _speedRatio; }
    virtual void setSpeedRatio(float ratio) { _speedRatio = ratio; }

    // ---- item record ----
    virtual bool archiveItem(std::string &out);
    virtual bool unarchiveItem(const uint8_t *bytes, int64_t length);
    // A car read from a record that was pasted or imported stands as a new
    // car does: behind the consist of front, else on track, else free where
    // it was placed and set down on the ground. Its record's pose and place
    // on a track, which name the layout it came from, are not used.
    void placeAsNewCar(BPRailwayTrain *front, BPRailwayTrack *track);

    // ---- off the track ----
    virtual void checkOffTrack();
    virtual void dropOffTrack();
    virtual GLKMatrix4 getCarMatrix(bool translate, const float *scale, const GLKVector3 *offset) const;

    // ---- per frame ----
    virtual void updateSound();
    virtual void updateVelocity(float timeStep);
    virtual void emitSmoke();
    virtual void onUpdateBegin() {}
    virtual bool hasSmoke() const { return _hasSmoke; }
    virtual void releaseSound();

    // ---- plain accessors ----
    int getTrainType() const { return _trainType; }
    const TrainWheelInfo &getTrainWheelInfo() const { return trainWheelInfo; }
    TrainWheelInfo &getTrainWheelInfo() { return trainWheelInfo; }
    bool isDropCheckPending() const { return _dropCheckPending; }
    const std::vector<OpenALSource *> &getSoundSources() const { return _soundSources; }
    // The item record waiting for the GL set-up (empty once read).
    const std::string &getArchiveData() const { return _archiveData; }

    // ---- overrides ----
    using BPRailwayTrain::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void setupOnGLThread() override;
    void select() override;
    void deselect() override;
    bool clickBegin(GLES2Renderer *renderer, GLKVector3 point) override;
    void dragEnd(GLES2Renderer *renderer, GLKVector3 point) override;
    GLKMatrix4 getModelMatrix(bool withTranslation = true) const override;
    void scaleBy(float) override {}
    void addLight(GLES2LightNode *light) override { GLES2Node::addLight(light); }
    void recordContact(BPNode *other) override;
    float getSignedSpeed() const override;
    void stop() override;
    float getCarWidth() const override;
    float getCarLength() const override;
    GLKVector3 getCenterOffset() const override;
    BPPathPipeIterator *createIterator() override;
    // The car's own iterator counts laps and changes lanes; copies made for
    // looking ahead stay silent.
    void onTrackEntered(BPPathPipeIterator *iterator, BPRailwayTrack *track) override;
    GLKQuaternion getOrientation(bool applyModelFix) const override;
    GLKVector3 getPathPointWithOffset(GLKVector3 offset) const override;
    GLKVector3 getPathTangent() const override;
    void stepSpeed(float timeStep) override;
    void moveAlongPath(float timeStep) override;
    void setupModelSize() override;
    void setupWheelParameters() override;
    void drawBody(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWheels(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void drawWheelModels() override;
    GLES2RendererCameraPosition getCameraLookAt(const GLES2Renderer *renderer) const override;

    // ---- all trains ----
    static GameAppTrainNode *getCurrentTrain();
    static bool collectConsists(std::vector<GameAppTrainNode *> &out);
    static bool selectNextTrain();
    static void setAllTrainsRunning(bool run);
    static void driveAllTrainsForward();
    static void driveAllTrainsBackward();
    static void stopAllTrains();
    static void setAllTrainsSpeedRatio(float ratio);
    static void setAllTrainsContactRecording(bool flag);
    static void prepareAllTrains();
    static void startAllTrains();
    static void startAllTrainsAfterCountdown();
    static void onEditModeChanged() {}
    static void reverseMovingTrains();
    static void detachAllTrains();
    static void reseatTrainsFromProxies();
    static void reseatLeadTrainsPerLine();

    // ---- the trains section ----
    static bool archiveTrains(GLES2World *world, std::string &out);
    static bool unarchiveTrains(GLES2World *world, const uint8_t *bytes, int64_t length);

    // ---- the shared smoke node ----
    static SLSmokeNode *getSmokeNode();

protected:
    // The lane iterator when the car runs on a game track iterator.
    class GameAppTrackIterator *laneIterator() const;
    // The scaled model size (length, height, width) along the car's axes.
    GLKVector3 getScaledModelSize() const;
    // The wheel, rod and meter models are resolved once per car and again
    // only after a model has left the cache.
    void resolveDrawingModels();

private:
    void constructTrain(int trainType);
    OpenALSource *getSoundSource();
    bool isDrivingLocomotiveOnTrack() const;

    int _trainType = 0;
    std::string _archiveData;
    bool _hasSmoke = false;
    int _laneIndex = 0;
    mutable float _carLength = 0.0f;
    float _speedRatio = 0.5f;
    std::vector<OpenALSource *> _soundSources;
    bool _soundFileMissing = false;
    double _lastSmokeTime = 0.0;
    bool _dropCheckPending = false;
    bool _reservedFlag = false;
    GLKVector3 _velocity = {{0.0f, 0.0f, 0.0f}};
    // The pose the car's item was read with: written back while the body
    // still stands there but for the bits lost on the way through it.
    GameAppItemRecord::StoredPose _storedPose;
    // Set by placeAsNewCar until the car's set-up places it.
    bool _readAsNew = false;
    // Not owned: either may be removed before the set-up, which asks by id.
    BPRailwayTrain *_newCarFront = nullptr;
    int64_t _newCarFrontId = 0;
    BPRailwayTrack *_newCarTrack = nullptr;
    int64_t _newCarTrackId = 0;
    TrainWheelInfo trainWheelInfo;

    // Models of the drawing, found once (see resolveDrawingModels).
    GLModel *_wheelModels[3] = {nullptr, nullptr, nullptr};
    GLModel *_meterModel = nullptr;
    uint64_t _drawingModelsCheckedAt = UINT64_MAX;
    std::string _meterFaces[3];
    // The face textures of _meterFaces, found once.
    CGLESKeptTexture _meterFaceTextures[3];
};

// One smoke puff: a square at a world point that rises, grows, turns and
// fades. Its owner is held weakly (pointer and id).
class GameAppTrainNode::SLSmoke {
public:
    SLSmoke(GameAppTrainNode *train, GLKVector3 offset);
    virtual ~SLSmoke() = default;

    // False once the puff is to go.
    virtual bool update(float timeStep);
    virtual void draw(const GLES2RendererCameraPosition &camera);

    GameAppTrainNode *owner = nullptr;
    int64_t ownerId = 0;
    GLKVector3 position = {{0.0f, 0.0f, 0.0f}};
    float size = 2.0f;
    float alpha = 1.0f;
    float angle = 0.0f;
    double birthTime = 0.0;
};

// The one scene node that holds and draws the puffs of every train; it is
// drawn in the translucent pass.
class GameAppTrainNode::SLSmokeNode : public GLES2Node {
public:
    SLSmokeNode();
    ~SLSmokeNode() override;

    const char *getClassName() const override { return "GameAppTrainNode::SLSmokeNode"; }

    virtual void addPuff(GameAppTrainNode *train, GLKVector3 offset);
    virtual void clearPuffs();

    using GLES2Node::update;
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) override;
    void setupOnGLThread() override;

    const std::vector<SLSmoke *> &getPuffs() const { return _puffs; }

private:
    std::vector<SLSmoke *> _puffs;
};
