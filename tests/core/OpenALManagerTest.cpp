/*
 * Drives the OpenAL layer with WAV files that are built in memory and written to a scratch folder.
 * A builder turns a few header fields into bytes, the fixture writes them out, and the tests load
 * them through the one shared manager, then compare the engine's objects with what OpenAL reports
 * for the same ids. The fixture opens the device before a test and closes it after, since the
 * manager outlives the tests. Captured log output proves which calls complain and in which words.
 * The last test starts this program again as a child, because it needs an OpenAL that finds no
 * usable driver.
 */
#include "core/OpenALBuffer.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"

#include <AL/alext.h>
#include "support/LogCapture.h"
#include "support/OwnProcess.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds canonical 44-byte-header WAV files; fields can be bent to make
// broken ones.
struct WavBuilder {
    // The defaults describe a valid file: PCM (format 1), mono, 16 bits, so 8000 frames make 16000
    // bytes of samples.
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t frames = 8000; // one second
    // Negative writes the true sample size into the header. The 64-bit type lets a case ask for
    // 0xFFFFFFF0 without it being taken for "not set".
    int64_t dataSizeOverride = -1;
    // Negative keeps the whole file. Otherwise the finished bytes are cut to this length, of which
    // the header takes the first 44.
    long truncateTo = -1;
    // The four tags must stay four characters long, or every header field behind them would move.
    std::string fmtId = "fmt ";
    std::string dataId = "data";
    std::string riff = "RIFF";
    std::string wave = "WAVE";

    // Writes the low byte first, as WAV wants, whatever the byte order of the machine: 0x1234
    // becomes 34 12.
    static void le16(std::string &s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    }
    static void le32(std::string &s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    // Makes the samples before the header, because two size fields in the header depend on how
    // many bytes they took. The header keeps its full sizes even when the result is cut, which is
    // how a file comes to promise more than it holds.
    std::string bytes() const {
        const uint32_t frameBytes = channels * (bits / 8u);
        std::string samples;
        for (uint32_t i = 0; i < frames; ++i) {
            // Each channel of a frame gets the same value, a 440 Hz tone.
            for (uint32_t c = 0; c < channels; ++c) {
                // A header with a zero rate still gets (silent) samples.
                double v = rate != 0 ? std::sin(2.0 * M_PI * 440.0 * i / rate) : 0.0;
                // 16-bit samples are signed and swing to 12000 either way. 8-bit samples are
                // unsigned around 128, so they run from 28 to 228. Other widths get zero bytes of
                // the right size, so such a file is complete and can only be refused for its
                // format.
                if (bits == 16)
                    le16(samples, static_cast<uint16_t>(static_cast<int16_t>(v * 12000)));
                else if (bits == 8)
                    samples += static_cast<char>(128 + static_cast<int>(v * 100));
                else
                    samples.append(bits / 8, '\0');
            }
        }
        uint32_t dataSize =
            dataSizeOverride >= 0 ? static_cast<uint32_t>(dataSizeOverride) : static_cast<uint32_t>(samples.size());
        std::string s = riff;
        // Counts what follows this field: the 44-byte header less its first 8 bytes, plus the
        // samples. An overridden data size does not change it.
        le32(s, 36 + static_cast<uint32_t>(samples.size()));
        s += wave;
        s += fmtId;
        // A plain PCM format chunk has 16 bytes, the six fields that follow.
        le32(s, 16);
        le16(s, format);
        le16(s, channels);
        le32(s, rate);
        // Bytes per second: 8000 frames of 2 bytes give 16000 for the defaults.
        le32(s, rate * frameBytes);
        le16(s, static_cast<uint16_t>(frameBytes));
        le16(s, bits);
        s += dataId;
        le32(s, dataSize);
        s += samples;
        if (truncateTo >= 0) s.resize(static_cast<size_t>(truncateTo));
        return s;
    }
};

// Gives each test an open device and a folder of its own. The manager is a singleton, so whatever
// is left registered at the end has to go with closeDevice.
class OpenALTest : public ::testing::Test {
protected:
    void SetUp() override {
        _manager = OpenALManager::getInstance();
        // openDevice returns true only when it opens a device that was not open, so this also
        // fails if an earlier test left one behind.
        ASSERT_TRUE(_manager->openDevice()) << "ALSOFT_DRIVERS=null should give a device";
    }
    void TearDown() override { _manager->closeDevice(); }

