#ifndef CGLESSPLINEPATH_H
#define CGLESSPLINEPATH_H

#include <memory>
#include <vector>

#include "geometry/CGLESGeometryPath.h"

// A path that runs smoothly through a list of points: each coordinate is a
// natural cubic spline over the point index. The path is resampled so that
// its points lie about one time unit of length apart, which makes time
// proportional to length. It closes into a loop when its two ends meet.
class CGLESSplinePath : public CGLESGeometryPath {
public:
    // Natural cubic spline over unit-spaced samples.
    class Spline {
    public:
        explicit Spline(int count);
        Spline(const Spline &other) = default;
        Spline &operator=(const Spline &other) = default;
        virtual ~Spline();
        // values holds count samples.
        void solve(const double *values);
        double evaluate(double x) const;
        int getCount() const;

    private:
        int _count;
        std::vector<double> _a;
        std::vector<double> _b;
        std::vector<double> _c;
        std::vector<double> _d;
    };

    CGLESSplinePath(const std::vector<GLKVector3> &points, float timeUnit);
    ~CGLESSplinePath() override;

    const char *getClassName() const override;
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

    void buildSplines(const std::vector<GLKVector3> &points);
    void resamplePoints();
    void setPointHeights(float base, float difference);

private:
    // An independent copy with the same splines, loop flag and points.
    CGLESSplinePath(const CGLESSplinePath &other);

    std::unique_ptr<Spline> _spline_x;
    std::unique_ptr<Spline> _spline_y;
    std::unique_ptr<Spline> _spline_z;
    bool _loop;
    std::vector<GLKVector3> _points;
};

#endif
