/*
 * Checks the layout container that GameAppDocument writes and reads, byte by byte: a 232-byte
 * header with the light and a table of offsets and sizes, then one section per family. Most
 * container tests swap the document's families for recording ones, which note each call in a
 * shared journal and can write a body of a chosen size, so order and placement can be tested
 * without real track or trains. Refused inputs must leave the open world, path and modified flag
 * as they were. The round-trip tests use save, open and save again, and compare the bytes of the
 * two saves.
 */
#include "game/GameWorldTestUtil.h"

#include "game/structures/GameAppBlockNode.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTextureNode.h"

#include "core/CFileUtil.h"
#include "physics/BPNode.h"
#include "scene/GLES2LightNode.h"
#include "support/LogCapture.h"
#include "support/ScratchFolder.h"

#include <functional>

namespace {

// Indexed by slot number, so the names must stand in the order of the slots; the journal lines and
// the failure messages take their names from here.
const char *const kSlotNames[GameAppDocument::eSectionSlot_count] = {
    "tracks", "trains", "structures", "bridge", "blocks", "textures", "switches", "characters", "VTF", "water",
    "terrain"};

// A fresh document with its default light, and a recording family for every
// slot (each writes nothing until a test gives it a size).
class LayoutTest : public GameWorldGLTest {
protected:
    // The families get their names and the journal here but are not yet in the document. Until a
    // test calls installFamilies, the document works with the families it came with.
    void SetUp() override {
        GameWorldGLTest::SetUp();
        for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; slot++) {
            _families[slot].name = kSlotNames[slot];
            _families[slot].journal = &_journal;
        }
        _document = std::make_unique<GameAppDocument>();
        ASSERT_TRUE(_document->newDocument());
        _document->getWorld()->setupDefaultLight();
    }
    void TearDown() override {
        // The document and its world go first, while what the base fixture set up still stands.
        _document.reset();
        GameWorldGLTest::TearDown();
    }

    // The document keeps working with the fixture's own families, so a test may change a size
    // after this call and the next save follows it. A document made later needs the call again.
    void installFamilies(GameAppDocument *document) {
        for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; slot++) {
            document->setSectionFamily(slot, _families[slot].family());
        }
    }
    std::string archive() {
        std::string bytes;
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(_document->archiveWorld(_document->getWorld(), bytes));
        return bytes;
    }
    static std::string readFile(const std::string &path) {
        std::string bytes;
        CFileUtil::ReadFileToString(path.c_str(), bytes);
        return bytes;
    }
    int waterCount() const {
        int count = 0;
        for (GLES2Node *child : _document->getWorld()->getRootNode()->getChildren()) {
            // The live check must come before the cast, because dynamic_cast reads the object and
            // a child that is gone may not be read.
            if (GLES2Object::isLiveObject(child) &&
                dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(child) != nullptr) {
                count++;
            }
        }
        return count;
    }

    ScratchFolder _scratch;
    std::vector<std::string> _journal;
    RecordingFamily _families[GameAppDocument::eSectionSlot_count];
    std::unique_ptr<GameAppDocument> _document;
};

class LayoutDocument : public LayoutTest {};
class LayoutBrokenFiles : public LayoutTest {};
class LayoutRoundTrip : public LayoutTest {};

// Builds the expected journal lines: "write " with {"tracks", "switches"} gives "write tracks",
// "write switches".
std::vector<std::string> prefixed(const char *prefix, const std::vector<std::string> &names) {
    std::vector<std::string> out;
    for (const std::string &name : names) {
        out.push_back(std::string(prefix) + name);
    }
    return out;
}

} // namespace

// ---- the container ----

