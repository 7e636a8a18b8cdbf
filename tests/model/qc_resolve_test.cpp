// A script's file names found in the model's folder as the compiler on
// Windows finds them.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "model/resolve.h"
#include "qc_folder.h"

using namespace smd_internal;

namespace {

// Runs resolve_name on a table of written names against one folder built from a list of paths, and
// compares the found state, the path, the place and the second candidate with the row's. Each row
// becomes a test of its own through the parameterized fixture, with the row's name as the test's.
// Two plain tests stand beside the table: one for where name_extension cuts a name, one for a
// folder whose listing fails.
struct resolve_case {
    const char* name;
    std::string written;
    std::string folder;  // $cd's
    // The kind can change the answer for one written name: "anims/walk" gives anims/walk.smd as
    // source and anims/walk.vta as vta.
    name_kind_t kind;
    found_t found;
    // Expected even when nothing is found: the name after folding and joining with $cd, so that a
    // message can show it.
    std::string path;
    place_t place = place_t::inside;
    // The second of two names that differ only in case; the ambiguous rows fill it, and the others
    // expect it empty.
    std::string other = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// resolve_case.
void PrintTo(const resolve_case& c, std::ostream* os) { *os << c.name; }

class ResolvedNames : public testing::TestWithParam<resolve_case> {};

TEST_P(ResolvedNames, FindsAsTheCompiler)
{
    // Built anew for each row, so rows share no state. Pair.smd and pair.SMD, like Twice and
    // twice, differ only in case, and x.smd is a folder because a file lies under it.
    memory_folder_t folder({{"ref.smd", ""},
                            {"both.smd", ""},
                            {"both.dmx", ""},
                            {"only.dmx", ""},
                            {"anims/Idle.SMD", ""},
                            {"anims/walk.smd", ""},
                            {"anims/walk.vta", ""},
                            {"Pair.smd", ""},
                            {"pair.SMD", ""},
                            {"Twice/a.smd", ""},
                            {"twice/b.smd", ""},
                            {"x.smd/inside.smd", ""},
                            {"phys.smd", ""},
                            {"face.vta", ""},
                            {"ak.reload", ""},
                            {"bones.vrd", ""},
                            {"models/cd/mesh.smd", ""}});
    const resolve_case& c = GetParam();
    resolved_t resolved = resolve_name(c.written, c.folder, c.kind, &folder.names);
    EXPECT_EQ(resolved.found, c.found);
    EXPECT_EQ(resolved.path, c.path);
    EXPECT_EQ(resolved.place, c.place);
    EXPECT_EQ(resolved.other, c.other);
}

// For "both", both.dmx is matched ahead of both.smd and the answer is unsupported, with no falling
// back to the .smd. For "twice/a" the search ends at the folder: path and other are "Twice" and
// "twice", although a.smd lies in only one of them.
const resolve_case resolve_cases[] = {
    {"WithItsExtension", "ref.smd", "", name_kind_t::source, found_t::found, "ref.smd"},
    {"WithoutExtensionSmd", "ref", "", name_kind_t::source, found_t::found, "ref.smd"},
    {"CaseAndBackslashIgnored", "anims\\IDLE", "", name_kind_t::source, found_t::found, "anims/Idle.SMD"},
    {"ExtensionCaseIgnored", "ANIMS/idle.smd", "", name_kind_t::source, found_t::found, "anims/Idle.SMD"},
    {"DmxBeforeSmdWinsAndIsRefused", "both", "", name_kind_t::source, found_t::unsupported, "both.dmx"},
    {"SmdGivenIsThatFile", "both.smd", "", name_kind_t::source, found_t::found, "both.smd"},
    {"OnlyDmx", "only", "", name_kind_t::source, found_t::unsupported, "only.dmx"},
    {"SmdBeforeVta", "anims/walk", "", name_kind_t::source, found_t::found, "anims/walk.smd"},
    {"FlexFileTakesVta", "anims/walk", "", name_kind_t::vta, found_t::found, "anims/walk.vta"},
    {"FlexFileWithoutVtaMissing", "ref", "", name_kind_t::vta, found_t::missing, "ref.vta"},
    {"PhysicsTakesSmd", "phys", "", name_kind_t::smd, found_t::found, "phys.smd"},
    {"UnknownExtensionRefused", "ak.reload", "", name_kind_t::source, found_t::unsupported, "ak.reload"},
    {"ExactNameForVrd", "bones.vrd", "", name_kind_t::exact, found_t::found, "bones.vrd"},
    {"ExactNameTakesNoExtension", "bones", "", name_kind_t::exact, found_t::missing, "bones"},
    {"MissingSaidWithoutExtension", "anims/run", "", name_kind_t::source, found_t::missing, "anims/run"},
    {"MissingFolderSaid", "none/run.smd", "", name_kind_t::source, found_t::missing, "none/run.smd"},
    {"TwoNamesDifferingInCase", "PAIR", "", name_kind_t::source, found_t::ambiguous, "Pair.smd",
     place_t::inside, "pair.SMD"},
    {"TwoFoldersDifferingInCase", "twice/a", "", name_kind_t::source, found_t::ambiguous, "Twice",
     place_t::inside, "twice"},
    {"AFolderIsNoFile", "x.smd", "", name_kind_t::source, found_t::missing, "x.smd"},
    {"DotsAndEmptyNamesFolded", "./anims//../anims/./walk.smd", "", name_kind_t::source, found_t::found,
     "anims/walk.smd"},
    {"CdInFront", "MESH", "models\\cd/", name_kind_t::source, found_t::found, "models/cd/mesh.smd"},
    {"ClimbingOut", "../shared/ref.smd", "", name_kind_t::source, found_t::missing, "../shared/ref.smd",
     place_t::climbs_out},
    {"ClimbingOutThroughCd", "ref", "../", name_kind_t::source, found_t::missing, "../ref", place_t::climbs_out},
    {"Absolute", "/models/ref.smd", "", name_kind_t::source, found_t::missing, "/models/ref.smd",
     place_t::absolute},
    {"Drive", "C:\\models\\ref.smd", "", name_kind_t::source, found_t::missing, "C:/models/ref.smd",
     place_t::absolute},
};

// The empty first argument leaves the test names without a prefix. The row names become parts of
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, ResolvedNames, testing::ValuesIn(resolve_cases),
                         [](const testing::TestParamInfo<resolve_case>& info) { return info.param.name; });

// The compiler's extension: after the last dot that is not the name's
// last byte, none when a separator follows it.
TEST(Resolving, ExtensionAsTheCompilerTakesIt)
{
    // In "a.b/idle" a name follows the last dot, so the extension is "b/idle", separator included;
    // in "../idle" the separator comes right after the dot, so there is none. In "a.b." the
    // closing dot is passed over and the one before it counts, which gives "b.".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"idle.smd", "smd"}, {"anims/idle", ""}, {"a.b/idle", "b/idle"}, {"../idle", ""},
        {"idle.", ""},       {"a.b.", "b."},      {".smd", "smd"},        {"x", ""}};
    for (auto [name, extension] : cases)
        EXPECT_EQ(name_extension(name), extension) << name;
}

TEST(Resolving, AFolderThatCannotBeListedIsSaid)
{
    model_folder_t failing;
    // A listing reports failure by returning an errno value; here it adds no entries.
    failing.list = [](void*, const std::string&, std::vector<model_entry_t>*) { return EACCES; };
    folder_names_t names;
    names.folder = &failing;
    // The failed listing must come back as unlisted with its errno, not as missing, or an
    // unreadable folder would look like one without the file.
    resolved_t resolved = resolve_name("anims/idle", "", name_kind_t::source, &names);
    EXPECT_EQ(resolved.found, found_t::unlisted);
    EXPECT_EQ(resolved.error, EACCES);
}

}  // namespace
