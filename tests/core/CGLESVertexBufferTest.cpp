/*
 * Checks the parts of the vertex buffer and its manager that work without GL: filling ranges,
 * tangents, welding, index types, and the registry with its release and purge. Vertices are
 * gathered in a list while a range is open, and the tangent and welding passes are run directly on
 * copies of that list or on hand-made vertices. Buffers built on the stack are live but not
 * registered under a name, while those from the manager are shared by name. Release only queues a
 * buffer; the purge, or a release of all with false, deletes it.
 */
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Vertex = CGLESVertexBuffer::Vertex;

// Every test leaves the process-wide registry empty.
class VertexBufferTest : public ::testing::Test {
protected:
    // ReleaseAllVertexBuffers(false) deletes every live buffer, including ones never registered.
    // Buffers on a test's stack are gone by the time TearDown runs, but calling it in a test body
    // while such a buffer exists would delete an object that was not made with new.
    void TearDown() override { CGLESVertexBufferManager::ReleaseAllVertexBuffers(false); }
};

// The texture coordinate is set before each vertex because addVertex stores whatever was set last.
// The caller must have a range open, or all three vertices are dropped.
void addTriangle(CGLESVertexBuffer &b, const float p[3][3], const float uv[3][2]) {
    for (int i = 0; i < 3; i++) {
        b.setTexCoord(uv[i][0], uv[i][1]);
        b.addVertex(p[i][0], p[i][1], p[i][2]);
    }
}

// Runs the tangent pass over a copy of the filled list, as the upload does.
std::vector<Vertex> withTangents(CGLESVertexBuffer &b) {
    std::vector<Vertex> mem = b.getVertexList();
    // The marker -7 is a value no unit tangent can have, so a vertex the pass skipped can be told
    // from one it wrote, even where it wrote 0.
    for (Vertex &v : mem) v.tangent[0] = v.tangent[1] = v.tangent[2] = -7.0f;
    // The pass takes the size in bytes, not in vertices, and finds the ranges in the buffer
    // itself. The copy therefore has to keep the order of the filled list.
    b.setupVertexTangent(mem.data(), mem.size() * sizeof(Vertex));
    return mem;
}

} // namespace

TEST_F(VertexBufferTest, FillKeepsNormalAndTexCoordAndDropsVerticesOutsideRanges) {
    CGLESVertexBuffer b("fill", 274, false, 0);
    b.addVertex(9, 9, 9); // no range open: dropped
    ASSERT_TRUE(b.beginRange("01", GL_TRIANGLES));
    // The refused call leaves "01" open, so the next three vertices still land there. That is why
    // "01" ends at 3 and is the only range counted at the end.
    EXPECT_FALSE(b.beginRange("02", GL_TRIANGLES)); // one range at a time
    b.setNormal(0, 0, 1);
    b.setTexCoord(0.25f, 0.75f);
    b.addVertex(1, 2, 3);
    b.addVertex(GLKVector3Make(4, 5, 6));
    b.setNormal(GLKVector3Make(0, 1, 0));
    b.setTexCoord(GLKVector2Make(1, 0));
    b.setColor(1, 0, 0, 1); // accepted, stored nowhere
    b.addVertex(7, 8, 9);
    b.endRange();
    b.addVertex(9, 9, 9);                       // closed again: dropped
    // A refused name opens nothing, even with another mode, so the vertex after it is dropped like
    // one added outside a range. A null name is refused in the same way.
    EXPECT_FALSE(b.beginRange("01", GL_LINES)); // name taken
    b.addVertex(9, 9, 9);
    EXPECT_FALSE(b.beginRange(static_cast<const char *>(nullptr), GL_LINES));

    const auto &list = b.getVertexList();
    ASSERT_EQ(list.size(), 3u);
    // Vertex 1 was added without setting anything after vertex 0 and still carries the same normal
    // and texture coordinate: both stay in force until they are set again. Vertex 2 shows the
    // change made between the two.
    EXPECT_EQ(list[1].position[0], 4.0f);
    EXPECT_EQ(list[1].normal[2], 1.0f);
    EXPECT_EQ(list[1].texcoord[0], 0.25f);
    EXPECT_EQ(list[1].texcoord[1], 0.75f);
    EXPECT_EQ(list[2].normal[1], 1.0f);
    EXPECT_EQ(list[2].normal[2], 0.0f);
    EXPECT_EQ(list[2].texcoord[0], 1.0f);
    for (const Vertex &v : list) EXPECT_EQ(v.tangent[0], 0.0f); // the fill never sets tangents

    CGLESVertexBuffer::Range r;
    ASSERT_TRUE(b.getRange("01", &r));
    EXPECT_EQ(r.mode, GL_TRIANGLES);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.end, 3);
    EXPECT_EQ(b.getRangeCount(), 1);
}

