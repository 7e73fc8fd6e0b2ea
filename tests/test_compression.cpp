// Compressed patcher text, MD5 and RSA keys, signed dictionary text and
// byte-blob text.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns a handle that starts empty, is filled by the function under test and is freed at the end of
// the scope, also when an assertion leaves early.
struct Handle {
    char **h = sysmem_newhandle(0);
    ~Handle() { sysmem_freehandle(h); }
    // The handle's size includes a terminating zero, which is left out here. Call it only after a
    // successful fill: on an empty handle the size minus one has no meaning.
    std::string text() const { return std::string(*h, sysmem_handlesize(h) - 1); }
};

std::string compress(const std::string &data) {
    Handle h;
    EXPECT_EQ(compression_compressjson(data.data(), static_cast<t_atom_long>(data.size()), h.h), 0);
    return h.text();
}

// On failure it returns false and leaves out unchanged. On success it also demands that the last
// byte of the handle is zero, since text() drops that byte without looking at it.
bool decompress(const std::string &text, std::string *out) {
    Handle h;
    if (compression_decompressjson(text.c_str(), static_cast<t_atom_long>(text.size()), h.h) != 0) return false;
    *out = h.text();
    return (*h.h)[sysmem_handlesize(h.h) - 1] == 0;
}

// Splits at carriage returns and drops them. Text after the last one is not returned but fails the
// check, because then start is short of the end.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    EXPECT_EQ(start, text.size()) << "the last line ends with a carriage return";
    return out;
}

// Both markers are 38 characters long. The tests below count on it, once as a length of 38 and
// once as an offset of 39 that also skips the carriage return.
const char kBegin[] = "----------begin_zam5_patcher----------";
const char kEnd[] = "-----------end_zam5_patcher-----------";

TEST(CompressedText, LayoutOfLinesAndMarkers) {
    const std::string json = "{\n\t\"patcher\" : {\n\t\t\"boxes\" : [  ]\n\t}\n}\n";
    std::vector<std::string> l = lines(compress(json));
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[0], "<pre><code>");
    EXPECT_EQ(l[1], kBegin);
    EXPECT_EQ(l[l.size() - 2], kEnd);
    EXPECT_EQ(l.back(), "</code></pre>");
    std::string payload;
    // The first two and the last two lines are the frame, and the lines between them are joined
    // into one payload. The inner check leaves out the last payload line, which may be shorter
    // than 60.
    for (size_t i = 2; i + 2 < l.size(); ++i) {
        if (i + 3 < l.size()) {
            EXPECT_EQ(l[i].size(), 60u);
        }
        payload += l[i];
    }
    // "count.chars" with (8 * count + 5) / 6 characters, decoding to the
    // zlib stream (level 9 header 78 DA) of the text.
    const size_t dot = payload.find('.');
    const size_t count = std::stoul(payload.substr(0, dot));
    // Each character carries six bits, so the division rounds up: 3 bytes are 24 bits and need (24
    // + 5) / 6 = 4 characters, 2 bytes need 3.
    EXPECT_EQ(payload.size() - dot - 1, (8 * count + 5) / 6);
    std::vector<unsigned char> expect(compressBound(json.size()));
    uLongf n = expect.size();
    // The same text is compressed directly with zlib at level 9, and the count written before the
    // dot must be the exact size of that stream.
    ASSERT_EQ(compress2(expect.data(), &n, reinterpret_cast<const Bytef *>(json.data()), json.size(), 9), Z_OK);
    EXPECT_EQ(count, n);
    std::string back;
    ASSERT_TRUE(decompress(compress(json), &back));
    EXPECT_EQ(back, json);
}

TEST(CompressedText, PayloadLineBreaksAtSixtyCharacters) {
    // Grow a poorly compressible input until payloads of a whole number of
    // lines, and of one character more, have been seen.
    bool whole = false, onemore = false;
    std::string data;
    // A fixed seed gives the same input on every run. The characters run from '!' to 'z'; the
    // result is not JSON, which compression accepts.
    unsigned seed = 12345;
    for (int i = 0; i < 3000 && !(whole && onemore); ++i) {
        seed = seed * 1103515245u + 12345u;
        data += static_cast<char>('!' + (seed >> 16) % 90);
        std::vector<std::string> l = lines(compress(data));
        std::string payload;
        for (size_t k = 2; k + 2 < l.size(); ++k) payload += l[k];
        const size_t nlines = l.size() - 4;
        // Four lines are the frame. The division rounds up: 60 characters give one line and 61
        // give two, so a full last line is not followed by an empty one.
        EXPECT_EQ(nlines, (payload.size() + 59) / 60);
        if (payload.size() % 60 == 0) {
            whole = true;
            EXPECT_EQ(l[l.size() - 3].size(), 60u);
        }
        if (payload.size() % 60 == 1) {
            onemore = true;
            EXPECT_EQ(l[l.size() - 3].size(), 1u);
        }
    }
    // The loop stops early once both lengths were met. If 3000 rounds never produced them, the
    // checks inside proved nothing, so that is a failure too.
    EXPECT_TRUE(whole && onemore);
}

