/*
 * Gives geometry tests a short vector constructor and a gtest formatter that compares vectors, so
 * a failed check prints both expressions with their values.
 */
#ifndef PATHTESTUTIL_H
#define PATHTESTUTIL_H

#include <gtest/gtest.h>

#include "platform/GLKMath.h"

inline GLKVector3 V3(float x, float y, float z) { return GLKVector3Make(x, y, z); }

inline ::testing::AssertionResult VecNear(const char *ae, const char *be, const char *, GLKVector3 a, GLKVector3 b,
                                          float tolerance) {
    /* Each component is held to the tolerance alone, so a NaN in one fails the check. */
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ae << " = (" << a.x << ", " << a.y << ", " << a.z << ") but " << be
                                         << " = (" << b.x << ", " << b.y << ", " << b.z << "), tolerance " << tolerance;
}

#define EXPECT_VEC_NEAR(a, b, tol) EXPECT_PRED_FORMAT3(VecNear, a, b, tol)

#endif
