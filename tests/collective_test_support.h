// Helpers shared by the collective tests: collective files assembled byte
// by byte from the format's tables, written into a temporary tree, and
// read back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/collectives/xpcoll_internal.h"
#include "search_test_support.h"
#include "zam/zam.h"

// Big-endian byte strings: the chunks of a collective file.
struct Bytes {
    std::string b;
    Bytes &u32(t_uint32 v) {
        for (int i = 3; i >= 0; i--) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return *this;
    }
    Bytes &cc(const char *four) {
        b.append(four, 4);
        return *this;
    }
    Bytes &raw(const std::string &s) {
        b += s;
        return *this;
    }
    // A value sub-chunk: type, size 12, value.
    Bytes &value(const char *type, t_uint32 v) { return cc(type).u32(12).u32(v); }
    // A string sub-chunk: type, size, characters, zero, padding to 4.
    Bytes &str(const char *type, const std::string &s) {
        const t_uint32 size = static_cast<t_uint32>((8 + s.size() + 1 + 3) & ~size_t(3));
        cc(type).u32(size).raw(s);
        b.append(size - 8 - s.size(), '\0');
        return *this;
    }
    // A chunk around some data.
    Bytes &chunk(const char *type, const Bytes &data) {
        cc(type).u32(static_cast<t_uint32>(8 + data.b.size()));
        b += data.b;
        return *this;
    }
    size_t size() const { return b.size(); }
};

// The header chunk with a directory position.
inline Bytes header(t_uint32 dirpos) {
    Bytes h;
    return h.cc("zx@c").u32(16).u32(0).u32(dirpos);
}

// One 'dire' chunk as the writer emits it for a plain entry.
inline Bytes plain_dire(const std::string &name, const char *type, t_uint32 size, t_uint32 offset, t_uint32 flags,
                        t_uint32 date) {
    Bytes d;
    d.value("type", ZAM_FOURCC(type[0], type[1], type[2], type[3]));
    if (!name.empty()) d.str("fnam", name);
    d.value("sz32", size).value("of32", offset).value("vers", 0).value("flag", flags).value("mdat", date);
    Bytes out;
    return out.chunk("dire", d);
}

inline std::string slurp(const std::string &sys) {
    std::ifstream in(sys, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string hexdiff(const std::string &a, const std::string &b) {
    std::ostringstream o;
    for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
        int x = i < a.size() ? static_cast<unsigned char>(a[i]) : -1;
        int y = i < b.size() ? static_cast<unsigned char>(b[i]) : -1;
        if (x != y) {
            o << "first difference at byte " << i << ": " << x << " vs " << y << " (sizes " << a.size() << ", "
              << b.size() << ")";
            return o.str();
        }
    }
    return "equal";
}

// A handle holding a text.
inline t_handle handle_of(const std::string &s) {
    t_handle h = sysmem_newhandle(s.size());
    if (h && !s.empty()) memcpy(*h, s.data(), s.size());
    return h;
}

// The whole contents of an open file handle (from its start).
inline std::string read_all(t_filehandle fh) {
    t_handle h = nullptr;
    if (sysfile_readtohandle(fh, &h) || !h) return "<error>";
    std::string s(*h, sysmem_handlesize(h));
    sysmem_freehandle(h);
    return s;
}

constexpr t_fourcc fcc(const char *s) { return ZAM_FOURCC(s[0], s[1], s[2], s[3]); }
