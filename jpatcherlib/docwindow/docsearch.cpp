// The documentation search: the search entry's text is looked for in the
// documentation database ("__zam5db__", through a "sqlite" object), the
// hits are written as an XHTML result page with an excerpt around each
// match, and the documentation window shows that page.
//
// The page is outside input made visible to a page that can drive the
// program ("zam:" links), so everything taken from the database or typed
// by the user is escaped: texts for XHTML, path pieces of links
// percent-encoded.  The search text reaches the database only as a bound
// value of the LIKE pattern, its own "%" and "_" made literal.
//
// Pages go to "zam/docwindow/search/results" inside this run's private
// temporary folder (made by mkdtemp, mode 0700); each folder is made 0700
// and must be a real folder of this user, and each page is a new file
// (O_EXCL, O_NOFOLLOW).  The page links "../../../_v19_common.css", which
// the first search copies into "zam" with the documentation's other shared
// files.  Main thread only.
#include "jpatcherlib/docwindow/docwindow_internal.h"

#include "zam/zam.h"
#include "zam/zam_charset.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_search.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "jpatcherlib/docwindow/docsearch_internal.h"

namespace {

// Pages written in this run; the n-th is "searchresults<n>.html".
int g_search_count = 0;
// Whether the shared files have been copied in this run.
bool g_shared_copied = false;

// The longest line the page holds; longer texts are cut at a character.
constexpr size_t kLineMax = 4095;

t_symbol *S(const char *s) { return gensym(s); }

// ---- Texts. ----

size_t utf8_len(const std::string &s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; k++)
        if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return 1;
    return n;
}

// The largest length <= n that does not end inside a UTF-8 character.
size_t char_boundary(const std::string &s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xc0) == 0x80) n--;
    return n;
}

} // namespace

std::string docsearch_html_escape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters have no place in the page's text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') out += ' ';
            else out += c;
        }
    return out;
}

