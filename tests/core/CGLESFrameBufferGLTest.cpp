// Frame buffers on llvmpipe: completeness of every kind, read-back order, the
// scoped binding and its stack, and drawing a texture into a rectangle.
#include "support/LogCapture.h"
#include "support/TextureTestSupport.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/GLES2.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Asks about the frame buffer bound at the time, so callers bind one first. GL_NONE means that
// nothing is attached.
GLint attachmentType(GLenum attachment) {
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    return type;
}

// The object name is taken to be a renderbuffer's, so callers must first know from attachmentType
// that it is one. The renderbuffer binding is 0 afterwards.
GLint renderbufferFormat(GLenum attachment) {
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
    GLint format = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return format;
}

// The size and format queries work on the bound texture, so it is bound for the call; the 2D
// binding is 0 afterwards, whatever it was before.
GLint textureFormat(const CGLESTexture *texture) {
    glBindTexture(GL_TEXTURE_2D, texture->getTextureName());
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

// 0 stands for the default frame buffer, which the tests expect whenever no scope is open.
GLint currentBinding() {
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    return binding;
}

// Compares exactly, without a tolerance: the matrices checked with it are expected to be set to
// the identity and not computed.
bool isIdentity(const GLKMatrix4 &m) {
    for (int i = 0; i < 16; ++i) {
        if (m.m[i] != GLKMatrix4Identity.m[i]) {
            return false;
        }
    }
    return true;
}

// In GL's order: x, y, width, height.
std::vector<GLint> currentViewport() {
    std::vector<GLint> v(4);
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

} // namespace

// Adds nothing to TextureGLTest, but gives these tests a suite name of their own.
class CGLESFrameBufferGLTest : public TextureGLTest {};

TEST_F(CGLESFrameBufferGLTest, EveryKindIsCompleteWithTheAttachmentsItNeeds) {
    struct Case {
        int kind;
        bool stencil;
        GLint colour0;     // object type on colour attachment 0
        GLint depth;       // object type on the depth attachment
        GLint depthFormat; // renderbuffer format when depth is a renderbuffer
        GLint stencilType; // object type on the stencil attachment
    };
    // Without stencil, kinds 0, 1 and 3 use a 16-bit depth renderbuffer; with stencil, a packed
    // 24/8 format fills both the depth and stencil attachments. Kind 2 has no colour attachment,
    // and its depth is a texture until stencil is asked for, when it becomes a renderbuffer too.
    // The 0 in its first row is not compared.
    const Case cases[] = {
        {0, false, GL_TEXTURE, GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GL_NONE},
        {0, true, GL_TEXTURE, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_RENDERBUFFER},
        {1, false, GL_TEXTURE, GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GL_NONE},
        {1, true, GL_TEXTURE, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_RENDERBUFFER},
        {2, false, GL_NONE, GL_TEXTURE, 0, GL_NONE},
        {2, true, GL_NONE, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_RENDERBUFFER},
        {3, false, GL_TEXTURE, GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GL_NONE},
        {3, true, GL_TEXTURE, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_RENDERBUFFER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " stencil " << c.stencil);
        // Width and height differ so that swapping them would be noticed.
        CGLESFrameBuffer fb(16, 8, c.kind, c.stencil);
        ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&fb));
        EXPECT_EQ(fb.getWidth(), 16);
        EXPECT_EQ(fb.getHeight(), 8);
        EXPECT_EQ(CGLESFrameBuffer::FindFrameBuffer(fb.getFrameBufferName()), &fb);
        EXPECT_EQ(currentBinding(), 0); // made without leaving it bound

        glBindFramebuffer(GL_FRAMEBUFFER, fb.getFrameBufferName());
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(attachmentType(GL_COLOR_ATTACHMENT0), c.colour0);
        EXPECT_EQ(attachmentType(GL_DEPTH_ATTACHMENT), c.depth);
        // When depth is a texture its name belongs to another kind of object, and the renderbuffer
        // query would be an error.
        if (c.depth == GL_RENDERBUFFER) {
            EXPECT_EQ(renderbufferFormat(GL_DEPTH_ATTACHMENT), c.depthFormat);
        }
        EXPECT_EQ(attachmentType(GL_STENCIL_ATTACHMENT), c.stencilType);

        if (c.kind == 3) {
            // The G-buffer: four colour textures in the kind's order.
            ASSERT_EQ(fb.getTextureCount(), 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(attachmentType(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE) << i;
            }
            // Unsized formats may be reported as they were asked for.
            const GLint f0 = textureFormat(fb.getTexture(0));
            EXPECT_TRUE(f0 == GL_RGB || f0 == GL_RGB8) << std::hex << f0;
            for (int i : {1, 2}) {
                const GLint f = textureFormat(fb.getTexture(i));
                // Both accepted formats hold 16-bit floats, so a fallback to byte textures would
                // fail here, while an extra alpha channel is allowed.
                EXPECT_TRUE(f == GL_RGB16F || f == GL_RGBA16F) << std::hex << f;
            }
            const GLint f3 = textureFormat(fb.getTexture(3));
            EXPECT_TRUE(f3 == GL_RGBA || f3 == GL_RGBA8) << std::hex << f3;
        } else {
            EXPECT_EQ(fb.getTextureCount(), 1);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

TEST_F(CGLESFrameBufferGLTest, DestroyingAFrameBufferDeletesItsTexturesAndRenderbuffers) {
    struct Case {
        const char *what;
        bool offGLThread;     // destroyed while no thread holds GL, as between frames
        bool contextForgotten; // the context goes before the GL thread comes back
    };
    const Case cases[] = {
        {"on the GL thread", false, false},
        {"off the GL thread, deleted at the next release", true, false},
        {"off the GL thread, forgotten with its context", true, true},
    };
    GLES2 *gl = GLES2::getInstance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // With stencil, so that there is a texture, a frame buffer and a renderbuffer to follow.
        auto *fb = new CGLESFrameBuffer(4, 4, 1, true);
        ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(fb));
        CGLESTexture *texture = fb->getTexture(0);
        // The GL names are copied now, because after the delete only GL itself can be asked about
        // them.
        const GLuint textureName = texture->getTextureName();
        const GLuint name = fb->getFrameBufferName();
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        GLint renderbuffer = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ASSERT_NE(renderbuffer, 0);

        // With no thread holding GL, the destructor cannot delete the names at once; they have to
        // wait for ReleasePendingGLWork.
        if (c.offGLThread) gl->clearGLThread();
        delete fb;
        gl->setGLThread();
        if (c.contextForgotten) {
            // Its names must not be deleted in whatever context comes next
            // (here the same one, set up again).
            gl->forgetContext();
            gl->setInitialized(true);
        }
        // Carries out deletions left waiting by the second case. In the third case the context was
        // forgotten, so the waiting names must have been dropped and nothing is deleted.
        CGLESTexture::ReleasePendingGLWork();
        // fb and texture point at destroyed objects by now, so these checks must answer from the
        // address alone, without reading through it.
        EXPECT_FALSE(CGLESFrameBuffer::IsValidFrameBuffer(fb));
        EXPECT_FALSE(CGLESTexture::IsValidTexture(texture));
        EXPECT_EQ(CGLESFrameBuffer::FindFrameBuffer(name), nullptr);
        const GLuint renderbufferName = static_cast<GLuint>(renderbuffer);
        // The names live on only in the forgotten case; in the other two GL must no longer know
        // them.
        EXPECT_EQ(glIsFramebuffer(name) == GL_TRUE, c.contextForgotten);
        EXPECT_EQ(glIsTexture(textureName) == GL_TRUE, c.contextForgotten);
        EXPECT_EQ(glIsRenderbuffer(renderbufferName) == GL_TRUE, c.contextForgotten);
        // No object owns these names any longer, so the test deletes them by hand to leave the
        // shared context as it was.
        if (c.contextForgotten) {
            glDeleteFramebuffers(1, &name);
            glDeleteTextures(1, &textureName);
            glDeleteRenderbuffers(1, &renderbufferName);
        }
    }
}

TEST_F(CGLESFrameBufferGLTest, ReadFrameBufferGivesTheTopRowFirst) {
    struct Case {
        int kind;
        int width;
        int bytesPerPixel;
    };
    // 3 x 2 RGB rows are 9 bytes: no row may be padded or skewed.
    const Case cases[] = {{1, 2, 4}, {0, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        CGLESFrameBuffer fb(c.width, 2, c.kind, false);
        ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&fb));
        {
            CGLESSaveRestoreFrameBuffer scope(&fb);
            glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // GL's bottom-left pixel is red: the start of the last row read.
            glEnable(GL_SCISSOR_TEST);
            // The scissor box limits the next clear to one pixel, which draws a marker without a
            // shader or a mesh.
            glScissor(0, 0, 1, 1);
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        int w = 0, h = 0, b = 0;
        std::string bytes;
        // The scope has closed, so the read must bind the frame buffer itself; the check at the
        // end of the loop shows that it puts binding 0 back.
        ASSERT_TRUE(fb.readFrameBuffer(&w, &h, &b, bytes));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(b, c.bytesPerPixel);
        // Rows follow each other without gaps. For width 3 in RGB that is 3 * 2 * 3 = 18 bytes,
        // whereas GL's default 4-byte row alignment would stretch each 9-byte row to 12.
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.width * 2 * c.bytesPerPixel));
        // Row 0 is the first row in the data. In the 3-wide RGB case, x 2 in row 1 starts at byte
        // (3 + 2) * 3 = 15.
        auto pixel = [&](int x, int row) {
            const unsigned char *p =
                reinterpret_cast<const unsigned char *>(bytes.data()) + (row * c.width + x) * c.bytesPerPixel;
            return std::vector<int>{p[0], p[1], p[2]};
        };
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(pixel(x, 0), (std::vector<int>{0, 0, 255})) << x;
        }
        // The marker sits in GL's row 0, so finding it in the last row read proves that the rows
        // were turned over. The blue pixel after it shows that the columns were not mirrored.
        EXPECT_EQ(pixel(0, 1), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(pixel(c.width - 1, 1), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(currentBinding(), 0);
    }
}

