// The reasons the layers below give for a failure, in the words the user reads. A reason is
// UTF-8 wherever it comes from: the layers' own (English, from the list here), the system's text
// (ASCII), the database store's Chinese and the server's own text (the connection speaks UTF8).
#pragma once

#include <string>

// The reason as UTF-8 for a message: one of the layers' own reasons said in Chinese, the
// system's own reason as the system gives it.
std::string reason_words(const std::string& reason);

// The same converted once to GBK for the dialogue's notices, a character GBK lacks escaped as
// message_in_gbk does; the console converts the notice for itself where it speaks UTF-8.
std::string reason_words_gbk(const std::string& reason);
