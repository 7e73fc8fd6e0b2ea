// Image import into offscreen worlds: the options of an import, drawing a
// file's image into a world (made here or given), the natural size of a
// file, and temporary files made from memory.  The program has no media
// framework: still images of every format it reads import; movies and
// pictures do not, and answer QTIMAGE_ERR_UNREADABLE.
#include "zam/zam_qtimage.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"

#include "core/files/path_internal.h"
#include "jpatcherlib/graphics/imageimport_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/sketch/sketch_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

struct _qti_extra {
    t_int32 scalemode;
    t_int32 *matrix; // nine words, owned
    t_qdrect *rect;  // owned
    double time;
    t_int32 flags;
    t_int32 pixelformat;
};

namespace {

int s_mode = 0; // 0 not yet determined, 1 available
t_sketch_native_image *s_dummy = nullptr;

// The file's system name, copying a file of a collective to a temporary
// file first (removed by the caller through `temp`).
t_zam_err file_sysname(const char *name, short path, char *sys, char *tempname, short *temppath, bool *temp) {
    *temp = false;
    char local[PATH_CHAR_MAX];
    strncpy_zero(local, name, sizeof local);
    short p = path;
    if (path > 0) {
        if (path_copytotempfile(path, local, temppath, tempname)) return -1;
        *temp = true;
        strncpy_zero(local, tempname, sizeof local);
        p = *temppath;
    }
    if (zampath::item_sysname(p, local, sys, PATH_CHAR_MAX, false)) return -1;
    return 0;
}

// The bytes of a file, bounded by what an image of 2^28 pixels could need.
bool load(imageimport::Bytes &bytes, std::string &out) {
    if (bytes.size() > ((uint64_t)1 << 31)) return false;
    try {
        out.resize((size_t)bytes.size());
    } catch (const std::bad_alloc &) {
        return false;
    }
    return bytes.read(0, &out[0], out.size());
}

// Reads the file's header and, when `img` is given, its image: 0, -1 (no
// such file) or an import error.  A file whose header claims more pixels
// than the limit, or than its bytes can hold, is refused with an error that
// names it, before anything more of it is read.
t_zam_err read_file(const char *who, const char *name, short path, imageimport::Header &h,
                    imageimport::Decoded *img) {
    if (!name) return -1;
    char sys[PATH_CHAR_MAX], tempname[PATH_CHAR_MAX];
    short temppath = 0;
    bool temp = false;
    t_zam_err err = file_sysname(name, path, sys, tempname, &temppath, &temp);
    if (!err) {
        imageimport::FileBytes bytes(sys);
        const imageimport::Verdict v = bytes.opened() ? imageimport::read_header(bytes, h) : imageimport::Verdict::ok;
        std::string data;
        if (!bytes.opened()) {
            err = -1;
        } else if (v == imageimport::Verdict::too_large || v == imageimport::Verdict::not_held) {
            error("%s: %s", who, imageimport::refusal(name, v, h, bytes.size()).c_str());
            err = v == imageimport::Verdict::too_large ? QTIMAGE_ERR_MEMORY : QTIMAGE_ERR_UNREADABLE;
        } else if (!img) {
            err = v == imageimport::Verdict::ok ? 0 : QTIMAGE_ERR_UNREADABLE;
        } else if (!load(bytes, data)) {
            err = -1;
        } else if (!imageimport::decode_any(data.data(), data.size(), *img)) {
            err = QTIMAGE_ERR_UNREADABLE;
        }
    }
    if (temp) path_deletefile(tempname, temppath);
    return err;
}

// The box the image is drawn into, in world coordinates.
struct Box {
    long left, top, right, bottom;
};

Box frame_box(const imageimport::Decoded &img, const t_qti_extra *e, t_sketch_native_image *world) {
    Box b{0, 0, img.width, img.height};
    if (!e) return b;
    if (e->scalemode == QTI_SCALEMODE_RECT && e->rect) {
        b = Box{e->rect->left, e->rect->top, e->rect->right, e->rect->bottom};
    } else if (e->scalemode == QTI_SCALEMODE_WORLD && world) {
        b = Box{0, 0, world->width, world->height};
    } else if (e->scalemode == QTI_SCALEMODE_MATRIX && e->matrix) {
        // Scaling and translation; a matrix that rotates or shears draws
        // the natural box.
        const t_int32 *m = e->matrix;
        if (m[1] == 0 && m[3] == 0) {
            double sx = m[0] / 65536.0, sy = m[4] / 65536.0, tx = m[6] / 65536.0, ty = m[7] / 65536.0;
            if (sx > 0 && sy > 0 && std::isfinite(sx * img.width) && sx * img.width < 65536 &&
                sy * img.height < 65536)
                b = Box{(long)tx, (long)ty, (long)(tx + sx * img.width), (long)(ty + sy * img.height)};
        }
    }
    return b;
}

// Writes straight RGBA as the world's pixel format.
inline void store(unsigned char *d, const uint8_t *s, t_int32 format) {
    if (format == QTI_PIXELFORMAT_ARGB) {
        d[0] = s[3];
        d[1] = s[0];
        d[2] = s[1];
        d[3] = s[2];
    } else {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    }
}

// Draws the image into the box of the world, resampled when the box's size
// differs from the image's, clipped to the world.
bool draw(const imageimport::Decoded &img, const Box &box, t_sketch_native_image *world) {
    long bw = box.right - box.left, bh = box.bottom - box.top;
    if (bw <= 0 || bh <= 0) return true;
    std::vector<uint8_t> scaled;
    const uint8_t *src = img.rgba.data();
    long sw = img.width;
    if (bw != img.width || bh != img.height) {
        if ((uint64_t)bw * (uint64_t)bh > ((uint64_t)1 << 28)) return false;
        try {
            scaled.resize((size_t)bw * (size_t)bh * 4);
        } catch (const std::bad_alloc &) {
            return false;
        }
        t_bitwrap from, to;
        bitwrap_set(&from, const_cast<uint8_t *>(img.rgba.data()), img.width, img.height, img.width * 4, 4, 8);
        bitwrap_set(&to, scaled.data(), bw, bh, bw * 4, 4, 8);
        if (bitwrap_interp(&from, &to, bitwrap_filter_default(), 2)) return false;
        src = scaled.data();
        sw = bw;
    }
    sketchsys::will_write(world);
    long x0 = std::max(0L, box.left), y0 = std::max(0L, box.top);
    long x1 = std::min((long)world->width, box.right), y1 = std::min((long)world->height, box.bottom);
    for (long y = y0; y < y1; y++) {
        const uint8_t *s = src + ((size_t)(y - box.top) * (size_t)sw + (size_t)(x0 - box.left)) * 4;
        unsigned char *d = world->data + (ptrdiff_t)y * world->rowbytes + x0 * 4;
        for (long x = x0; x < x1; x++, s += 4, d += 4) store(d, s, world->pixelformat);
    }
    sketchsys::wrote(world);
    return true;
}

} // namespace