// The context may read narrower targets only as RGBA (llvmpipe names RGBA as
// its read format for an RGB target): every byte target reads back its own
// bytes, without an assertion.
TEST_F(CGLESFrameBufferGLTest, ReadFrameBufferGivesEveryByteTargetItsOwnBytes) {
    struct Case {
        const char *name;
        CGLESTextureParams params;
        int bytesPerPixel;
    };
    const Case cases[] = {
        {"rgba", CGLESTextureParams::RGBA(), 4},
        {"rgb", CGLESTextureParams::RGB(), 3},
    };
    // The clear colour below in bytes: 0.2, 0.4, 0.6 and 0.8 times 255 are exactly 51, 102, 153
    // and 204, so no tolerance for rounding is needed.
    const unsigned char colour[4] = {51, 102, 153, 204};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGLESFrameBuffer fb(5, 3, false, c.params);
        ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&fb));
        {
            CGLESSaveRestoreFrameBuffer scope(&fb);
            glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        std::string expected;
        // Takes only the first bytes of the colour, so the RGB case expects 15 pixels of three
        // bytes, 45 in all, with the alpha value left out.
        for (int i = 0; i < 5 * 3; ++i) expected.append(reinterpret_cast<const char *>(colour), c.bytesPerPixel);
        int w = 0, h = 0, b = 0;
        std::string bytes;
        // Catches a GL error that is merely logged while the bytes still come out right.
        LogCapture::Start();
        const bool read = fb.readFrameBuffer(&w, &h, &b, bytes);
        EXPECT_EQ(LogCapture::Stop(), "");
        ASSERT_TRUE(read);
        EXPECT_EQ(b, c.bytesPerPixel);
        EXPECT_EQ(bytes, expected);
    }
}

