// A PDF of labels: cairo's PDF surface, pango's layout, libqrencode's symbol.
#include "documents/labels.h"

#include "documents/label_fonts.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

struct label_document {
    label_layout layout;
    document_writer write;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* text = nullptr;
    PangoFontDescription* font = nullptr;
    double line_height = 0;   // a line's height for each millimetre of type, as the font sets it
    int slot = 0;             // where the next label goes on the page
    bool page_drawn = false;  // something is drawn on the page
};

namespace {

// ----- Measures, in millimetres ------------------------------------------------------------------

constexpr double points_per_millimetre = 72 / 25.4;

// The white kept between a label's edge and its text, and around the QR code's own quiet zone.
constexpr double text_margin = 2;
constexpr double code_margin = 1;
// The QR code's side takes at most this share of the label's width: the rest is for the text.
constexpr double code_share = 0.45;
// The white square of modules the QR standard asks around a symbol.
constexpr int quiet_modules = 4;
// A line too wide is set smaller, down to this share of its size, and then cut with "…".
constexpr double smallest_share = 0.7;

// The lines beside the QR code, top to bottom, each with its share of the height.
struct label_line {
    const std::string* text;
    double share;
    bool bold;
};

// ----- The QR code -------------------------------------------------------------------------------

// Draws the QR code of code as black squares, the quiet zone included, in the square of side
// side whose top left corner is at left, top. Each row's dark modules that touch are one
// rectangle, filled together. Returns false with the reason when libqrencode cannot encode it.
bool draw_code(cairo_t* cr, const std::string& code, double left, double top, double side, std::string& reason)
{
    if (code.empty())
        return true;  // nothing to encode: the label has its text alone
    QRcode* symbol = QRcode_encodeString(code.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (symbol == nullptr) {
        reason = std::string("libqrencode: ") + std::strerror(errno);
        return false;
    }
    int width = symbol->width;
    double module = side / (width + 2 * quiet_modules);
    double origin_x = left + quiet_modules * module;
    double origin_y = top + quiet_modules * module;
    for (int row = 0; row < width; ++row) {
        const unsigned char* modules = symbol->data + static_cast<std::size_t>(row) * width;
        for (int column = 0; column < width;) {
            if ((modules[column] & 1) == 0) {
                ++column;
                continue;
            }
            int start = column;
            while (column < width && (modules[column] & 1) != 0)
                ++column;
            cairo_rectangle(cr, origin_x + start * module, origin_y + row * module, (column - start) * module, module);
        }
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
    QRcode_free(symbol);
    return true;
}

// ----- The text ----------------------------------------------------------------------------------

// Sets the layout to text at size (millimetres of type), cut with "…" at width when asked.
// Returns its logical width and height.
void set_line(label_document* document, const std::string& text, double size, bool bold, double cut_width,
              double& width, double& height)
{
    pango_font_description_set_absolute_size(document->font, size * PANGO_SCALE);
    pango_font_description_set_weight(document->font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(document->text, document->font);
    pango_layout_set_width(document->text, cut_width > 0 ? static_cast<int>(cut_width * PANGO_SCALE) : -1);
    pango_layout_set_ellipsize(document->text, cut_width > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_text(document->text, text.c_str(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(document->text, nullptr, &logical);
    width = static_cast<double>(logical.width) / PANGO_SCALE;
    height = static_cast<double>(logical.height) / PANGO_SCALE;
}

// Draws one line of text in the box (left, top, width, height), its type as large as the box's
// height allows: set smaller where it is too wide, cut with "…" where it still is. Nothing is
// drawn outside the box.
void draw_line(label_document* document, const label_line& line, double left, double top, double box_width,
               double box_height)
{
    if (line.text->empty())
        return;
    double size = box_height / document->line_height;
    double width = 0;
    double height = 0;
    set_line(document, *line.text, size, line.bold, 0, width, height);
    if (height > box_height)  // a fallback font taller than the one measured
        size *= box_height / height;
    if (width > box_width || height > box_height) {
        double fitting = size * std::min(1.0, box_width / width);
        double smallest = size * smallest_share;
        size = std::max(fitting, smallest);
        set_line(document, *line.text, size, line.bold, 0, width, height);
        if (width > box_width)
            set_line(document, *line.text, size, line.bold, box_width, width, height);
    }
    cairo_move_to(document->cr, left, top + (box_height - height) / 2);
    pango_cairo_show_layout(document->cr, document->text);
}

// Draws the label in the rectangle whose top left corner is left, top.
bool draw_label_at(label_document* document, const label_text& text, double left, double top, std::string& reason)
{
    const label_sheet& sheet = *document->layout.sheet;
    double width = sheet.label_width;
    double height = sheet.label_height;
    cairo_t* cr = document->cr;
    cairo_save(cr);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    double side = std::min(height - 2 * code_margin, width * code_share);
    bool drawn = draw_code(cr, text.code, left + code_margin, top + (height - side) / 2, side, reason);
    std::vector<label_line> lines;
    if (!document->layout.title.empty())
        lines.push_back({&document->layout.title, 0.8, false});
    lines.push_back({&text.number, 1.6, true});
    lines.push_back({&text.name, 1.1, false});
    lines.push_back({&text.kind, 1.0, false});
    lines.push_back({&text.bought, 0.9, false});
    double shares = 0;
    for (const label_line& line : lines)
        shares += line.share;
    double text_left = left + code_margin + side;
    double text_width = left + width - text_margin - text_left;
    double line_top = top + text_margin;
    double unit = (height - 2 * text_margin) / shares;
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const label_line& line : lines) {
        draw_line(document, line, text_left, line_top, text_width, unit * line.share);
        line_top += unit * line.share;
    }
    cairo_restore(cr);
    return drawn;
}

// ----- The document ------------------------------------------------------------------------------

cairo_status_t write_bytes(void* closure, const unsigned char* bytes, unsigned int size)
{
    auto* document = static_cast<label_document*>(closure);
    return document->write(reinterpret_cast<const char*>(bytes), size) ? CAIRO_STATUS_SUCCESS
                                                                       : CAIRO_STATUS_WRITE_ERROR;
}

// The reason cairo gives for a surface that failed.
std::string cairo_reason(cairo_status_t status)
{
    return std::string("cairo: ") + cairo_status_to_string(status);
}

// A line's height for each millimetre of type in the labels' font, measured on letters and a
// Chinese character.
double measure_line_height(label_document* document)
{
    double width = 0;
    double height = 0;
    set_line(document, "Ag设备", 10, true, 0, width, height);
    return height > 0 ? height / 10 : 1.5;
}

// Frees what the document holds.
void free_document(label_document* document)
{
    if (document->font != nullptr)
        pango_font_description_free(document->font);
    if (document->text != nullptr)
        g_object_unref(document->text);
    if (document->cr != nullptr)
        cairo_destroy(document->cr);
    if (document->surface != nullptr)
        cairo_surface_destroy(document->surface);
    delete document;
}

// The document's surface's failure, if it failed.
bool surface_sound(label_document* document, std::string& reason)
{
    cairo_status_t status = cairo_surface_status(document->surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_status(document->cr);
    if (status == CAIRO_STATUS_SUCCESS)
        return true;
    reason = cairo_reason(status);
    return false;
}

}  // namespace

label_document* begin_labels(const label_layout& layout, const document_writer& write, std::string& reason)
{
    auto* document = new label_document{layout, write};
    document->slot = layout.skip;
    const label_sheet& sheet = *layout.sheet;
    document->surface = cairo_pdf_surface_create_for_stream(
        write_bytes, document, sheet.page_width * points_per_millimetre, sheet.page_height * points_per_millimetre);
    cairo_pdf_surface_set_metadata(document->surface, CAIRO_PDF_METADATA_CREATOR, "labequip");
    document->cr = cairo_create(document->surface);
    cairo_scale(document->cr, points_per_millimetre, points_per_millimetre);
    document->text = pango_cairo_create_layout(document->cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    PangoContext* context = pango_layout_get_context(document->text);
    pango_cairo_context_set_font_options(context, options);
    // Glyphs placed where the font puts them: rounded, they would snap to whole millimetres.
    pango_context_set_round_glyph_positions(context, FALSE);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(document->text);
    pango_layout_set_single_paragraph_mode(document->text, TRUE);
    document->font = pango_font_description_from_string(label_font_families);
    document->line_height = measure_line_height(document);
    if (!surface_sound(document, reason)) {
        free_document(document);
        return nullptr;
    }
    return document;
}

bool draw_label(label_document* document, const label_text& text, std::string& reason)
{
    const label_sheet& sheet = *document->layout.sheet;
    label_place place = place_of_label(sheet, document->slot);
    if (!draw_label_at(document, text, place.left, place.top, reason))
        return false;
    document->page_drawn = true;
    if (++document->slot == labels_per_page(sheet)) {
        cairo_show_page(document->cr);
        document->slot = 0;
        document->page_drawn = false;
    }
    return surface_sound(document, reason);
}

bool end_labels(label_document* document, std::string& reason)
{
    if (document->page_drawn)
        cairo_show_page(document->cr);
    cairo_surface_finish(document->surface);
    bool sound = surface_sound(document, reason);
    free_document(document);
    return sound;
}

long label_pages(const label_layout& layout, long count)
{
    long per_page = labels_per_page(*layout.sheet);
    return (layout.skip + count + per_page - 1) / per_page;
}

void release_label_libraries()
{
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
    FcFini();
}
