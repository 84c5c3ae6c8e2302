// A comma-decimal process locale for tests of text and state parsing.
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <filesystem>
#include <unistd.h>
#endif

namespace quolva::conformance {

// Makes a comma-decimal locale current for the whole process while it
// lives; generates one with localedef when the system has none installed.
class CommaLocale
{
public:
    CommaLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        fPrevious = current != nullptr ? current : "C";
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE" })
            if (use(name))
                return;
#ifndef _WIN32
        if (generate() && use("de_DE.UTF-8"))
            return;
#endif
        if (fWhy.empty())
            fWhy = "no comma-decimal locale is installed";
    }

    ~CommaLocale()
    {
        std::setlocale(LC_ALL, fPrevious.c_str());
#ifndef _WIN32
        if (fSetLocPath)
        {
            if (fOldLocPath.empty())
                unsetenv("LOCPATH");
            else
                setenv("LOCPATH", fOldLocPath.c_str(), 1);
        }
#endif
    }

    bool active() const { return fActive; }
    const std::string& why() const { return fWhy; }

private:
    bool use(const char* name)
    {
        if (std::setlocale(LC_ALL, name) == nullptr)
            return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 3.5);
        if (std::strcmp(text, "3,5") == 0)
        {
            fActive = true;
            return true;
        }
        std::setlocale(LC_ALL, fPrevious.c_str());
        return false;
    }

#ifndef _WIN32
    // Builds de_DE.UTF-8 under the temporary folder (once; later runs reuse
    // it) and points LOCPATH there.
    bool generate()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec) / "quolva-conformance-locales";
        const fs::path target = base / "de_DE.UTF-8";
        if (!fs::exists(target / "LC_NUMERIC", ec))
        {
            // Built aside and renamed, so test processes running side by side
            // never see half a locale.
            const fs::path work = base / ("build-" + std::to_string(getpid()));
            fs::create_directories(work, ec);
            const std::string command =
                "localedef -i de_DE -f UTF-8 '" + (work / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            const int status = std::system(command.c_str());
            if (fs::exists(work / "de_DE.UTF-8" / "LC_NUMERIC", ec))
                fs::rename(work / "de_DE.UTF-8", target, ec);
            fs::remove_all(work, ec);
            if (!fs::exists(target / "LC_NUMERIC", ec))
            {
                fWhy = "localedef could not generate de_DE.UTF-8 (exit status " + std::to_string(status)
                       + "; Debian's locales package has the definitions)";
                return false;
            }
        }
        if (const char* old = std::getenv("LOCPATH"))
            fOldLocPath = old;
        setenv("LOCPATH", base.c_str(), 1);
        fSetLocPath = true;
        return true;
    }
    bool fSetLocPath = false;
    std::string fOldLocPath;
#endif

    std::string fPrevious;
    std::string fWhy;
    bool fActive = false;
};

} // namespace quolva::conformance