TEST_F(CGLESFrameBufferGLTest, ReadFrameBufferRefusesTargetsThatAreNotBytes) {
    // Kind 2 without stencil has only a depth texture, and so no colour bytes to read.
    CGLESFrameBuffer depth(4, 4, 2, false);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&depth));
    // Starting values that a refusal must replace, so callers that ignore the result still see a
    // size of zero and no old bytes.
    int w = -1, h = -1, b = -1;
    std::string bytes = "stale";
    EXPECT_FALSE(depth.readFrameBuffer(&w, &h, &b, bytes));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(CGLESFrameBufferGLTest, NestedScopesRestoreBindingViewportAndStack) {
    CGLESFrameBuffer outer(4, 4, 1, false);
    CGLESFrameBuffer inner(8, 2, 0, false);
    // Matches none of the target sizes, so the last check can only pass if this very viewport was
    // put back.
    glViewport(1, 2, 3, 4);
    EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
    {
        CGLESSaveRestoreFrameBuffer outerScope(&outer);
        EXPECT_TRUE(outerScope.isSaved());
        EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), &outer);
        {
            CGLESSaveRestoreFrameBuffer innerScope(&inner);
            EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), &inner);
            EXPECT_EQ(currentBinding(), static_cast<GLint>(inner.getFrameBufferName()));
            // Entering a scope sets the viewport to the whole of its target.
            EXPECT_EQ(currentViewport(), (std::vector<GLint>{0, 0, 8, 2}));
            {
                // A null frame buffer changes neither binding nor viewport.
                CGLESSaveRestoreFrameBuffer none(nullptr);
                // The null scope still puts an entry on the stack, so the current frame buffer is
                // null while GL keeps drawing into inner. GetCurrentFrameBuffer therefore answers
                // from the stack and not from the GL binding.
                EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
                EXPECT_EQ(currentBinding(), static_cast<GLint>(inner.getFrameBufferName()));
            }
            EXPECT_EQ(currentBinding(), static_cast<GLint>(inner.getFrameBufferName()));
            EXPECT_EQ(currentViewport(), (std::vector<GLint>{0, 0, 8, 2}));
            // Making a frame buffer inside a scope keeps the scope's binding.
            CGLESFrameBuffer madeInside(2, 2, 1, false);
            EXPECT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(&madeInside));
            EXPECT_EQ(currentBinding(), static_cast<GLint>(inner.getFrameBufferName()));
        }
        // Each scope takes back just its own entry and restores what it found, so scopes must
        // close in the reverse order of opening.
        EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), &outer);
        EXPECT_EQ(currentBinding(), static_cast<GLint>(outer.getFrameBufferName()));
        EXPECT_EQ(currentViewport(), (std::vector<GLint>{0, 0, 4, 4}));
    }
    EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
    EXPECT_EQ(currentBinding(), 0);
    EXPECT_EQ(currentViewport(), (std::vector<GLint>{1, 2, 3, 4}));
}

