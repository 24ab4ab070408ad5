/*
 * Uploads, draws, copies and picks vertex buffers on a live GL context and checks the outcome
 * through pixels read back, kept vertex memory and GL queries. A test opens a named range, sets
 * the normal and texture coordinate that the following vertices take on, adds vertices, closes the
 * range and asks the manager for the upload. The fixture's program turns those attributes into
 * colour, so one pixel tells which vertices were drawn and with what data. Buffers live in a
 * process-wide registry where a name in use gives back the existing buffer, so TearDown and the
 * loops that reuse a name release them.
 */
#include "support/GLTestFixture.h"
#include "support/GLTestProgram.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESSphere.h"
#include "support/LogCapture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Vertex = CGLESVertexBuffer::Vertex;

// A 4x4 colour target and a program that shows the vertex attributes as colour:
// red = u, green = v, blue = normal z.
class VertexBufferGLTest : public GLTest {
protected:
    // A failed ASSERT here ends SetUp and keeps the test body from running, but TearDown still
    // runs. It can then meet a null target or program 0: resetting an empty pointer does nothing,
    // and glDeleteProgram ignores 0.
    void SetUp() override {
        GLTest::SetUp();
        _target = std::make_unique<GLTestTarget>(4, 4);
        ASSERT_TRUE(_target->isComplete());
        // The shader inputs are tied to locations 0, 1 and 2, which must match the attribute slots
        // the buffers' vertex arrays fill. The tangent is not read, so no picture depends on it.
        // Positions pass through unchanged, so vertex coordinates are screen coordinates from -1
        // to 1.
        _program = BuildTestProgram("#version 150\n"
                                    "in vec3 a_position; in vec3 a_normal; in vec2 a_texcoord;\n"
                                    "out vec3 v_colour;\n"
                                    "void main() { v_colour = vec3(a_texcoord, a_normal.z);\n"
                                    "  gl_Position = vec4(a_position, 1.0); }\n",
                                    "#version 150\n"
                                    "in vec3 v_colour; out vec4 o;\n"
                                    "void main() { o = vec4(v_colour, 1.0); }\n",
                                    {{0, "a_position"}, {1, "a_normal"}, {2, "a_texcoord"}});
        GLint linked = 0;
        glGetProgramiv(_program, GL_LINK_STATUS, &linked);
        ASSERT_TRUE(linked);
        glUseProgram(_program);
    }

    // The order matters: buffers, program and target own GL objects and have to go before the base
    // class ends its GL set-up. The target is reset by hand because the member would otherwise be
    // destroyed with the fixture, after TearDown.
    void TearDown() override {
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
        glUseProgram(0);
        glDeleteProgram(_program);
        _target.reset();
        GLTest::TearDown();
    }

    // Pixels that no draw touches read back as 0, 0, 0, which is what the expectations use for
    // "nothing drawn here".
    static void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Two triangles covering [x0, x1] x [-1, 1] of the screen, facing +z.
    static void addScreenQuad(CGLESVertexBuffer *b, float x0, float x1, float z) {
        // The vertices take the normal and texture coordinate set last on the buffer, so callers
        // set those first, and a range must be open or the vertices are dropped. Both triangles
        // run counter-clockwise. The diagonal's two ends appear in both, so the six vertices have
        // four distinct corners, which gives the welding something to join.
        b->addVertex(x0, 1, z);
        b->addVertex(x0, -1, z);
        b->addVertex(x1, 1, z);
        b->addVertex(x1, 1, z);
        b->addVertex(x0, -1, z);
        b->addVertex(x1, -1, z);
    }

    std::unique_ptr<GLTestTarget> _target;
    GLuint _program = 0;
};

} // namespace

