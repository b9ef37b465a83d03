#include "support/session.h"

#include "records/node.h"
#include "system/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <poll.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int decode_status(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    return 128 + WTERMSIG(wait_status);
}

// In the child: the environment, limits and folder of a session, then the program itself.
[[noreturn]] void become_program(const work_folder& folder, const session_options& options)
{
    if (chdir(folder.path.c_str()) != 0)
        _exit(126);
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("HOME", folder.path.c_str(), 1);
    if (!options.locale.empty())
        setenv("LC_ALL", options.locale.c_str(), 1);
    for (const std::string& setting : options.environment)
        putenv(strdup(setting.c_str()));
    if (!options.bind_mounted_over_data_file.empty() &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount(options.bind_mounted_over_data_file.c_str(), folder.data_path().c_str(), nullptr, MS_BIND, nullptr) !=
             0))
        _exit(125);
    if (options.folder_read_only &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount(folder.path.c_str(), folder.path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
         mount(nullptr, folder.path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
        _exit(125);
    if (options.file_size_limit != 0) {
        rlimit limit{options.file_size_limit, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit != 0) {
        rlimit limit{options.address_space_limit, options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.uid >= 0) {
        std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0 ||
            setuid(static_cast<uid_t>(options.uid)) != 0)
            _exit(124);
    }
    std::vector<char*> argv{const_cast<char*>("labequip")};
    for (const std::string& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(options.program.empty() ? LABEQUIP_BINARY : options.program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

std::string G(const std::string& utf8)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    std::string out(utf8.size() * 2 + 1, '\0');
    char* from = const_cast<char*>(utf8.data());
    size_t from_left = utf8.size();
    char* to = &out[0];
    size_t to_left = out.size();
    if (iconv(converter, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1))
        throw std::runtime_error("no GBK form: " + utf8);
    iconv_close(converter);
    out.resize(out.size() - to_left);
    return out;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string block(const std::vector<std::string>& fields)
{
    node record{};
    std::string bytes;
    for (int i = 0; i < field_count; ++i) {
        std::string value = static_cast<size_t>(i) < fields.size() ? G(fields[static_cast<size_t>(i)]) : "";
        value.resize(slot(record, static_cast<field>(i)).capacity, '\0');
        bytes += value;
    }
    return bytes;
}

std::string register_of(const std::vector<std::vector<std::string>>& records)
{
    std::string bytes;
    for (const auto& record : records)
        bytes += block(record);
    return bytes;
}

std::string random_bytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

work_folder::work_folder(const char* base)
{
    std::string name = std::string(base) + "/labequip-test-XXXXXX";
    if (mkdtemp(&name[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = name;
}

work_folder::~work_folder()
{
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
    }
}

std::string work_folder::data_path() const
{
    return path + "/" + data_file_name;
}

std::optional<std::string> work_folder::data() const
{
    struct stat status {};
    if (stat(data_path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return read_file(data_path());
}

void work_folder::put_data(const std::string& bytes) const
{
    std::ofstream out(data_path(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

session_result run_in(const work_folder& folder, const std::string& input, const session_options& options)
{
    // Input from a file, so the program may read it at its own pace; output through a pipe, so
    // no file-size limit of the program's applies to it.
    std::string input_path = folder.path + "/.input";
    {
        std::ofstream in(input_path, std::ios::binary);
        in << input;
    }
    // Standard error to a file, read once the program has ended.
    std::string errors_path = folder.path + "/.errors";
    int output_pipe[2];
    if (pipe2(output_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input_path.c_str(), O_RDONLY);
        int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(output_pipe[1], 1);
        dup2(errors, 2);
        close(output_pipe[0]);
        become_program(folder, options);
    }
    close(output_pipe[1]);
    session_result result;
    char buffer[65536];
    ssize_t got;
    while ((got = read(output_pipe[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(got));
    close(output_pipe[0]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    result.status = decode_status(wait_status);
    unlink(input_path.c_str());
    result.errors = read_file(errors_path);
    unlink(errors_path.c_str());
    result.data = folder.data();
    return result;
}

std::optional<std::string> file_in(const work_folder& folder, const std::string& name)
{
    std::string path = folder.path + "/" + name;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return read_file(path);
}

void put_file(const work_folder& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream out(folder.path + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::set<std::string> names_in(const work_folder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        names.insert(entry.path().filename().string());
    return names;
}

session_result run_command(const work_folder& folder, const std::vector<std::string>& arguments,
                           const std::string& input)
{
    session_options options;
    options.arguments = arguments;
    return run_in(folder, input, options);
}

session_result run_session(const std::string& input, std::optional<std::string> data_file,
                           const session_options& options)
{
    work_folder folder;
    if (data_file)
        folder.put_data(*data_file);
    return run_in(folder, input, options);
}

live_session start_live(const work_folder& folder, const session_options& options)
{
    int input_pipe[2];
    int output_pipe[2];
    if (pipe2(input_pipe, O_CLOEXEC) != 0 || pipe2(output_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    live_session live;
    live.pid = fork();
    if (live.pid == 0) {
        dup2(input_pipe[0], 0);
        dup2(output_pipe[1], 1);
        close(input_pipe[1]);
        close(output_pipe[0]);
        become_program(folder, options);
    }
    close(input_pipe[0]);
    close(output_pipe[1]);
    live.to_program = input_pipe[1];
    live.from_program = output_pipe[0];
    return live;
}

bool live_session::wait_for(const std::string& expected, int timeout_ms)
{
    while (seen.size() < expected.size() ||
           seen.compare(seen.size() - expected.size(), expected.size(), expected) != 0) {
        pollfd ready{from_program, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        ssize_t got = read(from_program, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool live_session::wait_for_bytes(std::size_t count, int timeout_ms)
{
    while (seen.size() < count) {
        pollfd ready{from_program, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        ssize_t got = read(from_program, buffer, std::min(sizeof buffer, count - seen.size()));
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

void live_session::type(const std::string& text)
{
    if (write(to_program, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("typing failed");
}

int live_session::wait_for_exit()
{
    // Drain the output so the program never blocks on a full pipe.
    char buffer[4096];
    ssize_t got;
    while ((got = read(from_program, buffer, sizeof buffer)) > 0)
        seen.append(buffer, static_cast<size_t>(got));
    if (exited_status < 0) {
        int wait_status = 0;
        waitpid(pid, &wait_status, 0);
        exited_status = decode_status(wait_status);
    }
    close(from_program);
    if (to_program >= 0)
        close(to_program);
    return exited_status;
}

int live_session::wait_for_exit_unread(int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        int wait_status = 0;
        if (waitpid(pid, &wait_status, WNOHANG) == pid) {
            exited_status = decode_status(wait_status);
            return exited_status;
        }
        usleep(10000);
    }
    return -1;
}

int live_session::finish()
{
    close(to_program);
    to_program = -1;
    return wait_for_exit();
}

bool running_as_root()
{
    return geteuid() == 0;
}

bool testing_windows_build()
{
    const std::string binary = LABEQUIP_BINARY;
    const std::string wrapper = "under-wine.sh";
    return binary.size() >= wrapper.size() &&
           binary.compare(binary.size() - wrapper.size(), wrapper.size(), wrapper) == 0;
}

bool sanitized_build()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}
