// Writes the seed inputs of the fuzz corpora: small valid files made with the
// engine's own writers (the same fixtures the unit tests make).
//   make_fuzz_seeds <corpus folder>      e.g. make_fuzz_seeds fuzz/corpus
#include "core/CGLESTexture.h"
#include "core/JpegImageUtil.h"
#include "core/PngImageUtil.h"
#include "geometry/CGLESCompoundPath.h"
#include "formats/GLModelCache.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/track/GameAppBridgeNode.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/document/GameAppDocument.h"
#include "game/facade/GameAppIF.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayBridgePierParam.h"

#include "support/ColladaFixtures.h"
#include "support/PackageFixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Each generator below builds one family of inputs in memory and hands the bytes to writeSeed,
// which puts them under g_root in a folder named after the fuzz target. A few generators let a
// library writer create the file itself and then call folder for the path. The generators share
// g_root, which main must set before the first of them runs, and g_ok, which failures turn false
// and nothing turns true again. A failure therefore does not stop the remaining seeds from being
// written, but it does decide the exit code.
std::string g_root;
bool g_ok = true;

// Makes the target's folder and returns its path with a trailing slash, so callers append a file
// name directly. The result of mkdir is ignored because the folder usually exists already from an
// earlier seed; if it could not be made, opening the file fails later. Only one level is created,
// so g_root must exist first.
std::string folder(const char *target) {
    const std::string path = g_root + "/" + target + "/";
    mkdir(path.c_str(), 0755);
    return path;
}

// Files are opened with "wb", so a second seed with the same target and name replaces the first.
// Names must stay distinct across generators, since several of them write to layout_reader_fuzz.
void writeSeed(const char *target, const char *name, const void *bytes, size_t size) {
    const std::string path = folder(target) + name;
    FILE *file = fopen(path.c_str(), "wb");
    // The tests run left to right: nothing is written through a null file, and fclose is checked
    // because buffered bytes may fail to reach the disk only at that point. A size of 0 passes and
    // leaves an empty file.
    if (!file || fwrite(bytes, 1, size, file) != size || fclose(file) != 0) {
        fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
        g_ok = false;
    }
}

void writeSeed(const char *target, const char *name, const std::string &bytes) {
    writeSeed(target, name, bytes.data(), bytes.size());
}

// Makes tightly packed pixels, without row padding, whose bytes are the same on every run. Byte i
// is (i * 37 + 11) modulo 256, so the row starts 11, 48, 85 and byte 7 is 270 - 256 = 14. As 37 is
// odd, the values repeat only after 256 bytes.
std::vector<unsigned char> gradient(int width, int height, int bytesPerPixel) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<unsigned char>(i * 37 + 11);
    return pixels;
}

void pngSeeds() {
    const struct {
        const char *name;
        int width, height, bytesPerPixel;
    } images[] = {{"rgb-2x2.png", 2, 2, 3}, {"rgba-2x2.png", 2, 2, 4}, {"rgba-5x3.png", 5, 3, 4}};
    for (const auto &image : images) {
        const auto pixels = gradient(image.width, image.height, image.bytesPerPixel);
        std::string png;
        // The encoder is given the byte count as well as the dimensions, so the two must agree:
        // the 5 x 3 image with 4 bytes per pixel passes 60. A failed encode skips the file but
        // still makes the whole run fail.
        if (!PngImageUtil::EncodePngData(pixels.data(), static_cast<long>(pixels.size()), image.width, image.height,
                                         image.bytesPerPixel, png)) {
            g_ok = false;
            continue;
        }
        writeSeed("png_fuzz", image.name, png);
    }
}

void jpegSeeds() {
    const struct {
        const char *name;
        int width, height, bytesPerPixel, quality;
    } images[] = {{"rgb-4x4.jpg", 4, 4, 3, 90}, {"rgba-9x2.jpg", 9, 2, 4, 50}};
    for (const auto &image : images) {
        const auto pixels = gradient(image.width, image.height, image.bytesPerPixel);
        // SaveJpegFile opens the path itself, so this seed does not pass through writeSeed.
        // Calling folder here is what creates the target's directory before the save.
        const std::string path = folder("jpeg_fuzz") + image.name;
        if (!JpegImageUtil::SaveJpegFile(path.c_str(), image.width, image.height, image.bytesPerPixel, pixels.data(),
                                         image.quality)) {
            g_ok = false;
        }
    }
}