TEST_F(VertexBufferGLTest, UploadKeepsMemoryWithTangentsBoundsAndRanges) {
    // The third argument asks the buffer to keep its vertex memory after the upload; the reads of
    // memory, single vertices and triangles below need it. The last argument, 0, makes the buffer
    // static.
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("upload", 274, true, 0);
    ASSERT_TRUE(b->beginRange("tri", GL_TRIANGLES));
    b->setNormal(0, 0, 1);
    b->setTexCoord(0, 0);
    b->addVertex(-1, -2, 0);
    b->setTexCoord(1, 0);
    b->addVertex(3, -2, 0);
    b->setTexCoord(0, 1);
    b->addVertex(-1, 2, 4);
    b->endRange();
    ASSERT_TRUE(b->beginRange("line", GL_LINES));
    b->addVertex(0, 0, 0);
    b->addVertex(1, 1, 1);
    // still open: no upload
    EXPECT_TRUE(CGLESVertexBufferManager::SetupVertexBuffer("upload"));
    // SetupVertexBuffer answered true although nothing was uploaded: its result says that the name
    // is known, not that the GL objects exist. Callers have to ask isValidVBO for that.
    EXPECT_FALSE(b->isValidVBO());
    b->endRange();
    EXPECT_TRUE(CGLESVertexBufferManager::SetupVertexBuffer("upload"));
    ASSERT_TRUE(b->isValidVBO());
    EXPECT_TRUE(CGLESVertexBufferManager::IsValidVertexBuffer(b));
    // The upload empties the fill list, yet the vertex count stays at 3 + 2 = 5. After an upload
    // the vertices are to be read from the kept memory, not from the list.
    EXPECT_TRUE(b->getVertexList().empty());
    EXPECT_EQ(b->getVertexCount(), 5);

    int64_t count = 0;
    uint64_t bytes = 0;
    auto *mem = static_cast<Vertex *>(b->getVertexBufferMem(&count, &bytes));
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(bytes, 5u * 44u);
    // The edge (A, B) keeps v, u grows from A to B: tangent +x.
    EXPECT_FLOAT_EQ(mem[2].tangent[0], 1.0f);
    EXPECT_FLOAT_EQ(mem[2].tangent[1], 0.0f);
    // Vertex 4 belongs to the line range. Line vertices get the tangent (1, 0, 0) without any edge
    // or texture coordinate being compared.
    EXPECT_FLOAT_EQ(mem[4].tangent[0], 1.0f);

    GLKVector3 min, max, centre;
    float radius = 0;
    // The box spans all ranges together: x from -1 to 3, y from -2 to 2, z from 0 to 4. Its middle
    // is (1, 0, 2) and its half sizes are 2, 2 and 2, hence a sphere radius of sqrt(12), about
    // 3.46.
    b->getBoundingBox(&min, &max);
    b->getBoundingSphere(&centre, &radius);
    EXPECT_FLOAT_EQ(min.x, -1);
    EXPECT_FLOAT_EQ(min.y, -2);
    EXPECT_FLOAT_EQ(max.x, 3);
    EXPECT_FLOAT_EQ(max.z, 4);
    EXPECT_FLOAT_EQ(centre.x, 1);
    EXPECT_FLOAT_EQ(centre.z, 2);
    EXPECT_FLOAT_EQ(radius, std::sqrt(4.0f + 4.0f + 4.0f)); // a corner of the box

    // Ranges in name order: "line" then "tri".
    int mode = -1;
    int64_t first = -1, n = -1;
    // Index 0 is "line" although it was filled second, so its first vertex is 3, right after the
    // three of "tri". An index is therefore no hint of where a range lies in the vertex memory.
    ASSERT_TRUE(b->getRangeInfoAt(0, &mode, &first, &n));
    EXPECT_EQ(mode, GL_LINES);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(b->getRangeInfo("tri", &mode, &first, &n));
    EXPECT_EQ(mode, GL_TRIANGLES);
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(b->getRangeInfo("none", &mode, &first, &n));

    Vertex v;
    // With five vertices the valid indices are 0 to 4. Index 4 is the second line vertex (1, 1,
    // 1), and both neighbours of the valid span are refused.
    ASSERT_TRUE(b->getVertexBufferData(4, &v));
    EXPECT_EQ(v.position[0], 1.0f);
    EXPECT_FALSE(b->getVertexBufferData(5, &v));
    EXPECT_FALSE(b->getVertexBufferData(-1, &v));

    std::vector<GLKVector3> triangles;
    // Three corners come back from five vertices, since the line range adds nothing. Index 1 is
    // the second vertex of "tri", at x = 3.
    b->collectTriangles(&triangles);
    ASSERT_EQ(triangles.size(), 3u);
    EXPECT_EQ(triangles[1].x, 3.0f);

    // A buffer without kept memory drops it after the upload.
    CGLESVertexBuffer *dropped = CGLESVertexBufferManager::CreateVertexBuffer("dropped", 274, false, 0);
    dropped->beginRange("01", GL_POINTS);
    dropped->addVertex(1, 1, 1);
    dropped->endRange();
    CGLESVertexBufferManager::GenerateVBO(dropped);
    EXPECT_TRUE(dropped->isValidVBO());
    EXPECT_EQ(dropped->getVertexBufferMem(&count, &bytes), nullptr);
    EXPECT_EQ(count, 0);
    // ... and cannot be rebuilt once its GL objects are gone.
    dropped->deleteVBO();
    EXPECT_FALSE(dropped->isValidVBO());
    EXPECT_FALSE(dropped->generateVBOFromVertexBufferMem());
    // One with kept memory can.
    b->deleteVBO();
    EXPECT_FALSE(b->isValidVBO());
    // The rebuild works from the kept memory alone, the fill list being long empty, and the ranges
    // outlive the deletion of the GL objects, so drawing by name works again without another fill.
    EXPECT_TRUE(b->generateVBOFromVertexBufferMem());
    EXPECT_TRUE(b->getRangeInfo("tri", &mode, &first, &n));
}

