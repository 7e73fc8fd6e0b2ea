// Merging an edited reference page into a generated one: writers' names,
// digests and descriptions by path, attribute labels over edited digests,
// messages the class no longer answers, the "list" message, whole
// sections, where an edited argument list goes in a page without one, and
// the page name of the root.
#include "refgen_test_support.h"
#include "refgen_pages.h"

using namespace rgtest;

namespace {

// Checks object_refpage_merge(), which works on two parsed trees and leaves its result in the
// first, so the tests read the generated side after the call. Most tests start from Merged, which
// parses this page and kEdited anew and merges them in its constructor; the others parse small
// pages of their own to pin down one rule. The finder test registers a category for the class name
// in kEdited and does not undo it, so it stands after the test that counts two metadata entries.
// The last test looks below the merge, at the list of path records made from a tree.
const char *const kGenerated = rgpages::generated_page();

// What is left out matters as much as what is written. There is no inlet 1, no outlet list and no
// description for "set", so those places must keep their generated content. "gone" must disappear
// from the result, while "list" must survive.
const char *kEdited = R"(<?xml version="1.0" encoding="utf-8"?>
<v19object name="rg_merged" title="The Merged One" private="1">
  <digest>Does merged things</digest>
  <description>Longer <o>rg_merged</o> text</description>
  <metadatalist><metadata name="author">A Writer</metadata><metadata name="tag">Edited</metadata></metadatalist>
  <inletlist><inlet id="0" name="left"><digest>Left in</digest><description>Left desc</description></inlet></inletlist>
  <objarglist><objarg id="0" name="count" type="int" optional="1"><digest>How many</digest><description>d</description></objarg></objarglist>
  <methodlist>
    <method name="bang"><digest>Do it</digest><description>Bang desc</description></method>
    <method name="set"><arglist><arg id="0" name="word" type="symbol" optional="0"/><arg id="1" name="n" type="int" optional="1"/></arglist><digest>Set it</digest></method>
    <method name="gone"><arglist><arg id="0" name="x" type="int" optional="0"/></arglist><digest>No longer</digest></method>
    <method name="list"><arglist><arg id="0" name="values" type="list" optional="0"/></arglist><digest>A list</digest></method>
  </methodlist>
  <attributelist>
    <attribute name="gain"><digest>Edited gain</digest><description>Gain desc</description></attribute>
    <attribute name="mode"><digest>Edited mode</digest><description>Mode desc</description></attribute>
    <attribute_rgb_legacy name="brgb"><description><m>brgb</m> is the <i>old</i> alias of <at>bgcolor</at>.</description></attribute_rgb_legacy>
  </attributelist>
  <examplelist><example caption="Ex" img="rg.png"/></examplelist>
  <seealsolist><seealso name="other">other</seealso></seealsolist>
  <misc name="Output"><entry name="x"><description>misc text</description></entry></misc>
</v19object>
)";

// Each test that makes one gets its own pair of trees, so changes made by one merge cannot reach
// another test. The members are built in declaration order, so both pages are parsed before the
// constructor body merges them.
struct Merged {
    Doc fresh{kGenerated};
    Doc edited{kEdited};
    // Starts at a value that is neither 0, the result of a merge, nor -1, the result of a refusal.
    t_atom_long result = -2;
    Merged() {
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and cannot be used in a constructor. A page that fails to parse is reported here and the
        // merge is still called.
        EXPECT_NE(fresh.d, nullptr);
        EXPECT_NE(edited.d, nullptr);
        result = object_refpage_merge(fresh.d, edited.d);
    }
    // The accessors look into the generated tree, which holds the merged page; the edited tree is
    // only a source.
    t_xmltree_node *r() const { return fresh.root(); }
    t_xmltree_node *method(const char *name) const { return child(child(r(), "methodlist"), "method", "name", name); }
    t_xmltree_node *attribute(const char *tag, const char *name) const {
        return child(child(r(), "attributelist"), tag, "name", name);
    }
};

// Keeps the order of the arg elements, so comparing the result checks their sequence as well as
// their presence.
std::vector<std::string> arg_names(t_xmltree_node *method) {
    std::vector<std::string> out;
    for (t_xmltree_node *a : children(child(method, "arglist"), "arg")) out.push_back(attr(a, "name"));
    return out;
}

