// What the POSIX files of the operating-system layer share.
#pragma once

#include <csignal>
#include <cstddef>
#include <iconv.h>
#include <locale.h>
#include <string>

// The console's streams as the layer keeps them for the run.
struct console_streams {
    sigset_t mask_while_waiting;  // the ending signals, held back but while input is awaited
    bool converting = false;      // the console speaks UTF-8
    // Typed UTF-8 not converted yet (a character whose last bytes are still to come), and GBK
    // converted but not handed out yet.
    std::string typed_ahead;
    std::string converted_ahead;
};

// The converters of encoding_iconv.cpp, opened when first asked for, and the locale that
// wcwidth is asked under, found when first needed (after the console's locale is chosen).
struct iconv_converters {
    bool opened = false;
    int open_failure = 0;  // errno of a converter that could not be opened
    iconv_t utf8_to_gbk;
    iconv_t gbk_to_code_point;
    iconv_t utf8_to_code_point;
    bool widths_found = false;
    locale_t utf8_widths;  // or none
};

// What the POSIX files of the layer keep for the run, in one place.
struct posix_state {
    // The signal that ends the run, as its handler notes it: the one member a handler may write.
    volatile std::sig_atomic_t signal_seen = 0;
    console_streams streams;
    // What end_run_on_map_fault prepared: the notice's bytes as the console shows them.
    std::string map_fault_notice;
    // What end_command_on_signal prepared: the notice's bytes as standard error shows them, in
    // storage of their own, which no destructor frees before a signal that comes at the run's end.
    char command_stop_notice[512] = {};
    std::size_t command_stop_notice_size = 0;
    iconv_converters converters;
};

extern posix_state posix;

// The system's reason for the failure errno holds.
std::string system_reason();

// Sets reason to the system's reason for the failure errno holds. Returns false, the failure.
bool fail_with_errno(std::string& reason);

// Writes all of size bytes to fd, again after an interruption. Returns false, errno set, when a
// write fails.
bool write_all(int fd, const char* bytes, std::size_t size);

// Reads up to size bytes from fd, again after an interruption, fewer only at the end: at offset,
// or where fd stands when offset is negative (a pipe, a terminal). Returns the count, or -1 with
// the system's reason.
long read_all(int fd, char* bytes, std::size_t size, long long offset, std::string& reason);