TEST(CompressedText, EmptyObjectAndMangledPastes) {
    std::string back;
    ASSERT_TRUE(decompress(compress("{}"), &back));
    EXPECT_EQ(back, "{}");

    const std::string json = "{ \"a\" : [ 1, 2, 3 ], \"b\" : \"text\" }";
    std::string text = compress(json);
    // Three kinds of damage that pasting can do: other line ends, blanks after each line end, and
    // foreign text around the block, with stray dashes ahead of the marker. All must still give
    // the original text.
    std::string lf = text, spaced, wrapped = "<div>junk - - \n" + text + "\n</div> more";
    for (char &c : lf)
        if (c == '\r') c = '\n';
    for (char c : text) {
        spaced += c;
        if (c == '\r') spaced += "  \t ";
    }
    for (const std::string &t : {lf, spaced, wrapped}) {
        ASSERT_TRUE(decompress(t, &back)) << t;
        EXPECT_EQ(back, json);
    }
    // Without the end marker (and what follows it) the payload still ends
    // with the text.
    std::string noend = text.substr(0, text.find(kEnd));
    ASSERT_TRUE(decompress(noend, &back));
    EXPECT_EQ(back, json);
}

TEST(CompressedText, MarkerDetection) {
    const std::string text = compress("{}");
    EXPECT_EQ(compression_istextcompressedjson(text.c_str(), static_cast<t_atom_long>(text.size())), 1);
    // The marker alone, all 38 characters, is not enough. The last check of this test accepts it
    // once a carriage return follows.
    EXPECT_EQ(compression_istextcompressedjson(kBegin, 38), 0);
    EXPECT_EQ(compression_istextcompressedjson("short", 5), 0);
    EXPECT_EQ(compression_istextcompressedjson(nullptr, 100), 0);
    // The first line takes 12 characters with its carriage return, so a length of 20 ends inside
    // the marker.
    EXPECT_EQ(compression_istextcompressedjson(text.c_str(), 20), 0);
    // The length limits the search even when the text goes on.
    const std::string padded = std::string(100, 'x') + kBegin + "\r";
    // At length 100 only the x's may be seen; the marker begins at the very next character.
    EXPECT_EQ(compression_istextcompressedjson(padded.c_str(), 100), 0);
    EXPECT_EQ(compression_istextcompressedjson(padded.c_str(), static_cast<t_atom_long>(padded.size())), 1);
}

// Damaged payloads answer -1 and never a partial result.
TEST(CompressedText, CorruptPayloadsAreRefused) {
    const std::string good = compress("{ \"key\" : \"a value long enough to compress into several characters\" }");
    std::string out;
    // Skips the marker and its carriage return, so at is the first digit of the count.
    const size_t at = good.find(kBegin) + 39;
    std::string flipped = good;
    // Twelve characters on lies past the count and its dot, inside the packed data. Choosing
    // between 'A' and 'B' makes sure that the character really changes.
    flipped[at + 12] = flipped[at + 12] == 'A' ? 'B' : 'A';
    // Keeps the count but only the first few characters of the data, then closes with a proper end
    // marker, so the count promises more than is there.
    std::string truncated = good.substr(0, at + 20) + "\r" + kEnd + "\r";
    std::string nocount = good;
    nocount.replace(at, good.find('.', at) - at, "");
    std::string hugecount = good;
    hugecount.replace(at, good.find('.', at) - at, "99999999");
    // Dropping the first dash leaves 37 characters of the marker, which must not be taken for it.
    std::string nomarker = good.substr(good.find(kBegin) + 1);
    for (const std::string &t : {flipped, truncated, nocount, hugecount, nomarker})
        EXPECT_FALSE(decompress(t, &out)) << t;
    Handle h;
    EXPECT_EQ(compression_decompressjson(nullptr, 10, h.h), -1);
    EXPECT_EQ(compression_decompressjson(good.c_str(), static_cast<t_atom_long>(good.size()), nullptr), -1);
}

