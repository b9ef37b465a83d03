// What export --output does to what the name leads to: a stream is written as it is and kept, a
// socket refused, a link followed; a file is replaced only where that keeps what it is, else
// written in place; a file of the register itself refused; and the new file of a killed export is
// gone after the next export.
#include "support/fixtures.h"
#include "support/journal.h"
#include "support/session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace devices;

namespace {

constexpr int other_user = 65534;
constexpr const char* mark = ".labequip-export-";

// The names in folder that carry an export's mark.
std::set<std::string> marked_files(const work_folder& folder)
{
    std::set<std::string> names;
    for (const std::string& name : names_in(folder))
        if (name.find(mark) != std::string::npos)
            names.insert(name);
    return names;
}

struct shell_run {
    std::string output;
    std::string errors;
    int status = -1;
};

// Runs "labequip export --output name" in folder from a shell of user (the test's own when
// negative), its standard output a pipe that shell makes, as a user's shell does: a pipe made by
// the test itself would be the test's, and another user could not open it again by its name.
shell_run export_from_shell(const work_folder& folder, const std::string& name, int user)
{
    work_folder scratch;
    if (user >= 0) {
        // The folder and all in it are the user's own.
        std::string give = "chown -hR " + std::to_string(user) + ":" + std::to_string(user) + " '" + folder.path +
                           "' '" + scratch.path + "'";
        EXPECT_EQ(std::system(give.c_str()), 0);
    }
    std::string inner = "cd '" + folder.path + "' && ('" LABEQUIP_BINARY "' export --output '" + name + "' 2>'" +
                        scratch.path + "/errors'; echo \\$? >'" + scratch.path + "/status') | cat";
    std::string as_user =
        user >= 0 ? "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) + " --clear-groups "
                  : "";
    std::string command = "LC_ALL=C " + as_user + "sh -c \"" + inner + "\"";
    shell_run run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, got);
    pclose(pipe);
    run.errors = file_in(scratch, "errors").value_or("");
    std::string status = file_in(scratch, "status").value_or("");
    run.status = status.empty() ? -1 : std::stoi(status);
    return run;
}

// The export of the register of these tests, as standard output gets it.
std::string exported_csv(const work_folder& folder)
{
    return run_command(folder, {"export"}).output;
}

// The name every output case is made under and exported to.
const std::string output_name = "out";

// Whether what path names (not following a link) is of kind.
bool is_kind(const std::string& path, mode_t kind)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == kind;
}

// Where an export's CSV must be found once it ends.
const std::string shell_output = "-";  // the standard output of the shell it ran from
const std::string nowhere = "";        // nowhere the test can read it back

// One kind of output: made in the test's folder as output_name, and what the export must leave
// of it.
struct output_case {
    const char* what;
    bool needs_root;      // mknod
    mode_t kept;          // what output_name still is after the export
    std::string csv_in;   // shell_output, the name of the file that holds it, or nowhere
    std::string refusal;  // the export's words when it refuses (UTF-8), or empty when it writes
    std::function<void(const work_folder&, const std::string& path)> make;
};

const output_case output_cases[] = {
    {"a character device", true, S_IFCHR, nowhere, "",
     [](const work_folder&, const std::string& path) {
         ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // past the umask
     }},
    {"a link to standard output", false, S_IFLNK, shell_output, "",
     [](const work_folder&, const std::string& path) { ASSERT_EQ(symlink("/proc/self/fd/1", path.c_str()), 0); }},
    {"a link to a regular file", false, S_IFLNK, "target.csv", "",
     [](const work_folder& folder, const std::string& path) {
         std::ofstream(folder.path + "/target.csv") << "old";
         ASSERT_EQ(symlink("target.csv", path.c_str()), 0);
     }},
    {"a link that points nowhere yet", false, S_IFLNK, "made.csv", "",
     [](const work_folder&, const std::string& path) { ASSERT_EQ(symlink("made.csv", path.c_str()), 0); }},
    {"a socket", false, S_IFSOCK, nowhere, "labequip: 无法写入“" + output_name + "”(是一个套接字)\n",
     [](const work_folder&, const std::string& path) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
     }},
};

