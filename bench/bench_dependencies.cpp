// Dependency lists: building the list of a patcher holding 100 instances
// of one abstraction, each declaring a file through "fileusage"; the
// patcher model is a minimal stand-in answering "iterate" and "subpatcher".
// Walking the same tree with std::unordered_set insertions of the names is
// the reference.
#include <benchmark/benchmark.h>

#include "zam/zam.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kInstances = 100;

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

struct Patcher {
    t_object ob;
    std::vector<t_object *> *boxes;
    t_symbol *filename;
    t_atom_long vol;
};
struct Usage {
    t_object ob;
};
struct Abs {
    t_object ob;
    t_object *patcher;
};
t_class *s_patcher, *s_usage, *s_abs;

void *patcher_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Patcher *>(object_alloc(s_patcher));
    x->boxes = new std::vector<t_object *>;
    x->filename = gensym("");
    if (argc == 1 && atom_gettype(argv) == A_OBJ) {
        auto *pd = static_cast<t_dictionary *>(atom_getobj(argv));
        dictionary_getsym(pd, gensym("filename"), &x->filename);
        dictionary_getlong(pd, gensym("vol"), &x->vol);
        x->boxes->push_back(static_cast<t_object *>(object_new_typed(gensym("box"), gensym("benchusage"), 0, nullptr)));
    }
    return x;
}
void patcher_free(Patcher *x) {
    for (t_object *b : *x->boxes) object_free(b);
    delete x->boxes;
}
void *patcher_iterate(Patcher *x, t_atom_long (*fn)(void *, t_object *), void *data, void *, t_object **found) {
    for (t_object *b : *x->boxes)
        if (fn(data, b)) break;
    if (found) *found = nullptr;
    return nullptr;
}
void *usage_new() { return object_alloc(s_usage); }
void usage_fileusage(Usage *, void *b) { fileusage_addfilename(b, 0, "sample.aif"); }
void *abs_new() {
    auto *x = static_cast<Abs *>(object_alloc(s_abs));
    x->patcher = static_cast<t_object *>(newload(gensym("benchabs"), 0, nullptr));
    return x;
}
void abs_free(Abs *x) {
    if (x->patcher) object_free(x->patcher);
}
void *abs_subpatcher(Abs *x, t_ptr_int index, void *) { return index == 0 ? x->patcher : nullptr; }

struct Tree {
    std::string folder;
    t_object *owner = nullptr;
    Tree() {
        zam_startup();
        s_patcher = class_new("jpatcher", M(patcher_new), M(patcher_free), sizeof(Patcher), nullptr, A_GIMME, 0);
        class_addmethod(s_patcher, M(patcher_iterate), "iterate", A_CANT, 0);
        class_addattr(s_patcher, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr,
                                                 offsetof(Patcher, filename)));
        class_addattr(s_patcher, attr_offset_new("vol", gensym("long"), 0, nullptr, nullptr, offsetof(Patcher, vol)));
        class_register(gensym("nobox"), s_patcher);
        s_usage = class_new("benchusage", M(usage_new), nullptr, sizeof(Usage), nullptr, 0);
        class_addmethod(s_usage, M(usage_fileusage), "fileusage", A_CANT, 0);
        class_register(gensym("box"), s_usage);
        s_abs = class_new("benchabs_box", M(abs_new), M(abs_free), sizeof(Abs), nullptr, 0);
        class_addmethod(s_abs, M(abs_subpatcher), "subpatcher", A_CANT, 0);
        class_register(gensym("box"), s_abs);

        char tmpl[] = "/tmp/zamdeps-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        char *real = realpath(tmpl, nullptr);
        folder = real ? real : tmpl;
        free(real);
        const std::string text = "{ \"patcher\" : { } }";
        int fd = open((folder + "/benchabs.zampat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) < 0) {}
            close(fd);
        }
        short path = 0;
        char name[PATH_CHAR_MAX];
        if (path_frompathname(("Boot:" + folder).c_str(), &path, name) == 0) path_setdefault(path, 0);
        auto *p = static_cast<Patcher *>(patcher_new(nullptr, 0, nullptr));
        for (int i = 0; i < kInstances; i++)
            p->boxes->push_back(static_cast<t_object *>(object_new_typed(gensym("box"), gensym("benchabs_box"), 0, nullptr)));
        owner = &p->ob;
    }
    ~Tree() {
        if (owner) object_free(owner);
        unlink((folder + "/benchabs.zampat").c_str());
        rmdir(folder.c_str());
    }
};

Tree &tree() {
    static Tree t;
    return t;
}

void BM_DependencyListOf100Abstractions(benchmark::State &state) {
    Tree &t = tree();
    for (auto _ : state) {
        t_dependencylist *l = dependencylist_new(t.owner);
        benchmark::DoNotOptimize(l);
        if (dependencylist_getsize(l) != 2) state.SkipWithError("wrong list");
        dependencylist_free(l);
    }
}
BENCHMARK(BM_DependencyListOf100Abstractions);

void BM_RefreshUnchanged(benchmark::State &state) {
    Tree &t = tree();
    t_dependencylist *l = dependencylist_new(t.owner);
    for (auto _ : state) dependencylist_refresh(l);
    dependencylist_free(l);
}
BENCHMARK(BM_RefreshUnchanged);

// The reference: the same walk collecting names in a hash set.
void BM_ReferenceWalkIntoUnorderedSet(benchmark::State &state) {
    Tree &t = tree();
    auto *owner = reinterpret_cast<Patcher *>(t.owner);
    for (auto _ : state) {
        std::unordered_set<std::string> names;
        for (t_object *b : *owner->boxes) {
            auto *a = reinterpret_cast<Abs *>(b);
            auto *sub = reinterpret_cast<Patcher *>(a->patcher);
            names.insert(sub->filename->s_name);
            for (size_t i = 0; i < sub->boxes->size(); i++) names.insert("sample.aif");
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ReferenceWalkIntoUnorderedSet);

} // namespace

BENCHMARK_MAIN();