// A payload that expands past the cap is refused instead of growing
// without bound.
TEST(CompressedText, DecompressionIsCapped) {
    // One byte over the limit, so the refusal is tested right at its edge. Zeros pack to a small
    // part of their size, which keeps the text itself short.
    const size_t big = static_cast<size_t>(COMPRESSION_MAX_DECOMPRESSED) + 1;
    std::vector<unsigned char> zeros(big, 0);
    uLongf n = compressBound(big);
    std::vector<unsigned char> packed(n);
    ASSERT_EQ(compress2(packed.data(), &n, zeros.data(), big, 9), Z_OK);
    // The large buffer is no longer needed once packed, and it is released before the decoder does
    // its own work.
    zeros.clear();
    zeros.shrink_to_fit();
    // Wrap it as a compressed text by hand.
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string payload = std::to_string(n) + ".";
    // Bits are taken lowest first, from the first byte on. The bytes 1, 2, 3 give the values 1, 8,
    // 48 and 0, which is "AHv.", the text the blob test expects. Bits past the end of the data
    // count as zero.
    for (size_t k = 0; k < (8 * n + 5) / 6; ++k) {
        unsigned v = 0;
        for (unsigned b = 0; b < 6; ++b) {
            const size_t bit = 6 * k + b;
            if (bit / 8 < n && ((packed[bit / 8] >> (bit % 8)) & 1)) v |= 1u << b;
        }
        payload += alphabet[v];
    }
    const std::string text = std::string(kBegin) + "\r" + payload + "\r" + kEnd + "\r";
    std::string out;
    EXPECT_FALSE(decompress(text, &out));
}

TEST(Md5, KnownDigests) {
    struct Case {
        std::string in, hex;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(1000, 'x'), ""},
    };
    for (const Case &c : cases) {
        char *hex = nullptr;
        ASSERT_EQ(md5_hash(c.in.data(), static_cast<t_atom_long>(c.in.size()), &hex), 0);
        EXPECT_EQ(std::strlen(hex), 32u);
        // The case of 1000 characters has no digest to compare with, so only the length of 32 hex
        // digits is checked. It makes the input span many MD5 blocks.
        if (!c.hex.empty()) {
            EXPECT_STREQ(hex, c.hex.c_str());
        }
        sysmem_freeptr(hex);
    }
    char *hex = reinterpret_cast<char *>(1);
    EXPECT_EQ(md5_hash(nullptr, 3, &hex), -1);
    // Empty input is refused like a null pointer, not hashed.
    EXPECT_EQ(md5_hash("abc", 0, &hex), -1);
    EXPECT_EQ(md5_hash("abc", 3, nullptr), -1);
}

TEST(Rsa, TextbookKeyAndRefusals) {
    // n = 61 * 53 = 3233, e = 17, d = 2753: 65 -> 2790 -> 65.
    char *out = nullptr;
    t_atom_long len = 0;
    const char m[] = {65};
    // A key is "exponent,modulus" in hexadecimal: 11 is 17 and ca1 is 3233. The result 2790 is
    // 0x0AE6 and is written lowest byte first, so E6 comes before 0A.
    ASSERT_EQ(rsakey_apply("11,ca1", m, 1, &out, &len), 0);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xE6);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x0A);
    EXPECT_EQ(out[2], 0); // one zero byte more than the result
    char *back = nullptr;
    t_atom_long backlen = 0;
    // The private exponent 2753 is AC1. The key is in capitals here, so both cases of hex digits
    // must be read. The result is one byte although the modulus needs two: the length follows the
    // value.
    ASSERT_EQ(rsakey_apply("AC1,CA1", out, len, &back, &backlen), 0);
    EXPECT_EQ(backlen, 1);
    EXPECT_EQ(back[0], 65);
    sysmem_freeptr(out);
    sysmem_freeptr(back);
    // The bad keys have a missing half, digits that are not hexadecimal, a zero exponent, or a
    // modulus of 0 or 1.
    for (const char *bad : {"", "11", "xyz,ca1", "0,ca1", "11,0", "11,1", ",ca1"}) {
        EXPECT_EQ(rsakey_apply(bad, m, 1, &out, &len), -1) << bad;
        // out still holds the address freed above when the loop starts, so the null check shows
        // that a refusal resets the outputs.
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(len, 0);
    }
    const char zero[] = {0, 0};
    // A message whose bytes are all zero stands for the number 0 and is refused.
    EXPECT_EQ(rsakey_apply("11,ca1", zero, 2, &out, &len), -1);
    EXPECT_EQ(rsakey_apply(nullptr, m, 1, &out, &len), -1);
}

