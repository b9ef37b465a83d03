// Menu item 4: counting and listing the devices of one kind, or of one name.
#include "operations/operations.h"

#include "operations/editing.h"
#include "ui/console.h"
#include "ui/text.h"
#include "ui/table.h"

#include <string>

namespace {

// The two ways of classifying, which differ only in the field compared and in their texts.
struct classification {
    long long choice;
    field compared;
    const char* prompt;
    const char* count_message;
    const char* zero_message;
};

const classification classifications[] = {
    {1, field::kind, "\n输入你要统计分类的设备种类:", "\n\t\t\t按设备种类%s统计分类的有%d条记录:\t\t\t\n\n\n\n\n",
     "\n\t\t\t按设备种类%s统计的结果为0个\t\t\n\n\n\n"},
    {2, field::name, "\n输入你要统计分类的设备名称:", "\n\t\t\t按设备名称%s统计分类的有%d条记录:\t\t\t\n\n\n\n\n",
     "\n\t\t\t按设备名称%s统计的结果为0个\t\t\n\n\n\n"},
};

// The classification the user chooses, or null to go back to the menu (0, any other integer,
// an answer that is not one, or the end of input).
const classification* ask_classification()
{
    write_line(gbk("\t提示:\n\t0:退出\n\t1:按设备种类统计\n\t2:按设备名称统计"));
    long long choice = 0;
    if (read_integer(choice) != integer_read::number)
        return nullptr;
    for (const classification& c : classifications)
        if (c.choice == choice)
            return &c;
    return nullptr;
}

// The listing of the records whose field equals key, laid out for them.
void write_matches(const record_list* head, field compared, const std::string& key)
{
    table_layout layout = standard_layout();
    if (table_can_widen())
        walk(head, [&](const node& record) {
            if (field_text(record, compared) == key)
                fit_record(layout, record);
        });
    write_header(layout);
    walk(head, [&](const node& record) {
        if (field_text(record, compared) == key)
            write_listed(layout, record);
    });
    write_bottom(layout);
}

}  // namespace

void Statistics(held_register&, record_list* head)
{
    if (is_empty(head)) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:没有数据可以统计分类!<<<<<<<<<<"));
        return;
    }
    const classification* by = ask_classification();
    if (by == nullptr)
        return;
    std::string key;
    if (!ask_token(gbk(by->prompt), key, key_capacity))
        return;
    long count = count_matches(head, by->compared, key);
    if (count == 0) {
        write_text(format_text(by->zero_message, {key}));
        return;
    }
    write_matches(head, by->compared, key);
    write_text(format_text(by->count_message, {key, std::to_string(count)}));
}
