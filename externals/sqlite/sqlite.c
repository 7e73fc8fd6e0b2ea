/* The "nobox" class "sqlite": a database object over the SQLite library.
 *
 * "db" names the database: a full path ("/..." or "Volume:/..."), or a
 * file name looked up on the search path (the documentation database
 * "__zam5db__" beside the program is found this way).  The database is
 * opened read-only: queries read it, nothing the program sends can change
 * it.  Setting "db" again closes the old database first; the empty symbol
 * only closes it.
 *
 * "execstring_safe" (query text, pointer to a result object pointer) runs
 * one statement and answers 0, storing a new result object, or an error
 * (no result object) when there is no database, the text does not read as
 * one statement or the statement fails.  "execstring_bind" (query text,
 * pointer to a result object pointer, value count, array of value texts)
 * does the same with the values bound to the statement's parameters in
 * order, as text: a value never becomes part of the query.
 *
 * The result object ("sqlite_result") holds every row of the answer:
 * "numrecords" answers the row count (a long), "nextrecord" answers the
 * next row as an array of text pointers, one per selected column in order
 * (a column without a value reads as the empty text), or nothing after
 * the last row.  A row's texts stay valid until the result object is
 * freed.  The caller frees result objects and the database object. */
#include "zam/zam.h"

#include <sqlite3.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef struct _sqlite {
    t_object ob;
    t_symbol *db;
    sqlite3 *handle;
} t_sqlite;

typedef struct _sqlite_result {
    t_object ob;
    t_atom_long ncolumns;
    t_atom_long nrows;
    t_atom_long next;
    char **cells; /* nrows rows of ncolumns texts */
} t_sqlite_result;

static t_class *s_sqlite_class, *s_result_class;

/* ---- Results. ---- */

static void *result_numrecords(t_sqlite_result *x) { return (void *)(t_ptr_int)x->nrows; }

static void *result_nextrecord(t_sqlite_result *x) {
    if (!x->cells || x->next >= x->nrows) return NULL;
    return x->cells + (size_t)(x->next++) * (size_t)x->ncolumns;
}

static void result_free(t_sqlite_result *x) {
    if (x->cells) {
        const size_t n = (size_t)x->nrows * (size_t)x->ncolumns;
        for (size_t i = 0; i < n; i++)
            if (x->cells[i]) sysmem_freeptr(x->cells[i]);
        sysmem_freeptr(x->cells);
    }
    x->cells = NULL;
    x->nrows = 0;
}

static char *copy_text(const unsigned char *s, int n) {
    char *out = (char *)sysmem_newptr((t_ptr_size)(n > 0 ? n : 0) + 1);
    if (!out) return NULL;
    if (n > 0 && s) memcpy(out, s, (size_t)n);
    out[n > 0 ? n : 0] = 0;
    return out;
}

/* Appends the statement's current row; 0, or -1 without memory. */
static int result_addrow(t_sqlite_result *r, sqlite3_stmt *st, size_t *capacity) {
    const size_t cols = (size_t)r->ncolumns;
    if ((size_t)r->nrows == *capacity) {
        const size_t grown = *capacity ? *capacity * 2 : 16;
        char **cells = (char **)sysmem_newptrclear((t_ptr_size)(grown * cols * sizeof(char *)));
        if (!cells) return -1;
        if (r->cells) {
            memcpy(cells, r->cells, (size_t)r->nrows * cols * sizeof(char *));
            sysmem_freeptr(r->cells);
        }
        r->cells = cells;
        *capacity = grown;
    }
    char **row = r->cells + (size_t)r->nrows * cols;
    r->nrows++; /* counted first, so that a failure below frees what was made */
    for (size_t c = 0; c < cols; c++) {
        const unsigned char *text = sqlite3_column_text(st, (int)c);
        row[c] = copy_text(text, text ? sqlite3_column_bytes(st, (int)c) : 0);
        if (!row[c]) return -1;
    }
    return 0;
}

/* ---- The database. ---- */

static void sqlite_close(t_sqlite *x) {
    if (x->handle) sqlite3_close_v2(x->handle);
    x->handle = NULL;
}

/* The system path of the database name into native (PATH_CHAR_MAX); 0, or
 * -1 when it names no file. */
static int sqlite_resolve(const char *name, char *native) {
    native[0] = 0;
    if (name[0] == '/') {
        if (strlen(name) >= PATH_CHAR_MAX) return -1;
        strcpy(native, name);
        return 0;
    }
    char full[PATH_CHAR_MAX];
    if (strchr(name, ':') && strchr(name, '/')) {
        if (strlen(name) >= PATH_CHAR_MAX) return -1;
        strcpy(full, name);
    } else {
        char found[PATH_CHAR_MAX];
        short folder = 0;
        t_fourcc type = 0;
        if (strlen(name) >= PATH_CHAR_MAX) return -1;
        strcpy(found, name);
        if (locatefile_extended(found, &folder, &type, NULL, 0) != 0) return -1;
        if (path_topathname(folder, found, full) != 0) return -1;
    }
    if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0 || !native[0]) return -1;
    return 0;
}

