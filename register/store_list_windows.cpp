// The stores of the Windows build: the data file alone, since it keeps no register in a database.
#include "register/store_list.h"

#include "stores/data_file/data_file_store.h"

namespace {

const register_calls* const stores[] = {&data_file_calls};

}  // namespace

const store_list build_stores = {stores, sizeof stores / sizeof stores[0]};
