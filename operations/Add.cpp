// Menu item 2: entering new devices, one after another, until the number 0.
#include "operations/operations.h"

#include "operations/editing.h"
#include "records/damage.h"
#include "register/register.h"
#include "ui/console.h"
#include "ui/text.h"

#include <string>

namespace {

struct entry_prompt {
    const char* text;
    field entered;
};

// The fields asked for after the number, in the order they are asked.
const entry_prompt entry_prompts[] = {
    {"\n请输入设备种类:", field::kind},         {"\n请输入设备名称:", field::name},
    {"\n请输入设备价格:", field::price},        {"\n请输入设备购买时间:", field::buy_time},
    {"\n请输入设备是否报废:", field::scrapped}, {"\n请输入报废日期:", field::scrap_date},
};

// Asks for the fields after the number. Returns false when input ended first.
bool ask_entry_fields(node& record)
{
    for (const entry_prompt& p : entry_prompts)
        if (!ask_field(gbk(p.text), record, p.entered))
            return false;
    for (field f : damage_fields)
        set_field(record, f, damage_not_yet_known);
    return true;
}

}  // namespace

void Add(held_register& the_register, record_list* head)
{
    // Made before any record, because once memory has run out it may no longer be made.
    std::string_view out_of_memory = gbk("\n\t\t>>>>>>>>>>提示:内存不足,无法添加记录!<<<<<<<<<<");
    for (;;) {
        write_line(gbk("\t\t   >>>>>>>>>>提示:输入0则返回主菜单!<<<<<<<<<<"));
        std::string number;
        if (!ask_token(gbk("\n请你输入设备num号:"), number, sizeof node::num) || number == "0")
            return;
        // Cleared, so the bytes after each field's terminator are zeros in the data file.
        node* record = new_record(head);
        if (record == nullptr) {
            write_line(out_of_memory);
            return;
        }
        set_field(*record, field::num, number);
        if (!ask_entry_fields(*record))
            return;  // a device whose fields were not all entered is not added

        // On disk before it is reported; a device whose commit failed stays in the list, and is
        // committed with the next change; one refused because another program changed the file
        // is not added. The database's lost connection and a commit left to the next start the
        // menu ends the dialogue for.
        commit_result result = commit_and_tell(the_register, {change_op::add, {{record_count(head) + 1, *record}}});
        if (result == commit_result::lost || result == commit_result::left_to_next_start)
            return;
        if (result == commit_result::changed_outside)
            continue;
        if (result == commit_result::committed)
            write_line(gbk("\t\t>>>>>>>>>>提示:已经完成一条记录的添加。<<<<<<<<<<\n"));
        append(head, record);
    }
}
