// Shader programs on the headless context: the engine's sources build, the
// manager builds them lazily by id, compile records, the shader cache and the
// scoped shader switch.
#include "core/CGLESShader.h"
#include "core/CFileUtil.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "support/GLTestFixture.h"
#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// A path that does not exist makes stat fail and so counts as "not a folder", which lets the tests
// use this both before and after a removal. stat follows links, so a link to a folder counts as
// one.
bool isFolder(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Both sources need ExpandIncludes before they can compile, since APP_INCLUDE_FILE is the engine's
// marker and not GLSL. Each marker stands on a line of its own that ends in a newline, because a
// marker on an unfinished last line is left unexpanded. The define comes before the include so
// that the included text can test it.
const char *kVertex = "#version 100\n"
                      "#define APP_VERTEX_SHADER 1\n"
                      "APP_INCLUDE_FILE GLES2ShaderCommon.glsl\n"
                      "void main() { gl_Position = u_modelviewProjectionMatrix * a_position; }\n";
const char *kFragment = "#version 100\n"
                        "APP_INCLUDE_FILE GLES2ShaderCommon.glsl\n"
                        "void main() { gl_FragColor = u_color; }\n";

} // namespace

using CGLESShaderGLTest = GLTest;
using GLES2ShaderManagerGLTest = GLTest;

// Programs are built inside GetShader, so the log is captured around that one call and belongs to
// one id. An empty log is demanded as well as a non-zero program, so a build that links but still
// reports something fails here too.
TEST_F(CGLESShaderGLTest, EveryEngineProgramCompilesAndLinks) {
    const GLES2ShaderId ids[] = {
        GLES2ShaderId::kMinimum,       GLES2ShaderId::kGouraud,        GLES2ShaderId::kPhong,
        GLES2ShaderId::kDepthColor,    GLES2ShaderId::kShadowDepth,    GLES2ShaderId::kMultiTextureRGB,
        GLES2ShaderId::kWaterReflect,  GLES2ShaderId::kGBuffer,        GLES2ShaderId::kDeferredLighting,
        GLES2ShaderId::kDeferredFinal, GLES2ShaderId::kBlur,           GLES2ShaderId::kPaint,
        GLES2ShaderId::kFillColor,     GLES2ShaderId::kCombineTexture, GLES2ShaderId::kSSAO,
        GLES2ShaderId::kSSAOBlur,      GLES2ShaderId::kDepthOfField,   GLES2ShaderId::kDebugView};
    for (GLES2ShaderId id : ids) {
        LogCapture::Start();
        GLES2Shader *shader = GLES2ShaderManager::GetShader(id);
        const std::string log = LogCapture::Stop();
        // Stops the test at a null shader, because the checks below dereference it.
        ASSERT_NE(shader, nullptr) << static_cast<int>(id);
        EXPECT_NE(shader->getProgram(), 0u) << static_cast<int>(id) << "\n" << log;
        EXPECT_TRUE(log.empty()) << static_cast<int>(id) << "\n" << log;
        EXPECT_TRUE(shader->isProgram()) << static_cast<int>(id);
        // The rewritten preamble is in the compiled sources.
        std::string vertex, fragment;
        shader->getSources(vertex, fragment);
        // rfind with position 0 can match only at the start, so this is a prefix test. The 400
        // depends on the context's GLSL version: the preamble rewrite turns "#version 100" into
        // 400 for 4.10 and 4.50, but into 130 for 3.30.
        EXPECT_EQ(vertex.rfind("#version 400\n", 0), 0u) << static_cast<int>(id);
        EXPECT_EQ(fragment.find("APP_INCLUDE_FILE"), std::string::npos) << static_cast<int>(id);
        // The six spaces matter. The rewrite looks for the marker with this exact spacing, and the
        // switch is 1 only if that match succeeded.
        EXPECT_NE(fragment.find("#define DEVICE_DESKTOP      1"), std::string::npos) << static_cast<int>(id);
    }
    // The tangent sits at location 3, next to the three bound attributes.
    GLES2Shader *shader = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    EXPECT_EQ(shader->getAttribLocation("a_position"), 0);
    EXPECT_EQ(shader->getAttribLocation("a_normal"), 1);
    EXPECT_EQ(shader->getAttribLocation("a_texcoord"), 2);
}

