// Menu item 3: retyping the number and the descriptive fields of one device.
#include "operations/operations.h"

#include "operations/editing.h"
#include "ui/console.h"
#include "ui/text.h"

#include <iterator>

namespace {

// The fields a pass retypes, in the order they are asked.
const field_prompt modify_prompts[] = {
    {"请输入新设备号(原来是 %s ):", field::num},
    {"请输入新设备名称(原来是 %s ):", field::name},
    {"请输入新设备设备种类名称(原来是 %s ):", field::kind},
    {"请输入新设备报废日期名称(原来是 %s ):", field::scrap_date},
    {"请输入新设备是否报废(原来是 %s ):", field::scrapped},
    {"请输入新设备购买时间(原来是 %s ):", field::buy_time},
    {"请输入新设备价格(原来是 %s ):", field::price},
};

}  // namespace

void Modify(held_register& the_register, record_list* head)
{
    if (is_empty(head)) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:没有数据可以修改!<<<<<<<<<\n\n"));
        return;
    }
    node* record = ask_record(head, "请输入要修改的设备num号:");
    if (record == nullptr)
        return;
    edit_in_passes(the_register, head, *record,
                   {"完成修改请输入0,否则输入任意数再进行修改:", modify_prompts, std::size(modify_prompts),
                    "\n\t\t>>>>>>>>>>提示:该项记录数据已经成功修改!<<<<<<<<<<", change_op::modify});
}