    std::string wav(const std::string &name, const WavBuilder &b) { return _dir.write(name, b.bytes()); }

    ScratchFolder _dir;
    // Belongs to getInstance and is not deleted here.
    OpenALManager *_manager = nullptr;
};

// Starts from -1, so a query that fails and writes nothing cannot pass for an expected value.
ALint bufferInt(ALuint buffer, ALenum what) {
    ALint v = -1;
    alGetBufferi(buffer, what, &v);
    return v;
}

} // namespace

TEST_F(OpenALTest, DeviceOpensOnceAndReopensAfterClose) {
    // The fixture has opened the device already, so a second call reports false and leaves the
    // current context in place.
    EXPECT_FALSE(_manager->openDevice());
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    _manager->closeDevice();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    _manager->closeDevice(); // harmless when closed
    EXPECT_TRUE(_manager->openDevice());
}

// Follows one good file from disk to playback: the source, the buffer registered under its path,
// the properties OpenAL read from the header, and the rule by which plays are counted.
TEST_F(OpenALTest, Mono16LoadsPlaysAndReportsPlaying) {
    std::string path = wav("mono16.wav", WavBuilder{});
    OpenALSource *source = _manager->createSourceWithFile(path.c_str(), 1.0f, 2.0f, 3.0f);
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source->getSourceId(), 0u);
    EXPECT_TRUE(_manager->isValidSource(source));
    EXPECT_EQ(source->getPosition().y, 2.0f);
    OpenALBuffer *buffer = _manager->findBuffer(path.c_str());
    ASSERT_NE(buffer, nullptr);
    // Loading through the source registered the buffer too, so the lookup finds the very one the
    // source plays.
    EXPECT_EQ(source->getBufferId(), buffer->getBufferId());
    EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_BITS), 16);
    EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_CHANNELS), 1);
    // 8000 frames of 2 bytes each.
    EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_SIZE), 16000);
    EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_FREQUENCY), 8000);

    source->setLooping(true); // keeps it playing however slow the machine is
    source->setGain(0.8f);
    source->setPitch(1.5f);
    source->setReferenceDistance(4.0f);
    EXPECT_EQ(source->getGain(), 0.8f);
    EXPECT_EQ(source->getPitch(), 1.5f);
    EXPECT_EQ(source->getReferenceDistance(), 4.0f);
    EXPECT_TRUE(source->isLooping());

    // The argument says whether a playing sound is started over. With false a sound that is still
    // playing is left alone and the call returns false; with true it restarts and counts as
    // another play.
    EXPECT_TRUE(source->play(false));
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(source->getSourceState(), AL_PLAYING);
    EXPECT_EQ(source->getPlayCount(), 1);
    EXPECT_FALSE(source->play(false)); // keeps playing, not counted
    EXPECT_EQ(source->getPlayCount(), 1);
    EXPECT_TRUE(source->play(true));
    EXPECT_EQ(source->getPlayCount(), 2);
    source->stop();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->getSourceState(), AL_STOPPED);
    // Playing through the manager counts as well, which makes this the third play.
    _manager->playSource(source);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(source->getPlayCount(), 3);

    // The caller owns the source. Deleting it also takes it off the manager's list, so the stale
    // pointer is no longer valid there.
    delete source;
    EXPECT_FALSE(_manager->isValidSource(source));
}

TEST_F(OpenALTest, FormatsByBitsAndChannels) {
    struct Case {
        uint16_t bits, channels;
        bool loads;
        ALint alBits, alChannels;
    };
    // The last two columns are what OpenAL should report. They are zero for refused formats, where
    // no buffer exists to ask.
    const Case cases[] = {
        {16, 1, true, 16, 1}, {16, 2, true, 16, 2}, {8, 1, true, 8, 1},   {8, 2, true, 8, 2},
        {24, 1, false, 0, 0}, {8, 3, false, 0, 0},  {16, 4, false, 0, 0}, {16, 0, false, 0, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        WavBuilder b;
        b.bits = c.bits;
        b.channels = c.channels;
        b.frames = 100;
        std::string path = wav("f" + std::to_string(n++) + ".wav", b);
        OpenALBuffer *buffer = _manager->getOrLoadBuffer(path.c_str());
        EXPECT_EQ(buffer != nullptr, c.loads) << c.bits << " bits, " << c.channels << " channels";
        // A refused file must leave nothing under its path, or a later lookup would hand out a
        // buffer without sound.
        EXPECT_EQ(_manager->findBuffer(path.c_str()) != nullptr, c.loads);
        if (buffer) {
            EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_BITS), c.alBits);
            EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_CHANNELS), c.alChannels);
            EXPECT_EQ(buffer->getName(), path);
        }
    }
}

