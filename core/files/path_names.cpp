// Path names: conversion between the separator styles and the kinds of
// names, the small name utilities, and the conversions between path names
// and path IDs.
#include "core/files/path_internal.h"

#include "zam/zam.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zampath {

namespace {

// All three separators count whatever the style. The terminating NUL is not one, so callers can
// probe the character after the current one at the end of a text.
inline bool is_sep(char c) { return c == ':' || c == '/' || c == '\\'; }

// What a style writes: its separator, what follows a volume name, the root
// prefix and the relative prefix.
struct Style {
    char sep;
    // Two characters in the slash and backslash styles but only ":" in the colon style, so
    // voltail[1] is NUL there; the boot conversion below relies on that.
    const char *voltail;
    const char *root;
    const char *rel;
};

// A style value that is neither colon nor backslash is written with slashes.
Style style_of(long style) {
    if (style == PATH_STYLE_COLON) return {':', ":", "^:", ":"};
    if (style == PATH_STYLE_BACKSLASH) return {'\\', ":\\", "\\", ".\\"};
    return {'/', ":/", "/", "./"};
}

// A bounded text under construction: at most PATH_NAME_MAXLEN characters;
// anything longer marks it failed instead of being cut.
struct Text {
    char s[PATH_CHAR_MAX];
    size_t n = 0;
    // Sticky: once an add has failed, later adds do nothing, so a caller can chain adds and test
    // ok once at the end.
    bool ok = true;
    Text() { s[0] = 0; }
    void add(const char *p, size_t len) {
        if (!ok) return;
        // All or nothing: a piece that would pass the limit is not added in part, and the text
        // before it stays terminated.
        if (n + len > PATH_NAME_MAXLEN) {
            ok = false;
            return;
        }
        memcpy(s + n, p, len);
        n += len;
        s[n] = 0;
    }
    void add(const char *p) { add(p, strlen(p)); }
    void add(char c) { add(&c, 1); }
    // Clears an earlier failure as well. The argument must not point into this text, because the
    // text is emptied before the argument is read.
    void set(const char *p) {
        n = 0;
        s[0] = 0;
        ok = true;
        add(p);
    }
    // Takes another text's contents (its used part only).
    void take(const Text &o) {
        n = o.n;
        ok = o.ok;
        // The extra byte is the terminator, which is present even in an empty or failed text.
        memcpy(s, o.s, n + 1);
    }
    // Contents move between texts through take, which copies the used bytes and not the whole
    // buffer.
    Text &operator=(const Text &) = delete;
};

bool is_support_name(const char *p, size_t len) {
    return len == 3 && (p[0] == 'V' || p[0] == 'v') && p[1] == '1' && p[2] == '9';
}

// Which prefix the name under construction carries; it decides what has to be put in front to make
// the name absolute.
enum class Base { Relative, Root, Support, Volume };

// Leaves dst empty on failure, so that no half-converted name can be used by mistake.
short fail(char *dst) {
    dst[0] = 0;
    return -1;
}

// The name of a fixed folder conformed to a style, ending in a separator.
bool folder_in_style(const char *abs, long style, Text &out, const NameContext &ctx) {
    char tmp[PATH_CHAR_MAX];
    // This calls back into nameconform with the keep kind, which never makes a name absolute. The
    // recursion therefore ends after one level, even when ctx holds the folder being conformed.
    if (nameconform(abs, tmp, style, PATH_KIND_KEEP, ctx)) return false;
    out.set(tmp);
    if (!out.ok) return false;
    if (!out.n || !is_sep(out.s[out.n - 1])) out.add(style_of(style).sep);
    return out.ok;
}

// True when `prefix` (a folder's name) begins `name` and ends there at a
// component boundary; *rest receives what follows, one separator skipped.
bool folder_prefix(const char *name, const char *prefix, const char **rest) {
    size_t n = strlen(prefix);
    if (!n || strncmp(name, prefix, n) != 0) return false;
    const char *p = name + n;
    // Without the boundary test "Disk:/App" would also match "Disk:/Application/x". For
    // "Disk:/App/x" the rest is "x", and for the folder itself it is empty. The comparison is by
    // bytes, so case matters and both names must already be in the same style.
    if (!(*p == 0 || is_sep(*p) || is_sep(prefix[n - 1]))) return false;
    if (is_sep(*p)) ++p;
    *rest = p;
    return true;
}

} // namespace