TEST_F(CGLESFrameBufferGLTest, TheStackDropsFrameBuffersThatDiedWhileOnIt) {
    CGLESFrameBuffer outer(4, 4, 1, false);
    auto *inner = new CGLESFrameBuffer(4, 4, 1, false);
    auto *gone = new CGLESFrameBuffer(4, 4, 1, false);
    {
        CGLESSaveRestoreFrameBuffer outerScope(&outer);
        {
            CGLESSaveRestoreFrameBuffer innerScope(inner);
            // Texture 0 deleted elsewhere: the frame buffer is no longer valid.
            delete inner->getTexture(0);
            EXPECT_FALSE(CGLESFrameBuffer::IsValidFrameBuffer(inner));
            EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
            // Asked twice on purpose: if the first call removed the dead entry, the second would
            // wrongly give outer while inner's scope is still open.
            EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
            {
                CGLESSaveRestoreFrameBuffer goneScope(gone);
                EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), gone);
                // goneScope still refers to the destroyed object, so neither the lookup nor the
                // end of the scope may read through that pointer.
                delete gone; // the whole frame buffer destroyed while on top
                EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
            }
            // Closing goneScope removes one entry only, which leaves the invalid inner on top:
            // null again, and not yet outer.
            EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
        }
        // The outer entry is on top again.
        EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), &outer);
    }
    EXPECT_EQ(CGLESFrameBuffer::GetCurrentFrameBuffer(), nullptr);
    // inner was invalid but never destroyed, so it is still the test's to delete. Its destructor
    // has to cope with texture 0 being gone already.
    delete inner;
}

