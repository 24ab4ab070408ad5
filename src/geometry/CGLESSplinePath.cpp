/*
 * Fits one cubic spline per coordinate through a list of points and answers position and frame
 * queries by time. Building takes two passes: buildSplines fits the points as given, then
 * updateTotalLength has resamplePoints walk that curve, pick evenly spaced points and fit again.
 * The picked points stay in _points, which later edits change before repeating both passes. The
 * end time follows from the length, and queries scale time back to the point index.
 */
#include "geometry/CGLESSplinePath.h"

#include <cmath>

#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"

// ---------------------------------------------------------------------------
// CGLESSplinePath::Spline

CGLESSplinePath::Spline::Spline(int count)
    : _count(count > 0 ? count : 0), _a(_count, 0.0), _b(_count, 0.0), _c(_count, 0.0), _d(_count, 0.0) {}

CGLESSplinePath::Spline::~Spline() {}

int CGLESSplinePath::Spline::getCount() const { return _count; }

// Piece i is a + b r + c r^2 + d r^3 with r from 0 to 1. The equations c[i-1] + 4 c[i] + c[i+1] =
// 3 * (second difference) keep slope and curvature continuous. For the values 0, 1, 0: c[1] = -6 /
// 4 = -1.5, d[0] = -0.5 and b[0] = 1.5, so the first piece ends at 1.5 - 0.5 = 1.
void CGLESSplinePath::Spline::solve(const double *values) {
    int n = _count;
    if (n == 0 || values == nullptr) return;
    for (int i = 0; i < n; i++) _a[i] = values[i];
    // Zero curvature at both ends makes the spline natural and gives the two sweeps below known
    // end values.
    _c[0] = 0.0;
    _c[n - 1] = 0.0;
    for (int i = 1; i <= n - 2; i++) _c[i] = 3.0 * (values[i - 1] - 2.0 * values[i] + values[i + 1]);
    // Tridiagonal system with 4 on the diagonal and 1 beside it.
    std::vector<double> w(n, 0.0);
    // Forward elimination: w holds what is left of the entry to the right of the diagonal. It
    // stays below 0.27, so the divisor never comes near zero.
    for (int i = 1; i <= n - 2; i++) {
        _c[i] = (_c[i] - _c[i - 1]) / (4.0 - w[i - 1]);
        w[i] = 1.0 / (4.0 - w[i - 1]);
    }
    // Runs downwards because each row needs the finished c[i + 1].
    for (int i = n - 2; i >= 1; i--) _c[i] = _c[i] - _c[i + 1] * w[i];
    for (int i = 0; i <= n - 2; i++) {
        _d[i] = (_c[i + 1] - _c[i]) / 3.0;
        _b[i] = values[i + 1] - values[i] - _c[i] - _d[i];
    }
    // No piece starts at the last point; with b, c and d zero there, evaluate holds the last value
    // for finite x beyond it.
    _b[n - 1] = 0.0;
    _d[n - 1] = 0.0;
}

double CGLESSplinePath::Spline::evaluate(double x) const {
    if (_count == 0) return 0.0;
    double f = std::floor(x);
    // Compared in double so that a huge or NaN argument never reaches an int conversion.
    int i;
    if (!(f >= 0.0))
        i = 0;
    else if (f >= (double)(_count - 1))
        i = _count - 1;
    else
        i = (int)f;
    double r = x - (double)i;
    return ((_d[i] * r + _c[i]) * r + _b[i]) * r + _a[i];
}

// ---------------------------------------------------------------------------
// CGLESSplinePath

static const GLKVector3 kSplinePathUp = {{0.0f, 1.0f, 0.0f}};

CGLESSplinePath::CGLESSplinePath(const std::vector<GLKVector3> &points, float timeUnit) : _loop(false) {
    _end_time = 0.0f;
    _time_unit = timeUnit;
    buildSplines(points);
    updateTotalLength();
}

CGLESSplinePath::~CGLESSplinePath() {
    _spline_x.reset();
    _spline_y.reset();
    _spline_z.reset();
    _end_time = 0.0f;
    _total_length = 0.0f;
}

const char *CGLESSplinePath::getClassName() const { return "CGLESSplinePath"; }

CGLESSplinePath::CGLESSplinePath(const CGLESSplinePath &other)
    : CGLESGeometryPath(other),
      _spline_x(other._spline_x ? std::make_unique<Spline>(*other._spline_x) : nullptr),
      _spline_y(other._spline_y ? std::make_unique<Spline>(*other._spline_y) : nullptr),
      _spline_z(other._spline_z ? std::make_unique<Spline>(*other._spline_z) : nullptr), _loop(other._loop),
      _points(other._points) {}