TEST_F(LayoutDocument, ANewDocumentIs232BytesWithTheLightAndEmptyEntries) {
    // Families that write nothing: the header alone (the block family's empty section is tested with the blocks).
    installFamilies(_document.get());
    std::string bytes = archive();
    ASSERT_EQ(bytes.size(), 232u);
    LayoutBytes expected;
    // Nine words fill bytes 0 to 35: the tag, the total at 4, the header size at 8, format 1 at
    // 12, version 2 at 16, revision 4 at 20, an empty entry at 24 and the night flag at 32. With
    // no sections the total equals the header size.
    expected.tag("Rlwy").word(232).word(232).word(1).word(2).word(4).word(232).word(0).word(0);
    // Light 0 at (75, 150, 75) in a world of 300: the position as fractions of
    // the world (x and z from its corner), then diffuse and ambient.
    expected.real(0.75f).real(0.5f).real(0.75f).real(0.9f).real(0.1f).zeros(40);
    // The light ends at 36 + 20 = 56 and 40 zeros lead to 96, where the table starts. Eleven
    // entries of 8 bytes end at 184, and 48 more zeros make 232. An empty entry still holds the
    // place where its section would start.
    for (int entry = 0; entry < 11; entry++) {
        expected.word(232).word(0);
    }
    expected.zeros(48);
    ASSERT_EQ(expected.size(), 232u);
    // Everything but bytes 36 to 55 must match exactly. The five light values there come out of
    // float arithmetic, such as (75 + 150) / 300 = 0.75, so they are compared below with a small
    // tolerance.
    EXPECT_EQ(bytes.substr(0, 36), expected.str().substr(0, 36));
    EXPECT_EQ(bytes.substr(56), expected.str().substr(56));
    for (int i = 0; i < 5; i++) {
        float value;
        uint32_t word = LayoutBytes::getWord(bytes, 36 + 4 * i);
        std::memcpy(&value, &word, sizeof value);
        float want;
        word = LayoutBytes::getWord(expected.str(), 36 + 4 * i);
        std::memcpy(&want, &word, sizeof want);
        EXPECT_NEAR(value, want, 1e-5f) << "light value " << i;
    }

    std::string path = _scratch / "new.tpe";
    EXPECT_TRUE(_document->saveDocument(path.c_str()));
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(LayoutDocument, ANewDocumentWritesABareTrackSectionFirst) {
    // Only the track family: the other sections come after it.
    for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; ++slot) {
        if (slot != GameAppDocument::eSectionSlot_tracks) {
            // An empty family silences its slot, so whatever follows the header comes from the
            // tracks alone.
            _document->setSectionFamily((GameAppDocument::SectionSlot)slot, {});
        }
    }
    std::string bytes = archive();
    // A layout without track still gets a track section of 52 bytes, so its entry at 96 reads
    // offset 232, size 52, and the word at 12 inside the section is 0.
    ASSERT_EQ(bytes.size(), 232u + 52u);
    EXPECT_EQ(LayoutBytes::getWord(bytes, 96), 232u);
    EXPECT_EQ(LayoutBytes::getWord(bytes, 100), 52u);
    EXPECT_EQ(bytes.substr(232, 4), "Trck");
    EXPECT_EQ(LayoutBytes::getWord(bytes, 232 + 12), 0u);
}

