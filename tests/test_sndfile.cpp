// Sound-file headers: files made by other tools (sox, Python's wave
// module) are read field by field, the headers written here are read back
// by soxi, and damaged headers are refused without reading outside them.
#include "memory_faults.h"
#include "temp_folder.h"
#include "zam_test_support.h"

#include "sf-support/sndfile_internal.h"
#include "zam/zam.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr t_fourcc fcc(const char (&s)[5]) { return ZAM_FOURCC(s[0], s[1], s[2], s[3]); }

// Runs a program with an argument vector; its standard output goes to out.
int run(const std::vector<std::string> &args, std::string *out = nullptr) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char tmpl[] = "/tmp/zam_sndfile_out_XXXXXX";
    const int fd = mkstemp(tmpl);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (out) {
        std::ifstream f(tmpl);
        std::stringstream s;
        s << f.rdbuf();
        *out = s.str();
        while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    }
    close(fd);
    unlink(tmpl);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have(const char *tool) { return run({"sh", "-c", std::string("command -v ") + tool}) == 0; }

class SoundFiles : public ::testing::Test {
protected:
    std::string sys(const std::string &rel) const { return m_folder.sys(rel); }
    void write(const std::string &rel, const std::string &bytes) const { m_folder.write(rel, bytes); }
    long size_of(const std::string &rel) const {
        struct stat st;
        return stat(sys(rel).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    t_zam_err info(const std::string &rel, t_fourcc type, t_sndfile_info *out) {
        std::memset(out, 0, sizeof *out);
        t_fourcc t = type;
        return sndfile_info(rel.c_str(), m_path, &t, out);
    }
    // Writes our own header for datasize bytes of silence.
    void own(const std::string &rel, t_fourcc type, t_uint32 datasize, int ch, int ss, int rate, t_fourcc comp) {
        t_filehandle fh = nullptr;
        ASSERT_EQ(path_createsysfile(rel.c_str(), m_path, 0, &fh), 0);
        ASSERT_EQ(sndfile_writeheader(fh, type, datasize, ch, ss, rate, comp), 0);
        std::vector<char> zeros(datasize, 0);
        t_uint32 n = datasize;
        sysfile_write(fh, &n, zeros.data());
        sysfile_close(fh);
    }
    TempFolder m_folder{"zam_sndfile"};
    const short m_path = m_folder.path();
};

struct Expect {
    int rate, channels, samplesize;
    t_fourcc compression;
    int bigendian;
    int frames;
};

void check(const t_sndfile_info &i, const Expect &e, const std::string &what) {
    EXPECT_EQ(i.samplerate, e.rate) << what;
    EXPECT_EQ(i.channels, e.channels) << what;
    EXPECT_EQ(i.samplesize, e.samplesize) << what;
    EXPECT_EQ(i.compression, e.compression) << what;
    EXPECT_EQ(i.bigendian, e.bigendian) << what;
    EXPECT_EQ(i.frames, e.frames) << what;
    EXPECT_EQ(i.framesize, e.samplesize * e.channels) << what;
    EXPECT_EQ(i.datasize, static_cast<t_uint32>(e.frames * e.samplesize * e.channels)) << what;
}

// Files made by sox: every container, 1 to 8 channels, 8 to 32 bits,
// integers, floats and the companded encodings.
TEST_F(SoundFiles, FilesMadeBySox) {
    if (!have("sox")) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char *suffix;
        std::vector<std::string> encoding; // sox options
        int channels, bits;
        t_fourcc type;
        t_fourcc compression;
        int samplesize, bigendian;
    } cases[] = {
        {"wav", {"-e", "unsigned-integer", "-b", "8"}, 1, 8, fcc("WAVE"), fcc("UNSN"), 1, 0},
        {"wav", {"-e", "signed-integer", "-b", "16"}, 2, 16, fcc("WAVE"), fcc("NONE"), 2, 0},
        {"wav", {"-e", "signed-integer", "-b", "24"}, 2, 24, fcc("WAVE"), fcc("NONE"), 3, 0},
        {"wav", {"-e", "signed-integer", "-b", "32"}, 6, 32, fcc("WAVE"), fcc("NONE"), 4, 0},
        {"wav", {"-e", "signed-integer", "-b", "16"}, 8, 16, fcc("WAVE"), fcc("NONE"), 2, 0},
        {"wav", {"-e", "floating-point", "-b", "32"}, 2, 32, fcc("WAVE"), fcc("FL32"), 4, 0},
        {"wav", {"-e", "floating-point", "-b", "64"}, 1, 64, fcc("WAVE"), fcc("FL64"), 8, 0},
        {"wav", {"-e", "floating-point", "-b", "32"}, 4, 32, fcc("WAVE"), fcc("FL32"), 4, 0},
        {"wav", {"-e", "u-law"}, 1, 8, fcc("WAVE"), fcc("ULAW"), 1, 0},
        {"wav", {"-e", "a-law"}, 2, 8, fcc("WAVE"), fcc("ALAW"), 1, 0},
        {"aiff", {"-e", "signed-integer", "-b", "8"}, 1, 8, fcc("AIFF"), fcc("NONE"), 1, 1},
        {"aiff", {"-e", "signed-integer", "-b", "16"}, 2, 16, fcc("AIFF"), fcc("NONE"), 2, 1},
        {"aiff", {"-e", "signed-integer", "-b", "24"}, 5, 24, fcc("AIFF"), fcc("NONE"), 3, 1},
        {"aiff", {"-e", "signed-integer", "-b", "32"}, 8, 32, fcc("AIFF"), fcc("NONE"), 4, 1},
        {"aifc", {"-e", "floating-point", "-b", "32"}, 2, 32, fcc("AIFF"), fcc("FL32"), 4, 1},
        {"aifc", {"-e", "floating-point", "-b", "64"}, 1, 64, fcc("AIFF"), fcc("FL64"), 8, 1},
        {"aifc", {"-e", "signed-integer", "-b", "16"}, 3, 16, fcc("AIFF"), fcc("NONE"), 2, 1},
        // sox writes no companded AIFC: this is 8-bit linear.
        {"aifc", {"-e", "signed-integer", "-b", "8"}, 1, 8, fcc("AIFF"), fcc("NONE"), 1, 1},
        {"au", {"-e", "signed-integer", "-b", "16"}, 2, 16, fcc("NxTS"), fcc("NONE"), 2, 1},
        {"au", {"-e", "signed-integer", "-b", "24"}, 1, 24, fcc("NxTS"), fcc("NONE"), 3, 1},
        {"au", {"-e", "floating-point", "-b", "32"}, 4, 32, fcc("NxTS"), fcc("FL32"), 4, 1},
        {"au", {"-e", "u-law"}, 1, 8, fcc("NxTS"), fcc("ULAW"), 1, 1},
        {"au", {"-e", "signed-integer", "-b", "8"}, 2, 8, fcc("NxTS"), fcc("NONE"), 1, 1},
    };
    int k = 0;
    for (const Case &c : cases) {
        const std::string name = "sox" + std::to_string(k++) + "." + c.suffix;
        std::vector<std::string> args = {"sox", "-n", "-r", "22050", "-c", std::to_string(c.channels)};
        args.insert(args.end(), c.encoding.begin(), c.encoding.end());
        args.insert(args.end(), {sys(name), "synth", "0.1", "sine", "440"});
        ASSERT_EQ(run(args), 0) << name;
        t_sndfile_info i;
        // Found by sniffing, then read.
        ASSERT_EQ(info(name, 0, &i), 0) << name;
        const std::string what = name + " " + c.encoding.back();
        if (c.type == fcc("AIFF")) {
            EXPECT_TRUE(i.filetype == fcc("AIFF") || i.filetype == fcc("AIFC")) << what;
        } else {
            EXPECT_EQ(i.filetype, c.type) << what;
        }
        check(i, {22050, c.channels, c.samplesize, c.compression, c.bigendian, 2205}, what);
        const long fs = size_of(name);
        EXPECT_GE(fs, i.headersize + static_cast<long>(i.datasize)) << what;
        EXPECT_LE(fs, i.headersize + static_cast<long>(i.datasize) + 1 + (c.type == fcc("NxTS") ? 0 : 64))
            << what;
        EXPECT_STREQ(i.filename, name.c_str());
    }
}

// Plain PCM WAVE files from Python's wave module (16-byte "fmt " chunks).
TEST_F(SoundFiles, FilesMadeByPythonWave) {
    if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
    for (int width : {1, 2, 3, 4}) {
        for (int ch : {1, 2, 7}) {
            const std::string name = "py" + std::to_string(width) + "_" + std::to_string(ch) + ".wav";
            const std::string script = "import wave\n"
                                       "w = wave.open('" + sys(name) + "', 'wb')\n"
                                       "w.setnchannels(" + std::to_string(ch) + ")\n"
                                       "w.setsampwidth(" + std::to_string(width) + ")\n"
                                       "w.setframerate(11025)\n"
                                       "w.writeframes(bytes(" + std::to_string(ch * width * 100) + "))\n"
                                       "w.close()\n";
            ASSERT_EQ(run({"python3", "-c", script}), 0);
            t_sndfile_info i;
            ASSERT_EQ(info(name, fcc("WAVE"), &i), 0) << name;
            check(i, {11025, ch, width, width == 1 ? fcc("UNSN") : fcc("NONE"), 0, 100}, name);
            EXPECT_EQ(i.headersize, 44);
        }
    }
}

// Headers written here, read back by this reader and by soxi.
TEST_F(SoundFiles, OwnHeadersReadBackHereAndBySoxi) {
    struct Case {
        t_fourcc type;
        int ch, ss, rate;
        t_fourcc comp;
        int headersize;
        const char *suffix, *soxi_encoding;
        t_fourcc readtype;
    } cases[] = {
        {fcc("AIFF"), 2, 2, 44100, fcc("NONE"), 54, "aiff", "Signed Integer PCM", fcc("AIFF")},
        {fcc("AIFF"), 1, 3, 48000, fcc("NONE"), 54, "aiff", "Signed Integer PCM", fcc("AIFF")},
        {fcc("AIFF"), 2, 4, 96000, fcc("FL32"), 72, "aifc", "Floating Point PCM", fcc("AIFC")},
        {fcc("AIFF"), 1, 1, 8000, fcc("ULAW"), 72, "aifc", "u-law", fcc("AIFC")},
        {fcc("ULAW"), 2, 2, 32000, fcc("NONE"), 24, "au", "Signed Integer PCM", fcc("NxTS")},
        {fcc("ULAW"), 1, 1, 8000, fcc("ULAW"), 24, "au", "u-law", fcc("NxTS")},
        {fcc("ULAW"), 3, 4, 22050, fcc("FL32"), 24, "au", "Floating Point PCM", fcc("NxTS")},
        {fcc("WAVE"), 2, 2, 44100, fcc("NONE"), 48, "wav", "Signed Integer PCM", fcc("WAVE")},
        {fcc("WAVE"), 1, 1, 22050, fcc("NONE"), 48, "wav", "Unsigned Integer PCM", fcc("WAVE")},
        {fcc("WAVE"), 6, 3, 48000, fcc("NONE"), 68, "wav", "Signed Integer PCM", fcc("WAVE")},
        {fcc("WAVE"), 8, 4, 48000, fcc("FL32"), 68, "wav", "Floating Point PCM", fcc("WAVE")},
        {fcc("WAVE"), 2, 4, 44100, fcc("FL32"), 48, "wav", "Floating Point PCM", fcc("WAVE")},
    };
    const bool soxi = have("soxi");
    int k = 0;
    for (const Case &c : cases) {
        const std::string name = "own" + std::to_string(k++) + "." + c.suffix;
        const int frames = 1000;
        const t_uint32 datasize = static_cast<t_uint32>(frames * c.ch * c.ss);
        own(name, c.type, datasize, c.ch, c.ss, c.rate, c.comp);
        EXPECT_EQ(size_of(name), c.headersize + static_cast<long>(datasize)) << name;
        t_sndfile_info i;
        ASSERT_EQ(info(name, c.readtype, &i), 0) << name;
        const t_fourcc comp = c.comp == fcc("NONE") && c.ss == 1 && c.type == fcc("WAVE") ? fcc("UNSN") : c.comp;
        check(i, {c.rate, c.ch, c.ss, comp, c.type == fcc("WAVE") ? 0 : 1, frames}, name);
        EXPECT_EQ(i.headersize, c.headersize) << name;
        std::string out;
        if (std::strcmp(c.suffix, "aifc") == 0 && c.comp == fcc("ULAW")) {
            // sox reads no companded AIFC; Python's aifc module does.
            if (!have("python3") || run({"python3", "-W", "ignore", "-c", "import aifc"}) != 0) continue;
            const std::string script = "import warnings\nwarnings.simplefilter('ignore')\nimport aifc\n"
                                       "f = aifc.open('" + sys(name) + "')\n"
                                       "print(f.getnchannels(), f.getframerate(), f.getnframes(), f.getcomptype())";
            ASSERT_EQ(run({"python3", "-c", script}, &out), 0) << name;
            EXPECT_EQ(out, std::to_string(c.ch) + " " + std::to_string(c.rate) + " " + std::to_string(frames) +
                               " b'ulaw'")
                << name;
            continue;
        }
        if (!soxi) continue;
        ASSERT_EQ(run({"soxi", "-r", sys(name)}, &out), 0) << name;
        EXPECT_EQ(out, std::to_string(c.rate)) << name;
        run({"soxi", "-c", sys(name)}, &out);
        EXPECT_EQ(out, std::to_string(c.ch)) << name;
        run({"soxi", "-s", sys(name)}, &out);
        EXPECT_EQ(out, std::to_string(frames)) << name;
        run({"soxi", "-e", sys(name)}, &out);
        EXPECT_EQ(out, c.soxi_encoding) << name;
    }
}

TEST_F(SoundFiles, ExtensibleLayoutAndEightyBitRates) {
    own("six.wav", fcc("WAVE"), 6 * 3 * 10, 6, 3, 48000, fcc("NONE"));
    std::ifstream f(sys("six.wav"), std::ios::binary);
    std::string h((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(h.size(), 68u);
    auto le16 = [&](size_t o) { return static_cast<unsigned>(static_cast<unsigned char>(h[o]) | static_cast<unsigned char>(h[o + 1]) << 8); };
    auto le32 = [&](size_t o) { return le16(o) | le16(o + 2) << 16; };
    EXPECT_EQ(h.substr(12, 4), "fmt ");
    EXPECT_EQ(le32(16), 40u);     // content size
    EXPECT_EQ(le16(20), 0xFFFEu); // tag
    EXPECT_EQ(le16(36), 22u);     // extra size
    EXPECT_EQ(le16(38), 24u);     // valid bits
    EXPECT_EQ(le32(40), 0x3Fu);   // channel mask
    EXPECT_EQ(le16(44), 1u);      // PCM subformat
    EXPECT_EQ(h.substr(60, 4), "data");

    unsigned char b[10];
    double_to_ieee_80(44100.0, b);
    const unsigned char want[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, want, 10), 0);
    for (double v : {1.0, 8000.0, 22050.0, 32768.0, 65536.0, 192000.0, 0.5, -44100.0, 11025.5}) {
        double_to_ieee_80(v, b);
        EXPECT_DOUBLE_EQ(ieee_80_to_double(b), v) << v;
    }
    double_to_ieee_80(0.0, b);
    EXPECT_EQ(std::memcmp(b, std::string(10, '\0').data(), 10), 0);
    double_to_ieee_80(-0.0, b);
    EXPECT_EQ(b[0], 0x80);
    const unsigned char zero[10] = {};
    EXPECT_EQ(ieee_80_to_double(zero), 0.0);
}

// ---- Hand-made headers. ----

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string chunk(const std::string &id, const std::string &body, bool big = true) {
    return id + (big ? be32 : le32)(static_cast<uint32_t>(body.size())) + body;
}
std::string rate80(double r) {
    unsigned char b[10];
    double_to_ieee_80(r, b);
    return std::string(reinterpret_cast<char *>(b), 10);
}
std::string comm(uint16_t ch, uint32_t frames, uint16_t bits, double rate, const std::string &comp = "") {
    std::string body = be16(ch) + be32(frames) + be16(bits) + rate80(rate);
    if (!comp.empty()) body += comp + std::string("\0\0", 2);
    return chunk("COMM", body);
}
std::string form(const std::string &type, const std::string &chunks) {
    return "FORM" + be32(static_cast<uint32_t>(4 + chunks.size())) + type + chunks;
}
std::string ssnd(size_t bytes) { return chunk("SSND", std::string(8 + bytes, '\0')); }

TEST_F(SoundFiles, AifcSowtIsLittleEndianAndTwentyFourBitNoneIsThreeBytes) {
    write("sowt.aifc", form("AIFC", comm(2, 10, 16, 44100, "sowt") + ssnd(40)));
    t_sndfile_info i;
    ASSERT_EQ(info("sowt.aifc", fcc("AIFC"), &i), 0);
    check(i, {44100, 2, 2, fcc("NONE"), 0, 10}, "sowt");
    write("none24.aifc", form("AIFC", comm(1, 10, 24, 48000, "NONE") + ssnd(30)));
    ASSERT_EQ(info("none24.aifc", fcc("AIFC"), &i), 0);
    check(i, {48000, 1, 3, fcc("NONE"), 1, 10}, "NONE 24");
    write("bad.aifc", form("AIFC", comm(1, 10, 16, 48000, "G722") + ssnd(20)));
    EXPECT_EQ(info("bad.aifc", fcc("AIFC"), &i), -1);
    write("notform.aiff", "RIFX" + be32(4) + "AIFF");
    EXPECT_EQ(info("notform.aiff", fcc("AIFF"), &i), -1);
    write("wrongtype.aiff", form("8SVX", comm(1, 1, 8, 8000) + ssnd(1)));
    EXPECT_EQ(info("wrongtype.aiff", fcc("AIFF"), &i), -1);
}

TEST_F(SoundFiles, MarkersAndInstrumentAreCopiedInHostOrder) {
    std::string marks = be16(2) + be16(7) + be32(1000) + std::string("\x03" "abc", 4) + be16(9) + be32(2000) +
                        std::string("\x02" "xy", 3) + std::string(1, '\0');
    std::string inst = std::string("\x3C\x00\x00\x7F\x00\x7F", 6) + be16(0xFFF0) + be16(1) + be16(7) + be16(9) +
                       be16(0) + be16(0) + be16(0);
    write("marks.aiff", form("AIFF", comm(1, 4, 16, 8000) + chunk("MARK", marks) + chunk("INST", inst) + ssnd(8)));
    t_sndfile_info i;
    std::memset(&i, 0, sizeof i);
    i.markers = reinterpret_cast<char *>(1);
    i.instrument = reinterpret_cast<char *>(1);
    t_fourcc t = fcc("AIFF");
    ASSERT_EQ(sndfile_info("marks.aiff", m_path, &t, &i), 0);
    ASSERT_NE(i.markers, nullptr);
    ASSERT_NE(i.instrument, nullptr);
    uint32_t size;
    uint16_t count, id;
    uint32_t pos;
    std::memcpy(&size, i.markers + 4, 4);
    std::memcpy(&count, i.markers + 8, 2);
    std::memcpy(&id, i.markers + 10, 2);
    std::memcpy(&pos, i.markers + 12, 4);
    EXPECT_EQ(size, marks.size());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(pos, 1000u);
    std::memcpy(&id, i.markers + 20, 2); // after "\3abc": 6 + 4 bytes
    std::memcpy(&pos, i.markers + 22, 4);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(pos, 2000u);
    int16_t gain;
    uint16_t start, end;
    std::memcpy(&gain, i.instrument + 14, 2);
    std::memcpy(&start, i.instrument + 18, 2);
    std::memcpy(&end, i.instrument + 20, 2);
    EXPECT_EQ(gain, -16);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 9);
    sysmem_freeptr(i.markers);
    sysmem_freeptr(i.instrument);

    // A marker count far beyond the chunk: the walk stops at the chunk.
    std::string lying = be16(60000) + be16(1) + be32(5) + std::string("\x01" "z", 2);
    write("lying.aiff", form("AIFF", comm(1, 4, 16, 8000) + chunk("MARK", lying) + ssnd(8)));
    std::memset(&i, 0, sizeof i);
    i.markers = reinterpret_cast<char *>(1);
    ASSERT_EQ(sndfile_info("lying.aiff", m_path, &t, &i), 0);
    ASSERT_NE(i.markers, nullptr);
    sysmem_freeptr(i.markers);
    // Not asked for: nothing copied.
    std::memset(&i, 0, sizeof i);
    ASSERT_EQ(sndfile_info("marks.aiff", m_path, &t, &i), 0);
    EXPECT_EQ(i.markers, nullptr);
    EXPECT_EQ(i.instrument, nullptr);
}

// Markers and instrument asked for (a field set on entry) from a reader
// that copies no chunk, or from a read that fails: both fields come back
// null, and the caller's marker is never freed or handed back as a block.
TEST_F(SoundFiles, AskingForChunkCopiesNeverHandsBackTheCallersMarker) {
    own("own.wav", fcc("WAVE"), 8, 1, 2, 8000, fcc("NONE"));
    own("own.au", fcc("ULAW"), 8, 1, 2, 8000, fcc("NONE"));
    write("empty", "");
    write("song.sd2", std::string(100, '\0'));
    const struct Case {
        const char *name;
        t_fourcc type;
        t_zam_err expect;
    } cases[] = {
        {"own.wav", fcc("WAVE"), 0},     {"own.au", fcc("NxTS"), 0},  {"song.sd2", fcc("Sd2f"), 0},
        {"empty", fcc("WAVE"), -1},      {"empty", fcc("NxTS"), -1},  {"empty", fcc("Sd2f"), 0},
        {"empty", fcc("AIFF"), -1},      {"own.wav", fcc("AIFF"), -1}, {"own.au", fcc("WAVE"), -1},
    };
    char marker = 0;
    for (const Case &c : cases) {
        MemoryFaults faults;
        t_sndfile_info i;
        std::memset(&i, 0, sizeof i);
        i.markers = &marker;
        i.instrument = &marker;
        t_fourcc t = c.type;
        EXPECT_EQ(sndfile_info(c.name, m_path, &t, &i) == 0, c.expect == 0) << c.name;
        EXPECT_EQ(i.markers, nullptr) << c.name;
        EXPECT_EQ(i.instrument, nullptr) << c.name;
        EXPECT_EQ(faults.reports(), "") << c.name;
    }
}

TEST_F(SoundFiles, AuDataSizeToTheEnd) {
    const std::string au = ".snd" + be32(28) + be32(0xFFFFFFFFu) + be32(3) + be32(8000) + be32(2) + "note" +
                           std::string(400, '\0');
    write("open.au", au);
    t_sndfile_info i;
    ASSERT_EQ(info("open.au", fcc("NxTS"), &i), 0);
    check(i, {8000, 2, 2, fcc("NONE"), 1, 100}, "open-ended AU");
    EXPECT_EQ(i.headersize, 28);
    write("enc.au", ".snd" + be32(24) + be32(8) + be32(27) + be32(8000) + be32(1) + std::string(8, '\0'));
    EXPECT_EQ(info("enc.au", fcc("ULAW"), &i), -1); // no sample size
}

// Damaged headers: the reader's error, never a read outside the file or a
// division by zero.
TEST_F(SoundFiles, DamagedHeadersAreRefused) {
    struct Case {
        const char *name;
        std::string bytes;
        t_fourcc type;
        t_zam_err expect; // 0: read, but no more data than the file holds
    } cases[] = {
        {"zero_channels.aiff", form("AIFF", comm(0, 4, 16, 8000) + ssnd(8)), fcc("AIFF"), -1},
        {"zero_bits.aiff", form("AIFF", comm(1, 4, 0, 8000) + ssnd(8)), fcc("AIFF"), -1},
        {"no_comm.aiff", form("AIFF", ssnd(8)), fcc("AIFF"), -1},
        {"short_comm.aiff", form("AIFF", chunk("COMM", std::string(10, '\1')) + ssnd(8)), fcc("AIFF"), -1},
        {"comm_past_end.aiff", "FORM" + be32(100) + "AIFF" + "COMM" + be32(0xFFFFFFF0u) + be16(1), fcc("AIFF"), -1},
        {"ssnd_huge.aiff", form("AIFF", comm(1, 4, 16, 8000)) + "SSND" + be32(0xFFFFFFFFu) + std::string(16, '\0'),
         fcc("AIFF"), 0},
        {"truncated.aiff", "FORM" + be32(4), fcc("AIFF"), -1},
        {"empty.wav", "", fcc("WAVE"), -1},
        {"zero_channels.wav",
         "RIFF" + le32(36) + "WAVE" + chunk("fmt ", le16(1) + le16(0) + le32(8000) + le32(0) + le16(0) + le16(16), false) +
             chunk("data", std::string(4, '\0'), false),
         fcc("WAVE"), -1},
        {"fmt_too_big.wav",
         "RIFF" + le32(100) + "WAVE" + chunk("fmt ", std::string(46, '\1'), false), fcc("WAVE"), -1},
        {"fmt_past_end.wav", "RIFF" + le32(100) + "WAVE" + "fmt " + le32(40) + le16(1), fcc("WAVE"), -1},
        {"data_huge.wav",
         "RIFF" + le32(0xFFFFFFFFu) + "WAVE" +
             chunk("fmt ", le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16), false) + "data" +
             le32(0xFFFFFFFFu) + std::string(10, '\0'),
         fcc("WAVE"), 0},
        {"bad_magic.au", ".snx" + be32(24) + be32(0) + be32(3) + be32(8000) + be32(1), fcc("NxTS"), -1},
        {"zero_channels.au", ".snd" + be32(24) + be32(4) + be32(3) + be32(8000) + be32(0) + "abcd", fcc("NxTS"), -1},
        {"header_past_end.au", ".snd" + be32(0x7FFFFFFF) + be32(4) + be32(3) + be32(8000) + be32(1), fcc("NxTS"), -1},
        {"short.au", ".snd" + be32(24), fcc("NxTS"), -1},
    };
    for (const Case &c : cases) {
        write(c.name, c.bytes);
        t_sndfile_info i;
        const t_zam_err err = info(c.name, c.type, &i);
        EXPECT_EQ(err, c.expect) << c.name;
        if (err == 0) {
            EXPECT_LE(i.headersize + static_cast<long>(i.datasize), size_of(c.name)) << c.name;
        }
    }
    t_sndfile_info i;
    EXPECT_EQ(info("zero_channels.aiff", fcc("JPEG"), &i), -1);
    EXPECT_NE(info("no_such_file.aiff", fcc("AIFF"), &i), 0);
}

