/*
 * Sound-file headers: the format of AIFF, AIFC, NeXT/Sun AU, WAVE (with the
 * extensible form) and Sound Designer II files, and the headers of AIFF,
 * AIFC, AU and WAVE files about to be filled with samples.  Only headers:
 * callers read and write the samples at the header size reported.
 */
#ifndef ZAM_SNDFILE_H
#define ZAM_SNDFILE_H
#include "zam_types.h"
#include "zam_filehandle.h"
#include "zam_filetype.h"
ZAM_EXTERN_C_BEGIN

/* What sndfile_info reports.  On entry, a non-null markers (instrument)
 * field asks for a copy of the AIFF "MARK" ("INST") chunk: on return it
 * holds a new block (sysmem_freeptr; chunk header included, numbers in
 * host order) or null. */
typedef struct _sndfile_info {
    t_int32 samplerate;   /* samples per second */
    t_uint32 datasize;    /* bytes of sample data */
    t_int32 samplesize;   /* bytes per sample */
    t_fourcc filetype;    /* 'AIFF', 'AIFC', 'WAVE', '.WAV', 'ULAW', 'NxTS', 'Sd2f' */
    t_fourcc compression; /* 'NONE', 'UNSN', 'FL32', 'FL64', 'ULAW', 'ALAW', '????' */
    t_int32 reserved;
    char filename[128];
    t_int32 bigendian;    /* 1 when samples are big-endian */
    t_int32 channels;
    t_int32 frames;       /* datasize / framesize */
    char *instrument;     /* copy of the "INST" chunk, or null */
    char *markers;        /* copy of the "MARK" chunk, or null */
    t_int32 framesize;    /* samplesize * channels */
    t_int32 headersize;   /* offset of the first sample */
} t_sndfile_info;

/* Reads the header of a file.  *type 0 finds the type first; otherwise it
 * names the reader ('WAVE', '.WAV', 'AIFF', 'AIFC', 'ULAW', 'NxTS',
 * 'Sd2f').  0, the open error, or -1 for an unknown type or a damaged
 * header (also for 0 channels or a sample size of 0). */
ZAM_EXPORT t_zam_err sndfile_info(const char *name, short path, t_fourcc *type, t_sndfile_info *info);
/* The same for an old-style file reference: a full path name. */
ZAM_EXPORT t_zam_err soundfile_getinfo(const char *pathname, t_fourcc *type, t_sndfile_info *info);
/* Writes the header of an 'AIFF' (AIFC for a compression other than
 * 'NONE'), 'ULAW' (AU) or 'WAVE' file at the handle's position.  0; -1 for
 * another type or values that cannot make a header (no channels, a sample
 * size of 0 or above 8 bytes, a rate of 0, sizes past 32 bits); or the
 * write's error. */
ZAM_EXPORT t_zam_err sndfile_writeheader(t_filehandle fh, t_fourcc type, t_uint32 datasize, t_int32 channels,
                                         t_int32 samplesize, t_int32 samplerate, t_fourcc compression);
/* 80-bit IEEE extended precision, big-endian (AIFF sample rates). */
ZAM_EXPORT void double_to_ieee_80(double value, unsigned char *bytes);
ZAM_EXPORT double ieee_80_to_double(const unsigned char *bytes);

ZAM_EXTERN_C_END
#endif
