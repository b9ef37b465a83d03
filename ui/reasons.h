// The reasons the system layer and the data file's store give for a failure, in the words the user
// reads.
#pragma once

#include <string>

// The reason as UTF-8 for a message: one of the layers' own reasons said in Chinese, the
// system's own reason as the system gives it.
std::string reason_words(const std::string& reason);

// The same as GBK, for the dialogue's notices.
std::string reason_words_gbk(const std::string& reason);