TEST_F(VertexBufferGLTest, RangesDrawWithTheirAttributes) {
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("draw", 274, false, 0);
    b->setNormal(0, 0, 1);
    b->setTexCoord(1, 0);
    ASSERT_TRUE(b->beginRange("left", GL_TRIANGLES));
    addScreenQuad(b, -1, 0, 0);
    b->endRange();
    // The normal z of 0 and the texture coordinate (0, 1) make the right half pure green, against
    // red plus blue on the left. The two ranges have no channel in common, so a pixel shows which
    // of them was drawn.
    b->setNormal(0, 0, 0);
    b->setTexCoord(0, 1);
    ASSERT_TRUE(b->beginRange("right", GL_TRIANGLES));
    addScreenQuad(b, 0, 1, 0);
    b->endRange();
    CGLESVertexBufferManager::GenerateVBO(b);
    ASSERT_TRUE(b->isValidVBO());

    struct Case {
        const char *what;
        std::function<void()> draw;
        uint8_t left[3], right[3];
    };
    // Every case starts from black and lists the colours expected at the left and right edge.
    // Index 1 is "right", as "left" sorts before it. Names are matched by substring: "ef" occurs
    // in "left", so excluding it leaves only the right half. An unknown or null name draws nothing
    // and raises no GL error.
    const Case cases[] = {
        {"range left", [&] { b->drawRange("left"); }, {255, 0, 255}, {0, 0, 0}},
        {"range at 1", [&] { b->drawRangeAt(1); }, {0, 0, 0}, {0, 255, 0}},
        {"containing empty", [&] { b->drawRangesContaining(""); }, {255, 0, 255}, {0, 255, 0}},
        {"excluding empty", [&] { b->drawRangesExcluding(""); }, {0, 0, 0}, {0, 0, 0}},
        {"excluding left", [&] { b->drawRangesExcluding("ef"); }, {0, 0, 0}, {0, 255, 0}},
        {"all", [&] { b->draw(GL_TRIANGLES); }, {255, 0, 255}, {0, 255, 0}},
        {"unknown range", [&] { b->drawRange("middle"); }, {0, 0, 0}, {0, 0, 0}},
        {"null range", [&] { b->drawRange(static_cast<const char *>(nullptr)); }, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        clear();
        c.draw();
        auto px = readPixels(0, 0, 4, 4);
        for (int i = 0; i < 3; i++) {
            // A pixel's bytes start at (row * 4 + column) * 4. Row 1 is read at columns 0 and 3,
            // whose centres lie at x = -0.75 and 0.75, well away from the seam between the ranges
            // at x = 0.
            EXPECT_EQ(px[(1 * 4 + 0) * 4 + i], c.left[i]) << c.what << " channel " << i;
            EXPECT_EQ(px[(1 * 4 + 3) * 4 + i], c.right[i]) << c.what << " channel " << i;
        }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(VertexBufferGLTest, ScaledCopyDoublesPositionsAndKeepsRanges) {
    CGLESVertexBuffer *src = CGLESVertexBufferManager::CreateVertexBuffer("src", 274, true, 0);
    src->beginRange("01", GL_TRIANGLES);
    src->setNormal(0, 1, 0);
    src->setTexCoord(0.5f, 0.25f);
    src->addVertex(1, 0, 0);
    src->addVertex(0, 2, 0);
    src->addVertex(0, 0, -3);
    src->endRange();
    CGLESVertexBufferManager::GenerateVBO(src);
    ASSERT_TRUE(src->isValidVBO());

    // The second argument is the modifiable flag and the third the factor for the positions. The
    // copy reads the source's kept memory, so the source has to be created with keeping on and
    // uploaded first. Neither copy is registered under a name, but both are live, so
    // ReleaseAllVertexBuffers in TearDown deletes them too.
    auto *copy = new CGLESVertexBuffer(src, 1, 2.0f);
    auto *second = new CGLESVertexBuffer(src, 0, 1.0f);
    std::smatch m1, m2;
    const std::regex pattern("copy_([0-9]+)_([0-9]+)_src");
    const std::string n1 = copy->getName(), n2 = second->getName();
    ASSERT_TRUE(std::regex_match(n1, m1, pattern)) << n1;
    ASSERT_TRUE(std::regex_match(n2, m2, pattern)) << n2;
    // The first number in a copy's name goes up by one with each copy made, so two copies of the
    // same source differ in name. The test compares the two numbers with each other because the
    // starting value depends on copies made earlier in the process.
    EXPECT_EQ(std::stol(m2[1]), std::stol(m1[1]) + 1);
    EXPECT_LT(std::stol(m1[2]), 1000);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(n1), nullptr); // not registered
    EXPECT_TRUE(copy->isKeepVertexBufferMem());
    EXPECT_TRUE(copy->isModifiable());
    EXPECT_FALSE(copy->isValidVBO()); // no GL objects yet

    int64_t count = 0;
    uint64_t bytes = 0;
    // The copy has its vertex memory before it has any GL objects. Only positions are scaled, for
    // example z = -3 to -6, while normal and texture coordinate stay as they were; the bounds have
    // to follow the scaled positions.
    auto *mem = static_cast<Vertex *>(copy->getVertexBufferMem(&count, &bytes));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(mem[0].position[0], 2.0f);
    EXPECT_EQ(mem[1].position[1], 4.0f);
    EXPECT_EQ(mem[2].position[2], -6.0f);
    EXPECT_EQ(mem[2].normal[1], 1.0f);
    EXPECT_EQ(mem[2].texcoord[0], 0.5f);
    GLKVector3 min, max;
    copy->getBoundingBox(&min, &max);
    EXPECT_EQ(min.z, -6.0f);
    EXPECT_EQ(max.y, 4.0f);
    CGLESVertexBuffer::Range r;
    ASSERT_TRUE(copy->getRange("01", &r));
    EXPECT_EQ(r.end, 3);

    EXPECT_EQ(copy->getContents(), 0u); // nothing uploaded
    // A copy starts from filled memory and an empty list, so it goes up through the call that
    // reads the memory, not through GenerateVBO.
    CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(copy);
    EXPECT_TRUE(copy->isValidVBO());
    CGLESVertexBufferManager::RegisterNameVertexBuffer(n1, copy);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(n1), copy);
    // Each upload of each buffer has a contents number of its own.
    const uint64_t uploaded = copy->getContents();
    EXPECT_NE(uploaded, 0u);
    EXPECT_NE(uploaded, src->getContents());
    EXPECT_NE(src->getContents(), 0u);

    // The copy's memory can be rewritten and sent again.
    mem[0].position[0] = 5.0f;
    // The write above went through the pointer fetched before the upload, so it counts on the
    // buffer holding on to the same block. The GL side sees a change in that block only after this
    // call, and the new contents number lets a holder of the old one notice it.
    EXPECT_TRUE(copy->updateVertexBufferMem());
    const uint64_t rewritten = copy->getContents();
    EXPECT_NE(rewritten, uploaded);
    EXPECT_FALSE(second->updateVertexBufferMem()); // static buffer
    // Starts as true so that the false below has to come from the call itself. The other thread
    // has no GL, so the update is refused there and the contents number stays as it was.
    bool fromOtherThread = true;
    std::thread([&] { fromOtherThread = copy->updateVertexBufferMem(); }).join();
    EXPECT_FALSE(fromOtherThread);
    EXPECT_EQ(copy->getContents(), rewritten);
}

TEST_F(VertexBufferGLTest, TransformedCopyRotatesScalesAndMoves) {
    CGLESVertexBuffer *src = CGLESVertexBufferManager::CreateVertexBuffer("part", 274, true, 0);
    src->beginRange("01", GL_POINTS);
    src->setNormal(0, 0, 2);
    src->setTexCoord(0.5f, 1.0f);
    src->addVertex(2, 1, 1);
    src->endRange();
    CGLESVertexBufferManager::GenerateVBO(src);

    CGLESVertexBuffer *dst = CGLESVertexBufferManager::CreateVertexBuffer("whole", 274, true, 0);
    // A quarter turn about +y takes +z to +x and +x to -z. Turning about y keeps the y values
    // readable in the expectations below.
    const GLKQuaternion quarterY = GLKQuaternionMakeWithAngleAndAxis(static_cast<float>(M_PI / 2), 0, 1, 0);
    // The arguments after the source are the pivot, the offset, the scale and the turn. Copied
    // vertices obey the same rule as added ones: without an open range they are dropped.
    dst->d3dCopyVertexBuffer(src, GLKVector3Make(1, 1, 1), GLKVector3Make(10, 0, 0), GLKVector3Make(2, 3, 4),
                             quarterY); // no range open: nothing kept
    EXPECT_TRUE(dst->getVertexList().empty());
    dst->beginRange("01", GL_POINTS);
    dst->d3dCopyVertexBuffer(src, GLKVector3Make(1, 1, 1), GLKVector3Make(10, 0, 0), GLKVector3Make(2, 3, 4), quarterY);
    dst->endRange();
    // The destination is never uploaded here, so its result is read straight from the fill list,
    // which an upload would empty.
    ASSERT_EQ(dst->getVertexList().size(), 1u);
    const Vertex &v = dst->getVertexList()[0];
    // (2,1,1) - pivot = (1,0,0); scaled (2,0,0); turned about +y: (0,0,-2); + pivot + offset.
    EXPECT_NEAR(v.position[0], 11.0f, 1e-5);
    EXPECT_NEAR(v.position[1], 1.0f, 1e-5);
    EXPECT_NEAR(v.position[2], -1.0f, 1e-5);
    EXPECT_NEAR(v.normal[0], 1.0f, 1e-5); // (0,0,1) turned and normalised
    EXPECT_NEAR(v.normal[2], 0.0f, 1e-5);
    EXPECT_EQ(v.texcoord[1], 1.0f);

    // This buffer was neither filled nor uploaded, so it has no vertex memory to copy from. The
    // call reports that in the log and returns.
    CGLESVertexBuffer *empty = CGLESVertexBufferManager::CreateVertexBuffer("empty", 274, false, 0);
    LogCapture::Start();
    dst->d3dCopyVertexBuffer(empty, GLKVector3Make(0, 0, 0), GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1),
                             GLKQuaternionIdentity);
    EXPECT_EQ(LogCapture::Stop(), "Error: CGLESVertexBuffer::d3dCopyVertexBuffer no srcVertexBufferMem\n");
}

