// Dependency lists: building the list of a patcher holding 100 instances
// of one abstraction, each declaring a file through "fileusage"; the
// patcher model is the tests' stand-in answering "iterate" and
// "subpatcher".  Walking the same tree with std::unordered_set insertions
// of the names is the reference.
#include <benchmark/benchmark.h>

#include "tests/standin_patcher.h"
#include "zam/zam.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Each instance names the same abstraction, and that abstraction names the same sample file, so
// raising this number lengthens the walk but leaves the expected list at 2 names.
constexpr int kInstances = 100;

struct Tree {
    std::string folder;
    t_object *owner = nullptr;
    // The order matters: the abstraction's file is written and its folder made the default path
    // before the boxes are made, because "abs:benchabs" names the file without a folder.
    Tree() {
        zam_startup();
        standin::make_classes();
        char tmpl[] = "/tmp/zamdeps-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so tmpl has to be a writable array and not
        // a pointer to a literal.
        if (!mkdtemp(tmpl)) return;
        char *real = realpath(tmpl, nullptr);
        folder = real ? real : tmpl;
        free(real);
        const std::string text = standin::patcher_json({"usage:sample.aif"});
        int fd = open((folder + "/benchabs.zampat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) folder.clear();
            close(fd);
        }
        short path = 0;
        char name[PATH_CHAR_MAX];
        if (path_frompathname(("Boot:" + folder).c_str(), &path, name) == 0) path_setdefault(path, 0);
        auto *p = static_cast<standin::Patcher *>(standin::patcher_new(nullptr, 0, nullptr));
        standin::make_boxes(p, std::vector<std::string>(kInstances, "abs:benchabs"));
        owner = &p->ob;
    }
    // The file goes before the folder, since rmdir removes only an empty directory.
    ~Tree() {
        if (owner) object_free(owner);
        unlink((folder + "/benchabs.zampat").c_str());
        rmdir(folder.c_str());
    }
};

// Built on the first call and shared by the three benchmarks; each calls it ahead of its loop, so
// building the tree is never timed.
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
    // This cast back is valid only while ob is the first member of standin::Patcher.
    auto *owner = reinterpret_cast<standin::Patcher *>(t.owner);
    for (auto _ : state) {
        // A new set in each iteration puts its allocations and its release into the time.
        std::unordered_set<std::string> names;
        for (t_object *b : *owner->boxes) {
            auto *sub = reinterpret_cast<standin::Patcher *>(reinterpret_cast<standin::Abs *>(b)->patcher);
            names.insert(sub->filename->s_name);
            // The cast holds because the abstraction was written with a single "usage:" box and
            // nothing else; another kind of box in patcher_json would break it.
            for (t_object *inner : *sub->boxes) names.insert(reinterpret_cast<standin::Usage *>(inner)->file->s_name);
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ReferenceWalkIntoUnorderedSet);

} // namespace

BENCHMARK_MAIN();