// The record of what was compiled is keyed by the shader's name, not by its id or its text. Ids
// 900 and 901 differ but share "OnceOnly", so the second is refused and keeps program 0. Id 902
// brings the same two sources under a new name and builds.
TEST_F(CGLESShaderGLTest, NameCompilesOncePerProcess) {
    const std::string vertex = GLES2ShaderManager::ExpandIncludes(kVertex);
    const std::string fragment = GLES2ShaderManager::ExpandIncludes(kFragment);
    CGLESShader first(static_cast<GLES2ShaderId>(900), "OnceOnly");
    EXPECT_TRUE(first.compileAndLink(vertex, fragment));
    CGLESShader second(static_cast<GLES2ShaderId>(901), "OnceOnly");
    EXPECT_FALSE(second.compileAndLink(vertex, fragment));
    EXPECT_EQ(second.getProgram(), 0u);
    CGLESShader other(static_cast<GLES2ShaderId>(902), "AnotherName");
    EXPECT_TRUE(other.compileAndLink(vertex, fragment));
    // Without markers the sources are compiled as they are.
    std::string keptVertex, keptFragment;
    // getSources hands back the text after the rewrite, which is why "#version 100" from kVertex
    // reads 400 here while the define on the second line is unchanged.
    other.getSources(keptVertex, keptFragment);
    EXPECT_EQ(keptVertex.find("#version 400\n#define APP_VERTEX_SHADER 1\n"), 0u);
    EXPECT_NE(keptVertex.find("void main() { gl_Position"), std::string::npos);
}

// Only the vertex source is broken. The fragment source is a valid one, so the failure and the
// dump can be pinned to the vertex stage.
TEST_F(CGLESShaderGLTest, FailedCompileDumpsNumberedSourceOnce) {
    const std::string bad = "#version 100\nvoid main() { oops; }\n";
    const std::string fragment = GLES2ShaderManager::ExpandIncludes(kFragment);
    CGLESShader shader(static_cast<GLES2ShaderId>(903), "BrokenShader");
    LogCapture::Start();
    EXPECT_FALSE(shader.compileAndLink(bad, fragment));
    std::string log = LogCapture::Stop();
    EXPECT_NE(log.find("==CGLESShader File name:BrokenShader\n"), std::string::npos) << log;
    EXPECT_NE(log.find("==&&&& GL_VERTEX_SHADER glCompileShader Error:(0x0):"), std::string::npos) << log;
    // Each dumped line starts with its index from 0 and a character count of the text before it.
    // The second line shows [1:12] because "#version 400" has 12 characters, the newline not being
    // counted. The dump holds the rewritten source, so it says 400 although the test passed in
    // 100.
    EXPECT_NE(log.find("==#### vsh::(0x0):\n==[0:0]#version 400\n==[1:12]void main() { oops; }\n\n"), std::string::npos)
        << log;
    EXPECT_EQ(shader.getProgram(), 0u);

    // A failed build uses up its name just as a good one does. A new object with another id but
    // the same name is refused without a second compile, so the log stays empty and the source is
    // not dumped again.
    CGLESShader again(static_cast<GLES2ShaderId>(904), "BrokenShader");
    LogCapture::Start();
    EXPECT_FALSE(again.compileAndLink(bad, fragment));
    EXPECT_EQ(LogCapture::Stop(), "");
}

TEST_F(CGLESShaderGLTest, UniformSettersOnlyReachTheCurrentProgram) {
    GLES2Shader *shader = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    ASSERT_NE(shader->getProgram(), 0u);
    // The program is changed directly in GL and not through the shader object, and isCurrent has
    // to notice that. The setter then answers -1 and sends nothing.
    glUseProgram(0);
    EXPECT_FALSE(shader->isCurrent());
    const float red[4] = {1, 0, 0, 1};
    EXPECT_EQ(shader->setUniform4fv("u_fill_color", 1, red), -1);
    // The nines make sure that the 0 checked below was really read from GL, where a uniform is 0
    // after linking until it is set.
    float back[4] = {9, 9, 9, 9};
    glGetUniformfv(shader->getProgram(), shader->getUniformLocation("u_fill_color"), back);
    EXPECT_EQ(back[0], 0.0f);

    // use returns true only when it switches programs. The false on the next line means "nothing
    // to do", not a failure, so callers must not treat it as an error.
    EXPECT_TRUE(shader->use());
    EXPECT_FALSE(shader->use()); // already current
    EXPECT_TRUE(shader->isCurrent());
    EXPECT_EQ(CGLESShader::GetCurrentProgram(), shader->getProgram());
    EXPECT_EQ(shader->setUniform4fv("u_fill_color", 1, red), 0);
    // The program is current at this point, so the -1 comes from the unknown name alone. The
    // setters give the same answer for both reasons.
    EXPECT_EQ(shader->setUniform1f("u_not_there", 1.0f), -1);
    glGetUniformfv(shader->getProgram(), shader->getUniformLocation("u_fill_color"), back);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], 0.0f);
}