TEST_F(OpenALTest, BrokenFilesAreRefused) {
    struct Case {
        const char *what;
        WavBuilder b;
    };
    std::vector<Case> cases;
    // Each case starts from a valid file of 50 frames (44 + 100 bytes) and bends one thing, so a
    // refusal can be put down to that change.
    auto add = [&](const char *what, auto change) {
        WavBuilder b;
        b.frames = 50;
        change(b);
        cases.push_back({what, b});
    };
    add("header cut short", [](WavBuilder &b) { b.truncateTo = 30; });
    // Keeps 40 of the 100 sample bytes while the header still declares 100.
    add("samples cut short", [](WavBuilder &b) { b.truncateTo = 44 + 40; });
    add("data size beyond the file", [](WavBuilder &b) { b.dataSizeOverride = 0xFFFFFFF0; });
    add("data size zero", [](WavBuilder &b) { b.dataSizeOverride = 0; });
    // The samples are expected right behind the format chunk, so another chunk in that place is
    // refused even though the bytes after it are sound data.
    add("chunk before data", [](WavBuilder &b) { b.dataId = "LIST"; });
    add("not RIFF", [](WavBuilder &b) { b.riff = "RIFX"; });
    add("not WAVE", [](WavBuilder &b) { b.wave = "AVI "; });
    add("no fmt", [](WavBuilder &b) { b.fmtId = "junk"; });
    add("not PCM", [](WavBuilder &b) { b.format = 2; });
    add("three channels", [](WavBuilder &b) { b.channels = 3; });
    add("zero sample rate", [](WavBuilder &b) { b.rate = 0; });
    int n = 0;
    for (const Case &c : cases) {
        std::string path = wav("broken" + std::to_string(n++) + ".wav", c.b);
        WaveHeader header;
        void *block = readWaveFile(path.c_str(), &header);
        // Either step may do the refusing: reading gives no block, or making the buffer gives id
        // 0. Both end as id 0, so the cases need not say which.
        ALuint id = block ? createBufferFromWave(block, &header) : 0;
        if (id) alDeleteBuffers(1, &id);
        // OpenAL copies the samples into its buffer, so the block is the caller's to free either
        // way; a null block is fine for free.
        free(block);
        EXPECT_EQ(id, 0u) << c.what;
        // The same file through the manager must yield no source and no registered buffer.
        EXPECT_EQ(_manager->createSourceWithFile(path.c_str(), 0, 0, 0), nullptr) << c.what;
        EXPECT_EQ(_manager->findBuffer(path.c_str()), nullptr) << c.what;
    }
    EXPECT_EQ(_manager->getOrLoadBuffer((_dir / "missing.wav").c_str()), nullptr);
    EXPECT_EQ(_manager->getOrLoadBuffer(nullptr), nullptr);
    // A folder can be named by a path but is not a plain file.
    EXPECT_EQ(readWaveFile(_dir.path().c_str(), nullptr), nullptr);

    // A stray odd byte after whole 16-bit frames is dropped, not refused.
    WavBuilder odd;
    odd.frames = 10;
    std::string bytes = odd.bytes() + "x";
    // Byte 40 is the low byte of the data size. It held 20, so changing this one byte is enough.
    bytes[40] = 21; // data size 21 = 10 frames + 1 byte
    std::string path = _dir.write("odd.wav", bytes);
    OpenALBuffer *buffer = _manager->getOrLoadBuffer(path.c_str());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bufferInt(buffer->getBufferId(), AL_SIZE), 20);
}