TEST(RefgenMerge, KeepsTheWritersTextsAndNames) {
    Merged m;
    ASSERT_EQ(m.result, 0);
    t_xmltree_node *r = m.r();
    EXPECT_EQ(attr(r, "title"), "The Merged One");
    EXPECT_EQ(attr(r, "private"), "1");
    EXPECT_EQ(text(child(r, "digest")), "Does merged things");
    // Looking up the o element shows that markup inside a description comes over as elements and
    // is not flattened to plain text.
    EXPECT_EQ(text(child(child(r, "description"), "o")), "rg_merged");
    t_xmltree_node *in0 = child(child(r, "inletlist"), "inlet", "id", "0");
    EXPECT_EQ(attr(in0, "name"), "left");
    EXPECT_EQ(text(child(in0, "digest")), "Left in");
    EXPECT_EQ(text(child(in0, "description")), "Left desc");
    // An inlet that the edited page lacks keeps what was generated.
    t_xmltree_node *in1 = child(child(r, "inletlist"), "inlet", "id", "1");
    EXPECT_EQ(attr(in1, "name"), "INLET_NAME");
    EXPECT_EQ(text(child(in1, "digest")), "generated 1");
    // The edited page has no outlet list, and the missing section does not remove the generated
    // one.
    EXPECT_EQ(text(child(child(child(r, "outletlist"), "outlet"), "digest")), "out");
    EXPECT_EQ(text(child(m.method("bang"), "digest")), "Do it");
    EXPECT_EQ(text(child(m.method("set"), "digest")), "Set it");
    EXPECT_EQ(text(child(m.method("set"), "description")), "TEXT_HERE") << "nothing edited, nothing replaced";
}

// Precedence is settled for each text, not for the attribute as a whole: "gain" keeps its
// generated digest "Gain" over "Edited gain" and still takes the edited description, while "mode"
// takes the edited digest.
TEST(RefgenMerge, AnAttributesLabelStandsOverTheEditedDigest) {
    Merged m;
    EXPECT_EQ(text(child(m.attribute("attribute", "gain"), "digest")), "Gain");
    EXPECT_EQ(text(child(m.attribute("attribute", "gain"), "description")), "Gain desc");
    EXPECT_EQ(text(child(m.attribute("attribute", "mode"), "digest")), "Edited mode");
    // A generated description holding elements is replaced whole.
    t_xmltree_node *d = child(m.attribute("attribute_rgb_legacy", "brgb"), "description");
    EXPECT_EQ(tags(d), (std::vector<std::string>{"m", "i", "at"}));
    EXPECT_EQ(text(child(d, "i")), "old");
    // Exactly one description must remain. Adding the edited one beside the generated one would
    // pass the checks above but give 2 here.
    EXPECT_EQ(children(m.attribute("attribute_rgb_legacy", "brgb"), "description").size(), 1u);
}

TEST(RefgenMerge, MessagesFollowTheClassButListIsCarriedOver) {
    Merged m;
    std::vector<std::string> names;
    for (t_xmltree_node *e : children(child(m.r(), "methodlist"), "method")) names.push_back(attr(e, "name"));
    // The edited page has bang, set, gone and list. "gone" is dropped, and "list" stands last with
    // the digest and argument of the edited page.
    EXPECT_EQ(names, (std::vector<std::string>{"bang", "set", "list"}));
    EXPECT_EQ(text(child(m.method("list"), "digest")), "A list");
    EXPECT_EQ(arg_names(m.method("list")), (std::vector<std::string>{"values"}));
    // The edited argument list replaces the generated one.
    EXPECT_EQ(arg_names(m.method("set")), (std::vector<std::string>{"word", "n"}));
    // A second arglist beside the first would escape arg_names(), which looks into one only, so
    // the lists themselves are counted.
    EXPECT_EQ(children(m.method("set"), "arglist").size(), 1u);
    // The generated page without a method list gets no "list".
    Doc fresh(R"(<v19object name="rg_merged"><digest>TEXT_HERE</digest></v19object>)");
    // Parsed again instead of using m.edited, so the check does not depend on what the first merge
    // did to that tree.
    Doc edited(kEdited);
    ASSERT_EQ(object_refpage_merge(fresh.d, edited.d), 0);
    EXPECT_EQ(child(fresh.root(), "methodlist"), nullptr);
    // The missing method list only costs the page its "list" entry; the rest of the merge still
    // takes place.
    EXPECT_EQ(text(child(fresh.root(), "digest")), "Does merged things");
}

TEST(RefgenMerge, CarriesWholeSectionsOver) {
    Merged m;
    t_xmltree_node *r = m.r();
    auto meta = children(child(r, "metadatalist"), "metadata");
    ASSERT_EQ(meta.size(), 2u);
    EXPECT_EQ(text(meta[0]), "A Writer");
    EXPECT_EQ(text(meta[1]), "Edited");
    t_xmltree_node *objarg = child(child(r, "objarglist"), "objarg");
    EXPECT_EQ(attr(objarg, "name"), "count");
    EXPECT_EQ(attr(objarg, "optional"), "1");
    EXPECT_EQ(attr(child(child(r, "examplelist"), "example"), "img"), "rg.png");
    EXPECT_EQ(attr(child(child(r, "seealsolist"), "seealso"), "name"), "other");
    t_xmltree_node *misc = child(r, "misc", "name", "Output");
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ(text(child(child(misc, "entry"), "description")), "misc text");
    EXPECT_EQ(tags(r).back(), "misc");
    // The merged page writes, and reads back the same.
    const std::string once = xml(m.fresh.d);
    Doc again(once);
    ASSERT_NE(again.d, nullptr) << once;
    // Compares two written forms, not the source text of kEdited, so differences in layout between
    // that text and the writer's output play no part.
    EXPECT_EQ(xml(again.d), once);
}

