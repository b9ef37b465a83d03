// The image of a record, and the none of a change without records.
#include "records/past.h"

#include <cstring>

record_image whole_image(const node& record)
{
    record_image image;
    image.present = true;
    image.length = record_size;
    std::memcpy(image.bytes, &record, record_size);
    return image;
}

bool is_touched_position(const past_record& r)
{
    return r.position != 0;
}
