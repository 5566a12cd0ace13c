// The wave-file device: "out.wav" grows with the engine clock and opens in
// soxi with the right header once the device shuts down.
#include "sound_fixture.h"

#include "host/host_clock.h"
#include "sound/sd_wave_file.h"
#include "support/print_capture.h"
#include "support/scratch_dir.h"
#include "support/skip_or_fail.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Every test writes "out.wav" in a directory of its own.
class SDWaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entering the scratch directory makes the relative "out.wav" land there. The clock starts
        // at a fixed 50,000,000 microseconds, so elapsed time is exact.
        capture_.show_all();
        scratch_ = std::make_unique<scratch::ScratchDir>("ostrel_wavfile_");
        ASSERT_FALSE(scratch_->root().empty()) << "no scratch folder";
        scratch_->enter();
        clock_.set_micros(50000000);
    }
    void TearDown() override
    {
        // Shuts down before the scratch folder goes; it also runs after tests that already shut
        // the device down.
        file_.shutdown();
        scratch_.reset();
    }

    bool open(int32_t rate, uint32_t flags)
    {
        SDSettings s;
        s.rate = rate;
        s.flags = flags;
        // Only rate and flags are set; init must return 1 for success.
        return file_.init(&s) == 1;
    }
    std::vector<uint8_t> bytes()
    {
        std::ifstream in("out.wav", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at)
    {
        // Little-endian read; the top byte is widened before shifting into bit 31.
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
    }
    // One soxi query ("-r", "-c", "-b", "-s", "-e") on out.wav.
    static std::string soxi(const char* what)
    {
        // Stderr is merged, so an error text compares unequal to the expected value. Trailing
        // newlines and spaces are trimmed, and a failed popen yields an empty string.
        const std::string cmd = std::string("soxi ") + what + " out.wav 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        if (p != nullptr) {
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
            out.pop_back();
        }
        return out;
    }
    static bool have_soxi() { return std::system("command -v soxi > /dev/null 2>&1") == 0; }

    std::unique_ptr<scratch::ScratchDir> scratch_;
    host::ManualClock clock_;
    host::ScopedClock scoped_{&clock_};
    PrintCapture capture_;
    // Declared last so it is destroyed first, while the manual clock is still installed and the
    // capture is still alive.
    SDWaveFile file_;
};

TEST_F(SDWaveFileTest, CapabilitiesAndDefaults)
{
    SDCaps caps;
    ASSERT_EQ(file_.get_caps(&caps), 1);
    EXPECT_EQ(caps.max_channels, 256);
    EXPECT_EQ(caps.default_channels, 32);
    EXPECT_EQ(caps.supported_flags, 11u);
    EXPECT_EQ(caps.default_flags, 11u);
    EXPECT_EQ(caps.max_rate, 88200);
    EXPECT_EQ(caps.default_rate, 44100);
    EXPECT_EQ(caps.modes, 2u);
    struct Case {
        int32_t channels;
        int32_t rate;
        uint32_t flags;
        int32_t got_channels;
        int32_t got_rate;
        uint32_t got_flags;
    };
    // All-zero settings take the defaults of 32 channels, 44,100 Hz and flags 11; 300 channels are
    // cut to 256. Each resolved flags value is also what settings() reports.
    const Case cases[] = {
        {0, 0, SDF_DEFAULT, 32, 44100, 11},
        {300, 22050, 1, 256, 22050, 5},
        {8, 11025, 7, 8, 11025, 3},
    };
    for (const Case& c : cases) {
        SDSettings s;
        s.channels = c.channels;
        s.rate = c.rate;
        s.flags = c.flags;
        ASSERT_EQ(file_.configure(&s), 1);
        EXPECT_EQ(s.channels, c.got_channels);
        EXPECT_EQ(s.rate, c.got_rate);
        EXPECT_EQ(s.flags, c.got_flags);
        EXPECT_EQ(file_.settings().flags, c.got_flags);
    }
    SDSettings bad;
    bad.mode = SDM_TRACK_POSITION;
    // The mode field is checked at init: SDM_TRACK_POSITION is refused and SDM_RESERVED is
    // accepted.
    EXPECT_EQ(file_.init(&bad), 0) << "only mode bit 1 is accepted";
    bad.mode = SDM_RESERVED;
    EXPECT_EQ(file_.init(&bad), 1);
}

