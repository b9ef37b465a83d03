// Menu item 1: every record of the register in the record table.
#include "operations/operations.h"

#include "ui/console.h"
#include "ui/text.h"
#include "ui/table.h"

void Disp(held_register&, record_list* head)
{
    if (is_empty(head)) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:没有数据可以显示!<<<<<<<<<\n\n"));
        return;
    }
    table_layout layout = standard_layout();
    if (table_can_widen())
        walk(head, [&](const node& record) { fit_record(layout, record); });
    write_header(layout);
    walk(head, [&](const node& record) { write_listed(layout, record); });
    write_closing_bottom(layout);
}