static t_zam_err sqlite_db_set(t_sqlite *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    (void)attr;
    t_symbol *name = (argc > 0 && argv && atom_gettype(argv) == A_SYM) ? atom_getsym(argv) : gensym("");
    sqlite_close(x);
    x->db = name;
    if (!name->s_name[0]) return 0;
    char native[PATH_CHAR_MAX];
    if (sqlite_resolve(name->s_name, native) != 0) {
        object_error(&x->ob, "can't find the database %s", name->s_name);
        return 0;
    }
    sqlite3 *h = NULL;
    const int rc = sqlite3_open_v2(native, &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, NULL);
    if (rc != SQLITE_OK) {
        object_error(&x->ob, "can't open the database %s (%s)", name->s_name,
                     h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        if (h) sqlite3_close_v2(h);
        return 0;
    }
    x->handle = h;
    return 0;
}

/* Runs one statement with count values bound in order; the error code of
 * the kernel's set (0 on success). */
static t_zam_err sqlite_run(t_sqlite *x, const char *sql, t_object **result, t_atom_long count,
                            const char *const *values) {
    if (result) *result = NULL;
    if (!sql || !result) return ZAM_ERR_GENERIC;
    if (!x->handle) {
        object_error(&x->ob, "no database open");
        return ZAM_ERR_GENERIC;
    }
    sqlite3_stmt *st = NULL;
    const char *tail = NULL;
    if (sqlite3_prepare_v2(x->handle, sql, -1, &st, &tail) != SQLITE_OK) {
        object_error(&x->ob, "%s", sqlite3_errmsg(x->handle));
        if (st) sqlite3_finalize(st);
        return ZAM_ERR_GENERIC;
    }
    if (!st) {
        object_error(&x->ob, "no statement in the query");
        return ZAM_ERR_GENERIC;
    }
    /* One statement only: a second one after the first is refused. */
    for (; tail && *tail; tail++)
        if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != ';') {
            object_error(&x->ob, "one statement at a time");
            sqlite3_finalize(st);
            return ZAM_ERR_GENERIC;
        }
    if (count != sqlite3_bind_parameter_count(st)) {
        object_error(&x->ob, "the statement takes %d values, %ld given", sqlite3_bind_parameter_count(st),
                     (long)count);
        sqlite3_finalize(st);
        return ZAM_ERR_GENERIC;
    }
    for (t_atom_long i = 0; i < count; i++)
        if (sqlite3_bind_text(st, (int)i + 1, values && values[i] ? values[i] : "", -1, SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            object_error(&x->ob, "%s", sqlite3_errmsg(x->handle));
            sqlite3_finalize(st);
            return ZAM_ERR_GENERIC;
        }
    t_sqlite_result *r = (t_sqlite_result *)object_alloc(s_result_class);
    if (!r) {
        sqlite3_finalize(st);
        return ZAM_ERR_OUT_OF_MEM;
    }
    r->ncolumns = sqlite3_column_count(st);
    r->nrows = 0;
    r->next = 0;
    r->cells = NULL;
    size_t capacity = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (r->ncolumns > 0 && result_addrow(r, st, &capacity) != 0) {
            rc = SQLITE_NOMEM;
            break;
        }
    if (rc != SQLITE_DONE) {
        object_error(&x->ob, "%s", rc == SQLITE_NOMEM ? "out of memory" : sqlite3_errmsg(x->handle));
        sqlite3_finalize(st);
        object_free(r);
        return ZAM_ERR_GENERIC;
    }
    sqlite3_finalize(st);
    *result = &r->ob;
    return ZAM_ERR_NONE;
}

static void *sqlite_execstring_safe(t_sqlite *x, const char *sql, t_object **result) {
    return (void *)(t_ptr_int)sqlite_run(x, sql, result, 0, NULL);
}

static void *sqlite_execstring_bind(t_sqlite *x, const char *sql, t_object **result, t_ptr_int count,
                                    const char *const *values) {
    if (count < 0 || count > 999) {
        if (result) *result = NULL;
        object_error(&x->ob, "%ld values", (long)count);
        return (void *)(t_ptr_int)ZAM_ERR_GENERIC;
    }
    return (void *)(t_ptr_int)sqlite_run(x, sql, result, (t_atom_long)count, values);
}

static void *sqlite_new(t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    t_sqlite *x = (t_sqlite *)object_alloc(s_sqlite_class);
    if (!x) return NULL;
    x->db = gensym("");
    x->handle = NULL;
    attr_args_process(x, (short)argc, argv);
    return x;
}

static void sqlite_free(t_sqlite *x) { sqlite_close(x); }

#define M(f) ((method)(void (*)(void))(f))

/* The loader calls the entry named "main" with the library's handle. */
#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    (void)bundle;
    t_class *r = class_new("sqlite_result", (method)0, M(result_free), (t_atom_long)sizeof(t_sqlite_result),
                           (method)0, 0);
    class_addmethod(r, M(result_numrecords), "numrecords", A_CANT, 0);
    class_addmethod(r, M(result_nextrecord), "nextrecord", A_CANT, 0);
    class_register(gensym("nobox"), r);
    s_result_class = r;

    t_class *c = class_new("sqlite", M(sqlite_new), M(sqlite_free), (t_atom_long)sizeof(t_sqlite), (method)0,
                           A_GIMME, 0);
    class_addmethod(c, M(sqlite_execstring_safe), "execstring_safe", A_CANT, 0);
    class_addmethod(c, M(sqlite_execstring_bind), "execstring_bind", A_CANT, 0);
    t_object *a = attr_offset_new("db", gensym("symbol"), 0, NULL, M(sqlite_db_set),
                                  (t_atom_long)offsetof(t_sqlite, db));
    if (a && class_addattr(c, a) != 0) object_free(a);
    class_register(gensym("nobox"), c);
    s_sqlite_class = c;
}