// Every track line's proxy and drag outline clones the paths of its pieces, a
// spline piece's too: the copy takes the same splines, so it runs exactly
// where the original does.
CGLESGeometryPath *CGLESSplinePath::clone() const { return new CGLESSplinePath(*this); }

bool CGLESSplinePath::isValid() const { return _end_time > 0.0f && _spline_x && _spline_y && _spline_z; }

void CGLESSplinePath::updateTotalLength() {
    // Resampling comes first: it needs the length and end time of the present curve, and it
    // replaces the splines that are measured next.
    resamplePoints();
    _total_length = calcApproximateLength();
    _end_time = endTimeForLength(_total_length);
}

float CGLESSplinePath::getLength() const { return _total_length; }

float CGLESSplinePath::calcTimeUnit() const { return isValid() ? _time_unit : 0.0f; }

float CGLESSplinePath::getEndTime() const { return _end_time; }

bool CGLESSplinePath::isLoop() const { return _loop; }

void CGLESSplinePath::buildSplines(const std::vector<GLKVector3> &points) {
    size_t m = points.size();
    CMISC_REPORT_IF(m <= 1, "a spline needs two points; it is left empty");
    _spline_x.reset();
    _spline_y.reset();
    _spline_z.reset();
    _end_time = 0.0f;
    _total_length = 0.0f;

    std::vector<GLKVector3> list(points);
    if (m > 1) {
        // Two more points continuing the last step shape the end of the spline.
        GLKVector3 last = points[m - 1];
        // A natural spline has no curvature at its last sample; the extra points move that
        // condition past the real end. For x = 0, 1, 3 they are 5 and 7, and the path still ends
        // at index 2.
        GLKVector3 d = GLKVector3Subtract(last, points[m - 2]);
        list.push_back(GLKVector3Add(last, d));
        list.push_back(GLKVector3Add(last, GLKVector3MultiplyScalar(d, 2.0f)));
    }
    int n = (int)list.size();
    std::vector<double> xs(n), ys(n), zs(n);
    for (int i = 0; i < n; i++) {
        xs[i] = list[i].x;
        ys[i] = list[i].y;
        zs[i] = list[i].z;
    }
    _spline_x = std::make_unique<Spline>(n);
    _spline_y = std::make_unique<Spline>(n);
    _spline_z = std::make_unique<Spline>(n);
    _spline_x->solve(xs.data());
    _spline_y->solve(ys.data());
    _spline_z->solve(zs.data());

    // getTimePosition needs an end time before the length is known; n - 3 is the index of the last
    // real point, so time equals point index for now.
    _end_time = (float)(n - 3);
    _total_length = calcApproximateLength();
    _end_time = endTimeForLength(_total_length);
    if (GLKVector3Distance(getTimePosition(0.0f), getTimePosition(_end_time)) < 0.1f * calcTimeUnit()) _loop = true;
}

GLKVector3 CGLESSplinePath::getTimePosition(float time) const {
    if (!_spline_x || !_spline_y || !_spline_z) return GLKVector3Make(0.0f, 0.0f, 0.0f);
    // With 5 points n is 7 and s runs from 0 to 4; half the end time gives s = 2, the third point.
    int n = _spline_x->getCount();
    // A path without time stays at its first point.
    double s = _end_time > 0.0f ? ((double)time / (double)_end_time) * (double)(n - 3) : 0.0;
    GLKVector3 p =
        GLKVector3Make((float)_spline_x->evaluate(s), (float)_spline_y->evaluate(s), (float)_spline_z->evaluate(s));
    CMISC_REPORT_IF(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z), "the spline position came out NaN");
    return p;
}

void CGLESSplinePath::resamplePoints() {
    // A path of endless time has nothing to walk along.
    if (!(_total_length > 0.0f && _end_time > 0.0f) || !std::isfinite(_end_time)) return;
    float e = _end_time;
    float g = _total_length / e;
    float acc = 0.0f;
    std::vector<GLKVector3> list;
    GLKVector3 previous = GLKVector3Make(0.0f, 0.0f, 0.0f);
    bool first = true;
    // Steps of 0.1, longer on a path so long that they would pass kMostSamples.
    const float step = std::fmax(0.1f, e / kMostSamples);
    for (float t = 0.0f; t <= e; t += step) {
        GLKVector3 p = getTimePosition(t);
        if (!first) acc += GLKVector3Distance(p, previous);
        previous = p;
        first = false;
        // The mark is the count times g, not the last pick plus g, so the overshoot of a step does
        // not add up. With g = 2 the picks fall at or just past 0, 2, 4 and so on.
        if (acc >= (float)list.size() * g) list.push_back(p);
        // A step too small to change a large float t would otherwise loop without end.
        if (!(t + step > t)) break;
    }
    buildSplines(list);
    _points = list;
}

