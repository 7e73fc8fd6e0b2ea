// zamdocdb DOCS OUTPUT: builds the documentation database that the
// documentation window searches ("__zam5db__") from a documentation tree.
//
// Every page of the tree becomes one document: vignettes ("*.zamvig.xml"),
// tutorials ("*.zamtut.xml") and reference pages ("*.zamref.xml") with the
// searchable text of their XML (the kernel's reference-page text
// extractor: names and text, without inlet, outlet, metadata and example
// lists), and help patchers ("*.zamhelp") with their name and the texts of
// their boxes.  Tables:
//
//   roles   (role_id, rolename)        "vignette", "tutorial", "reffile", "helpfile"
//   files   (file_id, filename)        the page's file name, found by name on the search path
//   objects (object_id, name, file_id_ext)   what the page documents (its title)
//   docs    (doc_id, object_id_ext, role_id_ext, doc_content, VALIDITY)
//
// The kernel runs headless with its settings in a private folder, so that
// building never touches the user's preferences.  The database is written
// beside OUTPUT and renamed over it when complete.  Exit status 0, or 1 with
// a message on standard error.
#include "zam/zam.h"
#include "zam/zam_refpage.h"
#include "zam/zam_xmltree.h"
#include "docdb_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Page {
    std::string role;     // the roles table's rolename
    std::string filename; // the file's own name
    std::string name;     // the title shown in the results
    std::string content;  // the searchable text
};

bool ends_with(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool read_file(const fs::path &p, std::string *out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::stringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

// The searchable text and title of an XML page; false when it does not
// read as XML.
bool xml_page(const std::string &bytes, std::string *content, std::string *title) {
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) return false;
    const bool ok = xmltree_document_read_frombuffer(doc, bytes.data(), static_cast<t_atom_long>(bytes.size())) == 0;
    if (ok) {
        char *text = nullptr, *name = nullptr;
        object_refpage_text_from_node(reinterpret_cast<t_xmltree_node *>(doc), &text, nullptr, &name, 1);
        *content = text ? text : "";
        *title = name ? name : "";
        if (text) sysmem_freeptr(text);
        if (name) sysmem_freeptr(name);
    }
    object_free(doc);
    return ok;
}

// The texts of a patcher's boxes, and of the patchers inside them.
void box_texts(t_dictionary *patcher, std::string *out, int depth) {
    if (!patcher || depth > 32) return;
    t_object *boxes = nullptr;
    if (dictionary_getatomarray(patcher, gensym("boxes"), &boxes) != 0 || !boxes) return;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(boxes), &ac, &av);
    for (t_atom_long i = 0; i < ac; i++) {
        auto *o = static_cast<t_object *>(atom_getobj(av + i));
        if (!o || object_classname(o) != gensym("dictionary")) continue;
        t_object *box = nullptr;
        if (dictionary_getdictionary(reinterpret_cast<t_dictionary *>(o), gensym("box"), &box) != 0 || !box) continue;
        auto *bd = reinterpret_cast<t_dictionary *>(box);
        t_atom_long tc = 0;
        t_atom *tv = nullptr;
        if (dictionary_getatoms(bd, gensym("text"), &tc, &tv) == 0 && tc > 0) {
            t_atom_long size = 0;
            char *text = nullptr;
            if (atom_gettext(tc, tv, &size, &text, 0x02) == 0 && text) {
                *out += ' ';
                *out += text;
                sysmem_freeptr(text);
            }
        }
        t_object *inner = nullptr;
        if (dictionary_getdictionary(bd, gensym("patcher"), &inner) == 0 && inner)
            box_texts(reinterpret_cast<t_dictionary *>(inner), out, depth + 1);
    }
}

// The searchable text of a help patcher: its name and its boxes' texts.
bool help_page(const fs::path &p, const std::string &name, std::string *content) {
    t_dictionary *d = nullptr;
    char fname[PATH_CHAR_MAX];
    short folder = 0;
    if (path_frompathname(p.string().c_str(), &folder, fname) != 0) return false;
    if (dictionary_read(fname, folder, &d) != 0 || !d) return false;
    *content = name;
    t_object *patcher = nullptr;
    if (dictionary_getdictionary(d, gensym("patcher"), &patcher) == 0 && patcher)
        box_texts(reinterpret_cast<t_dictionary *>(patcher), content, 0);
    object_free(d);
    return true;
}

