// The program's texts as a user sees them, written out once for every test that composes an
// expected transcript (UTF-8 here; G() gives the GBK bytes the program must write).
#pragma once

#include <string>

namespace text {

// Holds the expected texts as UTF-8 constants that tests join into whole transcripts and compare
// byte for byte, so spacing, line ends and punctuation all count. Typed answers are not echoed, so
// a prompt is followed directly by the program's next output. Composite texts are built from
// earlier constants and must stay below their parts, since these are initialised in order of
// definition.
inline const std::string menu = "\t\t******************************************\n"
                                "\t\t*                                        *\n"
                                "\t\t*           实验设备管理系统*\n"
                                "\t\t*                                        *\n"
                                "\t\t*   [1]      查看所有设备信息            *\n"
                                "\t\t*   [2]      设备的录入                  *\n"
                                "\t\t*   [3]      设备的修改                  *\n"
                                "\t\t*   [4]      设备的分类统计              *\n"
                                "\t\t*   [5]      设备的破损耗费和遗损处理    *\n"
                                "\t\t*   [6]      设备的查询                  *\n"
                                "\t\t*   [0]      退出                        *\n"
                                "\t\t*                                        *\n"
                                "\t\t******************************************\n"
                                "\n\n请输入你要操作的序号:";
// Stands before the first menu when there is no data file; that is a normal start, unlike a file
// that cannot be read.
inline const std::string no_data_file = "硬盘中未存有数据!!\n\n";
inline const std::string bye = "\n\t\t>>>>>>>>>>提示:已经退出系统,ByeBye!<<<<<<<<<<\n\n\n";
inline const std::string wrong_choice = "\n\t\t>>>>>>>>>>提示:输入错误!<<<<<<<<<<\n";

// The record table, as the 80-column GBK console gets it: no line ends between pieces.
inline const std::string top = "┌──┬───┬────┬──┬─────┬──┬─────┬──┬──┬──┐";
// In GBK the 11 bars take 22 bytes and the cells 58, together 80. The row fills the console line
// exactly, so it needs no line end.
inline const std::string header1 = "│设备│ 设备 │设备名称│设备│ 设备购入 │是否│ 报废日期 │是否│破损│处理│";
inline const std::string header2 = "│编号│ 种类 │        │价格│   日期   │报废│          │损坏│耗费│方式│";
inline const std::string separator = "├──┼───┼────┼──┼─────┼──┼─────┼──┼──┼──┤";
inline const std::string bottom = "└──┴───┴────┴──┴─────┴──┴─────┴──┴──┴──┘";
// Four pieces of 80 bytes each, 320 in all, wrapped into four lines by the console alone.
inline const std::string header = top + header1 + header2 + separator;
inline const std::string closing_bottom = bottom + "\n\n\n\n\n";

// Disp
inline const std::string nothing_to_show = "\n\t\t>>>>>>>>>>提示:没有数据可以显示!<<<<<<<<<\n\n\n";

// Add
inline const std::string add_hint = "\t\t   >>>>>>>>>>提示:输入0则返回主菜单!<<<<<<<<<<\n";
inline const std::string number_prompt = "\n请你输入设备num号:";
// Six prompts for fields two to seven in record order. They stand back to back only when each
// answer is accepted; a refused one puts a notice and the same prompt again in between.
inline const std::string entry_prompts = "\n请输入设备种类:\n请输入设备名称:\n请输入设备价格:\n请输入设备购买时间:"
                                         "\n请输入设备是否报废:\n请输入报废日期:";
inline const std::string added = "\t\t>>>>>>>>>>提示:已经完成一条记录的添加。<<<<<<<<<<\n\n";
// One whole device entered, from the hint to the notice that it was added.
inline const std::string one_entry = add_hint + number_prompt + entry_prompts + added;
// The number prompt answered with 0.
inline const std::string entry_ended = add_hint + number_prompt;

// Modify, Cost_handleway, Query
inline const std::string not_found = "\n\t\t>>>>>>>>>>提示:你要修改的信息不存在!<<<<<<<<<<\n";
// Closes with nine "<" and three line ends, where no_damage_data has ten and one, so the two are
// not interchangeable.
inline const std::string nothing_to_modify = "\n\t\t>>>>>>>>>>提示:没有数据可以修改!<<<<<<<<<\n\n\n";
inline const std::string modify_key_prompt = "请输入要修改的设备num号:";
inline const std::string modify_question = "完成修改请输入0,否则输入任意数再进行修改:";
inline const std::string modified = "\n\t\t>>>>>>>>>>提示:该项记录数据已经成功修改!<<<<<<<<<<\n";

inline const std::string no_damage_data = "\n\t\t>>>>>>>>>>提示:没有资料可以修改!<<<<<<<<<<\n";
inline const std::string damage_key_prompt = "请输入要修改破损耗费和遗损处理的设备num号:";
// Differs from modify_question only by the comma after the 0, so each flow needs its own constant.
inline const std::string damage_question = "完成修改请输入0否则输入任意数再进行修改:";
inline const std::string damage_set = "\n\t     >>>>>>>>>>提示:该设备的破损耗费和遗损处理修改成功!<<<<<<<<<<\n";

inline const std::string nothing_to_query = "\n\t\t>>>>>>>>>>提示:没有数据可以查询!<<<<<<<<<<\n";
inline const std::string query_hint = "查询完成后输入0退到主界面...\n";
inline const std::string query_prompt = "请输入要查询的设备num号:";

// Statistics
inline const std::string nothing_to_count = "\n\t\t>>>>>>>>>>提示:没有数据可以统计分类!<<<<<<<<<<\n";
inline const std::string classify_menu = "\t提示:\n\t0:退出\n\t1:按设备种类统计\n\t2:按设备名称统计\n";
inline const std::string kind_prompt = "\n输入你要统计分类的设备种类:";
inline const std::string name_prompt = "\n输入你要统计分类的设备名称:";

// The limit counts GBK bytes without the terminator, not characters: with most at 14, seven
// Chinese characters fit and eight, at 16 bytes, are refused.
inline std::string too_long(int most)
{
    return "\n\t\t>>>>>>>>>>提示:输入过长,最多" + std::to_string(most) + "个字节,请重新输入!<<<<<<<<<<\n";
}

}  // namespace text