TEST_F(VertexBufferGLTest, RayPickFindsTheNearestFrontFace) {
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("pick", 274, true, 0);
    // Range "a" at z = 0 and range "b" at z = 1, both facing +z.
    b->beginRange("a", GL_TRIANGLES);
    b->addVertex(0, 0, 0);
    b->addVertex(1, 0, 0);
    b->addVertex(0, 1, 0);
    b->endRange();
    b->beginRange("b", GL_TRIANGLES);
    b->addVertex(0, 0, 1);
    b->addVertex(1, 0, 1);
    b->addVertex(0, 1, 1);
    b->endRange();
    b->beginRange("c", GL_LINES); // never picked
    b->addVertex(0.2f, 0.2f, 3);
    b->addVertex(0.3f, 0.2f, 3);
    b->endRange();
    CGLESVertexBufferManager::GenerateVBO(b);

    GLKVector3 hit;
    float distance = 0;
    const GLKMatrix4 identity = GLKMatrix4Identity;
    // The ray runs down z from 5 to -5 at (0.2, 0.2), inside both triangles as 0.2 + 0.2 < 1. It
    // meets "b" at distance 5 - 1 = 4 and "a" at 5. The lines at z = 3 would give 2 if line ranges
    // were tested.
    ASSERT_TRUE(
        b->intersectRay(identity, &hit, &distance, GLKVector3Make(0.2f, 0.2f, 5), GLKVector3Make(0.2f, 0.2f, -5)));
    EXPECT_NEAR(hit.z, 1.0f, 1e-5); // range "b" is nearer although "a" comes first
    EXPECT_NEAR(distance, 4.0f, 1e-5);
    // From behind only back faces are met.
    EXPECT_FALSE(
        b->intersectRay(identity, &hit, &distance, GLKVector3Make(0.2f, 0.2f, -5), GLKVector3Make(0.2f, 0.2f, 5)));
    EXPECT_FALSE(
        b->intersectRay(identity, nullptr, nullptr, GLKVector3Make(0.9f, 0.9f, 5), GLKVector3Make(0.9f, 0.9f, -5)));

    // Scaled up ten times, a point well outside the unscaled bounding sphere
    // still picks the face.
    const GLKMatrix4 scaled = GLKMatrix4MakeScale(10, 10, 10);
    // In the buffer's own space the ray passes at (0.2, 0.2), since 2 / 10 = 0.2, and meets the
    // plane z = 1, which is z = 10 after scaling. The unscaled sphere has a radius of about 1.66
    // around (0.5, 0.5, 1.5), so comparing it with the unscaled ray would reject this hit.
    ASSERT_TRUE(b->intersectRay(scaled, &hit, &distance, GLKVector3Make(2, 2, 50), GLKVector3Make(2, 2, -50)));
    EXPECT_NEAR(hit.z, 10.0f, 1e-4);
    EXPECT_NEAR(hit.x, 2.0f, 1e-4);

    // Without kept memory nothing can be picked.
    CGLESVertexBuffer *bare = CGLESVertexBufferManager::CreateVertexBuffer("bare", 274, false, 0);
    bare->beginRange("a", GL_TRIANGLES);
    bare->addVertex(0, 0, 0);
    bare->addVertex(1, 0, 0);
    bare->addVertex(0, 1, 0);
    bare->endRange();
    CGLESVertexBufferManager::GenerateVBO(bare);
    EXPECT_FALSE(
        bare->intersectRay(identity, &hit, &distance, GLKVector3Make(0.2f, 0.2f, 5), GLKVector3Make(0.2f, 0.2f, -5)));
}