// Appends the low bytes of value, least significant first, as WAV needs. The rate 44100 is 0xAC44
// and becomes 44 AC 00 00 in four bytes. The engine's sections use the opposite order, so they go
// through putWord and appendWord instead.
void putLittle(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A canonical 44-byte-header PCM WAV file.
std::string wave(int channels, int bits, uint32_t rate, int frames) {
    // One block holds a sample for every channel. The stereo 16-bit seed has 2 * 16 / 8 = 4 bytes
    // per block, and its 4 frames give 16 data bytes. No pad byte is added after the data, so
    // dataSize has to be even, as it is for both callers (8 and 16).
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
    const uint32_t dataSize = blockAlign * static_cast<uint32_t>(frames);
    std::string out = "RIFF";
    // The RIFF size leaves out its own tag and size word: 44 header bytes less 8 is 36, plus the
    // data. For the stereo seed that is 52 in a file of 60 bytes.
    putLittle(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    // The format chunk has a 16-byte body: format 1 for PCM, channels, rate, bytes per second,
    // block size and bits per sample. For the stereo seed, bytes per second is 44100 * 4 = 176400.
    putLittle(out, 16, 4);
    putLittle(out, 1, 2);
    putLittle(out, static_cast<uint32_t>(channels), 2);
    putLittle(out, rate, 4);
    putLittle(out, rate * blockAlign, 4);
    putLittle(out, blockAlign, 2);
    putLittle(out, static_cast<uint32_t>(bits), 2);
    out += "data";
    putLittle(out, dataSize, 4);
    for (uint32_t i = 0; i < dataSize; i++) out += static_cast<char>(i * 13);
    return out;
}

void wavSeeds() {
    writeSeed("wav_fuzz", "mono-8bit.wav", wave(1, 8, 8000, 8));
    writeSeed("wav_fuzz", "stereo-16bit.wav", wave(2, 16, 44100, 4));
}

void textureImageSeeds() {
    const struct {
        const char *name;
        int width, height, bytesPerPixel;
    } images[] = {{"rgb-3x1.txim", 3, 1, 3}, {"rgba-2x2.txim", 2, 2, 4}};
    for (const auto &image : images) {
        const auto pixels = gradient(image.width, image.height, image.bytesPerPixel);
        CGLESTexture::CGLESTextureImage made(image.width, image.height, image.bytesPerPixel, pixels.data(),
                                             static_cast<int64_t>(pixels.size()));
        std::string blob;
        // ArchiveImage writes the blob from an image object made of the same gradient pixels. The
        // blob goes to disk only if it reports success, so a half-made one never becomes a seed.
        if (!CGLESTexture::CGLESTextureImage::ArchiveImage(&made, blob)) {
            g_ok = false;
            continue;
        }
        writeSeed("txim_fuzz", image.name, blob);
    }
}

GLKVector3 V3(float x, float y, float z) { return GLKVector3Make(x, y, z); }

void writePath(const char *name, CGLESCompoundPath &path, bool loop) {
    std::vector<uint8_t> chunk;
    // The path is built before its parameters are archived, and a failed build skips the archive
    // call through the short circuit. In either case no file is written, and the message names the
    // path that failed.
    if (!path.buildPath(loop) || !path.archivePathParams(chunk)) {
        fprintf(stderr, "make_fuzz_seeds: path %s did not build\n", name);
        g_ok = false;
        return;
    }
    writeSeed("gpth_fuzz", name, chunk.data(), chunk.size());
}

void pathSeeds() {
    // The three paths start from the same frame at the origin with the x, y and z axes, and their
    // segments are added in travel order. Between them they use nine kinds of segment, so dropping
    // one path removes kinds that the other two do not cover.
    const float pi = static_cast<float>(M_PI);
    {
        CGLESCompoundPath path(1.0f);
        path.setupPathParamOrigin(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
        path.addPathParamStraight(10, 0);
        path.addPathParamCircle(20, pi / 2, 1);
        writePath("straight-circle.gpth", path, false);
    }
    {
        CGLESCompoundPath path(2.0f);
        path.setupPathParamOrigin(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
        path.addPathParamLoop(10, 2 * pi, 3);
        path.addPathParamTwist(2, 2 * pi, 10);
        path.addPathParamLine(V3(5, 0, 5));
        path.addPathParamSlerp(V3(40, 0, 40), V3(0, 0, 1), V3(0, 1, 0), V3(-1, 0, 0));
        // This is the one path built with loop set to true; the other two are built open.
        writePath("loop-twist-slerp.gpth", path, true);
    }
    {
        CGLESCompoundPath path(1.0f);
        path.setupPathParamOrigin(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
        path.addPathParamConnect();
        path.addPathParamBezierJoint(V3(20, 0, 20), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1));
        path.addPathParamBezier(V3(20, 0, 20), V3(30, 0, 20), V3(40, 0, 30), V3(40, 0, 40));
        writePath("bezier.gpth", path, false);
    }
}

void shaderSeeds() {
    // The same include directive appears live, behind a comment marker and with a path that climbs
    // out of its folder, so one seed leads into three different cases.
    const char *includes = "#version 100\n"
                           "APP_INCLUDE_FILE \"GLES2ShaderCommon.glsl\"\n"
                           "// APP_INCLUDE_FILE \"GLES2ShaderCommon.glsl\"\n"
                           "APP_INCLUDE_FILE \"../outside.glsl\"\n"
                           "void main() { gl_Position = vec4(0.0); }\n";
    // The length comes from strlen, so the terminating zero is not part of the seed and the reader
    // gets text that ends without one.
    writeSeed("shader_include_fuzz", "includes.vsh", includes, strlen(includes));
    const char *plain = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    writeSeed("shader_include_fuzz", "plain.fsh", plain, strlen(plain));

    // The defines differ on purpose in value (2, 0, 1 and 0) and in the number of spaces before
    // it. Tidying the spacing would make the lines alike and lose that variety.
    const char *markers = "#version 100\n"
                          "#define APP_OPENGL_VERSION  2\n"
                          "#define DEVICE_DESKTOP      0\n"
                          "#define ANDROID_DEVICE   1\n"
                          "#define DEVICE_RENDERER_Adreno  0\n"
                          "attribute vec4 position;\nvoid main() { gl_Position = position; }\n";
    writeSeed("shader_source_fuzz", "markers.vsh", markers, strlen(markers));
    writeSeed("shader_source_fuzz", "plain.fsh", plain, strlen(plain));
}

void packageSeeds() {
    using PackageFixtures::Entry;
    const std::string root = folder("kmz_fuzz");
    // writeZip stands to the left of && so that it runs even when g_ok is already false. With the
    // operands swapped, one earlier failure would silently skip this archive.
    g_ok = PackageFixtures::writeZip(root + "model.kmz", PackageFixtures::modelPackage()) && g_ok;
    std::vector<Entry> unsafe = PackageFixtures::modelPackage();
    // Two entries are added to an otherwise ordinary package: a name that climbs above the package
    // folder, and a link whose target is an absolute path.
    unsafe.push_back({"models/../../evil", "x"});
    unsafe.push_back({"link", "/etc/hostname", Entry::Link});
    g_ok = PackageFixtures::writeZip(root + "unsafe.kmz", unsafe) && g_ok;
    std::vector<Entry> cut = PackageFixtures::modelPackage();
    // This entry carries 10 bytes but declares 100, so a reader that believes the declared size
    // runs out of data.
    cut.push_back({"short.bin", "0123456789", Entry::DeclaredSize, 100});
    g_ok = PackageFixtures::writeZip(root + "cut_short.kmz", cut) && g_ok;

    folder("model_package_fuzz");
    std::string package;
    if (GLModelCache::packModelData("dae ", "m.dae", ColladaFixtures::twoTriangles(), package))
        writeSeed("model_package_fuzz", "dae.glmf", package);
    std::string kmz;
    // The package seed reuses the archive written above, so model.kmz must be on disk before this
    // point. If it cannot be opened, kmz stays empty and the packing below is still tried with no
    // bytes.
    FILE *file = fopen((root + "model.kmz").c_str(), "rb");
    if (file != nullptr) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) kmz.append(buffer, n);
        fclose(file);
    }
    if (GLModelCache::packModelData("kmz ", "m.kmz", kmz, package))
        writeSeed("model_package_fuzz", "kmz.glmf", package);
}

// Bridge records as a layout stores them: the shapes of the tests, one per
// pier kind, the girder kinds and the records without sizes.
void bridgeSeeds() {
    // The seed is the object's memory image, not a serialised form. Field order, padding and the
    // machine's byte order all end up in the file, so changing the fields of
    // BPRailwayBridgePierParam changes these seeds, and they have to be made again.
    auto write = [](const std::string &name, const BPRailwayBridgePierParam &param) {
        writeSeed("bridge_pier_param_fuzz", (name + ".bpp").c_str(), &param, sizeof param);
    };
    for (int pier = 0; pier <= 12; pier++) {
        // Thirteen pier kinds share eight girder kinds by wrapping around: pier 7 gets girder 7,
        // pier 8 gets girder 0 and pier 12 gets girder 4. Each girder value from 0 to 7 thus
        // appears at least once. The last constructor argument is true for odd piers only.
        const int girder = pier % 8;
        write("pier" + std::to_string(pier) + "-girder" + std::to_string(girder),
              BPRailwayBridgePierParam(pier, girder, 8, 6, 6, GLKVector2Make(1.5f, 1.0f), 3.0f, 1.3f, 8.0f,
                                       GLKVector2Make(1, 1), 0.2f, pier % 2 == 1));
    }
    BPRailwayBridgePierParam truss(6, 6, 4, 4, 12, GLKVector2Make(2.0f, 2.0f), 4.0f, 1.0f, 20.0f, GLKVector2Make(1, 1),
                                   0.1f, false);
    write("frame-truss", truss);
    BPRailwayBridgePierParam ladder(9, 3, 6, 4, 7, GLKVector2Make(1.0f, 1.0f), 3.0f, 1.0f, 10.0f, GLKVector2Make(1, 1),
                                    0.1f, false);
    write("ladder-truss", ladder);
    BPRailwayBridgePierParam tower(10, 7, 4, 4, 7, GLKVector2Make(2.0f, 1.5f), 2.0f, 1.4f, 12.0f, GLKVector2Make(1, 1),
                                   0.1f, false);
    write("tower-arch", tower);
    BPRailwayBridgePierParam zero;
    write("zero", zero);
    // The object keeps its default sizes and only the two kinds change, which gives a record that
    // names a pier and a girder without dimensions. The earlier write already saved its bytes, so
    // reusing the object is harmless to that seed.
    zero.pier_kind = 10;
    zero.girder_kind = 6;
    write("zero-tower-truss", zero);
}

// Big-endian words into a byte string.
void putWord(std::string &bytes, size_t offset, uint32_t value) {
    // Overwrites four bytes in place, most significant first: 0x7478696D becomes 74 78 69 6D.
    // There is no bounds check, so offset + 4 must not exceed the string's size; appendWord meets
    // this by adding four zero bytes first. The broken seeds below depend on the length staying
    // the same while one word changes.
    for (int i = 0; i < 4; i++) bytes[offset + i] = (char)(uint8_t)(value >> (24 - 8 * i));
}

void appendWord(std::string &bytes, uint32_t value) {
    bytes.append(4, '\0');
    putWord(bytes, bytes.size() - 4, value);
}

// Layouts written by the document itself (with its default light, and with a
// small tagged section in every family slot), an older 116-byte layout, and
// the broken tables the readers must refuse.
void layoutSeeds() {
    GameAppDocument document;
    document.getWorld()->setupDefaultLight();
    std::string plain;
    document.archiveWorld(document.getWorld(), plain);
    writeSeed("layout_reader_fuzz", "new.tpe", plain);

    // The tags are matched to slots by position, so they must follow the order of the slot
    // constants. A slot added without a tag here would leave a null pointer, from which a
    // std::string cannot be built.
    const char *const tags[GameAppDocument::eSectionSlot_count] = {"Trck", "Tran", "Strc", "Brdg", "Blck", "Txtr",
                                                                   "Swch", "Chrs", "VTrn", "Watr", "Trrn"};
    for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; slot++) {
        GameAppDocument::SectionFamily family;
        const std::string tag = tags[slot];
        // The tag is captured by value because the document keeps the writer after this loop pass
        // has ended, and calls it later from archiveWorld. Each section is 16 bytes, its 4-byte
        // tag and three words, and the first of those words states that length.
        family.writer = [tag](GameAppBPWorld *, std::string &out) {
            out += tag;
            appendWord(out, 16);
            appendWord(out, 12);
            appendWord(out, 0);
            return true;
        };
        document.setSectionFamily(slot, family);
    }
    std::string sections;
    document.archiveWorld(document.getWorld(), sections);
    writeSeed("layout_reader_fuzz", "sections.tpe", sections);

    // The layout is assembled by hand: tag, total of 132, header size of 116 and two further words
    // take 20 bytes. Nine pairs add 72 and the zero fill adds 24, which makes exactly 116. The
    // 16-byte "Trrn" section then begins where the header ends.
    std::string older = "Rlwy";
    appendWord(older, 116 + 16);
    appendWord(older, 116);
    appendWord(older, 1);
    appendWord(older, 1);
    for (int i = 0; i < 9; i++) {
        // Each pair is an offset and a length. Pair 7 points at the section at 116 with its 16
        // bytes; the other eight use 132, the end of the data, with length 0, so they describe
        // empty sections that still lie within the file.
        appendWord(older, i == 7 ? 116 : 132);
        appendWord(older, i == 7 ? 16 : 0);
    }
    older.append(24, '\0');
    older += "Trrn";
    appendWord(older, 16);
    appendWord(older, 12);
    appendWord(older, 0);
    writeSeed("layout_reader_fuzz", "older-116.tpe", older);

    std::string farOffset = sections;
    // Each word fits a signed 32-bit number, but their sum does not: 0x7FFFFFF0 + 0x20 is
    // 0x80000010. A range check that adds the two in 32 bits would wrap, which is the case this
    // seed reaches.
    putWord(farOffset, 96, 0x7FFFFFF0u);
    putWord(farOffset, 100, 0x20u);
    writeSeed("layout_reader_fuzz", "broken-far-offset.tpe", farOffset);
    std::string inHeader = sections;
    putWord(inHeader, 96, 100);
    writeSeed("layout_reader_fuzz", "broken-offset-in-header.tpe", inHeader);
    std::string longer = sections;
    // Word 4 holds the layout's total size. Stating one byte more than the file has gives the
    // smallest possible mismatch at the end of the data.
    putWord(longer, 4, (uint32_t)sections.size() + 1);
    writeSeed("layout_reader_fuzz", "broken-total.tpe", longer);
}

// Texture-name sections as the writer makes them, and the broken ones the
// reader refuses.
void textureSectionSeeds() {
    using GameAppTextureNode::TextureNameEntry;
    std::string txtr;
    GameAppTextureNode::archiveTextureNameSection(
        "Txtr", {TextureNameEntry(0, "flooring_01.png"), TextureNameEntry(1, "skybox_texture/skysphere_002.jpg"),
                 TextureNameEntry(2, "")},
        txtr);
    writeSeed("texture_sections_fuzz", "txtr.bin", txtr);
    std::string watr;
    GameAppTextureNode::archiveTextureNameSection("Watr", {TextureNameEntry(2, "water_texture_02.png")}, watr);
    writeSeed("texture_sections_fuzz", "watr.bin", watr);
    // The cut takes 3 bytes off the end while the words at the front keep the values written for
    // the full section, so they now describe more data than is present.
    std::string pastEnd = txtr.substr(0, txtr.size() - 3);
    writeSeed("texture_sections_fuzz", "broken-name-past-end.bin", pastEnd);
    std::string hugeCount = txtr;
    // Word 12 is the entry count, and 0x7FFFFFFF is the largest positive signed 32-bit value.
    // Multiplying it by any entry size above 1 leaves that range.
    putWord(hugeCount, 12, 0x7FFFFFFFu);
    writeSeed("texture_sections_fuzz", "broken-count.bin", hugeCount);
    std::string negative = txtr;
    // Entries begin after a 40-byte head, and the name length is 8 bytes into an entry, so this
    // hits the first name. Read as signed, 0xFFFFFFF0 is -16.
    putWord(negative, 40 + 8, 0xFFFFFFF0u);
    writeSeed("texture_sections_fuzz", "broken-negative-length.bin", negative);
    std::string climbing;
    GameAppTextureNode::archiveTextureNameSection("Txtr", {TextureNameEntry(0, "../x.png")}, climbing);
    writeSeed("texture_sections_fuzz", "ground-climbing.bin", climbing);

    // A layout whose texture and water sections are real ones.
    GameAppDocument document;
    document.getWorld()->setupDefaultLight();
    GameAppDocument::SectionFamily water;
    // The section made earlier is captured by value and appended unchanged, so the layout carries
    // the same water bytes as watr.bin.
    water.writer = [watr](GameAppBPWorld *, std::string &out) {
        out += watr;
        return true;
    };
    document.setSectionFamily(GameAppDocument::eSectionSlot_water, water);
    // This is a static call, not one on the document, so the name is not tied to the document's
    // lifetime. It comes before archiveWorld because the layout is written from the state at that
    // moment.
    GameAppTextureNode::setCurrentTextureName(1, "skybox_texture/skysphere_002.jpg");
    std::string layout;
    document.archiveWorld(document.getWorld(), layout);
    writeSeed("layout_reader_fuzz", "textures.tpe", layout);
}

// Track sections and items written by the pieces themselves: an oval of
// straights and quarter arcs (also as a whole layout), a spline, exact arcs,
// a loop and a twist, and an older section of 84-byte items.
void trackSeeds() {
    // The parameter type is set for the class, not for one piece, so it goes before the first
    // piece is created. The other generators that build tracks set it again themselves and do not
    // depend on the order in main.
    BPRailwayPathPipe::setParameterType(0);
    GameAppDocument document;
    GameAppBPWorld *world = document.getWorld();
    std::vector<GameAppTrackNode *> oval;
    for (int i = 0; i < 6; i++) {
        // The six types come out as 0, 1, 1, 0, 7, 1: a straight starts each half, and type 7
        // takes the place of one arc. Index 4 is used again below for the lap counter item, so the
        // two places must change together.
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(i == 0 || i == 3 ? 0 : (i == 4 ? 7 : 1));
        world->addNodeNow(piece);
        // End 0 of each new piece is joined to end 1 of the piece before it. The first piece has
        // no predecessor; the join after the loop ties its end 0 to the last piece's end 1 and
        // closes the ring.
        if (i > 0) BPRailwayTrack::joinLines(piece, 0, oval.back(), 1);
        oval.push_back(piece);
    }
    BPRailwayTrack::joinLines(oval.front(), 0, oval.back(), 1);
    std::string section;
    GameAppTrackNode::archiveTrackSection(world, section);
    writeSeed("track_section_fuzz", "oval.trck", section);
    std::string layout;
    document.archiveWorld(world, layout);
    writeSeed("layout_reader_fuzz", "oval.tpe", layout);
    // The pieces are archived while they are still joined and in the world, so the items record
    // them as parts of the oval. This has to happen before deleteAllNodes, after which the
    // pointers in oval must not be used.
    for (size_t i = 0; i < oval.size(); i++) {
        std::string item;
        if (oval[i]->archiveItem(item)) writeSeed("track_item_fuzz", ("oval-" + std::to_string(i) + ".item").c_str(), item);
    }
    std::string counterItem;
    if (GameAppDocument::ArchiveNodeItem(oval[4], counterItem)) {
        writeSeed("item_reader_fuzz", "track-lap-counter.itm", counterItem);
    }
    world->deleteAllNodes();

    // Each type is put into an emptied world, so its section holds that piece alone. The same
    // piece then yields a bare item, an item file and a section, each for a different reader.
    const int types[] = {4, 16, 2, 3, 8, 9};
    for (int type : types) {
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(type);
        world->addNodeNow(piece);
        std::string item;
        if (piece->archiveItem(item)) writeSeed("track_item_fuzz", ("type" + std::to_string(type) + ".item").c_str(), item);
        std::string itemFile;
        if (GameAppDocument::ArchiveNodeItem(piece, itemFile)) {
            writeSeed("item_reader_fuzz", ("track-type" + std::to_string(type) + ".itm").c_str(), itemFile);
        }
        std::string one;
        GameAppTrackNode::archiveTrackSection(world, one);
        writeSeed("track_section_fuzz", ("type" + std::to_string(type) + ".trck").c_str(), one);
        // The lambda is called on the spot, so the whole layout is archived only for types 4 and
        // 16. It must run before the world is emptied below.
        if (type == 4 || type == 16) writeSeed("layout_reader_fuzz", type == 4 ? "spline.tpe" : "arc.tpe", [&] {
                std::string bytes;
                document.archiveWorld(world, bytes);
                return bytes;
            }());
        world->deleteAllNodes();
    }

    // An older section: one 84-byte arc item, centre (0, 0, -20), quarter turn.
    std::string older = "Trck";
    // The sizes add up by hand: the head is a tag, eight words and 16 zero bytes, 4 + 32 + 16 =
    // 52. One 84-byte item follows, then two words at offset 136, for a total of 144. A change to
    // the item's length has to be carried into all of these words.
    appendWord(older, 52 + 84 + 8);
    appendWord(older, 52);
    appendWord(older, 1);
    appendWord(older, 52);
    appendWord(older, 84);
    appendWord(older, 1);
    appendWord(older, 52 + 84);
    appendWord(older, 8);
    older.append(16, '\0');
    std::string item = "trk1";
    item.append(24, '\0');
    // The tag and 24 zero bytes take 28 bytes, and these 14 floats add 56, which gives the 84. The
    // centre is in the sixth to eighth values, and 1.5707964 is the quarter turn in radians.
    const float values[] = {1.0f, 1.0f, 0, 0, 0, 0, 0, -20, 0, 0, 0, 20.0f, 1.5707964f, 0.0f};
    for (float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        appendWord(item, bits);
    }
    older += item;
    appendWord(older, 0xFFFFFFFFu);
    appendWord(older, 0xFFFFFFFFu);
    writeSeed("track_section_fuzz", "older-84.trck", older);
}

// Structures as the layout writes them: an empty section, one of three
// structures of the game's models, single items (named and nameless), and a
// layout and item files holding them for the layout and item readers.
void structureSeeds() {
    GameAppDocument document;
    document.getWorld()->setupDefaultLight();
    GameAppBPWorld *world = document.getWorld();
    std::string empty;
    GameAppStructureNode::archiveStructureSection(world, empty);
    writeSeed("scenery_sections_fuzz", "structures-empty.bin", empty);
    const int types[] = {1, 2, 3};
    for (int i = 0; i < 3; i++) {
        auto *structure = new GameAppStructureNode(types[i], 2, false, GLKVector3Make(10.0f * (float)i, 5.0f, -4.0f),
                                                   GLKVector3Make(15, 10, 15), 0.0f);
        world->addNodeNow(structure);
        // Only the first structure is also saved alone, and the same bytes serve two targets under
        // different names. Archiving it does not remove it from the world, so it is still part of
        // the section written after the loop.
        if (i == 0) {
            std::string item;
            structure->archiveItem(item);
            writeSeed("scenery_sections_fuzz", "structure-item.strc", item);
            writeSeed("item_reader_fuzz", "structure.itm", item);
        }
    }
    // Built from no data at all, this structure lives on the stack and is never added to the
    // world, so it appears neither in the three-structure section nor in the layout. The patch
    // after it needs an item of at least 72 bytes.
    GameAppStructureNode nameless(nullptr, 0);
    std::string bare;
    nameless.archiveItem(bare);
    putWord(bare, 68, 3);
    writeSeed("scenery_sections_fuzz", "structure-nameless-tree.strc", bare);
    std::string section;
    GameAppStructureNode::archiveStructureSection(world, section);
    writeSeed("scenery_sections_fuzz", "structures-three.bin", section);
    std::string counted = section;
    // Word 20 is the section's count. It now says 7 while the data holds three structures, so a
    // reader that trusts it goes looking for a fourth.
    putWord(counted, 20, 7);
    writeSeed("scenery_sections_fuzz", "structures-count-past-data.bin", counted);
    std::string layout;
    document.archiveWorld(world, layout);
    writeSeed("layout_reader_fuzz", "structures.tpe", layout);
}

// Blocks as the layout writes them: a section of three blocks, an empty one,
// single items, and a layout holding the blocks for the layout reader.
void scenerySeeds() {
    GameAppDocument document;
    document.getWorld()->setupDefaultLight();
    std::string empty;
    GameAppBlockNode::archiveBlockSection(document.getWorld(), empty);
    writeSeed("scenery_sections_fuzz", "blocks-empty.bin", empty);
    for (int kind = 0; kind < 3; kind++) {
        auto *block = new GameAppBlockNode(kind, GLKVector3Make(2.0f * (float)kind, 1.0f, -3.0f), 0.1f);
        document.getWorld()->addNodeNow(block);
        if (kind == 1) {
            std::string item;
            block->archiveItem(item);
            writeSeed("scenery_sections_fuzz", "block-item.bin", item);
        }
    }
    std::string section;
    GameAppBlockNode::archiveBlockSection(document.getWorld(), section);
    writeSeed("scenery_sections_fuzz", "blocks-three.bin", section);
    std::string counted = section;
    // The count word is at offset 20, as in the structure section, and claims 9 blocks where three
    // were written.
    putWord(counted, 20, 9);
    writeSeed("scenery_sections_fuzz", "blocks-count-past-data.bin", counted);
    std::string layout;
    document.archiveWorld(document.getWorld(), layout);
    writeSeed("layout_reader_fuzz", "blocks.tpe", layout);
    // The structures have no call of their own in main and are produced through this one. Removing
    // it would drop their seeds without any error.
    structureSeeds();
}

// Trains as the layout writes them: a locomotive and a wagon coupled behind
// it on an oval (the section, each car's record, a layout and an item file),
// and a section without cars.
void trainSeeds() {
    BPRailwayPathPipe::setParameterType(0);
    GameAppDocument document;
    GameAppBPWorld *world = document.getWorld();
    std::string empty;
    GameAppTrainNode::archiveTrains(world, empty);
    writeSeed("trains_section_fuzz", "empty.tran", empty);
    std::vector<GameAppTrackNode *> oval;
    for (int i = 0; i < 6; i++) {
        GameAppTrackNode *piece = GameAppTrackNode::createTrackNode(i == 0 || i == 3 ? 0 : 1);
        world->addNodeNow(piece);
        if (i > 0) BPRailwayTrack::joinLines(piece, 0, oval.back(), 1);
        oval.push_back(piece);
    }
    BPRailwayTrack::joinLines(oval.front(), 0, oval.back(), 1);
    auto *loco = GLES2Object::create<GameAppTrainNode>(1, nullptr, GLKVector3Make(0, 0, 0));
    auto *wagon = GLES2Object::create<GameAppTrainNode>(4, nullptr, GLKVector3Make(0, 0, 0));
    world->addNodeNow(loco);
    world->addNodeNow(wagon);
    // Both cars stand on the first straight, the locomotive at three quarters of its end time and
    // the wagon at one quarter. If the end time were 2, they would be at 1.5 and 0.5. They are
    // placed before being coupled, so that coupling finds both on a path.
    loco->placeOnPath(oval[0], false, 0.75f * oval[0]->getEndTime());
    wagon->placeOnPath(oval[0], false, 0.25f * oval[0]->getEndTime());
    loco->couple(0, wagon);
    std::string section;
    GameAppTrainNode::archiveTrains(world, section);
    writeSeed("trains_section_fuzz", "loco-wagon.tran", section);
    std::string layout;
    document.archiveWorld(world, layout);
    writeSeed("layout_reader_fuzz", "trains.tpe", layout);
    const GameAppTrainNode *cars[] = {loco, wagon};
    for (int i = 0; i < 2; i++) {
        std::string item;
        const_cast<GameAppTrainNode *>(cars[i])->archiveItem(item);
        const std::string name = i == 0 ? "loco.item" : "wagon.item";
        writeSeed("train_item_fuzz", name.c_str(), item);
        std::string itemFile;
        if (GameAppDocument::ArchiveNodeItem(const_cast<GameAppTrainNode *>(cars[i]), itemFile)) {
            writeSeed("item_reader_fuzz", (i == 0 ? "train-loco.itm" : "train-wagon.itm"), itemFile);
        }
    }
    std::string broken = section;
    // The first car's record follows a 52-byte head, and its name length is 12 bytes in, at offset
    // 64. The value is the largest signed 32-bit number, so adding it to any offset above 0
    // overflows that type.
    putWord(broken, 52 + 12, 0x7FFFFFFF);
    writeSeed("trains_section_fuzz", "broken-name-length.tran", broken);
    world->deleteAllNodes();
}


void appendFloat(std::string &bytes, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    appendWord(bytes, word);
}

// A "vtrn" item of the default terrain with the given image block and
// names (empty: none).
std::string vtrnItem(const std::string &image, bool names) {
    // The fixed part is 216 bytes: tag and size (8), eleven floats (44), two grid words (8), five
    // floats (20), four offset and length words (16) and 120 zero bytes. The image follows
    // directly, then the names. The patches in vtfTerrainSeeds count on these positions, so a
    // field added here shifts them.
    std::string item;
    appendWord(item, 0x7674726E);
    appendWord(item, (uint32_t)(216 + image.size() + (names ? 1024 : 0)));
    for (float v : {0.0f, -10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 300.0f, 50.0f, 300.0f}) appendFloat(item, v);
    appendWord(item, 60);
    appendWord(item, 60);
    for (float v : {0.0f, -10.0f, 0.0f, 0.05f, 0.05f}) appendFloat(item, v);
    appendWord(item, 216);
    appendWord(item, (uint32_t)image.size());
    // The names start where the image ends. Without names the offset is still written, but the
    // length is 0 and nothing follows the image.
    appendWord(item, (uint32_t)(216 + image.size()));
    appendWord(item, names ? 1024 : 0);
    item.append(120, '\0');
    item += image;
    if (names) {
        // The block has four slots of 256 bytes, of which three are filled. The zero fill both
        // terminates each name and leaves the fourth slot empty, so a name must stay under 256
        // characters.
        std::string block(1024, '\0');
        const char *layers[] = {"grass_000308.jpg", "1031.png", "R0020484.jpg"};
        for (int i = 0; i < 3; i++) std::memcpy(&block[(size_t)i * 256], layers[i], std::strlen(layers[i]));
        item += block;
    }
    return item;
}

std::string vtrnSection(const std::string &item) {
    std::string section;
    // The head is six words and 64 zero bytes, 88 in total, and the item starts right after it. An
    // empty item gives a count of 0 and a section that is only the head.
    appendWord(section, 0x5654726E);
    appendWord(section, (uint32_t)(88 + item.size()));
    appendWord(section, 88);
    appendWord(section, 88);
    appendWord(section, (uint32_t)item.size());
    appendWord(section, item.empty() ? 0 : 1);
    section.append(64, '\0');
    return section + item;
}

// Terrain sections as the writer lays them out: a "txim" image, a PNG image,
// no image, and broken ones.
void vtfTerrainSeeds() {
    const int n = 8;
    std::vector<unsigned char> pixels = gradient(n, n, 4);
    std::string txim;
    // Seven words and 64 zero bytes make the 92-byte head. The pixels take 8 * 8 * 4 = 256 bytes,
    // so the image is 348 bytes and says so in its second word.
    appendWord(txim, 0x7478696D);
    appendWord(txim, (uint32_t)(92 + pixels.size()));
    appendWord(txim, n);
    appendWord(txim, n);
    appendWord(txim, 4);
    appendWord(txim, 92);
    appendWord(txim, (uint32_t)pixels.size());
    txim.append(64, '\0');
    txim.append(reinterpret_cast<const char *>(pixels.data()), pixels.size());
    std::string png;
    std::vector<unsigned char> rgb = gradient(n, n, 3);
    PngImageUtil::EncodePngData(rgb.data(), (long)rgb.size(), n, n, 3, png);
    const char *target = "vtf_terrain_section_fuzz";
    writeSeed(target, "txim.bin", vtrnSection(vtrnItem(txim, true)));
    writeSeed(target, "png.bin", vtrnSection(vtrnItem(png, true)));
    writeSeed(target, "no-image.bin", vtrnSection(vtrnItem("", true)));
    writeSeed(target, "no-names.bin", vtrnSection(vtrnItem(txim, false)));
    writeSeed(target, "count-0.bin", vtrnSection(""));
    std::string lying = vtrnSection(vtrnItem(txim, true));
    // The offset steps through the nesting: 88 for the section head, 216 for the item's fixed
    // part, then 4 to the image's own size word. It now says 93, one byte more than the image
    // head, while 348 bytes are there.
    putWord(lying, 88 + 216 + 4, 93);
    writeSeed(target, "broken-txim-size.bin", lying);
    std::string past = vtrnSection(vtrnItem(txim, true));
    // Offset 84 of the item is the image length; the image offset of 216 just before it stays
    // valid, so only the length leads past the end.
    putWord(past, 88 + 84, 0x7FFFFFFFu);
    writeSeed(target, "broken-image-past-end.bin", past);
    std::string grid = vtrnSection(vtrnItem(txim, true));
    // Offset 52 of the item is the first of its two grid counts. Setting it to 0 is aimed at code
    // that divides by the column count or subtracts from it.
    putWord(grid, 88 + 52, 0);
    writeSeed(target, "broken-no-columns.bin", grid);
}

// An older "Trrn" section with one 2 x 2 item, and broken ones.
void terrainSeeds() {
    // A grid of 2 x 2 cells has one more point than cells in each direction, so it needs 3 * 3 = 9
    // points.
    const int columns = 2, rows = 2, points = (columns + 1) * (rows + 1);
    std::string item;
    appendWord(item, 0x7472726E);
    // The fixed part is 172 bytes, followed by two arrays of three floats per point. With 9 points
    // each array is 108 bytes, and the item is 172 + 216 = 388.
    appendWord(item, (uint32_t)(172 + 2 * 12 * points));
    for (float v : {0.0f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}) appendFloat(item, v);
    appendWord(item, 1);
    for (float v : {100.0f, 50.0f, 100.0f}) appendFloat(item, v);
    appendWord(item, columns);
    appendWord(item, rows);
    for (float v : {-50.0f, 0.0f, -50.0f, 0.1f, 0.1f}) appendFloat(item, v);
    // Two descriptions follow, each an offset, a byte length and a count: 172, 108, 9 for the
    // positions and 280, 108, 9 for the normals. The second array begins exactly where the first
    // ends.
    appendWord(item, 172);
    appendWord(item, 12 * points);
    appendWord(item, points);
    appendWord(item, 172 + 12 * points);
    appendWord(item, 12 * points);
    appendWord(item, points);
    item.append(64, '\0');
    // Points are written row by row, with the column changing fastest. The x and z values run -50,
    // 0, 50, and the height is r * c, from 0 up to 4 in the last corner, so the surface is not
    // flat.
    for (int r = 0; r <= rows; r++) {
        for (int c = 0; c <= columns; c++) {
            appendFloat(item, -50.0f + 50.0f * c);
            appendFloat(item, (float)(r * c));
            appendFloat(item, -50.0f + 50.0f * r);
        }
    }
    for (int i = 0; i < points; i++) {
        appendFloat(item, 0.0f);
        appendFloat(item, 1.0f);
        appendFloat(item, 0.0f);
    }
    std::string section;
    appendWord(section, 0x5472726E);
    appendWord(section, (uint32_t)(88 + item.size()));
    appendWord(section, 88);
    appendWord(section, 88);
    appendWord(section, (uint32_t)item.size());
    appendWord(section, 1);
    appendWord(section, 2);
    section.append(60, '\0');
    section += item;
    const char *target = "terrain_section_fuzz";
    writeSeed(target, "one-item.bin", section);
    std::string empty = section.substr(0, 88);
    // With the item cut off, the total, the item size and the count are all corrected, so this is
    // a consistent section without items and not a broken one.
    putWord(empty, 4, 88);
    putWord(empty, 16, 0);
    putWord(empty, 20, 0);
    writeSeed(target, "count-0.bin", empty);
    std::string counts = section;
    // Offset 92 of the item is the position count. Eight points would fill 96 bytes, but the
    // length word beside it still says 108.
    putWord(counts, 88 + 92, 8);
    writeSeed(target, "broken-count.bin", counts);
    std::string many = section;
    putWord(many, 20, 0x7FFFFFFFu);
    writeSeed(target, "broken-item-count.bin", many);
    std::string grid = section;
    // Offset 56 of the item is the column count. With 4096 columns and 2 rows the grid would need
    // 4097 * 3 = 12291 points, while the arrays still hold 9.
    putWord(grid, 88 + 56, 4096);
    writeSeed(target, "broken-grid.bin", grid);
}

} // namespace

