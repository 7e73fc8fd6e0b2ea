// Every function that Mesa's offscreen OpenGL library exports is defined here
// as a jump through a slot of its own (the list is made at build time from the
// installed library).  A slot starts at a small stub that opens the library
// on the first call of any of them, fills every slot from it, and goes on to
// the function that was called with the caller's registers as they were.
// If the library cannot be opened, one error is posted and every function
// answers zero: making an offscreen context then fails (a null context), as
// it does when Mesa refuses one.
//
// The definitions are hidden: the kernel's own calls bind to them, and the
// kernel exports none of these names (a program that links Mesa itself calls
// Mesa directly; both reach the same copy of the library).
#include "jpatcherlib/graphics/glloader.h"

#include "zam/zam_post.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define ZAM_GL_STR2(x) #x
#define ZAM_GL_STR(x) ZAM_GL_STR2(x)

// The functions: each jumps through its slot.  endbr64 keeps them valid
// targets of indirect calls when the program runs with branch tracking.
#define ZAM_GL_ENTRY(index, name)                                                                                  \
    ".globl " #name "\n"                                                                                           \
    ".hidden " #name "\n"                                                                                          \
    ".type " #name ",@function\n"                                                                                  \
    ".p2align 4\n" #name ":\n"                                                                                     \
    "  endbr64\n"                                                                                                  \
    "  jmp *zam_gl_slots+8*" #index "(%rip)\n"                                                                     \
    ".size " #name ",.-" #name "\n"
asm(".text\n"
#include "zam_gl_entries.h"
);
#undef ZAM_GL_ENTRY

// The first targets: each names its slot (in %r11, which no function takes
// an argument in) and goes to the common stub.
#define ZAM_GL_ENTRY(index, name)                                                                                  \
    "zam_gl_lazy_" #index ":\n"                                                                                    \
    "  endbr64\n"                                                                                                  \
    "  movl $" #index ", %r11d\n"                                                                                  \
    "  jmp zam_gl_resolve_stub\n"
asm(".text\n"
#include "zam_gl_entries.h"
);
#undef ZAM_GL_ENTRY

// The common stub keeps every register that carries arguments (the integer
// ones, %rax with the count of vector registers of a variadic call, %r10,
// and %xmm0-7), opens the library, and jumps to the function now in the
// slot.  The stack is aligned to 16 bytes at the call, as the calling
// convention asks.
asm(".text\n"
    ".globl zam_gl_resolve_stub\n"
    ".hidden zam_gl_resolve_stub\n"
    ".type zam_gl_resolve_stub,@function\n"
    ".p2align 4\n"
    "zam_gl_resolve_stub:\n"
    "  endbr64\n"
    "  pushq %rbp\n"
    "  movq %rsp, %rbp\n"
    "  pushq %rdi\n"
    "  pushq %rsi\n"
    "  pushq %rdx\n"
    "  pushq %rcx\n"
    "  pushq %r8\n"
    "  pushq %r9\n"
    "  pushq %rax\n"
    "  pushq %r10\n"
    "  pushq %r11\n"
    "  subq $136, %rsp\n"
    "  movdqu %xmm0, 0(%rsp)\n"
    "  movdqu %xmm1, 16(%rsp)\n"
    "  movdqu %xmm2, 32(%rsp)\n"
    "  movdqu %xmm3, 48(%rsp)\n"
    "  movdqu %xmm4, 64(%rsp)\n"
    "  movdqu %xmm5, 80(%rsp)\n"
    "  movdqu %xmm6, 96(%rsp)\n"
    "  movdqu %xmm7, 112(%rsp)\n"
    "  call zam_gl_resolve\n"
    "  movdqu 0(%rsp), %xmm0\n"
    "  movdqu 16(%rsp), %xmm1\n"
    "  movdqu 32(%rsp), %xmm2\n"
    "  movdqu 48(%rsp), %xmm3\n"
    "  movdqu 64(%rsp), %xmm4\n"
    "  movdqu 80(%rsp), %xmm5\n"
    "  movdqu 96(%rsp), %xmm6\n"
    "  movdqu 112(%rsp), %xmm7\n"
    "  addq $136, %rsp\n"
    "  popq %r11\n"
    "  popq %r10\n"
    "  popq %rax\n"
    "  popq %r9\n"
    "  popq %r8\n"
    "  popq %rcx\n"
    "  popq %rdx\n"
    "  popq %rsi\n"
    "  popq %rdi\n"
    "  popq %rbp\n"
    "  leaq zam_gl_slots(%rip), %r10\n"
    "  jmp *(%r10,%r11,8)\n"
    ".size zam_gl_resolve_stub,.-zam_gl_resolve_stub\n"
    // What every function becomes when the library is missing: zero (or a
    // null pointer) in every return register.
    ".globl zam_gl_unavailable\n"
    ".hidden zam_gl_unavailable\n"
    ".type zam_gl_unavailable,@function\n"
    ".p2align 4\n"
    "zam_gl_unavailable:\n"
    "  endbr64\n"
    "  xorl %eax, %eax\n"
    "  xorl %edx, %edx\n"
    "  pxor %xmm0, %xmm0\n"
    "  pxor %xmm1, %xmm1\n"
    "  ret\n"
    ".size zam_gl_unavailable,.-zam_gl_unavailable\n");

