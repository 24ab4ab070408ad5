// Shader sources without a GL context: capability numbers, the preamble
// rewrite, text replacement and include expansion.
#include "core/CGLESShader.h"
#include "core/GLES2Capability.h"
#include "core/GLES2ShaderManager.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns only the log text. Callers that also need a result write it to a variable their lambda
// captures by reference.
std::string stderrOf(const std::function<void()> &work) {
    LogCapture::Start();
    work();
    return LogCapture::Stop();
}

} // namespace

// Words are skipped until one starts with a number, so "OpenGL ES GLSL ES 1.00" gives 1.0. Reading
// stops at a second dot, so "1.2.3" gives 1.2, and text without a number gives 0. The result is a
// plain decimal: "4.10" equals 4.1 and would compare as less than 4.2.
TEST(GLES2CapabilityTest, NumbersComeFromTheFirstNumericWord) {
    struct Case {
        const char *text;
        float number;
    } cases[] = {
        {"4.5 (Core Profile) Mesa 23.2.1", 4.5f},
        {"4.1 Metal - 76.3", 4.1f},
        {"OpenGL ES 3.2 Mesa 23.2.1", 3.2f},
        {"OpenGL ES GLSL ES 1.00", 1.0f},
        {"1.2.3 build", 1.2f},
        {"4.10", 4.1f},
        {"no numbers here", 0.0f},
        {"", 0.0f},
    };
    for (const Case &c : cases) {
        // The same key is set again for each case, so a number kept from an earlier string would
        // show up as a failure in the next one.
        GLES2Capability::SetString(GL_VERSION, c.text);
        EXPECT_FLOAT_EQ(GLES2Capability::GetNumber(GL_VERSION), c.number) << c.text;
    }
}

// The limit itself counts as reached: version 2.1 passes a check for 2.1. In that case the GLSL
// number is 1.2, so a check that also looked at the shading language would fail.
TEST(GLES2CapabilityTest, VersionCheckLooksAtTheGLVersionOnly) {
    GLES2Capability::SetString(GL_VERSION, "2.1 Mesa");
    GLES2Capability::SetString(GL_SHADING_LANGUAGE_VERSION, "1.20");
    EXPECT_FALSE(GLES2Capability::IsGLVersionAtLeast(3.0f));
    EXPECT_TRUE(GLES2Capability::IsGLVersionAtLeast(2.1f));

    GLES2Capability::SetString(GL_VERSION, "4.1 Metal");
    GLES2Capability::SetString(GL_SHADING_LANGUAGE_VERSION, "4.10");
    EXPECT_TRUE(GLES2Capability::IsGLVersionAtLeast(3.0f));
    EXPECT_TRUE(GLES2Capability::IsGLVersionAtLeast(4.1f));
    EXPECT_FALSE(GLES2Capability::IsGLVersionAtLeast(5.0f));
}

// Unknown keys answer "" and 0, never null, so callers can use the result directly. Strings and
// integers are held apart, as 0x1234 has a value in both. A later integer replaces the earlier
// one, while a null string is ignored.
TEST(GLES2CapabilityTest, TablesAnswerDefaultsAndKeepTheFirstRenderer) {
    EXPECT_STREQ(GLES2Capability::GetString(0x1234), "");
    EXPECT_EQ(GLES2Capability::GetInteger(0x1234), 0);
    GLES2Capability::SetInteger(0x1234, 7);
    GLES2Capability::SetInteger(0x1234, 9);
    EXPECT_EQ(GLES2Capability::GetInteger(0x1234), 9);
    GLES2Capability::SetString(0x1234, "kept");
    GLES2Capability::SetString(0x1234, nullptr);
    EXPECT_STREQ(GLES2Capability::GetString(0x1234), "kept");

    GLES2Capability::SetString(GL_RENDERER, "first renderer");
    // Compared with itself later and not with "first renderer", because another test in this
    // process may have set the name before.
    const std::string first = GLES2Capability::GetRenderer();
    EXPECT_FALSE(first.empty());
    GLES2Capability::SetString(GL_RENDERER, "second renderer");
    EXPECT_EQ(GLES2Capability::GetRenderer(), first);
}