// Works in three steps: normalise the start of the name, rewrite prefix and separators in the
// target style, then change the kind. src is copied into a local text before dst is written, so
// both may be the same buffer; dst needs room for PATH_CHAR_MAX bytes.
short nameconform(const char *src, char *dst, long style, long kind, const NameContext &ctx) {
    if (!src || !dst) return -1;
    size_t srclen = strlen(src);
    if (srclen > PATH_NAME_MAXLEN) return fail(dst);
    const Style st = style_of(style);
    // In a name written with slashes only '/' separates; ':' and '\' after
    // the volume are characters of file names.
    const bool slash_only = path_getstyle(src) == PATH_STYLE_SLASH;

    // ".." at the start is relative to the application folder.
    Text name;
    // "../x" becomes "./../x", which the test for relative names below recognises; the ".." itself
    // is kept and not collapsed.
    if (src[0] == '.' && src[1] == '.' && is_sep(src[2])) name.add("./");
    name.add(src);
    if (!name.ok) return fail(dst);

    // /Volumes/<name>/... is the volume <name>.
    if (name.n > 8 && !strncmp(name.s, "/Volumes/", 9)) {
        // For "/Volumes/Disk/a" in slash style v is "Disk/a" and vl is 4, giving "Disk:/a", which
        // then takes the volume branch below. "/Volumes/" with nothing after it has vl 0 and stays
        // a root name.
        const char *v = name.s + 9;
        size_t vl = strcspn(v, ":/\\");
        if (vl > 0) {
            const char *rest = v + vl;
            while (is_sep(*rest)) ++rest;
            Text t;
            t.add(v, vl);
            t.add(st.voltail);
            t.add(rest);
            if (!t.ok) return fail(dst);
            name.take(t);
        }
    }

    // The kind of the name and its prefix in the target style.
    Text out;
    Base base;
    const char *p = name.s;
    t_atom_long relkind = 0;
    if (path_nameisrelative(p, &relkind)) {
        base = Base::Relative;
        out.add(st.rel);
        // Kind 1 is the single ":", kind 2 is "./" or ".\", so the step equals the length of the
        // prefix.
        p += (relkind == 1) ? 1 : 2;
    } else if (*p == '^' || *p == '/' || *p == '\\') {
        base = Base::Root;
        out.add(st.root);
        // Two characters are skipped for "^:" and one for a plain "/" or a lone "^".
        p += is_sep(p[1]) ? 2 : 1;
    } else if (*p) {
        // A name without any separator is taken whole as a volume name: "abc" becomes "abc:/" in
        // slash style.
        size_t vl = strcspn(p, ":/\\");
        if (vl > PATH_NAME_MAXLEN) vl = PATH_NAME_MAXLEN;
        base = is_support_name(p, vl) ? Base::Support : Base::Volume;
        out.add(p, vl);
        out.add(st.voltail);
        p += vl;
        // Up to two separators are dropped because voltail already supplied them, so "Disk:a" and
        // "Disk:/a" both leave "a".
        if (is_sep(*p)) ++p;
        if (is_sep(*p)) ++p;
    } else {
        // The empty name: out stays empty, and since a volume name needs no further work, the
        // absolute and keep kinds return it as an empty text with success.
        base = Base::Volume;
    }
    // Marks where the style's prefix ends, so that make_absolute can drop it and put a folder or
    // volume name in its place.
    const size_t prefix_len = out.n;

    // The rest, with the style's separator.
    const char *seps = slash_only ? "/" : ":/\\";
    while (*p) {
        // Each separator is replaced one for one, so doubled separators inside the name survive.
        // In "/dir/a:b" only '/' counts and "a:b" stays one file name.
        size_t run = strcspn(p, seps);
        out.add(p, run);
        p += run;
        if (*p) {
            out.add(st.sep);
            ++p;
        }
    }
    if (!out.ok) return fail(dst);

    // The absolute form of a root-, support- or application-relative name.
    auto make_absolute = [&](Text &t) -> bool {
        // With the application folder "Disk:/App", the name "./a" becomes "Disk:/App/" plus "a".
        // On success base turns into Volume, so a second call would change nothing; on failure t
        // is left as it was.
        Text r;
        if (base == Base::Root) {
            r.add(PATH_BOOT_VOLUME);
            r.add(st.voltail);
            r.add(t.s + prefix_len);
        } else if (base == Base::Support) {
            if (!ctx.support || !*ctx.support) return false;
            if (!folder_in_style(ctx.support, style, r, ctx)) return false;
            r.add(t.s + prefix_len);
        } else if (base == Base::Relative) {
            if (!ctx.app || !*ctx.app) return false;
            if (!folder_in_style(ctx.app, style, r, ctx)) return false;
            r.add(t.s + prefix_len);
        } else {
            return true;
        }
        if (!r.ok) return false;
        t.take(r);
        base = Base::Volume;
        return true;
    };

    switch (kind) {
    case PATH_KIND_ABSOLUTE:
        if (!make_absolute(out)) return fail(dst);
        break;
    case PATH_KIND_RELATIVE: {
        // A support name is refused outright, even if the support folder should lie inside the
        // application folder.
        if (base == Base::Support) return fail(dst);
        if (base == Base::Relative) break;
        if (!make_absolute(out)) return fail(dst);
        char app[PATH_CHAR_MAX];
        // The application folder is put into the same style as out, since folder_prefix compares
        // bytes. A name equal to that folder ends up as the bare relative prefix.
        if (!ctx.app || !*ctx.app || nameconform(ctx.app, app, style, PATH_KIND_KEEP, ctx)) return fail(dst);
        const char *rest = nullptr;
        if (!folder_prefix(out.s, app, &rest)) return fail(dst);
        Text r;
        r.add(st.rel);
        r.add(rest);
        if (!r.ok) return fail(dst);
        out.take(r);
        break;
    }
    case PATH_KIND_BOOT:
    case PATH_KIND_BOOT_ALT: {
        // A root name already starts at the boot volume and was written with the style's root
        // prefix above.
        if (base == Base::Root) break;
        if (!out.n) return fail(dst);
        if (!make_absolute(out)) return fail(dst);
        Text boot;
        boot.add(PATH_BOOT_VOLUME);
        boot.add(st.voltail);
        Text r;
        r.add(st.root);
        // The comparison includes the tail after the volume name, so a volume whose name merely
        // begins like the boot volume's does not match.
        if (!strncmp(out.s, boot.s, boot.n)) {
            r.add(out.s + boot.n);
        } else {
            // Another volume: the folder of that name inside /Volumes.
            const char *colon = strchr(out.s, ':');
            if (!colon) return fail(dst);
            const char *after = colon + 1;
            // Skips the second character of the tail where the style has one. In slash style
            // "Disk:/a" leaves "a" and the result is "/Volumes/Disk/a"; in colon style "Disk:a"
            // has nothing more to skip.
            if (st.voltail[1] && *after == st.voltail[1]) ++after;
            r.add("Volumes");
            r.add(st.sep);
            r.add(out.s, static_cast<size_t>(colon - out.s));
            r.add(st.sep);
            r.add(after);
        }
        if (!r.ok) return fail(dst);
        out.take(r);
        break;
    }
    case PATH_KIND_SUPPORT: {
        if (base == Base::Support) break;
        // Relative names are refused here before any attempt to make them absolute, so the
        // application folder never matters for this kind.
        if (base == Base::Relative) return fail(dst);
        if (!ctx.support || !*ctx.support) return fail(dst);
        if (!make_absolute(out)) return fail(dst);
        char sup[PATH_CHAR_MAX];
        if (nameconform(ctx.support, sup, style, PATH_KIND_KEEP, ctx)) return fail(dst);
        const char *rest = nullptr;
        // With the support folder "Disk:/Sup", the name "Disk:/Sup/x" leaves "x", which then
        // follows the support volume's name. Names outside that folder have no such form and fail.
        if (!folder_prefix(out.s, sup, &rest)) return fail(dst);
        Text r;
        r.add(PATH_SUPPORT_VOLUME);
        r.add(st.voltail);
        r.add(rest);
        if (!r.ok) return fail(dst);
        out.take(r);
        break;
    }
    default:
        // The keep kind and unknown kinds end here with only the prefix and separators rewritten.
        break;
    }
    memcpy(dst, out.s, out.n + 1);
    return 0;
}