TEST_F(OpenALTest, ARefusedWaveFileSaysWhy) {
    // As in WavBuilder, -1 means that the length or data size is left as it is.
    const struct {
        const char *what;
        long truncateTo;
        const char *riff;
        uint16_t channels;
        int64_t dataSize;
        const char *reason;
    } cases[] = {
        {"header cut short", 30, "RIFF", 1, -1, "sound file not a plain file of a WAV header's length"},
        {"not RIFF", -1, "RIFX", 1, -1, "sound file not an 8- or 16-bit PCM WAV of one or two channels"},
        {"three channels", -1, "RIFF", 3, -1, "sound file not an 8- or 16-bit PCM WAV of one or two channels"},
        {"data size beyond the file", -1, "RIFF", 1, 0xFFFFFFF0, "WAV samples missing from the file"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WavBuilder b;
        b.frames = 50;
        b.truncateTo = c.truncateTo;
        b.riff = c.riff;
        b.channels = c.channels;
        b.dataSizeOverride = c.dataSize;
        const std::string path = wav("refused" + std::to_string(n++) + ".wav", b);
        WaveHeader header;
        LogCapture::Start();
        EXPECT_EQ(readWaveFile(path.c_str(), &header), nullptr);
        // The report has to name the source file of the check as well as the reason.
        EXPECT_TRUE(ReportsFailedCheck(LogCapture::Stop(), "src/core/OpenALBuffer.cpp", c.reason));
    }
    // A missing file is its caller's to report.
    WaveHeader header;
    LogCapture::Start();
    EXPECT_EQ(readWaveFile((_dir / "missing.wav").c_str(), &header), nullptr);
    EXPECT_EQ(LogCapture::Stop(), "");
}

TEST_F(OpenALTest, BufferRegistryReadsAPathOnce) {
    std::string path = wav("once.wav", WavBuilder{});
    OpenALBuffer *a = _manager->getOrLoadBuffer(path.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(_manager->getOrLoadBuffer(path.c_str()), a);
    // The same file spelled another way. The registry compares paths as text, so it loads a second
    // buffer.
    std::string other = _dir.path() + "/./once.wav";
    OpenALBuffer *b = _manager->getOrLoadBuffer(other.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);

    // The first registration under a path stays; releasing a second buffer
    // loaded from the same path leaves the first one registered.
    OpenALBuffer *mine = new OpenALBuffer();
    // Loading registers a buffer under its path by itself, but here the path is taken by the first
    // one. The explicit registration below changes nothing for the same reason.
    mine->loadWaveFile(path.c_str());
    EXPECT_NE(mine->getBufferId(), 0u);
    _manager->registerBuffer(path.c_str(), mine);
    EXPECT_EQ(_manager->findBuffer(path.c_str()), a);
    // The destructor may remove only a registration that points to this very buffer, otherwise the
    // first would be lost.
    delete mine;
    EXPECT_EQ(_manager->findBuffer(path.c_str()), a);

    // A buffer reloaded from another file leaves its old registration.
    OpenALBuffer *c = new OpenALBuffer();
    std::string first = wav("first.wav", WavBuilder{});
    std::string second = wav("second.wav", WavBuilder{});
    c->loadWaveFile(first.c_str());
    EXPECT_EQ(_manager->findBuffer(first.c_str()), c);
    c->loadWaveFile(second.c_str());
    EXPECT_EQ(_manager->findBuffer(first.c_str()), nullptr);
    EXPECT_EQ(_manager->findBuffer(second.c_str()), c);
    delete c;
    EXPECT_EQ(_manager->findBuffer(second.c_str()), nullptr);
}

TEST_F(OpenALTest, SourceWithoutAudioSource) {
    // Id 0 stands for no OpenAL source. Every call on it must do nothing and report the resting
    // values, so callers need no check of their own.
    OpenALSource source(0);
    EXPECT_EQ(source.getSourceId(), 0u);
    source.setPosition(5, 6, 7);
    EXPECT_EQ(source.getPosition().x, 0.0f);
    EXPECT_EQ(source.getSourceState(), 0x1010);
    EXPECT_FALSE(source.isPlaying());
    EXPECT_FALSE(source.play(true));
    EXPECT_EQ(source.getPlayCount(), 0);
    source.stop();
    EXPECT_EQ(_manager->createSource(nullptr, 0, 0, 0), nullptr);
    // A buffer that has loaded nothing gives a source nothing to play, so it is refused like a
    // null one.
    OpenALBuffer empty;
    EXPECT_EQ(_manager->createSource(&empty, 0, 0, 0), nullptr);
    EXPECT_FALSE(_manager->isValidSource(nullptr));
}

TEST_F(OpenALTest, CloseReleasesSourcesAndBuffersFirst) {
    std::string path = wav("close.wav", WavBuilder{});
    OpenALSource *source = _manager->createSourceWithFile(path.c_str(), 0, 0, 0);
    ASSERT_NE(source, nullptr);
    source->setLooping(true);
    ASSERT_TRUE(source->play(false));
    // OpenAL refuses to delete a buffer that a source still uses, so closing in the wrong order
    // would show up as an error in this log.
    LogCapture::Start();
    _manager->closeDevice();
    EXPECT_EQ(LogCapture::Stop(), ""); // no audio errors on the way down
    EXPECT_FALSE(_manager->isValidSource(source));
    EXPECT_EQ(_manager->findBuffer(path.c_str()), nullptr);
    // The object outlives the device but its id is zeroed, so later calls and its destructor no
    // longer reach for a source that is gone.
    EXPECT_EQ(source->getSourceId(), 0u);
    EXPECT_FALSE(source->isPlaying());
    delete source; // the owner still destroys it

    ASSERT_TRUE(_manager->openDevice());
    // Closing emptied the registry, so the file is read afresh for the new device.
    OpenALSource *again = _manager->createSourceWithFile(path.c_str(), 0, 0, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->play(false));
    delete again;
}

TEST_F(OpenALTest, PurgeDestroysOnlyFinishedOneShots) {
    // OpenAL cannot list its sources, so this probes the ids from 1 to 255. Comparing counts
    // before and after a call shows what it created or destroyed.
    auto liveSources = [] {
        int n = 0;
        for (ALuint id = 1; id < 256; ++id) n += alIsSource(id) ? 1 : 0;
        return n;
    };
    WavBuilder longSound; // 30 s: still playing however slow the machine is
    longSound.bits = 8;
    longSound.frames = 30 * 8000;
    std::string path = wav("oneshot.wav", longSound);
    int before = liveSources();
    // playFile hands back no source. The test has to find it below by looking for an id that is
    // playing.
    OpenALManager::playFile(path.c_str(), 0, 0, 0);
    EXPECT_EQ(liveSources(), before + 1);
    // A file that cannot be loaded must not leave a source behind.
    OpenALManager::playFile((_dir / "missing.wav").c_str(), 0, 0, 0);
    EXPECT_EQ(liveSources(), before + 1);

    ALuint playing = 0;
    for (ALuint id = 1; id < 256 && !playing; ++id) {
        ALint state = 0;
        if (alIsSource(id)) alGetSourcei(id, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) playing = id;
    }
    ASSERT_NE(playing, 0u);
    OpenALManager::purgeFinishedSources();
    EXPECT_TRUE(alIsSource(playing)); // still playing: kept
    // Stopping it by hand stands in for the sound reaching its end, which would take 30 seconds.
    alSourceStop(playing);
    OpenALManager::purgeFinishedSources();
    EXPECT_FALSE(alIsSource(playing));
    EXPECT_EQ(liveSources(), before);

    OpenALBuffer *buffer = _manager->getOrLoadBuffer(path.c_str());
    // This sound is still playing when the test ends, so closeDevice in TearDown has a live
    // one-shot to deal with.
    OpenALManager::playBuffer(buffer, 1, 1, 1);
    EXPECT_EQ(liveSources(), before + 1);
}

TEST_F(OpenALTest, ListenerAndErrors) {
    GLKVector3 p = {{1, 2, 3}}, t = {{1, 2, 2}}, up = {{0, 1, 0}};
    LogCapture::Start();
    OpenALManager::SetListener(p, t, up);
    // Position and target are equal, so the direction has length zero, and dividing by that length
    // would give NaN.
    OpenALManager::SetListener(p, p, up); // no direction: stays finite
    EXPECT_EQ(LogCapture::Stop(), "");
    GLKVector3 got = OpenALManager::getListenerPosition();
    EXPECT_EQ(got.x, 1.0f);
    EXPECT_EQ(got.z, 3.0f);
    // Three floats for the direction, then three for the up vector.
    float orientation[6];
    alGetListenerfv(AL_ORIENTATION, orientation);
    for (float v : orientation) EXPECT_TRUE(std::isfinite(v));

    EXPECT_EQ(OpenALManager::checkError("nothing"), AL_NO_ERROR);
    // No source has this id, so OpenAL records an error. It stays pending until checkError fetches
    // it, and fetching clears it, which is why the call is repeated below.
    alSourcef(0xFFFF, AL_GAIN, 1.0f);
    LogCapture::Start();
    EXPECT_EQ(OpenALManager::checkError("bad source"), AL_INVALID_NAME);
    EXPECT_EQ(LogCapture::Stop(), "Error : bad source : alGetError=A001\n");
    alSourcef(0xFFFF, AL_GAIN, 1.0f);
    LogCapture::Start();
    // A missing label prints as nothing; the error is still reported.
    OpenALManager::checkError(nullptr);
    EXPECT_EQ(LogCapture::Stop(), "Error :  : alGetError=A001\n");

    LogCapture::Start();
    _manager->setDistanceModelEnabled(false);
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_NONE);
    _manager->setDistanceModelEnabled(true);
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE_CLAMPED);
    _manager->setALEnable(AL_SOURCE_DISTANCE_MODEL, true);
    EXPECT_TRUE(alIsEnabled(AL_SOURCE_DISTANCE_MODEL));
    _manager->setALEnable(AL_SOURCE_DISTANCE_MODEL, false);
    EXPECT_FALSE(alIsEnabled(AL_SOURCE_DISTANCE_MODEL));
    EXPECT_EQ(LogCapture::Stop(), "");
    LogCapture::Start();
    // Not a capability OpenAL knows. The report names it in hexadecimal, and A003 is
    // AL_INVALID_VALUE.
    _manager->setALEnable(0x1234, true);
    EXPECT_EQ(LogCapture::Stop(), "Error : setALEnable: 1234 : alGetError=A003\n");
}

