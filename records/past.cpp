// The image of a record.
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