namespace {

// UTF-16 (machine order) to UTF-8; false for unpaired surrogates.
bool utf16_to_utf8(const t_uint16 *u, char *out, size_t cap) {
    size_t n = 0;
    auto put = [&](unsigned char c) -> bool {
        // Keeps one byte free for the terminator. When the conversion fails, out is left
        // unterminated, so callers must not read it.
        if (n + 1 >= cap) return false;
        out[n++] = static_cast<char>(c);
        return true;
    };
    for (; *u; ++u) {
        uint32_t c = *u;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // Reading one unit ahead stays inside the text, because a missing second half is at
            // worst the terminating 0, which fails the range test. D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            uint32_t lo = u[1];
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++u;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        bool ok;
        if (c < 0x80) {
            ok = put(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            ok = put(static_cast<unsigned char>(0xC0 | (c >> 6))) && put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            ok = put(static_cast<unsigned char>(0xE0 | (c >> 12))) &&
                 put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F))) &&
                 put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            ok = put(static_cast<unsigned char>(0xF0 | (c >> 18))) &&
                 put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F))) &&
                 put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F))) &&
                 put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
        if (!ok) return false;
    }
    out[n] = 0;
    return true;
}

// UTF-8 to UTF-16 in a new sysmem block; null for invalid UTF-8.
t_uint16 *utf8_to_utf16(const char *s, t_atom_long *units) {
    size_t len = strlen(s);
    // One unit per byte is enough: no sequence yields more units than it has bytes, four bytes
    // giving at most two. The caller owns the block and frees it with sysmem_freeptr.
    auto *out = static_cast<t_uint16 *>(sysmem_newptr((len + 1) * sizeof(t_uint16)));
    if (!out) return nullptr;
    size_t n = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        uint32_t c;
        int more;
        if (*p < 0x80) {
            c = *p;
            more = 0;
        } else if (*p >= 0xC2 && *p <= 0xDF) {
            c = *p & 0x1F;
            more = 1;
        } else if (*p >= 0xE0 && *p <= 0xEF) {
            c = *p & 0x0F;
            more = 2;
        } else if (*p >= 0xF0 && *p <= 0xF4) {
            c = *p & 0x07;
            more = 3;
        } else {
            sysmem_freeptr(out);
            return nullptr;
        }
        ++p;
        for (int i = 0; i < more; ++i, ++p) {
            // A sequence cut off by the end of the text fails here, as the terminator is no
            // continuation byte, so the loop never runs past it.
            if ((*p & 0xC0) != 0x80) {
                sysmem_freeptr(out);
                return nullptr;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        // Rejects overlong forms, encoded surrogates and values above 0x10FFFF. Overlong two-byte
        // forms were already excluded by starting that range at 0xC2.
        if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (more == 3 && (c < 0x10000 || c > 0x10FFFF))) {
            sysmem_freeptr(out);
            return nullptr;
        }
        if (c >= 0x10000) {
            // For 0x1F600 the remainder is 0xF600, which splits into 0x3D and 0x200 and so into
            // D83D DE00.
            c -= 0x10000;
            out[n++] = static_cast<t_uint16>(0xD800 + (c >> 10));
            out[n++] = static_cast<t_uint16>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<t_uint16>(c);
        }
    }
    out[n] = 0;
    if (units) *units = static_cast<t_atom_long>(n);
    return out;
}

} // namespace

