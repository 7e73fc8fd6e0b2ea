// A device driven from two threads at once, as a host drives it: a host
// thread sends automation values and ticks while the main thread numbers
// the parameters again and swaps the new numbering in.  Ticks hold each
// parameter's region, and a swapped-out numbering is freed only once no
// host call is inside it (the thread checker and the address checker watch
// both).
#include "param_life_support.h"

#include <atomic>
#include <thread>

using namespace lifetest;

namespace {

template <class F> F fn(void *h, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(object_getmethod(h, S(name))));
}
using SetValue = t_zam_err (*)(t_param_hub *, t_atom_long, double, double, double, double);
using Tick = t_zam_err (*)(t_param_hub *);
using Count = t_zam_err (*)(t_param_hub *, t_atom_long *);
using Name = t_zam_err (*)(t_param_hub *, t_atom_long, char **);

using ParamThreads = WithPatcher;

TEST_F(ParamThreads, HostThreadTicksWhileTheMainThreadSwaps) {
    for (int i = 0; i < 8; ++i) {
        LifeBox *b = make_box(("p" + std::to_string(i)).c_str());
        object_attr_setfloat(param_of(b), S("parameter_speedlim"), 0);
        object_attr_setfloat(param_of(b), S("parameter_mmax"), 1000);
    }
    load();
    t_param_hub *h = hub_of(patcher);
    ASSERT_NE(h, nullptr);
    object_method(h, S("gather"), 0);
    object_method(h, S("swap"));
    fn<t_zam_err (*)(t_param_hub *, double)>(h, "setsr")(h, 1000);
    const SetValue set = fn<SetValue>(h, "setautomationvalue");
    const Tick tick = fn<Tick>(h, "tick");
    const Name name = fn<Name>(h, "getparamname");
    std::atomic<bool> stop{false};
    std::atomic<long> named{0}, rounds{0};
    std::thread host([&] {
        for (int round = 0; !stop.load(); ++round) {
            for (t_atom_long i = 0; i < 8; ++i) set(h, i, round % 1000, 0, 50, 0);
            tick(h);
            char *n = nullptr;
            if (name(h, round % 8, &n) == 0 && n) named.fetch_add(1);
            rounds.fetch_add(1);
        }
    });
    // The swaps run while the host thread is busy: they begin once it has
    // made its first round and go on until it has made many more (a loaded
    // machine may start the thread late or leave it waiting), not merely
    // for a number of swaps that could all end before it ran at all.
    while (rounds.load() == 0) std::this_thread::yield();
    const long first = rounds.load();
    for (int i = 0; i < 200 || rounds.load() < first + 200; ++i) {
        param_hub_gather(h, 0);
        param_hub_swap_data(h);
        for (int k = 0; k < 3; ++k) sched_dequeue();
    }
    stop.store(true);
    host.join();
    for (int k = 0; k < 20; ++k) sched_dequeue();
    EXPECT_GT(named.load(), 0);
    EXPECT_EQ(h->readers.load(), 0);
    EXPECT_EQ(h->retired.load(), nullptr);
    t_atom_long count = 0;
    fn<Count>(h, "getparamcount")(h, &count);
    EXPECT_EQ(count, 8);
}

} // namespace
