// The main thread asks the cached GL strings (the renderer's render flags read
// the GL version) while the drawing thread asks them too.
#include "core/GLES2Capability.h"

#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

TEST(GLES2CapabilityThreadTest, StringsAndNumbersAskedFromTwoThreads) {
    GLES2Capability::SetString(GL_VERSION, "4.5 (Core Profile) Mesa 22.3.6");
    GLES2Capability::SetString(GL_SHADING_LANGUAGE_VERSION, "4.50");
    GLES2Capability::SetString(GL_RENDERER, "llvmpipe (LLVM 15.0.6, 256 bits)");
    std::atomic<int> wrongAnswers{0};
    // Each thread keeps what it was given across the other thread's calls.
    auto ask = [&](GLenum keep, const char *expected, GLenum other) {
        const char *text = GLES2Capability::GetString(keep);
        GLES2Capability::GetString(other);
        if (GLES2Capability::GetNumber(GL_VERSION) != 4.5f) wrongAnswers++;
        if (!GLES2Capability::IsGLVersionAtLeast(3.0f)) wrongAnswers++;
        if (std::strcmp(text, expected) != 0) wrongAnswers++;
    };
    runTwoThreads(
        20000, [&](int) { ask(GL_RENDERER, "llvmpipe (LLVM 15.0.6, 256 bits)", GL_SHADING_LANGUAGE_VERSION); },
        [&](int) { ask(GL_SHADING_LANGUAGE_VERSION, "4.50", GL_RENDERER); });
    EXPECT_EQ(wrongAnswers.load(), 0);
    // A string handed out earlier stays readable after the table changes.
    const char *before = GLES2Capability::GetString(GL_RENDERER);
    GLES2Capability::SetString(GL_RENDERER, "another renderer");
    EXPECT_STREQ(before, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_STREQ(GLES2Capability::GetString(GL_RENDERER), "another renderer");
}