// A model read while no thread holds GL fills its buffer there; the upload
// asked for then waits, and the drawing thread's first upload sends the list.
TEST_F(VertexBufferGLTest, ListFilledWithoutGLGoesUpWithTheFirstUploadFromMemory) {
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("filled_elsewhere", 274, true, 0);
    // The new thread has no GL context, so GenerateVBO leaves the list in place. The join comes
    // before the buffer is touched again, so the two threads never use it at the same time.
    std::thread([b] {
        b->beginRange("tri", GL_TRIANGLES);
        b->addVertex(-1, -1, 0);
        b->addVertex(1, -1, 0);
        b->addVertex(0, 1, 0);
        b->endRange();
        CGLESVertexBufferManager::GenerateVBO(b);
    }).join();
    ASSERT_FALSE(b->isValidVBO());
    // The buffer has no vertex memory yet, only the waiting list. The call sends that list all the
    // same and leaves the kept memory behind, as a normal upload would.
    CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(b);
    EXPECT_TRUE(b->isValidVBO());
    int64_t count = 0;
    uint64_t bytes = 0;
    EXPECT_NE(b->getVertexBufferMem(&count, &bytes), nullptr);
    EXPECT_EQ(count, 3);
}

TEST_F(VertexBufferGLTest, PurgeDeletesTheGLObjects) {
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("gone", 274, false, 0);
    b->beginRange("01", GL_POINTS);
    b->addVertex(0, 0, 0);
    b->endRange();
    CGLESVertexBufferManager::GenerateVBO(b);
    // The GL names are copied out first because the purge deletes the buffer object they would be
    // read from. Releasing by name only queues the buffer; the purge, run on the thread that has
    // GL, deletes it together with its vertex array and vertex buffer.
    const GLuint vao = b->getVertexArrayObject(), vbo = b->getVertexBufferObject();
    ASSERT_TRUE(glIsVertexArray(vao));
    CGLESVertexBufferManager::ReleaseVertexBuffer("gone");
    EXPECT_TRUE(glIsBuffer(vbo)); // deferred
    EXPECT_TRUE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());
    EXPECT_FALSE(glIsVertexArray(vao));
    EXPECT_FALSE(glIsBuffer(vbo));
}