std::string docsearch_percent_encode(const std::string &text, bool keep_slash) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string docsearch_like_pattern(const std::string &text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

std::string docsearch_clean_content(const char *content) {
    std::string s = content ? content : "";
    const t_atom_long n = static_cast<t_atom_long>(s.size());
    if (!charset_isvalidutf8(s.c_str(), n, nullptr)) {
        // Mac Roman: its non-breaking space, dash and curly quotes become
        // their plain forms, the rest is converted to UTF-8.
        for (char &c : s) switch (static_cast<unsigned char>(c)) {
            case 0xCA: c = ' '; break;
            case 0xD1: c = '-'; break;
            case 0xD2:
            case 0xD3: c = '"'; break;
            case 0xD4:
            case 0xD5: c = '\''; break;
            default: break;
            }
        t_atom_long outlen = 0;
        if (char *u = charset_macromantoutf8(s.c_str(), static_cast<t_atom_long>(s.size()), &outlen)) {
            s.assign(u, static_cast<size_t>(outlen));
            sysmem_freeptr(u);
        }
    }
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string docsearch_excerpt(const char *content, const char *search) {
    const std::string text = docsearch_clean_content(content);
    const std::string what = search ? search : "";
    // The match: the first occurrence (case-sensitive), else the start.
    size_t match = what.empty() ? std::string::npos : text.find(what);
    if (match == std::string::npos) match = 0;
    // Back over at most 50 positions to the nearest capital.
    size_t start = match;
    for (size_t k = 0; k < 50 && k <= match; k++) {
        const char c = text[match - k];
        if (match - k < text.size() && c >= 'A' && c <= 'Z') {
            start = match - k;
            break;
        }
    }
    std::string ex = text.substr(start);
    const size_t from = match - start + 150;
    if (ex.size() >= 150 && from < ex.size()) {
        const size_t blank = ex.find(' ', from);
        if (blank != std::string::npos) ex.resize(blank);
    }
    if (ex.size() > 150) ex += " ...";
    return ex;
}

std::string docsearch_excerpt_html(const std::string &excerpt, const char *search, size_t budget) {
    const std::string what = search ? search : "";
    const size_t at = what.empty() ? std::string::npos : excerpt.find(what);
    // Pieces: before the match, the match (strong), after it.
    struct Piece {
        std::string text;
        bool strong;
    };
    std::vector<Piece> pieces;
    if (at == std::string::npos) {
        pieces.push_back({excerpt, false});
    } else {
        pieces.push_back({excerpt.substr(0, at), false});
        pieces.push_back({what, true});
        pieces.push_back({excerpt.substr(at + what.size()), false});
    }
    static const std::string more = " ...", open = "<strong>", close = "</strong>";
    std::string out;
    for (const Piece &p : pieces) {
        if (p.strong) {
            if (out.size() + open.size() + close.size() + more.size() > budget) return out + more;
            out += open;
        }
        const size_t reserve = more.size() + (p.strong ? close.size() : 0);
        for (size_t i = 0; i < p.text.size();) {
            const size_t n = utf8_len(p.text, i);
            const std::string piece = docsearch_html_escape(p.text.substr(i, n));
            if (out.size() + piece.size() + reserve > budget) {
                // Cut at this character: the tags stay whole.
                if (p.strong) out += close;
                return out + more;
            }
            out += piece;
            i += n;
        }
        if (p.strong) out += close;
    }
    return out;
}

namespace {

// ---- Folders and files. ----

// The system name of a folder ID, or "".
std::string native_of(short path, const char *name = "") {
    char full[PATH_CHAR_MAX], native[PATH_CHAR_MAX];
    if (path_topathname(path, name, full) != 0) return "";
    if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return "";
    return native;
}

// Makes (or finds) a private folder: 0 when dir is a real folder of this
// user, else the error.
int private_folder(const std::string &dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return EEXIST;
    return 0;
}

struct Folders {
    std::string zam, docwindow, search, results;
};

// The result folders inside the run's temporary folder; false when any
// cannot be made.
bool make_folders(Folders *f) {
    const short tmp = path_tempfolder();
    if (!tmp) return false;
    const std::string base = native_of(tmp);
    if (base.empty()) return false;
    f->zam = base + (base.back() == '/' ? "" : "/") + "zam";
    f->docwindow = f->zam + "/docwindow";
    f->search = f->docwindow + "/search";
    f->results = f->search + "/results";
    for (const std::string *d : {&f->zam, &f->docwindow, &f->search, &f->results})
        if (private_folder(*d) != 0) return false;
    return true;
}

// Copies a file into a folder under its own name, never over a file that
// is there (nor through a link); a missing source is skipped.
void copy_into(const std::string &from, const std::string &folder) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    const size_t slash = from.rfind('/');
    const std::string to = folder + "/" + (slash == std::string::npos ? from : from.substr(slash + 1));
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out >= 0) {
        char buf[8192];
        ssize_t n;
        bool ok = true;
        while (ok && (n = read(in, buf, sizeof buf)) > 0) {
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
                if (w <= 0) {
                    ok = false;
                    break;
                }
                done += w;
            }
        }
        close(out);
        if (!ok) unlink(to.c_str());
    }
    close(in);
}

// The documentation's common folder: where "_v19_common.css" is found on
// the search path ("" when it is not).
std::string common_folder() {
    char name[PATH_CHAR_MAX] = "_v19_common.css";
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return "";
    return native_of(path);
}

void copy_shared_files(const Folders &f) {
    const std::string common = common_folder();
    if (common.empty()) return;
    copy_into(common + "/_v19_common.css", f.zam);
    for (const char *n : {"_v19_common.xml", "_v19_common.xsl", "_v19_platform.xsl"})
        copy_into(common + "/" + n, f.docwindow);
    copy_into(common + "/vignettes/_v19_vig_common.xsl", f.search);
    copy_into(common + "/vignettes/core/_v19_vig.xsl", f.search);
    g_shared_copied = true;
}

// The "file://" URL of a system path, every byte but the plain ones and
// the separators percent-encoded.
std::string file_url(const std::string &native) { return "file://" + docsearch_percent_encode(native, true); }

// The URL of a file found by name on the search path, or "".
std::string located_url_of(const char *filename) {
    if (!filename || !*filename || std::strlen(filename) >= PATH_CHAR_MAX) return "";
    char name[PATH_CHAR_MAX];
    std::strcpy(name, filename);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return "";
    const std::string native = native_of(path, name);
    return native.empty() ? "" : file_url(native);
}

// ---- The database. ----

struct Section {
    const char *rolename;
    const char *heading; // null for the help patchers
    bool content;        // whether doc_content is selected
};
const Section kSections[4] = {{"vignette", "Vignettes", true},
                              {"tutorial", "Tutorials", true},
                              {"reffile", "Reference Pages", true},
                              {"helpfile", nullptr, false}};

