// The six operations of the menu. Each takes the register's list, carries out its whole dialogue and
// returns to the menu; at the end of input it abandons what it was doing and returns at once.
#pragma once

#include "records/node.h"

void Disp(record_list* head);
void Add(record_list* head);
void Modify(record_list* head);
void Statistics(record_list* head);
void Cost_handleway(record_list* head);
void Query(record_list* head);