TEST(ExportOutput, WhatTheNameLeadsToIsWrittenAsItIsOrRefusedNeverReplaced)
{
    // As root, and as a user: a root run may write where a user's may not, and replace more.
    std::vector<int> users = {-1};
    if (running_as_root())
        users.push_back(other_user);
    for (int user : users) {
        for (const output_case& c : output_cases) {
            SCOPED_TRACE(std::string(c.what) + (user >= 0 ? ", as another user" : ", as the test's user"));
            if (c.needs_root && !running_as_root()) {
                std::printf("not tried, %s: mknod needs root\n", c.what);
                continue;
            }
            work_folder folder;
            folder.put_data(block(scope) + block(meter));
            std::string csv = exported_csv(folder);
            const std::string path = folder.path + "/" + output_name;
            c.make(folder, path);
            shell_run run = export_from_shell(folder, output_name, user);
            if (c.refusal.empty()) {
                EXPECT_EQ(run.status, 0) << run.errors;
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.errors, G(c.refusal));
            }
            if (c.csv_in == shell_output) {
                EXPECT_EQ(run.output, csv);
            } else if (c.csv_in != nowhere) {
                EXPECT_EQ(file_in(folder, c.csv_in), csv);
            }
            EXPECT_TRUE(is_kind(path, c.kept));
            EXPECT_TRUE(marked_files(folder).empty());
        }
    }
}

TEST(ExportOutput, AFifoIsWrittenToItsReaderAndKept)
{
    std::vector<int> users = {-1};
    if (running_as_root())
        users.push_back(other_user);
    for (int user : users) {
        SCOPED_TRACE(user >= 0 ? "as another user" : "as the test's user");
        work_folder folder;
        folder.put_data(block(scope));
        std::string csv = exported_csv(folder);
        std::string fifo = folder.path + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        session_options options;
        if (user >= 0) {
            ASSERT_EQ(chown(folder.path.c_str(), user, user), 0);
            ASSERT_EQ(chown(fifo.c_str(), user, user), 0);
            options.uid = options.gid = user;
        }
        // The reader is there before the export: the export's open finds it at once, and what
        // it writes (less than a pipe holds) waits in the FIFO, so a fault that replaced the FIFO
        // leaves the reader with nothing rather than waiting.
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        options.arguments = {"export", "--output", "fifo"};
        session_result result = run_in(folder, "", options);
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        close(reader);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(got, csv);
        EXPECT_TRUE(is_kind(fifo, S_IFIFO));
    }
}

