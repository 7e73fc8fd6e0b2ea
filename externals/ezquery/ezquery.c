/* "ezquery": the query object that the object box's completion asks for
 * class names, answering from the classes registered in the "box" namespace
 * (their own names and their aliases).
 *
 * Its query language is one statement of SQL's form over one table,
 * "objects", with one column, "name", a row per registered box class:
 *
 *   SELECT [DISTINCT] name FROM objects
 *     [WHERE name LIKE 'pattern' [ESCAPE 'c']]
 *     [ORDER BY name [ASC | DESC]]
 *
 * Keywords are read in any case; a column may be written "objects.name".
 * A string is quoted with ', a doubled '' standing for one.  In the
 * pattern, % stands for any run of characters, _ for one character, and the
 * escape character makes the character after it literal; letters of ASCII
 * match in either case, as LIKE does in the usual databases.  Rows come in
 * the byte order of their names when ordered, else in the registry's order.
 *
 * "sqlstring" (query text, result atom) puts the result object into the
 * atom, or leaves the atom without an object and posts an error when the
 * text is not such a statement.  The result answers "getsize" (its row
 * count) and "getatoms" (&count, &atoms: one row object per atom); a row
 * answers "getindex" with a column number (0, the name, a symbol).  The
 * query object owns its latest result, freed by the next query or with
 * the query object itself. */
#include "zam/zam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct _ezquery_row {
    t_object ob;
    t_symbol *name;
} t_ezquery_row;

typedef struct _ezquery_result {
    t_object ob;
    t_atom_long count;
    t_atom *rows;
} t_ezquery_result;

typedef struct _ezquery {
    t_object ob;
    t_ezquery_result *last;
} t_ezquery;

static t_class *s_query_class, *s_result_class, *s_row_class;

/* ---- Rows and results. ---- */

static void *row_getindex(t_ezquery_row *x, t_ptr_int column) { return column == 0 ? x->name : NULL; }

static void *result_getsize(t_ezquery_result *x) { return (void *)(t_ptr_int)x->count; }

static void *result_getatoms(t_ezquery_result *x, t_atom_long *ac, t_atom **av) {
    if (ac) *ac = x->count;
    if (av) *av = x->rows;
    return NULL;
}

static void result_free(t_ezquery_result *x) {
    for (t_atom_long i = 0; i < x->count; i++) object_free(atom_getobj(x->rows + i));
    if (x->rows) sysmem_freeptr(x->rows);
    x->rows = NULL;
    x->count = 0;
}

/* ---- Reading the statement. ---- */

typedef struct _reader {
    const char *at;
    char error[96];
} t_reader;

static void skip_space(t_reader *r) {
    while (*r->at == ' ' || *r->at == '\t' || *r->at == '\n' || *r->at == '\r') r->at++;
}

static int word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* True, having read it, when the next word is w (any case). */
static int take_word(t_reader *r, const char *w) {
    skip_space(r);
    size_t n = strlen(w), i = 0;
    for (; i < n; i++)
        if (lower(r->at[i]) != w[i]) return 0;
    if (word_char(r->at[n])) return 0;
    r->at += n;
    return 1;
}

static int expect_word(t_reader *r, const char *w) {
    if (take_word(r, w)) return 1;
    if (!r->error[0]) snprintf(r->error, sizeof(r->error), "expected %s", w);
    return 0;
}

static int expect_column(t_reader *r, const char *what) {
    if (take_word(r, "name") || take_word(r, "objects.name")) return 1;
    if (!r->error[0]) snprintf(r->error, sizeof(r->error), "unknown column after %s", what);
    return 0;
}

/* A quoted string into new memory (sysmem_newptr), or null. */
static char *take_string(t_reader *r) {
    skip_space(r);
    if (*r->at != '\'') {
        snprintf(r->error, sizeof(r->error), "expected a quoted string");
        return NULL;
    }
    const char *p = r->at + 1;
    size_t n = 0;
    for (const char *q = p;; q++) {
        if (!*q) {
            snprintf(r->error, sizeof(r->error), "unterminated string");
            return NULL;
        }
        if (*q == '\'') {
            if (q[1] != '\'') break;
            q++;
        }
        n++;
    }
    char *out = (char *)sysmem_newptr((t_ptr_size)(n + 1));
    if (!out) {
        snprintf(r->error, sizeof(r->error), "out of memory");
        return NULL;
    }
    size_t i = 0;
    for (;; p++) {
        if (*p == '\'') {
            if (p[1] != '\'') break;
            p++;
        }
        out[i++] = *p;
    }
    out[i] = 0;
    r->at = p + 1;
    return out;
}

/* ---- The pattern. ---- */

/* The length of the UTF-8 character that begins at s (1 for a stray byte). */
static size_t char_len(const char *s) {
    const unsigned char c = (unsigned char)*s;
    size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 1;
    for (size_t i = 1; i < n; i++)
        if (((unsigned char)s[i] & 0xc0) != 0x80) return 1;
    return n;
}

