// The six operations of the menu. Each takes the head node, carries out its whole dialogue and
// returns to the menu; at the end of input it abandons what it was doing and returns at once.
#pragma once

#include "records/node.h"

void Disp(node* head);
void Add(node* head);
void Modify(node* head);
void Statistics(node* head);
void Cost_handleway(node* head);
void Query(node* head);
