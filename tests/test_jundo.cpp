// The undo history: execution order of groups, the undo and redo runs
// that collect the inverse of what they do, serial numbers, the depth
// limit and the dictionary form.
#include "zam_test_support.h"

#include "zam/zam.h"

#include <string>
#include <vector>

namespace {

// An owner that behaves like a controller: "set" v records v and pushes a
// transaction restoring the previous value to the current context.
struct Owner {
    // The object header has to stay the first member, because an Owner is handed to the object
    // calls as if it were a t_object.
    t_object ob;
    t_jundo *history;
    t_atom_long value;
    // While false, owner_set changes the value without pushing an inverse.
    bool record;
    // A pointer to the fixture's vector, since object_alloc runs no C++ constructor for a vector
    // held here.
    std::vector<std::string> *log;
};
// Registered by the first SetUp that runs and reused after that, as the class outlives a single
// test.
t_class *s_owner_class = nullptr;

// Wraps one "set" command in a named group and pushes it to whichever context is current. Asking
// for the context, instead of naming the undo stack, lets the same function serve an edit and an
// undo run: what it pushes while jundo_undo works ends up in the redo entry. The command names no
// receiver, so it runs on the history's owner.
void push_set(Owner *x, const char *name, t_atom_long restore) {
    t_atom a;
    atom_setlong(&a, restore);
    t_jundo_commandgroup *g = jundo_commandgroup_new(name);
    jundo_commandgroup_push(g, reinterpret_cast<t_object *>(jundo_command_new(nullptr, gensym("set"), 1, &a)));
    jundo_pushcommand(x->history, jundo_getcurrentcontext(x->history), reinterpret_cast<t_object *>(g));
}

// A missing argument counts as 0. The old value is read before the assignment because the inverse
// has to restore it: with value 10, "set 20" pushes "set 10".
void *owner_set(Owner *x, t_symbol *, long argc, t_atom *argv) {
    const t_atom_long v = argc ? atom_getlong(argv) : 0;
    x->log->push_back("set " + std::to_string(v));
    const t_atom_long old = x->value;
    x->value = v;
    if (x->record) push_set(x, "Set", old);
    return nullptr;
}

void *owner_note(Owner *x, t_symbol *s, long argc, t_atom *argv) {
    x->log->push_back(std::string("note ") + (argc ? atom_getsym(argv)->s_name : ""));
    return nullptr;
}

class Jundo : public ::testing::Test {
protected:
    // The order matters: the undo classes first, then the owner with its log, then the history
    // made for that owner. h and owner->history are the same pointer; push_set goes through the
    // latter.
    void SetUp() override {
        jundo_initclass();
        if (!s_owner_class) {
            s_owner_class = class_new("jundo_test_owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
            class_addmethod(s_owner_class, as_method(owner_set), "set", A_GIMME, 0);
            class_addmethod(s_owner_class, as_method(owner_note), "note", A_GIMME, 0);
            class_register(gensym("nobox"), s_owner_class);
        }
        owner = static_cast<Owner *>(object_alloc(s_owner_class));
        owner->log = &log;
        owner->record = true;
        owner->history = h = jundo_new(&owner->ob);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        // The history goes while the object it was made for still exists.
        jundo_free(h);
        object_free(owner);
    }
    // An edit made by the user: the value changes and its inverse is pushed.
    void edit(t_atom_long v) {
        t_atom a;
        atom_setlong(&a, v);
        // With recording off, owner_set pushes nothing; the push below does it instead. Clearing
        // the log leaves just the messages that a later undo or redo sends.
        owner->record = false;
        owner_set(owner, gensym("set"), 1, &a);
        owner->record = true;
        log.clear();
        // The inverse comes from the edit before this one: after edit(10), edit(20) pushes "set
        // 10".
        const t_atom_long old = last;
        last = v;
        push_set(owner, "Set", old);
    }
    // A "note" command without a receiver. The group it is put into takes it over and frees it.
    t_object *note(const char *text) {
        t_atom a;
        atom_setsym(&a, gensym(text));
        return reinterpret_cast<t_object *>(jundo_command_new(nullptr, gensym("note"), 1, &a));
    }
    Owner *owner = nullptr;
    t_jundo *h = nullptr;
    // The value given to the latest edit, 0 before the first. Undo and redo change owner->value
    // but leave this alone.
    t_atom_long last = 0;
    std::vector<std::string> log;
};

// Writes d as JSON and drops the white space, so that expected strings do not depend on the
// writer's layout. Spaces inside names and values go too, so expected text must be written without
// them.
std::string json(t_object *d) {
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    char **out = nullptr;
    jsonwriter_getoutput(w, &out);
    // Copied out before the writer is freed.
    std::string s = out && *out ? *out : "";
    jsonwriter_free(w);
    std::string flat;
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') flat += c;
    return flat;
}

} // namespace

TEST_F(Jundo, GroupsExecuteNewestFirstAtEveryLevelAndSkipWhatTheyInsert) {
    t_jundo_commandgroup *g = jundo_commandgroup_new("outer");
    t_jundo_commandgroup *inner = jundo_commandgroup_new("inner");
    // Append adds at the old end and push at the new one. The outer group thus runs c, inner, a,
    // while inner, filled by appending, runs i1 before i2.
    jundo_commandgroup_append(inner, note("i1"));
    jundo_commandgroup_append(inner, note("i2"));
    jundo_commandgroup_push(g, note("a"));
    jundo_commandgroup_push(g, reinterpret_cast<t_object *>(inner));
    jundo_commandgroup_push(g, note("c"));
    // A nested group counts as one item, however many commands it holds.
    EXPECT_EQ(jundo_commandgroup_getsize(g), 3);
    jundo_commandgroup_execute(g, &owner->ob);
    EXPECT_EQ(log, (std::vector<std::string>{"note c", "note i1", "note i2", "note a"}));

    // funall walks nested groups in place and stops at the first yes.
    struct Count {
        static t_atom_long fn(t_jundo_command *c, int *n) { return ++*n == 3; }
    };
    // The groups hold four commands in all, so a count of 3 shows that the walk stopped early.
    int n = 0;
    EXPECT_EQ(jundo_commandgroup_funall_break(g, as_method(Count::fn), &n), 1);
    EXPECT_EQ(n, 3);

    // The oldest item's arguments when its message matches.
    t_atom_long ac = -1;
    t_atom *av = nullptr;
    EXPECT_EQ(jundo_commandgroup_getargsiftopmatches(g, gensym("note"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym("a"));
    // The -1 is a marker: a message that does not match still returns 0, and what tells the caller
    // is that the count was left alone. An empty group is the case that returns -1.
    ac = -1;
    EXPECT_EQ(jundo_commandgroup_getargsiftopmatches(g, gensym("other"), &ac, &av), 0);
    EXPECT_EQ(ac, -1);
    t_jundo_commandgroup *empty = jundo_commandgroup_new(nullptr);
    EXPECT_EQ(jundo_commandgroup_getargsiftopmatches(empty, gensym("note"), &ac, &av), -1);
    t_object *item = nullptr;
    EXPECT_EQ(jundo_commandgroup_pop(empty, &item), -1);
    EXPECT_EQ(item, nullptr);
    jundo_commandgroup_free(empty);
    // Frees inner and the notes with it, as the groups own what was put into them.
    jundo_commandgroup_free(g);
}

TEST_F(Jundo, UndoAndRedoMoveGroupsAndKeepTheirSerialNumbers) {
    // An empty stack answers 0, so real serial numbers start at 1.
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 0);
    EXPECT_EQ(jundo_undo(h), -1);
    EXPECT_EQ(jundo_redo(h), -1);
    edit(10);
    edit(20);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 2);
    EXPECT_STREQ(jundo_topname(h, JUNDO_CONTEXT_UNDO), "Set");

    // Runs the second edit's inverse, "set 10". While it runs, owner_set pushes "set 20", which
    // becomes the redo entry under the same serial number 2.
    ASSERT_EQ(jundo_undo(h), 0);
    EXPECT_EQ(owner->value, 10);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 1);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_REDO), 2);
    EXPECT_EQ(jundo_canredo(h), 1);
    // The redo entry holds what the undo recorded: setting 20 again.
    auto *redo = reinterpret_cast<t_jundo_commandgroup *>(jundo_topcommand(h, JUNDO_CONTEXT_REDO));
    EXPECT_EQ(jundo_commandgroup_getsize(redo), 1);

    ASSERT_EQ(jundo_redo(h), 0);
    EXPECT_EQ(owner->value, 20);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 2);
    EXPECT_EQ(jundo_canredo(h), 0);
    EXPECT_EQ(jundo_insideundo(h), 0);
    EXPECT_EQ(jundo_insideredo(h), 0);
    EXPECT_EQ(jundo_getcurrentcontext(h), JUNDO_CONTEXT_UNDO);

    // Undo twice, redo once, then a new edit: the redo stack empties and
    // the edit gets the next new serial number.
    jundo_undo(h);
    // Both edits are now undone, with number 1 on top of the redo stack and 2 beneath it. One redo
    // brings back 10 and leaves 2 there, for the new edit to discard.
    jundo_undo(h);
    EXPECT_EQ(owner->value, 0);
    jundo_redo(h);
    EXPECT_EQ(owner->value, 10);
    EXPECT_EQ(jundo_canredo(h), 1);
    edit(30);
    EXPECT_EQ(jundo_canredo(h), 0);
    // The discarded number 2 is not used again.
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 3);
}