void split_sys(const char *sys, char *dir, char *leaf) {
    const char *s = strrchr(sys, '/');
    if (!s) {
        dir[0] = 0;
        copy_text(leaf, PATH_CHAR_MAX, sys);
        return;
    }
    // "/a/b" gives "/a" and "b", while "/a" gives "/" and "a". The copy into dir is not bounded,
    // so dir must be at least as large as the buffer holding sys.
    size_t n = static_cast<size_t>(s - sys);
    if (n == 0) n = 1; // the root
    memcpy(dir, sys, n);
    dir[n] = 0;
    copy_text(leaf, PATH_CHAR_MAX, s + 1);
}

// The folder record and name of an existing item, by its POSIX name.
// resolve: follow a symbolic link at the end; packages: a package counts
// as a file.
short parse_sys(const char *sysin, t_pathobject *rec, char *filename, bool resolve, bool packages) {
    char sys[PATH_CHAR_MAX];
    if (!copy_text(sys, sizeof sys, sysin)) return -1;
    // Trailing slashes must go before lstat: with one left, a link to a folder would be followed
    // even when resolve is off, and the last name would come out empty.
    size_t n = strlen(sys);
    while (n > 1 && sys[n - 1] == '/') sys[--n] = 0;
    struct stat st;
    if (lstat(sys, &st) != 0) return -1;
    // Only a link at the end is concerned. Left unresolved, it is no folder to lstat and is
    // reported further down like a file, under its own name.
    if (S_ISLNK(st.st_mode) && resolve) {
        char *real = realpath(sys, nullptr);
        if (!real) return -1;
        bool ok = copy_text(sys, sizeof sys, real);
        free(real);
        // The target is examined again because its type, not the link's, decides between folder
        // and file.
        if (!ok || lstat(sys, &st) != 0) return -1;
    }
    char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    if (S_ISDIR(st.st_mode)) {
        t_pathobject folder;
        folder.po_id = 0;
        if (canonical_folder(sys, folder.po_ref.fsr_name, sizeof folder.po_ref.fsr_name)) return -1;
        bool package = false;
        // The root has no parent and no last name, so it cannot be tested as a package.
        if (packages && strcmp(folder.po_ref.fsr_name, "/") != 0) {
            split_sys(folder.po_ref.fsr_name, dir, leaf);
            // The package test takes a name and a path ID, hence the ID of the enclosing folder.
            // If none can be had, the item is treated as a plain folder.
            short up = folder_id(dir);
            t_uint32 type = 0;
            package = up && folder_is_package(leaf, up, &type);
            if (package) {
                t_pathobject parent;
                parent.po_id = 0;
                if (canonical_folder(dir, parent.po_ref.fsr_name, sizeof parent.po_ref.fsr_name)) return -1;
                table().lookup(&parent);
                memcpy(rec, &parent, sizeof parent);
                if (filename) copy_text(filename, PATH_CHAR_MAX, leaf);
                return 0;
            }
        }
        // lookup fills in the ID only when the folder is already in the table; otherwise po_id
        // stays 0. Callers that need an ID pass the record to genpath.
        table().lookup(&folder);
        memcpy(rec, &folder, sizeof folder);
        if (filename) filename[0] = 0;
        return 0;
    }
    split_sys(sys, dir, leaf);
    t_pathobject parent;
    parent.po_id = 0;
    // The parent is made canonical even when resolve is off, so links in the middle of the name
    // are followed in either case.
    if (canonical_folder(dir, parent.po_ref.fsr_name, sizeof parent.po_ref.fsr_name)) return -1;
    table().lookup(&parent);
    memcpy(rec, &parent, sizeof parent);
    if (filename) copy_text(filename, PATH_CHAR_MAX, leaf);
    return 0;
}

} // namespace zampath

