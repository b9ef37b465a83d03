// The record's fields: where each lies and how its text is read and set.
#include "records/node.h"

#include <cassert>
#include <cstring>

field_slot slot(node& record, field f)
{
    switch (f) {
    case field::num: return {record.num, sizeof record.num};
    case field::kind: return {record.kind, sizeof record.kind};
    case field::name: return {record.name, sizeof record.name};
    case field::price: return {record.price, sizeof record.price};
    case field::buy_time: return {record.buy_time, sizeof record.buy_time};
    case field::scrapped: return {record.scrapped, sizeof record.scrapped};
    case field::scrap_date: return {record.scrap_date, sizeof record.scrap_date};
    case field::damaged: return {record.damaged, sizeof record.damaged};
    case field::cost: return {record.cost, sizeof record.cost};
    case field::handleway: return {record.handleway, sizeof record.handleway};
    }
    assert(false && "every field has a slot");
    return {record.num, sizeof record.num};
}

std::string_view field_text(const node& record, field f)
{
    field_slot s = slot(const_cast<node&>(record), f);
    return {s.bytes, strnlen(s.bytes, s.capacity)};
}

void set_field(node& record, field f, std::string_view text)
{
    field_slot s = slot(record, f);
    assert(text.size() < s.capacity);
    std::memcpy(s.bytes, text.data(), text.size());
    s.bytes[text.size()] = '\0';
}
