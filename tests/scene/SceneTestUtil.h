// Small comparisons shared by the scene tests.
#pragma once

#include "platform/GLKMath.h"

#include <gtest/gtest.h>

inline void expectVectorNear(GLKVector3 a, GLKVector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
