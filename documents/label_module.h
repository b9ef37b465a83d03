// The labels' drawing as a module of its own (labequip-labels.so), loaded only when labels are
// made: cairo, pango, fontconfig and libqrencode are its libraries, never the program's, so the
// dialogue and every other command start without them. The program sees the module through this
// one table of calls, which the module's one exported function returns.
#pragma once

#include "documents/label_fonts.h"
#include "documents/labels.h"

// The table's version: raised whenever a call is added, taken out or changes its arguments, so
// that a program never calls a module built against another table.
constexpr int label_module_version = 1;

// What the module does, as documents/labels.h and documents/label_fonts.h describe each call.
struct label_module_calls {
    int version;  // label_module_version of the module's build
    bool (*check_fonts)(const character_set& characters, font_check& found, std::string& reason);
    label_document* (*begin_labels)(const label_layout& layout, const document_writer& write, std::string& reason);
    bool (*draw_label)(label_document* document, const label_text& text, std::string& reason);
    bool (*end_labels)(label_document* document, std::string& reason);
    void (*release_label_libraries)();
};

// The module's one exported function, labequip_label_module: takes nothing, returns its table
// (never null). The program finds it by this name.
extern "C" const label_module_calls* labequip_label_module();
constexpr const char* label_module_entry = "labequip_label_module";
using label_module_entry_call = decltype(&labequip_label_module);
