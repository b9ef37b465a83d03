// The sheets labels are printed on: the common A4 sticker sheets and the single labels of a label
// printer, each a page of columns and rows of labels, in millimetres. Plain facts, no drawing:
// the command line checks --sheet and --skip against them on every build.
#pragma once

#include <string>
#include <string_view>

struct label_sheet {
    const char* name;         // as --sheet names it
    const char* description;  // what it is, in Chinese (UTF-8), for --sheet help
    double page_width;        // the page, in millimetres
    double page_height;
    int columns;  // labels across and down a page
    int rows;
    double label_width;  // one label
    double label_height;
    double left;  // the first label's top left corner on the page
    double top;
    double pitch_across;  // from one label's left edge to the next one's
    double pitch_down;    // from one label's top edge to the next one's
};

// The sheet a command uses when --sheet names none.
constexpr const char* default_label_sheet = "a4-3x8";

// The sheet of that name, or null.
const label_sheet* find_label_sheet(std::string_view name);

// The labels one page of the sheet holds.
constexpr int labels_per_page(const label_sheet& sheet)
{
    return sheet.columns * sheet.rows;
}

// Where the label at slot (0 is the first, across then down) lies on its page: its left and top
// edges, in millimetres.
struct label_place {
    double left;
    double top;
};
label_place place_of_label(const label_sheet& sheet, int slot);

// The list of sheets, one a line with its sizes, as --sheet help shows it (UTF-8).
std::string label_sheets_text();