TEST_F(CGLESFrameBufferGLTest, DrawRectPlacesATextureWhereAsked) {
    ASSERT_TRUE(useMinimumShader());
    const std::vector<unsigned char> red = {255, 0, 0, 255};
    CGLESTexture texture(1, 1, 4, red.data());
    ASSERT_NE(texture.getTextureName(), 0u);
    // The draw calls take no texture argument, so they use what is bound on unit 0. It stays bound
    // through all the cases and is released at the end.
    ASSERT_TRUE(texture.bindTexture(0));

    struct Case {
        float x, y, w, h;
    };
    // A rectangle inside the target, the whole target, and a single pixel in the bottom right
    // corner.
    const Case cases[] = {{2, 4, 4, 2}, {0, 0, 8, 8}, {7, 0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        CGLESFrameBuffer fb(8, 8, 1, false);
        {
            CGLESSaveRestoreFrameBuffer scope(&fb);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        ASSERT_TRUE(CGLESFrameBuffer::DrawRectInFrameBuffer(&fb, c.x, c.y, c.w, c.h, false, false));
        int w = 0, h = 0, b = 0;
        std::string bytes;
        ASSERT_TRUE(fb.readFrameBuffer(&w, &h, &b, bytes));
        for (int row = 0; row < 8; ++row) {
            // Reading starts at the top while rectangles count from the bottom: the first case
            // covers GL rows 4 and 5, which are read rows 3 and 2.
            const int y = 7 - row; // GL row of this read row
            for (int x = 0; x < 8; ++x) {
                // The far edges are not included: x 2 with width 4 fills columns 2 to 5.
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data()) + (row * 8 + x) * 4;
                // The red channel is enough, as the background is black and the texture pure red.
                EXPECT_EQ(p[0], inside ? 255 : 0) << "x " << x << " y " << y;
            }
        }
    }

    // DrawRect draws into whatever target is bound.
    CGLESFrameBuffer target(4, 4, 1, false);
    {
        CGLESSaveRestoreFrameBuffer scope(&target);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The first two numbers are the target's size and the rest is the rectangle: x 0, y 0, 2
        // wide and 4 high, the left half.
        ASSERT_TRUE(CGLESFrameBuffer::DrawRect(4, 4, 0, 0, 2, 4, false, false));
    }
    int w = 0, h = 0, b = 0;
    std::string bytes;
    ASSERT_TRUE(target.readFrameBuffer(&w, &h, &b, bytes));
    // A row is 4 * 4 = 16 bytes, so byte 12 is the red of the last pixel in the top row and byte
    // 48 that of the first pixel in the bottom row.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 255);  // top left
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 0);   // top right
    EXPECT_EQ(static_cast<unsigned char>(bytes[48]), 255); // bottom left
    texture.unBindTexture();
}