// Six calls give four lines: a null value and a null name each drop their line completely. Hex
// values get a 0x prefix, so 255 is written as 0xff.
TEST(GLES2CapabilityTest, LogLinesJoinNameAndValue) {
    std::string out = stderrOf([] {
        GLES2Capability::LogValue("units", 16);
        GLES2Capability::LogPair("dims", 640, 480);
        GLES2Capability::LogHex("mask", 255);
        GLES2Capability::LogString("vendor", "Mesa");
        GLES2Capability::LogString("nothing", nullptr);
        GLES2Capability::LogValue(nullptr, 1);
    });
    EXPECT_EQ(out, "units : 16\ndims : 640,480\nmask : 0xff\nvendor : Mesa\n");
}

TEST(CGLESShaderSourceTest, PreambleRewriteTable) {
    struct Case {
        const char *glsl;
        const char *source;
        const char *expected;
    } cases[] = {
        {"4.10", "#version 100\nvoid main(){}\n", "#version 400\nvoid main(){}\n"},
        {"4.50", "#version 100\n", "#version 400\n"},
        {"3.30", "#version 100\n", "#version 130\n"},
        {"1.20", "#version 100\n", "#version 120\n"},
        {"4.10", "#define APP_OPENGL_VERSION  2\n", "#define APP_OPENGL_VERSION  3\n"},
        {"1.20", "#define APP_OPENGL_VERSION  2\n", "#define APP_OPENGL_VERSION  3\n"},
        {"4.10", "#define DEVICE_DESKTOP      0\n", "#define DEVICE_DESKTOP      1\n"},
        {"4.10", "#define ANDROID_DEVICE   1\n", "#define ANDROID_DEVICE   0\n"},
        // Markers only match with their exact spacing.
        {"4.10", "#define ANDROID_DEVICE 1\n", "#define ANDROID_DEVICE 1\n"},
        {"4.10", "#define DEVICE_DESKTOP 0\n", "#define DEVICE_DESKTOP 0\n"},
        {"4.10", "#version 110\nvoid main(){}\n", "#version 110\nvoid main(){}\n"},
        {"4.10", "void main(){}\n", "void main(){}\n"},
    };
    for (const Case &c : cases) {
        // Has to come before PreprocessSource, which takes the GLSL version from the capability
        // table and not from an argument.
        GLES2Capability::SetString(GL_SHADING_LANGUAGE_VERSION, c.glsl);
        std::string source = c.source;
        CGLESShader::PreprocessSource(source);
        EXPECT_EQ(source, c.expected) << c.glsl << " / " << c.source;
    }
}

// Which result is right depends on what ran before. Run alone, the Adreno name is kept and the
// switch becomes 1. Run after the test that sets "first renderer", that name is kept and the
// switch stays 0.
TEST(CGLESShaderSourceTest, AdrenoSwitchFollowsTheRendererName) {
    GLES2Capability::SetString(GL_SHADING_LANGUAGE_VERSION, "4.10");
    GLES2Capability::SetString(GL_RENDERER, "Adreno (TM) 640");
    // The renderer name is the first one this process saw.
    const bool adreno = std::string(GLES2Capability::GetRenderer()).find("Adreno") != std::string::npos;
    std::string source = "#define DEVICE_RENDERER_Adreno  0\n";
    CGLESShader::PreprocessSource(source);
    EXPECT_EQ(source, adreno ? "#define DEVICE_RENDERER_Adreno  1\n" : "#define DEVICE_RENDERER_Adreno  0\n");
}

