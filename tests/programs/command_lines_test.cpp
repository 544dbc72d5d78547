// The command lines of zelmbuild, zelm and housepick in one table: arguments in; exit status,
// stdout, stderr and the files concerned out. Each case runs in a fresh folder (program_folder.hpp).
// In the expected texts "{dir}" stands for that folder and "{size}" for the size of m.zelm.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "program_folder.hpp"

namespace zelm::test {
namespace {

namespace fs = std::filesystem;

// Runs each row of one table as its own GoogleTest case and compares everything the program leaves
// behind with what the row says. The table is built during static initialisation, before a test
// has a folder, so its texts carry placeholders that filled() resolves only while the test runs.
// The test body fills the arguments, measures m.zelm, starts the program, then compares the
// status, both streams and the listed files, handing each text to check(). An Expect pairs a text
// with the way it is to be matched, so the same few helpers serve exact messages, long outputs of
// which only the start matters, and files that must not exist.
constexpr const char* kHint = "Run with --help for more information.\n";
// Ends the two housepick argument errors in the table and begins its --help text. It stands in
// place of kHint there, which is why those rows join their message by hand instead of calling
// usageError().
constexpr const char* kHousepickUsage = "Usage: housepick.exe mp_file res_file\n";

// What a text (a stream, or a file's contents) must be.
struct Expect {
    // Scoped, so the enumerators is, startsWith and contains can share their names with the helper
    // functions below. A new value also needs its case in the switch of check().
    enum class How { is, startsWith, contains, absent };
    How how = How::is;
    // May hold "{dir}" and "{size}", which are replaced just before the comparison. Not looked at
    // when how is absent.
    std::string text;
};
// Matches the whole text byte for byte, final newline included; with an empty text it demands that
// nothing at all was written.
Expect is(std::string text) { return {Expect::How::is, std::move(text)}; }
// For outputs whose beginning is enough to tell them apart, such as "ZELM" for a map or "%PDF-"
// for a PDF. An empty text here would match any output, so use kNothing to demand silence.
Expect startsWith(std::string text) { return {Expect::How::startsWith, std::move(text)}; }
// For a phrase inside a longer text, as in the help screens, so the wording around it can change
// without touching the table.
Expect contains(std::string text) { return {Expect::How::contains, std::move(text)}; }
// Defined before kCases on purpose: objects with dynamic initialisation in one source file are
// initialised from top to bottom, and the rows copy this value and kAbsent.
const Expect kNothing = is("");
// Valid only in a row's files list. Given for stdout or stderr it makes check() report a failure,
// since a stream has no way of being absent.
const Expect kAbsent = {Expect::How::absent, ""};  // for files: not there at all

// One file to look at once the program has ended, whether it was to be written, kept as it was, or
// never created.
struct FileAfter {
    // Resolved by at() and used as it stands, without filling in placeholders. The name "-" with
    // kAbsent proves that "-o -" meant stdout and did not create a file called "-".
    std::string name;
    Expect contents;
};

// Rows fill these fields by position. Since out and err have the same type, swapping them still
// compiles and shows up only as a failing test.
struct Case {
    // Also becomes the last part of the GoogleTest name, so it must be unique in the table and
    // made of ASCII letters, digits and underscores only.
    const char* name;  // the test's name
    // Handed to run() as it is. The name a program prints before its messages is separate and is
    // spelled out in the expected text.
    const char* program;
    // Each element is one argument, so "УЛИЦА АКАДЕМИКА КОРОЛЕВА" with its spaces needs no
    // quoting. An empty list starts the program without arguments, as in zelm_no_command.
    std::vector<std::string> args;
    // In this table 2 goes with a mistake in the command line, 1 with a run that could not
    // deliver, such as a missing input or nothing found, and 0 with success.
    int status;
    Expect out;
    Expect err;
    // The default lets a row leave the list out; then no particular file is checked, though the
    // look for leftover temporaries still takes place.
    std::vector<FileAfter> files = {};
};

// Builds the whole stderr of a refused zelmbuild or zelm command line: usageError("zelm", "no
// command given") gives "zelm: no command given", a newline, then kHint. Rows compare it with
// is(), so any extra output fails the test.
std::string usageError(const std::string& program, const std::string& message) {
    return program + ": " + message + "\n" + kHint;
}

// Rows don't depend on each other or on their order. Node numbers, distances, bounds and the level
// count in the zelm rows come from the map in m.zelm, so another map there means new expected
// texts. An output name without the extension gets it added: "-o keep.txt" must produce
// keep.txt.zelm and leave keep.txt alone, and "-o adir/x" clashes with a report at adir/x.zelm. A
// message may name an option by its long form, as the rows that end in a bare "-o" expect
// "--output".
const Case kCases[] = {
    // zelmbuild: mistakes named with the option, status 2; the reason after the fixed Russian texts.
    {"zelmbuild_threads_negative",
     ZELMBUILD,
     {"m.mp", "-j", "-1"},
     2,
     kNothing,
     is(usageError("zelmbuild", "-j: not a number of threads: -1"))},
    {"zelmbuild_threads_not_a_number",
     ZELMBUILD,
     {"m.mp", "-j", "2x"},
     2,
     kNothing,
     is(usageError("zelmbuild", "-j: not a number of threads: 2x"))},
    {"zelmbuild_threads_too_many",
     ZELMBUILD,
     {"m.mp", "-j", "5000"},
     2,
     kNothing,
     is(usageError("zelmbuild", "-j: more than 1024 threads: 5000"))},
    {"zelmbuild_granularity_word",
     ZELMBUILD,
     {"m.mp", "-g", "abc"},
     2,
     kNothing,
     is(usageError("zelmbuild", "-g: not a granularity from 1 to 6: abc"))},
    {"zelmbuild_granularity_zero",
     ZELMBUILD,
     {"m.mp", "-g", "0"},
     2,
     kNothing,
     is(usageError("zelmbuild", "-g: not a granularity from 1 to 6: 0"))},
    {"zelmbuild_unknown_option", ZELMBUILD, {"-x"}, 2, kNothing, is(usageError("zelmbuild", "unknown option -x"))},
    {"zelmbuild_no_input", ZELMBUILD, {"-q"}, 2, kNothing, is(usageError("zelmbuild", "no MP file given"))},
    {"zelmbuild_extra_argument",
     ZELMBUILD,
     {"m.mp", "n.mp"},
     2,
     kNothing,
     is(usageError("zelmbuild", "unexpected argument 'n.mp'"))},
    {"zelmbuild_option_without_value",
     ZELMBUILD,
     {"m.mp", "-o"},
     2,
     kNothing,
     is(usageError("zelmbuild", "--output: needs a value"))},
    {"zelmbuild_overwrite_accepted",
     ZELMBUILD,
     {"-q", "m.mp", "-o", "keep.txt", "-O", "--report", "adir/r.html"},
     0,
     kNothing,
     kNothing,
     {{"keep.txt.zelm", startsWith("ZELM")}, {"keep.txt", is(kKept)}}},
    {"zelmbuild_replaces_its_output",
     ZELMBUILD,
     {"-q", "m.mp", "-o", "m.zelm", "--report", "adir/r.html"},
     0,
     kNothing,
     kNothing,
     {{"m.zelm", startsWith("ZELM")}}},
    {"zelmbuild_input_a_folder",
     ZELMBUILD,
     {"adir", "-o", "x.zelm"},
     1,
     kNothing,
     is("Ошибка открытия файла adir: Is a directory\n"),
     {{"x.zelm", kAbsent}}},
    {"zelmbuild_input_missing",
     ZELMBUILD,
     {"missing.mp", "-o", "x.zelm"},
     1,
     kNothing,
     is("Ошибка открытия файла missing.mp: No such file or directory\n"),
     {{"x.zelm", kAbsent}}},
    {"zelmbuild_output_a_folder",
     ZELMBUILD,
     {"m.mp", "-o", "folder.zelm"},
     1,
     kNothing,
     is("Ошибка создания файла {dir}/folder.zelm: Is a directory\n")},
    {"zelmbuild_output_a_pipe",
     ZELMBUILD,
     {"m.mp", "-o", "pipe.zelm"},
     1,
     kNothing,
     is("Ошибка создания файла {dir}/pipe.zelm: not a regular file, so never replaced\n")},
    {"zelmbuild_report_names_its_path",
     ZELMBUILD,
     {"-q", "m.mp", "-o", "x.zelm", "--report", "nodir/r.html"},
     1,
     kNothing,
     is("Ошибка buildlog.html: nodir/r.html: No such file or directory\n"),
     {{"x.zelm", startsWith("ZELM")}}},
    // A report over the input or the map is a mistake of the command line, refused before any file is
    // touched: by its path, or as the same file by another name.
    {"zelmbuild_report_onto_the_input",
     ZELMBUILD,
     {"m.mp", "-o", "x.zelm", "--report", "./m.mp"},
     2,
     kNothing,
     is(usageError("zelmbuild", "--report: './m.mp' is the input file")),
     {{"m.mp", startsWith("[IMG ID]\nID=")}, {"x.zelm", kAbsent}}},
    {"zelmbuild_report_onto_the_output",
     ZELMBUILD,
     {"m.mp", "-o", "m.zelm", "--report", "m.zelm"},
     2,
     kNothing,
     is(usageError("zelmbuild", "--report: 'm.zelm' is the output file")),
     {{"m.zelm", startsWith("ZELM")}}},
    {"zelmbuild_report_onto_an_output_not_yet_made",
     ZELMBUILD,
     {"m.mp", "-o", "adir/x", "--report", "adir/x.zelm"},
     2,
     kNothing,
     is(usageError("zelmbuild", "--report: 'adir/x.zelm' is the output file")),
     {{"adir/x.zelm", kAbsent}}},
    {"zelmbuild_help_lists_exit_statuses", ZELMBUILD, {"--help"}, 0, contains("Exit status: 0 done, 1 "), kNothing},

    // zelm: the command line.
    {"zelm_unknown_command", ZELM, {"bogus", "m.zelm"}, 2, kNothing, is(usageError("zelm", "unknown command 'bogus'"))},
    {"zelm_no_command", ZELM, {}, 2, kNothing, is(usageError("zelm", "no command given"))},
    {"zelm_unknown_option", ZELM, {"-x"}, 2, kNothing, is(usageError("zelm", "unknown option -x"))},
    {"zelm_unknown_option_of_a_command",
     ZELM,
     {"info", "-x", "m.zelm"},
     2,
     kNothing,
     is(usageError("zelm", "unknown option -x"))},
    {"zelm_no_file", ZELM, {"info"}, 2, kNothing, is(usageError("zelm", "info: FILE is required"))},
    {"zelm_extra_argument",
     ZELM,
     {"info", "m.zelm", "extra"},
     2,
     kNothing,
     is(usageError("zelm", "unexpected argument 'extra'"))},
    {"zelm_help_unknown_command",
     ZELM,
     {"help", "bogus"},
     2,
     kNothing,
     is(usageError("zelm", "unknown command 'bogus'"))},
    {"zelm_option_without_value",
     ZELM,
     {"export", "m.zelm", "-o"},
     2,
     kNothing,
     is(usageError("zelm", "--output: needs a value"))},
    {"zelm_offset_past_the_end",
     ZELM,
     {"dump", "m.zelm", "--offset", "999999"},
     2,
     kNothing,
     is(usageError("zelm", "--offset 999999 is past the end of the file ({size} bytes)"))},
    {"zelm_level_the_map_lacks",
     ZELM,
     {"dump", "m.zelm", "--level", "9"},
     2,
     kNothing,
     is(usageError("zelm", "--level 9: the map has 5 levels"))},
    {"zelm_help_lists_exit_statuses_and_the_order",
     ZELM,
     {"info", "--help"},
     0,
     contains("Positions are LON,LAT"),
     kNothing},
    {"zelm_help_of_every_command_lists_exit_statuses",
     ZELM,
     {"help", "route"},
     0,
     contains("Exit status: 0 success;"),
     kNothing},

    // zelm route: LON,LAT everywhere; ends off the map refused; where the ends snapped always said.
    {"zelm_route_swapped_coordinates",
     ZELM,
     {"route", "m.zelm", "55.8,37.6", "55.81,37.61"},
     1,
     kNothing,
     is("zelm: FROM 55.8,37.6 lies outside the map (lon 37.50292 .. 37.65456, lat 55.77737 .. 55.845547); the "
        "nearest routing node is node 965 at 37.63229,55.801315 (2572.6 km from FROM)\n")},
    {"zelm_route_far_from_every_node",
     ZELM,
     {"route", "m.zelm", "37.55,55.8", "37.62,55.82"},
     1,
     kNothing,
     is("zelm: FROM 37.55,55.8 is farther than 1 km from every routing node; the nearest routing node is node 755 "
        "at 37.581886,55.805477 (2.1 km from FROM)\n")},
    {"zelm_route_latitude_beyond_90",
     ZELM,
     {"route", "m.zelm", "37.6,95", "37.6,55.8"},
     2,
     kNothing,
     is(usageError("zelm", "FROM: latitude 95 is beyond ±90 in 37.6,95 (read as LON,LAT)"))},
    {"zelm_route_not_a_position",
     ZELM,
     {"route", "m.zelm", "37.6", "37.6,55.8"},
     2,
     kNothing,
     is(usageError("zelm", "FROM: not LON,LAT in degrees: 37.6"))},
    {"zelm_route_failed_says_where_the_ends_snapped",
     ZELM,
     {"route", "m.zelm", "37.6,55.8", "37.61,55.81"},
     1,
     kNothing,
     is("zelm: no route from node 425 at 37.604572,55.80418 (544 m from FROM) to node 241 at 37.60971,55.80952 "
        "(56 m from TO)\n")},
    {"zelm_route_lat_lon_only_when_asked",
     ZELM,
     {"route", "m.zelm", "55.8169,37.5840", "55.82,37.62", "--lat-lon"},
     0,
     startsWith("from node 452 at 37.58269,55.817963 (143 m from the given point)\nto   node 13 at 37.62055,55.820232"),
     kNothing},
    {"zelm_route",
     ZELM,
     {"route", "m.zelm", "37.5840,55.8169", "37.62,55.82"},
     0,
     startsWith("from node 452 at 37.58269,55.817963 (143 m from the given point)\n"),
     kNothing},
    {"zelm_route_geojson_to_stdout",
     ZELM,
     {"route", "m.zelm", "37.5840,55.8169", "37.62,55.82", "--geojson", "-"},
     0,
     startsWith("{\"type\":\"FeatureCollection\""),
     startsWith("from node 452 "),
     {{"-", kAbsent}}},

    // zelm find: exact, then folded, then a part; positions LON,LAT.
    {"zelm_find_part_of_a_folded_name",
     ZELM,
     {"find", "m.zelm", "королёва"},
     0,
     startsWith("match: street part\nулица Академика Королёва\t8 к3\t37.621628,55.82212\tpoint at "),
     kNothing},
    {"zelm_find_e_for_yo",
     ZELM,
     {"find", "m.zelm", "Королева"},
     0,
     startsWith("match: street part\nулица Академика Королёва\t"),
     kNothing},
    {"zelm_find_folded",
     ZELM,
     {"find", "m.zelm", "УЛИЦА АКАДЕМИКА КОРОЛЕВА", "8а"},
     0,
     startsWith("match: street folded, house folded\nулица Академика Королёва\t8А\t37.623116,55.8223\t"),
     kNothing},
    {"zelm_find_exact",
     ZELM,
     {"find", "m.zelm", "улица Академика Королёва", "8А"},
     0,
     startsWith("match: street exact, house exact\n"),
     kNothing},
    {"zelm_find_nothing", ZELM, {"find", "m.zelm", "улица Пушкина"}, 1, kNothing, is("zelm: nothing found\n")},

    // zelm outputs: -o - is stdout; a format by its extension; an existing file only with -O.
    {"zelm_export_to_stdout",
     ZELM,
     {"export", "m.zelm", "-o", "-"},
     0,
     startsWith("{\"type\":\"FeatureCollection\""),
     kNothing,
     {{"-", kAbsent}}},
    {"zelm_export_keeps_a_file_without_overwrite",
     ZELM,
     {"export", "m.zelm", "-o", "keep.txt"},
     1,
     kNothing,
     is("zelm: 'keep.txt' exists; use -O to replace it\n"),
     {{"keep.txt", is(kKept)}}},
    {"zelm_export_replaces_with_overwrite",
     ZELM,
     {"export", "m.zelm", "-o", "keep.txt", "-O"},
     0,
     kNothing,
     kNothing,
     {{"keep.txt", startsWith("{\"type\":\"FeatureCollection\"")}}},
    {"zelm_export_onto_its_own_map",
     ZELM,
     {"export", "m.zelm", "-o", "m.zelm", "-O"},
     2,
     kNothing,
     is(usageError("zelm", "'m.zelm' is the map file being read; nothing written")),
     {{"m.zelm", startsWith("ZELM")}}},
    {"zelm_export_to_a_folder",
     ZELM,
     {"export", "m.zelm", "-o", "adir", "-O"},
     1,
     kNothing,
     is("zelm: 'adir' is a folder\n")},
    {"zelm_render_unknown_extension",
     ZELM,
     {"render", "m.zelm", "-o", "x.jpg"},
     2,
     kNothing,
     is(usageError("zelm", "-o: cannot write 'x.jpg': the name must end in .png, .svg or .pdf")),
     {{"x.jpg", kAbsent}}},
    {"zelm_render_format_against_the_name",
     ZELM,
     {"render", "m.zelm", "-o", "x.png", "--format", "svg"},
     2,
     kNothing,
     is(usageError("zelm", "--format svg disagrees with the name 'x.png'"))},
    {"zelm_render_png",
     ZELM,
     {"render", "m.zelm", "-o", "x.PNG", "--size", "64x48"},
     0,
     kNothing,
     kNothing,
     {{"x.PNG", startsWith("\x89PNG")}}},
    {"zelm_render_svg",
     ZELM,
     {"render", "m.zelm", "-o", "x.svg", "--size", "64x48", "--labels"},
     0,
     kNothing,
     kNothing,
     {{"x.svg", startsWith("<?xml")}}},
    {"zelm_render_pdf",
     ZELM,
     {"render", "m.zelm", "-o", "x.pdf", "--size", "64x48"},
     0,
     kNothing,
     kNothing,
     {{"x.pdf", startsWith("%PDF-")}}},
    {"zelm_render_to_stdout",
     ZELM,
     {"render", "m.zelm", "-o", "-", "--size", "64x48"},
     0,
     startsWith("\x89PNG"),
     kNothing,
     {{"-", kAbsent}}},
    {"zelm_render_svg_to_stdout",
     ZELM,
     {"render", "m.zelm", "-o", "-", "--format", "svg", "--size", "64x48"},
     0,
     startsWith("<?xml"),
     kNothing},

    // housepick: its console texts and usage line as they always were; mistakes get a reason and status 2.
    {"housepick_input_a_folder",
     HOUSEPICK,
     {"adir", "keep.txt"},
     1,
     kNothing,
     is("housepick: cannot open 'adir': Is a directory\n"),
     {{"keep.txt", is(kKept)}}},
    {"housepick_one_argument",
     HOUSEPICK,
     {"m.mp"},
     2,
     kNothing,
     is(std::string("housepick: needs two files, mp_file and res_file; given 1\n") + kHousepickUsage)},
    {"housepick_unknown_option",
     HOUSEPICK,
     {"-x", "m.mp", "out.mp"},
     2,
     kNothing,
     is(std::string("housepick: unknown option -x\n") + kHousepickUsage),
     {{"out.mp", kAbsent}}},
    {"housepick_help_lists_exit_statuses", HOUSEPICK, {"--help"}, 0, startsWith(kHousepickUsage), kNothing},
    {"housepick_replaces_its_output",
     HOUSEPICK,
     {"m.mp", "keep.txt"},
     0,
     is("Reading data...Done\nSaving result...Done\n"),
     kNothing,
     {{"keep.txt", startsWith("[IMG ID]\nID=")}}},
};

// Takes the text by value and edits that copy, so the table's own strings keep their placeholders.
// With folder /tmp/a, "{dir}/folder.zelm" becomes "/tmp/a/folder.zelm".
std::string filled(std::string text, const std::string& folder, const std::string& size) {
    // The first pair spells out its type because the element type of the list is deduced from it;
    // the second can then be plain braces.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", folder}, {"{size}", size}}) {
        // Searches from the start again after each replacement, so repeated placeholders are all
        // filled. It ends only because a value doesn't contain its own key: a folder path with
        // "{dir}" in it would keep the loop going forever.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

// Compares one text in the way its Expect asks for. It uses non-fatal checks, so a wrong stdout
// doesn't hide what is wrong with stderr or the files; what labels the failure.
void check(const char* what, const std::string& actual, const Expect& want, const std::string& folder,
           const std::string& size) {
    // Filled before the switch because startsWith cuts the actual text to the length of the filled
    // text, not of the one with placeholders.
    const std::string text = filled(want.text, folder, size);
    switch (want.how) {
        case Expect::How::is: EXPECT_EQ(actual, text) << what; break;
        // substr() stops at the end of a shorter output, so an output of "ZE" against "ZELM" fails
        // as a plain mismatch and the message shows both.
        case Expect::How::startsWith: EXPECT_EQ(actual.substr(0, text.size()), text) << what; break;
        case Expect::How::contains: EXPECT_NE(actual.find(text), std::string::npos) << what << ": " << actual; break;
        // The test body deals with absent files itself and never passes them on, so getting here
        // means a row used kAbsent for a stream.
        case Expect::How::absent: ADD_FAILURE() << what << ": only a file can be absent"; break;
    }
}

// Named in failures by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// ProgramFolder supplies the fixture and WithParamInterface adds only GetParam(); TEST_P needs
// both in one class.
class CommandLine : public ProgramFolder, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLine, GivesItsStatusTextsAndFiles) {
    const Case& c = GetParam();
    std::vector<std::string> args;
    // The size is passed as empty, so "{size}" in an argument would simply vanish; only "{dir}" is
    // of use there.
    for (const std::string& a : c.args) args.push_back(filled(a, folder(), ""));
    // Measured before the run, because some rows replace m.zelm and messages such as the one for
    // --offset 999999 quote the size the program found. This overload of file_size throws if the
    // file is missing, so the folder must hold m.zelm for every row, housepick's included.
    const std::string size = std::to_string(fs::file_size(at("m.zelm")));
    const ProgramRun r = run(c.program, args);
    // Adds stderr to the failure, as the program's own message usually tells why the status
    // differs. The checks after it still run.
    EXPECT_EQ(r.status, c.status) << r.err;
    check("stdout", r.out, c.out, folder(), size);
    check("stderr", r.err, c.err, folder(), size);
    for (const FileAfter& f : c.files) {
        // Adds the file's name to any failure in this round of the loop, since check() is told
        // only "file".
        SCOPED_TRACE(f.name);
        // Settled by existence alone, before any attempt to read the file.
        if (f.contents.how == Expect::How::absent) {
            EXPECT_FALSE(fs::exists(at(f.name)));
        } else {
            check("file", readAll(at(f.name)), f.contents, folder(), size);
        }
    }
    // Holds for each row, also those where the program fails or refuses its arguments: a run must
    // leave nothing behind that temporaries() would list.
    EXPECT_TRUE(temporaries().empty());
}

// The lambda replaces GoogleTest's running index with the row's name, giving for example
// ThreePrograms/CommandLine.GivesItsStatusTextsAndFiles/zelm_no_command. A single row can then be
// picked with a filter, and inserting rows doesn't rename the others.
INSTANTIATE_TEST_SUITE_P(ThreePrograms, CommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zelm::test
