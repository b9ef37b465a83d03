// The titles and names of the ten columns, as the record's table of its fields gives them.
#include "exchange/columns.h"

#include "ui/text.h"

std::string_view column_title(field f)
{
    return shape_of(f).title;
}

std::string_view column_title_gbk(field f)
{
    return gbk(shape_of(f).title);
}

std::string_view field_name(field f)
{
    return shape_of(f).name;
}