// One CGLESUniformName is used with two programs that hold u_level at different locations. The
// test fails if a location found for one program is used for the other, or is still used after the
// program is released.
TEST_F(CGLESShaderGLTest, UniformNameFollowsEachProgramAndLink) {
    // The same uniform at different locations in two programs.
    const char *vertex = "#version 330 core\nlayout(location = 0) in vec4 a_position;\n"
                         "void main() { gl_Position = a_position; }\n";
    // The array declared ahead of u_level in the second source is there to move its location. Its
    // last element is used in main, because a linker may drop a uniform that nothing reads.
    const char *fragments[2] = {"#version 330 core\nuniform float u_level;\nout vec4 c;\n"
                                "void main() { c = vec4(u_level); }\n",
                                "#version 330 core\nuniform vec4 u_before[3];\nuniform float u_level;\nout vec4 c;\n"
                                "void main() { c = u_before[2] + vec4(u_level); }\n"};
    CGLESShader first(static_cast<GLES2ShaderId>(9101), "uniformNameFirst");
    CGLESShader second(static_cast<GLES2ShaderId>(9102), "uniformNameSecond");
    ASSERT_TRUE(first.compileAndLink(vertex, fragments[0]));
    ASSERT_TRUE(second.compileAndLink(vertex, fragments[1]));
    // If the two locations were equal, a mixed-up location would go unseen, so the test stops here
    // in that case.
    ASSERT_NE(first.getUniformLocation("u_level"), second.getUniformLocation("u_level"));
    CGLESUniformName level("u_level");
    // Looks the location up by plain text and not through level, so a wrong location held by level
    // cannot hide itself. It reads from the given program, whichever one is current. The -1 stays
    // if GL writes nothing.
    auto readBack = [](CGLESShader &shader) {
        float value = -1.0f;
        glGetUniformfv(shader.getProgram(), shader.getUniformLocation("u_level"), &value);
        return value;
    };
    glUseProgram(0);
    EXPECT_EQ(first.setUniform1f(level, 5.0f), -1); // not current
    for (float value : {0.25f, 0.5f, 0.75f}) {
        // Going back and forth between the programs makes each use a real switch, as the
        // ASSERT_TRUE below needs. It also makes level change programs before each set. The three
        // values are exact in binary, so EXPECT_EQ on floats is sound.
        for (CGLESShader *shader : {&first, &second}) {
            ASSERT_TRUE(shader->use());
            EXPECT_EQ(shader->setUniform1f(level, value), 0);
            EXPECT_EQ(readBack(*shader), value);
        }
    }
    // Released: nothing is sent until the program is there again.
    second.releaseProgram();
    EXPECT_EQ(second.setUniform1f(level, 1.0f), -1);
    glUseProgram(0);
}

// With no name given, the shader takes the vertex file's name without its last extension:
// "Sample.Program.vsh" becomes "Sample.Program", and the inner dot stays.
TEST_F(CGLESShaderGLTest, LoadProgramFromFilesNamesItAfterTheVertexFile) {
    ScratchFolder folder;
    const std::string vertex = folder.write("Sample.Program.vsh", GLES2ShaderManager::ExpandIncludes(kVertex));
    // PLACEHOLDER is not an include marker, so ExpandIncludes leaves it in the written file. It is
    // filled in later, at load time, with the text of body.txt.
    const std::string fragment = folder.write(
        "Sample.fsh",
        GLES2ShaderManager::ExpandIncludes("#version 100\nAPP_INCLUDE_FILE GLES2ShaderCommon.glsl\nPLACEHOLDER\n"));
    const std::string body = folder.write("body.txt", "void main() { gl_FragColor = u_color; }\n");

    CGLESShader shader(static_cast<GLES2ShaderId>(905), nullptr);
    LogCapture::Start();
    // The missing fragment file has to be noticed before the name is recorded as compiled.
    // Otherwise the second load below, which has the same vertex file and so the same name, would
    // be refused.
    EXPECT_FALSE(shader.loadProgramFromFiles(vertex.c_str(), (folder / "missing.fsh").c_str()));
    LogCapture::Stop();
    EXPECT_TRUE(shader.loadProgramFromFilesWithIncludes(vertex.c_str(), fragment.c_str(), {{"PLACEHOLDER", body}}));
    EXPECT_EQ(shader.getName(), "Sample.Program");
    EXPECT_NE(shader.getProgram(), 0u);
}