// The slots, each at its first target until the library is opened.
#define ZAM_GL_ENTRY(index, name) "  .quad zam_gl_lazy_" #index "\n"
asm(".data\n"
    ".globl zam_gl_slots\n"
    ".hidden zam_gl_slots\n"
    ".type zam_gl_slots,@object\n"
    ".p2align 3\n"
    "zam_gl_slots:\n"
#include "zam_gl_entries.h"
    ".size zam_gl_slots,.-zam_gl_slots\n"
    ".text\n");
#undef ZAM_GL_ENTRY

extern "C" {
__attribute__((visibility("hidden"))) extern void *zam_gl_slots[ZAM_GL_ENTRY_COUNT];
__attribute__((visibility("hidden"))) void zam_gl_unavailable(void);
__attribute__((visibility("hidden"))) void zam_gl_resolve(void);
}

namespace {

// The names, one after the other, each ended by a zero.
#define ZAM_GL_ENTRY(index, name) #name "\0"
const char kNames[] =
#include "zam_gl_entries.h"
    ;
#undef ZAM_GL_ENTRY

std::once_flag s_once;
std::atomic<bool> s_attempted{false};
std::atomic<bool> s_available{false};
std::mutex s_candidates_lock;
std::vector<std::string> s_candidates;
bool s_candidates_set = false;

std::vector<std::string> candidates() {
    std::lock_guard<std::mutex> hold(s_candidates_lock);
    if (s_candidates_set) return s_candidates;
    // The file the kernel was built against, then the library's name, for
    // the loader's own search (a system whose libraries live elsewhere).
    return {ZAM_OSMESA_PATH, ZAM_OSMESA_SONAME};
}

void load() {
    void *lib = nullptr;
    std::string why;
    for (const std::string &file : candidates()) {
        lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib) break;
        const char *e = dlerror();
        if (!why.empty()) why += "; ";
        why += e ? e : file;
    }
    int missing = 0;
    const char *first_missing = nullptr;
    const char *name = kNames;
    for (int i = 0; i < ZAM_GL_ENTRY_COUNT; i++) {
        void *fn = lib ? dlsym(lib, name) : nullptr;
        if (lib && !fn) {
            if (!missing) first_missing = name;
            missing++;
        }
        __atomic_store_n(&zam_gl_slots[i], fn ? fn : reinterpret_cast<void *>(&zam_gl_unavailable), __ATOMIC_RELEASE);
        name += std::strlen(name) + 1;
    }
    s_available.store(lib != nullptr, std::memory_order_release);
    s_attempted.store(true, std::memory_order_release);
    if (!lib)
        error("offscreen OpenGL is unavailable: Mesa's offscreen library cannot be loaded (%s)", why.c_str());
    else if (missing)
        error("offscreen OpenGL: Mesa's offscreen library lacks %d of its functions (%s first); they do nothing",
              missing, first_missing);
}

} // namespace

extern "C" void zam_gl_resolve(void) { std::call_once(s_once, load); }

namespace zam_glloader {

bool attempted() { return s_attempted.load(std::memory_order_acquire); }

bool available() { return s_available.load(std::memory_order_acquire); }

void set_candidates(const char *const *paths, int count) {
    std::lock_guard<std::mutex> hold(s_candidates_lock);
    s_candidates.clear();
    s_candidates_set = paths != nullptr;
    for (int i = 0; paths && i < count; i++) s_candidates.emplace_back(paths[i]);
}

void *replace(const char *name, void *fn) {
    zam_gl_resolve();
    const char *entry = kNames;
    for (int i = 0; i < ZAM_GL_ENTRY_COUNT; i++, entry += std::strlen(entry) + 1)
        if (std::strcmp(entry, name) == 0) return __atomic_exchange_n(&zam_gl_slots[i], fn, __ATOMIC_ACQ_REL);
    return nullptr;
}

} // namespace zam_glloader
