// Menu item 5: whether one device is damaged, what the damage cost and how it was handled.
#include "operations/operations.h"

#include "operations/editing.h"
#include "ui/console.h"
#include "ui/text.h"
#include "ui/table.h"

#include <iterator>

namespace {

// The damage fields a pass retypes, in the order they are asked.
const field_prompt damage_prompts[] = {
    {"请输入该设备是否损坏(原来是 %s ):", field::damaged},
    {"请输入该设备的破损耗费(原来是 %s ):", field::cost},
    {"请输入该设备的处理方式(原来是 %s ):", field::handleway},
};

}  // namespace

void Cost_handleway(held_register& the_register, record_list* head)
{
    if (is_empty(head)) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:没有资料可以修改!<<<<<<<<<<"));
        return;
    }
    node* record = ask_record(head, "请输入要修改破损耗费和遗损处理的设备num号:");
    if (record == nullptr)
        return;
    write_single_record(*record);
    edit_in_passes(the_register, head, *record,
                   {"完成修改请输入0否则输入任意数再进行修改:", damage_prompts, std::size(damage_prompts),
                    "\n\t     >>>>>>>>>>提示:该设备的破损耗费和遗损处理修改成功!<<<<<<<<<<", change_op::damage});
}
