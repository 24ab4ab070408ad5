/*
 * Checks the registry of live objects, the shared counter for unique names, and the ownership of
 * materials, shaders, stencils and textures by the object base class. Objects are registered while
 * they exist and are looked up by address, with an id added where an address may have been reused.
 * Counting subclasses show when a part is deleted, either on replacement or together with its
 * owner. Two tests run a pair of threads against the shared state and join them before judging the
 * result.
 */
#include "scene/GLES2NodeMaterial.h"
#include "scene/GLES2NodeShader.h"
#include "scene/GLES2NodeStencil.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records whether the object was still live while its own destructor ran.
class ProbeObject : public GLES2Object {
public:
    // The default null is for tests that need only a plain object and do not look at its
    // destruction.
    explicit ProbeObject(bool *liveInDestructor = nullptr) : _liveInDestructor(liveInDestructor) {}
    // Runs before the base class destructor, so the object must still be registered at this point.
    ~ProbeObject() override {
        if (_liveInDestructor != nullptr) {
            *_liveInDestructor = isLiveObject(this);
        }
    }

private:
    bool *_liveInDestructor;
};

// This class and the three after it add one to the caller's int on destruction, which shows when
// an object lets go of a part. The int must outlive the part.
class CountedMaterial : public GLES2NodeMaterial {
public:
    explicit CountedMaterial(int *deleted) : GLES2NodeMaterial(1, 1, 1, 1), _deleted(deleted) {}
    ~CountedMaterial() override { ++*_deleted; }

private:
    int *_deleted;
};

class CountedShader : public GLES2NodeShader {
public:
    explicit CountedShader(int *deleted) : GLES2NodeShader(GLES2ShaderId::kGouraud), _deleted(deleted) {}
    ~CountedShader() override { ++*_deleted; }

private:
    int *_deleted;
};

class CountedStencil : public GLES2NodeStencil {
public:
    explicit CountedStencil(int *deleted) : GLES2NodeStencil(0x0207, 1), _deleted(deleted) {}
    ~CountedStencil() override { ++*_deleted; }

private:
    int *_deleted;
};

class CountedTexture : public GLES2NodeTexture {
public:
    explicit CountedTexture(int *deleted) : GLES2NodeTexture("a.png", nullptr), _deleted(deleted) {}
    ~CountedTexture() override { ++*_deleted; }

private:
    int *_deleted;
};

// Reads the number after the last underscore: "A_12" gives 12, and "_14", made without a prefix,
// gives 14.
long counterOf(const std::string &name) { return std::strtol(name.substr(name.rfind('_') + 1).c_str(), nullptr, 10); }

} // namespace

TEST(GLES2ObjectTest, LivenessFollowsConstructionAndDeletion) {
    EXPECT_FALSE(GLES2Object::isLiveObject(nullptr));
    bool liveInDestructor = false;
    auto *object = new ProbeObject(&liveInDestructor);
    // Kept as a plain address because after the delete it may only be compared, not followed.
    const void *address = object;
    EXPECT_TRUE(GLES2Object::isLiveObject(address));
    EXPECT_TRUE(GLES2Object::isLiveObject(address, object->getObjectId()));
    delete object;
    EXPECT_TRUE(liveInDestructor);
    EXPECT_FALSE(GLES2Object::isLiveObject(address));
}

TEST(GLES2ObjectTest, NewObjectAtReusedAddressIsNotTheOldOne) {
    // Fixed storage guarantees that the second object gets the address of the first, which the
    // heap would not promise. Placement new needs the alignment.
    alignas(ProbeObject) unsigned char storage[sizeof(ProbeObject)];
    auto *first = new (storage) ProbeObject();
    const int64_t firstId = first->getObjectId();
    // The storage did not come from new, so the destructor is called directly. The id had to be
    // read before this.
    first->~ProbeObject();
    EXPECT_FALSE(GLES2Object::isLiveObject(storage));

    auto *second = new (storage) ProbeObject();
    ASSERT_EQ(static_cast<void *>(second), static_cast<void *>(first));
    // The address alone is live again, but a holder that remembered the old
    // object's identity sees that its object is gone.
    EXPECT_TRUE(GLES2Object::isLiveObject(storage));
    EXPECT_NE(second->getObjectId(), firstId);
    EXPECT_FALSE(GLES2Object::isLiveObject(storage, firstId));
    EXPECT_TRUE(GLES2Object::isLiveObject(storage, second->getObjectId()));
    // Without this call the registry would keep an entry for stack memory that is gone once the
    // test returns.
    second->~ProbeObject();
}