TEST_F(LayoutDocument, FamiliesWriteInTheirOrderAndLieInFileOrder) {
    installFamilies(_document.get());
    _families[GameAppDocument::eSectionSlot_tracks].size = 100;
    _families[GameAppDocument::eSectionSlot_switches].size = 40;
    std::string bytes = archive();
    // Switches are written second but lie after the textures in the saved bytes. The table below
    // shows it: the empty trains entry stays at 332, right after the 100 track bytes, and the
    // switches also start at 332. Had they been laid down in the order of writing, trains would
    // start at 372. The terrain family is not asked to write at all.
    EXPECT_EQ(_journal, prefixed("write ", {"tracks", "switches", "trains", "structures", "bridge", "blocks",
                                            "textures", "characters", "VTF", "water"}));
    ASSERT_EQ(bytes.size(), 372u);
    EXPECT_EQ(LayoutBytes::getWord(bytes, 4), 372u);
    struct Entry {
        const char *name;
        size_t place;
        uint32_t offset;
        uint32_t size;
    };
    // Offsets are running sums in table order: 232 + 100 = 332 after the tracks, then 332 + 40 =
    // 372 after the switches. An empty section repeats the offset of the next one.
    const Entry entries[] = {
        {"A", 24, 232, 0},           {"tracks", 96, 232, 100},    {"trains", 104, 332, 0},
        {"structures", 112, 332, 0}, {"bridge", 120, 332, 0},     {"blocks", 128, 332, 0},
        {"textures", 136, 332, 0},   {"switches", 144, 332, 40},  {"B", 152, 372, 0},
        {"characters", 160, 372, 0}, {"VTF terrain", 168, 372, 0}, {"water", 176, 372, 0},
    };
    for (const Entry &e : entries) {
        EXPECT_EQ(LayoutBytes::getWord(bytes, e.place), e.offset) << e.name;
        EXPECT_EQ(LayoutBytes::getWord(bytes, e.place + 4), e.size) << e.name;
    }
    EXPECT_EQ(bytes.substr(232, 100), _families[GameAppDocument::eSectionSlot_tracks].body());
    EXPECT_EQ(bytes.substr(332, 40), _families[GameAppDocument::eSectionSlot_switches].body());

    // Below GL 3 the VTF terrain writes nothing.
    _journal.clear();
    pretendGL2();
    archive();
    EXPECT_EQ(_journal, prefixed("write ", {"tracks", "switches", "trains", "structures", "bridge", "blocks",
                                            "textures", "characters", "water"}));
}

TEST_F(LayoutDocument, ReadersRunInTheirOrderWithTheirOwnBytes) {
    installFamilies(_document.get());
    for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; slot++) {
        // Every slot gets a different size, so a reader handed another slot's entry would show up
        // in the comparison of the bodies.
        _families[slot].size = 10 + slot;
    }
    std::string path = _scratch / "every.tpe";
    ASSERT_TRUE(_document->saveDocument(path.c_str()));
    _journal.clear();
    ASSERT_TRUE(_document->loadDocument(path.c_str()));
    // Reading has an order of its own: switches follow the tracks at once, while trains wait until
    // structures, bridge, blocks and textures are in.
    EXPECT_EQ(_journal, prefixed("read ", {"tracks", "switches", "structures", "bridge", "blocks", "textures",
                                           "trains", "characters", "VTF", "water"}));
    // The loop stops before the terrain slot, whose reader is not called for this header; only the
    // older header, tested further down, carries that section.
    for (int slot = 0; slot < GameAppDocument::eSectionSlot_terrain; slot++) {
        ASSERT_EQ(_families[slot].readBodies.size(), 1u) << kSlotNames[slot];
        EXPECT_EQ(_families[slot].readBodies[0], _families[slot].body()) << kSlotNames[slot];
    }
}

TEST_F(LayoutDocument, AFileWithoutWaterGetsOneWaterNode) {
    std::string path = _scratch / "dry.tpe";
    ASSERT_TRUE(_document->saveDocument(path.c_str()));
    // The node is deleted after the save, so the count starts from 0 and the one node found later
    // can only come from the load.
    ASSERT_TRUE(_document->getWorld()->deleteNode(_document->getWorld()->getWaterNode()));
    EXPECT_EQ(waterCount(), 0);
    ASSERT_TRUE(_document->loadDocument(path.c_str()));
    EXPECT_EQ(waterCount(), 1);
    EXPECT_NE(_document->getWorld()->getWaterNode(), nullptr);
}