// The search goes on behind the inserted text. With "x" replaced by "xy", rescanning would find
// the new x again and never end. An empty search text puts the replacement in front once, so "abc"
// becomes "--abc".
TEST(CGLESShaderSourceTest, ReplaceAllDoesNotRescanReplacements) {
    struct Case {
        const char *text, *search, *replacement, *expected;
    } cases[] = {
        {"a.b.c", ".", "..", "a..b..c"}, {"xx", "x", "xy", "xyxy"}, {"abc", "", "--", "--abc"},
        {"abc", "z", "y", "abc"},        {"PH PH", "PH", "", " "},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        CGLESShader::ReplaceAll(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

TEST(CGLESShaderSourceTest, ReadFileReadsWholeFilesAndReportsMissingOnes) {
    ScratchFolder folder;
    // The length is given because the text has a zero byte inside, at which a plain C string would
    // end. The two lines have 9 bytes each, which makes 18.
    std::string bytes("line one\nline\0two\n", 18);
    const std::string path = folder.write("source.vsh", bytes);
    EXPECT_EQ(CGLESShader::readFile(path.c_str()), bytes);

    const std::string missing = folder / "missing.vsh";
    std::string text;
    // A failed read gives an empty string and one log line with the path, so the text alone does
    // not tell a missing file from an empty one.
    std::string out = stderrOf([&] { text = CGLESShader::readFile(missing.c_str()); });
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(out, "CGLESShader::readFile Error : " + missing + "\n");

    // A folder is not a source file.
    out = stderrOf([&] { text = CGLESShader::readFile(folder.path().c_str()); });
    EXPECT_TRUE(text.empty());
    EXPECT_NE(out.find("CGLESShader::readFile Error"), std::string::npos);
}

// Points the manager at a scratch folder with one plain include and one that includes another. The
// folder path is static state of the manager, so it outlives each test, and SetUp sets it anew
// every time.
class ShaderIncludeTest : public ::testing::Test {
protected:
    void SetUp() override {
        _folder.write("a.glsl", "A1\nA2\n");
        _folder.write("nested.glsl", "N\nAPP_INCLUDE_FILE a.glsl\n");
        GLES2ShaderManager::SetShaderFolderPath(_folder.path().c_str());
        // A fatal failure in SetUp skips the test body, so no test runs against another folder by
        // mistake.
        ASSERT_EQ(GLES2ShaderManager::GetShaderFolderPath(), _folder.path());
    }
    ScratchFolder _folder;
};

// The marker and its file name are replaced by the file's text, while the line's indentation and
// newline stay. As a.glsl ends in a newline itself, a blank line follows it. Spaces, tabs and a
// carriage return after the name are dropped. With "// " in front the marker is still expanded,
// and only A1 remains in the comment. A marker inside an included file is not expanded.
TEST_F(ShaderIncludeTest, ExpansionTable) {
    struct Case {
        const char *name, *text, *expected;
    } cases[] = {
        {"plain", "x\nAPP_INCLUDE_FILE a.glsl\ny\n", "x\nA1\nA2\n\ny\n"},
        {"at start", "APP_INCLUDE_FILE a.glsl\n", "A1\nA2\n\n"},
        {"commented directly", "//APP_INCLUDE_FILE a.glsl\ny\n", "//APP_INCLUDE_FILE a.glsl\ny\n"},
        {"comment with a space", "// APP_INCLUDE_FILE a.glsl\n", "// A1\nA2\n\n"},
        {"quotes and spaces", "  APP_INCLUDE_FILE   \"a.glsl\" \t\r\n", "  A1\nA2\n\n"},
        {"one level only", "APP_INCLUDE_FILE nested.glsl\n", "N\nAPP_INCLUDE_FILE a.glsl\n\n"},
        {"no name", "APP_INCLUDE_FILE   \nAPP_INCLUDE_FILE a.glsl\n", "APP_INCLUDE_FILE   \nA1\nA2\n\n"},
        {"last line without newline", "x\nAPP_INCLUDE_FILE a.glsl", "x\nAPP_INCLUDE_FILE a.glsl"},
        {"two markers", "APP_INCLUDE_FILE a.glsl\nAPP_INCLUDE_FILE \"a.glsl\"\n", "A1\nA2\n\nA1\nA2\n\n"},
        {"no marker", "void main(){}\n", "void main(){}\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GLES2ShaderManager::ExpandIncludes(c.text), c.expected) << c.name;
    }
}

// A name with a slash, or "..", is refused before any read, so the log line comes from
// ExpandIncludes. A plain name that is missing gets as far as readFile, which reports it. Includes
// must therefore lie directly in the shader folder. Either way the newline stays, so the lines
// below keep their numbers.
TEST_F(ShaderIncludeTest, UnreadableAndUnsafeNamesRemoveTheLine) {
    struct Case {
        const char *text, *expected, *log;
    } cases[] = {
        {"x\n  APP_INCLUDE_FILE missing.glsl\ny\n", "x\n  \ny\n", "CGLESShader::readFile Error : "},
        {"APP_INCLUDE_FILE ../a.glsl\ny\n", "\ny\n", "GLES2ShaderManager::ExpandIncludes Error : ../a.glsl"},
        {"APP_INCLUDE_FILE /etc/passwd\n", "\n", "GLES2ShaderManager::ExpandIncludes Error : /etc/passwd"},
        {"APP_INCLUDE_FILE sub/a.glsl\n", "\n", "GLES2ShaderManager::ExpandIncludes Error : sub/a.glsl"},
        {"APP_INCLUDE_FILE ..\n", "\n", "GLES2ShaderManager::ExpandIncludes Error : .."},
    };
    for (const Case &c : cases) {
        std::string result;
        std::string out = stderrOf([&] { result = GLES2ShaderManager::ExpandIncludes(c.text); });
        EXPECT_EQ(result, c.expected) << c.text;
        // Searched for as a part of the log, since the readFile message goes on with the scratch
        // folder's path, which is not known here.
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
    }
}

// An extension is added with a dot, a null extension leaves the name as it is, and a null name
// gives an empty path.
TEST_F(ShaderIncludeTest, ShaderPathsAndFileReplacement) {
    EXPECT_EQ(GLES2ShaderManager::MakeShaderPath("x", "vsh"), _folder.path() + "/x.vsh");
    EXPECT_EQ(GLES2ShaderManager::MakeShaderPath("x.fsh", nullptr), _folder.path() + "/x.fsh");
    EXPECT_EQ(GLES2ShaderManager::MakeShaderPath(nullptr, "vsh"), "");
    EXPECT_EQ(GLES2ShaderManager::ReadShaderSource("a.glsl"), "A1\nA2\n");

    _folder.write("b.glsl", "B");
    // The files are joined in list order with a newline after each, and the whole block replaces
    // every "<P>". That newline ends the B, whose file has none, and leaves a blank line after
    // a.glsl.
    EXPECT_EQ(GLES2ShaderManager::ReplaceWithFiles("<P>;<P>", "<P>", {"a.glsl", "b.glsl"}),
              "A1\nA2\n\nB\n;A1\nA2\n\nB\n");

    // A folder that does not exist leaves the previous one.
    GLES2ShaderManager::SetShaderFolderPath((_folder / "nowhere").c_str());
    GLES2ShaderManager::SetShaderFolderPath(nullptr);
    EXPECT_EQ(GLES2ShaderManager::GetShaderFolderPath(), _folder.path());
}

// Reads the definitions only, so it needs no GL context. The count has to be changed along with
// the table whenever a program is added or removed.
TEST(GLES2ShaderManagerTest, DefinitionTable) {
    GLES2ShaderManager *manager = GLES2ShaderManager::getInstance();
    std::vector<GLES2ShaderManager::ShaderDefinition> all;
    manager->getShaderDefinitions(all);
    // The engine's programs, the default program's two variants (10, 11) and
    // the terrain's plain variant (12).
    ASSERT_EQ(all.size(), 24u);
    // Strictly rising ids show two things at once: the list is sorted, and no id occurs twice.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1]._shaderId, all[i]._shaderId);

    GLES2ShaderManager::ShaderDefinition d;
    ASSERT_TRUE(manager->getShaderDefinition(GLES2ShaderId::kDeferredFinal, d));
    // This name is a label with a space in it, not a file name. The vertex file below belongs to
    // the minimum program, so an edit to that source reaches this program too.
    EXPECT_EQ(d._name, "Deferred Final");
    EXPECT_EQ(d._vertexFile, "GLES2MinimumShader.vsh");
    EXPECT_EQ(d._fragmentFile, "GLES2DeferredFinalShader.fsh");
    ASSERT_TRUE(manager->getShaderDefinition(GLES2ShaderId::kGouraudNoShadow, d));
    EXPECT_EQ(d._vertexFile, "GLES2GouraudLitShader.vsh");
    EXPECT_EQ(d._fragmentFile, "GLES2GouraudLitShader.fsh");
    ASSERT_TRUE(manager->getShaderDefinition(GLES2ShaderId::kVertexTexturePlain, d));
    EXPECT_EQ(d._fragmentFile, "GLES2VertexTexturePlainShader.fsh");
    EXPECT_FALSE(manager->getShaderDefinition(static_cast<GLES2ShaderId>(5), d));
    EXPECT_EQ(GLES2ShaderManager::GetShader(static_cast<GLES2ShaderId>(5)), nullptr);
    EXPECT_EQ(GLES2ShaderManager::GetDefaultShaderId(), GLES2ShaderId::kGouraud);
    // Has to stay at the end, because manager points to the destroyed instance afterwards. The
    // static getter can still be called and then answers kNone.
    GLES2ShaderManager::DestroyInstance();
    EXPECT_EQ(GLES2ShaderManager::GetDefaultShaderId(), GLES2ShaderId::kNone);
}