TEST_F(VertexBufferTest, RangesAreOrderedByNameNotByFillOrder) {
    CGLESVertexBuffer b("order", 274, false, 0);
    // The fill order gives "b" the vertex 0, "a" 1, "B" 2 and "aa" 3. Sorted by name, indices 0 to
    // 3 therefore start at 2, 1, 3 and 0, which is the expected table below.
    const char *names[] = {"b", "a", "B", "aa"};
    for (const char *name : names) {
        ASSERT_TRUE(b.beginRange(name, GL_POINTS));
        b.addVertex(0, 0, 0);
        b.endRange();
    }
    // Plain byte order: "B" < "a" < "aa" < "b".
    const struct {
        int index;
        int64_t start;
    } expected[] = {{0, 2}, {1, 1}, {2, 3}, {3, 0}};
    for (const auto &e : expected) {
        CGLESVertexBuffer::Range r;
        ASSERT_TRUE(b.getRangeAt(e.index, &r)) << e.index;
        EXPECT_EQ(r.start, e.start) << e.index;
        EXPECT_EQ(r.end, e.start + 1) << e.index;
    }
    // An index outside 0 to 3 is refused before the output pointer matters, so null can be passed
    // here.
    EXPECT_FALSE(b.getRangeAt(4, nullptr));
    EXPECT_FALSE(b.getRangeAt(-1, nullptr));
}

