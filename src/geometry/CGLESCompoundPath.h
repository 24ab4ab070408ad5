/*
 * Declares a path made of placed sub-paths, backed by two lists: parameters that describe
 * construction steps, and parts that hold the actual paths with their placement. Steps are
 * recorded through the addPathParam calls, while addPathPart takes a finished path directly. Each
 * part also carries the stretch of time and length it covers, so a query by time can be matched to
 * one part. The parameter list is the form that is saved, so the parts have to be reproducible
 * from it after loading.
 */
#ifndef CGLESCOMPOUNDPATH_H
#define CGLESCOMPOUNDPATH_H

#include <cstdint>
#include <vector>

#include "geometry/CGLESGeometryPath.h"

// A sequence of sub-paths laid end to end in time. Each part owns its path
// and places it with a position offset and a rotation. The path is either
// filled directly with finished paths (addPathPart) or built from a list of
// path parameters, which is also what it saves and restores as the "gpth"
// chunk.
class CGLESCompoundPath : public CGLESGeometryPath {
public:
    // The values are written out because they end up in PathParam::_type, and the parameter list
    // is what gets saved. Renumbering an entry would change the meaning of lists saved earlier, so
    // a new step type should take the next unused number.
    enum PathParamType {
        PathParamType_origin = 0,
        PathParamType_position = 1,
        PathParamType_vec = 2,
        PathParamType_line = 3,
        PathParamType_straight = 4,
        PathParamType_circle = 5,
        PathParamType_loop = 6,
        PathParamType_twist = 7,
        PathParamType_slerp = 8,
        PathParamType_bezier = 9,
        PathParamType_bezier_joint = 10,
        PathParamType_connect = 11,
    };

    // One construction step: a type and four three-float vectors A, B, C, D
    // (the twelve floats f0 .. f11). 52 bytes.
    struct PathParam {
        // Fixed at 32 bits so that the record stays 52 bytes: 4 for the type and 12 times 4 for
        // the floats.
        int32_t _type;
        // Three floats per vector, in the order A, B, C, D: component j of vector i sits at index
        // 3 * i + j, so the y of C is 3 * 2 + 1 = 7.
        float _values[12];
    };

    // A sub-path placed in the compound path's space.
    class PathPart {
    public:
        PathPart(CGLESGeometryPath *path, GLKVector3 position, GLKQuaternion rotation);
        // Virtual because parts are held as PathPart pointers and the class has overridable
        // methods, so a derived part can be deleted through the base pointer.
        virtual ~PathPart();
        // Copying is ruled out because a member-wise copy would leave two parts owning one path.
        // Duplicates go through clone().
        PathPart(const PathPart &) = delete;
        PathPart &operator=(const PathPart &) = delete;

        virtual void setPosition(float x, float y, float z);
        virtual void setRotation(GLKQuaternion rotation);
        // A part owns its path, so a duplicate needs a path of its own; sharing the pointer would
        // give that path two owners.
        virtual PathPart *clone() const;
        virtual bool isValid() const;
        virtual float getLength() const;
        virtual float calcTimeUnit() const;
        virtual GLKVector3 getTimePosition(float time) const;
        virtual GLKVector3 getTimeNormal(float time) const;
        virtual GLKVector3 getTimeBinormal(float time) const;
        virtual GLKVector3 getTimeTangent(float time) const;
        virtual GLKQuaternion getTimeQuaternion(float time) const;
        virtual float getEndTime() const;

        CGLESGeometryPath *getPath() const;
        // Sets the time range and the length range together, so the two stay in step. Parts lie
        // end to end: a part running from time 10 to 15 follows one that ends at 10. Changing the
        // duration of one part therefore shifts the ranges of those after it.
        void setPartRange(float startTime, float endTime, float startLength, float endLength);
        float getPartStartTime() const;
        float getPartEndTime() const;
        float getPartStartLength() const;
        float getPartEndLength() const;

    private:
        GLKVector3 _position;
        GLKQuaternion _rotation;
        // Owned by this part, although the raw pointer type doesn't show it.
        CGLESGeometryPath *_path;
        float _start_time;
        float _end_time;
        float _start_length;
        float _end_length;
    };

    explicit CGLESCompoundPath(float timeUnit);
    ~CGLESCompoundPath() override;
    // The part list holds raw pointers, so a member-wise copy would share its parts with the
    // source. Use clone() instead.
    CGLESCompoundPath(const CGLESCompoundPath &) = delete;
    CGLESCompoundPath &operator=(const CGLESCompoundPath &) = delete;

    const char *getClassName() const override;
    // Returns the base type, so a caller that needs the parameter or part methods on the duplicate
    // has to cast it.
    CGLESGeometryPath *clone() const override;
    bool isValid() const override;
    void updateTotalLength() override;
    float getLength() const override;
    float calcTimeUnit() const override;
    GLKVector3 getTimePosition(float time) const override;
    GLKVector3 getTimeNormal(float time) const override;
    GLKVector3 getTimeBinormal(float time) const override;
    GLKVector3 getTimeTangent(float time) const override;
    float getEndTime() const override;
    GLKQuaternion getTimeQuaternion(float time) const override;
    void setStartPositionDirection(GLKVector3 position, GLKVector3 direction) override;
    void setEndPositionDirection(GLKVector3 position, GLKVector3 direction) override;
    void addStartHeight(float height) override;
    void addEndHeight(float height) override;
    void setStartHeight(float height) override;
    void setEndHeight(float height) override;
    void reverse() override;
    void flip(bool end) override;
    void rotate(GLKVector3 center, GLKVector3 axis, float angle) override;
    void setStartEndPosition(GLKVector3 start, GLKVector3 end) override;
    void scaleAroundCenter(float scale) override;
    bool isLoop() const override;
    using CGLESGeometryPath::debugLog;
    // Overriding one debugLog would hide the overloads of the same name in the base class; the
    // using-declaration keeps them callable on this type.
    void debugLog() const override;