TEST_F(Jundo, AnUndoThatRecordsNothingStillMovesAnEmptyGroup) {
    edit(5);
    // The undo now runs "set 0" without getting an inverse back. The entry must still cross over
    // with its name and number, or the two stacks would lose step.
    owner->record = false;
    ASSERT_EQ(jundo_undo(h), 0);
    auto *redo = reinterpret_cast<t_jundo_commandgroup *>(jundo_topcommand(h, JUNDO_CONTEXT_REDO));
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(jundo_commandgroup_getsize(redo), 0);
    EXPECT_STREQ(jundo_commandgroup_getname(redo), "Set");
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_REDO), 1);
}

TEST_F(Jundo, BadContextsChangeNothing) {
    // The two contexts are undo and redo; 2 is neither.
    const auto bad = static_cast<t_jundo_context>(2);
    t_object *item = nullptr;
    t_object *g = reinterpret_cast<t_object *>(jundo_commandgroup_new("g"));
    EXPECT_EQ(jundo_pushcommand(h, bad, g), -1);
    EXPECT_EQ(jundo_popcommand(h, bad, &item), -1);
    EXPECT_EQ(jundo_getundostack(h, bad), nullptr);
    EXPECT_EQ(jundo_topcommand(h, bad), nullptr);
    EXPECT_EQ(jundo_canundo(h), 0);
    EXPECT_EQ(jundo_canundo(nullptr), 0);
    // The refused push did not take the group over, so the test still has to free it.
    object_free(g);
}

