// GL errors raised inside a GL test fail it, with the driver's message or the
// error's name.
#include "support/GLTestFixture.h"

#include <gtest/gtest-spi.h>

namespace {

// Not a capability name, so glEnable raises GL_INVALID_ENUM.
constexpr GLenum kNoSuchCapability = 0x7FFF;

class GLErrorCheckTest : public GLTest {};

TEST_F(GLErrorCheckTest, ErrorMessageFailsTheRunningTestWithItsText) {
    EXPECT_NONFATAL_FAILURE(
        {
            glEnable(kNoSuchCapability);
            glGetError();
        },
        "GL_INVALID_ENUM");
}

TEST_F(GLErrorCheckTest, PendingErrorFailsTheTearDownCheckByName) {
    glDisable(GL_DEBUG_OUTPUT);
    glEnable(kNoSuchCapability);
    glEnable(GL_DEBUG_OUTPUT);
    EXPECT_NONFATAL_FAILURE(expectNoGLError(), "glGetError() returned GL_INVALID_ENUM");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLErrorCheckTest, ExpectedErrorsAreCountedInsteadOfFailing) {
    {
        GLExpectedErrors expected;
        glEnable(kNoSuchCapability);
        glGetError();
        EXPECT_EQ(expected.count(), 1);
    }
    EXPECT_NONFATAL_FAILURE(
        {
            glEnable(kNoSuchCapability);
            glGetError();
        },
        "GL error");
}

} // namespace
