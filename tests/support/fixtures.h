// Devices and notices that many tests share, written out once.
#pragma once

#include "support/session.h"

#include <string>
#include <vector>

namespace devices {

// Three devices whose values all fit their columns, as UTF-8 fields in record order.
inline const std::vector<std::string> scope = {"101", "示波器", "示波器", "3000", "2020-01", "否", "-", "-", "-", "-"};
inline const std::vector<std::string> meter = {"102", "万用表", "万用表", "150", "2021", "否", "-", "-", "-", "-"};
inline const std::vector<std::string> old_scope = {"103", "示波器", "示波器", "5000", "2015",
                                                   "是",  "2023",   "是",     "200",  "报修"};

// Typed input that adds one device and goes back to the menu, and that device's block.
inline const std::string add_one = "2\n201 a b c d e f\n0\n";
inline const std::string added_block = block({"201", "a", "b", "c", "d", "e", "f", "-", "-", "-"});

}  // namespace devices

namespace text {

inline std::string save_failed(const std::string& reason)
{
    return "\n\t\t>>>>>>>>>>提示:数据保存失败(" + reason + "),请检查后重试!<<<<<<<<<<\n";
}

inline const std::string unstorable = "\n\t\t>>>>>>>>>>提示:输入含有无法保存的字符,请重新输入!<<<<<<<<<<\n";
inline const std::string completed = "\t\t>>>>>>>>>>提示:上次保存未完成,已从日志完成!<<<<<<<<<<\n";

inline std::string unreadable(const std::string& reason)
{
    return "\t\t>>>>>>>>>>提示:数据文件无法读取(" + reason + "),程序已退出!<<<<<<<<<<\n";
}

}  // namespace text