// The two key pairs are made once for the whole suite and only read by the tests. The second pair
// serves as the wrong key.
class Signed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(rsakey_createkeypair(&s_pub, &s_priv, 512), 0);
        ASSERT_EQ(rsakey_createkeypair(&s_pub2, &s_priv2, 512), 0);
    }
    static void TearDownTestSuite() {
        for (char *k : {s_pub, s_priv, s_pub2, s_priv2}) sysmem_freeptr(k);
    }
    static t_dictionary *sample() {
        t_dictionary *d = dictionary_new();
        dictionary_appendlong(d, gensym("answer"), 42);
        dictionary_appendsym(d, gensym("name"), gensym("signed patch"));
        return d;
    }
    static std::string sign(const char *key, t_dictionary *d) {
        Handle h;
        EXPECT_EQ(jcrypto_dictionarytosignedtext(key, d, h.h), 0);
        return h.text();
    }
    // Returns the dictionary, which the caller must free, or null when the text is refused. It
    // also checks on each call that the error code and the dictionary agree, so no error comes
    // with a result or the reverse.
    static t_dictionary *verify(const char *key, const std::string &text) {
        t_dictionary *d = nullptr;
        const t_zam_err err =
            jcrypto_signedtexttodictionary(key, text.c_str(), static_cast<t_atom_long>(text.size()), &d);
        EXPECT_EQ(err == 0, d != nullptr);
        return d;
    }
    // The signed text of a payload built by hand.
    static std::string pack(const std::string &payload) {
        Handle h;
        compression_compressjson(payload.data(), static_cast<t_atom_long>(payload.size()), h.h);
        return h.text();
    }
    static std::string unpack(const std::string &text) {
        std::string out;
        EXPECT_TRUE(decompress(text, &out));
        return out;
    }
    static char *s_pub, *s_priv, *s_pub2, *s_priv2;
};
char *Signed::s_pub, *Signed::s_priv, *Signed::s_pub2, *Signed::s_priv2;

TEST_F(Signed, KeysAreTextPairsThatUndoEachOther) {
    const std::string pub(s_pub);
    ASSERT_NE(pub.find(','), std::string::npos);
    // The public exponent is 65537 unless it shares a factor with the
    // totient of the primes drawn, when a smaller Fermat prime or 3 serves.
    const std::string exponent = pub.substr(0, pub.find(','));
    EXPECT_TRUE(exponent == "10001" || exponent == "101" || exponent == "11" || exponent == "5" || exponent == "3")
        << exponent;
    // These 32 characters have the length of an MD5 digest in hex, which is what a signature
    // covers. At 256 bits the number stays below the 512-bit modulus, so it comes back whole.
    const char msg[] = "0123456789abcdef0123456789abcdef";
    char *enc = nullptr, *dec = nullptr;
    t_atom_long el = 0, dl = 0;
    ASSERT_EQ(rsakey_apply(s_priv, msg, 32, &enc, &el), 0);
    ASSERT_EQ(rsakey_apply(s_pub, enc, el, &dec, &dl), 0);
    ASSERT_EQ(dl, 32);
    EXPECT_EQ(std::memcmp(dec, msg, 32), 0);
    sysmem_freeptr(enc);
    sysmem_freeptr(dec);
    char *a = nullptr, *b = nullptr;
    // Eight bits are too few for a key pair, and the request must fail without handing out a key.
    EXPECT_EQ(rsakey_createkeypair(&a, &b, 8), -1);
    EXPECT_EQ(a, nullptr);
}

TEST_F(Signed, RoundTripAndWrongKey) {
    t_dictionary *d = sample();
    const std::string text = sign(s_priv, d);
    object_free(d);
    EXPECT_EQ(compression_istextcompressedjson(text.c_str(), static_cast<t_atom_long>(text.size())), 1);
    t_dictionary *back = verify(s_pub, text);
    ASSERT_NE(back, nullptr);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(back, gensym("answer"), &v), 0);
    EXPECT_EQ(v, 42);
    object_free(back);
    EXPECT_EQ(verify(s_pub2, text), nullptr);
    // The other pair's private key is tried as well: neither of its halves may accept the
    // signature.
    EXPECT_EQ(verify(s_priv2, text), nullptr);
}