TEST_F(LayoutDocument, OlderFilesReadTheirNineSectionsAndClearTheNightFlag) {
    installFamilies(_document.get());
    // Older header: nine (offset, size) pairs from byte 20 in the order tracks,
    // trains, structures, bridge, blocks, textures, switches, terrain,
    // characters; each section here is 4 bytes naming it.
    const char *const order[] = {"trk.", "trn.", "str.", "brd.", "blk.", "txr.", "swc.", "ter.", "chr."};
    LayoutBytes file;
    // The older header is 20 bytes of words, 9 * 8 = 72 bytes of entries and 24 zeros, 116 in all;
    // nine bodies of 4 bytes bring the total to 152. Version and revision are both 1.
    file.tag("Rlwy").word(116 + 9 * 4).word(116).word(1).word(1);
    for (int i = 0; i < 9; i++) {
        // Section i starts at 116 + 4 * i, so switches (i = 6) lie at 140 and terrain (i = 7) at
        // 144. A reader using the newer table order would get another section's tag.
        file.word(116 + 4 * i).word(4);
    }
    file.zeros(24);
    ASSERT_EQ(file.size(), 116u);
    for (const char *body : order) {
        file.tag(body);
    }
    std::string path = _scratch.write("old.tpe", file.str());
    // Set beforehand so that the false at the end proves that the load cleared it.
    _document->setNight(true);
    ASSERT_TRUE(_document->loadDocument(path.c_str()));
    EXPECT_EQ(_journal, prefixed("read ", {"tracks", "switches", "structures", "bridge", "blocks", "textures",
                                           "trains", "terrain", "characters"}));
    EXPECT_EQ(_families[GameAppDocument::eSectionSlot_terrain].readBodies, std::vector<std::string>{"ter."});
    EXPECT_EQ(_families[GameAppDocument::eSectionSlot_switches].readBodies, std::vector<std::string>{"swc."});
    EXPECT_FALSE(_document->isNight());
}

TEST_F(LayoutDocument, AFileWithoutLightValuesTakesItsNightFlag) {
    std::string bytes = archive();
    // With all five light values at zero the header counts as having no light, and the word at 32
    // then decides between day and night.
    for (int i = 0; i < 5; i++) {
        LayoutBytes::setWord(bytes, 36 + 4 * i, 0);
    }
    LayoutBytes::setWord(bytes, 32, 1);
    std::string path = _scratch.write("night.tpe", bytes);
    // Dimming belongs to GLES2LightNode and not to the document, so it is checked to be off before
    // the load that should turn it on.
    ASSERT_FALSE(GLES2LightNode::isMainLightDimmed());
    ASSERT_TRUE(_document->loadDocument(path.c_str()));
    EXPECT_TRUE(_document->isNight());
    EXPECT_TRUE(GLES2LightNode::isMainLightDimmed());
    // Taking the flag over from the header is part of opening and does not count as an edit.
    EXPECT_FALSE(_document->isModified());
}

TEST_F(LayoutDocument, ThumbnailLiesInTheDocumentsThumbnailFolder) {
    std::string document = _scratch.write("round_01.tpe", "x");
    std::string out = "stale";
    // With false the path is only worked out: the folder is still missing on the next line. With
    // true the folder is made as well.
    EXPECT_EQ(std::string(GameAppDocument::GetThumbnailPath(out, document.c_str(), false)),
              _scratch.path() + "/thumbnail/round_01.jpg");
    EXPECT_FALSE(CFileUtil::IsExistPath((_scratch / "thumbnail").c_str()));
    GameAppDocument::GetThumbnailPath(out, document.c_str(), true);
    EXPECT_EQ(out, _scratch.path() + "/thumbnail/round_01.jpg");
    EXPECT_TRUE(CFileUtil::IsExistPath((_scratch / "thumbnail").c_str()));
    // A document that does not exist, or a null path, gives an empty string instead of a path,
    // even when the folder may be made.
    EXPECT_EQ(std::string(GameAppDocument::GetThumbnailPath(out, (_scratch / "none.tpe").c_str(), true)), "");
    EXPECT_EQ(std::string(GameAppDocument::GetThumbnailPath(out, nullptr, true)), "");

    _document->setFilePath(document.c_str());
    ASSERT_NE(_document->updateThumbnailPath(), nullptr);
    EXPECT_EQ(std::string(_document->updateThumbnailPath()), _scratch.path() + "/thumbnail/round_01.jpg");
}

