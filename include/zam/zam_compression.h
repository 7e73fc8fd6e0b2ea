/*
 * Compressed text, signed text and byte-blob text: raw bytes or bulky
 * content carried as plain text.
 *
 * Compressed patcher text: "<pre><code>", the begin marker line
 * "----------begin_zam5_patcher----------", the payload in lines of 60
 * characters, the end marker line "-----------end_zam5_patcher-----------"
 * and "</code></pre>", every line ended by a carriage return.  The payload
 * is the zlib-compressed data (level 9) in the 6-bit text form: the decimal
 * byte count, ".", then one character of
 * ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+" per 6
 * bits, least significant bit first.
 *
 * Signed text: compressed text of a 32-bit little-endian signature length
 * n, n signature bytes and the JSON text of a dictionary.  The signature is
 * the RSA transformation, with the signer's key, of the 32 characters of
 * the lowercase hexadecimal MD5 digest of the JSON text.  Keys are texts of
 * two hexadecimal numbers "exponent,modulus"; no key is built in.
 *
 * Handles are relocatable blocks (sysmem_newhandle) that these functions
 * resize; texts written into them are terminated.
 */
#ifndef ZAM_COMPRESSION_H
#define ZAM_COMPRESSION_H
#include "zam_types.h"
#include "zam_dictionary.h"
ZAM_EXTERN_C_BEGIN

/* The most bytes decompression produces: a larger payload is refused. */
#define COMPRESSION_MAX_DECOMPRESSED (256L * 1024 * 1024)

/* 1 when the text holds the begin marker before len - 38, else 0. */
ZAM_EXPORT t_atom_long compression_istextcompressedjson(const char *text, t_atom_long len);
/* Writes the compressed text of len bytes of data into the handle; 0, or
 * -1 for null arguments or a failed allocation. */
ZAM_EXPORT t_zam_err compression_compressjson(const char *data, t_atom_long len, char **handle);
/* Expands compressed text into the handle (the data and a terminator);
 * -1 when the marker is missing, the payload is corrupt or larger than
 * COMPRESSION_MAX_DECOMPRESSED, or memory runs out. */
ZAM_EXPORT t_zam_err compression_decompressjson(const char *text, t_atom_long len, char **handle);

/* The lowercase hexadecimal MD5 digest (32 characters) in a new block;
 * -1 for null data, no bytes or a null output. */
ZAM_EXPORT t_zam_err md5_hash(const char *data, t_atom_long len, char **hex);
/* A new key pair of about bits bits (at least 32), each key a new block. */
ZAM_EXPORT t_zam_err rsakey_createkeypair(char **publickey, char **privatekey, t_atom_long bits);
/* The key applied to the number whose bytes are data (first byte least
 * significant): a new zero-filled block one byte longer than the result,
 * and the result's byte count.  -1 (null block, count 0) for null
 * arguments, a bad key or a value of 0. */
ZAM_EXPORT t_zam_err rsakey_apply(const char *key, const char *data, t_atom_long len, char **out,
                                  t_atom_long *outlen);

/* The dictionary as signed text, into the handle. */
ZAM_EXPORT t_zam_err jcrypto_dictionarytosignedtext(const char *key, t_dictionary *d, char **handle);
/* The dictionary of a signed text whose signature the key verifies
 * (the caller owns it); -1, with nothing stored, otherwise. */
ZAM_EXPORT t_zam_err jcrypto_signedtexttodictionary(const char *key, const char *text, t_atom_long len,
                                                    t_dictionary **d);

/* Appends the bytes to the dictionary under the key as an atom array of
 * three atoms: the length, the type and a string object of the 6-bit text. */
ZAM_EXPORT t_zam_err binarydata_appendtodictionary(const char *data, t_atom_long len, t_symbol *key,
                                                   t_symbol *type, t_dictionary *d);
/* The bytes of such an atom array in a new zero-filled block (the caller
 * frees it), their count and the type; -1 (outputs cleared) when the array
 * is not one or its text is damaged. */
ZAM_EXPORT t_zam_err atomarray_decodebinarydata(t_object *a, char **data, t_atom_long *len, t_symbol **type);

ZAM_EXTERN_C_END
#endif
