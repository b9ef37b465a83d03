// The reference the record table is measured against: one printf call per row with the row
// format, as a first version of the table would write it.
#pragma once

#include "records/node.h"

#include <cstdio>

// Writes the full listing of every record behind head (header, rows with separators, closing
// bottom) to out, as GBK.
void write_listing_with_printf(const record_list* head, std::FILE* out);
