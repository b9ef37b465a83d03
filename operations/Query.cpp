// Menu item 6: showing devices found by their numbers, one after another.
#include "operations/operations.h"

#include "operations/editing.h"
#include "ui/console.h"
#include "ui/text.h"
#include "ui/table.h"

void Query(held_register&, record_list* head)
{
    if (is_empty(head)) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:没有数据可以查询!<<<<<<<<<<"));
        return;
    }
    // Looks up device after device, as the hint promises, until a number finds nothing: the
    // "0" the hint asks for does that, unless some device really carries the number 0.
    for (;;) {
        write_line(gbk("查询完成后输入0退到主界面..."));
        node* record = ask_record(head, "请输入要查询的设备num号:");
        if (record == nullptr)
            return;
        write_single_record(*record);
    }
}
