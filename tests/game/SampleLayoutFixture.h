// The fixture of the tests that open the sample layouts of the resource
// folder through the facade: each starts at noon by day, from a fresh
// process's texture names, and leaves no node and no followed car behind.
#pragma once

#include "game/GameFacadeFixture.h"

#include "game/terrain/GameAppTextureNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sample_layouts_gl_test {

using namespace gamefacadetest;

inline std::string samplePath(const std::string &name) {
    return Platform::ResourceFolder() + "/sample/sample_data/" + name + ".tpe";
}

inline int noon() { return 12; }

class SampleLayoutTest : public GameFacadeTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        std::srand(1);
        GameAppTextureNode::setLocalHourFunction(noon);
        // The current texture names are the process's: a layout that names
        // no sky keeps the one an earlier test chose. Start from a fresh
        // process's names, as the sample tool did.
        GameAppTextureNode::clearCurrentTextureNames();
        // So is the document with its night flag, which a file with light
        // values leaves as the previous layout set it.
        document()->setNight(false);
    }
    // The renderer started and the sample opened in play mode.
    void openSampleInPlay(const std::string &name) {
        startRenderer();
        ASSERT_TRUE(GameAppIF::appSetEditMode(false, false));
        ASSERT_TRUE(GameAppIF::appOpenDocument(samplePath(name).c_str(), false));
        settle();
    }
    void TearDown() override {
        if (world() != nullptr) {
            GameAppIF::WorldLock lock;
            world()->deleteAllNodes();
        }
        GLES2Node::setCameraTargetNode(nullptr);
        GameAppTextureNode::setLocalHourFunction(nullptr);
        GameFacadeTest::TearDown();
    }
};

} // namespace sample_layouts_gl_test
