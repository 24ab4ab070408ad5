// Links to an object that may die first must not take a new object made at
// the same address for the old one.
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2NodeLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace {

struct LinkCase {
    const char *name;
    // Links to the node; returns a probe telling whether the link still
    // yields a node, and a clean-up.
    std::function<std::function<bool()>(GLES2Node *)> link;
};

} // namespace

TEST(GLES2StaleLinkTest, NewNodeAtFreedAddressIsNotTheLinkedOne) {
    GLES2LightNode light;
    GLES2NodeLink nodeLink;
    const LinkCase cases[] = {
        {"camera target",
         [](GLES2Node *node) {
             GLES2Node::setCameraTargetNode(node);
             return [] { return GLES2Node::getCameraTargetNode() != nullptr; };
         }},
        {"light node",
         [&light](GLES2Node *node) {
             light.setNode(node);
             return [&light] { return light.getNode() != nullptr; };
         }},
        {"link owner",
         [&nodeLink](GLES2Node *node) {
             nodeLink.setOwner(node);
             return [&nodeLink] { return nodeLink.getLinkedOwnerOf() != nullptr; };
         }},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        alignas(GLES2Node) unsigned char storage[sizeof(GLES2Node)];
        auto *first = new (storage) GLES2Node();
        std::function<bool()> yields = c.link(first);
        EXPECT_TRUE(yields());
        first->~GLES2Node();
        auto *second = new (storage) GLES2Node();
        ASSERT_EQ(static_cast<void *>(second), static_cast<void *>(first));
        EXPECT_FALSE(yields());
        second->~GLES2Node();
    }
    GLES2Node::setCameraTargetNode(nullptr);
}