// The pages of the tree in a fixed order (by path).
bool collect(const fs::path &docs, std::vector<Page> *pages) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(docs, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "zamdocdb: can't read %s: %s\n", docs.string().c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    struct Kind {
        const char *suffix, *role;
    } kinds[] = {{".zamvig.xml", "vignette"}, {".zamtut.xml", "tutorial"}, {".zamref.xml", "reffile"},
                 {".zamhelp", "helpfile"}};
    for (const fs::path &p : files) {
        const std::string file = p.filename().string();
        for (const Kind &k : kinds) {
            if (!ends_with(file, k.suffix)) continue;
            Page page;
            page.role = k.role;
            page.filename = file;
            const std::string base = file.substr(0, file.size() - std::strlen(k.suffix));
            bool ok;
            if (std::strcmp(k.role, "helpfile") == 0) {
                page.name = base;
                ok = help_page(p, base, &page.content);
            } else {
                std::string bytes, title;
                ok = read_file(p, &bytes) && xml_page(bytes, &page.content, &title);
                page.name = title.empty() ? base : title;
            }
            if (!ok) {
                std::fprintf(stderr, "zamdocdb: %s: can't read the page\n", p.string().c_str());
                return false;
            }
            pages->push_back(page);
            break;
        }
    }
    return true;
}

bool exec(sqlite3 *db, const char *sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    std::fprintf(stderr, "zamdocdb: %s\n", err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return false;
}

// Inserts one row of texts and longs through a prepared statement.
bool insert(sqlite3 *db, const char *sql, const std::vector<std::string> &texts, const std::vector<long> &longs) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zamdocdb: %s\n", sqlite3_errmsg(db));
        return false;
    }
    int i = 1;
    for (long v : longs) sqlite3_bind_int64(st, i++, v);
    for (const std::string &t : texts) sqlite3_bind_text(st, i++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    if (!ok) std::fprintf(stderr, "zamdocdb: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return ok;
}

bool write_database(const std::string &out, const std::vector<Page> &pages) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zamdocdb: can't create %s: %s\n", out.c_str(), db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return false;
    }
    bool ok = exec(db, (std::string("BEGIN;") + zam_docdb::kTables + zam_docdb::kRoles).c_str());
    long id = 0;
    for (const Page &p : pages) {
        if (!ok) break;
        ++id;
        const long role = p.role == "vignette" ? 1 : p.role == "tutorial" ? 2 : p.role == "reffile" ? 3 : 4;
        ok = insert(db, "INSERT INTO files (file_id, filename) VALUES (?1, ?2)", {p.filename}, {id}) &&
             insert(db, "INSERT INTO objects (object_id, file_id_ext, name) VALUES (?1, ?2, ?3)", {p.name}, {id, id}) &&
             insert(db,
                    "INSERT INTO docs (doc_id, object_id_ext, role_id_ext, doc_content, VALIDITY)"
                    " VALUES (?1, ?2, ?3, ?4, 1)",
                    {p.content}, {id, id, role});
    }
    ok = ok && exec(db, "COMMIT;");
    if (sqlite3_close(db) != SQLITE_OK) ok = false;
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zamdocdb DOCS OUTPUT\n");
        return 1;
    }
    std::error_code ec;
    const fs::path docs = fs::absolute(argv[1], ec);
    const std::string out = argv[2];
    if (ec || !fs::is_directory(docs, ec)) {
        std::fprintf(stderr, "zamdocdb: %s is no folder\n", argv[1]);
        return 1;
    }
    // The kernel's settings go to a private folder removed afterwards.
    std::string tmpl = (fs::temp_directory_path(ec) / "zamdocdb-XXXXXX").string();
    if (!mkdtemp(&tmpl[0])) {
        std::fprintf(stderr, "zamdocdb: can't make a private folder\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    setenv("XDG_CACHE_HOME", tmpl.c_str(), 1);
    bool ok = zam_startup() == 0;
    if (!ok) std::fprintf(stderr, "zamdocdb: the kernel did not start\n");
    std::vector<Page> pages;
    ok = ok && collect(docs, &pages);
    const std::string partial = out + ".partial";
    fs::remove(partial, ec);
    ok = ok && write_database(partial, pages);
    if (ok) {
        fs::rename(partial, out, ec);
        if (ec) {
            std::fprintf(stderr, "zamdocdb: can't write %s: %s\n", out.c_str(), ec.message().c_str());
            ok = false;
        }
    }
    if (!ok) fs::remove(partial, ec);
    zam_shutdown();
    fs::remove_all(tmpl, ec);
    if (ok) std::printf("zamdocdb: %zu pages into %s\n", pages.size(), out.c_str());
    return ok ? 0 : 1;
}
