// A store's reason as a test's message shows it: its kind's number and its text.
#pragma once

#include "records/reason.h"

#include <ostream>

inline std::ostream& operator<<(std::ostream& out, const failure& reason)
{
    return out << "failure " << static_cast<int>(reason.kind) << ": " << reason.text;
}