// Switches as the layout writes them: a lever switch with its three pieces
// and a level crossing with its two (the section, a layout), a section
// without switches, and broken heads, records and track indices.
void switchSeeds() {
    BPRailwayPathPipe::setParameterType(0);
    GameAppDocument document;
    GameAppBPWorld *world = document.getWorld();
    std::string empty;
    GameAppSwitchNode::archiveSwitches(world, empty);
    writeSeed("switch_section_fuzz", "empty.swch", empty);
    float x = 0.0f;
    for (int kind : {0, 101}) {
        GameAppSwitchNode *node = GameAppIF::makeSwitchItem(kind);
        std::vector<BPRailwayTrack *> tracks;
        node->getTracks(tracks);
        // A switch does not bring its tracks into the world, so they are added one by one before
        // the switch itself. Its record refers to tracks by index, which needs them present when
        // the section is archived.
        for (BPRailwayTrack *track : tracks) world->addNodeNow(track);
        world->addNodeNow(node);
        // The switch and its tracks move together, the first to x = 0 and the second to x = 60, so
        // the two sets do not lie on top of each other.
        node->moveWithTracks(GLKVector3Make(x, 0.0f, 0.0f));
        x += 60.0f;
    }
    std::string section;
    GameAppSwitchNode::archiveSwitches(world, section);
    writeSeed("switch_section_fuzz", "lever-crossing.swch", section);
    std::string layout;
    document.archiveWorld(world, layout);
    writeSeed("layout_reader_fuzz", "switches.tpe", layout);
    std::string count = section;
    putWord(count, 20, 0x7FFFFFFF);
    writeSeed("switch_section_fuzz", "broken-count.swch", count);
    std::string shortRecord = section;
    // The first record begins after the 88-byte head, and its second word is its length. One seed
    // makes that length too small and the next makes it reach beyond the items.
    putWord(shortRecord, 88 + 4, 187);
    writeSeed("switch_section_fuzz", "broken-record-187.swch", shortRecord);
    std::string pastItems = section;
    putWord(pastItems, 88 + 4, 1000);
    writeSeed("switch_section_fuzz", "broken-record-past-items.swch", pastItems);
    std::string farTrack = section;
    // Words 68 and 84 of the first record are track indices. The world holds five pieces, so 99 is
    // past the last one, and 0xFFFFFFFB is -5 when read as signed.
    putWord(farTrack, 88 + 68, 99);
    putWord(farTrack, 88 + 84, 0xFFFFFFFBu);
    writeSeed("switch_section_fuzz", "broken-track-index.swch", farTrack);
    std::string head = section;
    // The head size becomes 87, one byte less than the 88 at which the first record really starts.
    putWord(head, 8, 87);
    writeSeed("switch_section_fuzz", "broken-head.swch", head);
    world->deleteAllNodes();
}

