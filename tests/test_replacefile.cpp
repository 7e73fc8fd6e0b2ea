// Saving over a file: every writer of a file that a user keeps either puts
// the whole new file in the old one's place or leaves the old one byte for
// byte, with no temporary file left in the folder, and says that it
// failed.  A write beyond a small file-size limit fails as on a full disk.
#include "zam_test_support.h"
#include "builtin_test_support.h"
#include "temp_folder.h"
#include "file_size_limit.h"

#include "core/files/replacefile_internal.h"
#include "internals/midi/seq_object.h"
#include "zam/zam.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

constexpr rlim_t kLimit = 16384;

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string noise(size_t n) {
    std::string s;
    unsigned v = 12345;
    for (size_t i = 0; i < n; i++) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>('a' + (v >> 16) % 26);
    }
    return s;
}

void *binbuf_of(const std::string &text) {
    void *b = binbuf_new();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(text.size()));
    std::memcpy(*h, text.data(), text.size());
    binbuf_text(b, h, static_cast<t_atom_long>(text.size()));
    sysmem_freehandle(h);
    return b;
}

// binbuf_write of many lines or of one, as text or compiled.
long write_binbuf(const TempFolder &t, bool big, const char *file, short compiled) {
    std::string text = "hello 1;";
    if (big) {
        text.clear();
        for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + " of the text;\n";
    }
    void *b = binbuf_of(text);
    const t_atom_long r = binbuf_write(b, file, t.path(), compiled);
    freeobject(static_cast<t_object *>(b));
    return r;
}

t_jsurface *picture(int side) {
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, side, side);
    unsigned v = 99;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            v = v * 1103515245u + 12345u;
            t_jrgba c = {((v >> 8) & 255) / 255.0, ((v >> 16) & 255) / 255.0, ((v >> 24) & 255) / 255.0, 1.0};
            jgraphics_image_surface_set_pixel(s, x, y, c);
        }
    return s;
}

// The sequencer's "write" of many notes or of one, as text or a MIDI file
// (it answers nothing; a failure is only posted).
long write_seq(zam_seq::t_seq *x, const TempFolder &t, bool big, const char *file, bool text) {
    const size_t n = big ? 8000 : 1;
    x->ev.assign(n, zam_seq::Event{});
    for (size_t i = 0; i < n; i++)
        x->ev[i] = {static_cast<uint16_t>(i % 500), {144, static_cast<unsigned char>(i % 128), 100, 0}};
    zam_seq::seq_writefile(x, file, t.path(), text);
    return 0;
}

// One writer: it saves into `file` of the folder, a save too large for the
// limit when `big` is set, else a small one.  It answers its result (0 for
// success; writers without a result answer 0).
struct Writer {
    const char *label;
    const char *file;
    std::function<long(const TempFolder &t, bool big)> save;
    bool has_result;  // the writer answers an error code
    const char *said; // a failure is posted as an error holding this, or null
    // What a small save writes (a part of it).
    std::string wrote;
};