TEST_F(VertexBufferTest, PrimitiveCounts) {
    CGLESVertexBuffer b("count", 274, false, 0);
    // With 7 vertices, lines take pairs and leave one over (3), triangles take threes and leave
    // one over (2), a line strip gives 7 - 1 = 6, and triangle strips and fans give 7 - 2 = 5.
    // Line loops and modes it does not know count as 0.
    const struct {
        int mode;
        int64_t n, expected;
    } cases[] = {
        {GL_POINTS, 7, 7},    {GL_LINES, 7, 3},          {GL_LINE_LOOP, 7, 0},    {GL_LINE_STRIP, 7, 6},
        {GL_TRIANGLES, 7, 2}, {GL_TRIANGLE_STRIP, 7, 5}, {GL_TRIANGLE_FAN, 7, 5}, {99, 7, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(b.getPrimitiveCount(c.mode, c.n), c.expected) << c.mode;
}

TEST_F(VertexBufferTest, TriangleTangentFollowsTheEdgeOfLeastVChange) {
    struct Case {
        const char *what;
        float p[3][3];
        float uv[3][2];
        float tangent[3];
    };
    // The three edges are compared in the order A-B, B-C, C-A, and the one along which v changes
    // least gives the direction, so ties go to the earlier edge. In the first case u falls from A
    // (1) to B (0), so the tangent runs from B to A: (0, 0, 0) - (2, 0, 0), normalised to (-1, 0,
    // 0). The degenerate case has a flat v on B-C, yet two equal positions alone decide the
    // result.
    const Case cases[] = {
        // v equal on every edge: the first edge (A, B) wins, turned toward the larger u.
        {"flat v, A has larger u", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{1, 0}, {0, 0}, {0.5f, 0}}, {-1, 0, 0}},
        {"flat v, B has larger u", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0}, {1, 0}, {0.5f, 0}}, {1, 0, 0}},
        // Only (B, C) keeps v: B -> C when u grows from B to C.
        {"edge B-C", {{0, 0, 0}, {0, 0, 3}, {0, 3, 3}}, {{0, 1}, {0, 0}, {1, 0}}, {0, 1, 0}},
        // Only (C, A) keeps v, and u is equal: from C to A (edge order).
        {"edge C-A equal u", {{0, 0, 4}, {5, 0, 0}, {0, 0, 0}}, {{0, 0.5f}, {1, 0}, {0, 0.5f}}, {0, 0, 1}},
        // Two equal positions: (1, 0, 0) whatever the coordinates say.
        {"degenerate", {{1, 1, 1}, {1, 1, 1}, {0, 5, 0}}, {{0, 0}, {0, 1}, {1, 1}}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        CGLESVertexBuffer b("tangent", 274, false, 0);
        ASSERT_TRUE(b.beginRange("01", GL_TRIANGLES));
        addTriangle(b, c.p, c.uv);
        b.endRange();
        auto mem = withTangents(b);
        // All three corners of a triangle get the same tangent, so each vertex is held against the
        // one expected value. The tolerance allows for the rounding of the normalisation.
        for (const Vertex &v : mem) {
            EXPECT_NEAR(v.tangent[0], c.tangent[0], 1e-6) << c.what;
            EXPECT_NEAR(v.tangent[1], c.tangent[1], 1e-6) << c.what;
            EXPECT_NEAR(v.tangent[2], c.tangent[2], 1e-6) << c.what;
        }
    }
}

TEST_F(VertexBufferTest, LineRangesGetUnitXAndLoopsAndStripsAreReported) {
    CGLESVertexBuffer b("lines", 274, false, 0);
    const struct {
        const char *name;
        // The letter prefixes make the name order equal to the fill order, so range k holds the
        // vertices from 3k to 3k + 2, and the number in brackets in the log is the range's place
        // in that order.
        int mode;
    } ranges[] = {{"a_lines", GL_LINES},
                  {"b_loop", GL_LINE_LOOP},
                  {"c_strip", GL_LINE_STRIP},
                  {"d_points", GL_POINTS},
                  {"e_fan", GL_TRIANGLE_FAN}};
    for (const auto &r : ranges) {
        ASSERT_TRUE(b.beginRange(r.name, r.mode));
        b.addVertex(0, 0, 0);
        b.addVertex(1, 2, 3);
        b.addVertex(4, 5, 6);
        b.endRange();
    }
    LogCapture::Start();
    auto mem = withTangents(b);
    std::string err = LogCapture::Stop();
    // The log names the range by index and the mode by its GL value: GL_LINE_LOOP is 2 and
    // GL_TRIANGLE_FAN is 6.
    EXPECT_NE(err.find("==Error CGLESVertexBuffer::setupVertexTangent [1] glestype=2\n"), std::string::npos) << err;
    EXPECT_NE(err.find("==Error CGLESVertexBuffer::setupVertexTangent [4] glestype=6\n"), std::string::npos) << err;
    for (int i = 0; i < 15; i++) {
        // Vertices 3 to 5 are the loop and 12 to 14 the fan; both are reported and keep the
        // marker. Lines, line strips and points all get (1, 0, 0), including the third vertex of
        // the line range, which has no partner.
        const bool untouched = (i >= 3 && i < 6) || i >= 12;
        EXPECT_EQ(mem[i].tangent[0], untouched ? -7.0f : 1.0f) << i;
        EXPECT_EQ(mem[i].tangent[1], untouched ? -7.0f : 0.0f) << i;
    }
}

