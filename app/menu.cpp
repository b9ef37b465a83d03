// The banner, the menu and the loop that dispatches the operations.
#include "app/menu.h"

#include "operations/operations.h"
#include "records/data_file.h"
#include "system/platform.h"
#include "ui/console.h"
#include "ui/text.h"

namespace {

struct menu_item {
    long long choice;
    const char* row;
    void (*operation)(node* head);  // none for leaving
};

// The menu, in the order it is shown.
const menu_item menu[] = {
    {1, "\t\t*   [1]      查看所有设备信息            *", Disp},
    {2, "\t\t*   [2]      设备的录入                  *", Add},
    {3, "\t\t*   [3]      设备的修改                  *", Modify},
    {4, "\t\t*   [4]      设备的分类统计              *", Statistics},
    {5, "\t\t*   [5]      设备的破损耗费和遗损处理    *", Cost_handleway},
    {6, "\t\t*   [6]      设备的查询                  *", Query},
    {0, "\t\t*   [0]      退出                        *", nullptr},
};

void write_menu()
{
    const char* edge = "\t\t******************************************";
    const char* blank = "\t\t*                                        *";
    write_line(gbk(edge));
    write_line(gbk(blank));
    write_line(gbk("\t\t*           实验设备管理系统*"));
    write_line(gbk(blank));
    for (const menu_item& item : menu)
        write_line(gbk(item.row));
    write_line(gbk(blank));
    write_line(gbk(edge));
    write_text(gbk("\n\n请输入你要操作的序号:"));
}

const menu_item* find_item(long long choice)
{
    for (const menu_item& item : menu)
        if (item.choice == choice)
            return &item;
    return nullptr;
}

// Saves the register, then says farewell. Returns false, having said why, when saving failed;
// the records are then still in memory.
bool leave(const std::string& path, node* head)
{
    std::string reason;
    if (!save(path, head, reason)) {
        write_line(format_text("\n\t\t>>>>>>>>>>提示:数据保存失败(%s),请检查后重试!<<<<<<<<<<", {reason}));
        return false;
    }
    write_line(gbk("\n\t\t>>>>>>>>>>提示:已经退出系统,ByeBye!<<<<<<<<<<\n\n"));
    return true;
}

// Leaves as menu item 0 does, because no more input can come. Returns the exit status: 0 after
// a save at the end of input, 128 plus the signal's number after one forced by a signal, 1 when
// saving failed and there is nobody left to retry.
int leave_for_good(const std::string& path, node* head)
{
    if (!leave(path, head))
        return 1;
    return ending_signal() != 0 ? 128 + ending_signal() : 0;
}

int run_menu(const std::string& path, node* head)
{
    for (;;) {
        write_menu();
        long long choice = 0;
        integer_read answer = read_integer(choice);
        if (answer == integer_read::ended)
            return leave_for_good(path, head);
        const menu_item* item = answer == integer_read::number ? find_item(choice) : nullptr;
        if (item == nullptr) {
            write_line(gbk("\n\t\t>>>>>>>>>>提示:输入错误!<<<<<<<<<<"));
        } else if (item->operation == nullptr) {
            if (leave(path, head))
                return 0;
        } else {
            item->operation(head);
            if (input_exhausted())
                return leave_for_good(path, head);
        }
    }
}

// Loads the register behind head, writing what the start has to say. Returns false when the
// program cannot go on.
bool start_register(const std::string& path, node& head)
{
    std::string reason;
    switch (load(path, head.next, reason)) {
    case load_result::loaded:
        return true;
    case load_result::missing:
        write_line(gbk("硬盘中未存有数据!!\n"));
        return true;
    case load_result::unreadable:
        write_line(format_text("\t\t>>>>>>>>>>提示:数据文件无法读取(%s),程序已退出!<<<<<<<<<<", {reason}));
        return false;
    case load_result::out_of_memory:
        write_line(gbk("\t\t>>>>>>>>>>提示:内存不足,程序已退出!<<<<<<<<<<"));
        return false;
    }
    return false;
}

} // namespace

int run_program(const std::string& data_file_path)
{
    open_console();
    int status = 1;
    if (!lock_register(data_file_path)) {
        write_line(gbk("\t\t>>>>>>>>>>提示:数据文件正在被另一个程序使用,程序已退出!<<<<<<<<<<"));
    } else {
        node head{};
        if (start_register(data_file_path, head))
            status = run_menu(data_file_path, &head);
        release_records(&head);
        unlock_register();
    }
    close_console();
    return status;
}
