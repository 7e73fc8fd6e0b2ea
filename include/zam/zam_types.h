/*
 * Shared kernel types: sizes, symbols, atoms, the object header, message
 * lists and the class record.  Every public header includes this one.
 */
#ifndef ZAM_TYPES_H
#define ZAM_TYPES_H

#include <stdint.h>
#include <stddef.h>
#include <stdarg.h>

#ifdef __cplusplus
#define ZAM_EXTERN_C_BEGIN extern "C" {
#define ZAM_EXTERN_C_END }
#else
#define ZAM_EXTERN_C_BEGIN
#define ZAM_EXTERN_C_END
#endif

#if defined(__GNUC__)
#define ZAM_EXPORT __attribute__((visibility("default")))
#define ZAM_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZAM_EXPORT
#define ZAM_PRINTF(f, a)
#endif

ZAM_EXTERN_C_BEGIN

/* A "long" of the interface is 32 bits, a "float" is a 32-bit float. */
typedef int32_t t_atom_long;
typedef uint32_t t_atom_ulong;
typedef float t_atom_float;
typedef intptr_t t_ptr_int;
typedef uintptr_t t_ptr_uint;
typedef uintptr_t t_ptr_size;
typedef int32_t t_int32;
typedef uint32_t t_uint32;
typedef int16_t t_int16;
typedef uint16_t t_uint16;
typedef uint8_t t_uint8;
typedef double t_double;

/* Result codes shared by the kernel's functions. */
typedef t_atom_long t_zam_err;
enum {
    ZAM_ERR_NONE = 0,
    ZAM_ERR_GENERIC = -1,
    ZAM_ERR_INVALID_PTR = -2,
    ZAM_ERR_DUPLICATE = -3,
    ZAM_ERR_OUT_OF_MEM = -4
};

/* Four-character codes read as big-endian numbers ('JSON', 'obex', ...). */
#define ZAM_FOURCC(a, b, c, d) \
    ((t_uint32)(((t_uint32)(a) << 24) | ((t_uint32)(b) << 16) | ((t_uint32)(c) << 8) | (t_uint32)(d)))

/* The magic word every live object carries in its second header word. */
#define ZAM_MAGIC 0x68CEBD9BUL
/* Class kinds stored in the header entry of a message list. */
#define ZAM_CLASS_KIND_OBEX 0x6F626578UL /* 'obex' */
#define ZAM_CLASS_KIND_VOR 0x564F5221UL  /* 'VOR!' */

struct object;
struct mclass;
struct inlet;
struct outlet;

typedef void *(*method)(void *, ...);
typedef t_atom_long (*zam_longmethod)(void *, ...);

/* An interned name; made by gensym and never freed. */
typedef struct symbol {
    char *s_name;
    struct object *s_thing;
} symbol;

/* Atom type codes. */
enum e_zam_atomtypes {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_DEFLONG = 5,
    A_DEFFLOAT = 6,
    A_DEFSYM = 7,
    A_GIMME = 8,
    A_CANT = 9,
    A_SEMI = 10,
    A_COMMA = 11,
    A_DOLLAR = 12,
    A_DOLLSYM = 13,
    A_GIMMEBACK = 14
};

union word {
    t_atom_long w_long;
    t_atom_float w_float;
    struct symbol *w_sym;
    struct object *w_obj;
};

/* A 16-bit type and a value: 16 bytes on x86-64. */
typedef struct atom {
    short a_type;
    union word a_w;
} atom;

/* One method entry of a class: selector, function, argument type bytes. */
#define ZAM_MSG_TYPES 8
typedef struct messlist {
    struct symbol *m_sym;
    method m_fun;
    char m_type[ZAM_MSG_TYPES];
} messlist;

/* The header every object begins with.  Classes with the short-header flag
 * have only the first two words. */
typedef struct object {
    struct messlist *o_messlist;
    t_ptr_int o_magic;
    struct inlet *o_inlet;
    struct outlet *o_outlet;
} object;

/* The class record shared by old-style and object-extension classes. */
typedef struct mclass {
    struct symbol *c_sym;            /* class name */
    t_ptr_int c_reserved;            /* always 0 */
    method c_freefun;                /* called by freeobject before release */
    short c_size;                    /* instance size, header included */
    char c_tiny;                     /* short-header flag */
    char c_noinlet;                  /* the object is not its leftmost inlet */
    struct symbol *c_filename;       /* file that defined the class */
    struct messlist *c_newmess;      /* constructor entry */
    method c_menufun;                /* palette constructor */
    t_atom_long c_flags;             /* class flags */
    t_atom_long c_messcount;         /* message-list entries incl. header and end */
    struct messlist *c_messlist;     /* the message list */
    void *c_attributes;              /* attribute table (hash table) */
    void *c_extra;                   /* extra table (hash table) */
    t_ptr_int c_obexoffset;          /* offset of the obex-record pointer */
    void *c_methods;                 /* methods table (hash table) */
    method c_attr_get;               /* cache: 0 unknown, -1 none, else method */
    method c_attr_gettarget;
    method c_attr_getnames;
} mclass;

/* Class flags. */
enum {
    CLASS_FLAG_BOX = 0x1,
    CLASS_FLAG_NEWDICTIONARY = 0x4,
    CLASS_FLAG_UIOBJECT = 0x10,
    CLASS_FLAG_ALIAS = 0x20,
    CLASS_FLAG_DO_NOT_PARSE_ATTR_ARGS = 0x80,
    CLASS_FLAG_NOATTRIBUTES = 0x10000
};

/* Alternative names used by plug-in code. */
typedef struct symbol t_symbol;
typedef struct atom t_atom;
typedef struct object t_object;
typedef struct mclass t_class;
typedef struct messlist t_messlist;

ZAM_EXTERN_C_END

/* A function of any signature as a method word, the type classes, clocks,
 * queues and iterators store every function as; it is called back through
 * the signature its argument types give.  The step through void (*)(void)
 * keeps the compiler from warning about the cast between function types. */
#ifdef __cplusplus
#include <type_traits>
template <class F>
inline method as_method(F *f) {
    static_assert(std::is_function<F>::value, "as_method takes a function");
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}
#define AS_METHOD(f) as_method(f)
#else
#define AS_METHOD(f) ((method)(void (*)(void))(f))
#endif

#endif