TEST_F(LayoutDocument, DefaultDocumentIsTheSampleRound01WhereItExists) {
    std::string sample;
    GameAppResourseManager::getSampleFilePath("round_01.tpe", sample);
    // The stale text shows that the call overwrites its output in both cases, also when the sample
    // is absent and the answer is empty.
    std::string out = "stale";
    GameAppDocument::GetDefaultDocumentPath(out);
    EXPECT_EQ(out, CFileUtil::IsExistFile(sample.c_str()) ? sample : std::string());
    std::string folder;
    EXPECT_EQ(std::string(GameAppDocument::GetSampleDirPath(folder)), sample.substr(0, sample.rfind('/')));
}

TEST_F(LayoutDocument, SavesThatCannotBeWrittenFailAndWriteNothing) {
    struct Case {
        const char *name;
        std::string path;
    };
    CFileUtil::MakeDirectory((_scratch / "folder").c_str());
    // Saving neither makes a missing parent folder nor replaces a folder that has the target's
    // name; the two checks after the loop hold it to both.
    const Case cases[] = {
        {"missing folder", _scratch / "missing/a.tpe"},
        {"a folder in the way", _scratch / "folder"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(_document->saveDocument(c.path.c_str())) << c.name;
    }
    EXPECT_FALSE(CFileUtil::IsExistPath((_scratch / "missing").c_str()));
    EXPECT_TRUE(CFileUtil::IsExistPath((_scratch / "folder").c_str()));
    EXPECT_FALSE(_document->saveDocument(nullptr));
}

TEST_F(LayoutDocument, UndoAndModifiedFlag) {
    EXPECT_TRUE(_document->isUndoEnabled());
    // Undo is enabled on a new document but there is no step to take, so both calls return false.
    EXPECT_FALSE(_document->undo());
    EXPECT_FALSE(_document->redo());
    _document->setUndoEnabled(false);
    EXPECT_FALSE(_document->isUndoEnabled());
    _document->setModified(true);
    EXPECT_TRUE(_document->isModified());
    _document->setModified(false);
    EXPECT_FALSE(_document->isModified());
    // Loading leaves the undo setting as it found it.
    std::string path = _scratch / "u.tpe";
    ASSERT_TRUE(_document->saveDocument(path.c_str()));
    ASSERT_TRUE(_document->loadDocument(path.c_str()));
    EXPECT_FALSE(_document->isUndoEnabled());
}

// ---- refused files ----

TEST_F(LayoutBrokenFiles, EachIsRefusedAndTheLayoutStays) {
    installFamilies(_document.get());
    _families[GameAppDocument::eSectionSlot_tracks].size = 100;
    const std::string good = archive();
    // 232 header bytes and 100 track bytes; the edits below are measured against this total, such
    // as 333 and 331 for a total one off.
    ASSERT_EQ(good.size(), 332u);

    // An older file whose terrain entry (at 76) points past its end.
    LayoutBytes older;
    older.tag("Rlwy").word(120).word(116).word(1).word(1);
    for (int i = 0; i < 9; i++) {
        // Only tracks (i = 0) have a body, at 116 to 120. Terrain (i = 7) claims 8 bytes from 120,
        // which would end at 128 in a file of 120.
        older.word(i == 0 ? 116 : 120).word(i == 0 ? 4 : (i == 7 ? 8 : 0));
    }
    older.zeros(24).tag("trk.");
    ASSERT_EQ(older.size(), 120u);

    const std::string message = "Error GameAppDocument unsupported format\n";
    struct Case {
        const char *name;
        std::function<std::string()> make;
        // Whether the refusal is logged. Damaged structure is; a format, version or revision that
        // is not supported is refused silently.
        bool loud;
    };
    // Works on a copy of the good bytes, so each case differs from them only in the words it
    // names.
    auto edited = [&good](size_t place, uint32_t value) {
        std::string bytes = good;
        LayoutBytes::setWord(bytes, place, value);
        return bytes;
    };
    // Each case breaks one rule. For example, size 101 at offset 232 ends at 333, one byte past
    // 332. In the case near 2^31, 0x7FFFFFF0 + 0x20 is 0x80000010, which turns negative in signed
    // 32 bits, so the end must be worked out in a wider type to be seen as too large.
    const Case cases[] = {
        {"19 bytes", [&] { return good.substr(0, 19); }, true},
        {"total one more", [&] { return edited(4, 333); }, true},
        {"total one less", [&] { return edited(4, 331); }, true},
        {"header size 200", [&] { return edited(8, 200); }, true},
        {"magic Rlwz", [&] { return edited(0, 0x526C777A); }, true},
        {"format 2", [&] { return edited(12, 2); }, false},
        {"version 3", [&] { return edited(16, 3); }, false},
        {"revision 3", [&] { return edited(20, 3); }, false},
        {"offset in the header", [&] { return edited(96, 200); }, true},
        {"negative offset", [&] { return edited(96, 0xFFFFFF00u); }, true},
        {"entry past the end", [&] { return edited(100, 101); }, true},
        {"offset near 2^31",
         [&] {
             std::string bytes = edited(96, 0x7FFFFFF0);
             LayoutBytes::setWord(bytes, 100, 0x20);
             return bytes;
         },
         true},
        {"older terrain past the end", [&] { return older.str(); }, true},
    };
    std::string keepPath = _scratch / "keep.tpe";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The marker stands for the player's layout. If it is still live under the same root after
        // the refusal, the world was not emptied before the bytes were checked.
        BPNode *marker = new BPNode();
        ASSERT_TRUE(_document->getWorld()->addNodeNow(marker));
        _document->setFilePath(keepPath.c_str());
        _document->setModified(true);
        std::string path = _scratch.write("broken.tpe", c.make());
        _journal.clear();
        LogCapture::Start();
        EXPECT_FALSE(_document->loadDocument(path.c_str()));
        std::string log = LogCapture::Stop();
        EXPECT_EQ(log, c.loud ? message : "");
        // No family's reader may have run: the whole header and table are checked before the first
        // section is read.
        EXPECT_TRUE(_journal.empty());
        // Asserted before the parent is asked for, as a deleted marker may not be touched.
        ASSERT_TRUE(GLES2Object::isLiveObject(marker));
        EXPECT_EQ(marker->getParent(), _document->getWorld()->getRootNode());
        EXPECT_EQ(std::string(_document->getFilePath()), keepPath);
        EXPECT_TRUE(_document->isModified());
        // Removed so that the next case starts from the same world with its own marker.
        _document->getWorld()->deleteNode(marker);
    }
}