TEST_F(VertexBufferTest, TangentPassStaysInsideTheMemoryGiven) {
    CGLESVertexBuffer b("short", 274, false, 0);
    ASSERT_TRUE(b.beginRange("01", GL_LINES));
    for (int i = 0; i < 4; i++) b.addVertex(0, 0, 0);
    b.endRange();
    std::vector<Vertex> mem = b.getVertexList();
    mem[2].tangent[0] = -7.0f;
    // The range has four vertices, but the size given covers two, 88 bytes. The pass must stop at
    // the smaller of the two: vertex 1 is written and vertex 2, the first one past the end, keeps
    // its marker.
    b.setupVertexTangent(mem.data(), 2 * sizeof(Vertex)); // shorter than the range says
    EXPECT_EQ(mem[1].tangent[0], 1.0f);
    EXPECT_EQ(mem[2].tangent[0], -7.0f);
    b.setupVertexTangent(nullptr, 100); // nothing to do
}

TEST_F(VertexBufferTest, WeldingSharesEqualVerticesAndKeepsTheFirstTangent) {
    CGLESVertexBuffer b("weld", 274, false, 0);
    // Vertex v{} zeroes the fields not set here, so two vertices made from the same numbers are
    // equal in every field that welding compares. The tangent differs on purpose, numbering the
    // inputs from 1 to 8.
    auto make = [](float x, float y, float nz, float u, float tangentX) {
        Vertex v{};
        v.position[0] = x;
        v.position[1] = y;
        v.normal[2] = nz;
        v.texcoord[0] = u;
        v.tangent[0] = tangentX;
        return v;
    };
    // A quad as two triangles (six vertices, four corners), plus the same
    // corner with another normal and one differing only in the seventh decimal.
    std::vector<Vertex> in = {
        make(0, 0, 1, 0, 1), make(1, 0, 1, 1, 2), make(0, 1, 1, 0, 3),  make(0, 1, 1, 0, 4),
        make(1, 0, 1, 1, 5), make(1, 1, 1, 1, 6), make(0, 0, -1, 0, 7), make(0.0000001f, 0, 1, 0, 8),
    };
    int64_t weldedCount = -1, indexCount = -1;
    Vertex *welded = nullptr;
    uint32_t *indices = nullptr;
    uint64_t weldedBytes = 0, indexBytes = 0;
    LogCapture::Start();
    // The two blocks are allocated by the call and belong to the caller, who releases them with
    // std::free. Both pointers have to be null on entry, which is how the call tells that it would
    // not overwrite blocks still in use.
    ASSERT_TRUE(b.generateIndexedVBO(in.data(), static_cast<int64_t>(in.size()), &weldedCount, &indexCount, &welded,
                                     &indices, &weldedBytes, &indexBytes));
    std::string err = LogCapture::Stop();
    // Five welded vertices for eight indices are 62.5 percent, which the log line cuts down to 62.
    EXPECT_EQ(err, "==CGLESVertexBuffer::generateIndexedVBO indices[8], vertexList[5] [62%]\n");
    EXPECT_EQ(weldedCount, 5);
    EXPECT_EQ(indexCount, 8);
    EXPECT_EQ(weldedBytes, 5u * 44u);
    EXPECT_EQ(indexBytes, 8u * 4u);
    // Inputs 3 and 4 repeat inputs 2 and 1. Input 6 differs from input 0 in its normal and becomes
    // corner 4. Input 7 has x = 0.0000001, which is 0 at six decimals, so it joins corner 0.
    // weldVertices is stricter: it keeps such a vertex apart.
    const uint32_t expected[] = {0, 1, 2, 2, 1, 3, 4, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(indices[i], expected[i]) << i;
    // Inputs 2 and 3 share this corner with tangents 3 and 4. The welded vertex keeps the 3
    // because later equals add only an index.
    EXPECT_EQ(welded[2].tangent[0], 3.0f); // first occurrence of the corner (0, 1)
    EXPECT_EQ(welded[4].normal[2], -1.0f);

    // Outputs still holding blocks are refused; so are empty inputs.
    EXPECT_FALSE(
        b.generateIndexedVBO(in.data(), 8, &weldedCount, &indexCount, &welded, &indices, &weldedBytes, &indexBytes));
    std::free(welded);
    std::free(indices);
    welded = nullptr;
    indices = nullptr;
    EXPECT_FALSE(
        b.generateIndexedVBO(nullptr, 8, &weldedCount, &indexCount, &welded, &indices, &weldedBytes, &indexBytes));
    // A refused call also sets the counts to 0, so old numbers from the last successful call
    // cannot be taken for a result.
    EXPECT_EQ(weldedCount, 0);
    EXPECT_FALSE(
        b.generateIndexedVBO(in.data(), 0, &weldedCount, &indexCount, &welded, &indices, &weldedBytes, &indexBytes));
    EXPECT_EQ(welded, nullptr);
}

TEST_F(VertexBufferTest, VertexKeyPrintsPositionNormalAndTexCoord) {
    CGLESVertexBuffer b("key", 274, false, 0);
    Vertex v{};
    v.position[0] = 1;
    v.position[1] = -2.5f;
    v.normal[1] = 1;
    v.texcoord[0] = 0.125f;
    v.tangent[0] = 3; // not part of the key
    // The eight numbers are position, normal and texture coordinate with six decimals each, joined
    // by underscores. Values that agree in these decimals give the same key, whatever their bits.
    EXPECT_EQ(b.makeVertexKey(v), "1.000000_-2.500000_0.000000_0.000000_1.000000_0.000000_0.125000_0.000000");
}

TEST_F(VertexBufferTest, RegistrySharesBuffersByName) {
    CGLESVertexBuffer *a = CGLESVertexBufferManager::CreateVertexBuffer("shared", 1, true, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getFormatCode(), 274); // whatever the creator passes
    EXPECT_EQ(a->getStride(), 44u);
    CGLESVertexBuffer *again = CGLESVertexBufferManager::CreateVertexBuffer("shared", 274, false, 0);
    // Asking for a name in use hands back the same object and ignores the other arguments, so a
    // caller that needs kept memory cannot count on its own request if someone else created the
    // buffer first.
    EXPECT_EQ(again, a);
    EXPECT_TRUE(a->isKeepVertexBufferMem()); // the first request's values stay
    EXPECT_TRUE(a->isModifiable());
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("shared"), a);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(""), nullptr);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("missing"), nullptr);

    // Anonymous buffers must be modifiable, and are never found by name.
    EXPECT_EQ(CGLESVertexBufferManager::CreateVertexBuffer("", 274, false, 0), nullptr);
    CGLESVertexBuffer *anonymous = CGLESVertexBufferManager::CreateVertexBuffer("", 274, false, 1);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_TRUE(CGLESVertexBufferManager::IsLiveVertexBuffer(anonymous));
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer(""), nullptr);

    // A second name for a buffer; the first registration of a name stays.
    CGLESVertexBufferManager::RegisterNameVertexBuffer("alias", a);
    // The name already belongs to a, so this call changes nothing. Registering never moves a name
    // to another buffer; the old one has to go first.
    CGLESVertexBufferManager::RegisterNameVertexBuffer("alias", anonymous);
    CGLESVertexBufferManager::RegisterNameVertexBuffer("", anonymous);
    CGLESVertexBufferManager::RegisterNameVertexBuffer("nothing", nullptr);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("alias"), a);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("nothing"), nullptr);

    // Deleting a buffer removes every name it had.
    delete a;
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("shared"), nullptr);
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("alias"), nullptr);
    // The pointer is dangling here, so the manager may only compare it with its live buffers and
    // must not read through it. That is what lets callers ask about a buffer that may have been
    // deleted.
    EXPECT_FALSE(CGLESVertexBufferManager::IsValidVertexBuffer(a));
    CGLESVertexBufferManager::GenerateVBO(a); // a dead pointer is not touched
}