// The signed payload is taken apart and reassembled with faults: a
// changed text, a signature that transforms to a short prefix of the
// digest, and lengths that do not fit.
TEST_F(Signed, DamagedSignaturesAreRefused) {
    t_dictionary *d = sample();
    const std::string payload = unpack(sign(s_priv, d));
    object_free(d);
    int32_t n;
    // The payload is a four-byte length, then that many signature bytes, then the JSON text. The
    // length is copied out because the bytes need not be aligned for an int32_t.
    std::memcpy(&n, payload.data(), 4);
    ASSERT_GT(n, 0);
    const std::string sig = payload.substr(4, static_cast<size_t>(n));
    const std::string json = payload.substr(4 + static_cast<size_t>(n));

    // Puts a payload together from a length, a signature and a body that need not fit each other,
    // and compresses it as a real signed text is.
    auto with = [](int32_t len, const std::string &sigbytes, const std::string &body) {
        std::string p(4, '\0');
        std::memcpy(&p[0], &len, 4);
        return pack(p + sigbytes + body);
    };
    std::string tampered = json;
    // Turns 42 into 72. The JSON stays valid and equally long, so only the comparison with the
    // digest can find the change.
    tampered[tampered.find("42")] = '7';
    EXPECT_EQ(verify(s_pub, with(n, sig, tampered)), nullptr);

    // A signature of the first byte of the digest only.
    char hex[33];
    {
        char *h = nullptr;
        md5_hash(json.data(), static_cast<t_atom_long>(json.size()), &h);
        std::memcpy(hex, h, 33);
        sysmem_freeptr(h);
    }
    // Each of these signatures is made with the right key, but over 1, 2 or 31 of the 32 digits.
    // Comparing only as many digits as the signature yields would accept them.
    for (t_atom_long prefix : {1, 2, 31}) {
        char *s = nullptr;
        t_atom_long sl = 0;
        ASSERT_EQ(rsakey_apply(s_priv, hex, prefix, &s, &sl), 0);
        EXPECT_EQ(verify(s_pub, with(static_cast<int32_t>(sl), std::string(s, static_cast<size_t>(sl)), json)),
                  nullptr)
            << prefix;
        sysmem_freeptr(s);
    }
    // The last length covers signature and JSON together, which fits the payload exactly but
    // leaves no JSON to read.
    for (int32_t bad : {0, -1, -100000, INT32_MAX, static_cast<int32_t>(sig.size() + json.size())})
        EXPECT_EQ(verify(s_pub, with(bad, sig, json)), nullptr) << bad;
    // Three bytes are too short even for the length in front.
    EXPECT_EQ(verify(s_pub, pack("abc")), nullptr);
    EXPECT_EQ(verify(s_pub, with(n, sig, "")), nullptr);
    // The same helper with the unchanged parts must succeed, which shows that the refusals above
    // come from the changes and not from the way the payload is rebuilt.
    t_dictionary *ok = verify(s_pub, with(n, sig, json));
    EXPECT_NE(ok, nullptr);
    object_free(ok);
    // Valid JSON that is not a dictionary.
    char *s = nullptr;
    t_atom_long sl = 0;
    char ahex[33];
    const std::string arr = "[ 1, 2 ]";
    {
        char *h = nullptr;
        md5_hash(arr.data(), static_cast<t_atom_long>(arr.size()), &h);
        std::memcpy(ahex, h, 33);
        sysmem_freeptr(h);
    }
    // The array is signed correctly over its full digest, so the signature holds and the refusal
    // must come from the content not being a dictionary.
    ASSERT_EQ(rsakey_apply(s_priv, ahex, 32, &s, &sl), 0);
    EXPECT_EQ(verify(s_pub, with(static_cast<int32_t>(sl), std::string(s, static_cast<size_t>(sl)), arr)), nullptr);
    sysmem_freeptr(s);
}