TEST(GLES2ObjectTest, UniqueNamesShareOneCounterAcrossPrefixes) {
    std::string a, b, none;
    GLES2Object::makeUniqueName("A", a);
    GLES2Object::makeUniqueName("B", b);
    GLES2Object::makeUniqueName(nullptr, none);
    ASSERT_EQ(a.rfind("A_", 0), 0u);
    ASSERT_EQ(b.rfind("B_", 0), 0u);
    ASSERT_EQ(none[0], '_');
    // Holds only while nothing else draws a name between the three calls above: if a gets 12, b
    // gets 13 and none gets 14.
    EXPECT_EQ(counterOf(b), counterOf(a) + 1);
    EXPECT_EQ(counterOf(none), counterOf(a) + 2);

    // A prefix longer than the formatting buffer is cut, never overrun.
    std::string longName;
    GLES2Object::makeUniqueName(std::string(5000, 'x').c_str(), longName);
    EXPECT_LT(longName.size(), 2048u);
}

TEST(GLES2ObjectTest, UniqueNamesStayUniqueAcrossThreads) {
    // Each thread fills its own vector, so the name counter is the only state they share and no
    // lock is needed here.
    std::vector<std::string> names[2];
    std::thread workers[2];
    for (int t = 0; t < 2; t++) {
        // The index is captured by value because the loop changes t while the thread may still be
        // running.
        workers[t] = std::thread([&names, t] {
            for (int i = 0; i < 500; i++) {
                std::string name;
                GLES2Object::makeUniqueName("T", name);
                names[t].push_back(name);
            }
        });
    }
    for (auto &worker : workers) {
        worker.join();
    }
    std::vector<std::string> all = names[0];
    all.insert(all.end(), names[1].begin(), names[1].end());
    // Sorting puts equal names side by side, so one pass over neighbours finds a duplicate within
    // a thread or between the two.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(GLES2ObjectTest, RegistryStaysConsistentUnderTwoThreads) {
    // Other objects may be alive in the process, so the count at the end is compared with this one
    // and not with zero.
    const size_t before = GLES2Object::getLiveObjectCount();
    std::atomic<int> wrong{0};
    // Run by both threads at once, 2000 rounds each. Failures go into an atomic that the test
    // thread checks after the join.
    auto churn = [&wrong] {
        for (int i = 0; i < 2000; i++) {
            auto *object = new ProbeObject();
            if (!GLES2Object::isLiveObject(object)) {
                wrong++;
            }
            delete object;
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(GLES2Object::getLiveObjectCount(), before);
}

TEST(GLES2ObjectTest, ObjectsOfTypeInAddressOrder) {
    std::vector<ProbeObject *> objects;
    for (int i = 0; i < 6; i++) {
        objects.push_back(new ProbeObject());
        // Indices 0, 2 and 4 get type 7771, hence the three objects expected below.
        objects.back()->setObjectType(i % 2 == 0 ? 7771 : 7772);
    }
    // Starts with a pointer that is no object. If the call appended instead of replacing the
    // contents, the size would be 4.
    std::vector<GLES2Object *> found{reinterpret_cast<GLES2Object *>(1)};
    ASSERT_TRUE(GLES2Object::getObjectsOfType(7771, found));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    for (GLES2Object *object : found) {
        EXPECT_EQ(object->getObjectType(), 7771);
    }
    for (ProbeObject *object : objects) {
        delete object;
    }
    // After the deletions found still holds three dangling pointers; a search without a match must
    // empty the list as well as return false.
    EXPECT_FALSE(GLES2Object::getObjectsOfType(7771, found));
    EXPECT_TRUE(found.empty());
}

TEST(GLES2ObjectTest, PartsAreOwnedAndReplacingTheSamePartKeepsIt) {
    int materials = 0, shaders = 0, stencils = 0, textures = 0;
    auto *object = new ProbeObject();

    auto *material = new CountedMaterial(&materials);
    object->setMaterial(material);
    // Setting the part already held must do nothing: deleting the old one first would leave the
    // object with a dangling pointer.
    object->setMaterial(material);
    EXPECT_EQ(materials, 0);
    EXPECT_EQ(object->getMaterial(), material);
    object->setMaterial(new CountedMaterial(&materials));
    EXPECT_EQ(materials, 1);

    auto *shader = new CountedShader(&shaders);
    object->setShader(shader);
    object->setShader(shader);
    EXPECT_EQ(shaders, 0);
    EXPECT_EQ(object->getShader(), shader);

    auto *stencil = new CountedStencil(&stencils);
    object->setStencil(stencil);
    object->setStencil(stencil);
    EXPECT_EQ(stencils, 0);

    auto *texture = new CountedTexture(&textures);
    object->setNodeTexture(texture);
    object->setNodeTexture(texture);
    EXPECT_EQ(textures, 0);

    delete object;
    // One material was deleted on replacement and the second goes with the object; the other parts
    // were never replaced, so each counts 1.
    EXPECT_EQ(materials, 2);
    EXPECT_EQ(shaders, 1);
    EXPECT_EQ(stencils, 1);
    EXPECT_EQ(textures, 1);
}

TEST(GLES2ObjectTest, ObjectDeletedBetweenBeginAndEndDrawFreesItsSavedMaterial) {
    // beginDraw keeps a copy of the GL state's material until endDraw; an
    // object deleted before endDraw must not leak it (the sanitizer build
    // reports the leak).
    auto *object = new ProbeObject();
    object->setMaterial(new GLES2NodeMaterial(0.5f, 0.5f, 0.5f, 1.0f));
    object->beginDraw();
    delete object;
}

TEST(GLES2ObjectTest, TextureNamesComeFromTheNodeTexture) {
    GLES2Object object;
    std::string name = "stale", second = "kept";
    EXPECT_FALSE(object.getTextureName(0, name, &second));
    EXPECT_TRUE(name.empty());

    object.setNodeTexture(new GLES2NodeTexture("textures/ground.png", "textures/detail.png"));
    EXPECT_TRUE(object.getTextureName(0, name, &second));
    EXPECT_EQ(name, "textures/ground.png");
    EXPECT_EQ(second, "textures/detail.png");
    // Set again because the successful call overwrote it. A failed lookup leaves the second name
    // as it was, although the first failure above cleared the main name.
    second = "kept";
    EXPECT_FALSE(object.getTextureName(1, name, &second));
    EXPECT_EQ(second, "kept");
}

TEST(GLES2ObjectTest, MaterialFromColour) {
    GLES2NodeMaterial material(0.5f, 0.25f, 1.0f, 0.8f);
    const GLES2MaterialParameters &record = material.getMaterialRecord();
    // The colour goes into the diffuse part only, alpha included; the other three parts stay zero
    // in all four components.
    const float diffuse[4] = {0.5f, 0.25f, 1.0f, 0.8f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(record._diffuse[i], diffuse[i]);
        EXPECT_EQ(record._emission[i], 0.0f);
        EXPECT_EQ(record._ambient[i], 0.0f);
        EXPECT_EQ(record._specular[i], 0.0f);
    }
    EXPECT_EQ(record._shininess, 64.0f);
}

TEST(GLES2ObjectTest, NodeTextureNameLists) {
    GLES2NodeTexture empty;
    // Setting a name replaces an existing entry and never adds one, so it fails on a texture
    // without names.
    EXPECT_FALSE(empty.setTextureName(0, "x"));
    EXPECT_TRUE(empty.getTextureNames().empty());
    EXPECT_EQ(empty.getTextureName(0), "");

    GLES2NodeTexture onlySecond("", "second.png");
    EXPECT_TRUE(onlySecond.getTextureNames().empty());
    ASSERT_EQ(onlySecond.getSecondTextureNames().size(), 1u);
    // The count is 1 although the first list is empty, so it is not simply the length of that
    // list.
    EXPECT_EQ(onlySecond.getTextureCount(), 1);

    GLES2NodeTexture named("textures/ground.png", nullptr);
    // The file name is what follows the last slash; a name without one comes back whole, as
    // "plain.png" shows below.
    EXPECT_EQ(named.getTextureFileName(0), "ground.png");
    EXPECT_EQ(named.getTextureFileName(1), "");
    EXPECT_TRUE(named.setTextureName(0, "plain.png"));
    EXPECT_EQ(named.getTextureFileName(0), "plain.png");
    // A negative index is refused, and so is index 0 of the second list, which has no entries
    // here.
    EXPECT_FALSE(named.setTextureName(-1, "x"));
    EXPECT_FALSE(named.setSecondTextureName(0, "x"));

    GLES2NodeTextureNames record;
    // A round trip through the plain record must give a texture with the same names and count.
    named.copyTextureNamesTo(record);
    GLES2NodeTexture copy(record);
    EXPECT_EQ(copy.getTextureNames(), named.getTextureNames());
    EXPECT_EQ(copy.getTextureCount(), 1);
}
