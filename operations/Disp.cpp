// Menu item 1: every record of the register in the record table.
#include "operations/operations.h"

#include "ui/console.h"
#include "ui/text.h"
#include "ui/table.h"

void Disp(node* head)
{
    if (is_empty(head)) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:没有数据可以显示!<<<<<<<<<\n\n"));
        return;
    }
    write_header();
    walk(head, write_listed);
    write_closing_bottom();
}
