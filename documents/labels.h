// A PDF of labels, one per device, drawn page by page as the devices come: each label a QR code
// of the device's number (libqrencode, error correction M, vector squares with their quiet
// zone), the number in large type and the lines beside it (pango, fonts embedded by cairo). A
// page is written out once it is full, so a document of any length is never held whole.
#pragma once

#include "documents/label_sheets.h"
#include "documents/label_text.h"

#include <cstddef>
#include <functional>
#include <string>

// Takes the next bytes of the document, in order. Returns false when they could not be written:
// the document then fails.
using document_writer = std::function<bool(const char* bytes, std::size_t size)>;

// A document being drawn (documents/labels.cpp holds what it is). Every reason below is the
// libraries' own words (cairo's, libqrencode's), for the caller to put in its message.
struct label_document;

// What a document's every label shares: its sheet, the labels left empty at the start of the
// first page (fewer than a page holds), the title line (UTF-8, showable; empty for none).
struct label_layout {
    const label_sheet* sheet;
    int skip = 0;
    std::string title;
};

// Starts a document written through write. Returns null with the reason when it cannot be made.
label_document* begin_labels(const label_layout& layout, const document_writer& write, std::string& reason);

// Draws the next label; a full page is written out. Returns false with the reason when the
// document failed (the document must still be ended).
bool draw_label(label_document* document, const label_text& text, std::string& reason);

// Writes out the last page and the document's end, and frees it. Returns false with the reason
// when it could not be written whole.
bool end_labels(label_document* document, std::string& reason);

// The pages a document of count labels takes.
long label_pages(const label_layout& layout, long count);

// Gives back what the libraries keep for the run once the last document is ended: pango's fonts,
// cairo's caches and fontconfig's configuration, so that a run ends holding nothing of them.
void release_label_libraries();
