// The sheets labels are printed on.
#include "documents/label_sheets.h"

#include <cstdio>

namespace {

// A4, in millimetres.
constexpr double a4_width = 210;
constexpr double a4_height = 297;

// Every sheet, in the order --sheet help lists them. A sheet of labels that touch has its pitch
// equal to the label's size; the margins centre the labels on the page as the sheets are cut.
constexpr label_sheet sheets[] = {
    {"a4-3x8", "A4 不干胶标签纸,每页 3×8 = 24 个", a4_width, a4_height, 3, 8, 70, 37, 0, 0.5, 70, 37},
    {"a4-4x10", "A4 不干胶标签纸,每页 4×10 = 40 个", a4_width, a4_height, 4, 10, 52.5, 29.7, 0, 0, 52.5, 29.7},
    {"a4-3x7", "A4 不干胶标签纸,每页 3×7 = 21 个(标签之间有间隔)", a4_width, a4_height, 3, 7, 63.5, 38.1, 7.21, 15.15,
     66.04, 38.1},
    {"50x30", "标签打印机的单张标签,每页 1 个", 50, 30, 1, 1, 50, 30, 0, 0, 50, 30},
    {"40x30", "标签打印机的单张标签,每页 1 个", 40, 30, 1, 1, 40, 30, 0, 0, 40, 30},
};

// A size in millimetres as the list shows it: no trailing zeros.
std::string millimetres(double size)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", size);
    return text;
}

}  // namespace

const label_sheet* find_label_sheet(std::string_view name)
{
    for (const label_sheet& sheet : sheets)
        if (name == sheet.name)
            return &sheet;
    return nullptr;
}

label_place place_of_label(const label_sheet& sheet, int slot)
{
    int column = slot % sheet.columns;
    int row = slot / sheet.columns % sheet.rows;
    return {sheet.left + column * sheet.pitch_across, sheet.top + row * sheet.pitch_down};
}

std::string label_sheets_text()
{
    std::string text;
    for (const label_sheet& sheet : sheets) {
        std::string name = sheet.name;
        name.resize(name.size() < 10 ? 10 : name.size(), ' ');
        text += "  " + name + "标签 " + millimetres(sheet.label_width) + " × " + millimetres(sheet.label_height) +
                " 毫米,纸张 " + millimetres(sheet.page_width) + " × " + millimetres(sheet.page_height) +
                " 毫米: " + sheet.description + "\n";
    }
    return text;
}