TEST_F(LayoutBrokenFiles, ReadersRefuseTheSameBytesWithoutTheOpen) {
    installFamilies(_document.get());
    _families[GameAppDocument::eSectionSlot_tracks].size = 100;
    std::string bytes = archive();
    LayoutBytes::setWord(bytes, 96, 0x7FFFFFF0);
    LayoutBytes::setWord(bytes, 100, 0x20);
    _journal.clear();
    LogCapture::Start();
    // Goes straight to the reader without loadDocument, so the entry checks, and their log line,
    // must lie in unarchiveWorld itself. A null world or null bytes are refused too.
    EXPECT_FALSE(_document->unarchiveWorld(_document->getWorld(), reinterpret_cast<const uint8_t *>(bytes.data()),
                                           (int64_t)bytes.size()));
    EXPECT_EQ(LogCapture::Stop(), "Error GameAppDocument unsupported format\n");
    EXPECT_TRUE(_journal.empty());
    EXPECT_FALSE(_document->unarchiveWorld(_document->getWorld(), nullptr, 0));
    EXPECT_FALSE(_document->unarchiveWorld(nullptr, reinterpret_cast<const uint8_t *>(bytes.data()),
                                           (int64_t)bytes.size()));
}

TEST_F(LayoutBrokenFiles, VersionTestReadsTheRevisionOnlyFrom24Bytes) {
    std::string good = archive();
    // Version 1 needs only the 20 bytes up to the end of the version word. Version 2 is supported
    // only with the right revision, held in bytes 20 to 23, so it needs 24.
    std::string version1 = good;
    LayoutBytes::setWord(version1, 16, 1);
    struct Case {
        const char *name;
        const std::string *bytes;
        size_t length;
        bool supported;
    };
    const Case cases[] = {
        {"19 bytes", &good, 19, false},   {"version 2, 20 bytes", &good, 20, false},
        {"version 2, 23 bytes", &good, 23, false}, {"version 2, 24 bytes", &good, 24, true},
        {"version 1, 20 bytes", &version1, 20, true}, {"whole header", &good, 232, true},
    };
    for (const Case &c : cases) {
        // The buffers are whole; only the length passed in is short, so the answer must come from
        // that length.
        EXPECT_EQ(_document->isSupportedVersion(reinterpret_cast<const uint8_t *>(c.bytes->data()), (int64_t)c.length),
                  c.supported)
            << c.name;
    }
    std::string path = _scratch.write("head.tpe", good);
    EXPECT_TRUE(_document->isSupportedFile(path.c_str()));
    // The test on a file is stricter than the one on bytes: it wants the whole 232-byte header, so
    // 231 bytes are refused although 24 are enough above.
    path = _scratch.write("short.tpe", good.substr(0, 231));
    EXPECT_FALSE(_document->isSupportedFile(path.c_str()));
}