namespace {

// What the child process runs: a short game with no device. Opening fails with a report, and
// everything after it has to return without sound and without a crash.
void silentGameBody() {
    ScratchFolder dir;
    std::string path = dir.write("s.wav", WavBuilder{}.bytes());
    OpenALManager *manager = OpenALManager::getInstance();
    LogCapture::Start();
    EXPECT_FALSE(manager->openDevice());
    std::string opened = LogCapture::Stop();
    EXPECT_NE(opened.find("Error : OpenALManager::openDevice"), std::string::npos) << opened;
    GLKVector3 p = {{0, 0, 0}}, t = {{0, 0, -1}}, up = {{0, 1, 0}};
    LogCapture::Start();
    // The listener is set in every frame, so a complaint here would fill the log for as long as
    // the game runs.
    for (int frame = 0; frame < 3; ++frame) OpenALManager::SetListener(p, t, up);
    EXPECT_EQ(LogCapture::Stop(), "");
    EXPECT_EQ(manager->createSourceWithFile(path.c_str(), 0, 0, 0), nullptr);
    OpenALManager::playFile(path.c_str(), 0, 0, 0);
    OpenALManager::purgeFinishedSources();
    manager->closeDevice();
}

} // namespace

// Without any audio device the engine goes on silently. The body runs in a
// fresh copy of this program so that the audio library starts without a
// usable driver.
TEST(OpenALNoDevice, GameRunsSilently) {
    // Set only for the child. Without this branch the child would start a child of its own, and so
    // on.
    if (getenv("TINPLATE_SILENT_SOUND_CHILD")) {
        silentGameBody();
        return;
    }
    // The child is told to run this same test by name, so the string must change along with the
    // test's name.
    const int status = OwnProcess::thisProgram("core_tests", "OpenALNoDevice.GameRunsSilently")
                           .setEnv("ALSOFT_DRIVERS", "no-such-driver")
                           .setEnv("TINPLATE_SILENT_SOUND_CHILD", "1")
                           .run();
    // A child killed by a signal has no exit status, so that is ruled out before reading it.
    ASSERT_TRUE(status >= 0 && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
