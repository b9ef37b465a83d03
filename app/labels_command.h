// labequip labels: a PDF of labels, one per device, for a sticker sheet or a label printer.
#pragma once

#include "app/register_choice.h"
#include "documents/label_sheets.h"

#include <string>
#include <vector>

// What labels' options ask: which devices, on which sheet, starting where, with which title,
// written where.
struct labels_command_options {
    std::vector<std::string> numbers;  // the devices of these numbers (GBK); none given: every device
    bool by_kind = false;              // the devices of kind (GBK)
    std::string kind;
    const label_sheet* sheet = find_label_sheet(default_label_sheet);
    bool list_sheets = false;  // --sheet help: the sheets are listed, nothing else is done
    int skip = 0;              // labels of the first sheet left empty
    std::string title;         // each label's title line (UTF-8), empty for none
    std::string output_path;   // empty: standard output
};

// Whether this build makes labels: the Linux build does, the Windows build has none of the
// libraries they are drawn with.
bool labels_in_build();

// Writes the PDF of the devices' labels, in register order, to standard output (refused, exit
// 2, on a terminal) or to the output file, written as export writes its own. Returns the exit
// status: 0; 1 when a number is not in the register, nothing is selected, a character of the
// labels is in no installed font (nothing is written then) or the output or the register
// cannot be written or read; 2 for standard output on a terminal. The register is never changed.
int run_labels(const register_choice& where, const labels_command_options& options);
