// The labels' drawing lives in a module of its own: the program names none of cairo, pango,
// fontconfig and libqrencode among the libraries it needs (so the dialogue and every other
// command start without them), the module does, and the program finds it where an install puts
// it. A module that is missing or cannot be loaded ends labels with exit 1, naming the file and
// the dynamic loader's reason.
#include "documents/label_module.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// ----- The libraries a file needs ----------------------------------------------------------------

// The libraries the ELF file names as needed (readelf's NEEDED entries), or none with missing
// set when readelf cannot be run.
std::vector<std::string> needed_libraries(const std::string& path, bool& missing)
{
    std::vector<std::string> needed;
    missing = !std::filesystem::exists("/usr/bin/readelf");
    if (missing)
        return needed;
    FILE* dynamic = popen(("readelf --dynamic --wide '" + path + "'").c_str(), "r");
    char line[4096];
    while (dynamic != nullptr && std::fgets(line, sizeof line, dynamic) != nullptr) {
        std::string entry = line;
        std::size_t start = entry.find("Shared library: [");
        if (entry.find("(NEEDED)") != std::string::npos && start != std::string::npos)
            needed.push_back(entry.substr(start + 17, entry.find(']', start) - start - 17));
    }
    if (dynamic != nullptr)
        pclose(dynamic);
    return needed;
}

// The labels' libraries, by the starts of their file names.
const char* const label_libraries[] = {"libcairo", "libpango", "libqrencode", "libfontconfig"};

// The needed libraries whose names start as one of the labels' do.
std::vector<std::string> label_libraries_among(const std::vector<std::string>& needed)
{
    std::vector<std::string> found;
    for (const std::string& library : needed)
        for (const char* start : label_libraries)
            if (library.rfind(start, 0) == 0)
                found.push_back(library);
    return found;
}

TEST(LabelModule, TheProgramNeedsNoneOfTheLabelsLibrariesAndTheModuleNeedsThemAll)
{
    bool missing = false;
    std::vector<std::string> program = needed_libraries(LABEQUIP_BINARY, missing);
    if (missing)
        GTEST_SKIP() << "not tried: readelf is not installed (apt-get install binutils)";
    EXPECT_FALSE(program.empty());
    EXPECT_EQ(label_libraries_among(program), std::vector<std::string>{});
    std::vector<std::string> module = label_libraries_among(needed_libraries(LABEQUIP_LABEL_MODULE, missing));
    for (const char* start : label_libraries) {
        bool named = false;
        for (const std::string& library : module)
            named = named || library.rfind(start, 0) == 0;
        EXPECT_TRUE(named) << "the module does not need " << start;
    }
}

// ----- The program copied, with a module or without ---------------------------------------------

// A copy of the program under test in folder/bin, and the file given put where labels looks
// first for its module (the installed place, from the program's folder) or beside the program.
struct copied_program {
    work_folder folder;
    std::string program;
};

void copy_program(copied_program& copy)
{
    std::filesystem::create_directories(copy.folder.path + "/bin");
    copy.program = copy.folder.path + "/bin/labequip";
    std::filesystem::copy_file(LABEQUIP_BINARY, copy.program);
}

std::string installed_module_path(const copied_program& copy)
{
    return std::filesystem::weakly_canonical(copy.folder.path + "/bin/" + LABEQUIP_LABEL_MODULE_FOLDER + "/" +
                                             LABEQUIP_LABEL_MODULE_FILE)
        .string();
}

// Labels of the one device of the copy's folder, written to labels.pdf there.
session_result labels_of_copy(const copied_program& copy)
{
    copy.folder.put_data(register_of({{"A001", "光学", "显微镜", "1000", "2020-01-01", "否", "", "否", "", ""}}));
    session_options options;
    options.locale = "C.UTF-8";
    options.program = copy.program;
    options.arguments = {"labels", "--output", "labels.pdf"};
    return run_in(copy.folder, "", options);
}

TEST(LabelModule, TheProgramFindsItsModuleWhereAnInstallPutsIt)
{
    copied_program copy;
    copy_program(copy);
    std::string module = installed_module_path(copy);
    std::filesystem::create_directories(std::filesystem::path(module).parent_path());
    std::filesystem::copy_file(LABEQUIP_LABEL_MODULE, module);
    session_result made = labels_of_copy(copy);
    EXPECT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.errors, "");
    EXPECT_EQ(file_in(copy.folder, "labels.pdf").value_or("").substr(0, 5), "%PDF-");
}

// A module put beside the copied program, and the dynamic loader's words for what is wrong.
struct unloadable_case {
    const char* what;
    const char* module;  // the file put beside the program; empty for none; "text" for a text file
    const char* reason;  // what the message says after the file's name, in the dynamic loader's words
};

void PrintTo(const unloadable_case& c, std::ostream* out)
{
    *out << c.what;
}

class UnloadableModule : public ::testing::TestWithParam<unloadable_case> {};

TEST_P(UnloadableModule, EndsLabelsWithExitOneNamingTheFileAndTheReasonAndWritesNothing)
{
    const unloadable_case& c = GetParam();
    copied_program copy;
    copy_program(copy);
    std::string module = copy.folder.path + "/bin/" + LABEQUIP_LABEL_MODULE_FILE;
    if (std::string(c.module) == "text")
        std::ofstream(module) << "This is no shared library, only a text file named as the module is.\n";
    else if (*c.module != '\0')
        std::filesystem::copy_file(c.module, module);
    else
        module = installed_module_path(copy);  // found nowhere: the install's place is named
    session_result made = labels_of_copy(copy);
    EXPECT_EQ(made.status, 1);
    std::string said = "labequip: 无法载入绘制标签的模块“" + module + "”(";
    EXPECT_EQ(made.errors.substr(0, said.size()), said) << made.errors;
    EXPECT_NE(made.errors.find(c.reason, said.size()), std::string::npos) << made.errors;
    EXPECT_EQ(made.errors.substr(made.errors.size() - 21), "),什么也没有写\n") << made.errors;
    EXPECT_FALSE(file_in(copy.folder, "labels.pdf").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, UnloadableModule,
    ::testing::Values(unloadable_case{"Missing", "", "cannot open shared object file: No such file or directory"},
                      unloadable_case{"NoSharedLibrary", "text", "invalid ELF header"},
                      unloadable_case{"ALibraryItNeedsMissing", LABEQUIP_STAND_IN_NEEDING,
                                      "libstand_in_library.so: cannot open shared object file"},
                      unloadable_case{"NoEntry", LABEQUIP_STAND_IN_LIBRARY, "undefined symbol: labequip_label_module"}),
    [](const ::testing::TestParamInfo<unloadable_case>& info) { return std::string(info.param.what); });

TEST(LabelModule, AModuleOfAnotherVersionIsRefusedNamingBothVersions)
{
    copied_program copy;
    copy_program(copy);
    std::string module = copy.folder.path + "/bin/" + LABEQUIP_LABEL_MODULE_FILE;
    std::filesystem::copy_file(LABEQUIP_STAND_IN_OTHER_VERSION, module);
    session_result made = labels_of_copy(copy);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.errors, "labequip: 绘制标签的模块“" + module + "”的版本是 " +
                               std::to_string(label_module_version + 1) + ",本程序要的是版本 " +
                               std::to_string(label_module_version) + ",什么也没有写\n");
    EXPECT_FALSE(file_in(copy.folder, "labels.pdf").has_value());
}

}  // namespace
