// `make bench`: how the program keeps up as the register grows from a thousand devices to a
// million, against what the disk and a straightforward table writer allow, and its export and
// import against sqlite3's.
//
// Usage: labequip_bench PROGRAM DATA_FOLDER [RUNS [exchange|history|database|largest|labels|report|stocktake]]
// ("exchange" measures only the export and import, "history" only the history and export --as-of,
// "database" only the register in a PostgreSQL server the bench starts itself, "largest" only the
// figures taken at every size, at a million devices alone, "report" only the report against export,
// "stocktake" only a stocktake's scans.)
// Registers are generated once into DATA_FOLDER (seeded, so every run measures the same files)
// and kept. Every figure is the median of RUNS runs; ratios are medians of paired runs. Figures
// are printed, never judged.
#include "text/time_text.h"
#include "operations/operations.h"
#include "stores/data_file/data_file.h"
#include "stores/data_file/journal.h"
#include "stores/data_file/journaled_file.h"
#include "straightforward_writer.h"
#include "text/gbk_characters.h"
#include "system/encoding.h"
#include "system/platform.h"
#include "ui/console.h"
#include "ui/text.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The kind that about one record in ten carries, counted by the Statistics run.
const char* const counted_kind = "示波器";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of CPU this process has spent in its own code, outside the kernel.
double user_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// Wall and user-CPU seconds of one measured piece of work.
struct timing {
    double wall;
    double user;
};

template <typename Work>
timing time_of(Work work)
{
    double user_before = user_seconds();
    auto start = std::chrono::steady_clock::now();
    work();
    return {seconds_since(start), user_seconds() - user_before};
}

// ----- Registers -------------------------------------------------------------------------------

void set(node& record, field f, const std::string& utf8)
{
    std::string bytes;
    if (!utf8_to_gbk(utf8, bytes))
        std::exit(1);
    set_field(record, f, bytes.substr(0, slot(record, f).capacity - 1));
}

std::string generated_register(long records)
{
    static const char* const kinds[] = {"示波器", "万用表", "电源",   "信号源", "频谱仪",
                                        "电脑",   "投影仪", "显微镜", "天平",   "离心机"};
    static const char* const names[] = {"数字示波器", "台式万用表", "直流电源",   "函数发生器", "分析仪",
                                        "笔记本",     "投影机",     "光学显微镜", "电子天平",   "台式离心机"};
    static const char* const yes_no[] = {"是", "否"};
    std::mt19937 generator(20261222);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(records) * record_size);
    for (long i = 0; i < records; ++i) {
        node record{};
        int k = static_cast<int>(generator() % 10);
        set(record, field::num, std::to_string(i + 1));
        set(record, field::kind, kinds[k]);
        set(record, field::name, names[(k + generator() % 3) % 10]);
        set(record, field::price, std::to_string(100 + generator() % 90000));
        set(record, field::buy_time,
            std::to_string(2000 + generator() % 26) + "-" + std::to_string(1 + generator() % 12));
        bool scrapped = generator() % 8 == 0;
        set(record, field::scrapped, yes_no[scrapped ? 0 : 1]);
        set(record, field::scrap_date, scrapped ? "2025-06" : "-");
        set(record, field::damaged, "-");
        set(record, field::cost, "-");
        set(record, field::handleway, "-");
        bytes.append(reinterpret_cast<const char*>(&record), record_size);
    }
    return bytes;
}

// The register of that many records, generated the first time and kept in folder.
std::string register_file(const std::string& folder, long records)
{
    std::string path = folder + "/register-" + std::to_string(records) + ".dat";
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && existing.st_size == static_cast<off_t>(records * record_size))
        return path;
    std::ofstream(path, std::ios::binary) << generated_register(records);
    return path;
}

void copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// ----- Runs of the program -----------------------------------------------------------------

struct run_figures {
    double seconds;
    long peak_kb;
};

// The locales the program is measured in: GBK mode, and UTF-8 mode as almost every Linux
// terminal has it.
const char* const gbk_locale = "C";
const char* const utf8_locale = "C.UTF-8";

// In a child just forked, in the folder it runs in: runs command under locale with in and out as
// its standard input and output, the descriptors in unused (its pipes' other ends) closed. Never
// returns.
[[noreturn]] void run_in_child(const std::vector<std::string>& command, int in, int out,
                               std::initializer_list<int> unused, const char* locale)
{
    dup2(in, 0);
    dup2(out, 1);
    for (int end : unused)
        close(end);
    setenv("LC_ALL", locale, 1);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs command in folder under locale with standard input from input_path and output to
// output_path.
run_figures run(const std::vector<std::string>& command, const std::string& folder, const std::string& input_path,
                const std::string& output_path, const char* locale = gbk_locale)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int in = open(input_path.c_str(), O_RDONLY);
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        run_in_child(command, in, out, {}, locale);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", command[0].c_str(), status);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

// Runs command as run does, its output read through a pipe and dropped: the seconds from its first
// output to its end, so that what comes before it (a database's start, reading every device) is
// left out of what is measured.
double seconds_after_first_output(const std::vector<std::string>& command, const std::string& folder,
                                  const std::string& input_path)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int in = open(input_path.c_str(), O_RDONLY);
        run_in_child(command, in, pipe_ends[1], {pipe_ends[0], pipe_ends[1]}, gbk_locale);
    }
    close(pipe_ends[1]);
    char buffer[1 << 16];
    bool first = true;
    auto start = std::chrono::steady_clock::now();
    while (read(pipe_ends[0], buffer, sizeof buffer) > 0)
        if (first) {
            start = std::chrono::steady_clock::now();
            first = false;
        }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", command[0].c_str(), status);
        std::exit(1);
    }
    return seconds;
}

struct bench_setup {
    std::string program;
    std::string work;    // the folder the program runs in, on the register's disk
    std::string memory;  // a folder in memory (/dev/shm), for the table writers beside the disk
    int runs;
};

// One session of the program on a fresh copy of the register, answering input, under locale.
run_figures session(const bench_setup& b, const std::string& register_path, const std::string& input,
                    const char* locale = gbk_locale)
{
    copy_file(register_path, b.work + "/" + data_file_name);
    // A register without a journal yet: its data file and journal agree, and the first commit
    // makes the journal, as a register's first change does.
    unlink((b.work + "/" + data_file_name + ".journal").c_str());
    std::string input_path = b.work + "/input";
    std::ofstream(input_path, std::ios::binary) << input;
    std::string output_path = b.work + "/output";
    unlink(output_path.c_str());  // nor is getting rid of the listing of the run before
    sync();                       // the copy is not part of what is measured
    return run({b.program}, b.work, input_path, output_path, locale);
}

std::string add_input(long first_number, int count)
{
    std::string typed = "2\n";
    for (int i = 0; i < count; ++i)
        typed += std::to_string(first_number + i) + " " + std::string(gbk("万用表")) + " " +
                 std::string(gbk("台式万用表")) + " 150 2024-01 " + std::string(gbk("否")) + " -\n";
    return typed + "0\n0\n";
}

// One session of the program in folder on the register and journal there, as they are.
run_figures session_in_place(const bench_setup& b, const std::string& folder, const std::string& input)
{
    std::string input_path = folder + "/input";
    std::ofstream(input_path, std::ios::binary) << input;
    sync();
    return run({b.program}, folder, input_path, "/dev/null");
}

// A folder beside the work folder with a copy of the register and a journal that agrees with it,
// as a register in use has: made by one commit, so that the journal knows the file as it is.
std::string register_in_use(const bench_setup& b, const std::string& register_path, long records)
{
    std::string folder = b.work + "-in-use";
    std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    copy_file(register_path, folder + "/" + data_file_name);
    session_in_place(b, folder, add_input(records + 1, 1));
    return folder;
}

// The size of what the last session wrote.
double last_output_bytes(const bench_setup& b)
{
    struct stat written {};
    stat((b.work + "/output").c_str(), &written);
    return static_cast<double>(written.st_size);
}

// Copies the register with dd onto the file at copy, made anew when absent, truncated when there.
double dd_copy(const bench_setup& b, const std::string& register_path, const std::string& copy)
{
    sync();
    return run({"/bin/dd", "if=" + register_path, "of=" + copy, "bs=1M", "conv=fsync", "status=none"}, b.work,
               "/dev/null", "/dev/null")
        .seconds;
}

struct dd_figures {
    double to_new_file;
    // Over an older copy dd also gets rid of that copy's blocks, as a leave of the program gets
    // rid of the older register's; on a disk mounted with discard that waits for the disk.
    double over_old_copy;
};