TEST(ReplaceFile, AFailedSaveKeepsTheOldFileAndSaysSoAndAFittingOneReplacesIt) {
    const std::string old = "the old bytes\n";
    t_object *patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(patcher, nullptr);
    builtin_test::Obj seq("seq");
    ASSERT_TRUE(seq);
    auto *sq = reinterpret_cast<zam_seq::t_seq *>(seq.x);

    const std::vector<Writer> writers = {
        {"zam_replacefile", "plain.txt",
         [](const TempFolder &t, bool big) -> long {
             const std::string text = big ? noise(4 * kLimit) : "new text\n";
             return zam_replacefile("plain.txt", t.path(), text.data(), text.size());
         },
         true, nullptr, "new text\n"},
        {"dictionary_write", "dict.json",
         [](const TempFolder &t, bool big) -> long {
             t_dictionary *d = dictionary_new();
             dictionary_appendstring(d, S("text"), big ? noise(4 * kLimit).c_str() : "fresh");
             const t_zam_err e = dictionary_write(d, "dict.json", t.path());
             object_free(d);
             return e;
         },
         true, "dict.json", "\"fresh\""},
        {"text preferences", "prefs.txt",
         [](const TempFolder &t, bool big) -> long {
             void *b = textpreferences_open();
             for (int i = 0; i < (big ? 2000 : 1); i++)
                 textpreferences_add(b, "ssl", S("zam"), S("setting"), static_cast<t_atom_long>(i));
             return textpreferences_close(b, "prefs.txt", t.path());
         },
         true, "prefs.txt", "zam setting 0;"},
        {"binbuf_write text", "words.txt",
         [](const TempFolder &t, bool big) -> long { return write_binbuf(t, big, "words.txt", 0); },
         true, "words.txt", "hello 1;"},
        {"binbuf_write compiled", "words.zamb",
         [](const TempFolder &t, bool big) -> long { return write_binbuf(t, big, "words.zamb", 1); },
         true, "words.zamb", "hello"},
        {"xmltree_document_write", "doc.xml",
         [](const TempFolder &t, bool big) -> long {
             t_xmltree_document *doc = xmltree_document_new();
             const std::string text = "<a>" + (big ? noise(4 * kLimit) : std::string("short")) + "</a>";
             xmltree_document_read_frombuffer(doc, text.data(), static_cast<t_atom_long>(text.size()));
             t_atom a;
             atom_setsym(&a, S(t.sys("doc.xml").c_str()));
             const t_zam_err e = xmltree_document_write(doc, nullptr, 1, &a);
             object_free(doc);
             return e;
         },
         true, "doc.xml", "<a>short</a>"},
        {"seq text file", "tune.txt",
         [sq](const TempFolder &t, bool big) -> long { return write_seq(sq, t, big, "tune.txt", true); },
         false, "tune.txt", "0 144 0 100;"},
        {"seq MIDI file", "tune.mid",
         [sq](const TempFolder &t, bool big) -> long { return write_seq(sq, t, big, "tune.mid", false); },
         false, "tune.mid", "MThd"},
        {"prototype", "proto.zamproto",
         [patcher](const TempFolder &t, bool big) -> long {
             t_jsurface *image = picture(big ? 128 : 1);
             t_atom box;
             atom_setsym(&box, S("obj-1"));
             const t_zam_err e =
                 jpatcher_writeprototype(patcher, &box, reinterpret_cast<t_object *>(image), "proto", t.path());
             jgraphics_surface_destroy(image);
             return e;
         },
         true, "proto.zamproto", "\"png\""},
        {"collective", "pack.zxf",
         [](const TempFolder &t, bool big) -> long {
             t_xpcoll *w = nullptr;
             if (xpcoll_beginwrite("pack.zxf", t.path(), &w) != 0) return -1;
             const std::string bytes = big ? noise(4 * kLimit) : "entry bytes";
             t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(bytes.size()));
             std::memcpy(*h, bytes.data(), bytes.size());
             xpcoll_addhandle(w, h, "entry.txt", ZAM_FOURCC('T', 'E', 'X', 'T'), 0, 0, 0, 0);
             sysmem_freehandle(h);
             const t_zam_err e = xpcoll_endwrite(w);
             xpcoll_free(w);
             return e;
         },
         true, "pack.zxf", "entry bytes"},
        {"PNG image", "pic.png",
         [](const TempFolder &t, bool big) -> long {
             t_jsurface *image = picture(big ? 128 : 1);
             const t_zam_err e = jgraphics_image_surface_writepng(image, "pic.png", t.path(), 72);
             jgraphics_surface_destroy(image);
             return e;
         },
         true, nullptr, "\x89PNG"},
        {"path_overwritefile", "copy.txt",
         [](const TempFolder &t, bool big) -> long {
             return path_overwritefile(big ? "big.source" : "small.source", t.path(), "copy.txt",
                                       ZAM_FOURCC('T', 'E', 'X', 'T'));
         },
         true, "big.source", "the small source\n"},
    };

    for (const Writer &w : writers) {
        SCOPED_TRACE(w.label);
        TempFolder t("zam_replacefile");
        t.write("big.source", noise(4 * kLimit));
        t.write("small.source", "the small source\n");
        t.write(w.file, old);
        chmod(t.sys(w.file).c_str(), 0640);
        const std::set<std::string> before = names_in(t.dir());
        {
            PostCapture posts;
            long r;
            {
                FileSizeLimit limit(kLimit);
                ASSERT_TRUE(limit.set());
                r = w.save(t, true);
            }
            if (w.has_result) {
                EXPECT_NE(r, 0);
            }
            if (w.said) {
                bool named = false;
                for (const auto &e : posts.entries())
                    named = named || (e.level == 1 && e.text.find(w.said) != std::string::npos);
                EXPECT_TRUE(named) << posts.dump();
            }
            const std::string now = t.read(w.file);
            EXPECT_TRUE(now == old) << now.size() << " bytes: " << now.substr(0, 40);
            EXPECT_EQ(names_in(t.dir()), before);
        }
        {
            PostCapture posts;
            long r;
            {
                FileSizeLimit limit(kLimit);
                r = w.save(t, false);
            }
            if (w.has_result) {
                EXPECT_EQ(r, 0);
            }
            for (const auto &e : posts.entries()) EXPECT_NE(e.level, 1) << e.text;
            const std::string now = t.read(w.file);
            EXPECT_NE(now.find(w.wrote), std::string::npos) << now.substr(0, 200);
            EXPECT_EQ(names_in(t.dir()), before);
            // The new file keeps the old one's permissions.
            struct stat st;
            ASSERT_EQ(stat(t.sys(w.file).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
    }
    object_free(patcher);
}

// A file written piece by piece through a handle: what is kept replaces the
// file once, what is dropped never touches it; a file that may not be
// written, or a folder, is refused as opening it would be, and a symbolic
// link keeps leading to the file it stands for.
TEST(ReplaceFile, PieceByPieceWritingReplacesOnlyWhenKept) {
    TempFolder t("zam_replacefile");
    t.write("f.txt", "old");
    t_filehandle fh = nullptr;
    ASSERT_EQ(zam_replacefile_begin("f.txt", t.path(), &fh), 0);
    char name[PATH_CHAR_MAX] = "";
    short folder = 0;
    ASSERT_EQ(path_infoforopensysfile(fh, name, &folder), 0);
    EXPECT_STREQ(name, "f.txt");
    EXPECT_EQ(folder, t.path());
    t_uint32 n = 3;
    ASSERT_EQ(sysfile_write(fh, &n, "new"), 0);
    EXPECT_EQ(t.read("f.txt"), "old");
    ASSERT_EQ(zam_replacefile_end(fh, false), 0);
    EXPECT_EQ(t.read("f.txt"), "old");
    EXPECT_EQ(names_in(t.dir()), std::set<std::string>{"f.txt"});
    ASSERT_EQ(zam_replacefile_begin("f.txt", t.path(), &fh), 0);
    n = 3;
    ASSERT_EQ(sysfile_write(fh, &n, "new"), 0);
    ASSERT_EQ(zam_replacefile_end(fh, true), 0);
    EXPECT_EQ(t.read("f.txt"), "new");

    t.write("ro.txt", "keep");
    chmod(t.sys("ro.txt").c_str(), 0444);
    if (geteuid() != 0) {
        EXPECT_EQ(zam_replacefile_begin("ro.txt", t.path(), &fh), PATH_ERR_ACCESS);
        EXPECT_EQ(fh, nullptr);
    }
    mkdir(t.sys("sub").c_str(), 0755);
    EXPECT_EQ(zam_replacefile_begin("sub", t.path(), &fh), PATH_ERR_NOTAFILE);
    EXPECT_EQ(zam_replacefile("sub", t.path(), "x", 1), PATH_ERR_NOTAFILE);

    ASSERT_EQ(symlink("f.txt", t.sys("link.txt").c_str()), 0);
    ASSERT_EQ(zam_replacefile_begin("link.txt", t.path(), &fh), 0);
    n = 6;
    ASSERT_EQ(sysfile_write(fh, &n, "linked"), 0);
    ASSERT_EQ(zam_replacefile_end(fh, true), 0);
    struct stat st;
    ASSERT_EQ(lstat(t.sys("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(t.read("f.txt"), "linked");
    EXPECT_EQ(names_in(t.dir()), (std::set<std::string>{"f.txt", "link.txt", "ro.txt", "sub"}));
}

// The temporary file of a compiled file never takes the name of a file that
// is already there: files named after the target with a number added stay
// as they were.
TEST(ReplaceFile, ACompiledFileLeavesTheFilesBesideItAlone) {
    TempFolder t("zam_replacefile");
    t.write("c.zamb", "old");
    for (int i = 0; i < 1000; i++) t.write("c.zamb" + std::to_string(i), "mine");
    const std::set<std::string> before = names_in(t.dir());
    void *b = binbuf_of("hello 1;");
    EXPECT_EQ(binbuf_write(b, "c.zamb", t.path(), 1), 0);
    freeobject(static_cast<t_object *>(b));
    EXPECT_NE(t.read("c.zamb").find("hello"), std::string::npos);
    EXPECT_TRUE(names_in(t.dir()) == before) << names_in(t.dir()).size() << " names, " << before.size() << " before";
    int changed = 0;
    for (int i = 0; i < 1000; i++) changed += t.read("c.zamb" + std::to_string(i)) != "mine";
    EXPECT_EQ(changed, 0);
}

} // namespace