    // Takes ownership of the path.
    virtual void addPathPart(CGLESGeometryPath *path, GLKVector3 position, GLKQuaternion rotation);
    virtual void endPathParts(bool flag, float value);
    virtual bool setupPathParamOrigin(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal, GLKVector3 binormal);
    virtual bool buildPath(bool loop);
    virtual bool buildPath();
    virtual bool addPathParamPosition(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal, GLKVector3 binormal);
    virtual bool addPathParamVec(GLKVector3 vector);
    virtual bool addPathParamLine(GLKVector3 vector);
    virtual bool addPathParamStraight(float a, float b);
    virtual bool addPathParamCircle(float radius, float radian, float depth);
    // PathParamType has a single circle entry, so this variant and the next have to be told apart
    // by the stored values, not by the type. The same holds for the loop and twist variants.
    virtual bool addPathParamCircleNegative(float radius, float radian, float depth);
    virtual bool addPathParamCirclePositive(float radius, float radian, float depth);
    virtual bool addPathParamLoop(float radius, float radian, float depth);
    virtual bool addPathParamLoopPP(float radius, float radian, float depth);
    virtual bool addPathParamLoopNN(float radius, float radian, float depth);
    virtual bool addPathParamTwist(float radius, float radian, float depth);
    virtual bool addPathParamTwistPP(float radius, float radian, float depth);
    virtual bool addPathParamTwistPN(float radius, float radian, float depth);
    virtual bool addPathParamTwistNP(float radius, float radian, float depth);
    virtual bool addPathParamTwistNN(float radius, float radian, float depth);
    // Takes the same four vectors as the position and bezier joint steps, so only the type
    // distinguishes the three when the list is read back.
    virtual bool addPathParamSlerp(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal, GLKVector3 binormal);
    virtual bool addPathParamBezierJoint(GLKVector3 position, GLKVector3 tangent, GLKVector3 normal,
                                         GLKVector3 binormal);
    // Neither this call nor the three after it has an entry in PathParamType, so what they record
    // has to be expressed in the listed types.
    virtual bool addPathParamPositionToward(GLKVector3 position, GLKVector3 other);
    virtual bool addPathParamPositionCircle(GLKVector3 start, GLKVector3 center, float radian, float depth);
    virtual bool addPathParamPositionLoop(GLKVector3 start, GLKVector3 tangent, float radius, float radian,
                                          float depth);
    virtual bool addPathParamPositionTwist(GLKVector3 start, GLKVector3 tangent, float radius, float radian,
                                           float depth);
    // Four points of three floats make twelve, exactly the room one PathParam offers.
    virtual bool addPathParamBezier(GLKVector3 p0, GLKVector3 p1, GLKVector3 p2, GLKVector3 p3);
    virtual bool addPathParamConnect();
    virtual bool archivePathParams(std::vector<uint8_t> &out) const;
    virtual bool unarchivePathParams(const std::vector<uint8_t> &data);
    virtual bool archivePathParamItem(const PathParam &param, std::vector<uint8_t> &out) const;
    // The pointer comes without a length, so the caller must make sure that a whole item is
    // readable there.
    virtual bool unarchivePathParamItem(const uint8_t *item, PathParam &param) const;
    // Parts and parameters are separate lists with separate clear calls. Parts that came in
    // through addPathPart have no parameters to be rebuilt from.
    virtual void clearPathParts();
    virtual void clearPathParams();
    virtual bool setupPathParts();

    static const char *getPathParamTypeName(int type);
    static void getPathParamFrame(const PathParam &param, GLKVector3 &position, GLKVector3 &tangent, GLKVector3 &normal,
                                  GLKVector3 &binormal);

    const std::vector<PathParam> &getPathParams() const;
    size_t getPathPartCount() const;
    // The part still belongs to this path: don't delete it, and don't keep the pointer across a
    // clear or a rebuild.
    const PathPart *getPathPart(size_t index) const;

private:
    const PathPart *findPart(float time) const;
    void appendParam(int type, GLKVector3 a, GLKVector3 b, GLKVector3 c, GLKVector3 d);
    // The four frame vectors are non-const references, so a call can carry the running frame on
    // from one piece to the next.
    void appendPiece(CGLESGeometryPath *path, GLKVector3 &position, GLKVector3 &tangent, GLKVector3 &normal,
                     GLKVector3 &binormal);

    std::vector<PathParam> _path_params;
    // Pointers, because PathPart can be neither copied nor moved and so could not live by value in
    // a growing vector. The parts also keep their addresses when the vector reallocates.
    std::vector<PathPart *> _path_parts;
    bool _loop;
};

#endif
