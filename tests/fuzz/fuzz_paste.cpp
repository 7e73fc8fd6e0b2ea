// Pasting any clipboard text into a patcher that already holds boxes
// ("arrangetestbox": two inlets, two outlets) and cords with the ids a
// pasted patcher is likely to use ("obj-1" ...): the
// paste either records one undo entry or none; undo gives back exactly the
// patcher from before, redo exactly the pasted one, and at every step every
// box has its own id that finds it, every scripting name finds its box and
// every cord joins two boxes of the patcher.
#include "fuzz_support.h"

#include "tests/arrange_test_support.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>
#include <cmath>

namespace {

using arrangetest::S;

using zam_jpatcher::items_of;

[[noreturn]] void fail(const char *step, const std::string &what) {
    std::fprintf(stderr, "after %s: %s\n", step, what.c_str());
    std::abort();
}

// Checks that the patcher is whole and answers what it holds: the boxes in
// stacking order with class and place, then the cords by their ends.
std::string check(t_object *p, const char *step) {
    const std::vector<t_object *> boxes = items_of(jpatcher_getboxlist(p));
    if (static_cast<t_atom_long>(boxes.size()) != jpatcher_getboxcount(p)) fail(step, "box count differs from the list");
    std::string state;
    std::vector<t_symbol *> ids;
    for (t_object *box : boxes) {
        auto *b = reinterpret_cast<t_jbox *>(box);
        if (b->b_patcher != p) fail(step, "a box does not name its patcher");
        if (!b->b_id || !b->b_id->s_name[0]) fail(step, "a box has no id");
        if (jpatcher_getboxfromid(p, b->b_id) != box) fail(step, std::string("the id ") + b->b_id->s_name + " finds another box");
        ids.push_back(b->b_id);
        if (b->b_varname && b->b_varname->s_name[0] && jpatcher_getnamedbox(p, b->b_varname) != box)
            fail(step, std::string("the name ") + b->b_varname->s_name + " finds another box");
        char place[128];
        std::snprintf(place, sizeof place, " %g %g %g %g", b->b_patching_rect.x, b->b_patching_rect.y,
                      b->b_patching_rect.width, b->b_patching_rect.height);
        state += std::string(b->b_id->s_name) + " " + object_classname(box)->s_name + place + "\n";
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) fail(step, "two boxes share an id");
    std::vector<std::string> cords;
    for (t_object *line : items_of(jpatcher_getlinelist(p))) {
        t_object *b1 = jpatchline_get_box1(line), *b2 = jpatchline_get_box2(line);
        if (std::find(boxes.begin(), boxes.end(), b1) == boxes.end() ||
            std::find(boxes.begin(), boxes.end(), b2) == boxes.end())
            fail(step, "a cord joins a box that is not in the patcher");
        cords.push_back(std::string(jbox_get_id(b1)->s_name) + ":" + std::to_string(jpatchline_get_outletnum(line)) + ">" +
                        jbox_get_id(b2)->s_name + ":" + std::to_string(jpatchline_get_inletnum(line)));
    }
    std::sort(cords.begin(), cords.end());
    for (const std::string &c : cords) state += c + "\n";
    return state;
}

t_atom_long depth(t_object *c, t_jundo_context which) {
    return jundo_commandgroup_getsize(jundo_getundostack(jpatchercontroller_gethistory(c), which));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    clipboard_setsystem(0);
    clipboard_settext(std::string(reinterpret_cast<const char *>(data), size).c_str());

    t_object *p = jpatcher_newdefault();
    if (!p) std::abort();
    t_object *c = jpatcher_get_controller(p);
    if (!c) std::abort();
    using arrangetest::makebox;
    t_object *b1 = makebox(p, "obj-1", {10, 10, 60, 20}), *b2 = makebox(p, "obj-2", {10, 60, 60, 20});
    t_object *b3 = makebox(p, "obj-3", {90, 60, 60, 20});
    if (!b1 || !b2 || !b3 || !makebox(p, "obj-5", {200, 200, 60, 20})) std::abort();
    jpatcher_connectobj(p, b1, 0, b2, 0, 1, 0, 0);
    jpatcher_connectobj(p, b1, 1, b3, 1, 1, 0, 0);
    jpatcher_connectobj(p, b2, 0, b3, 0, 1, 0, 0);
    const std::string before = check(p, "making the patcher");

    jpatchercontroller_paste(c);
    const std::string pasted = check(p, "paste");
    const t_atom_long entries = depth(c, JUNDO_CONTEXT_UNDO);
    if (entries > 1) fail("paste", "more than one undo entry");
    if (entries == 0 && pasted != before) fail("paste", "the patcher changed without an undo entry");
    if (before.find("obj-1 arrangetestbox 10 10 60 20\n") == std::string::npos ||
        pasted.find("obj-1 arrangetestbox 10 10 60 20\n") == std::string::npos)
        fail("paste", "a box that was there before moved or lost its id");

    if (entries == 1) {
        jpatchercontroller_undo(c);
        const std::string undone = check(p, "undo");
        if (undone != before) fail("undo", "not the patcher from before:\n" + before + "but:\n" + undone);
        jpatchercontroller_redo(c);
        const std::string redone = check(p, "redo");
        if (redone != pasted) fail("redo", "not the pasted patcher:\n" + pasted + "but:\n" + redone);
        jpatchercontroller_undo(c);
        if (check(p, "a second undo") != before) fail("a second undo", "not the patcher from before");
    } else {
        // Nothing to undo: undo changes nothing.
        jpatchercontroller_undo(c);
        if (check(p, "undo of nothing") != before) fail("undo of nothing", "the patcher changed");
    }
    object_free(p);
    loadbang_clearqueue();
    clipboard_settext("");
    fuzz::quiet();
    return 0;
}