dd_figures dd_copies(const bench_setup& b, const std::string& register_path)
{
    std::string copy = b.work + "/dd-copy";
    unlink(copy.c_str());
    double to_new_file = dd_copy(b, register_path, copy);
    return {to_new_file, dd_copy(b, register_path, copy)};
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// cat of the register (as the last session left it, warm in the page cache) to /dev/null.
double cat_register(const bench_setup& b)
{
    return run({"/bin/cat", b.work + "/" + data_file_name}, b.work, "/dev/null", "/dev/null").seconds;
}

// The anonymous resident memory (RssAnon) of the program in kB, at the end of a listing of a fresh
// copy of the register under locale: read from /proc while the program waits at the menu after
// it, its output written and unchanged.
long listing_rss_anon_kb(const bench_setup& b, const std::string& register_path, const char* locale)
{
    copy_file(register_path, b.work + "/" + data_file_name);
    unlink((b.work + "/" + data_file_name + ".journal").c_str());
    std::string output_path = b.work + "/output";
    int typed[2];
    if (pipe(typed) != 0)
        std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(b.work.c_str()) != 0 || out < 0)
            _exit(126);
        run_in_child({b.program}, typed[0], out, {typed[1]}, locale);
    }
    close(typed[0]);
    if (write(typed[1], "1\n", 2) != 2)
        std::exit(1);
    std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    long rss_anon = -1;
    off_t last_size = -1;
    for (int polls = 0; polls < 6000 && rss_anon < 0; ++polls) {
        usleep(20000);
        struct stat written {};
        stat(output_path.c_str(), &written);
        std::string state = contents(stat_path);
        std::size_t paren = state.rfind(')');
        bool waiting = paren != std::string::npos && paren + 2 < state.size() && state[paren + 2] == 'S';
        if (waiting && written.st_size == last_size && written.st_size > 0) {
            std::string status = contents(status_path);
            std::size_t at = status.find("RssAnon:");
            if (at != std::string::npos)
                rss_anon = std::atol(status.c_str() + at + 8);
        }
        last_size = written.st_size;
    }
    close(typed[1]);
    int ended = 0;
    waitpid(pid, &ended, 0);
    return rss_anon;
}

// ----- sqlite3 -box over the same rows ---------------------------------------------------------

bool sqlite3_installed()
{
    return access("/usr/bin/sqlite3", X_OK) == 0;
}

// A database of the register's rows, as UTF-8 text in ten columns, made the first time with
// sqlite3's own CSV import and kept in folder.
std::string sqlite_database(const std::string& folder, const std::string& register_path, long records)
{
    std::string path = folder + "/register-" + std::to_string(records) + ".sqlite";
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0)
        return path;
    std::string csv_path = folder + "/register.csv";
    std::ofstream csv(csv_path, std::ios::binary);
    csv << "num,kind,name,price,buy_time,scrapped,scrap_date,damaged,cost,handleway\n";
    std::ifstream in(register_path, std::ios::binary);
    node record{};
    while (in.read(reinterpret_cast<char*>(&record), record_size)) {
        std::string row;
        for (int f = 0; f < field_count; ++f) {
            if (f > 0)
                row += ',';
            append_as_utf8(row, field_text(record, static_cast<field>(f)));  // no value holds a comma
        }
        csv << row << '\n';
    }
    csv.close();
    std::string temp = path + ".new";
    unlink(temp.c_str());
    run({"/usr/bin/sqlite3", temp, ".import --csv " + csv_path + " devices"}, folder, "/dev/null", "/dev/null");
    rename(temp.c_str(), path.c_str());
    unlink(csv_path.c_str());
    return path;
}

// sqlite3 listing every row in its box mode, in a UTF-8 locale, to a file on the register's disk.
double sqlite_box(const bench_setup& b, const std::string& database)
{
    std::string output_path = b.work + "/sqlite-output";
    unlink(output_path.c_str());
    sync();
    return run({"/usr/bin/sqlite3", "-box", database, "SELECT * FROM devices;"}, b.work, "/dev/null", output_path,
               utf8_locale)
        .seconds;
}

// ----- The table writers, in this process --------------------------------------------------

// Loads the register into a list here, as the program does. The file stays open (and mapped)
// until the next load.
void load_here(const bench_setup& b, const std::string& register_path, record_list& head)
{
    static journaled_file file;
    close_journaled(file);
    std::string path = b.work + "/" + data_file_name;
    copy_file(register_path, path);
    std::string reason;
    recovery_report report;
    if (!open_journaled(path, false, file, report, reason) || load(file, head, reason) != register_open::opened)
        std::exit(1);
}

// The program's own Disp writing the listing to path.
timing own_writer(const record_list& head, const std::string& path)
{
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    timing t{};
    with_stdout_to(out, [&] {
        t = time_of([&] {
            held_register none;  // Disp commits nothing
            Disp(none, const_cast<record_list*>(&head));
            flush_console();
        });
    });
    close(out);
    return t;
}

// The printf reference writing the listing to path, with the table's pieces caught before.
timing printf_writer(const record_list& head, const printf_pieces& pieces, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    timing t = time_of([&] {
        write_listing_with_printf(&head, pieces, out);
        std::fflush(out);
    });
    std::fclose(out);
    return t;
}

// The program's own Add taking count devices typed on standard input, on the loaded register.
double own_add(record_list& head, const std::string& folder, long first_number, int count)
{
    std::string input_path = folder + "/add-input";
    // Without the menu's "2": Add itself reads the devices and the "0" that ends them.
    std::ofstream(input_path, std::ios::binary) << add_input(first_number, count).substr(2);
    int saved_in = dup(0);
    int in = open(input_path.c_str(), O_RDONLY);
    dup2(in, 0);
    close(in);
    int out = open("/dev/null", O_WRONLY);
    double seconds = 0;
    with_stdout_to(out, [&] {
        open_console();
        seconds = time_of([&] {
                      // No register is open here, so each commit fails at once: what is timed
                      // is the dialogue and the appending.
                      held_register none;
                      Add(none, &head);
                      flush_console();
                  }).wall;
    });
    close(out);
    dup2(saved_in, 0);
    close(saved_in);
    return seconds;
}

// ----- The measurements --------------------------------------------------------------------

// A figure's value in each run; what is printed is its median.
using samples = std::vector<double>;

struct size_figures {
    long records;
    samples start_leave, disp, statistics, query, add;     // whole runs, seconds
    samples start_look_leave;                              // a session that changes nothing, so it writes nothing
    samples disp_net, statistics_net, query_net, add_net;  // less start and leave of the same kind
    samples dd_new, start_leave_over_dd_new, dd_over, start_leave_over_dd_over;
    samples own_table, printf_table, printf_over_own, printf_over_disp_net;  // on the disk
    samples own_memory, printf_memory, printf_over_own_memory;               // in memory
    samples own_user, printf_user, printf_over_own_user;
    samples add_one_net, add_200_net;  // one device, and 200 from a pipe, less a start and leave that changes nothing
    samples add_one_over_dd_over;
    samples add_per_record;  // in this process, on the loaded register, each device beyond the first
    samples add_entry;       // in this process, on the loaded register: Add entered and left at once
    // The listing in both modes: its bytes, and its time less start and leave per byte.
    samples gbk_bytes, gbk_per_byte, utf8_start_leave, utf8_disp, utf8_disp_net, utf8_bytes, utf8_per_byte;
    samples utf8_over_gbk_per_byte;
    samples sqlite, sqlite_over_utf8_disp;  // sqlite3 -box, and its time over a UTF-8 start+list+leave
    samples sqlite_over_gbk_disp;           // and over a GBK start+list+leave
    samples cat, look_over_cat;  // cat of the register to /dev/null, warm; start+leave that changes nothing over it
    long rss_anon_gbk_kb = -1;   // RssAnon at the end of a listing, GBK mode
    long rss_anon_utf8_kb = -1;  // and UTF-8 mode
    long peak_kb;
    bool same_bytes;
    std::string database;  // the sqlite3 database of the same rows, where sqlite3 is installed
};