// findShader only looks, while GetShader builds on the first request and then returns the same
// object. The first check must therefore come before any GetShader for kDebugView. An id without a
// definition, such as 5, gives nullptr.
TEST_F(GLES2ShaderManagerGLTest, GetShaderBuildsLazilyById) {
    GLES2ShaderManager *manager = GLES2ShaderManager::getInstance();
    EXPECT_EQ(manager->findShader(GLES2ShaderId::kDebugView), nullptr);
    GLES2Shader *debug = GLES2ShaderManager::GetShader(GLES2ShaderId::kDebugView);
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->getShaderId(), GLES2ShaderId::kDebugView);
    EXPECT_EQ(debug->getName(), "GLES2DebugViewShader");
    EXPECT_EQ(GLES2ShaderManager::GetShader(GLES2ShaderId::kDebugView), debug);
    EXPECT_EQ(manager->findShader(GLES2ShaderId::kDebugView), debug);
    EXPECT_TRUE(GLES2ShaderManager::HasShader(GLES2ShaderId::kDebugView));
    EXPECT_EQ(GLES2ShaderManager::GetShader(static_cast<GLES2ShaderId>(5)), nullptr);
    EXPECT_FALSE(GLES2ShaderManager::HasShader(static_cast<GLES2ShaderId>(5)));

    // A shader whose program went away is dropped and built again on request.
    GLES2Shader *phong = GLES2ShaderManager::GetShader(GLES2ShaderId::kPhong);
    ASSERT_NE(phong->getProgram(), 0u);
    // Takes the program away behind the shader object's back, as happens when GL objects are lost.
    glDeleteProgram(phong->getProgram());
    // Needed for the rebuild: a name compiles once per process, so with the old record in place
    // the new phong shader would be refused and keep program 0.
    CGLESShader::ResetCompileTables();
    // The lookup itself checks the program and drops the shader, so the phong pointer must not be
    // used from here on.
    EXPECT_EQ(manager->findShader(GLES2ShaderId::kPhong), nullptr);
    GLES2Shader *rebuilt = GLES2ShaderManager::GetShader(GLES2ShaderId::kPhong);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->getProgram(), 0u);
}