// Bridge sections as a layout writes them, with a type set, and broken ones;
// a layout whose bridge section gives its pieces a bridge.
void bridgeSectionSeeds() {
    BPRailwayPathPipe::setParameterType(0);
    GameAppDocument document;
    GameAppBPWorld *world = document.getWorld();
    std::string section;
    GameAppBridgeNode::archiveBridgeSection(world, section);
    writeSeed("bridge_section_fuzz", "written.brdg", section);
    for (uint32_t type : {5u, 9u, 602u}) {
        std::string typed = section;
        // Word 12 is the bridge type. The three seeds differ from the written section in that word
        // alone, and 602 is too large for one byte, so it fills the two low ones.
        putWord(typed, 12, type);
        writeSeed("bridge_section_fuzz", ("type-" + std::to_string(type) + ".brdg").c_str(), typed);
    }
    std::string tag = section;
    tag[3] = 'x';
    writeSeed("bridge_section_fuzz", "broken-tag.brdg", tag);
    // This keeps the first 43 bytes, while the size words inside still describe the whole section.
    writeSeed("bridge_section_fuzz", "broken-short.brdg", section.substr(0, 43));

    world->addNodeNow(GameAppTrackNode::createLineTrackNode(GLKVector3Make(-20, 10, 0), GLKVector3Make(20, 10, 0)));
    std::string layout;
    document.archiveWorld(world, layout);
    // The bridge section follows the header, the tracks, trains and structures.
    const size_t at = layout.find("Brdg");
    // The type word is found through the tag, because the section's offset depends on how much the
    // sections before it hold. The npos test is needed since putWord does not check its offset;
    // without a match the layout is saved unpatched.
    if (at != std::string::npos) putWord(layout, at + 12, 3);
    writeSeed("layout_reader_fuzz", "bridge-type-3.tpe", layout);
    world->deleteAllNodes();
}

