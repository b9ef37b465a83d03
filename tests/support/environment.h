// An environment variable set for one test and put back as it was after it.
#pragma once

#include <cstdlib>
#include <string>

struct environment_variable {
    environment_variable(const char* name, const char* value) : name(name)
    {
        const char* old = std::getenv(name);
        had = old != nullptr;
        if (had)
            saved = old;
        setenv(name, value, 1);
    }
    ~environment_variable()
    {
        if (had)
            setenv(name.c_str(), saved.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    environment_variable(const environment_variable&) = delete;
    environment_variable& operator=(const environment_variable&) = delete;
    std::string name;
    bool had = false;
    std::string saved;
};
