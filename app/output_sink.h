// Where a command's output goes: standard output, or --output's file written as begin_output_file
// chooses (whole or not at all where it can be). Export and labels write through it alike.
#pragma once

#include "app/output_file.h"

#include <string>
#include <vector>

struct output_sink {
    bool to_file = false;
    std::string path;
    output_file file{};
};

// Opens where the output goes: path, or standard output when it is empty. doing names what the
// command does ("导出"), for the warning that the file will be written over in place, said on
// standard error here as the command goes on. Returns false with problem, the message for
// report_problem, when the output file cannot be written.
bool open_sink(const std::string& path, const char* doing, output_sink& sink, std::string& problem);

// Sends the piece and empties it. Returns false with problem, the message for report_problem,
// when it could not be written; an output file is then given up.
bool send_to_sink(output_sink& sink, std::string& piece, std::string& problem);

// Puts the output file in place, written whole. Returns false with problem, the message for
// report_problem, when it could not be.
bool finish_sink(output_sink& sink, std::string& problem);

// Gives up the output: a new file is removed, one written in place stays as far as it came.
void abandon_sink(output_sink& sink);

// Whether path (--output's, or empty) names one of the files the register is kept in (paths:
// its data file, its journals), through links or another name, or where one of them is to be
// made: written over one, the output would stand where the records or their history were. Says
// so when it does.
bool writes_register(const std::string& path, const std::vector<std::string>& paths);
