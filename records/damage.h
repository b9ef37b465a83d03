// What a new device's damage fields hold until its damage is recorded (the damage operation
// sets them): the same whether the device was typed in or imported.
#pragma once

#include "records/node.h"

constexpr const char* damage_not_yet_known = "-";
constexpr field damage_fields[] = {field::damaged, field::cost, field::handleway};
