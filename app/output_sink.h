// Where a command's document goes (export's records, report's page): standard output, or the
// file --output names, written whole or not at all as app/output_file.h says.
#pragma once

#include "app/output_file.h"

#include <string>
#include <vector>

struct output_sink {
    bool to_file = false;
    std::string path;
    output_file file{};
};

// Opens where the output goes: standard output where output_path is empty. Returns false with
// problem, the message for report_problem, when the output file cannot be written. That the file
// will be written over in place is said on standard error here, as the command goes on.
bool open_output_sink(const std::string& output_path, output_sink& sink, std::string& problem);

// Sends the piece and empties it. Returns false with problem, the message for report_problem,
// when it could not be written; an output file is then given up.
bool send_to_sink(output_sink& sink, std::string& piece, std::string& problem);

// Puts the output file in place, written whole. Returns false with problem, the message for
// report_problem, when it could not be.
bool finish_output_sink(output_sink& sink, std::string& problem);

// Whether output_path names one of the files the register is kept in (paths: its data file, its
// journals), through links or another name, or where one of them is to be made: written over
// one, the output would put a document's text where the records or their history were. Says so
// when it does.
bool writes_register(const std::string& output_path, const std::vector<std::string>& paths);