using namespace zampath;

extern "C" {

short path_nameconform(const char *src, char *dst, t_atom_long style, t_atom_long kind) {
    return nameconform(src, dst, style, kind, live_context());
}

// The first '/' or ':' decides: "Disk:/a" is slash, "Disk:\a" backslash and "Disk:a" colon. A
// backslash without a colon before it sets no style, so "a\b" gives -1.
short path_getstyle(const char *name) {
    if (!name) return -1;
    for (const char *p = name; *p; ++p) {
        if (*p == '/') return PATH_STYLE_SLASH;
        if (*p == ':') {
            if (p[1] == '/') return PATH_STYLE_SLASH;
            if (p[1] == '\\') return PATH_STYLE_BACKSLASH;
            return PATH_STYLE_COLON;
        }
    }
    return -1;
}

char path_getseparator(const char *name) {
    if (!name) return 0;
    for (const char *p = name; *p; ++p) {
        if (*p == '/') return '/';
        // Unlike in path_getstyle, a backslash counts on its own here.
        if (*p == '\\') return '\\';
        if (*p == ':') return p[1] == '/' ? '/' : ':';
    }
    return 0;
}

// nameconform uses the kind as the choice between a one- and a two-character prefix. "../x" is not
// relative by this test, which is why nameconform puts "./" before it.
short path_nameisrelative(const char *name, t_atom_long *kind) {
    t_atom_long k = 0;
    short r = 0;
    if (name) {
        if (name[0] == ':') {
            k = 1;
            r = 1;
        } else if (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) {
            k = 2;
            r = 1;
        }
    }
    if (kind) *kind = k;
    return r;
}

short path_namehasseparators(const char *name, t_atom_long *flag) {
    t_atom_long f = 0;
    short r = 0;
    if (name) {
        if (path_nameisrelative(name, nullptr)) {
            r = 1;
            f = 1;
        } else {
            size_t i = strcspn(name, ":/\\");
            if (name[i]) {
                r = 1;
                // The flag stays 0 only for a name such as "a/b", whose first separator is a '/'
                // after some text; "/a", "Disk:/a" and relative names set it.
                if (i == 0 || name[i] != '/') f = 1;
            }
        }
    }
    if (flag) *flag = f;
    return r;
}

void path_namefrompathname(const char *name, char *out) {
    if (!out) return;
    if (!name) {
        out[0] = 0;
        return;
    }
    const char *last = nullptr;
    int count = 0;
    for (const char *p = name; *p; ++p)
        if (is_sep(*p)) {
            last = p;
            ++count;
        }
    // A single separator at the very start does not split the name: "/a" is returned whole, while
    // "/a/b" gives "b" and "a/" gives an empty name.
    if (!last || (count == 1 && last == name)) {
        copy_text(out, PATH_CHAR_MAX, name);
        return;
    }
    copy_text(out, PATH_CHAR_MAX, last + 1);
}

void path_lastname(const char *name, char *out) {
    if (!out) return;
    // out is emptied before name is read, so the two must not share a buffer.
    out[0] = 0;
    if (!name) return;
    char tmp[PATH_CHAR_MAX];
    if (!copy_text(tmp, sizeof tmp, name)) return;
    size_t n = strlen(tmp);
    // One closing separator is ignored, so "a/b/" gives "b"; a lone "/" is kept and gives an empty
    // name.
    if (n > 1 && is_sep(tmp[n - 1])) tmp[--n] = 0;
    const char *last = nullptr;
    for (const char *p = tmp; *p; ++p)
        if (is_sep(*p)) last = p;
    copy_text(out, PATH_CHAR_MAX, last ? last + 1 : tmp);
}

short path_splitnames(const char *name, char *folder, char *file) {
    char tmp[PATH_CHAR_MAX];
    if (folder) folder[0] = 0;
    if (file) file[0] = 0;
    if (!name || !copy_text(tmp, sizeof tmp, name)) return 0;
    short r = 0;
    size_t n = strlen(tmp);
    if (n > 1 && is_sep(tmp[n - 1])) {
        // The result 1 tells that a closing '/' was removed; other closing separators are removed
        // without being reported.
        if (tmp[n - 1] == '/') r = 1;
        tmp[--n] = 0;
    }
    char *last = nullptr;
    for (char *p = tmp; *p; ++p)
        if (is_sep(*p)) last = p;
    // Without a separator the whole name counts as the folder and file stays empty, which makes
    // path_frompotentialpathname refuse a bare name that does not exist.
    if (!last) {
        if (folder) copy_text(folder, PATH_CHAR_MAX, tmp);
        return r;
    }
    // The file part is copied first, because ending the folder part after its separator overwrites
    // the file's first character in tmp. "Disk:/a" splits into "Disk:/" and "a".
    if (file) copy_text(file, PATH_CHAR_MAX, last + 1);
    // The folder part keeps its separator when it is the root or follows
    // a volume name.
    if (last == tmp || last[-1] == ':' || last[-1] == '^')
        last[1] = 0;
    else
        last[0] = 0;
    if (folder) copy_text(folder, PATH_CHAR_MAX, tmp);
    return r;
}

short path_concat(char *out, const char *folder, const char *name, char separator) {
    if (!out || !folder || !name) return -1;
    Text t;
    t.add(folder);
    // An empty folder also gets the separator, so "" and "a" make "/a". Since the result is built
    // aside, out may be the same buffer as folder or name.
    if (!(t.n && is_sep(t.s[t.n - 1]))) t.add(separator);
    t.add(name);
    if (!t.ok) {
        out[0] = 0;
        return -1;
    }
    memcpy(out, t.s, t.n + 1);
    return 0;
}

short path_finalseparator(char *name, t_atom_long style) {
    if (!name) return -1;
    size_t n = strlen(name);
    // Any separator at the end is accepted, even one of another style. The buffer must hold
    // PATH_CHAR_MAX bytes, as the name grows in place.
    if (n && is_sep(name[n - 1])) return 0;
    if (n + 1 > PATH_NAME_MAXLEN) return -1;
    name[n] = style_of(style).sep;
    name[n + 1] = 0;
    return 0;
}

short path_topotentialname(short path, const char *name, char *out, short check) {
    if (!out) return -1;
    out[0] = 0;
    // Positive IDs belong to collectives, whose items have no POSIX name.
    if (path > 0) return -1;
    char joined[PATH_CHAR_MAX];
    t_atom_long flag = 0;
    bool empty = !name || !*name;
    // Only with path 0 can the name be a path name of its own; otherwise it is joined to the
    // folder's absolute name. An empty name stands for the folder itself.
    if (path == 0 && !empty && path_namehasseparators(name, &flag)) {
        if (!copy_text(joined, sizeof joined, name)) return -1;
    } else {
        t_pathobject rec;
        char abs[PATH_CHAR_MAX];
        if (folder_record(path, &rec)) return -1;
        if (sys_to_absolute(rec.po_ref.fsr_name, abs, sizeof abs)) return -1;
        if (empty) {
            copy_text(joined, sizeof joined, abs);
        } else if (path_concat(joined, abs, name, '/')) {
            return -1;
        }
    }
    char conf[PATH_CHAR_MAX];
    if (path_nameconform(joined, conf, PATH_STYLE_SLASH, PATH_KIND_ABSOLUTE)) return -1;
    if (check) {
        char sys[PATH_CHAR_MAX];
        struct stat st;
        // lstat does not follow a final link, so a link whose target is gone still counts as
        // found.
        if (name_to_sys(conf, sys, sizeof sys) || lstat(sys, &st) != 0) return PATH_ERR_NOTFOUND;
    }
    memcpy(out, conf, strlen(conf) + 1);
    return 0;
}

short path_topathname(short path, const char *name, char *out) { return path_topotentialname(path, name, out, 1); }

short pathobject_tostring(const t_pathobject *rec, char *out) {
    if (!rec || !out) return -1;
    return sys_to_absolute(rec->po_ref.fsr_name, out, PATH_CHAR_MAX) ? -1 : 0;
}

short pathobject_fromstring(t_pathobject *rec, const char *name) {
    if (!rec || !name) return -1;
    char sys[PATH_CHAR_MAX];
    if (name_to_sys(name, sys, sizeof sys)) return -1;
    t_pathobject tmp;
    tmp.po_id = 0;
    if (canonical_folder(sys, tmp.po_ref.fsr_name, sizeof tmp.po_ref.fsr_name)) return -1;
    // Does not register the folder: an unknown one keeps ID 0. Working on tmp leaves the caller's
    // record unchanged on failure.
    table().lookup(&tmp);
    memcpy(rec, &tmp, sizeof tmp);
    return 0;
}

short pathobject_parse(const char *name, t_pathobject *rec, char *filename, t_atom_long flags) {
    if (!name || !rec) return -1;
    char sys[PATH_CHAR_MAX];
    if (name_to_sys(name, sys, sizeof sys)) return -1;
    // Bit 0 of flags keeps a final link unresolved. Packages are reported as a parent folder and a
    // name, like files.
    return parse_sys(sys, rec, filename, !(flags & 1), true);
}

short path_frompathname(const char *name, short *path, char *filename) {
    if (!name || !path) return -1;
    t_pathobject rec;
    char file[PATH_CHAR_MAX];
    if (pathobject_parse(name, &rec, file, 0)) return -1;
    // Registers the folder if it is new, and gives 0 when the table is full. The outputs are
    // written only after this, so a failure leaves them alone.
    short id = table().genpath(&rec);
    if (!id) return -1;
    *path = id;
    if (filename) copy_text(filename, PATH_CHAR_MAX, file);
    return 0;
}

short path_frompotentialpathname(const char *name, short *path, char *filename) {
    if (!name || !path) return -1;
    if (path_frompathname(name, path, filename) == 0) return 0;
    char folder[PATH_CHAR_MAX], file[PATH_CHAR_MAX], rest[PATH_CHAR_MAX];
    path_splitnames(name, folder, file);
    if (!plain_name(file)) return -1;
    short id = 0;
    // The part before the last name must be an existing folder. A non-empty rest means it named a
    // file or a package, which cannot hold the new item.
    if (path_frompathname(folder, &id, rest) || rest[0]) return -1;
    *path = id;
    if (filename) copy_text(filename, PATH_CHAR_MAX, file);
    return 0;
}

short path_fromunicodepathname(const t_uint16 *name, short *path, char *filename, short exact) {
    if (!name || !path) return -1;
    char utf8[PATH_CHAR_MAX];
    if (!utf16_to_utf8(name, utf8, sizeof utf8)) return -1;
    return exact ? path_frompathname(utf8, path, filename) : path_frompotentialpathname(utf8, path, filename);
}

short path_resolvefile_pack(char *name, short path, short *outpath, short packflag) {
    if (!name || !outpath) return -1;
    char sys[PATH_CHAR_MAX];
    if (item_sysname(path, name, sys, sizeof sys, false)) return -1;
    // realpath follows the links in every part, so the item must exist and parse_sys meets no link
    // at the end. With packflag 0 a package gives its own folder and an empty name.
    char *real = realpath(sys, nullptr);
    if (!real) return -1;
    t_pathobject rec;
    char file[PATH_CHAR_MAX];
    short r = parse_sys(real, &rec, file, true, packflag != 0);
    free(real);
    if (r) return -1;
    short id = table().genpath(&rec);
    if (!id) return -1;
    *outpath = id;
    // name is replaced in place and only on success, so its buffer must hold PATH_CHAR_MAX bytes.
    copy_text(name, PATH_CHAR_MAX, file);
    return 0;
}

short path_resolvefile(char *name, short path, short *outpath) {
    return path_resolvefile_pack(name, path, outpath, 1);
}

short path_topotentialunicodename(short path, const char *name, t_uint16 **name16, t_atom_long *length) {
    if (!name16) return -1;
    *name16 = nullptr;
    char abs[PATH_CHAR_MAX], boot[PATH_CHAR_MAX];
    // Existence is not checked, so names of files still to be created can be converted.
    if (path_topotentialname(path, name, abs, 0)) return -1;
    if (path_nameconform(abs, boot, PATH_STYLE_SLASH, PATH_KIND_BOOT)) return -1;
    t_atom_long units = 0;
    t_uint16 *u = utf8_to_utf16(boot, &units);
    if (!u) return -1;
    *name16 = u;
    // The length counts UTF-16 units without the terminator; the block now belongs to the caller.
    if (length) *length = units;
    return 0;
}

void path_sendapppath(t_symbol *receiver) {
    if (!receiver || !receiver->s_thing) return;
    char name[PATH_CHAR_MAX];
    NameContext ctx = live_context();
    if (!ctx.app[0] || !copy_text(name, sizeof name, ctx.app)) return;
    if (path_finalseparator(name, PATH_STYLE_SLASH)) return;
    // The folder name itself is sent as the message selector, without arguments, and ends in a '/'
    // so that a receiver can append an item name directly.
    t_symbol *s = gensym(name);
    if (s) typedmess(receiver->s_thing, s, 0, nullptr);
}

void path_test(const char *name) {
    char out[PATH_CHAR_MAX];
    short r = path_topathname(0, name, out);
    post("result is %d", r);
    if (r == 0) post("filename is %s and vol is %d", out, default_folder());
}

} // extern "C"