TEST_F(VertexBufferTest, ReleasedBufferIsFoundUntilThePurgeThenGone) {
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("released", 274, true, 0);
    CGLESVertexBuffer *other = CGLESVertexBufferManager::CreateVertexBuffer("kept", 274, true, 0);
    // The result of the purge says whether it deleted something. It is false here and again after
    // the queue has been emptied, which also shows that the double release left no second entry.
    EXPECT_FALSE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers()); // nothing queued
    CGLESVertexBufferManager::ReleaseVertexBuffer("released");
    CGLESVertexBufferManager::ReleaseVertexBuffer("released"); // queued once
    CGLESVertexBufferManager::ReleaseVertexBuffer("unknown");
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("released"), b);
    // Asking for the name again returns the queued buffer and does not take it off the queue: the
    // purge below still deletes it. A pointer obtained between release and purge is therefore
    // short-lived.
    EXPECT_EQ(CGLESVertexBufferManager::CreateVertexBuffer("released", 274, false, 1), b);
    EXPECT_TRUE(CGLESVertexBufferManager::IsLiveVertexBuffer(b));

    EXPECT_TRUE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("released"), nullptr);
    EXPECT_FALSE(CGLESVertexBufferManager::IsLiveVertexBuffer(b));
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("kept"), other);
    EXPECT_FALSE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());

    // A new buffer under the old name is a fresh one.
    CGLESVertexBuffer *fresh = CGLESVertexBufferManager::CreateVertexBuffer("released", 274, false, 1);
    ASSERT_NE(fresh, nullptr);
    // The buffer first created under this name was static, so a modifiable one proves that the
    // purge removed the old entry and that the new request's values count.
    EXPECT_TRUE(fresh->isModifiable());
}