TEST(BlobText, EncodingAndRoundTrips) {
    t_dictionary *d = dictionary_new();
    const char three[] = {1, 2, 3};
    ASSERT_EQ(binarydata_appendtodictionary(three, 3, gensym("blob"), gensym("raw"), d), 0);
    t_object *a = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, gensym("blob"), &a), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(a), &ac, &av);
    // A blob is stored as three atoms: the byte count, the type symbol and a string object with
    // the encoded bytes.
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(&av[0]), 3);
    EXPECT_EQ(atom_getsym(&av[1]), gensym("raw"));
    ASSERT_EQ(av[2].a_type, A_OBJ);
    EXPECT_STREQ(string_getptr(av[2].a_w.w_obj), "AHv.");
    char *data = nullptr;
    t_atom_long len = 0;
    t_symbol *type = nullptr;
    ASSERT_EQ(atomarray_decodebinarydata(a, &data, &len, &type), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(type, gensym("raw"));
    EXPECT_EQ(std::memcmp(data, three, 3), 0);
    sysmem_freeptr(data);

    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The sizes 1, 2 and 5 do not fill whole groups of six bits: they take 2, 3 and 7 characters,
    // with padding bits in the last. 256 covers every byte value, zero included.
    for (size_t n : {size_t(1), size_t(2), size_t(5), size_t(256)}) {
        const std::string key = "b" + std::to_string(n);
        ASSERT_EQ(binarydata_appendtodictionary(all.data(), static_cast<t_atom_long>(n), gensym(key.c_str()),
                                                gensym("t"), d),
                  0);
        ASSERT_EQ(dictionary_getatomarray(d, gensym(key.c_str()), &a), 0);
        ASSERT_EQ(atomarray_decodebinarydata(a, &data, &len, &type), 0);
        EXPECT_EQ(std::string(data, static_cast<size_t>(len)), all.substr(0, n));
        sysmem_freeptr(data);
    }
    // The arrays in a were borrowed from the dictionary and go with it; only the decoded data had
    // to be freed separately.
    object_free(d);
}

TEST(BlobText, DamagedArraysFail) {
    auto make = [](t_atom_long len, const char *text, bool object = true) {
        t_atom av[3];
        atom_setlong(&av[0], len);
        atom_setsym(&av[1], gensym("t"));
        if (object)
            atom_setobj(&av[2], static_cast<t_object *>(string_new(text)));
        else
            atom_setsym(&av[2], gensym(text));
        t_atomarray *aa = atomarray_new(3, av);
        // With this flag, freeing the array also frees the string object inside it, so the test
        // has just one thing to release.
        atomarray_flags(aa, ATOMARRAY_FLAG_FREECHILDREN);
        return reinterpret_cast<t_object *>(aa);
    };
    // In order: a character outside the alphabet, too few characters for three bytes, a count of
    // zero, a negative count, a symbol in place of the string object, and a count far beyond what
    // the text can hold.
    struct Case {
        t_atom_long len;
        const char *text;
        bool object;
    } cases[] = {{3, "AH-.", true}, {3, "AH", true}, {0, "AHv.", true}, {-3, "AHv.", true},
                 {3, "AHv.", false}, {2000000000, "AHv.", true}};
    for (const Case &c : cases) {
        t_object *a = make(c.len, c.text, c.object);
        // The outputs start with values that are neither null nor zero, so the checks show that a
        // failed decode clears them.
        char *data = reinterpret_cast<char *>(1);
        t_atom_long len = 9;
        t_symbol *type = gensym("x");
        EXPECT_EQ(atomarray_decodebinarydata(a, &data, &len, &type), -1) << c.text << " " << c.len;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(type, nullptr);
        object_free(a);
    }
    // An object that is not a string object.
    t_atom av[3];
    atom_setlong(&av[0], 1);
    atom_setsym(&av[1], gensym("t"));
    t_dictionary *notstring = dictionary_new();
    atom_setobj(&av[2], notstring);
    char *data;
    t_atom_long len;
    t_symbol *type;
    // This array holds only the first two atoms and lacks the flag, so freeing it leaves the
    // dictionary alive for the next array, which has all three atoms and frees the dictionary with
    // itself.
    t_atomarray *two = atomarray_new(2, av);
    EXPECT_EQ(atomarray_decodebinarydata(two, &data, &len, &type), -1);
    object_free(two);
    t_atomarray *b = atomarray_new(3, av);
    atomarray_flags(b, ATOMARRAY_FLAG_FREECHILDREN);
    EXPECT_EQ(atomarray_decodebinarydata(b, &data, &len, &type), -1);
    object_free(b);
}

} // namespace