TEST_F(SoundFiles, LegacyExtensibleLayoutIsStillRead) {
    // Extra size 24 at 16, valid bits at 20, mask at 24, subformat at 28.
    std::string fmt = le16(0xFFFE) + le16(6) + le32(48000) + le32(48000 * 18) + le16(18) + le16(24) + le16(24) +
                      le16(0) + le16(24) + le16(0) + le32(0x3F) + le32(1) + le16(0) + le16(0x10) +
                      std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
    ASSERT_EQ(fmt.size(), 44u);
    write("legacy.wav", "RIFF" + le32(4 + 52 + 8 + 180) + "WAVE" + chunk("fmt ", fmt, false) +
                            chunk("data", std::string(180, '\0'), false));
    t_sndfile_info i;
    ASSERT_EQ(info("legacy.wav", fcc("WAVE"), &i), 0);
    check(i, {48000, 6, 3, fcc("NONE"), 0, 10}, "legacy extensible");
    // An unknown subformat: '????'.
    fmt[28] = 0x55;
    PostCapture posts;
    write("unknown.wav", "RIFF" + le32(4 + 52 + 8 + 18) + "WAVE" + chunk("fmt ", fmt, false) +
                             chunk("data", std::string(18, '\0'), false));
    ASSERT_EQ(info("unknown.wav", fcc("WAVE"), &i), 0);
    EXPECT_EQ(i.compression, fcc("????"));
    // An unknown plain tag is reported.
    std::string odd = le16(0x55) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8);
    write("odd.wav", "RIFF" + le32(4 + 24 + 8 + 4) + "WAVE" + chunk("fmt ", odd, false) +
                         chunk("data", std::string(4, '\0'), false));
    ASSERT_EQ(info("odd.wav", fcc("WAVE"), &i), 0);
    EXPECT_EQ(i.compression, fcc("????"));
    EXPECT_TRUE(posts.has("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat")) << posts.dump();
}