TEST_F(VertexBufferTest, ReleaseAllDeletesEveryLiveBufferOrQueuesThem) {
    CGLESVertexBuffer *named = CGLESVertexBufferManager::CreateVertexBuffer("one", 274, false, 0);
    CGLESVertexBuffer *pending = CGLESVertexBufferManager::CreateVertexBuffer("two", 274, false, 0);
    CGLESVertexBuffer *anonymous = CGLESVertexBufferManager::CreateVertexBuffer("", 274, false, 1);
    auto *loose = new CGLESVertexBuffer("loose", 274, false, 0); // live but never registered
    CGLESVertexBufferManager::ReleaseVertexBuffer("two");

    // With true the buffers are only queued, so they stay live and findable until the purge. The
    // loose buffer has no name and is still covered, because the call goes through the live
    // buffers, not just the names. "two" is queued already and must not be deleted twice.
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(true);
    for (CGLESVertexBuffer *b : {named, pending, anonymous, loose}) {
        EXPECT_TRUE(CGLESVertexBufferManager::IsLiveVertexBuffer(b));
    }
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("one"), named);
    EXPECT_TRUE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());
    for (CGLESVertexBuffer *b : {named, pending, anonymous, loose}) {
        EXPECT_FALSE(CGLESVertexBufferManager::IsLiveVertexBuffer(b));
    }

    named = CGLESVertexBufferManager::CreateVertexBuffer("one", 274, false, 0);
    pending = CGLESVertexBufferManager::CreateVertexBuffer("two", 274, false, 0);
    anonymous = CGLESVertexBufferManager::CreateVertexBuffer("", 274, false, 1);
    CGLESVertexBufferManager::ReleaseVertexBuffer("two");
    CGLESVertexBufferManager::ReleaseAllVertexBuffers(false);
    for (CGLESVertexBuffer *b : {named, pending, anonymous}) {
        EXPECT_FALSE(CGLESVertexBufferManager::IsLiveVertexBuffer(b));
    }
    EXPECT_EQ(CGLESVertexBufferManager::FindVertexBuffer("one"), nullptr);
    // With false the buffers are deleted at once. "two" was waiting in the queue, so its entry has
    // to go as well, or this purge would come upon a deleted buffer.
    EXPECT_FALSE(CGLESVertexBufferManager::PurgeReleasedVertexBuffers());
}