TEST_F(Jundo, TheDepthLimitDropsTheOldestAndKeepsTheSerialRules) {
    jundo_setlimit(h, 3);
    // The five edits get numbers 1 to 5, and entries 3, 4 and 5 stay. Their inverses restore 20,
    // 30 and 40, so three undos end at 20 and a fourth finds nothing.
    for (int i = 1; i <= 5; i++) edit(i * 10);
    auto *undo = jundo_getundostack(h, JUNDO_CONTEXT_UNDO);
    EXPECT_EQ(jundo_commandgroup_getsize(undo), 3);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 5);
    for (int i = 0; i < 3; i++) ASSERT_EQ(jundo_undo(h), 0);
    EXPECT_EQ(jundo_undo(h), -1);
    EXPECT_EQ(owner->value, 20);
    EXPECT_EQ(jundo_commandgroup_getsize(jundo_getundostack(h, JUNDO_CONTEXT_REDO)), 3);
    for (int i = 0; i < 3; i++) ASSERT_EQ(jundo_redo(h), 0);
    EXPECT_EQ(owner->value, 50);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 5);
    // Lowering the limit trims at once.
    jundo_setlimit(h, 1);
    EXPECT_EQ(jundo_commandgroup_getsize(undo), 1);
    EXPECT_EQ(jundo_topserialnumber(h, JUNDO_CONTEXT_UNDO), 5);
    // A limit of 0 means no limit: the one entry left plus four edits makes 5.
    jundo_setlimit(h, 0);
    for (int i = 0; i < 4; i++) edit(i);
    EXPECT_EQ(jundo_commandgroup_getsize(undo), 5);
}

