// The six operations of the menu. Each takes the register and its list, carries out its whole
// dialogue (committing its changes to the register) and returns to the menu; at the end of input
// it abandons what it was doing and returns at once.
#pragma once

#include "records/node.h"
#include "register/register.h"

void Disp(held_register& the_register, record_list* head);
void Add(held_register& the_register, record_list* head);
void Modify(held_register& the_register, record_list* head);
void Statistics(held_register& the_register, record_list* head);
void Cost_handleway(held_register& the_register, record_list* head);
void Query(held_register& the_register, record_list* head);