TEST_F(VertexBufferTest, WithoutGLTheFilledListWaitsForTheUpload) {
    CGLESVertexBuffer *b = CGLESVertexBufferManager::CreateVertexBuffer("nogl", 274, true, 0);
    ASSERT_TRUE(b->beginRange("01", GL_TRIANGLES));
    for (int i = 0; i < 3; i++) b->addVertex(static_cast<float>(i), 0, 0);
    b->endRange();
    // True means that the name was found. Without GL nothing can be uploaded, so the buffer stays
    // without GL objects and keeps its list for a later upload.
    EXPECT_TRUE(CGLESVertexBufferManager::SetupVertexBuffer("nogl"));
    EXPECT_FALSE(CGLESVertexBufferManager::SetupVertexBuffer("missing"));
    EXPECT_FALSE(b->isValidVBO());
    EXPECT_EQ(b->getVertexList().size(), 3u); // nothing lost
    // Although the buffer was created to keep its memory, that memory comes into being with the
    // upload, so there is none yet. Both output pointers may be null.
    EXPECT_EQ(b->getVertexBufferMem(nullptr, nullptr), nullptr);
    b->draw(GL_TRIANGLES); // no GL objects: nothing happens
    b->drawRange("01");
    b->drawWireframe();
    EXPECT_FALSE(b->updateVertexBufferMem());
    Vertex v;
    LogCapture::Start();
    // Unlike the draw calls above, which pass over a missing upload in silence, reading a vertex
    // reports the missing memory in the log.
    EXPECT_FALSE(b->getVertexBufferData(0, &v));
    EXPECT_EQ(LogCapture::Stop(), "Error: CGLESVertexBuffer::getVertexBufferData no srcVertexBufferMem\n");
}

TEST_F(VertexBufferTest, WeldingJoinsOnlyCornersOfTheSameBits) {
    Vertex a{};
    a.position[0] = 0.25f;
    a.normal[2] = 1.0f;
    a.texcoord[1] = 0.5f;
    auto changed = [&](std::function<void(Vertex &)> change) {
        Vertex v = a;
        change(v);
        return v;
    };
    struct Case {
        const char *name;
        Vertex other;
        size_t welded;
    };
    // Each case states how many corners remain. A different tangent still welds, because the
    // tangent is not compared. The smallest possible step from 0.25 and a change of 1e-7 both keep
    // the corners apart, because the comparison is on bits and not on printed decimals.
    const Case cases[] = {
        {"the same corner", a, 1},
        {"another tangent", changed([](Vertex &v) { v.tangent[0] = 1.0f; }), 1},
        {"position a bit apart", changed([](Vertex &v) { v.position[0] = std::nextafter(0.25f, 1.0f); }), 2},
        {"position below the sixth decimal", changed([](Vertex &v) { v.position[1] = 1e-7f; }), 2},
        {"another normal", changed([](Vertex &v) { v.normal[2] = -1.0f; }), 2},
        {"another texture coordinate", changed([](Vertex &v) { v.texcoord[0] = 1e-3f; }), 2},
    };
    for (const Case &c : cases) {
        // The first vertex is repeated at the end, so it has to be found again after another
        // corner has been stored. The indices are 0, 0, 0 when the other vertex welds and 0, 1, 0
        // when it does not.
        const Vertex in[3] = {a, c.other, a};
        std::vector<Vertex> welded;
        std::vector<uint32_t> indices;
        CGLESVertexBuffer::weldVertices(in, 3, &welded, &indices);
        const uint32_t second = c.welded == 1 ? 0u : 1u;
        EXPECT_EQ(welded.size(), c.welded) << c.name;
        EXPECT_EQ(indices, (std::vector<uint32_t>{0, second, 0})) << c.name;
    }
}