TEST_F(Jundo, DictionaryFormOfEmptyAndFilledHistories) {
    t_object *d = dictionary_new();
    ASSERT_EQ(jundo_appendtodictionary(h, d), 0);
    // Both stacks are written even when empty, each in the form of a command group.
    EXPECT_EQ(json(d), "{\"undo\":{\"undostack\":{\"commandgroup\":{\"name\":\"undostack\"},\"commands\":[]},"
                       "\"redostack\":{\"commandgroup\":{\"name\":\"redostack\"},\"commands\":[]}}}");
    object_free(d);

    edit(7);
    t_jundo_commandgroup *g = jundo_commandgroup_new("Pair");
    t_jundo_commandgroup *inner = jundo_commandgroup_new("Inner");
    jundo_commandgroup_push(inner, note("x"));
    jundo_commandgroup_push(g, reinterpret_cast<t_object *>(inner));
    t_jundo_command *named = jundo_command_new("label", gensym("note"), 0, nullptr);
    // Pushed after inner, so it is written first: the dictionary lists items newest first at each
    // level. The same rule puts "Pair" ahead of the older "Set".
    jundo_commandgroup_push(g, reinterpret_cast<t_object *>(named));
    jundo_pushcommand(h, JUNDO_CONTEXT_UNDO, reinterpret_cast<t_object *>(g));
    d = dictionary_new();
    ASSERT_EQ(jundo_appendtodictionary(h, d), 0);
    EXPECT_EQ(json(d),
              "{\"undo\":{\"undostack\":{\"commandgroup\":{\"name\":\"undostack\"},\"commands\":["
              "{\"commandgroup\":{\"name\":\"Pair\"},\"commands\":["
              "{\"command\":{\"name\":\"label\",\"message\":\"note\",\"argv\":[]}},"
              "{\"commandgroup\":{\"name\":\"Inner\"},\"commands\":["
              "{\"command\":{\"name\":\"\",\"message\":\"note\",\"argv\":[\"x\"]}}]}]},"
              "{\"commandgroup\":{\"name\":\"Set\"},\"commands\":["
              "{\"command\":{\"name\":\"\",\"message\":\"set\",\"argv\":[0]}}]}]},"
              "\"redostack\":{\"commandgroup\":{\"name\":\"redostack\"},\"commands\":[]}}}");
    object_free(d);
    EXPECT_EQ(jundo_appendtodictionary(nullptr, d), -1);
}

TEST_F(Jundo, CommandsOwnTheObjectsInTheirArguments) {
    t_atom a[2];
    // The command takes over this dictionary, so the test does not free it.
    atom_setobj(a, dictionary_new());
    atom_setlong(a + 1, 3);
    t_jundo_command *c = jundo_command_new("n", gensym("note"), 2, a);
    ASSERT_NE(c, nullptr);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(jundo_command_getargs(c, &ac, &av), 0);
    EXPECT_EQ(ac, 2);
    // The atoms were copied into the command's own array, so the caller's array may go out of
    // scope.
    EXPECT_NE(av, a);
    EXPECT_EQ(jundo_command_getargs(c, nullptr, &av), -1);
    jundo_command_setname(c, "renamed");
    EXPECT_STREQ(jundo_command_getname(c), "renamed");
    jundo_command_setname(c, nullptr);
    EXPECT_EQ(jundo_command_getname(c), nullptr);
    // The dictionary form holds copies: it survives the command.
    t_object *d = dictionary_new();
    object_method(c, gensym("appendtodictionary"), d);
    jundo_command_free(c); // frees the dictionary argument (the leak checker sees it)
    // Read after the command and its dictionary argument are gone, so the "{}" has to come from a
    // copy.
    EXPECT_NE(json(d).find("\"argv\":[{},3]"), std::string::npos) << json(d);
    object_free(d);
}