namespace {

// A grid of columns x rows corners over the screen, each cell two triangles,
// the texture coordinate and normal z running over it: a corner is shared by
// up to six triangles. The rows below splitRow go into range "low", the rest
// into "high".
void addScreenGrid(CGLESVertexBuffer *b, int columns, int rows, int splitRow) {
    // All attributes are computed from the grid position alone, so the same corner gets the same
    // bits in every triangle that uses it, and welding can join them. There must be at least two
    // columns and two rows, or the divisions are by zero.
    auto corner = [&](int i, int j) {
        const float u = static_cast<float>(i) / static_cast<float>(columns - 1);
        const float v = static_cast<float>(j) / static_cast<float>(rows - 1);
        b->setTexCoord(u, v);
        b->setNormal(0, 0, u * v);
        b->addVertex(u * 2 - 1, v * 2 - 1, 0);
    };
    // Part 0 covers the cell rows from 0 up to splitRow, part 1 those from splitRow to rows - 2.
    // With 4 rows of corners split at 2, "low" has cell rows 0 and 1 and "high" has row 2. The
    // corners along the split occur in both ranges but are welded once.
    for (int part = 0; part < 2; part++) {
        b->beginRange(part == 0 ? "low" : "high", GL_TRIANGLES);
        for (int j = part == 0 ? 0 : splitRow; j < (part == 0 ? splitRow : rows - 1); j++) {
            for (int i = 0; i + 1 < columns; i++) {
                corner(i, j);
                corner(i + 1, j);
                corner(i, j + 1);
                corner(i, j + 1);
                corner(i + 1, j);
                corner(i + 1, j + 1);
            }
        }
        b->endRange();
    }
}

} // namespace