// Character records as a footballer writes them: standing turned and scaled,
// and one without a model name.
void characterSeeds() {
    GameAppCharacterNode *player = GLES2Object::create<GameAppCharacterNode>(
        "/models/football_player_02.dae", 2, GLKVector3Make(12.0f, 7.5f, -4.0f), GLKVector3Make(3.5f, 100.0f, 3.5f),
        10.1f);
    player->setRotation(GLKQuaternionMakeWithAngleAndAxis(0.75f, 0.0f, 1.0f, 0.0f));
    player->setScale(3.25f);
    std::string record;
    player->archive(record);
    writeSeed("character_record_fuzz", "football_player.char", record);
    // Unlike the nodes in the other generators, the characters are never added to a world, so they
    // are deleted here after their record is taken.
    delete player;
    GameAppCharacterNode *bare = GLES2Object::create<GameAppCharacterNode>(nullptr, 0);
    bare->archive(record);
    writeSeed("character_record_fuzz", "nameless.char", record);
    delete bare;
}

int main(int argc, char **argv) {
    // A wrong argument count returns 2 before anything is created, which sets it apart from 1, the
    // code for a run in which some seed failed.
    if (argc != 2) {
        fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];
    // Creates only the last level of the path, so the parent must already exist. An existing
    // folder is accepted, and seeds in it are overwritten by name while other files stay.
    mkdir(g_root.c_str(), 0755);
    pngSeeds();
    jpegSeeds();
    wavSeeds();
    textureImageSeeds();
    pathSeeds();
    shaderSeeds();
    packageSeeds();
    bridgeSeeds();
    layoutSeeds();
    textureSectionSeeds();
    trackSeeds();
    scenerySeeds();
    trainSeeds();
    vtfTerrainSeeds();
    terrainSeeds();
    switchSeeds();
    bridgeSectionSeeds();
    characterSeeds();
    return g_ok ? 0 : 1;
}
