// A jointed human figure for the physics world: fifteen box body parts joined
// by fourteen constraints, optionally held upright by a pyramid stand tied to
// the hips by a spring. The parts, joints, stand and spring are children of
// the doll. The figure is posed by timed motor commands, one per joint, and
// whole poses are played one after another from the doll's pose queue by its
// update. The stand is the doll's handle: moving and turning it carries the
// figure along.
#pragma once

#include "physics/BPBlock.h"
#include "physics/BPNodeGroup.h"

#include "core/CPthreadMutex.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Pointers and references are enough for these types in the declarations below, so the constraint
// headers can stay in the .cpp files that build joints.
class BPConstraint;
class BPSpringConstraint;
struct BPConstraintFrameParam;
struct BPConstraintLimitParam;

// Parts have to exist before joints and the stand. createJoint fetches its two bodies through
// getPart and createStand starts from part 0, and both quietly make nothing when those are
// missing, so a wrong build order shows up as a figure without constraints rather than as an
// error.
class BPBlockRagDoll : public BPNodeGroup {
public:
    // One body part: a block that knows its place in the figure and never
    // records contacts.
    class BodyPartBlock : public BPBlock {
    public:
        BodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour, float mass,
                      GLKVector2 extraParameters);
        ~BodyPartBlock() override = default;

        const char *getClassName() const override { return "BodyPartBlock"; }
        void recordContact(BPNode *) override {}

        // The virtual pair lets a subclass of the block react when it is given its place in the
        // figure.
        virtual void setPartIndex(int32_t index) { _partIndex = index; }
        virtual int32_t getPartIndex() const { return _partIndex; }