TEST_F(SDWaveFileTest, EachUpdateRendersTheElapsedFrames)
{
    struct Case {
        const char* why;
        int32_t rate;
        uint32_t flags;
        double seconds;
        uint32_t bytes;
    };
    // Data bytes are frames times bytes per frame. 44,100 × 0.1 = 4410 frames × 4 = 17,640. 22,050
    // × 0.05 = 1102.5, cut to 1102 mono 8-bit bytes. 2 s × 22,050 × 4 = 176,400.
    const Case cases[] = {
        {"0.1 s at 44,100 Hz stereo 16-bit: 4410 frames", 44100, 3, 0.1, 17640},
        {"0.05 s at 22,050 Hz mono 8-bit: the half frame is dropped", 22050, 4, 0.05, 1102},
        {"2 s crosses the 64 KB buffer", 22050, 3, 2.0, 176400},
    };
    for (const Case& c : cases) {
        // Each case reopens the same out.wav after the previous shutdown.
        ASSERT_TRUE(open(c.rate, c.flags)) << c.why;
        clock_.advance_seconds(c.seconds);
        file_.update();
        file_.shutdown();
        const std::vector<uint8_t> b = bytes();
        EXPECT_EQ(le32(b, 40), c.bytes) << c.why;
        // The file is the 44-byte header, the data, and a pad byte when the data length is odd.
        EXPECT_EQ(b.size(), 44 + c.bytes + (c.bytes & 1)) << c.why;
    }
}

TEST_F(SDWaveFileTest, AFileLeftOpenKeepsBothLengthsZero)
{
    ASSERT_TRUE(open(22050, 3));
    // Nothing has been rendered and shutdown has not run, so the file is just the header, with the
    // lengths at offsets 4 and 40 still zero.
    const std::vector<uint8_t> b = bytes();
    ASSERT_EQ(b.size(), 44u);
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 0x01, 0,
                                4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(b, std::vector<uint8_t>(header, header + 44));
}

TEST_F(SDWaveFileTest, PausedTimeIsNeitherWrittenNorCaughtUp)
{
    // At 11,025 Hz mono 8-bit, 0.2 s gives 2205 bytes. The 5 s paused gives none and is not caught
    // up after resume. The next 0.1 s gives 1102.5, cut to 1102. After stop, the last second adds
    // nothing.
    ASSERT_TRUE(open(11025, 4));
    clock_.advance_seconds(0.2);
    file_.update();
    file_.pause();
    clock_.advance_seconds(5.0);
    file_.update();
    file_.resume();
    clock_.advance_seconds(0.1);
    file_.update();
    file_.stop();
    clock_.advance_seconds(1.0);
    file_.update();
    file_.shutdown();
    EXPECT_EQ(le32(bytes(), 40), 2205u + 1102u);
}

TEST_F(SDWaveFileTest, SoxiReadsTheHeaderAndOddSizesArePadded)
{
    if (!have_soxi()) {
        SKIP_OR_FAIL("soxi (package sox) is not installed");
    }
    struct Case {
        const char* why;
        int32_t rate;
        uint32_t flags;
        double seconds;
        const char* channels;
        const char* bits;
        const char* samples;
        uint32_t data;
    };
    // The odd case renders 11,025 × 0.101 = 1113.5, cut to 1113 bytes, so a zero pad byte follows.
    // Stereo 8-bit renders 22,050 × 0.25 = 5512.5, cut to 5512 frames × 2 = 11,024 bytes.
    const Case cases[] = {
        {"stereo 16-bit", 44100, 3, 0.5, "2", "16", "22050", 88200},
        {"mono 8-bit with an odd length", 11025, 4, 0.101, "1", "8", "1113", 1113},
        {"stereo 8-bit", 22050, 1, 0.25, "2", "8", "5512", 11024},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(open(c.rate, c.flags)) << c.why;
        clock_.advance_seconds(c.seconds);
        file_.update();
        file_.shutdown();
        EXPECT_EQ(soxi("-r"), std::to_string(c.rate)) << c.why;
        EXPECT_EQ(soxi("-c"), c.channels) << c.why;
        EXPECT_EQ(soxi("-b"), c.bits) << c.why;
        EXPECT_EQ(soxi("-s"), c.samples) << c.why;
        const std::vector<uint8_t> b = bytes();
        EXPECT_EQ(le32(b, 40), c.data) << c.why;
        // The RIFF length is the file size minus its first 8 bytes, pad byte included.
        EXPECT_EQ(le32(b, 4), b.size() - 8) << c.why << ": the RIFF length counts the pad byte";
        EXPECT_EQ(b.size() % 2, 0u) << c.why;
        if ((c.data & 1) != 0) {
            EXPECT_EQ(b.back(), 0) << c.why;
        }
    }
}