TEST_F(CGLESFrameBufferGLTest, DrawFrameBufferCopiesUprightOnlyWhenReversed) {
    ASSERT_TRUE(useMinimumShader());
    // Source target: GL top row green, bottom row red.
    CGLESFrameBuffer source(1, 2, 1, false);
    {
        CGLESSaveRestoreFrameBuffer scope(&source);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 1, 1, 1);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    // Without reverse the copy comes out upside down, which callers that want the picture as it
    // was must allow for.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        CGLESFrameBuffer copy(1, 2, 1, false);
        // The source reaches the draw through texture unit 0; the call itself names only the
        // destination.
        ASSERT_TRUE(source.getTexture(0)->bindTexture(0));
        ASSERT_TRUE(CGLESFrameBuffer::DrawFrameBuffer(&copy, GL_COLOR_BUFFER_BIT, reverse, 0, nullptr, false));
        source.getTexture(0)->unBindTexture();
        int w = 0, h = 0, b = 0;
        std::string bytes;
        ASSERT_TRUE(copy.readFrameBuffer(&w, &h, &b, bytes));
        // Byte 1 is the green channel of the top row's pixel. The other row is pure red and has 0
        // there, so one byte tells which way up the copy is.
        const bool topGreen = static_cast<unsigned char>(bytes[1]) == 255;
        EXPECT_EQ(topGreen, reverse);
    }
}

TEST_F(CGLESFrameBufferGLTest, TexturesGivenByTheCallerAreOwnedAndLeaveTheRegistry) {
    auto *colour = new CGLESTexture();
    ASSERT_TRUE(colour->createTexture(4, 4, CGLESTextureParams::RGBA(), nullptr));
    auto *depth = new CGLESTexture();
    ASSERT_TRUE(depth->createDepthTexture(4, 4));
    // Registered on purpose: once a frame buffer owns the texture, a lookup by name could hand out
    // one that is about to be deleted with it.
    ASSERT_TRUE(CGLESTextureManager::getInstance()->registerNameTexture("attachment", colour));

    LogCapture::Start();
    // The textures keep the order of the vector, colour as number 0 and depth as number 1. From
    // here on the frame buffer owns both, and the test must not delete them.
    auto *fb = new CGLESFrameBuffer(4, 4, std::vector<CGLESTexture *>{colour, depth}, false);
    const std::string err = LogCapture::Stop();
    // Looks for the message anywhere in the log, so other lines around it do no harm.
    EXPECT_NE(err.find("Error: CGLESFrameBuffer::createTextureFrameBuffer input texture is registered by name!!!"),
              std::string::npos);
    EXPECT_EQ(CGLESTextureManager::FindNameTexture("attachment"), nullptr);
    ASSERT_TRUE(CGLESFrameBuffer::IsValidFrameBuffer(fb));
    EXPECT_EQ(fb->getTexture(0), colour);
    EXPECT_EQ(fb->getTexture(1), depth);
    glBindFramebuffer(GL_FRAMEBUFFER, fb->getFrameBufferName());
    // The depth texture passed in is itself the attachment; no renderbuffer is made in its place.
    EXPECT_EQ(attachmentType(GL_DEPTH_ATTACHMENT), GL_TEXTURE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    delete fb;
    EXPECT_FALSE(CGLESTexture::IsValidTexture(colour));
    EXPECT_FALSE(CGLESTexture::IsValidTexture(depth));
}

TEST_F(CGLESFrameBufferGLTest, AFrameBufferThatCannotBeMadeLeavesNothingBehind) {
    // Textures of another size than asked: refused, and the textures go.
    auto *small = new CGLESTexture();
    ASSERT_TRUE(small->createTexture(2, 2, CGLESTextureParams::RGBA(), nullptr));
    CGLESFrameBuffer fb(4, 4, std::vector<CGLESTexture *>{small}, false);
    EXPECT_FALSE(CGLESFrameBuffer::IsValidFrameBuffer(&fb));
    EXPECT_EQ(fb.getFrameBufferName(), 0u);
    // Ownership passes even when the frame buffer is refused, so small is a dead pointer here and
    // is only asked about, not used.
    EXPECT_FALSE(CGLESTexture::IsValidTexture(small));
    int w = -1, h = -1, b = -1;
    std::string bytes;
    // Calls on a frame buffer that was not made must fail. Its name is 0, and binding that would
    // read from or draw into the default frame buffer.
    EXPECT_FALSE(fb.readFrameBuffer(&w, &h, &b, bytes));
    EXPECT_FALSE(CGLESFrameBuffer::DrawRectInFrameBuffer(&fb, 0, 0, 1, 1, false, false));

    // An unknown kind makes nothing.
    CGLESFrameBuffer unknown(4, 4, 7, false);
    EXPECT_FALSE(CGLESFrameBuffer::IsValidFrameBuffer(&unknown));
}

TEST_F(CGLESFrameBufferGLTest, CameraDepthRangeAndGBufferUnitsAreKept) {
    CGLESFrameBuffer fb(4, 4, 1, false);
    fb.setDepthRange(0.1f, 100.0f);
    float first = 0, second = 0;
    fb.getDepthRange(&first, &second);
    // The getter returns the pair in the opposite order to the setter: set as 0.1 and 100, it
    // comes back as 100 first and then 0.1.
    EXPECT_FLOAT_EQ(first, 100.0f);
    EXPECT_FLOAT_EQ(second, 0.1f);

    GLKMatrix4 m;
    fb.getProjectionViewMatrix(m);
    // The matrix can be read before anyone has set it and is then the identity.
    EXPECT_TRUE(isIdentity(m));
    fb.setProjectionViewMatrix(GLKMatrix4MakeTranslation(1, 2, 3));
    fb.getProjectionViewMatrix(m);
    // Matrices are stored by columns, so element 13 is the y part of the translation, here 2.
    EXPECT_FLOAT_EQ(m.m[13], 2.0f);

    const int units[2] = {6, 9};
    fb.setGBufferTextureUnits(units, 2);
    // Asks for six units after setting two. The -1 values show that the remaining four are written
    // as 0 and not left untouched.
    int out[6] = {-1, -1, -1, -1, -1, -1};
    fb.getGBufferTextureUnits(out, 6);
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{6, 9, 0, 0, 0, 0}));
    // Units go with textures by index. Unit 6 is at index 0 and finds texture 0; unit 9 is at
    // index 1, but this kind has just one texture, so the result is null.
    EXPECT_EQ(fb.findTextureByUnit(6), fb.getTexture(0));
    EXPECT_EQ(fb.findTextureByUnit(9), nullptr);
    EXPECT_EQ(fb.getTextureUnit(1), 9);
    // An index past the units that were set gives 0.
    EXPECT_EQ(fb.getTextureUnit(4), 0);
}