TEST(ExportOutput, AFileWithASecondNameIsWrittenInPlaceAndKeepsBoth)
{
    work_folder folder;
    folder.put_data(block(scope));
    std::string csv = exported_csv(folder);
    std::string out = folder.path + "/out.csv";
    std::ofstream(out) << "an older export, longer than the new one will be: " << std::string(4096, 'x');
    ASSERT_EQ(link(out.c_str(), (folder.path + "/second.csv").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(out.c_str(), &before), 0);

    session_result result = run_command(folder, {"export", "--output", "out.csv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, G("labequip: “out.csv”无法由旁边的新文件替换而保持原样(它属于别人、有别的名称,"
                               "或所在文件夹不能新建文件),将直接改写;导出中途若被终止,它将只写了一部分\n"));
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(file_in(folder, "out.csv"), csv);
    EXPECT_EQ(file_in(folder, "second.csv"), csv);
}

TEST(ExportOutput, AnotherUsersFileKeepsItsOwnerGroupAndMode)
{
    if (!running_as_root())
        GTEST_SKIP() << "a file of another user needs root to make";
    constexpr int owner = 10021, member = 10022, group = 10020;
    work_folder folder;
    folder.put_data(block(scope));
    std::string csv = exported_csv(folder);
    ASSERT_EQ(chown(folder.path.c_str(), member, group), 0);
    std::string out = folder.path + "/out.csv";
    std::ofstream(out) << "old";
    ASSERT_EQ(chown(out.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(out.c_str(), 0660), 0);

    session_options as_member;
    as_member.uid = member;
    as_member.gid = member;
    as_member.groups = {group};
    as_member.arguments = {"export", "--output", "out.csv"};
    session_result result = run_in(folder, "", as_member);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.errors.find(G("将直接改写")), std::string::npos);
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, static_cast<uid_t>(owner));
    EXPECT_EQ(after.st_gid, static_cast<gid_t>(group));
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(file_in(folder, "out.csv"), csv);
}

TEST(ExportOutput, AnOwnFileIsReplacedWithItsGroupAndMode)
{
    work_folder folder;
    folder.put_data(block(scope));
    std::string csv = exported_csv(folder);
    std::string out = folder.path + "/out.csv";
    std::ofstream(out) << "old";
    ASSERT_EQ(chmod(out.c_str(), 0604), 0);
    gid_t group = getegid();
    if (running_as_root()) {
        group = 10030;
        ASSERT_EQ(chown(out.c_str(), 0, group), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(out.c_str(), &before), 0);

    session_result result = run_command(folder, {"export", "--output", "out.csv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took its place
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(file_in(folder, "out.csv"), csv);
}

TEST(ExportOutput, AKilledExportLeavesNothingOnceTheNextExportRuns)
{
    work_folder folder;
    // Big enough that the export is still writing when its new file is seen.
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += block({std::to_string(i), "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"});
    folder.put_data(many);
    session_options options;
    options.arguments = {"export", "--output", "out.csv"};
    bool killed_while_writing = false;
    for (int attempt = 0; attempt < 20 && !killed_while_writing; ++attempt) {
        live_session live = start_live(folder, options);
        while (marked_files(folder).empty() && live.wait_for_exit_unread(0) < 0) {
        }
        kill(live.pid, SIGKILL);
        killed_while_writing = live.wait_for_exit() == 128 + SIGKILL && !marked_files(folder).empty();
    }
    ASSERT_TRUE(killed_while_writing) << "no export was caught while writing";
    EXPECT_FALSE(std::ifstream(folder.path + "/out.csv").good());

    // A new file another export holds while it writes is not a leftover.
    std::string held = folder.path + "/other.csv" + mark + "a1b2c3";
    int holder = open(held.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    folder.put_data(block(scope));
    EXPECT_EQ(run_command(folder, {"export", "--output", "small.csv"}).status, 0);
    EXPECT_EQ(marked_files(folder), std::set<std::string>{"other.csv" + std::string(mark) + "a1b2c3"});
    close(holder);
}

// A file of the register that an export names as its output: made in folder, whose register
// has one device committed, and the name it is given as (with the options before it).
struct register_file_case {
    const char* what;
    std::function<std::vector<std::string>(const work_folder&)> make;  // the export's arguments
};

const register_file_case register_file_cases[] = {
    {"the journal beside the data file",
     [](const work_folder&) {
         return std::vector<std::string>{"export", "--output", journal_name()};
     }},
    {"a symbolic link to the journal",
     [](const work_folder& folder) {
         EXPECT_EQ(symlink(journal_name().c_str(), (folder.path + "/to-journal").c_str()), 0);
         return std::vector<std::string>{"export", "--output", "to-journal"};
     }},
    {"a hard link to the journal",
     [](const work_folder& folder) {
         EXPECT_EQ(link((folder.path + "/" + journal_name()).c_str(), (folder.path + "/second.csv").c_str()), 0);
         return std::vector<std::string>{"export", "--output", "second.csv"};
     }},
    {"the journal in the state folder",
     [](const work_folder& folder) {
         move_journal_to_state_folder(folder);
         return std::vector<std::string>{"export", "--output", state_folder_journal(folder)};
     }},
    {"the journal that another name of the data file keeps",
     [](const work_folder& folder) {
         EXPECT_EQ(link(folder.data_path().c_str(), (folder.path + "/other.txt").c_str()), 0);
         return std::vector<std::string>{"--file", "other.txt", "export", "--output", journal_name()};
     }},
    {"the data file where there is none yet",
     [](const work_folder& folder) {
         EXPECT_EQ(std::rename(folder.data_path().c_str(), (folder.path + "/other.txt").c_str()), 0);
         return std::vector<std::string>{"export", "--output", data_file_name};
     }},
};

// The files of the register and their bytes.
std::map<std::string, std::string> register_files(const work_folder& folder)
{
    std::map<std::string, std::string> found;
    for (const std::string& path : {folder.data_path(), folder.path + "/" + journal_name(), folder.path + "/other.txt",
                                    state_folder_journal(folder)}) {
        std::ifstream in(path, std::ios::binary);
        if (in)
            found[path] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return found;
}

TEST(ExportOutput, EveryFileOfTheRegisterIsRefusedAsTheDataFileIs)
{
    for (const register_file_case& c : register_file_cases) {
        SCOPED_TRACE(c.what);
        work_folder folder;
        folder.put_data(block(scope));
        ASSERT_EQ(run_in(folder, add_one + "0\n").status, 0);
        std::vector<std::string> arguments = c.make(folder);
        std::map<std::string, std::string> before = register_files(folder);

        session_result result = run_command(folder, arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, G("labequip: 输出文件“" + arguments.back() + "”就是登记册本身,未做任何改动\n"));
        EXPECT_EQ(register_files(folder), before);
    }
}

TEST(ExportOutput, TheJournalIsRefusedBeforeTheFirstCommitMakesIt)
{
    work_folder folder;
    folder.put_data(block(scope));
    session_result result = run_command(folder, {"export", "--output", journal_name()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, G("labequip: 输出文件“" + journal_name() + "”就是登记册本身,未做任何改动\n"));
    EXPECT_FALSE(file_in(folder, journal_name()));
    // The first commit makes the journal where the export would have put its text.
    session_result dialogue = run_in(folder, add_one + "0\n");
    EXPECT_EQ(dialogue.data, block(scope) + added_block);
    EXPECT_EQ(run_command(folder, {"history"}).status, 0);
}

}  // namespace
