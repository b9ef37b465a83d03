#include "straightforward_writer.h"

#include "shell/encoding.h"

void write_listing_with_printf(const node* head, std::FILE* out)
{
    const char* row_format = gbk("│%4s│%6s│%8s│%4s│%10s│%4s│%10s│%4s│%4s│%4s│").data();
    const char* separator = gbk("├──┼───┼────┼──┼─────┼──┼─────┼──┼──┼──┤").data();
    std::fputs(gbk("┌──┬───┬────┬──┬─────┬──┬─────┬──┬──┬──┐").data(), out);
    std::fputs(gbk("│设备│ 设备 │设备名称│设备│ 设备购入 │是否│ 报废日期 │是否│破损│处理│").data(), out);
    std::fputs(gbk("│编号│ 种类 │        │价格│   日期   │报废│          │损坏│耗费│方式│").data(), out);
    std::fputs(separator, out);
    for (const node* r = head->next; r != nullptr; r = r->next) {
        std::fprintf(out, row_format, r->num, r->kind, r->name, r->price, r->buy_time, r->scrapped,
                     r->scrap_date, r->damaged, r->cost, r->handleway);
        std::fputs(separator, out);
    }
    std::fputs(gbk("└──┴───┴────┴──┴─────┴──┴─────┴──┴──┴──┘\n\n\n\n\n").data(), out);
}