TEST_F(SoundFiles, WritersRefuseWhatCannotBeAHeader) {
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile("w.bin", m_path, 0, &fh), 0);
    struct Case {
        t_fourcc type;
        t_uint32 datasize;
        int ch, ss, rate;
    } bad[] = {{fcc("AIFF"), 100, 0, 2, 44100},     {fcc("WAVE"), 100, 0, 2, 44100}, {fcc("ULAW"), 100, 0, 2, 8000},
               {fcc("AIFF"), 100, 1, 0, 44100},     {fcc("WAVE"), 100, 2, 9, 44100}, {fcc("AIFF"), 100, 1, 2, 0},
               {fcc("JPEG"), 100, 1, 2, 44100},     {fcc("AIFF"), 0xFFFFFFF0u, 1, 2, 44100},
               {fcc("WAVE"), 0xFFFFFFF0u, 1, 2, 44100}, {fcc("AIFF"), 100, 70000, 2, 44100}};
    for (const Case &c : bad)
        EXPECT_EQ(sndfile_writeheader(fh, c.type, c.datasize, c.ch, c.ss, c.rate, fcc("NONE")), -1)
            << c.ch << " " << c.ss;
    t_uint32 eof = 1;
    sysfile_geteof(fh, &eof);
    EXPECT_EQ(eof, 0u); // nothing written
    sysfile_close(fh);
    // A handle that cannot be written reports the write's error.
    write("ro.bin", "");
    ASSERT_EQ(path_opensysfile("ro.bin", m_path, &fh, PATH_READ_PERM), 0);
    EXPECT_NE(sndfile_writeheader(fh, fcc("WAVE"), 4, 1, 2, 8000, fcc("NONE")), 0);
    sysfile_close(fh);
    EXPECT_EQ(sndfile_writeheader(nullptr, fcc("WAVE"), 4, 1, 2, 8000, fcc("NONE")), -1);
}

TEST_F(SoundFiles, SoundDesignerTwoUsesTheDefaults) {
    write("song.sd2", std::string(1000, '\0'));
    PostCapture posts;
    t_sndfile_info i;
    ASSERT_EQ(info("song.sd2", fcc("Sd2f"), &i), 0);
    check(i, {44100, 1, 2, fcc("NONE"), 1, 500}, "sd2");
    EXPECT_EQ(i.headersize, 0);
    EXPECT_TRUE(posts.contains("does not appear to have valid SD2 resources")) << posts.dump();
    // Through a path name.
    char full[PATH_CHAR_MAX];
    path_topathname(m_path, "song.sd2", full);
    t_fourcc t = fcc("Sd2f");
    EXPECT_EQ(soundfile_getinfo(full, &t, &i), 0);
}

} // namespace