extern "C" {

// ---- Options. ----

t_qti_extra *qti_extra_new(void) {
    auto *e = static_cast<t_qti_extra *>(sysmem_newptrclear(sizeof(t_qti_extra)));
    if (!e) return nullptr;
    e->matrix = static_cast<t_int32 *>(sysmem_newptrclear(9 * sizeof(t_int32)));
    e->rect = static_cast<t_qdrect *>(sysmem_newptrclear(sizeof(t_qdrect)));
    if (!e->matrix || !e->rect) {
        qti_extra_free(e);
        return nullptr;
    }
    e->matrix[0] = e->matrix[4] = 0x10000; // identity: 1.0 in 16.16
    e->matrix[8] = 0x40000000;             // 1.0 in 2.30
    e->pixelformat = QTI_PIXELFORMAT_ARGB;
    return e;
}

void qti_extra_free(t_qti_extra *e) {
    if (!e) return;
    sysmem_freeptr(e->matrix);
    sysmem_freeptr(e->rect);
    sysmem_freeptr(e);
}

t_zam_err qti_extra_scalemode_get(t_qti_extra *e, t_atom_long *mode) {
    if (!e || !mode) return -1;
    *mode = e->scalemode;
    return 0;
}
t_zam_err qti_extra_scalemode_set(t_qti_extra *e, t_atom_long mode) {
    if (!e) return -1;
    e->scalemode = (t_int32)mode;
    return 0;
}
t_zam_err qti_extra_matrix_get(t_qti_extra *e, t_int32 *matrix) {
    if (!e || !matrix) return -1;
    std::memcpy(matrix, e->matrix, 9 * sizeof(t_int32));
    return 0;
}
t_zam_err qti_extra_matrix_set(t_qti_extra *e, const t_int32 *matrix) {
    if (!e || !matrix) return -1;
    std::memcpy(e->matrix, matrix, 9 * sizeof(t_int32));
    return 0;
}
t_zam_err qti_extra_rect_get(t_qti_extra *e, t_qdrect *rect) {
    if (!e || !rect) return -1;
    *rect = *e->rect;
    return 0;
}
t_zam_err qti_extra_rect_set(t_qti_extra *e, const t_qdrect *rect) {
    if (!e || !rect) return -1;
    *e->rect = *rect;
    return 0;
}
t_zam_err qti_extra_time_get(t_qti_extra *e, double *ms) {
    if (!e || !ms) return -1;
    *ms = e->time;
    return 0;
}
t_zam_err qti_extra_time_set(t_qti_extra *e, double ms) {
    if (!e) return -1;
    e->time = ms;
    return 0;
}
t_zam_err qti_extra_flags_get(t_qti_extra *e, t_atom_long *flags) {
    if (!e || !flags) return -1;
    *flags = e->flags;
    return 0;
}
t_zam_err qti_extra_flags_set(t_qti_extra *e, t_atom_long flags) {
    if (!e) return -1;
    e->flags = (t_int32)flags;
    return 0;
}
t_zam_err qti_extra_pixelformat_get(t_qti_extra *e, t_atom_long *format) {
    if (!e || !format) return -1;
    *format = e->pixelformat;
    return 0;
}
t_zam_err qti_extra_pixelformat_set(t_qti_extra *e, t_atom_long format) {
    if (!e || format == 0) return -1;
    e->pixelformat = (t_int32)format;
    return 0;
}

// ---- Import. ----

void qtimage_init(void) {
    if (s_mode) return;
    s_mode = 1;
}

void qtimage_setdummyport(void) {
    if (!s_dummy) s_dummy = sketchsys::image_new(128, 128, QTI_PIXELFORMAT_ARGB);
}

t_zam_err qtimage_open(const char *name, short path, t_sketch_native_image **world, t_qti_extra *extra) {
    qtimage_init();
    if (!world) return -1;
    const t_int32 format = extra ? extra->pixelformat : QTI_PIXELFORMAT_ARGB;
    imageimport::Header header;
    imageimport::Decoded img;
    t_zam_err err = read_file("qtimage_open", name, path, header, &img);
    if (err) return err;
    // Stills have one frame, whatever the time asked for.
    t_sketch_native_image *given = *world;
    Box box = frame_box(img, extra, given);
    t_sketch_native_image *w = given;
    if (!w) {
        long ww = std::max(1L, std::max(box.right, box.left));
        long wh = std::max(1L, std::max(box.bottom, box.top));
        w = sketchsys::image_new(ww, wh, format);
        if (!w) return QTIMAGE_ERR_MEMORY;
        // Erased to white.
        for (long y = 0; y < w->height; y++) std::memset(w->data + (ptrdiff_t)y * w->rowbytes, 255, (size_t)w->width * 4);
    }
    if (!draw(img, box, w)) {
        if (!given) sketch_native_image_free(w);
        return QTIMAGE_ERR_MEMORY;
    }
    // Alpha stays as drawn only for images that carry alpha and use it.
    if (w->pixelformat == QTI_PIXELFORMAT_ARGB || w->pixelformat == QTI_PIXELFORMAT_BGRA) {
        const int a = w->pixelformat == QTI_PIXELFORMAT_ARGB ? 0 : 3;
        bool keep = false;
        if (img.alpha)
            for (long y = 0; y < w->height && !keep; y++) {
                const unsigned char *p = w->data + (ptrdiff_t)y * w->rowbytes + a;
                for (long x = 0; x < w->width; x++, p += 4)
                    if (*p) {
                        keep = true;
                        break;
                    }
            }
        if (!keep) {
            sketchsys::will_write(w);
            for (long y = 0; y < w->height; y++) {
                unsigned char *p = w->data + (ptrdiff_t)y * w->rowbytes + a;
                for (long x = 0; x < w->width; x++, p += 4) *p = 255;
            }
            sketchsys::wrote(w);
        }
    }
    *world = w;
    return 0;
}

t_zam_err qtimage_getrect(const char *name, short path, t_qdrect *rect) {
    qtimage_init();
    if (!rect) return -1;
    // The header alone tells the size.
    imageimport::Header h;
    t_zam_err err = read_file("qtimage_getrect", name, path, h, nullptr);
    if (err) return err;
    *rect = t_qdrect{0, 0, (short)std::min<uint64_t>(h.height, 32767), (short)std::min<uint64_t>(h.width, 32767)};
    return 0;
}

t_zam_err handle2tempfile(t_fsref *ref, t_fourcc type, t_handle h, const char *name) {
    if (!ref) return -1;
    ref->fsr_name[0] = 0;
    short temp = path_tempfolder();
    char folder[PATH_CHAR_MAX];
    if (!temp || zampath::item_sysname(temp, "", folder, sizeof folder, true)) return PATH_ERR_NOTFOUND;
    // The suffix of the name, from its last dot; one that names folders or
    // is long is not a suffix.
    std::string suffix;
    if (name) {
        const char *dot = std::strrchr(name, '.');
        if (dot && !std::strchr(dot, '/') && std::strlen(dot) <= 32) suffix = dot;
    }
    std::string tmpl = std::string(folder);
    if (tmpl.empty() || tmpl.back() != '/') tmpl += '/';
    tmpl += "zam2-XXXXXX" + suffix;
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (buf.size() > sizeof ref->fsr_name) return -1;
    // A new file of a unique name (created exclusively, mode 0600) in the
    // user's own temporary folder: nothing there is replaced.
    int fd = mkstemps(buf.data(), (int)suffix.size());
    if (fd < 0) return zampath::errno_code(errno);
    bool ok = true;
    auto put = [&](const void *p, size_t n) {
        const char *c = static_cast<const char *>(p);
        while (ok && n) {
            ssize_t k = ::write(fd, c, n);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                ok = false;
                break;
            }
            c += k;
            n -= (size_t)k;
        }
    };
    if (type == ZAM_FOURCC('P', 'I', 'C', 'T')) {
        static const char zeros[512] = {0};
        put(zeros, sizeof zeros);
    }
    if (h && *h) put(*h, (size_t)sysmem_handlesize(h));
    int saved = errno;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(buf.data());
        return zampath::errno_code(saved ? saved : EIO);
    }
    std::memcpy(ref->fsr_name, buf.data(), buf.size());
    return 0;
}

} // extern "C"
