// The drawing thread purges released buffers while the main thread looks the
// same names up and asks whether the buffers are valid.
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"

#include "support/TwoThreadStress.h"

#include <gtest/gtest.h>

#include <string>

TEST(CGLESVertexBufferManagerThreadTest, BuffersLookedUpWhilePurged) {
    const std::string names[] = {"thread_stress_a", "thread_stress_b", "thread_stress_c"};
    runTwoThreads(
        4000,
        [&](int round) {
            const std::string &name = names[round % 3];
            CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
            CGLESVertexBufferManager::ReleaseVertexBuffer(name);
            CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        },
        [&](int round) {
            CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(names[round % 3]);
            CGLESVertexBufferManager::IsValidVertexBuffer(buffer);
        });
    for (const std::string &name : names) CGLESVertexBufferManager::ReleaseVertexBuffer(name);
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    for (const std::string &name : names) EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(name), nullptr);
}

// The drawing thread replaces a buffer's GL objects (deleting the old names
// and recording new ones) while the main thread asks whether the buffer is
// valid. Off the GL thread the answer comes from the recorded names only.
TEST(CGLESVertexBufferManagerThreadTest, ValidityAskedWhileTheNamesAreRewritten) {
    const std::string name = "thread_stress_names";
    CGLESVertexBuffer *buffer =
        CGLESVertexBufferManager::CreateVertexBuffer(name, CGLESVertexBuffer::FORMAT_CODE, false, 0);
    ASSERT_NE(buffer, nullptr);
    int validAnswers = 0;
    runTwoThreads(
        20000, [&](int) { buffer->deleteVBO(); },
        [&](int) { validAnswers += CGLESVertexBufferManager::IsValidVertexBuffer(buffer) ? 1 : 0; });
    // No names were ever made without a GL thread.
    EXPECT_EQ(validAnswers, 0);
    CGLESVertexBufferManager::ReleaseVertexBuffer(name);
    CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
}