// Whole runs of the program on the register at path: start and leave, and each operation.
void measure_runs(const bench_setup& b, const std::string& path, size_figures& f)
{
    std::string statistics_input = "4\n1\n" + std::string(gbk(counted_kind)) + "\n0\n";
    std::string query_input = "6\n" + std::to_string(f.records) + "\n0\n0\n";
    std::string adding = add_input(f.records + 1, 10000);
    std::string in_use = register_in_use(b, path, f.records);
    long next_number = f.records + 2;
    for (int r = 0; r < b.runs; ++r) {
        dd_figures copies = dd_copies(b, path);
        // A start and a leave that saves: one device is added, so the whole register is written.
        run_figures leave = session(b, path, add_input(f.records + 1, 1));
        // Sessions that change nothing write nothing; their nets are less one that only leaves.
        run_figures look = session(b, path, "0\n");
        f.start_look_leave.push_back(look.seconds);
        f.cat.push_back(cat_register(b));
        f.look_over_cat.push_back(look.seconds / f.cat.back());
        run_figures listed = session(b, path, "1\n0\n");
        f.peak_kb = std::max({f.peak_kb, leave.peak_kb, listed.peak_kb});
        f.dd_new.push_back(copies.to_new_file);
        f.dd_over.push_back(copies.over_old_copy);
        f.start_leave.push_back(leave.seconds);
        f.start_leave_over_dd_new.push_back(leave.seconds / copies.to_new_file);
        f.start_leave_over_dd_over.push_back(leave.seconds / copies.over_old_copy);
        // Each operation's time, and its time less the start and leave of the same round and kind.
        auto record = [&](double seconds, samples& whole, samples& net, double baseline) {
            whole.push_back(seconds);
            net.push_back(seconds - baseline);
        };
        record(listed.seconds, f.disp, f.disp_net, look.seconds);
        f.gbk_bytes.push_back(last_output_bytes(b));
        f.gbk_per_byte.push_back(f.disp_net.back() / f.gbk_bytes.back());
        // The same in UTF-8 mode, paired with its own start and leave, which changes nothing.
        run_figures utf8_leave = session(b, path, "0\n", utf8_locale);
        run_figures utf8_listed = session(b, path, "1\n0\n", utf8_locale);
        f.peak_kb = std::max(f.peak_kb, utf8_listed.peak_kb);
        f.utf8_start_leave.push_back(utf8_leave.seconds);
        f.utf8_disp.push_back(utf8_listed.seconds);
        f.utf8_disp_net.push_back(utf8_listed.seconds - utf8_leave.seconds);
        f.utf8_bytes.push_back(last_output_bytes(b));
        f.utf8_per_byte.push_back(f.utf8_disp_net.back() / f.utf8_bytes.back());
        f.utf8_over_gbk_per_byte.push_back(f.utf8_per_byte.back() / f.gbk_per_byte.back());
        if (!f.database.empty()) {
            f.sqlite.push_back(sqlite_box(b, f.database));
            f.sqlite_over_utf8_disp.push_back(f.sqlite.back() / utf8_listed.seconds);
            f.sqlite_over_gbk_disp.push_back(f.sqlite.back() / listed.seconds);
        }
        record(session(b, path, statistics_input).seconds, f.statistics, f.statistics_net, look.seconds);
        record(session(b, path, query_input).seconds, f.query, f.query_net, look.seconds);
        record(session(b, path, adding).seconds, f.add, f.add_net, leave.seconds);
        // Commits on the register in use, each paired with a start and leave there that changes
        // nothing; the register grows by the devices added.
        double unchanged = session_in_place(b, in_use, "0\n").seconds;
        f.add_one_net.push_back(session_in_place(b, in_use, add_input(next_number, 1)).seconds - unchanged);
        f.add_one_over_dd_over.push_back(f.add_one_net.back() / copies.over_old_copy);
        next_number += 1;
        unchanged = session_in_place(b, in_use, "0\n").seconds;
        f.add_200_net.push_back(session_in_place(b, in_use, add_input(next_number, 200)).seconds - unchanged);
        next_number += 200;
    }
    f.rss_anon_gbk_kb = listing_rss_anon_kb(b, path, gbk_locale);
    f.rss_anon_utf8_kb = listing_rss_anon_kb(b, path, utf8_locale);
}

// The two table writers, and Add, in this process on the register at path, loaded as the
// program loads it.
void measure_in_process(const bench_setup& b, const std::string& path, size_figures& f)
{
    record_list head{};
    load_here(b, path, head);
    printf_pieces pieces = table_pieces();
    for (int r = 0; r < b.runs; ++r) {
        timing mine = own_writer(head, b.work + "/own-table");
        timing theirs = printf_writer(head, pieces, b.work + "/printf-table");
        f.own_table.push_back(mine.wall);
        f.printf_table.push_back(theirs.wall);
        f.printf_over_own.push_back(theirs.wall / mine.wall);
        // Paired with round r of the whole runs, measured before these.
        f.printf_over_disp_net.push_back(theirs.wall / std::max(f.disp_net[static_cast<std::size_t>(r)], 1e-6));
        f.own_user.push_back(mine.user);
        f.printf_user.push_back(theirs.user);
        f.printf_over_own_user.push_back(theirs.user / std::max(mine.user, 1e-6));
        timing mine_in_memory = own_writer(head, b.memory + "/own-table");
        timing theirs_in_memory = printf_writer(head, pieces, b.memory + "/printf-table");
        f.own_memory.push_back(mine_in_memory.wall);
        f.printf_memory.push_back(theirs_in_memory.wall);
        f.printf_over_own_memory.push_back(theirs_in_memory.wall / mine_in_memory.wall);
    }
    f.same_bytes = contents(b.work + "/own-table") == contents(b.work + "/printf-table") &&
                   contents(b.memory + "/own-table") == contents(b.work + "/own-table");

    // The cost of one more device: Add of 20,000 less Add of 10,000, so entering Add drops out
    // and what is left is the appending itself; and entering Add, to find where to append.
    for (int r = 0; r < b.runs; ++r) {
        double ten = own_add(head, b.work, f.records + 1, 10000);
        double twenty = own_add(head, b.work, f.records + 1, 20000);
        f.add_per_record.push_back((twenty - ten) / 10000);
        f.add_entry.push_back(own_add(head, b.work, f.records + 1, 0));
    }
    release_records(&head);
}

size_figures measure(const bench_setup& b, const std::string& data_folder, long records)
{
    std::string path = register_file(data_folder, records);
    size_figures f{};
    f.records = records;
    if (sqlite3_installed())
        f.database = sqlite_database(data_folder, path, records);
    measure_runs(b, path, f);
    measure_in_process(b, path, f);
    return f;
}

// The ratio as the table shows it, or "-" where what it divides by is too small to measure.
std::string ratio_if(bool measurable, double ratio)
{
    char shown[32] = "-";
    if (measurable)
        std::snprintf(shown, sizeof shown, "%.1f", ratio);
    return shown;
}

