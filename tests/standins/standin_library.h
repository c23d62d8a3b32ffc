// Loads a stand-in for the tests of the stand-ins themselves: a bare name is
// looked up among the built stand-ins, a path is used as it is.
#pragma once

#include <windows.h>

#include <string>

#include "token_world.h"

class StandinLibrary {
public:
    explicit StandinLibrary(const std::string& name)
        : module_(LoadLibraryA(
              (name.find('\\') == std::string::npos ? standins::StandinDirectory() + name : name)
                  .c_str()))
    {
    }
    ~StandinLibrary()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }
    StandinLibrary(const StandinLibrary&) = delete;
    StandinLibrary& operator=(const StandinLibrary&) = delete;

    bool ok() const { return module_ != nullptr; }

    template <typename Fn>
    Fn Get(const char* name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};