// ---- save, open, save ----

TEST_F(LayoutRoundTrip, SaveOpenSaveGivesTheSameBytes) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
    };
    // The cases share one document and run in this order, so what one prepares stays for the next:
    // the dimmed light, for instance, is still set when the recording families are saved.
    const Case cases[] = {
        {"default", [] {}},
        {"moved and dimmed light",
         [] {
             const float values[] = {0.123456f, 0.654321f, 0.3333333f, 0.37f, 0.05f};
             for (int i = 0; i < 5; i++) {
                 GLES2LightNode::setMainLightParameter(i, values[i]);
             }
             GLES2LightNode::setMainLightDimmed(true);
         }},
        {"recording families",
         [this] {
             installFamilies(_document.get());
             for (int slot = 0; slot < GameAppDocument::eSectionSlot_count; slot++) {
                 // Sizes 1, 4, 7 and so on put sections at offsets that are not multiples of four:
                 // one byte of tracks at 232 makes the next section start at 233.
                 _families[slot].size = 3 * slot + 1;
             }
         }},
        {"structures and blocks",
         [this] {
             // A new document brings back its own families; the case before left recording ones in
             // place, and those would not save real structures and blocks.
             _document = std::make_unique<GameAppDocument>();
             ASSERT_TRUE(_document->newDocument());
             _document->getWorld()->setupDefaultLight();
             GameAppResourseManager::setResourcePath(Platform::ResourceFolder().c_str());
             GameAppBPWorld *world = _document->getWorld();
             for (int type = 1; type <= 3; type++) {
                 auto *structure = GLES2Object::create<GameAppStructureNode>(
                     type, 2, false, GLKVector3Make(15.0f * type, 0, 5), GLKVector3Make(15, 10, 15), 0.0f);
                 ASSERT_TRUE(world->addNodeNow(structure));
                 structure->setupOnGLThread();
             }
             // Four blocks over three kinds (0, 1, 2, 0), so one kind occurs twice, at x = 0 and x
             // = -24.
             for (int kind = 0; kind < 4; kind++) {
                 auto *block = GLES2Object::create<GameAppBlockNode>(kind % 3, GLKVector3Make(-8.0f * kind, 0, 0), 0.1f);
                 ASSERT_TRUE(world->addNodeNow(block));
                 block->setupOnGLThread();
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::string first = _scratch / "first.tpe";
        std::string second = _scratch / "second.tpe";
        ASSERT_TRUE(_document->saveDocument(first.c_str()));
        ASSERT_TRUE(_document->loadDocument(first.c_str()));
        ASSERT_TRUE(_document->saveDocument(second.c_str()));
        EXPECT_EQ(readFile(second), readFile(first));
        // The light bytes hold through further rounds too.
        ASSERT_TRUE(_document->loadDocument(second.c_str()));
        ASSERT_TRUE(_document->saveDocument(second.c_str()));
        // Bytes 36 to 55 hold the light. Its position is stored as fractions of the world, so each
        // open and save converts it there and back, and a rounding drift would grow with the
        // rounds.
        EXPECT_EQ(readFile(second).substr(36, 20), readFile(first).substr(36, 20));
    }
}

// Layouts the game did not write (the layout reader's fuzz corpus): one that
// opens saves to the same bytes as its next reopen-and-save, and the reader
// leaves out nothing of what the game wrote.
TEST_F(LayoutRoundTrip, LayoutsFromOutsideReachAFixedPointAfterOneSave) {
    const std::string folder = std::string(TINPLATE_TEST_SHADERS) + "../../fuzz/corpus/layout_reader_fuzz";
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(folder.c_str(), names);
    int opened = 0;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const std::string layout = folder + "/" + name;
        const std::string first = _scratch / "first.tpe";
        const std::string second = _scratch / "second.tpe";
        if (!_document->loadDocument(layout.c_str())) {
            // Some corpus entries are not valid layouts; being refused is a fair outcome for them
            // and they are left out of the count.
            continue;
        }
        opened++;
        ASSERT_TRUE(_document->saveDocument(first.c_str()));
        ASSERT_TRUE(_document->loadDocument(first.c_str()));
        // Asked after reopening the game's own save, not the outside layout, where items may well
        // be skipped.
        EXPECT_EQ(_document->getSkippedItemCount(), 0);
        ASSERT_TRUE(_document->saveDocument(second.c_str()));
        // The first save is compared with the second and not with the outside layout, which may
        // hold things the game would write differently.
        EXPECT_EQ(readFile(second), readFile(first));
    }
    // Keeps the test from passing with nothing tested, as it would if the folder were missing or
    // every layout were refused.
    EXPECT_GT(opened, 10);
}

// Every shipped sample: a reopened layout saves to the same bytes as its next
// reopen-and-save.
TEST_F(LayoutRoundTrip, SampleLayoutsReachAFixedPoint) {
    std::string folder;
    GameAppResourseManager::getSampleDirPath(folder);
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(folder.c_str(), names);
    for (const std::string &name : names) {
        // The length is tested first because size() - 4 would wrap round for a shorter name and
        // compare would throw.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tpe") != 0) {
            continue;
        }
        SCOPED_TRACE(name);
        std::string sample = folder + "/" + name;
        std::string first = _scratch / "first.tpe";
        std::string second = _scratch / "second.tpe";
        // A shipped sample must open, so a failure here ends the test, unlike in the corpus test
        // above.
        ASSERT_TRUE(_document->loadDocument(sample.c_str()));
        ASSERT_TRUE(_document->saveDocument(first.c_str()));
        ASSERT_TRUE(_document->loadDocument(first.c_str()));
        ASSERT_TRUE(_document->saveDocument(second.c_str()));
        EXPECT_EQ(readFile(second), readFile(first));
    }
}
