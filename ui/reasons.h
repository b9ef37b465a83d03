// The reasons the layers below give for a failure, in the words the user reads, made once here:
// a store's reason is a value (records/reason.h), what happened and the system's or the server's
// own text, UTF-8; the system layer's and the data file store's own reasons are English words
// from their lists, worded here, and the system's own text is given as it is.
#pragma once

#include "records/reason.h"

#include <string>

// The reason as UTF-8 for a message: what happened said in Chinese, with the system's or the
// server's own text where it has one.
std::string reason_words(const failure& reason);

// The same converted once to GBK for the dialogue's notices, a character GBK lacks escaped as
// message_in_gbk does; the console converts the notice for itself where it speaks UTF-8.
std::string reason_words_gbk(const failure& reason);

// The system layer's reason as UTF-8 for a message: one of the layers' own reasons said in
// Chinese, the system's own reason as the system gives it.
std::string reason_words(const std::string& reason);

// The same converted once to GBK, as reason_words_gbk above.
std::string reason_words_gbk(const std::string& reason);