// Walks through start-up in the order the engine needs: GL thread, shader folder, cache, then
// setupShaders. The folder has to be known before the cache is prepared, because the cache is
// filled with expanded copies of the sources in it.
TEST_F(GLES2ShaderManagerGLTest, StartUpOrderWithTheProgramsPresent) {
    // The state before the facade's one-time set-up: a fresh GL state object,
    // the shader folder handed over and a shader cache prepared.
    resetEngineState();
    GLES2 *gl = GLES2::getInstance();
    gl->setGLThread();
    GLES2ShaderManager::SetShaderFolderPath(shaderFolder());
    // With no path given, the manager picks a folder of its own below the temporary folder. A
    // caller's path is kept as it is, as the next test shows.
    GLES2ShaderManager::SetupShaderCache(nullptr);
    // Kept as a copy, because the path is needed again after setupShaders to see that the folder
    // is gone.
    const std::string cache = GLES2ShaderManager::GetShaderCacheFolderPath();
    ASSERT_FALSE(cache.empty());
    EXPECT_NE(cache.find("_SHADER_CACHE/"), std::string::npos);
    EXPECT_EQ(cache.rfind(Platform::TemporaryFolder(), 0), 0u);
    ASSERT_TRUE(isFolder(cache));
    // Expanded copies of the engine's sources, not of the include file.
    const std::string cached = CGLESShader::readFile((cache + "GLES2GouraudShader.vsh").c_str());
    EXPECT_NE(cached.find("struct LightParam"), std::string::npos);
    EXPECT_EQ(cached.find("APP_INCLUDE_FILE"), std::string::npos);
    EXPECT_FALSE(CFileUtil::IsExistFilePath((cache + "GLES2ShaderCommon.glsl").c_str()));

    // The default id is in this list as well as being passed separately, and it ends up as the
    // current shader.
    const std::vector<GLES2ShaderId> ids = {GLES2ShaderId::kGouraud,
                                            GLES2ShaderId::kPhong,
                                            GLES2ShaderId::kShadowDepth,
                                            GLES2ShaderId::kDepthColor,
                                            GLES2ShaderId::kFillColor,
                                            GLES2ShaderId::kWaterWave,
                                            GLES2ShaderId::kWaterReflect,
                                            GLES2ShaderId::kVertexTexture,
                                            GLES2ShaderId::kPaint,
                                            GLES2ShaderId::kGBuffer,
                                            GLES2ShaderId::kDeferredLighting,
                                            GLES2ShaderId::kDeferredFinal,
                                            GLES2ShaderId::kSSAO,
                                            GLES2ShaderId::kSSAOBlur,
                                            GLES2ShaderId::kDepthOfField};
    LogCapture::Start();
    EXPECT_TRUE(gl->setupShaders(shaderFolder(), GLES2ShaderManager::getInstance()->getDefaultShaderId(), ids));
    LogCapture::Stop(); // programs of later steps are not here yet
    EXPECT_TRUE(gl->isInitialized());
    // setupShaders removes the cache once the programs are built, so nothing may rely on the
    // cached files after it.
    EXPECT_FALSE(isFolder(cache));
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kGouraud);
    for (GLES2ShaderId id : {GLES2ShaderId::kGouraud, GLES2ShaderId::kPhong, GLES2ShaderId::kShadowDepth,
                             GLES2ShaderId::kDepthColor, GLES2ShaderId::kFillColor}) {
        GLES2Shader *shader = GLES2ShaderManager::GetShader(id);
        ASSERT_NE(shader, nullptr) << static_cast<int>(id);
        EXPECT_NE(shader->getProgram(), 0u) << static_cast<int>(id);
    }
    EXPECT_GT(GLES2Capability::GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS), 0);
    EXPECT_GE(GLES2Capability::GetGLVersion(), 3.2f);

    // A program whose sources are missing was reported once and is not built again.
    // (The glow effect's sources are not among the resources.)
    GLES2Shader *missing = GLES2ShaderManager::GetShader(GLES2ShaderId::kGlow);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getProgram(), 0u);
    LogCapture::Start();
    EXPECT_EQ(GLES2ShaderManager::GetShader(GLES2ShaderId::kGlow), missing);
    EXPECT_EQ(GLES2ShaderManager::GetShader(GLES2ShaderId::kGlow), missing);
    EXPECT_EQ(LogCapture::Stop(), "");
    EXPECT_FALSE(GLES2ShaderManager::SetCurrentShaderId(GLES2ShaderId::kGlow));
    // The terrain program builds from its sources.
    ASSERT_NE(GLES2ShaderManager::GetShader(GLES2ShaderId::kVertexTexture), nullptr);
    EXPECT_NE(GLES2ShaderManager::GetShader(GLES2ShaderId::kVertexTexture)->getProgram(), 0u);

    // A second set-up returns at once without reloading.
    GLES2Shader *gouraud = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    // The same pointer before and after shows that the shader was not rebuilt, although its id is
    // in the list again.
    EXPECT_TRUE(gl->setupShaders(shaderFolder(), GLES2ShaderId::kGouraud, ids));
    EXPECT_EQ(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud), gouraud);
}

// Set-up deletes the cache folder only if it really lies in the temporary folder. The link is the
// harder case: its path text starts inside that folder, so comparing text would accept it, but it
// leads outside.
TEST_F(GLES2ShaderManagerGLTest, ShaderCacheOutsideTheTemporaryFolderIsNotRemoved) {
    // A folder of our own outside the process's private temporary folder.
    char outside[] = "/tmp/tinplate_cache_outside_XXXXXX";
    ASSERT_NE(mkdtemp(outside), nullptr);
    const std::string outsidePath = outside;

    // A link inside the temporary folder that leads out of it.
    ScratchFolder inside;
    const std::string link = inside / "link_SHADER_CACHE";
    ASSERT_EQ(symlink(outsidePath.c_str(), link.c_str()), 0);

    // The slash at the end is part of what a cache path is: file names are added to it directly.
    for (const std::string &cache : {outsidePath + "/", link + "/"}) {
        resetEngineState();
        GLES2 *gl = GLES2::getInstance();
        gl->setGLThread();
        GLES2ShaderManager::SetShaderFolderPath(shaderFolder());
        GLES2ShaderManager::SetupShaderCache(cache.c_str());
        EXPECT_EQ(GLES2ShaderManager::GetShaderCacheFolderPath(), cache);
        EXPECT_TRUE(CFileUtil::IsExistFilePath((outsidePath + "/GLES2GouraudShader.fsh").c_str()));
        // Built from the cached copy.
        EXPECT_TRUE(gl->setupShaders(shaderFolder(), GLES2ShaderId::kGouraud, {}));
        EXPECT_NE(GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud)->getProgram(), 0u);
        EXPECT_TRUE(isFolder(outsidePath)) << cache;
    }
    resetEngineState();
    // Set-up left the folder standing, as checked above, so the test has to delete it itself.
    CFileUtil::RemoveFolder(outsidePath.c_str());
}