std::string query_text(const Section &s, const std::string &pattern_sql) {
    return std::string("SELECT DISTINCT objects.name, files.filename") + (s.content ? ", docs.doc_content" : "") +
           " FROM docs JOIN objects ON docs.object_id_ext = objects.object_id"
           " JOIN files ON objects.file_id_ext = files.file_id"
           " WHERE docs.doc_content LIKE " +
           pattern_sql +
           " ESCAPE '\\'"
           " AND docs.role_id_ext = (SELECT role_id FROM roles WHERE rolename = '" +
           s.rolename +
           "')"
           " AND docs.VALIDITY = 1"
           " ORDER BY objects.name, files.filename";
}

// Runs one section's query; 0 and the result object, or nonzero.
t_zam_err run_query_of(t_object *db, const Section &s, const char *text, t_object **result) {
    *result = nullptr;
    const std::string pattern = docsearch_like_pattern(text);
    if (zgetfn(db, S("execstring_bind"))) {
        const std::string sql = query_text(s, "?1");
        const char *values[1] = {pattern.c_str()};
        return static_cast<t_zam_err>(reinterpret_cast<t_ptr_int>(object_method(
            db, S("execstring_bind"), sql.c_str(), result, reinterpret_cast<void *>(static_cast<t_ptr_int>(1)),
            values)));
    }
    // Without binding, the pattern is a quoted literal with its quotes
    // doubled, so that it cannot end early.
    std::string literal = "'";
    for (char c : pattern) {
        if (c == '\'') literal += '\'';
        literal += c;
    }
    literal += "'";
    const std::string sql = query_text(s, literal);
    return static_cast<t_zam_err>(
        reinterpret_cast<t_ptr_int>(object_method(db, S("execstring_safe"), sql.c_str(), result)));
}

t_atom_long numrecords(t_object *r) {
    return r ? static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(r, S("numrecords")))) : 0;
}

// The text of a database cell, cut to fit a line.
std::string cell(const char *s, size_t max = 1024) {
    std::string t = s ? s : "";
    return t.substr(0, char_boundary(t, max));
}

} // namespace

std::string docsearch_located_url(const char *filename) { return located_url_of(filename); }

t_zam_err docsearch_query(t_object *db, int section, const char *text, t_object **result) {
    if (result) *result = nullptr;
    if (!db || !text || !result || section < 0 || section > 3) return ZAM_ERR_GENERIC;
    return run_query_of(db, kSections[section], text, result);
}

void docwindow_writeline(t_filehandle fh, t_uint32 *count, const char *text) {
    std::string line = text ? text : "";
    line += '\n';
    t_uint32 n = static_cast<t_uint32>(line.size());
    const t_zam_err err = sysfile_write(fh, &n, line.data());
    if (err != 0 || n != line.size()) {
        cpost("docwindow: error writing search results (%d)", static_cast<int>(err ? err : -1));
        return;
    }
    if (count) *count += n;
}

void docwindow_writeresults(t_filehandle fh, t_uint32 *count, t_object *result, const char *text) {
    docwindow_writeline(fh, count, "\t<ul>");
    while (auto **row = static_cast<char **>(object_method(result, S("nextrecord")))) {
        const std::string url = docsearch_located_url(row[1]);
        if (url.empty()) continue; // counted in the heading, not listed
        const std::string name = docsearch_html_escape(cell(row[0]));
        docwindow_writeline(fh, count, ("\t\t<li><a href=\"" + docsearch_html_escape(url) + "\">" + name + "</a>").c_str());
        static const std::string before = "\t\t<p>", after = "</p></li>";
        const std::string excerpt = docsearch_excerpt(row[2], text);
        const std::string html = docsearch_excerpt_html(excerpt, text, kLineMax - before.size() - after.size());
        docwindow_writeline(fh, count, (before + html + after).c_str());
    }
    docwindow_writeline(fh, count, "\t</ul>");
}

