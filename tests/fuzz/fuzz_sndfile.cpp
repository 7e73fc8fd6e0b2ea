// Fuzz target of the sound-file header readers: any bytes read as a file
// of every header type; the first bytes also choose the values of a header
// that is written, read back and compared.
#include "fuzz_tempfolder.h"
#include "zam/zam.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

short g_path = 0;

// The closing 0 is no terminator: the loop in read_all visits it too, so the reader is also called
// with a type of 0.
const t_fourcc kReaders[] = {ZAM_FOURCC('W', 'A', 'V', 'E'), ZAM_FOURCC('A', 'I', 'F', 'F'),
                             ZAM_FOURCC('N', 'x', 'T', 'S'), ZAM_FOURCC('S', 'd', '2', 'f'), 0};

void read_all(const char *name, size_t size) {
    for (t_fourcc type : kReaders) {
        t_sndfile_info info;
        memset(&info, 0, sizeof info);
        // Non-null on entry, though not a real block. Whatever is left here is freed below, so
        // sndfile_info has to replace it with a block or null, even when it fails.
        info.markers = reinterpret_cast<char *>(1);
        info.instrument = reinterpret_cast<char *>(1);
        t_fourcc t = type;
        if (sndfile_info(name, g_path, &t, &info) == 0) {
            if (info.channels <= 0 || info.samplesize <= 0) abort();
            // Added in 64 bits so that a huge datasize cannot wrap around. One byte past the end
            // is tolerated: in a 100-byte file, a 44-byte header with 57 data bytes passes and 58
            // aborts.
            if (info.headersize < 0 || static_cast<uint64_t>(info.headersize) + info.datasize > size + 1) abort();
        }
        if (info.markers) sysmem_freeptr(info.markers);
        if (info.instrument) sysmem_freeptr(info.instrument);
    }
}

void round_trip(const uint8_t *data, size_t size) {
    if (size < 8) return;
    const t_fourcc writers[] = {ZAM_FOURCC('A', 'I', 'F', 'F'), ZAM_FOURCC('U', 'L', 'A', 'W'),
                                ZAM_FOURCC('W', 'A', 'V', 'E')};
    // Paired with writers by index, so a header written as ULAW is read as NxTS.
    const t_fourcc readers[] = {ZAM_FOURCC('A', 'I', 'F', 'F'), ZAM_FOURCC('N', 'x', 'T', 'S'),
                                ZAM_FOURCC('W', 'A', 'V', 'E')};
    const t_fourcc comps[] = {ZAM_FOURCC('N', 'O', 'N', 'E'), ZAM_FOURCC('F', 'L', '3', '2'),
                              ZAM_FOURCC('U', 'L', 'A', 'W')};
    const int w = data[0] % 3;
    const int channels = 1 + data[1] % 16;
    const int comp = data[2] % 3;
    const int samplesize = comp == 1 ? 4 : comp == 2 ? 1 : 1 + data[3] % 4;
    // Ranges from 1000 to 197605; bytes 68 and 1 give 324, hence 1972.
    const int rate = 1000 + (data[4] | data[5] << 8) * 3;
    const t_uint32 frames = data[6] | static_cast<t_uint32>(data[7]) << 8;
    // At most 65535 * 16 * 4 = 4194240, which fits in 32 bits.
    const t_uint32 datasize = frames * static_cast<t_uint32>(channels * samplesize);
    t_filehandle fh = nullptr;
    if (path_createsysfile("written", g_path, 0, &fh) != 0) return;
    // The name is reused for each input, so the bytes of a longer earlier file are cut off first.
    sysfile_seteof(fh, 0);
    const t_zam_err err = sndfile_writeheader(fh, writers[w], datasize, channels, samplesize, rate, comps[comp]);
    t_uint32 at = 0;
    // The position after writing is taken as the header's size. The file is then extended to its
    // full length without writing samples, and headersize is compared with this value below.
    sysfile_getpos(fh, &at);
    sysfile_seteof(fh, at + datasize);
    sysfile_close(fh);
    if (err) abort();
    t_sndfile_info info;
    memset(&info, 0, sizeof info);
    t_fourcc t = readers[w];
    if (sndfile_info("written", g_path, &t, &info) != 0) abort();
    if (info.channels != channels || info.samplerate != rate || info.datasize != datasize ||
        info.frames != static_cast<t_int32>(frames) || info.headersize != static_cast<t_int32>(at))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zam_startup();
    g_path = fuzz_tempfolder::make("zam_fuzz_sndfile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    fuzz_tempfolder::write("input", data, size);
    read_all("input", size);
    round_trip(data, size);
    return 0;
}