void print_table(const std::vector<size_figures>& all)
{
    std::printf("\nWhole runs of the program, median seconds (start+leave adds one device and saves; net: less\n"
                "a start and leave of the same round that saves as the operation does, paired):\n\n");
    std::printf("| records | start+leave | dd over old copy | start+leave / dd over | dd to new file | start+leave / "
                "dd new | start+look+leave | Disp net | Statistics net | Query net | Add 10^4 net | Add, per record in "
                "process | Add entered, in process |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const size_figures& f : all)
        std::printf(
            "| %ld | %.4f | %.4f | %.2f | %.4f | %.2f | %.4f | %.4f | %.4f | %.4f | %.4f | %.2f us | %.1f us |\n",
            f.records, median(f.start_leave), median(f.dd_over), median(f.start_leave_over_dd_over), median(f.dd_new),
            median(f.start_leave_over_dd_new), median(f.start_look_leave), median(f.disp_net), median(f.statistics_net),
            median(f.query_net), median(f.add_net), median(f.add_per_record) * 1e6, median(f.add_entry) * 1e6);

    std::printf("\nCommits: devices added to a register in use (its journal agreeing with it), each committed\n"
                "through the journal before its notice, net of a start and leave there that changes nothing,\n"
                "median seconds:\n\n");
    std::printf(
        "| records | one device net | dd over old copy | one device / dd over | 200 devices from a pipe net |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (const size_figures& f : all)
        std::printf("| %ld | %.4f | %.4f | %.3f | %.4f |\n", f.records, median(f.add_one_net), median(f.dd_over),
                    median(f.add_one_over_dd_over), median(f.add_200_net));

    std::printf(
        "\nThe listing in both modes: whole runs (start, list all, leave) to a file on the register's disk,\n"
        "median seconds; per byte: the listing's time less a start and leave that change nothing, over its size:\n\n");
    std::printf("| records | GBK listing MB | GBK Disp net | GBK ns/byte | UTF-8 listing MB | UTF-8 start+look+leave | "
                "UTF-8 Disp net | UTF-8 ns/byte | UTF-8 / GBK per byte | UTF-8 start+list+leave | sqlite3 -box | "
                "sqlite3 / UTF-8 whole run |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const size_figures& f : all) {
        // Below a millisecond the net time of a whole run is lost in the noise of starting one.
        bool measurable = median(f.disp_net) >= 0.001 && median(f.utf8_disp_net) >= 0.001;
        std::string over = ratio_if(measurable, median(f.utf8_over_gbk_per_byte));
        char sqlite[32] = "-";
        char sqlite_over[32] = "-";
        if (!f.sqlite.empty()) {
            std::snprintf(sqlite, sizeof sqlite, "%.4f", median(f.sqlite));
            std::snprintf(sqlite_over, sizeof sqlite_over, "%.1f", median(f.sqlite_over_utf8_disp));
        }
        std::printf("| %ld | %.1f | %.4f | %.2f | %.1f | %.4f | %.4f | %.2f | %s | %.4f | %s | %s |\n", f.records,
                    median(f.gbk_bytes) / 1e6, median(f.disp_net), median(f.gbk_per_byte) * 1e9,
                    median(f.utf8_bytes) / 1e6, median(f.utf8_start_leave), median(f.utf8_disp_net),
                    median(f.utf8_per_byte) * 1e9, over.c_str(), median(f.utf8_disp), sqlite, sqlite_over);
    }
    if (all.front().sqlite.empty())
        std::printf("\n(sqlite3 is not installed: its columns are empty.)\n");
    std::printf("\nThe targets, whole runs in median seconds: a start and leave that changes nothing against cat of\n"
                "the register to /dev/null (warm); the listing to a file against sqlite3 -box of the same rows to a\n"
                "file; RssAnon (kB) of the program at the end of a listing.\n\n");
    std::printf("| records | start+leave unchanged | cat | / cat | UTF-8 / GBK per byte | GBK run | UTF-8 run | "
                "sqlite3 -box | sqlite3 / GBK run | sqlite3 / UTF-8 run | RssAnon GBK | RssAnon UTF-8 |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const size_figures& f : all) {
        char sqlite[32] = "-";
        if (!f.sqlite.empty())
            std::snprintf(sqlite, sizeof sqlite, "%.4f", median(f.sqlite));
        std::printf("| %ld | %.4f | %.4f | %.2f | %.2f | %.4f | %.4f | %s | %s | %s | %ld | %ld |\n", f.records,
                    median(f.start_look_leave), median(f.cat), median(f.look_over_cat),
                    median(f.utf8_over_gbk_per_byte), median(f.disp), median(f.utf8_disp), sqlite,
                    ratio_if(!f.sqlite.empty(), median(f.sqlite_over_gbk_disp)).c_str(),
                    ratio_if(!f.sqlite.empty(), median(f.sqlite_over_utf8_disp)).c_str(), f.rss_anon_gbk_kb,
                    f.rss_anon_utf8_kb);
    }

    std::printf("\nThe table writers on the loaded register, to a file on the register's disk, median seconds\n");
    std::printf(
        "(printf / Disp net: the printf writer against the program's whole Disp run less its start and leave):\n\n");
    std::printf("| records | own writer | printf per row | printf / own | printf / Disp net | own, user CPU | printf, "
                "user CPU | printf / own, user CPU | same bytes |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|:---:|\n");
    for (const size_figures& f : all) {
        // Below a millisecond the net time of a whole run is lost in the noise of starting one,
        // and CPU time is counted in clock ticks of a few milliseconds.
        std::string over_disp_net = ratio_if(median(f.disp_net) >= 0.001, median(f.printf_over_disp_net));
        std::string over_own_user = ratio_if(median(f.own_user) >= 0.02, median(f.printf_over_own_user));
        std::printf("| %ld | %.4f | %.4f | %.1f | %s | %.4f | %.4f | %s | %s |\n", f.records, median(f.own_table),
                    median(f.printf_table), median(f.printf_over_own), over_disp_net.c_str(), median(f.own_user),
                    median(f.printf_user), over_own_user.c_str(), f.same_bytes ? "yes" : "NO");
    }

    std::printf("\nThe same writers to a file in memory (/dev/shm), median seconds:\n\n");
    std::printf("| records | own writer | printf per row | printf / own |\n");
    std::printf("|---:|---:|---:|---:|\n");
    for (const size_figures& f : all)
        std::printf("| %ld | %.4f | %.4f | %.1f |\n", f.records, median(f.own_memory), median(f.printf_memory),
                    median(f.printf_over_own_memory));

    std::printf("\nGrowth for ten times the records (time at 10n / time at n):\n\n");
    std::printf("| records | start+leave | Disp | Statistics | Query | own writer |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 1; i < all.size(); ++i) {
        const size_figures& a = all[i - 1];
        const size_figures& f = all[i];
        auto growth = [&](const samples size_figures::*figure) { return median(f.*figure) / median(a.*figure); };
        std::printf("| %ld | %.1f | %.1f | %.1f | %.1f | %.1f |\n", f.records, growth(&size_figures::start_leave),
                    growth(&size_figures::disp), growth(&size_figures::statistics), growth(&size_figures::query),
                    growth(&size_figures::own_table));
    }
    std::printf("\nPeak resident memory at %ld records: %.1f MB\n", all.back().records, all.back().peak_kb / 1024.0);
}

// ----- Export and import, beside sqlite3 --------------------------------------------------

struct exchange_figures {
    long records = 0;
    bool have_sqlite = false;
    samples export_seconds, sqlite_export, sqlite_over_export;
    samples import_seconds, sqlite_import, sqlite_over_import;
    samples start_leave, import_over_start_leave;
    long import_peak_kb = 0;
    bool same_bytes = true;
    // Into an empty register, each run paired with sqlite3 .import of the same file.
    samples into_empty[2], sqlite_into_empty[2], sqlite_over_into_empty[2];  // [0] import, [1] --replace
    long into_empty_peak_kb[2] = {0, 0};
};

// The program's import (replace: --replace) of the CSV file at csv into an empty register (an
// empty data file, no journal), and sqlite3 .import --csv of the same file into a new database (a
// new table of ten text columns, no index, default pragmas), one after the other on the same disk.
void import_into_empty(const bench_setup& b, const std::string& csv, bool replace, exchange_figures& f)
{
    std::string register_path = b.work + "/" + data_file_name;
    std::string database = b.work + "/devices.db";
    std::ofstream(register_path, std::ios::binary | std::ios::trunc);
    unlink((register_path + journal_suffix).c_str());
    sync();
    std::vector<std::string> command = {b.program, "import", csv};
    if (replace)
        command.insert(command.begin() + 2, "--replace");
    run_figures imported = run(command, b.work, "/dev/null", "/dev/null");
    f.into_empty[replace].push_back(imported.seconds);
    f.into_empty_peak_kb[replace] = std::max(f.into_empty_peak_kb[replace], imported.peak_kb);
    if (!f.have_sqlite)
        return;
    unlink(database.c_str());
    sync();
    double sqlite_imported =
        run({"/usr/bin/sqlite3", database, ".import --csv " + csv + " devices"}, b.work, "/dev/null", "/dev/null")
            .seconds;
    f.sqlite_into_empty[replace].push_back(sqlite_imported);
    f.sqlite_over_into_empty[replace].push_back(sqlite_imported / imported.seconds);
}

// The program's export and import of the register at path, each on its register's disk, beside
// sqlite3 writing the same rows as CSV and reading the same file, and beside a start and leave
// of the program that saves the same register (it adds one device, so that it must save).
exchange_figures measure_exchange(const bench_setup& b, const std::string& data_folder, long records)
{
    exchange_figures f;
    f.records = records;
    f.have_sqlite = sqlite3_installed();
    std::string path = register_file(data_folder, records);
    std::string csv = b.work + "/devices.csv";
    std::string database = b.work + "/devices.db";
    std::string sqlite_csv = b.work + "/sqlite.csv";
    std::string register_path = b.work + "/" + data_file_name;
    std::string journal_path = register_path + journal_suffix;
    for (int r = 0; r < b.runs; ++r) {
        // A register with no journal, as one that was never changed since the journal came.
        copy_file(path, register_path);
        unlink(journal_path.c_str());
        unlink(csv.c_str());
        sync();
        double exported = run({b.program, "export", "--output", csv}, b.work, "/dev/null", "/dev/null").seconds;
        f.export_seconds.push_back(exported);

        copy_file(path, register_path);  // an older register for the import to replace, as a leave has
        unlink(journal_path.c_str());
        sync();
        run_figures imported = run({b.program, "import", "--replace", csv}, b.work, "/dev/null", "/dev/null");
        f.import_seconds.push_back(imported.seconds);
        f.import_peak_kb = std::max(f.import_peak_kb, imported.peak_kb);
        f.same_bytes = f.same_bytes && contents(register_path) == contents(path);

        double start_leave = session(b, path, add_input(records + 1, 1)).seconds;
        f.start_leave.push_back(start_leave);
        f.import_over_start_leave.push_back(imported.seconds / start_leave);

        if (!f.have_sqlite)
            continue;
        unlink(database.c_str());
        sync();
        double sqlite_imported =
            run({"/usr/bin/sqlite3", database, ".import --csv " + csv + " devices"}, b.work, "/dev/null", "/dev/null")
                .seconds;
        f.sqlite_import.push_back(sqlite_imported);
        f.sqlite_over_import.push_back(sqlite_imported / imported.seconds);
        unlink(sqlite_csv.c_str());
        sync();
        double sqlite_exported = run({"/usr/bin/sqlite3", "-csv", "-header", database, "SELECT * FROM devices"}, b.work,
                                     "/dev/null", sqlite_csv)
                                     .seconds;
        f.sqlite_export.push_back(sqlite_exported);
        f.sqlite_over_export.push_back(sqlite_exported / exported);
    }
    for (int r = 0; r < b.runs; ++r)
        for (bool replace : {false, true})
            import_into_empty(b, csv, replace, f);
    unlink(database.c_str());
    return f;
}

void print_exchange(const exchange_figures& f)
{
    std::printf("\nExport and import at %ld records, median seconds, on the register's disk (export: labequip export\n"
                "--output FILE of a register with no journal against sqlite3 -csv writing the same rows to a file;\n"
                "import: labequip import --replace over the same register\n"
                "of that file against sqlite3 .import --csv of it into a new database, and against a start and\n"
                "leave of the program that adds one device and saves the same register):\n\n",
                f.records);
    if (!f.have_sqlite)
        std::printf("(sqlite3 is not installed: its columns are left out)\n\n");
    std::printf("| records | export | sqlite3 -csv | sqlite3 / export | import --replace | sqlite3 .import | sqlite3 / "
                "import | start+leave | import / start+leave | import peak memory | round trip same bytes |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|:---:|\n");
    auto shown = [&](const samples& s, const char* format) {
        char text[32] = "-";
        if (!s.empty())
            std::snprintf(text, sizeof text, format, median(s));
        return std::string(text);
    };
    std::printf("| %ld | %s | %s | %s | %s | %s | %s | %s | %s | %.1f MB | %s |\n", f.records,
                shown(f.export_seconds, "%.3f").c_str(), shown(f.sqlite_export, "%.3f").c_str(),
                shown(f.sqlite_over_export, "%.1f").c_str(), shown(f.import_seconds, "%.3f").c_str(),
                shown(f.sqlite_import, "%.3f").c_str(), shown(f.sqlite_over_import, "%.1f").c_str(),
                shown(f.start_leave, "%.3f").c_str(), shown(f.import_over_start_leave, "%.2f").c_str(),
                f.import_peak_kb / 1024.0, f.same_bytes ? "yes" : "NO");
    std::printf("\nImport of the same file into an empty register (an empty data file, no journal), median seconds\n"
                "of %zu runs, each paired with sqlite3 .import --csv of the file into a new database (a new table\n"
                "of ten text columns, no index, default pragmas) on the same disk; the ratios are medians of the\n"
                "pairs, the peak memory the largest of the program's runs:\n\n",
                f.into_empty[0].size());
    std::printf("| records | import | sqlite3 .import | sqlite3 / import | import peak memory | import --replace | "
                "sqlite3 .import | sqlite3 / import --replace | import --replace peak memory |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %ld", f.records);
    for (int replace : {0, 1})
        std::printf(" | %s | %s | %s | %.1f MB", shown(f.into_empty[replace], "%.3f").c_str(),
                    shown(f.sqlite_into_empty[replace], "%.3f").c_str(),
                    shown(f.sqlite_over_into_empty[replace], "%.2f").c_str(), f.into_empty_peak_kb[replace] / 1024.0);
    std::printf(" |\n");
}

// ----- History and export --as-of -----------------------------------------------------

struct history_figures {
    long records = 0;
    long changes = 0;
    long week_back = 0;  // transactions the export --as-of takes back
    samples export_seconds, history_seconds, as_of_seconds;
    samples history_over_export, as_of_over_export;
};

// The device whose history is measured: changed once in every changes_per_followed changes,
// the others each at a random position.
constexpr std::uint64_t followed_position = 500000;
constexpr long changes_per_followed = 1000;
constexpr std::int64_t day_micros = 86400LL * 1000000;
constexpr std::int64_t journal_days = 30;

// Writes, beside a copy of the register of records devices at data_path, a journal of changes
// transactions spread evenly over the last journal_days days, each changing one device's price,
// and leaves the data file as the journal does, so that they agree. Returns how many of them lie
// in the last week.
long write_journaled_register(const std::string& register_path, const std::string& data_path, long changes)
{
    std::string bytes = contents(register_path);
    std::ofstream(data_path, std::ios::binary | std::ios::trunc) << bytes;
    std::string journal_path = data_path + journal_suffix;
    unlink(journal_path.c_str());
    storage_file journal;
    std::string reason;
    std::uint64_t end = 0;
    if (!files.open_or_create_like(journal_path, data_path, journal, reason) ||
        !files.write_at(journal, journal_magic, journal_magic_size, 0, reason)) {
        std::fprintf(stderr, "cannot write %s: %s\n", journal_path.c_str(), reason.c_str());
        std::exit(1);
    }
    end = journal_magic_size;
    register_state state{bytes.size(), 0};
    for (std::uint64_t p = 1; p * record_size <= bytes.size(); ++p)
        state.sum += record_hash(p, bytes.data() + (p - 1) * record_size, record_size);
    std::mt19937 generator(20261225);
    std::int64_t now = files.clock();
    std::int64_t first = now - journal_days * day_micros;
    long week_back = 0;
    for (long i = 0; i < changes; ++i) {
        journal_transaction t;
        t.seq = static_cast<std::uint64_t>(i + 1);
        t.time = first + (journal_days * day_micros - 60000000) / changes * i;
        t.op = change_op::modify;
        t.user = "bench";
        t.before = state;
        week_back += t.time > now - 7 * day_micros;
        past_record r;
        r.position = i % changes_per_followed == 0 ? followed_position : 1 + generator() % (bytes.size() / record_size);
        char* at = &bytes[(r.position - 1) * record_size];
        r.before.present = r.after.present = true;
        r.before.length = r.after.length = record_size;
        std::memcpy(r.before.bytes, at, record_size);
        node changed{};
        std::memcpy(&changed, at, record_size);
        set(changed, field::price, std::to_string(100 + i % 90000));
        std::memcpy(r.after.bytes, &changed, record_size);
        std::memcpy(at, &changed, record_size);
        transaction_writer w;
        begin_transaction(w, journal, end, t);
        add_transaction_record(w, r);
        if (!end_transaction(w, end, reason) || !append_done(journal, end, t.seq, file_identity{}, reason)) {
            std::fprintf(stderr, "cannot write %s: %s\n", journal_path.c_str(), reason.c_str());
            std::exit(1);
        }
        state = w.state;
    }
    files.close(journal);
    std::ofstream(data_path, std::ios::binary | std::ios::trunc) << bytes;
    return week_back;
}

// Lays a run's copy of the register kept and its journal at register_path, as they were made so
// that they agree, with the outputs of the run before removed, and all of it on the disk.
void lay_fresh_copy(const std::string& kept, const std::string& register_path, const std::vector<std::string>& outputs)
{
    copy_file(kept, register_path);
    copy_file(kept + journal_suffix, register_path + journal_suffix);
    for (const std::string& output : outputs)
        unlink(output.c_str());
    sync();
}

// history of one device among records with a journal of changes records, and export --as-of a
// week back, each against a plain export of the same register and journal, on the register's disk.
history_figures measure_history(const bench_setup& b, const std::string& data_folder, long records, long changes)
{
    history_figures f;
    f.records = records;
    f.changes = changes;
    std::string kept = data_folder + "/journaled-" + std::to_string(records) + ".dat";
    f.week_back = write_journaled_register(register_file(data_folder, records), kept, changes);
    std::string register_path = b.work + "/" + data_file_name;
    std::string csv = b.work + "/devices.csv";
    std::string listing = b.work + "/history";
    std::string week_ago = time_text(files.clock() - 7 * day_micros, time_style::exact);
    std::string followed = std::to_string(followed_position);  // its number, as the register numbers them
    auto fresh = [&] { lay_fresh_copy(kept, register_path, {csv}); };
    for (int r = 0; r < b.runs; ++r) {
        fresh();
        double exported = run({b.program, "export", "--output", csv}, b.work, "/dev/null", "/dev/null").seconds;
        fresh();
        double history = run({b.program, "history", followed}, b.work, "/dev/null", listing).seconds;
        fresh();
        double as_of =
            run({b.program, "export", "--as-of", week_ago, "--output", csv}, b.work, "/dev/null", "/dev/null").seconds;
        f.export_seconds.push_back(exported);
        f.history_seconds.push_back(history);
        f.as_of_seconds.push_back(as_of);
        f.history_over_export.push_back(history / exported);
        f.as_of_over_export.push_back(as_of / exported);
    }
    unlink((register_path + journal_suffix).c_str());
    return f;
}

void print_history(const history_figures& f)
{
    std::printf("\nHistory at %ld records with %ld journal records over %lld days (one a change of one device),\n"
                "median seconds, on the register's disk: history of one device (changed %ld times), and export\n"
                "--as-of a week back (taking back %ld transactions), each against a plain export of the same\n"
                "register and journal:\n\n",
                f.records, f.changes, static_cast<long long>(journal_days), f.changes / changes_per_followed,
                f.week_back);
    std::printf(
        "| records | journal records | export | history NUM | history / export | export --as-of | as-of / export |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %ld | %ld | %.3f | %.3f | %.2f | %.3f | %.2f |\n", f.records, f.changes, median(f.export_seconds),
                median(f.history_seconds), median(f.history_over_export), median(f.as_of_seconds),
                median(f.as_of_over_export));
}

// ----- The report ------------------------------------------------------------------------------

struct report_bench_figures {
    long records = 0;
    long changes = 0;
    samples export_seconds, whole_seconds, week_seconds;
    samples whole_over_export, week_over_export;
    long export_peak_kb = 0, whole_peak_kb = 0, week_peak_kb = 0;
};

// report of the register of history's bench (records devices, a journal of changes over the last
// journal_days days), each run paired with a plain export --output (CSV) of the same register and
// journal: over a period that starts before the journal (the start by the devices' dates from the
// register rebuilt back through every transaction, the end as it is, the history whole), and over
// the last week (the start rebuilt back through that week's transactions).
report_bench_figures measure_report(const bench_setup& b, const std::string& data_folder, long records, long changes)
{
    report_bench_figures f;
    f.records = records;
    f.changes = changes;
    std::string kept = data_folder + "/journaled-" + std::to_string(records) + ".dat";
    write_journaled_register(register_file(data_folder, records), kept, changes);
    std::string register_path = b.work + "/" + data_file_name;
    std::string csv = b.work + "/devices.csv";
    std::string page = b.work + "/report.html";
    std::string before_journal = time_text(files.clock() - (journal_days + 1) * day_micros, time_style::exact);
    std::string week_ago = time_text(files.clock() - 7 * day_micros, time_style::exact);
    auto fresh = [&] { lay_fresh_copy(kept, register_path, {csv, page}); };
    for (int r = 0; r < b.runs; ++r) {
        fresh();
        run_figures exported = run({b.program, "export", "--output", csv}, b.work, "/dev/null", "/dev/null");
        fresh();
        run_figures whole =
            run({b.program, "report", "--from", before_journal, "--output", page}, b.work, "/dev/null", "/dev/null");
        fresh();
        run_figures week =
            run({b.program, "report", "--from", week_ago, "--output", page}, b.work, "/dev/null", "/dev/null");
        f.export_seconds.push_back(exported.seconds);
        f.whole_seconds.push_back(whole.seconds);
        f.week_seconds.push_back(week.seconds);
        f.whole_over_export.push_back(whole.seconds / exported.seconds);
        f.week_over_export.push_back(week.seconds / exported.seconds);
        f.export_peak_kb = std::max(f.export_peak_kb, exported.peak_kb);
        f.whole_peak_kb = std::max(f.whole_peak_kb, whole.peak_kb);
        f.week_peak_kb = std::max(f.week_peak_kb, week.peak_kb);
    }
    unlink((register_path + journal_suffix).c_str());
    return f;
}

void print_report(const report_bench_figures& f)
{
    std::printf("\nReport at %ld records with %ld journal records over %lld days, median seconds of paired runs\n"
                "on the register's disk, each against export --output (CSV) of the same register and journal:\n"
                "report from before the journal (its start by the devices' dates, rebuilt back through every\n"
                "transaction) and report of the last week; peak resident memory, the largest of the runs:\n\n",
                f.records, f.changes, static_cast<long long>(journal_days));
    std::printf(
        "| records | journal records | export | report, whole journal | / export | report, last week | / export "
        "| export peak | report peak (whole, week) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %ld | %ld | %.3f | %.3f | %.2f | %.3f | %.2f | %.1f MB | %.1f MB, %.1f MB |\n", f.records, f.changes,
                median(f.export_seconds), median(f.whole_seconds), median(f.whole_over_export), median(f.week_seconds),
                median(f.week_over_export), f.export_peak_kb / 1024.0, f.whole_peak_kb / 1024.0,
                f.week_peak_kb / 1024.0);
}

// ----- The register in a database -----------------------------------------------------------

struct database_figures {
    long records = 0;
    std::string not_run;  // why, when no server could be started
    samples start_leave, psql_copy_out, start_over_copy;
    samples adds_net, psql_inserts, adds_over_inserts;
    samples export_seconds, psql_copy_file, export_over_copy;
    long database_peak_kb = 0, file_peak_kb = 0;
    // The history of the changes table: one device's, and the whole of it as JSON, with the
    // whole one's peak memory, beside the export.
    samples history_of_one, history_whole, history_over_export;
    long history_peak_kb = 0;
};

// history of the device in the middle of the register and the whole history as JSON, to
// /dev/null, each run paired with an export of the same register.
void measure_database_history(const bench_setup& b, const std::string& psql, const std::string& conninfo,
                              database_figures& f)
{
    std::string middle = b.work + "/middle-number";
    run({psql, "-X", "-q", "-A", "-t", "-d", conninfo, "-c",
         "SELECT num FROM labequip.devices WHERE position = " + std::to_string(f.records / 2)},
        b.work, "/dev/null", middle);
    std::string number = contents(middle);
    number.erase(number.find_last_not_of('\n') + 1);
    std::string exported = b.work + "/database.csv";
    for (int i = 0; i < b.runs; ++i) {
        f.history_of_one.push_back(
            run({b.program, "--database", conninfo, "history", number}, b.work, "/dev/null", "/dev/null").seconds);
        run_figures whole =
            run({b.program, "--database", conninfo, "history", "--format", "json"}, b.work, "/dev/null", "/dev/null");
        f.history_whole.push_back(whole.seconds);
        f.history_peak_kb = std::max(f.history_peak_kb, whole.peak_kb);
        unlink(exported.c_str());
        double export_seconds =
            run({b.program, "--database", conninfo, "export", "--output", exported}, b.work, "/dev/null", "/dev/null")
                .seconds;
        f.history_over_export.push_back(whole.seconds / export_seconds);
    }
    unlink(exported.c_str());
    unlink(middle.c_str());
}

// Runs a shell command line of the bench's own (no input of anyone's in it). Returns its status.
int shell(const std::string& command)
{
    return std::system(command.c_str());
}

// SQL that adds count devices numbered from first_number, one single-row INSERT transaction each,
// every one at the position after the last: what psql is timed on beside the program's adds.
std::string insert_statements(long first_number, int count)
{
    std::string sql;
    for (int i = 0; i < count; ++i)
        sql +=
            "INSERT INTO labequip.devices (position, num, kind, name, price, buy_time, scrapped, scrap_date, damaged, "
            "cost, handleway) SELECT coalesce(max(position), 0) + 1, '" +
            std::to_string(first_number + i) +
            "', '示波器', '数字示波器', '3000', '2024-01', '否', '-', '-', '-', '-' "
            "FROM labequip.devices;\n";
    return sql;
}

// Starts the bench's PostgreSQL server in the folder server, as the tests start theirs
// (tests/database/server.sh), and finds the psql beside it. Returns false with why not where
// the server does not start.
bool start_bench_server(const std::string& server, std::string& psql, std::string& not_run)
{
    if (shell(std::string(LABEQUIP_SERVER_SCRIPT) + " start '" + server + "' > /dev/null") != 0) {
        not_run = contents(server + "/skipped");
        if (not_run.empty())
            not_run = "the server did not start (" + server + "/server.log)";
        return false;
    }
    std::string bindir = contents(server + "/bindir");
    bindir.erase(bindir.find_last_not_of('\n') + 1);
    psql = bindir + "/psql";
    return true;
}

// The program on a register of records devices in a PostgreSQL server the bench starts itself,
// as the tests do (tests/database/server.sh), beside psql on the same table: a start and leave
// against COPY devices TO STDOUT, 200 devices added from a pipe (net of a start and leave)
// against 200 single-row INSERT transactions through one psql session, an export to a file
// against psql's \copy to a file on the same disk, and the program's peak memory against a start
// and leave on the data file.
database_figures measure_database(const bench_setup& b, const std::string& data_folder, long records)
{
    database_figures f;
    f.records = records;
    std::string server = data_folder + "/database-server";
    std::string psql;
    if (!start_bench_server(server, psql, f.not_run))
        return f;
    std::string conninfo = "host=" + server + " dbname=bench user=postgres";
    run({psql, "-X", "-q", "-d", "host=" + server + " dbname=postgres user=postgres", "-c", "CREATE DATABASE bench"},
        b.work, "/dev/null", "/dev/null");
    run({b.program, "--database", conninfo, "init"}, b.work, "/dev/null", "/dev/null");
    std::string register_path = register_file(data_folder, records);
    std::string csv = b.work + "/bench.csv";
    run({b.program, "--file", register_path, "export", "--output", csv}, b.work, "/dev/null", "/dev/null");
    run({b.program, "--database", conninfo, "import", "--replace", csv}, b.work, "/dev/null", "/dev/null");
    run({psql, "-X", "-q", "-d", conninfo, "-c", "VACUUM ANALYZE labequip.devices"}, b.work, "/dev/null", "/dev/null");

    std::string leave = b.work + "/leave-input";
    std::ofstream(leave, std::ios::binary) << "0\n";
    std::string adds = b.work + "/add-input";
    std::ofstream(adds, std::ios::binary) << add_input(2000000, 200);
    std::string inserts = b.work + "/inserts.sql";
    std::ofstream(inserts, std::ios::binary) << insert_statements(3000000, 200);
    std::string trim = "DELETE FROM labequip.devices WHERE position > " + std::to_string(records);
    std::string exported = b.work + "/database.csv";
    std::string copied = b.work + "/psql.txt";
    for (int i = 0; i < b.runs; ++i) {
        run_figures started = run({b.program, "--database", conninfo}, b.work, leave, "/dev/null");
        f.database_peak_kb = std::max(f.database_peak_kb, started.peak_kb);
        double copy_out = run({psql, "-X", "-q", "-d", conninfo, "-c", "COPY labequip.devices TO STDOUT"}, b.work,
                              "/dev/null", "/dev/null")
                              .seconds;
        f.start_leave.push_back(started.seconds);
        f.psql_copy_out.push_back(copy_out);
        f.start_over_copy.push_back(started.seconds / copy_out);

        // From the first prompt on: a start's time varies by more than 200 adds take (the server's
        // ordered scan of a million rows), so the adds are timed without it, net of a leave's.
        double added = seconds_after_first_output({b.program, "--database", conninfo}, b.work, adds) -
                       seconds_after_first_output({b.program, "--database", conninfo}, b.work, leave);
        run({psql, "-X", "-q", "-d", conninfo, "-c", trim}, b.work, "/dev/null", "/dev/null");
        double inserted =
            run({psql, "-X", "-q", "-d", conninfo, "-f", inserts}, b.work, "/dev/null", "/dev/null").seconds;
        run({psql, "-X", "-q", "-d", conninfo, "-c", trim}, b.work, "/dev/null", "/dev/null");
        f.adds_net.push_back(added);
        f.psql_inserts.push_back(inserted);
        f.adds_over_inserts.push_back(added / inserted);

        unlink(exported.c_str());
        unlink(copied.c_str());
        sync();
        double export_seconds =
            run({b.program, "--database", conninfo, "export", "--output", exported}, b.work, "/dev/null", "/dev/null")
                .seconds;
        double copy_file = run({psql, "-X", "-q", "-d", conninfo, "-c", "\\copy labequip.devices TO '" + copied + "'"},
                               b.work, "/dev/null", "/dev/null")
                               .seconds;
        f.export_seconds.push_back(export_seconds);
        f.psql_copy_file.push_back(copy_file);
        f.export_over_copy.push_back(export_seconds / copy_file);

        f.file_peak_kb = std::max(f.file_peak_kb, session(b, register_path, "0\n").peak_kb);
    }
    unlink(exported.c_str());
    unlink(copied.c_str());
    unlink(csv.c_str());
    measure_database_history(b, psql, conninfo, f);
    shell(std::string(LABEQUIP_SERVER_SCRIPT) + " stop '" + server + "'");
    return f;
}

void print_database(const database_figures& f)
{
    std::printf(
        "\nThe register in a database at %ld records, median seconds, the server started by the bench on\n"
        "the register's disk (start+leave against psql -c \"COPY labequip.devices TO STDOUT\" > /dev/null; 200\n"
        "devices added from a pipe, from the first prompt on, net of a leave's, against 200 single-row INSERT\n"
        "transactions through one psql session; export --output against psql's \\copy to a file; peak memory\n"
        "of a start and leave on the database and on the data file):\n\n",
        f.records);
    if (!f.not_run.empty()) {
        std::printf("(not run: %s)\n", f.not_run.c_str());
        return;
    }
    std::printf("| records | start+leave | COPY out | start / COPY | 200 adds net | 200 INSERTs | adds / INSERTs | "
                "export | \\copy | export / \\copy | peak memory | data file's |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::printf("| %ld | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %.1f MB | %.1f MB |\n",
                f.records, median(f.start_leave), median(f.psql_copy_out), median(f.start_over_copy),
                median(f.adds_net), median(f.psql_inserts), median(f.adds_over_inserts), median(f.export_seconds),
                median(f.psql_copy_file), median(f.export_over_copy), f.database_peak_kb / 1024.0,
                f.file_peak_kb / 1024.0);
}

void print_database_history(const database_figures& f)
{
    if (!f.not_run.empty())
        return;
    std::printf("\nThe history of the same database (every device imported, then the adds, INSERTs and trims above),\n"
                "median seconds to /dev/null: history of the device in the middle, the whole history as JSON, and\n"
                "the whole one against an export of the register; its peak memory:\n\n");
    std::printf("| records | history NUM | whole history | whole / export | whole's peak memory |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    std::printf("| %ld | %.3f | %.3f | %.2f | %.1f MB |\n", f.records, median(f.history_of_one),
                median(f.history_whole), median(f.history_over_export), f.history_peak_kb / 1024.0);
}

// ----- Labels ------------------------------------------------------------------------------

struct labels_figures {
    long records = 0;
    long pdf_bytes = 0;
    samples seconds;
    long peak_kb = 0;
};

// labels for every device of a register of records devices, on A4 sheets of 24, to a file on
// the register's disk: the time and the run's peak memory, which stays flat as the pages grow if
// they are written out as they fill rather than held.
labels_figures measure_labels(const bench_setup& b, const std::string& data_folder, long records)
{
    labels_figures f;
    f.records = records;
    std::string register_path = b.work + "/" + data_file_name;
    std::string pdf = b.work + "/labels.pdf";
    copy_file(register_file(data_folder, records), register_path);
    unlink((register_path + journal_suffix).c_str());
    for (int r = 0; r < b.runs; ++r) {
        unlink(pdf.c_str());
        run_figures run_done = run({b.program, "labels", "--title", "物理实验室", "--output", pdf}, b.work, "/dev/null",
                                   "/dev/null", utf8_locale);
        f.seconds.push_back(run_done.seconds);
        f.peak_kb = std::max(f.peak_kb, run_done.peak_kb);
    }
    struct stat written {};
    if (stat(pdf.c_str(), &written) == 0)
        f.pdf_bytes = static_cast<long>(written.st_size);
    unlink(pdf.c_str());
    return f;
}

void print_labels(const std::vector<labels_figures>& all)
{
    std::printf("\nLabels (a4-3x8, with a title), every device of the register, to a file on the register's disk;\n"
                "median seconds, the largest peak resident memory of the runs:\n\n");
    std::printf("| records | pages | PDF MB | seconds | peak MB |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (const labels_figures& f : all)
        std::printf("| %ld | %ld | %.1f | %.3f | %.1f |\n", f.records, (f.records + 23) / 24, f.pdf_bytes / 1e6,
                    median(f.seconds), f.peak_kb / 1024.0);
}

// ----- A stocktake's scans ------------------------------------------------------------------

struct stocktake_figures {
    std::vector<long> records;
    std::vector<samples> scans_seconds;     // per size: from the first answer to the last
    std::vector<samples> database_seconds;  // the same on a database, where one could be started
    samples larger_over_smaller, database_larger_over_smaller;
    std::string database_not_run;  // why not
};

constexpr int stocktake_scans = 1000;

// One stocktake with the arguments before it (the register's), the numbers 1 to stocktake_scans
// written to its standard input through a pipe at once: the seconds from its first answer to its
// last, read from a pipe as they come (the open, which indexes the register, is before the first).
double scans_from_a_pipe(const bench_setup& b, const std::vector<std::string>& register_arguments)
{
    int to_program[2], from_program[2];
    if (pipe(to_program) != 0 || pipe(from_program) != 0)
        std::exit(1);
    std::vector<std::string> command = {b.program};
    command.insert(command.end(), register_arguments.begin(), register_arguments.end());
    command.push_back("stocktake");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(b.work.c_str()) != 0)
            _exit(126);
        run_in_child(command, to_program[0], from_program[1], {to_program[1], from_program[0]}, gbk_locale);
    }
    close(to_program[0]);
    close(from_program[1]);
    std::string numbers;
    for (int i = 1; i <= stocktake_scans; ++i)
        numbers += std::to_string(i) + "\n";
    // The numbers fit a pipe's buffer: written before any answer is read.
    if (write(to_program[1], numbers.data(), numbers.size()) != static_cast<ssize_t>(numbers.size()))
        std::exit(1);
    close(to_program[1]);
    int answers = 0;
    std::chrono::steady_clock::time_point first;
    double seconds = 0;
    char piece[65536];
    for (ssize_t got; answers < stocktake_scans && (got = read(from_program[0], piece, sizeof piece)) > 0;)
        for (ssize_t i = 0; i < got; ++i)
            if (piece[i] == '\n' && ++answers == 1)
                first = std::chrono::steady_clock::now();
            else if (piece[i] == '\n' && answers == stocktake_scans)
                seconds = seconds_since(first);
    while (read(from_program[0], piece, sizeof piece) > 0) {
    }
    close(from_program[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (answers < stocktake_scans || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "stocktake failed: %d answers, status %d\n", answers, status);
        std::exit(1);
    }
    return seconds;
}

// A stocktake on a fresh copy of the register at register_path, with no journal yet.
double scans_on_a_data_file(const bench_setup& b, const std::string& register_path)
{
    copy_file(register_path, b.work + "/" + data_file_name);
    unlink((b.work + "/" + data_file_name + journal_suffix).c_str());
    sync();
    return scans_from_a_pipe(b, {});
}

// The stocktake on a database of each size in a server started as the database figures start
// theirs, its scans removed before each run. Returns false with why not where no server starts.
bool measure_database_stocktake(const bench_setup& b, const std::string& data_folder, stocktake_figures& f)
{
    std::string server = data_folder + "/database-server";
    std::string psql;
    if (!start_bench_server(server, psql, f.database_not_run))
        return false;
    std::vector<std::string> conninfos;
    for (long records : f.records) {
        std::string name = "stocktake_" + std::to_string(records);
        std::string conninfo = "host=" + server + " dbname=" + name + " user=postgres";
        run({psql, "-X", "-q", "-d", "host=" + server + " dbname=postgres user=postgres", "-c",
             "DROP DATABASE IF EXISTS " + name, "-c", "CREATE DATABASE " + name},
            b.work, "/dev/null", "/dev/null");
        run({b.program, "--database", conninfo, "init"}, b.work, "/dev/null", "/dev/null");
        std::string csv = b.work + "/stocktake.csv";
        run({b.program, "--file", register_file(data_folder, records), "export", "--output", csv}, b.work, "/dev/null",
            "/dev/null");
        run({b.program, "--database", conninfo, "import", "--replace", csv}, b.work, "/dev/null", "/dev/null");
        unlink(csv.c_str());
        run({psql, "-X", "-q", "-d", conninfo, "-c", "VACUUM ANALYZE labequip.devices"}, b.work, "/dev/null",
            "/dev/null");
        conninfos.push_back(conninfo);
    }
    f.database_seconds.resize(f.records.size());
    for (int r = 0; r < b.runs; ++r) {
        for (std::size_t i = 0; i < f.records.size(); ++i) {
            run({psql, "-X", "-q", "-d", conninfos[i], "-c", "DELETE FROM labequip.scans"}, b.work, "/dev/null",
                "/dev/null");
            f.database_seconds[i].push_back(scans_from_a_pipe(b, {"--database", conninfos[i]}));
        }
        f.database_larger_over_smaller.push_back(f.database_seconds.back().back() / f.database_seconds.front().back());
    }
    shell(std::string(LABEQUIP_SERVER_SCRIPT) + " stop '" + server + "'");
    return true;
}

stocktake_figures measure_stocktake(const bench_setup& b, const std::string& data_folder)
{
    stocktake_figures f;
    f.records = {1000, 1000000};
    f.scans_seconds.resize(f.records.size());
    for (int r = 0; r < b.runs; ++r) {
        for (std::size_t i = 0; i < f.records.size(); ++i)
            f.scans_seconds[i].push_back(scans_on_a_data_file(b, register_file(data_folder, f.records[i])));
        f.larger_over_smaller.push_back(f.scans_seconds.back().back() / f.scans_seconds.front().back());
    }
    unlink((b.work + "/" + data_file_name + journal_suffix).c_str());
    measure_database_stocktake(b, data_folder, f);
    return f;
}

void print_stocktake(const stocktake_figures& f)
{
    std::printf("\nA stocktake of %d numbers (1 to %d) from a pipe, median seconds from the first answer to the last\n"
                "(each scan durable before it is answered: synced in the journal, or committed by the database's\n"
                "function; the open, which indexes a data file by number, before the first), on the register's disk,\n"
                "the database in a server the bench starts:\n\n",
                stocktake_scans, stocktake_scans);
    std::printf("| records | %d scans | per scan | on a database | per scan |\n|---:|---:|---:|---:|---:|\n",
                stocktake_scans);
    for (std::size_t i = 0; i < f.records.size(); ++i) {
        bool database = i < f.database_seconds.size();
        std::printf(
            "| %ld | %.3f | %.2f ms | %s | %s |\n", f.records[i], median(f.scans_seconds[i]),
            median(f.scans_seconds[i]) * 1000 / stocktake_scans,
            database ? std::to_string(median(f.database_seconds[i])).substr(0, 5).c_str() : "-",
            database
                ? (std::to_string(median(f.database_seconds[i]) * 1000 / stocktake_scans).substr(0, 4) + " ms").c_str()
                : "-");
    }
    std::printf("\nat %ld records / at %ld records: %.2f on the data file", f.records.back(), f.records.front(),
                median(f.larger_over_smaller));
    if (f.database_not_run.empty())
        std::printf(", %.2f on the database\n", median(f.database_larger_over_smaller));
    else
        std::printf("; the database not run: %s\n", f.database_not_run.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a part named, every part is measured; with one, only that part.
    std::string only = argc > 4 ? argv[4] : "";
    auto wants = [&](const char* part) { return only.empty() || only == part; };
    bool known = only.empty() || only == "exchange" || only == "history" || only == "database" || only == "largest" ||
                 only == "labels" || only == "report" || only == "stocktake";
    if (argc < 3 || !known) {
        std::fprintf(
            stderr,
            "usage: %s PROGRAM DATA_FOLDER [RUNS [exchange|history|database|largest|labels|report|stocktake]]\n",
            argv[0]);
        return 2;
    }
    setenv("LC_ALL", "C", 1);
    open_console();  // the GBK console, as the program has it when its output is a file
    // The writers are compared on a file on the register's disk, where a user sends a listing,
    // and on one in memory, where the figures show the writers more than the file system.
    std::string memory = access("/dev/shm", W_OK) == 0 ? "/dev/shm/labequip-bench" : std::string(argv[2]) + "/tables";
    bench_setup b{argv[1], std::string(argv[2]) + "/work", memory, argc > 3 ? std::atoi(argv[3]) : 5};
    mkdir(argv[2], 0755);
    mkdir(b.work.c_str(), 0755);
    mkdir(b.memory.c_str(), 0755);

    const long largest = 1000000;
    // The parts that report a run's peak memory come first: a child's peak counts what this bench
    // held when it forked, and the figures taken at every size hold registers here.
    exchange_figures exchange;
    if (wants("exchange")) {
        std::fprintf(stderr, "measuring export and import at %ld records...\n", largest);
        exchange = measure_exchange(b, argv[2], largest);
    }
    history_figures history;
    if (wants("history")) {
        std::fprintf(stderr, "measuring history and export --as-of at %ld records...\n", largest);
        history = measure_history(b, argv[2], largest, largest / 10);
    }
    report_bench_figures report;
    if (wants("report")) {
        std::fprintf(stderr, "measuring report at %ld records...\n", largest);
        report = measure_report(b, argv[2], largest, largest / 10);
    }
    database_figures database;
    if (wants("database")) {
        std::fprintf(stderr, "measuring the register in a database at %ld records...\n", largest);
        database = measure_database(b, argv[2], largest);
    }
    std::vector<labels_figures> labels;
    if (wants("labels"))
        for (long records : {1000L, 10000L}) {
            std::fprintf(stderr, "measuring labels at %ld records...\n", records);
            labels.push_back(measure_labels(b, argv[2], records));
        }
    stocktake_figures stocktake;
    if (wants("stocktake")) {
        std::fprintf(stderr, "measuring a stocktake's scans at 1000 and %ld records...\n", largest);
        stocktake = measure_stocktake(b, argv[2]);
    }
    // The figures taken at every size: at each size, or with "largest" at the largest alone.
    std::vector<size_figures> all;
    for (long records : {1000L, 10000L, 100000L, largest}) {
        bool wanted = records == largest ? wants("largest") : only.empty();
        if (!wanted)
            continue;
        std::fprintf(stderr, "measuring %ld records...\n", records);
        all.push_back(measure(b, argv[2], records));
    }
    if (!all.empty())
        print_table(all);
    if (wants("exchange"))
        print_exchange(exchange);
    if (wants("history"))
        print_history(history);
    if (wants("report"))
        print_report(report);
    if (wants("database"))
        print_database(database);
    if (wants("database"))
        print_database_history(database);
    if (wants("labels"))
        print_labels(labels);
    if (wants("stocktake"))
        print_stocktake(stocktake);
    return 0;
}