// Works on numbers alone, so it is a plain test without the GL fixture.
TEST(CGLESFrameBuffer, MakeRectMatrixMapsTheUnitRectangleOntoPixels) {
    GLKMatrix4 m;
    // The scale is the share of the target covered: 50 of 100 is 0.5 and 50 of 50 is 1. The
    // translation puts the rectangle's centre in GL's -1 to 1 range: x 25 of 100 becomes 2 * 0.25
    // - 1 = -0.5, and y 25 of 50 becomes 0.
    CGLESFrameBuffer::MakeRectMatrix(m, 100, 50, 0, 0, 50, 50);
    // Left half of the target.
    EXPECT_FLOAT_EQ(m.m[0], 0.5f);
    EXPECT_FLOAT_EQ(m.m[5], 1.0f);
    EXPECT_FLOAT_EQ(m.m[12], -0.5f);
    EXPECT_FLOAT_EQ(m.m[13], 0.0f);
    const GLKVector4 corner = GLKMatrix4MultiplyVector4(m, GLKVector4Make(1, 1, 0, 1));
    // The corner (1, 1) lands at 0.5 - 0.5 = 0 across and 1 up, the middle of the target's top
    // edge.
    EXPECT_FLOAT_EQ(corner.x, 0.0f);
    EXPECT_FLOAT_EQ(corner.y, 1.0f);

    // A target of zero width would mean a division by zero, so the identity is given instead.
    CGLESFrameBuffer::MakeRectMatrix(m, 0, 50, 0, 0, 50, 50);
    EXPECT_TRUE(isIdentity(m));
}
