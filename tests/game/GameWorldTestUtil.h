// Shared pieces of the game-world and layout tests: a GL fixture with a
// renderer (physics flag on) and the GL version put back after each test, a
// block that records its contacts, and a section family that records its
// calls and writes a fixed body.
#pragma once

#include "game/world/GameAppBPWorld.h"
#include "game/document/GameAppDocument.h"

#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2Capability.h"
#include "geometry/CGLESGeometry.h"
#include "physics/BPBlock.h"
#include "platform/Platform.h"
#include "render/GLES2Renderer.h"
#include "support/GLTestFixture.h"
#include "game/FreshGameValues.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class GameWorldGLTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        _savedVersion = GLES2Capability::GetString(GL_VERSION);
        _renderer = std::make_unique<GLES2Renderer>();
        _renderer->setRenderFlag(GLES2RenderFlag::kPhysics, true);
    }
    void TearDown() override {
        _renderer.reset();
        GLES2Capability::SetString(GL_VERSION, _savedVersion.c_str());
        Platform::ResetMediaTime();
        CGLESGeometry::destroyAllGeometry();
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
        GLTest::TearDown();
    }

    // The GL 2 paths, through the capability cache.
    static void pretendGL2() { GLES2Capability::SetString(GL_VERSION, "2.1"); }

    void run(GameAppBPWorld *world, int frames, float step = 1.0f / 60.0f) {
        for (int i = 0; i < frames; i++) {
            world->update(_renderer.get(), step);
        }
    }

    std::unique_ptr<GLES2Renderer> _renderer;
    std::string _savedVersion;
    FreshGameValues _freshValues;
};

inline BPBlock *makeTestBlock(GLKVector3 position, float mass = 1.0f) {
    return new BPBlock(0, position, GLKVector3Make(1, 1, 1), GLKVector3Make(1, 0, 0), mass, GLKVector2Make(0, 0));
}

// Appends a section of a fixed size whose bytes name the family (or the
// bytes it read last), and notes every call (writer and reader) in a shared
// journal.
struct RecordingFamily {
    std::string name;
    size_t size = 0;
    std::vector<std::string> *journal = nullptr;
    std::vector<std::string> readBodies;

    std::string body() const {
        std::string out;
        for (size_t i = 0; i < size; i++) {
            out += name.empty() ? '?' : name[i % name.size()];
        }
        return out;
    }
    GameAppDocument::SectionFamily family() {
        GameAppDocument::SectionFamily f;
        f.writer = [this](GameAppBPWorld *, std::string &out) {
            journal->push_back("write " + name);
            // What it read last, else its own body: a reopened layout writes
            // back what it was given.
            std::string bytes = readBodies.empty() ? body() : readBodies.back();
            out += bytes;
            return !bytes.empty();
        };
        f.reader = [this](GameAppBPWorld *, const uint8_t *data, int64_t length) {
            journal->push_back("read " + name);
            readBodies.emplace_back(reinterpret_cast<const char *>(data), (size_t)length);
            return true;
        };
        return f;
    }
};

// A big-endian byte builder for hand-made layout files.
class LayoutBytes {
public:
    LayoutBytes &word(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            _bytes += (char)(uint8_t)(value >> shift);
        }
        return *this;
    }
    LayoutBytes &real(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return word(bits);
    }
    LayoutBytes &tag(const char *four) {
        _bytes.append(four, 4);
        return *this;
    }
    LayoutBytes &zeros(size_t count) {
        _bytes.append(count, '\0');
        return *this;
    }
    LayoutBytes &raw(const std::string &bytes) {
        _bytes += bytes;
        return *this;
    }
    const std::string &str() const { return _bytes; }
    size_t size() const { return _bytes.size(); }

    // Overwrites a word in place.
    static void setWord(std::string &bytes, size_t offset, uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes[offset + i] = (char)(uint8_t)(value >> (24 - 8 * i));
        }
    }
    static uint32_t getWord(const std::string &bytes, size_t offset) {
        uint32_t value = 0;
        for (int i = 0; i < 4; i++) {
            value = (value << 8) | (uint8_t)bytes[offset + i];
        }
        return value;
    }

private:
    std::string _bytes;
};