    private:
        // Stays -1 until setPartIndex is called, so a block without a place cannot be mistaken for
        // part 0, the hips.
        int32_t _partIndex = -1;
    };

    // The green pyramid the figure stands on; hidden once set up.
    class RagDollStand : public BPBlock {
    public:
        RagDollStand(int32_t blockType, GLKVector3 position, GLKVector3 size, float mass, GLKVector2 extraParameters);
        ~RagDollStand() override = default;

        const char *getClassName() const override { return "RagDollStand"; }
        void setupOnGLThread() override;
    };

    // One joint's timed command (48 bytes): mode 0 turns to the target,
    // mode 2 switches the joint motor off.
    struct PoseCommand {
        // Valid ids run from 0 to kJointCount - 1. The joint with id j carries part j + 1 as its
        // second body, so id 9 moves part 10 against part 9.
        int32_t jointId = 0;
        int32_t mode = 0;
        // Together with the two integers before it this fills 16 bytes, so the quaternion starts
        // at offset 16 and ends at 32. The four 4-byte fields after it complete the 48 bytes, and
        // a new field would change that layout.
        int32_t reserved[2] = {};
        GLKQuaternion target = GLKQuaternionIdentity;
        float duration = 0.0f;
        float hold = 0.0f;
        float value = 0.0f;
        int32_t reserved2 = 0;
    };

    // One queued pose; start and end are the doll's elapsed time, 0 = not yet.
    struct PoseRecord {
        double start = 0.0;
        double end = 0.0;
        double duration = 0.0;
        double hold = 0.0;
        int32_t repeat = 0;
        std::vector<PoseCommand> commands;
    };

    // A queued movement (80 bytes): start and end time, then the caller's.
    struct MovementRecord {
        double start = 0.0;
        double end = 0.0;
        // Two 8-byte times and these 64 bytes make up the 80. Adding or widening a field changes
        // the record's size.
        uint8_t data[64] = {};
    };

    // The default dimension record: eight size triples and three numbers.
    struct DefaultDimensions {
        // Unlike the three numbers, the triples have no initialiser, so a record has to be filled
        // before a size is read from it.
        GLKVector3 head, chest, hips, arm, leg, hand, foot, spare;
        float spareNumber = 0.0f;
        float referenceHeight = 0.0f;
        float spareNumber2 = 0.0f;
    };

    // Fourteen joints suffice for fifteen parts because they form a tree rooted at the hips: each
    // joint brings in one new part and none closes a loop.
    enum { kPartCount = 15, kJointCount = 14, kTableSize = 21 };

    BPBlockRagDoll(bool withStand, int16_t collisionGroup, int16_t collisionMask, RagDollStand *stand,
                   GLKVector3 position, GLKVector3 size, GLKVector3 clothColour, float jointParameter);
    explicit BPBlockRagDoll(GLKVector3 position);
    ~BPBlockRagDoll() override;

    const char *getClassName() const override { return "BPBlockRagDoll"; }

    // ---- inherited ----
    using BPNodeGroup::update;
    // An override hides the base overloads of the same name. The using lines here, at setPosition
    // and at getRotationAngle keep those overloads callable on a doll.
    void update(GLES2Renderer *renderer, float timeStep) override;
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;
    void notifyChildSetUp(GLES2Node *child) override;
    void resetNode() override;
    void setupOnGLThread() override;
    int actionPhysics() override { return 0; }
    GLKVector3 getPosition() const override;
    GLKQuaternion getRotation() const override;
    using GLES2Node::setPosition;
    void setPosition(float x, float y, float z) override;
    void setRotation(GLKQuaternion rotation) override;
    void rotate(GLKQuaternion rotation) override;
    float getAngleX() const override;
    float getAngleY() const override;
    float getAngleZ() const override;
    float getAngleAroundAxis(GLKVector3 axis, GLKVector3 reference) const override;
    GLKVector3 getPlaneDirection(GLKVector3 axis, GLKVector3 vector) const override;

    // ---- figure ----
    virtual GLKVector3 getOverallSize() const;
    virtual float getOverallHeight() const { return getOverallSize().y; }
    virtual float getOverallWidth() const { return getOverallSize().x; }
    virtual float getOverallDepth() const { return getOverallSize().z; }
    virtual float getTotalMass() const;
    virtual float getLegLength() const;
    // Part 0 is the hips and part 2 the head; both shortcuts go through the virtual
    // getPartForward, so overriding that changes them too.
    virtual GLKVector3 getHipsForward() const { return getPartForward(0); }
    virtual GLKVector3 getHeadForward() const { return getPartForward(2); }
    virtual GLKVector3 getUpDirection() const;
    virtual void translateStand(GLKVector3 delta);
    virtual void rotateStandY(float angle);
    using GLES2Node::getRotationAngle;
    virtual float getRotationAngle() const;
    virtual float getHeadingTo(GLKVector3 point) const;
    // The angle from getHeadingTo goes unchanged into rotateStandY, so an override of either has
    // to keep the same unit and sign as the other.
    virtual void turnToward(GLKVector3 point) { rotateStandY(getHeadingTo(point)); }
    virtual GLKVector3 getFacingDirection() const;
    virtual void makePose(int32_t poseType, std::vector<PoseCommand> &commands, float duration) const;
    virtual void drawParts(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual void drawJoints(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual int32_t getBodyPartCount() const { return kPartCount; }
    virtual GLKVector3 getPartSize(int32_t index) const;
    virtual GLKVector3 getPartPosition(int32_t index) const;
    virtual GLKVector3 getPartForward(int32_t index) const;
    virtual float getPartMass(int32_t index) const;
    virtual int32_t getPartBlockType(int32_t index) const;
    virtual GLKVector3 getPartColour(int32_t index) const;
    virtual void setPartSize(int32_t index, GLKVector3 size);
    virtual void setPartColour(int32_t index, GLKVector3 colour);
    virtual void setPartMass(int32_t index, float mass);
    virtual void initDefaultDimensions();
    virtual void computePartSizes(GLKVector3 size);
    virtual void initPartMasses();
    virtual void initPartBlockTypes();
    virtual void initPartColours();
    // Does nothing in this class; it is a hook for subclasses.
    virtual void prepareParts() {}
    virtual void createBodyParts();
    virtual void placeChain(int32_t firstIndex);
    virtual void buildChain(int32_t firstIndex, GLKVector3 top);
    virtual BPNode *createBodyPart(int32_t index, GLKVector3 position);
    virtual BPNode *newBodyPartBlock(int32_t blockType, GLKVector3 position, GLKVector3 size, GLKVector3 colour,
                                     float mass);
    // Overriding this count does not add joints by itself. createJoints walks a fixed list of
    // fourteen ids, and createJoint refuses an id of kJointCount or more.
    virtual int32_t getJointCount() const { return kJointCount; }
    // The kind picks both the constraint class and the meaning of the frame and limit values.
    // createConstraint knows 1 (hinge), 3 (cone twist), 4 (spring) and 6 (six degrees of freedom);
    // another value gives no joint.
    virtual int32_t getJointKind(int32_t jointId) const;
    // Both sizes are the world bounds createConstraint measures on the bodies, not the values of
    // the size table.
    virtual void setupJointFrame(int32_t jointId, int32_t kind, BPConstraintFrameParam &frame, GLKVector3 sizeA,
                                 GLKVector3 sizeB) const;
    virtual void setupJointLimit(int32_t jointId, int32_t kind, BPConstraintLimitParam &limit, GLKVector3 sizeA,
                                 GLKVector3 sizeB) const;
    // Control runs from createJoints through createJoint, which finds the bodies, to
    // createConstraint, which asks for kind, frame and limits. Each step is virtual, so a subclass
    // can replace one and keep the rest.
    virtual void createJoints(float jointParameter);
    virtual BPConstraint *createJoint(int32_t jointId, float jointParameter);
    virtual BPConstraint *createConstraint(int32_t jointId, BPNode *bodyA, BPNode *bodyB);
    virtual void initRagDoll(bool withStand, int16_t group, int16_t mask, GLKVector3 size, GLKVector3 clothColour);
    virtual void removeRagDoll();
    virtual bool findPartVec3(int32_t index, const std::map<int32_t, GLKVector3> &table, GLKVector3 *out) const;
    virtual bool findPartFloat(int32_t index, const std::map<int32_t, float> &table, float *out) const;
    virtual void setPartVec3(int32_t index, std::map<int32_t, GLKVector3> &table, GLKVector3 value);
    virtual void setPartFloat(int32_t index, std::map<int32_t, float> &table, float value);
    virtual void setPartText(int32_t index, std::map<int32_t, std::string> &table, const char *text);
    virtual void lock();
    virtual void unlock();
    // createJoints takes this lock just for the write to the joint table and releases it before
    // addChild, so the work of adding a child does not run under it.
    virtual void lockPoses();
    virtual void unlockPoses();
    virtual void clearPoseQueue();
    virtual void playPoses();
    virtual void createStand();
    virtual void connectStand(BPNode *stand, BPNode *part);
    virtual void removeStand();

    // ---- joint commands and poses ----
    void addJointMotorCommand(bool replace, const PoseCommand &command);
    void setJointMotorAxisAngle(int32_t jointId, bool replace, GLKVector3 axis, float degrees, float duration,
                                float hold, float motorValue);
    void clearJointCommands(int32_t jointId);
    void setJointMotorEnabled(int32_t jointId, bool on);
    bool hasJointCommands() const;
    void clearAllJointCommands();
    void driveControl(int32_t index, bool replace, float degrees, float duration, float hold);
    void applyPose(int32_t poseType, int32_t repeat, bool replace, float duration, float hold);
    void applyDefaultPose() { applyPose(1, 0, true, 0.0f, 0.0f); }
    void queuePose(const std::vector<PoseCommand> &commands, int32_t repeat, bool replace, float duration,
                   float hold);
    void queuePose(const PoseRecord &record, bool replace);
    void relax(bool keep);
    void playDemoPoses();
    // Goes through the virtual clearPoseQueue, so an override of that also changes what stopping
    // does.
    void stopPoses() { clearPoseQueue(); }
    void queueMovement(const MovementRecord &record, bool replace);
    void clearMovementQueue();
    void processMovementQueue();

    static float quaternionAngle(GLKQuaternion q);
    static GLKVector3 quaternionAxis(GLKQuaternion q);
    // Where the hips' centre lies for a doll of the size standing at p.
    static GLKVector3 getStandingHipsPosition(GLKVector3 ground, GLKVector3 size);

    // ---- plain accessors ----
    // The live part / joint, else null.
    BPNode *getPart(int32_t index) const;
    BPConstraint *getJoint(int32_t jointId) const;
    // The node kept as the joint of the id (any node, or null to forget it).
    BPNode *getJointNode(int32_t jointId) const;
    void setJointNode(int32_t jointId, BPNode *node);
    // Also the guard against a second stand: createStand returns early while this gives a node.
    RagDollStand *getStand() const;
    BPSpringConstraint *getStandSpring() const;
    float getJointRadius() const { return _jointRadius; }
    float getMotorValue() const { return _motorValue; }
    void setMotorValue(float value) { _motorValue = value; }
    bool isUpdateEnabled() const { return _updateEnabled; }
    void setUpdateEnabled(bool flag) { _updateEnabled = flag; }
    // Reports the stored flag, which createStand and removeStand leave alone. Use getStand to
    // learn whether a stand is there now.
    bool hasStand() const { return _withStand; }
    const DefaultDimensions &getDefaultDimensions() const { return _dimensions; }
    // Copies, taken under the pose mutex.
    size_t getPoseQueueSize();
    std::vector<PoseRecord> getPoseQueue();
    size_t getMovementQueueSize();
    // Joint ids in the order they were made.
    const std::vector<int32_t> &getJointCreationOrder() const { return _jointOrder; }

private:
    void addPart(int32_t index, BPNode *node);
    void applyBodySettings(int32_t index, BPNode *node);
    void checkComplete();
    void removeHipsMotions();
    int32_t partIndexOf(const GLES2Node *node) const;

    bool _withStand = false;
    GLKVector3 _size = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _clothColour = {{0.0f, 0.0f, 0.0f}};
    float _jointParameter = 0.0f;
    // Collision filter bits as given for the doll. The stand does not take them; it has a group
    // and mask of its own.
    int16_t _group = 0;
    int16_t _mask = 0;
    DefaultDimensions _dimensions;
    // The pivot lies this far beyond the facing sides of both parts, so two joined faces rest
    // twice this distance apart: a radius of 0.01 leaves a gap of 0.02. It also sets the least
    // size of a joint's debug sphere.
    float _jointRadius = 0.0f;
    float _motorValue = 100.0f;
    std::map<int32_t, GLKVector3> _sizes;
    std::map<int32_t, float> _masses;
    std::map<int32_t, int32_t> _blockTypes;
    std::map<int32_t, GLKVector3> _colours;
    // A pointer alone cannot show whether its node still lives, since a freed address may be used
    // again, so an object id is kept beside it.
    std::map<int32_t, std::pair<BPNode *, int64_t>> _parts;
    // Keyed by joint id. createJoints writes an entry even when a joint could not be made, then
    // with a null pointer and id 0, so finding a key does not prove there is a joint.
    std::map<int32_t, std::pair<BPNode *, int64_t>> _joints;
    // Holds the ids of joints that were really made, so it can be shorter than fourteen, and it
    // does not run in id order: a complete doll starts with 1, 9, 12.
    std::vector<int32_t> _jointOrder;
    std::set<const GLES2Node *> _setUpChildren;
    // Pointer and id are set together in createStand and cleared together in removeStand; the node
    // itself is a child of the doll.
    RagDollStand *_stand = nullptr;
    int64_t _standId = 0;
    // Stays null until connectStand has built the spring, which needs both a stand and a part to
    // tie it to.
    BPSpringConstraint *_standSpring = nullptr;
    int64_t _standSpringId = 0;
    bool _updateEnabled = true;
    // getPoseQueue hands this out by value, so a caller never holds a reference into a vector that
    // may change under it.
    std::vector<PoseRecord> _poseQueue;
    std::vector<MovementRecord> _movementQueue;
    CPthreadMutex _dollMutex{"BPBlockRagDoll"};
    CPthreadMutex _poseMutex{"BPBlockRagDollPose"};
};