TEST_F(VertexBufferGLTest, WeldedBuffersDrawTheSamePictureAsTheirVertices) {
    GLTestTarget target(64, 64);
    ASSERT_TRUE(target.isComplete());
    struct Case {
        const char *name;
        std::function<void(CGLESVertexBuffer *)> fill;
        GLenum elementType;
        int64_t corners;
    };
    // The corner counts are columns times rows: 5 * 4 = 20, 256 * 255 = 65280 and 256 * 256 =
    // 65536. The last two lie on either side of the change from 16-bit to 32-bit indices. The
    // ball's 0 means that its count is not checked.
    const Case cases[] = {
        {"small grid", [](CGLESVertexBuffer *b) { addScreenGrid(b, 5, 4, 2); }, GL_UNSIGNED_SHORT, 20},
        {"65280 corners", [](CGLESVertexBuffer *b) { addScreenGrid(b, 256, 255, 100); }, GL_UNSIGNED_SHORT, 65280},
        {"65536 corners", [](CGLESVertexBuffer *b) { addScreenGrid(b, 256, 256, 100); }, GL_UNSIGNED_INT, 65536},
        {"ball",
         [](CGLESVertexBuffer *b) {
             b->beginRange("low", GL_TRIANGLES);
             CGLESSphere::addSphereVertices(b, 12, true, 0.0f, GLKVector3Make(1.8f, 1.8f, 1.8f),
                                            GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, GLKVector2Make(1, 1));
             b->endRange();
             b->beginRange("high", GL_TRIANGLES);
             CGLESSphere::addSphereVertices(b, 36, false, 0.0f, GLKVector3Make(1.6f, 1.6f, 1.6f),
                                            GLKVector3Make(0.1f, 0, 0), GLKQuaternionIdentity, GLKVector2Make(1, 1));
             b->endRange();
         },
         GL_UNSIGNED_SHORT, 0},
    };
    for (const Case &c : cases) {
        // The same vertices twice: a buffer rewritten in place is drawn as it is.
        CGLESVertexBuffer *welded = CGLESVertexBufferManager::CreateVertexBuffer("welded", 274, false, 0);
        // The last argument makes this one modifiable. Such a buffer gets no element buffer and
        // uploads every vertex as filled, since its vertices may be rewritten one by one later. It
        // serves as the reference picture for the welded one.
        CGLESVertexBuffer *plain = CGLESVertexBufferManager::CreateVertexBuffer("plain", 274, false, 1);
        c.fill(welded);
        c.fill(plain);
        CGLESVertexBufferManager::GenerateVBO(welded);
        CGLESVertexBufferManager::GenerateVBO(plain);
        EXPECT_EQ(welded->getElementType(), c.elementType) << c.name;
        if (c.corners > 0) {
            EXPECT_EQ(welded->getUploadedVertexCount(), c.corners) << c.name;
        }
        EXPECT_EQ(plain->getElementBufferObject(), 0u) << c.name;
        EXPECT_EQ(plain->getUploadedVertexCount(), plain->getVertexCount()) << c.name;
        const std::pair<const char *, std::function<void(CGLESVertexBuffer *)>> draws[] = {
            {"all", [](CGLESVertexBuffer *b) { b->draw(GL_TRIANGLES); }},
            {"range high", [](CGLESVertexBuffer *b) { b->drawRange("high"); }},
            {"outlines of high", [](CGLESVertexBuffer *b) { b->drawRangeWireframe("high"); }},
        };
        for (const auto &draw : draws) {
            std::vector<uint8_t> pictures[2];
            CGLESVertexBuffer *buffers[2] = {welded, plain};
            for (int k = 0; k < 2; k++) {
                // The fixture's own 4x4 target was set up earlier, so the 64x64 one is bound
                // before each draw; the read-back below needs its full size.
                target.bind();
                clear();
                draw.second(buffers[k]);
                pictures[k] = readPixels(0, 0, 64, 64);
            }
            // The pictures must agree byte for byte. Drawing by range and as outlines as well
            // checks that range starts, counted in filled vertices, still pick the right triangles
            // once the drawing goes through indices.
            EXPECT_TRUE(pictures[0] == pictures[1]) << c.name << ", " << draw.first;
        }
        // The next case asks for "welded" and "plain" again. If they were still registered, it
        // would get these buffers back and add its vertices to them.
        CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Runs of a buffer drawn in one call draw what the runs drawn one by one
// draw, welded or not, and nothing between them.
TEST_F(VertexBufferGLTest, RunsDrawnTogetherDrawEachRunAndNothingElse) {
    for (int modifiable : {0, 1}) {
        SCOPED_TRACE(modifiable != 0 ? "plain" : "welded");
        CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("runs", 274, false, modifiable);
        b->setNormal(0, 0, 1);
        b->setTexCoord(1, 1);
        ASSERT_TRUE(b->beginRange("columns", GL_TRIANGLES));
        // Each quad is half a unit wide, one pixel column of the 4x4 target, and takes six
        // vertices: column k holds the vertices from 6k to 6k + 5.
        for (int column = 0; column < 4; column++) {
            addScreenQuad(b, -1.0f + 0.5f * (float)column, -0.5f + 0.5f * (float)column, 0);
        }
        b->endRange();
        CGLESVertexBufferManager::GenerateVBO(b);
        ASSERT_TRUE(b->isValidVBO());
        // The first and the last two columns of pixels, not the second.
        const GLint firsts[2] = {0, 12};
        // Run 0 is vertices 0 to 5, column 0. Run 1 is vertices 12 to 23, columns 2 and 3.
        // Vertices 6 to 11, column 1, belong to no run and must stay black. Both numbers count
        // filled vertices, also when the buffer is welded.
        const GLsizei counts[2] = {6, 12};
        clear();
        b->drawVertexRuns(GL_TRIANGLES, firsts, counts, 2);
        const std::vector<uint8_t> together = readPixels(0, 0, 4, 4);
        clear();
        for (int i = 0; i < 2; i++) b->drawVertices(GL_TRIANGLES, firsts[i], counts[i]);
        EXPECT_TRUE(together == readPixels(0, 0, 4, 4));
        const uint8_t expected[4] = {255, 0, 255, 255};
        for (int x = 0; x < 4; x++) EXPECT_EQ(together[(1 * 4 + x) * 4], expected[x]) << "column " << x;
        // Releasing alone would not do: until the purge the name still gives back the old buffer,
        // and the second pass would test the welded one again instead of a modifiable one.
        CGLESVertexBufferManager::ReleaseVertexBuffer("runs");
        CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Inside a walk the array of the last draw stays bound for the next draw; a
// buffer made or deleted meanwhile must neither take that array's bindings nor
// leave the engine believing its array is still bound.
TEST_F(VertexBufferGLTest, DrawsInsideAWalkKeepTheirOwnVertexArrays) {
    GLES2 *gl = GLES2::getInstance();
    ASSERT_NE(gl, nullptr);
    // Every half has normal z 1, so blue shows that something was drawn, while red, taken from u,
    // tells whose vertices they were. Half "left" is red and blue, "right" is blue alone.
    auto makeHalf = [](const char *name, float x0, float x1, float u) {
        CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer(name, 274, false, 0);
        b->setNormal(0, 0, 1);
        b->setTexCoord(u, 0);
        b->beginRange("half", GL_TRIANGLES);
        addScreenQuad(b, x0, x1, 0);
        b->endRange();
        CGLESVertexBufferManager::GenerateVBO(b);
        return b;
    };
    CGLESVertexBuffer *left = makeHalf("walk left", -1, 0, 1);
    CGLESVertexBuffer *right = makeHalf("walk right", 0, 1, 0);
    ASSERT_TRUE(left->isValidVBO() && right->isValidVBO());

    struct Case {
        const char *name;
        std::function<void()> steps;
        uint8_t leftRed, leftBlue, rightBlue;
    };
    // "walk made" covers the whole screen but is never drawn, so a blue right edge there would
    // mean that its data had slipped into the left buffer's array. "walk gone" is drawn before it
    // is deleted: it paints both halves blue without red, and the draw of "right" after the purge
    // must bind an array of its own.
    const Case cases[] = {
        {"one buffer twice", [&] { left->draw(GL_TRIANGLES), left->draw(GL_TRIANGLES); }, 255, 255, 0},
        {"two buffers", [&] { left->draw(GL_TRIANGLES), right->draw(GL_TRIANGLES); }, 255, 255, 255},
        {"a buffer made between draws of another",
         [&] {
             left->draw(GL_TRIANGLES);
             makeHalf("walk made", -1, 1, 0);
             left->draw(GL_TRIANGLES);
         },
         255, 255, 0},
        {"runs of one buffer drawn between draws of another",
         [&] {
             const GLint firsts[1] = {0};
             const GLsizei counts[1] = {6};
             left->draw(GL_TRIANGLES);
             right->drawVertexRuns(GL_TRIANGLES, firsts, counts, 1);
             left->draw(GL_TRIANGLES);
         },
         255, 255, 255},
        {"the bound buffer deleted, then another drawn",
         [&] {
             CGLESVertexBuffer *gone = makeHalf("walk gone", -1, 1, 0);
             gone->draw(GL_TRIANGLES);
             CGLESVertexBufferManager::ReleaseVertexBuffer("walk gone");
             CGLESVertexBufferManager::PurgeReleasedVertexBuffers();
             right->draw(GL_TRIANGLES);
         },
         0, 255, 255},
    };
    for (const Case &c : cases) {
        clear();
        {
            // The walk lasts as long as this object, so the inner braces matter: its end leaves no
            // vertex array bound, which is what the query below checks. Without them the query
            // would run inside the walk, where the last array is still bound.
            GLES2::DeferredUploads walk(gl);
            c.steps();
        }
        GLint bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(bound, 0) << c.name;
        const auto px = readPixels(0, 0, 4, 4);
        EXPECT_EQ(px[(1 * 4 + 0) * 4 + 0], c.leftRed) << c.name;
        EXPECT_EQ(px[(1 * 4 + 0) * 4 + 2], c.leftBlue) << c.name;
        EXPECT_EQ(px[(1 * 4 + 3) * 4 + 2], c.rightBlue) << c.name;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.name;
    }
}
