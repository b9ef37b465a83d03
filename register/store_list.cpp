// The stores of a build on Linux: the data file and the database.
#include "register/store_list.h"

#include "stores/data_file/data_file_store.h"
#include "stores/database/database_store.h"

namespace {

const register_calls* const stores[] = {&data_file_calls, &database_calls};

}  // namespace

const store_list build_stores = {stores, sizeof stores / sizeof stores[0]};