TEST(RefgenMerge, FinderCategoriesReturnToAnEditedMetadataList) {
    // Files the class under "Routing" by the name that the root of the edited page carries.
    finder_symaddclass(nullptr, gensym("Routing"), gensym("rg_merged"), nullptr);
    Merged m;
    std::vector<std::string> texts;
    for (t_xmltree_node *e : children(child(m.r(), "metadatalist"), "metadata")) texts.push_back(text(e));
    // The edited list brings two entries and the category is added behind them, so a writer's list
    // without categories does not lose them.
    EXPECT_EQ(texts, (std::vector<std::string>{"A Writer", "Edited", "Routing"}));
    // Merging the same edits again adds no second tag.
    Doc edited(kEdited);
    // The merged tree now serves as the generated side. The count must stay at 2 + 1 = 3; a
    // category added without looking for an existing one would make it 4.
    ASSERT_EQ(object_refpage_merge(m.fresh.d, edited.d), 0);
    EXPECT_EQ(children(child(m.r(), "metadatalist"), "metadata").size(), 3u);
}

// Where an edited argument list goes in a generated page that has none: no
// other section is lost.
TEST(RefgenMerge, AnEditedArgumentListJoinsAPageWithoutOne) {
    const char *objargs = R"(<objarglist><objarg id="0" name="count"/></objarglist>)";
    // The list goes behind the metadata, inlet and outlet lists, as far as they exist, and ahead
    // of mop and methodlist. With all of them it lands between outletlist and mop; without outlets
    // it follows inletlist; with only methodlist and attributelist it comes first; in an empty
    // page it is the only section.
    const struct {
        const char *sections;
        std::vector<std::string> expected;
    } cases[] = {
        {"<metadatalist/><inletlist/><outletlist/><mop/><methodlist/>",
         {"metadatalist", "inletlist", "outletlist", "objarglist", "mop", "methodlist"}},
        {"<metadatalist/><inletlist/><methodlist/>", {"metadatalist", "inletlist", "objarglist", "methodlist"}},
        {"<methodlist/><attributelist/>", {"objarglist", "methodlist", "attributelist"}},
        {"", {"objarglist"}},
    };
    for (const auto &c : cases) {
        Doc fresh(std::string("<v19object name=\"rg_wrapped\">") + c.sections + "</v19object>");
        Doc edited(std::string("<v19object name=\"rg_wrapped\">") + objargs + "</v19object>");
        ASSERT_NE(fresh.d, nullptr);
        ASSERT_EQ(object_refpage_merge(fresh.d, edited.d), 0);
        // Comparing the whole sequence of tags catches a section that was lost or moved as well as
        // a misplaced argument list.
        EXPECT_EQ(tags(fresh.root()), c.expected) << c.sections;
        EXPECT_EQ(attr(child(child(fresh.root(), "objarglist"), "objarg"), "name"), "count");
    }
}

// The roots differ in name, yet the digest still finds its place: a root named "jpatcher" is
// recorded under "/patcher", as the test of the records shows. The merged root takes the edited
// page's name.
TEST(RefgenMerge, AnEditedPageMayNameTheObjectByItsOtherName) {
    Doc fresh(R"(<v19object name="patcher"><digest>TEXT_HERE</digest></v19object>)");
    Doc edited(R"(<v19object name="jpatcher"><digest>Holds boxes</digest></v19object>)");
    ASSERT_EQ(object_refpage_merge(fresh.d, edited.d), 0);
    EXPECT_EQ(attr(fresh.root(), "name"), "jpatcher");
    EXPECT_EQ(text(child(fresh.root(), "digest")), "Holds boxes");
}

// A side without a root element is refused with -1, whichever side it is, and so is a null
// generated document.
TEST(RefgenMerge, NeedsAnElementOnBothSides) {
    Doc fresh(kGenerated);
    Doc empty;
    EXPECT_EQ(object_refpage_merge(fresh.d, empty.d), -1);
    EXPECT_EQ(object_refpage_merge(empty.d, fresh.d), -1);
    EXPECT_EQ(object_refpage_merge(nullptr, fresh.d), -1);
}

// A step of a path is the element's key: the root gives its name, with "jpatcher" becoming
// "patcher", a section gives its tag, and the inlet gives its id 2 and not its name "x". Parents
// come before their children.
TEST(RefgenMerge, RecordsArePathsOfKeys) {
    Doc d(R"(<v19object name="jpatcher"><inletlist><inlet id="2" name="x"><digest/></inlet></inletlist></v19object>)");
    t_linklist *list = object_refpage_xmltree_to_nodelist(d.d);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> paths;
    for (t_llelem *e = list->l_head; e; e = e->next)
        paths.push_back(static_cast<t_refpage_noderecord *>(e->thing)->path->s_name);
    EXPECT_EQ(paths, (std::vector<std::string>{"/patcher", "/patcher/inletlist", "/patcher/inletlist/2",
                                               "/patcher/inletlist/2/digest"}));
    // The caller owns the list. The paths were copied into strings above, so they could outlive
    // it.
    object_refpage_nodelist_free(list);
}

} // namespace