TEST_F(SDWaveFileTest, WritingStopsWithAWarningBeforeTheFileIsFull)
{
    ASSERT_TRUE(open(22050, 3));
    // The limit is 100,000 bytes. The first 0.5 s adds 44,100, and the next second's 88,200 would
    // pass the limit, so writing stops exactly there with one warning. The further 10 s add
    // nothing and no second warning.
    file_.set_data_limit(100000);
    clock_.advance_seconds(0.5); // 44,100 bytes
    file_.update();
    EXPECT_FALSE(capture_.contains("full"));
    clock_.advance_seconds(1.0);
    file_.update();
    EXPECT_TRUE(capture_.contains("SDWaveFile: 'out.wav' is full, recording stopped"));
    clock_.advance_seconds(10.0);
    file_.update();
    file_.shutdown();
    const std::vector<uint8_t> b = bytes();
    EXPECT_EQ(le32(b, 40), 100000u);
    EXPECT_EQ(b.size(), 44u + 100000u);
    EXPECT_EQ(capture_.count("is full"), 1);
    // The maximum is a whole number of 4-byte frames, and with 36 header bytes and a pad byte it
    // still fits the 32-bit RIFF length.
    EXPECT_EQ(SDWAVEFILE_MAX_DATA % 4, 0u);
    EXPECT_LE(static_cast<uint64_t>(SDWAVEFILE_MAX_DATA) + 36 + 1, 0xFFFFFFFFull);
}

TEST_F(SDWaveFileTest, TheMixIsWhatTheFileHolds)
{
    ASSERT_TRUE(open(22050, 3));
    TestSample t;
    // 100 frames of 3000, looped, played at the output rate of 22,050 Hz, so each output frame
    // takes one sample frame.
    TestSample::fill16(t, std::vector<int16_t>(100, 3000));
    t.desc.flags |= SDSF_LOOPED;
    const int32_t h = file_.channel_choose(1.0f);
    ASSERT_TRUE(file_.device_sample_create(&t.desc));
    ASSERT_EQ(file_.channel_start(h, &t.desc, 1.0f, 1.0f), 1);
    file_.channel_set_frequency(h, 22050);
    file_.channel_set_volume(h, 1.0f);
    file_.channel_set_pan(h, -1.0f);
    clock_.advance_seconds(0.01);
    file_.update();
    file_.sample_remove(&t.desc);
    file_.shutdown();
    const std::vector<uint8_t> b = bytes();
    // 0.01 s at 22,050 Hz is 220.5 frames, cut to 220, each 4 bytes.
    ASSERT_EQ(b.size(), 44u + 220u * 4);
    int16_t left;
    int16_t right;
    std::memcpy(&left, &b[44], 2);
    std::memcpy(&right, &b[46], 2);
    // With pan -1 the right word is 0, and the left word is compared with 3000 - 128.
    EXPECT_EQ(left, 3000 - 128);
    EXPECT_EQ(right, 0);
}

TEST_F(SDWaveFileTest, AnUnwritableDirectoryFailsInit)
{
    // A directory named out.wav makes the file impossible to create, so init fails and the device
    // stays closed; rmdir then removes it before the scratch folder is cleaned up.
    ASSERT_EQ(mkdir("out.wav", 0700), 0);
    EXPECT_FALSE(open(22050, 3));
    EXPECT_FALSE(file_.is_open());
    rmdir("out.wav");
}

} // namespace