// A terrain-sized grid: every corner is shared by up to six triangles, and a
// second sheet lies on the first with its normal mirrored and a -0 that only
// the bits tell from 0. Each distinct corner comes out once, in the order it
// was first seen, and the indices give back every input corner.
TEST_F(VertexBufferTest, WeldingAGridKeepsEachCornerOnceInTheOrderFirstSeen) {
    // The grid has 300 * 300 cells with six corners each on two sheets, 1,080,000 inputs in all.
    // Each sheet has 301 * 301 = 90,601 distinct corners, so 181,202 must remain.
    const int side = 300;
    auto corner = [](int x, int z, float up) {
        Vertex v{};
        // On the second sheet the left edge gets -0, which compares equal to 0 as a float but has
        // other bits. All corners of that edge use the same -0, so they still weld among
        // themselves.
        v.position[0] = x == 0 && up < 0.0f ? -0.0f : static_cast<float>(x);
        v.position[2] = static_cast<float>(z) * 0.5f;
        v.normal[1] = up;
        v.texcoord[0] = static_cast<float>(x) / side;
        v.texcoord[1] = static_cast<float>(z) / side;
        v.tangent[0] = static_cast<float>(x + z); // not part of the welding
        return v;
    };
    std::vector<Vertex> in;
    for (float up : {1.0f, -1.0f}) {
        for (int z = 0; z < side; z++) {
            for (int x = 0; x < side; x++) {
                for (auto [dx, dz] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}})
                    in.push_back(corner(x + dx, z + dz, up));
            }
        }
    }
    std::vector<Vertex> welded;
    std::vector<uint32_t> indices;
    CGLESVertexBuffer::weldVertices(in.data(), static_cast<int64_t>(in.size()), &welded, &indices);

    const size_t perSheet = static_cast<size_t>(side + 1) * (side + 1);
    ASSERT_EQ(welded.size(), 2 * perSheet);
    ASSERT_EQ(indices.size(), in.size());
    // Compares the first eight floats, which are position, normal and texture coordinate; this
    // relies on the tangent coming last in Vertex. Comparing bytes instead of floats is what tells
    // -0 from 0.
    auto sameBits = [](const Vertex &a, const Vertex &b) { return std::memcmp(&a, &b, 8 * sizeof(float)) == 0; };
    uint32_t nextNew = 0;
    int wrong = 0;
    for (size_t i = 0; i < in.size(); i++) {
        const uint32_t index = indices[i];
        // New corners must be numbered without gaps: an index is either one seen before, below
        // nextNew, or exactly nextNew. A larger one would mean that a corner was stored out of
        // order. Only the first five failures are printed, as one mistake could otherwise fill the
        // log with a million lines.
        if (index > nextNew || !sameBits(welded[index], in[i])) {
            if (wrong++ < 5) ADD_FAILURE() << "corner " << i << " has index " << index;
            continue;
        }
        if (index == nextNew) {
            // The first corner of those bits is the one kept, tangent and all.
            EXPECT_EQ(std::memcmp(&welded[index], &in[i], sizeof(Vertex)), 0) << "corner " << i;
            nextNew++;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Every welded corner was reached by some index, so none was stored without being used.
    EXPECT_EQ(nextNew, welded.size());
}

TEST_F(VertexBufferTest, IndicesAreSixteenBitsBelow65536Corners) {
    struct Case {
        const char *name;
        int64_t corners;
        GLenum type;
    };
    // The change comes at 65536 corners, although their highest index, 65535, would still fit into
    // 16 bits. With 65535 corners the highest index is 65534, so the largest 16-bit value is not
    // used as an index.
    const Case cases[] = {
        {"one", 1, GL_UNSIGNED_SHORT},
        {"65535", 65535, GL_UNSIGNED_SHORT},
        {"65536", 65536, GL_UNSIGNED_INT},
        {"a million", 1000000, GL_UNSIGNED_INT},
    };
    for (const Case &c : cases) EXPECT_EQ(CGLESVertexBuffer::indexTypeFor(c.corners), c.type) << c.name;
}