// Covers who may become current and who owns an id. A refused switch, by null or by unknown id,
// leaves the earlier shader current.
TEST_F(GLES2ShaderManagerGLTest, CurrentShaderAndRegistration) {
    GLES2ShaderManager *manager = GLES2ShaderManager::getInstance();
    GLES2Shader *fill = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    EXPECT_TRUE(GLES2ShaderManager::SetCurrentShader(fill));
    EXPECT_EQ(GLES2ShaderManager::GetCurrentShaderId(), GLES2ShaderId::kFillColor);
    EXPECT_FALSE(GLES2ShaderManager::SetCurrentShader(nullptr));
    EXPECT_FALSE(GLES2ShaderManager::SetCurrentShaderId(static_cast<GLES2ShaderId>(5)));
    EXPECT_EQ(GLES2ShaderManager::GetCurrentShaderId(), GLES2ShaderId::kFillColor);

    // A second shader under a taken id is refused by the registry.
    LogCapture::Start();
    // The constructor registers the shader by itself. A refusal only logs, so the object still
    // exists outside the registry and has to be deleted here.
    GLES2Shader *duplicate = new GLES2Shader(GLES2ShaderId::kFillColor, "Duplicate");
    EXPECT_EQ(LogCapture::Stop(), "GLES2ShaderManager::registerShader Error\n");
    EXPECT_EQ(GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor), fill);
    LogCapture::Start();
    // The destructor takes the shader out of the registry, so it has to check that the registered
    // object is this one. Going by id alone, it would remove fill.
    delete duplicate;
    EXPECT_EQ(LogCapture::Stop(), "GLES2ShaderManager::unregisterShader Error\n");
    // The refused one's removal leaves the registered shader in place.
    EXPECT_EQ(manager->findShader(GLES2ShaderId::kFillColor), fill);

    // Deleting the current shader also clears it as current. Without that, GetCurrentShader would
    // return a pointer to a deleted object.
    delete fill;
    EXPECT_EQ(GLES2ShaderManager::GetCurrentShader(), nullptr);
    EXPECT_EQ(GLES2ShaderManager::GetCurrentShaderId(), GLES2ShaderId::kNone);
    EXPECT_EQ(manager->findShader(GLES2ShaderId::kFillColor), nullptr);
}

// The scoped object switches in its constructor and goes back in its destructor, so each block's
// braces mark where the restore happens. Both the engine's current id and GL's own program are
// checked, since the two must stay in step.
TEST_F(GLES2ShaderManagerGLTest, SaveRestoreShaderSwitchesAndRestores) {
    GLES2 *gl = GLES2::getInstance();
    GLES2Shader *gouraud = GLES2ShaderManager::GetShader(GLES2ShaderId::kGouraud);
    GLES2Shader *fill = GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor);
    ASSERT_TRUE(gl->useShader(gouraud));
    {
        GLES2SaveRestoreShader scoped(fill);
        EXPECT_TRUE(scoped.isValid());
        EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kFillColor);
        EXPECT_TRUE(fill->isCurrent());
    }
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kGouraud);
    EXPECT_TRUE(gouraud->isCurrent());

    {
        // A null shader makes an object that is not valid, and its destructor must leave gouraud
        // in place.
        GLES2SaveRestoreShader scoped(nullptr);
        EXPECT_FALSE(scoped.isValid());
        EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kGouraud);
    }

    // Made off the GL thread: not valid, and nothing is switched or restored.
    bool valid = true;
    std::thread other([&] {
        GLES2SaveRestoreShader scoped(fill);
        valid = scoped.isValid();
    });
    // The join makes the thread's write to valid visible here, and by then the scoped object's
    // destructor has run too. The lambda holds references to locals, so the thread must end before
    // they do.
    other.join();
    EXPECT_FALSE(valid);
    EXPECT_EQ(gl->getCurrentShaderId(), GLES2ShaderId::kGouraud);
    EXPECT_TRUE(gouraud->isCurrent());
}