namespace {

const char *kHead =
    "<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN' "
    "'http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd'>\t\t"
    "<html xmlns='http://www.w3.org/1999/xhtml'>\t\t<head>\t\t\t"
    "<meta http-equiv='Content-Type' content='text/html; charset=UTF-8' />\t\t\t"
    "<title>Search Results</title>\t\t\t"
    "<link rel='stylesheet' href='../../../_v19_common.css' type='text/css' />\t\t"
    "</head>\t\t<body>";

// Writes the page; false when its length could not be set (not shown).
bool write_page(t_filehandle fh, const std::string &filename, t_object *const results[4], const char *text) {
    t_uint32 count = 0;
    docwindow_writeline(fh, &count, kHead);
    docwindow_writeline(fh, &count, "<div class='basestyle'>");
    docwindow_writeline(fh, &count, "<div class='searchresults'>");
    docwindow_writeline(fh, &count, "\t<div class='bodytext'>");
    t_atom_long total = 0;
    for (int i = 0; i < 4; i++) total += numrecords(results[i]);
    char line[kLineMax + 1];
    std::snprintf(line, sizeof line, "\t\t %ld total search results", static_cast<long>(total));
    docwindow_writeline(fh, &count, line);
    docwindow_writeline(fh, &count, "\t</div>");
    for (int i = 0; i < 3; i++) {
        const t_atom_long n = numrecords(results[i]);
        if (!n) continue;
        std::snprintf(line, sizeof line, "\t<div class='header2'>%s (%ld results)</div>", kSections[i].heading,
                      static_cast<long>(n));
        docwindow_writeline(fh, &count, line);
        docwindow_writeresults(fh, &count, results[i], text);
    }
    if (const t_atom_long n = numrecords(results[3])) {
        std::snprintf(line, sizeof line, "\t<div class='header2'>Help Patchers (%ld results)</div>", static_cast<long>(n));
        docwindow_writeline(fh, &count, line);
        docwindow_writeline(fh, &count, "\t<ul>");
        while (auto **row = static_cast<char **>(object_method(results[3], S("nextrecord")))) {
            const std::string file = docsearch_percent_encode(cell(row[1]), false);
            const std::string name = docsearch_html_escape(cell(row[0]));
            docwindow_writeline(
                fh, &count,
                ("\t\t<li><a href=\"zam:openfilefront/" + file + "/" + file + "\">" + name + "</a></li>").c_str());
        }
        docwindow_writeline(fh, &count, "\t</ul>");
    }
    docwindow_writeline(fh, &count, "</div></div></body></html>");
    const t_zam_err err = sysfile_seteof(fh, count);
    if (err != 0) {
        cpost("docwindow: %s - error %d creating eof", filename.c_str(), static_cast<int>(err));
        return false;
    }
    return true;
}

} // namespace

extern "C" void docwindow_generate_result_page(t_docwindow *x, const char *text) {
    if (!x || !text || !*text) return;
    t_atom av[2];
    atom_setsym(av, S("@db"));
    atom_setsym(av + 1, S("__zam5db__"));
    auto *db = static_cast<t_object *>(object_new_typed(S("nobox"), S("sqlite"), 2, av));
    if (!db) return;
    t_object *results[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ok = true;
    for (int i = 0; i < 4 && ok; i++) ok = docsearch_query(db, i, text, &results[i]) == 0 && results[i];

    if (ok) {
        g_search_count++;
        Folders f;
        if (!make_folders(&f)) {
            cpost("docwindow: %s - error %d creating temp file", "results", errno);
        } else {
            char filename[64];
            std::snprintf(filename, sizeof filename, "searchresults%i.html", g_search_count);
            const std::string page = f.results + "/" + filename;
            const int fd = open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            t_filehandle fh = nullptr;
            t_zam_err err = fd < 0 ? errno : 0;
            if (fd >= 0) {
                close(fd);
                t_fsref ref;
                std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", f.results.c_str());
                const short folder = path_fromfsref(&ref);
                err = folder ? path_opensysfile(filename, folder, &fh, PATH_WRITE_PERM) : -1;
            }
            if (err != 0 || !fh) {
                cpost("docwindow: %s - error %d creating temp file", filename, static_cast<int>(err));
            } else {
                const bool written = write_page(fh, filename, results, text);
                sysfile_close(fh);
                if (!g_shared_copied) copy_shared_files(f);
                if (written) {
                    docwindow_seturl(x, file_url(page).c_str());
                    if (x->webbox && x->url) object_attr_setsym(x->webbox, S("url"), x->url);
                }
            }
        }
    }
    for (t_object *r : results)
        if (r) object_free(r);
    object_free(db);
}

namespace {
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }
} // namespace

extern "C" void docwindow_cleanup(void) {
    const short tmp = path_tempfolder();
    if (!tmp) return;
    const std::string base = native_of(tmp);
    if (base.empty()) return;
    const std::string zam = base + (base.back() == '/' ? "" : "/") + "zam";
    struct stat st;
    if (lstat(zam.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Depth first, never following a link out of the folder.
    nftw(zam.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    g_shared_copied = false;
}