static int like(const char *p, const char *s, char esc) {
    while (*p) {
        if (esc && *p == esc && p[1]) {
            p++;
            const size_t n = char_len(p);
            if (n == 1 ? lower(*p) != lower(*s) : strncmp(p, s, n) != 0) return 0;
            p += n;
            s += n;
        } else if (*p == '%') {
            while (*p == '%') p++;
            if (!*p) return 1;
            for (; *s; s += char_len(s))
                if (like(p, s, esc)) return 1;
            return 0;
        } else if (*p == '_') {
            if (!*s) return 0;
            p++;
            s += char_len(s);
        } else {
            if (!*s || lower(*p) != lower(*s)) return 0;
            p++;
            s++;
        }
    }
    return *s == 0;
}

static int by_name(const void *a, const void *b) {
    return strcmp((*(t_symbol *const *)a)->s_name, (*(t_symbol *const *)b)->s_name);
}

/* ---- The query object. ---- */

static void *query_new(void) {
    t_ezquery *x = (t_ezquery *)object_alloc(s_query_class);
    if (x) x->last = NULL;
    return x;
}

static void query_free(t_ezquery *x) {
    if (x->last) object_free(x->last);
    x->last = NULL;
}

static void *query_sqlstring(t_ezquery *x, const char *text, t_atom *result) {
    if (result) atom_setobj(result, NULL);
    if (x->last) object_free(x->last);
    x->last = NULL;
    if (!text || !result) return NULL;

    t_reader r = {text, {0}};
    char *pattern = NULL;
    char esc = 0;
    int ordered = 0, descending = 0;
    if (!expect_word(&r, "select")) goto refused;
    take_word(&r, "distinct");
    if (!expect_column(&r, "select") || !expect_word(&r, "from") || !expect_word(&r, "objects")) goto refused;
    if (take_word(&r, "where")) {
        if (!expect_column(&r, "where") || !expect_word(&r, "like")) goto refused;
        if (!(pattern = take_string(&r))) goto refused;
        if (take_word(&r, "escape")) {
            char *e = take_string(&r);
            if (!e) goto refused;
            const int one = e[0] && !e[1];
            esc = e[0];
            sysmem_freeptr(e);
            if (!one) {
                snprintf(r.error, sizeof(r.error), "the escape is not one character");
                goto refused;
            }
        }
    }
    if (take_word(&r, "order")) {
        if (!expect_word(&r, "by") || !expect_column(&r, "order by")) goto refused;
        ordered = 1;
        if (take_word(&r, "desc")) descending = 1;
        else take_word(&r, "asc");
    }
    skip_space(&r);
    if (*r.at == ';') r.at++;
    skip_space(&r);
    if (*r.at) {
        snprintf(r.error, sizeof(r.error), "unexpected text at \"%.24s\"", r.at);
        goto refused;
    }

    {
        t_atom_long kc = 0;
        t_symbol **kv = NULL;
        class_namespace_getclassnames(gensym("box"), &kc, &kv);
        t_atom_long n = 0;
        for (t_atom_long i = 0; i < kc; i++)
            if (kv[i] && (!pattern || like(pattern, kv[i]->s_name, esc))) kv[n++] = kv[i];
        if (ordered && n > 1) qsort(kv, (size_t)n, sizeof(t_symbol *), by_name);
        if (descending)
            for (t_atom_long i = 0; i < n / 2; i++) {
                t_symbol *t = kv[i];
                kv[i] = kv[n - 1 - i];
                kv[n - 1 - i] = t;
            }
        t_ezquery_result *res = (t_ezquery_result *)object_alloc(s_result_class);
        if (res) {
            res->count = 0;
            res->rows = n ? (t_atom *)sysmem_newptr((t_ptr_size)((size_t)n * sizeof(t_atom))) : NULL;
            for (t_atom_long i = 0; res->rows && i < n; i++) {
                /* The names of the registry are distinct already. */
                t_ezquery_row *row = (t_ezquery_row *)object_alloc(s_row_class);
                if (!row) break;
                row->name = kv[i];
                atom_setobj(res->rows + res->count++, row);
            }
            x->last = res;
            atom_setobj(result, res);
        }
        if (kv) sysmem_freeptr(kv);
    }
    if (pattern) sysmem_freeptr(pattern);
    return NULL;

refused:
    object_error(&x->ob, "ezquery: can't read the query (%s)", r.error[0] ? r.error : "bad statement");
    if (pattern) sysmem_freeptr(pattern);
    return NULL;
}

/* The loader calls the entry named "main" with the library's handle. */
#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *row = class_new("ezquery_row", (method)0, (method)0, (t_atom_long)sizeof(t_ezquery_row), (method)0, 0);
    class_addmethod(row, AS_METHOD(row_getindex), "getindex", A_CANT, 0);
    class_register(gensym("nobox"), row);
    s_row_class = row;

    t_class *res = class_new("ezquery_result", (method)0, AS_METHOD(result_free), (t_atom_long)sizeof(t_ezquery_result),
                             (method)0, 0);
    class_addmethod(res, AS_METHOD(result_getsize), "getsize", A_CANT, 0);
    class_addmethod(res, AS_METHOD(result_getatoms), "getatoms", A_CANT, 0);
    class_register(gensym("nobox"), res);
    s_result_class = res;

    t_class *c = class_new("ezquery", AS_METHOD(query_new), AS_METHOD(query_free), (t_atom_long)sizeof(t_ezquery),
                           (method)0, 0);
    class_addmethod(c, AS_METHOD(query_sqlstring), "sqlstring", A_CANT, 0);
    class_register(gensym("box"), c);
    s_query_class = c;
}