GLKVector3 CGLESSplinePath::getTimeTangent(float time) const {
    if (!isValid()) return GLKVector3Make(1.0f, 0.0f, 0.0f);
    float e = _end_time;
    float tn = getNormalizeTime(time);
    float t0 = getNormalizeTime(tn);
    float t1 = getNormalizeTime(tn + 1.0f);
    // The tangent is a chord between two times, not a derivative; when either time would reach the
    // end, the last whole unit is used instead.
    if (t0 >= e || t1 >= e) {
        t0 = e - 1.0f;
        t1 = e;
    }
    GLKVector3 t = GLKVector3Normalize(GLKVector3Subtract(getTimePosition(t1), getTimePosition(t0)));
    CMISC_REPORT_IF(std::isnan(t.x) || std::isnan(t.y) || std::isnan(t.z), "the spline tangent came out NaN");
    return t;
}

GLKVector3 CGLESSplinePath::getTimeNormal(float time) const {
    if (!isValid()) return kSplinePathUp;
    // The order of the product matters: for a tangent along +x the binormal is +z, and z cross x
    // points up.
    return GLKVector3Normalize(GLKVector3CrossProduct(getTimeBinormal(time), getTimeTangent(time)));
}

GLKVector3 CGLESSplinePath::getTimeBinormal(float time) const {
    if (!isValid()) return GLKVector3Make(0.0f, 0.0f, 1.0f);
    GLKVector3 t = getTimeTangent(time);
    // This is the horizontal perpendicular of the tangent, so the path does not bank.
    return GLKVector3Normalize(GLKVector3Make(-t.z, 0.0f, t.x));
}

void CGLESSplinePath::setStartPositionDirection(GLKVector3 position, GLKVector3 direction) {
    if (_points.empty()) return;
    // Start and tangent are read from the old splines before the points change; the points then
    // turn rigidly about the old start and move to the new one.
    GLKVector3 a0 = getTimePosition(0.0f);
    GLKVector3 t0 = getTimeTangent(0.0f);
    GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(t0, direction);
    std::vector<GLKVector3> list;
    list.reserve(_points.size());
    for (const GLKVector3 &p : _points)
        list.push_back(GLKVector3Add(position, GLKQuaternionRotateVector3(q, GLKVector3Subtract(p, a0))));
    _points = list;
    // Refitting must precede updateTotalLength, which walks the current splines and overwrites
    // _points; without it the edit would be lost.
    buildSplines(_points);
    updateTotalLength();
}

void CGLESSplinePath::setEndPositionDirection(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a spline path does not support setEndPositionDirection");
}

void CGLESSplinePath::addStartHeight(float height) {
    if (!_points.empty()) setStartHeight(_points.front().y + height);
}

void CGLESSplinePath::addEndHeight(float height) {
    if (!_points.empty()) setEndHeight(_points.back().y + height);
}

void CGLESSplinePath::setStartHeight(float height) {
    if (!_points.empty()) setPointHeights(height, _points.back().y - height);
}

void CGLESSplinePath::setEndHeight(float height) {
    if (!_points.empty()) setPointHeights(_points.front().y, height - _points.front().y);
}

// Rewrites the height of every point from the slope curve, so former ups and downs between the
// ends are lost.
void CGLESSplinePath::setPointHeights(float base, float difference) {
    size_t m = _points.size();
    if (m == 0) return;
    std::vector<GLKVector3> list(_points);
    for (size_t i = 0; i < m; i++) list[i].y = base + calcSlopeCurve((float)i / (float)m) * difference;
    _points = list;
    buildSplines(_points);
    updateTotalLength();
}

void CGLESSplinePath::reverse() {
    std::vector<GLKVector3> list(_points.rbegin(), _points.rend());
    _points = list;
    buildSplines(_points);
    updateTotalLength();
}

void CGLESSplinePath::flip(bool) { CMISC_FAIL_MSG("a spline path does not support flip"); }

void CGLESSplinePath::rotate(GLKVector3, GLKVector3, float) { CMISC_FAIL_MSG("a spline path does not support rotate"); }

void CGLESSplinePath::setStartEndPosition(GLKVector3, GLKVector3) {
    CMISC_FAIL_MSG("a spline path does not support setStartEndPosition");
}

void CGLESSplinePath::scaleAroundCenter(float) { CMISC_FAIL_MSG("a spline path does not support scaleAroundCenter"); }
